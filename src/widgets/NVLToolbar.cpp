#include "widgets/NVLToolbar.h"

#include "platform/foundation/UserDefaults.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLToolbarCustomizationDialog.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSizePolicy>
#include <QToolButton>
#include <QWidgetAction>

namespace Items = LibraryToolbarItems;

NVLToolbar::NVLToolbar(QWidget* parent) : QToolBar(tr("Toolbar"), parent)
{
    setObjectName(Identifier);
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(22, 22));
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(tr("Search items"));
    // About 180 points.
    m_searchField->setFixedWidth(fontMetrics().averageCharWidth() * 26);
    m_searchField->addAction(NVLIcons::icon(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // One action holds the field for every rebuild: a field handed to a new action each time is
    // taken as explicitly hidden and never shows again.
    m_searchAction = new QWidgetAction(this);
    m_searchAction->setDefaultWidget(m_searchField);
    connect(m_searchField, &QLineEdit::textChanged, this, &NVLToolbar::searchRequested);
}

void NVLToolbar::setItemActions(const QHash<QString, QAction*>& actions, const QList<QAction*>& viewModeActions)
{
    m_itemActions = actions;
    m_viewModeActions = viewModeActions;
}

void NVLToolbar::restoreConfiguration()
{
    const QVariantMap stored = nvl::UserDefaults::standardUserDefaults().dictionaryForKey(Items::ConfigurationKey);
    setConfiguration(Items::configurationToApply(stored).value_or(Items::defaultConfiguration()));
}

void NVLToolbar::saveConfiguration() const
{
    nvl::UserDefaults::standardUserDefaults().setValue(Items::ConfigurationKey, Items::encode(m_configuration));
}

void NVLToolbar::setConfiguration(const Items::Configuration& configuration)
{
    m_configuration = configuration;
    m_configuration.itemIdentifiers = Items::sanitized(configuration.itemIdentifiers);
    // The search field is kept across rebuilds (its text stays); every other item is made anew,
    // and the actions that held the old ones go with them.
    const QList<QAction*> previous = actions();
    clear();
    for (QAction* action : previous) {
        if (action != m_searchAction && qobject_cast<QWidgetAction*>(action) && action->parent() == this) {
            action->deleteLater();
        }
    }
    m_itemWidgets.clear();
    setToolButtonStyle(m_configuration.displayMode == Items::DisplayMode::IconAndLabel ? Qt::ToolButtonTextUnderIcon
                                                                                       : Qt::ToolButtonIconOnly);
    for (const QString& identifier : std::as_const(m_configuration.itemIdentifiers)) {
        if (identifier == Items::Search) {
            addAction(m_searchAction);
            m_itemWidgets.insert(identifier, m_searchField);
        } else if (QWidget* widget = makeItem(identifier)) {
            addWidget(widget);
            if (!Items::isRepeatable(identifier)) {
                m_itemWidgets.insert(identifier, widget);
            }
        }
    }
    updateTrackingSeparators();
}

QWidget* NVLToolbar::makeItem(const QString& identifier)
{
    if (identifier == Items::ViewMode) {
        return makeViewModeGroup();
    }
    auto* spacer = new QWidget(this);
    if (identifier == Items::FlexibleSpace) {
        spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return spacer;
    }
    if (identifier == Items::Space) {
        spacer->setFixedWidth(fontMetrics().height());
        return spacer;
    }
    if (identifier == Items::SidebarTrackingSeparator || identifier == Items::ItemsTrackingSeparator) {
        spacer->setObjectName(identifier);
        spacer->setFixedWidth(0);
        return spacer;
    }
    delete spacer;
    QAction* action = m_itemActions.value(identifier);
    if (!action) {
        return nullptr;
    }
    auto* button = new QToolButton(this);
    button->setObjectName(identifier);
    button->setDefaultAction(action);
    button->setToolButtonStyle(toolButtonStyle());
    button->setIconSize(iconSize());
    button->setAutoRaise(true);
    // Toolbar buttons leave the keyboard focus where the user works.
    button->setFocusPolicy(Qt::NoFocus);
    if (action->menu()) {
        button->setPopupMode(QToolButton::InstantPopup);
    }
    const QString label = Items::label(identifier);
    button->setAccessibleName(label);
    button->setToolTip(action->toolTip().isEmpty() || action->toolTip() == action->text() ? label : action->toolTip());
    return button;
}

QWidget* NVLToolbar::makeViewModeGroup()
{
    auto* group = new QWidget(this);
    group->setObjectName(Items::ViewMode);
    group->setAccessibleName(Items::label(Items::ViewMode));
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QAction* action : std::as_const(m_viewModeActions)) {
        auto* button = new QToolButton(group);
        button->setDefaultAction(action);
        button->setToolButtonStyle(toolButtonStyle());
        button->setIconSize(iconSize());
        // Framed and side by side, the three read as one segmented control.
        button->setAutoRaise(false);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(action->text());
        layout->addWidget(button);
    }
    return group;
}

void NVLToolbar::setTrackingEdges(int sidebarEdge, int itemsEdge)
{
    m_sidebarEdge = sidebarEdge;
    m_itemsEdge = itemsEdge;
    updateTrackingSeparators();
}

void NVLToolbar::updateTrackingSeparators()
{
    // Each separator widens until the item after it starts at its pane's edge; the first one's
    // width moves the second, so they are laid out in order.
    const std::pair<QString, int> separators[] = {{Items::SidebarTrackingSeparator, m_sidebarEdge},
                                                  {Items::ItemsTrackingSeparator, m_itemsEdge}};
    for (const auto& [identifier, edge] : separators) {
        QWidget* separator = m_itemWidgets.value(identifier);
        if (!separator) {
            continue;
        }
        layout()->activate();
        const int width = edge < 0 ? 0 : qMax(0, edge - separator->x() - layout()->spacing());
        if (separator->width() != width) {
            separator->setFixedWidth(width);
        }
    }
    layout()->activate();
}

void NVLToolbar::resizeEvent(QResizeEvent* event)
{
    QToolBar::resizeEvent(event);
    updateTrackingSeparators();
}

void NVLToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* iconAndText = menu.addAction(tr("Icon and Text"));
    QAction* iconOnly = menu.addAction(tr("Icon Only"));
    iconAndText->setCheckable(true);
    iconOnly->setCheckable(true);
    iconAndText->setChecked(m_configuration.displayMode == Items::DisplayMode::IconAndLabel);
    iconOnly->setChecked(m_configuration.displayMode == Items::DisplayMode::IconOnly);
    menu.addSeparator();
    QAction* customize = menu.addAction(tr("Customize Toolbar…"));
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen == customize) {
        runCustomizationPalette();
    } else if (chosen == iconAndText || chosen == iconOnly) {
        Items::Configuration configuration = m_configuration;
        configuration.displayMode =
            chosen == iconOnly ? Items::DisplayMode::IconOnly : Items::DisplayMode::IconAndLabel;
        setConfiguration(configuration);
        saveConfiguration();
    }
}

void NVLToolbar::runCustomizationPalette()
{
    auto* dialog = new NVLToolbarCustomizationDialog(m_configuration, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        setConfiguration(dialog->configuration());
        saveConfiguration();
    });
    dialog->open();
}

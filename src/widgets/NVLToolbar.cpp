/*
 * Builds a toolbar from a list of identifiers whose kinds, labels and limits come from the rules
 * object. The owner first supplies actions, groups, widgets and button factories; setConfiguration
 * then clears the bar and builds it again from those. Restoring, choosing a display mode and
 * accepting the customization dialog all pass through setConfiguration, and the last two also
 * save. The search field and the owner's widgets survive a rebuild because their actions are
 * reused, while other items are made anew. Once built, zero-width spacers are widened to line
 * items up with panes and to centre one item.
 */
#include "widgets/NVLToolbar.h"

#include "platform/foundation/UserDefaults.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLToolbarCustomizationDialog.h"
#include "widgets/SearchField.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSizePolicy>
#include <QToolButton>
#include <QWidgetAction>

#include <algorithm>

using Kind = ToolbarItemRules::Kind;

NVLToolbar::NVLToolbar(const ToolbarItemRules& rules, nvl::UserDefaults& defaults, QWidget* parent)
    : QToolBar(tr("Toolbar"), parent), m_rules(rules), m_defaults(defaults)
{
    setObjectName(rules.toolbarIdentifier());
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(22, 22));
    m_searchField = new SearchField(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(tr("Search"));
    // About 180 points.
    m_searchField->setFixedWidth(fontMetrics().averageCharWidth() * 26);
    m_searchField->addAction(NVLIcons::icon(QStringLiteral("edit-find")), QLineEdit::LeadingPosition);
    // One action holds the field for every rebuild: a field handed to a new action each time is
    // taken as explicitly hidden and never shows again.
    m_searchAction = new QWidgetAction(this);
    m_searchAction->setDefaultWidget(m_searchField);
    // textChanged also fires when code changes the text, so setting or clearing the field from
    // code requests a search too.
    connect(m_searchField, &QLineEdit::textChanged, this, &NVLToolbar::searchRequested);
}

// Both tables are replaced whole, and buttons already on the bar keep their old actions until the
// next setConfiguration.
void NVLToolbar::setItemActions(const QHash<QString, QAction*>& actions, const QHash<QString, QList<QAction*>>& groups)
{
    m_itemActions = actions;
    m_groups = groups;
}

void NVLToolbar::setItemWidget(const QString& identifier, QWidget* widget)
{
    // Handing in the widget already held must change nothing: going on would delete its action,
    // and the widget with it.
    if (QWidgetAction* current = m_widgetActions.value(identifier); current && current->defaultWidget() == widget) {
        return;
    }
    // The action that held the previous widget takes it along.
    if (QWidgetAction* previous = m_widgetActions.take(identifier)) {
        removeAction(previous);
        previous->deleteLater();
    }
    // A null widget just empties the slot; the identifier is then skipped when the toolbar is
    // built.
    if (!widget) {
        return;
    }
    // Like the search field, the widget keeps one action for every rebuild.
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(widget);
    m_widgetActions.insert(identifier, action);
}

void NVLToolbar::restoreConfiguration()
{
    const QVariantMap stored = m_defaults.dictionaryForKey(m_rules.configurationKey());
    // When the rules find nothing to apply in the stored map, their default arrangement is used.
    setConfiguration(m_rules.configurationToApply(stored).value_or(m_rules.defaultConfiguration()));
}

void NVLToolbar::saveConfiguration() const
{
    m_defaults.setValue(m_rules.configurationKey(), m_rules.encode(m_configuration));
}

void NVLToolbar::setConfiguration(const ToolbarConfiguration& configuration)
{
    m_configuration = configuration;
    // Cleaned before it is kept, so configuration() and saveConfiguration give the cleaned list
    // and not the one passed in.
    m_configuration.itemIdentifiers = m_rules.sanitized(configuration.itemIdentifiers);
    // The search field is kept across rebuilds (its text stays); every other item is made anew,
    // and the actions that held the old ones go with them.
    const QList<QAction*> previous = actions();
    clear();
    for (QAction* action : previous) {
        const bool kept = action == m_searchAction ||
                          std::find(m_widgetActions.cbegin(), m_widgetActions.cend(), action) != m_widgetActions.cend();
        // Only wrappers that addWidget made for this toolbar are deleted. Deleting one also
        // deletes the widget it holds, so the search action and the owner's widget actions have to
        // be excepted above.
        if (!kept && qobject_cast<QWidgetAction*>(action) && action->parent() == this) {
            action->deleteLater();
        }
    }
    m_itemWidgets.clear();
    // Set before any item is made, because makeItem and makeGroup copy the toolbar's current style
    // to their buttons.
    setToolButtonStyle(m_configuration.displayMode == ToolbarDisplayMode::IconAndLabel ? Qt::ToolButtonTextUnderIcon
                                                                                       : Qt::ToolButtonIconOnly);
    // The centred item stands where the configuration names it, else in place of the first
    // flexible space, with a flexible space after it; a spacer before it keeps it in the middle.
    QStringList identifiers = m_configuration.itemIdentifiers;
    const QString centered = m_rules.centeredItemIdentifier();
    if (!centered.isEmpty() && !identifiers.contains(centered)) {
        const auto flexible = std::find_if(identifiers.begin(), identifiers.end(), [this](const QString& identifier) {
            return m_rules.kind(identifier) == Kind::FlexibleSpace;
        });
        if (flexible == identifiers.end()) {
            identifiers.append(centered);
        } else {
            identifiers.insert(flexible, centered);
        }
    }
    // The old spacer is about to be deleted, and the new arrangement may not name a centred item
    // at all.
    m_centeringSpacer = nullptr;
    for (const QString& identifier : std::as_const(identifiers)) {
        if (identifier == centered) {
            m_centeringSpacer = new QWidget(this);
            m_centeringSpacer->setObjectName(QStringLiteral("centeringSpacer"));
            m_centeringSpacer->setFixedWidth(0);
            addWidget(m_centeringSpacer);
        }
        if (m_rules.kind(identifier) == Kind::Search) {
            addAction(m_searchAction);
            m_itemWidgets.insert(identifier, m_searchField);
        } else if (m_rules.kind(identifier) == Kind::Widget) {
            // An identifier for which no widget was handed in is left out without a gap.
            if (QWidgetAction* action = m_widgetActions.value(identifier)) {
                addAction(action);
                m_itemWidgets.insert(identifier, action->defaultWidget());
                // A button handed in shows its label as the toolbar's own buttons do.
                if (auto* button = qobject_cast<QToolButton*>(action->defaultWidget())) {
                    if (button->text().isEmpty()) {
                        button->setText(m_rules.label(identifier));
                    }
                    button->setToolButtonStyle(toolButtonStyle());
                    button->setIconSize(iconSize());
                }
            }
        } else if (QWidget* widget = makeItem(identifier)) {
            addWidget(widget);
            // Several items can share a repeatable identifier, so a lookup by it would be
            // ambiguous; itemWidget answers null for those.
            if (!m_rules.isRepeatable(identifier)) {
                m_itemWidgets.insert(identifier, widget);
            }
        }
    }
    // Separators go first, since their widths move the items after them and with them the place
    // where the centring spacer starts.
    updateTrackingSeparators();
    updateCenteringSpacer();
}

void NVLToolbar::setButtonFactory(const QString& identifier, ButtonFactory factory)
{
    m_buttonFactories.insert(identifier, std::move(factory));
}

// Makes the widget for one identifier, or null when it is an action item with no action set. The
// caller puts it on the bar, whose wrapping action then owns it.
QWidget* NVLToolbar::makeItem(const QString& identifier)
{
    const Kind kind = m_rules.kind(identifier);
    if (kind == Kind::Group) {
        return makeGroup(identifier);
    }
    if (kind == Kind::FlexibleSpace || kind == Kind::Space || kind == Kind::TrackingSeparator) {
        auto* spacer = new QWidget(this);
        if (kind == Kind::FlexibleSpace) {
            spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else if (kind == Kind::Space) {
            spacer->setFixedWidth(fontMetrics().height());
        } else {
            spacer->setObjectName(identifier);
            // Stays at zero width until updateTrackingSeparators finds it through m_itemWidgets
            // and widens it to its pane's edge.
            spacer->setFixedWidth(0);
        }
        return spacer;
    }
    QAction* action = m_itemActions.value(identifier);
    if (!action) {
        return nullptr;
    }
    const ButtonFactory factory = m_buttonFactories.value(identifier);
    // Without a factory for the identifier, value() gives an empty function and a plain button is
    // made. A factory has to return a button, which is used at once.
    QToolButton* button = factory ? factory(this) : new QToolButton(this);
    button->setObjectName(identifier);
    button->setDefaultAction(action);
    button->setToolButtonStyle(toolButtonStyle());
    button->setIconSize(iconSize());
    button->setAutoRaise(true);
    // Toolbar buttons leave the keyboard focus where the user works.
    button->setFocusPolicy(Qt::NoFocus);
    if (action->menu()) {
        // With the default popup mode a click would trigger the action and the menu would open
        // only on a long press.
        button->setPopupMode(QToolButton::InstantPopup);
    }
    const QString label = m_rules.label(identifier);
    button->setAccessibleName(label);
    // Comes after setDefaultAction, which brings the action's own tooltip. A tooltip that only
    // repeats the text gives way to the label: "Delete" for the action "Delete" is replaced,
    // "Delete the selected rows" is kept.
    button->setToolTip(action->toolTip().isEmpty() || action->toolTip() == action->text() ? label : action->toolTip());
    return button;
}

QWidget* NVLToolbar::makeGroup(const QString& identifier)
{
    auto* group = new QWidget(this);
    group->setObjectName(identifier);
    group->setAccessibleName(m_rules.label(identifier));
    auto* layout = new QHBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An identifier without a group gives an empty list, and so an empty widget.
    const QList<QAction*> actions = m_groups.value(identifier);
    for (QAction* action : actions) {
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

void NVLToolbar::setTrackingEdges(const QHash<QString, int>& edges)
{
    m_trackingEdges = edges;
    updateTrackingSeparators();
}

void NVLToolbar::updateTrackingSeparators()
{
    // Each separator widens until the item after it starts at its pane's edge; a separator's width
    // moves the ones after it, so they are laid out in the toolbar's order.
    for (const QString& identifier : std::as_const(m_configuration.itemIdentifiers)) {
        // Only separators built under the current configuration are found; the others give null
        // and are skipped.
        QWidget* separator =
            m_rules.kind(identifier) == Kind::TrackingSeparator ? m_itemWidgets.value(identifier) : nullptr;
        if (!separator) {
            continue;
        }
        // A separator without an edge counts as -1, like that of a hidden pane, and collapses to
        // zero.
        const int edge = m_trackingEdges.value(identifier, -1);
        // Applies the widths set so far in this loop; without it x() would still be the position
        // from before them.
        layout()->activate();
        // The layout's spacing comes between the separator and the next item. For edge 240, x 200
        // and spacing 4 the width is 36, so the next item starts at 200 + 36 + 4 = 240. An edge
        // already passed gives 0.
        const int width = edge < 0 ? 0 : qMax(0, edge - separator->x() - layout()->spacing());
        if (separator->width() != width) {
            separator->setFixedWidth(width);
        }
    }
    layout()->activate();
}

void NVLToolbar::updateCenteringSpacer()
{
    const QString centered = m_rules.centeredItemIdentifier();
    QWidget* item = centered.isEmpty() ? nullptr : m_itemWidgets.value(centered);
    if (!m_centeringSpacer || !item) {
        return;
    }
    // The spacer widens until the item's middle is the toolbar's middle, as far as the items
    // before it leave room.
    layout()->activate();
    const int start = m_centeringSpacer->x();
    // In a toolbar 1000 wide with an item of 200, a start of 150 and spacing 4, this is 400 - 150
    // - 4 = 246: the item begins at 400 and its middle is at 500. With a start of 450 it is -54,
    // so the spacer stays at 0 and the item sits right of the middle.
    const int wanted = (width() - item->width()) / 2 - start - layout()->spacing();
    const int spacerWidth = qMax(0, wanted);
    if (m_centeringSpacer->width() != spacerWidth) {
        m_centeringSpacer->setFixedWidth(spacerWidth);
        layout()->activate();
    }
}

void NVLToolbar::resizeEvent(QResizeEvent* event)
{
    QToolBar::resizeEvent(event);
    updateTrackingSeparators();
    updateCenteringSpacer();
}

void NVLToolbar::contextMenuEvent(QContextMenuEvent* event)
{
    // Answered through its actions once chosen; gone once closed.
    auto* menu = new QMenu(this);
    // Deletion is deferred because the chosen action is triggered after the menu starts to hide,
    // and it must still exist then.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    QAction* iconAndText = menu->addAction(tr("Icon and Text"));
    QAction* iconOnly = menu->addAction(tr("Icon Only"));
    iconAndText->setCheckable(true);
    iconOnly->setCheckable(true);
    iconAndText->setChecked(m_configuration.displayMode == ToolbarDisplayMode::IconAndLabel);
    iconOnly->setChecked(m_configuration.displayMode == ToolbarDisplayMode::IconOnly);
    menu->addSeparator();
    QAction* customize = menu->addAction(tr("Customize Toolbar…"));
    connect(customize, &QAction::triggered, this, &NVLToolbar::runCustomizationPalette);
    // Changes the mode on a copy of the current configuration, so the items stay as they are. The
    // lambda is copied into each connection, since popup() returns at once and this function ends
    // before a choice is made.
    const auto showAs = [this](ToolbarDisplayMode mode) {
        ToolbarConfiguration configuration = m_configuration;
        configuration.displayMode = mode;
        setConfiguration(configuration);
        saveConfiguration();
    };
    connect(iconAndText, &QAction::triggered, this, [showAs] { showAs(ToolbarDisplayMode::IconAndLabel); });
    connect(iconOnly, &QAction::triggered, this, [showAs] { showAs(ToolbarDisplayMode::IconOnly); });
    menu->popup(event->globalPos());
}

void NVLToolbar::runCustomizationPalette()
{
    auto* dialog = new NVLToolbarCustomizationDialog(m_rules, m_configuration, window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() does not block, so the result is read in this handler, while the dialog still exists.
    // Cancelling leaves both the toolbar and the stored configuration alone.
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        setConfiguration(dialog->configuration());
        saveConfiguration();
    });
    dialog->open();
}

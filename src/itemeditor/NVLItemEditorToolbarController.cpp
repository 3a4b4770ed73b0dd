/*
 * Supplies the generic toolbar with what is particular to an item window: the rules for its items,
 * the title field, the two insert controls and the window's actions. The rules object forwards to
 * the functions in ItemEditorToolbarItems and converts between their configuration type and the
 * toolbar's. The title field and insert controls exist from construction on, while the toolbar is
 * made at the first call of toolbar(). Until then the setters only record what they are given;
 * afterwards each change goes through rebuild() to the live toolbar.
 */
#include "itemeditor/NVLItemEditorToolbarController.h"

#include "appcore/ToolbarItemRules.h"
#include "editors/NVLInsertTagToolbarViewController.h"
#include "itemeditorcore/ItemEditorToolbarItems.h"
#include "widgets/NVLIcons.h"
#include "widgets/NVLToolbar.h"

#include <QAction>
#include <QLineEdit>
#include <QToolButton>

namespace Items = ItemEditorToolbarItems;

namespace {

ToolbarConfiguration toToolbar(const Items::Configuration& configuration)
{
    // The display mode is carried over by its number, and encode() casts it back to int the same
    // way, so the two sets of values must keep the same numbering.
    return {configuration.itemIdentifiers, ToolbarDisplayMode(configuration.displayMode)};
}

// The item window's rules for the generic toolbar.
class ItemEditorToolbarRules final : public ToolbarItemRules {
public:
    QString toolbarIdentifier() const override { return Items::ToolbarIdentifier; }
    QString configurationKey() const override { return Items::ConfigurationKey; }
    // The three Widget items are those that get a control through setItemWidget. An identifier not
    // listed here counts as an Action, to be looked up among the actions handed over with
    // setItemActions.
    Kind kind(const QString& identifier) const override
    {
        if (identifier == Items::Space) {
            return Kind::Space;
        }
        if (identifier == Items::FlexibleSpace) {
            return Kind::FlexibleSpace;
        }
        if (identifier == Items::Title || identifier == Items::Link || identifier == Items::Image) {
            return Kind::Widget;
        }
        return Kind::Action;
    }
    ToolbarConfiguration defaultConfiguration() const override { return toToolbar(Items::defaultConfiguration()); }
    QStringList allowedItemIdentifiers() const override { return Items::allowedItemIdentifiers(); }
    // No item is pinned, which agrees with canMove: it checks positions and never looks at which
    // item is moving.
    QSet<QString> immovableItemIdentifiers() const override { return {}; }
    bool isRepeatable(const QString& identifier) const override { return Items::isRepeatable(identifier); }
    QString label(const QString& identifier) const override { return Items::label(identifier); }
    QString themeIconName(const QString& identifier) const override { return Items::themeIconName(identifier); }
    // An empty result is passed on as such, so that a stored map the item rules turn down is not
    // mistaken for a configuration without items.
    std::optional<ToolbarConfiguration> configurationToApply(const QVariantMap& stored) const override
    {
        const std::optional<Items::Configuration> configuration = Items::configurationToApply(stored);
        if (!configuration) {
            return std::nullopt;
        }
        return toToolbar(*configuration);
    }
    QVariantMap encode(const ToolbarConfiguration& configuration) const override
    {
        return Items::encode({configuration.itemIdentifiers, int(configuration.displayMode)});
    }
    QStringList sanitized(const QStringList& identifiers) const override { return Items::sanitized(identifiers); }
    bool canMove(const QStringList& identifiers, qsizetype from, qsizetype to) const override
    {
        // Both positions must name existing items, so there is no slot after the last one: with
        // three items, 0 to 2 is allowed, while 0 to 3 and 1 to 1 are not.
        return from >= 0 && to >= 0 && from < identifiers.size() && to < identifiers.size() && from != to;
    }
    QString centeredItemIdentifier() const override { return Items::centeredItemIdentifier(); }
};

// Toolbars take the rules by reference, so the object must outlive them. A function static does,
// and as the class adds no fields of its own, several windows can share it.
const ItemEditorToolbarRules& rules()
{
    static const ItemEditorToolbarRules shared;
    return shared;
}

} // namespace

NVLItemEditorToolbarController::NVLItemEditorToolbarController(QWidget* window, nvl::UserDefaults& defaults)
    : QObject(window), m_window(window), m_defaults(defaults), m_titleField(new QLineEdit(window)),
      m_linkController(new NVLInsertLinkToolbarViewController(defaults, window)),
      m_imageController(new NVLInsertImageToolbarViewController(defaults, window))
{
    m_titleField->setObjectName(Items::Title);
    m_titleField->setPlaceholderText(tr("Untitled"));
    m_titleField->setAccessibleName(Items::label(Items::Title));
    m_titleField->setAlignment(Qt::AlignCenter);
    // Room for a usual title, never wider than about 300 points.
    const int character = m_titleField->fontMetrics().averageCharWidth();
    // Measured in characters so that the field grows with the font: at an average of 7 pixels the
    // limits are 112 and 308.
    m_titleField->setMinimumWidth(character * 16);
    m_titleField->setMaximumWidth(character * 44);
    m_titleField->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_titleField->resize(character * 44, m_titleField->sizeHint().height());
    m_linkController->setWindowController(window);
    m_imageController->setWindowController(window);
    for (QToolButton* view : {m_linkController->view(), m_imageController->view()}) {
        // A click must not take the focus from the text being edited, since the insert controls go
        // by the focused editor.
        view->setFocusPolicy(Qt::NoFocus);
        view->setAutoRaise(true);
    }
    // The slots begin with the controllers' own views. validateInsertControls compares against
    // these to see whether a control has been replaced.
    m_linkControl = m_linkController->view();
    m_imageControl = m_imageController->view();
}

NVLItemEditorToolbarController::~NVLItemEditorToolbarController() = default;

void NVLItemEditorToolbarController::setItemActions(QAction* preview, QAction* margins, QAction* editTemplate,
                                                    QAction* attach)
{
    const QList<std::pair<QString, QAction*>> actions{
        {Items::Preview, preview}, {Items::Margins, margins}, {Items::Template, editTemplate}, {Items::Attach, attach}};
    for (const auto& [identifier, action] : actions) {
        // An icon the window has already set is kept; the theme icon only fills a gap. A null
        // action is accepted and still entered in the map under its identifier.
        if (action && action->icon().isNull()) {
            action->setIcon(NVLIcons::icon(Items::themeIconName(identifier)));
        }
        m_actions.insert(identifier, action);
    }
    rebuild();
}

void NVLItemEditorToolbarController::setInsertLinkControl(QWidget* control)
{
    replaceControl(m_linkControl, control);
}

void NVLItemEditorToolbarController::setInsertImageControl(QWidget* control)
{
    replaceControl(m_imageControl, control);
}

// The slot is a reference to the link or image pointer, so one routine serves both setters.
void NVLItemEditorToolbarController::replaceControl(QPointer<QWidget>& slot, QWidget* control)
{
    // This check also protects the control: before the toolbar exists, handing in the current one
    // again would delete it below and then store it.
    if (control == slot) {
        return;
    }
    // Once in the toolbar, the old control goes with the toolbar's action that held it.
    if (!m_toolbar) {
        // No toolbar holds the control yet, so it has to be deleted here; otherwise it would
        // linger as a child of the window.
        delete slot;
    }
    slot = control;
    rebuild();
}

// A controller is asked to validate only while its own view is in the slot; a control put in from
// outside is left to whoever supplied it.
void NVLItemEditorToolbarController::validateInsertControls()
{
    if (m_linkControl == m_linkController->view()) {
        m_linkController->validate();
    }
    if (m_imageControl == m_imageController->view()) {
        m_imageController->validate();
    }
}

NVLToolbar* NVLItemEditorToolbarController::toolbar()
{
    if (!m_toolbar) {
        m_toolbar = new NVLToolbar(rules(), m_defaults, m_window);
        // Widgets and actions go in before the configuration is restored, so that the items it
        // places have their contents ready.
        m_toolbar->setItemWidget(Items::Title, m_titleField);
        m_toolbar->setItemWidget(Items::Link, m_linkControl);
        m_toolbar->setItemWidget(Items::Image, m_imageControl);
        m_toolbar->setItemActions(m_actions, {});
        m_toolbar->restoreConfiguration();
    }
    return m_toolbar;
}

void NVLItemEditorToolbarController::rebuild()
{
    // Nothing is lost by returning: toolbar() reads the same slots and action map when it makes
    // the toolbar.
    if (!m_toolbar) {
        return;
    }
    m_toolbar->setItemWidget(Items::Link, m_linkControl);
    m_toolbar->setItemWidget(Items::Image, m_imageControl);
    m_toolbar->setItemActions(m_actions, {});
    // Applies the current arrangement again so that its items pick up the new widgets and actions.
    // The title field is not handed over again because it is never exchanged.
    m_toolbar->setConfiguration(m_toolbar->configuration());
}

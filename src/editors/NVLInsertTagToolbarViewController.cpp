/*
 * Drives a split toolbar button that sends insert commands to whichever editor has the focus. The
 * kind picks the command names, the recent list and the labels, while the rest of the logic is
 * shared. Enabling, clicking and choosing a recent entry each build the target chain anew, so they
 * follow the focus as it is at that moment. A click is routed as a plain command, whereas a recent
 * entry is handed to the editor as a tag.
 */
#include "editors/NVLInsertTagToolbarViewController.h"

#include "editors/NVLHTMLEditing.h"
#include "platform/foundation/UserDefaults.h"
#include "widgets/CommandTarget.h"
#include "widgets/NVLIcons.h"

#include <QApplication>
#include <QMenu>
#include <QToolButton>

NVLInsertTagToolbarViewController::NVLInsertTagToolbarViewController(Kind kind, nvl::UserDefaults& defaults,
                                                                     QWidget* parent)
    : QObject(parent), m_kind(kind), m_defaults(defaults), m_view(new QToolButton(parent)),
      m_recentsMenu(new QMenu(m_view))
{
    const bool link = kind == Kind::Link;
    const QString title = link ? tr("Insert Link") : tr("Insert Image");
    m_view->setObjectName(link ? QStringLiteral("insertLinkControl") : QStringLiteral("insertImageControl"));
    m_view->setIcon(NVLIcons::icon(link ? QStringLiteral("insert-link") : QStringLiteral("insert-image")));
    m_view->setText(title);
    m_view->setToolTip(title);
    m_view->setAccessibleName(title);
    // Splits the button in two: the main part emits clicked, and the arrow opens the menu without
    // it.
    m_view->setPopupMode(QToolButton::MenuButtonPopup);
    m_view->setMenu(m_recentsMenu);
    m_recentsMenu->setTitle(title);
    m_recentsMenu->setObjectName(link ? QStringLiteral("insertLinkMenu") : QStringLiteral("insertImageMenu"));
    // Qt menus have no alternate items: each entry's tooltip shows its address.
    m_recentsMenu->setToolTipsVisible(true);
    connect(m_recentsMenu, &QMenu::aboutToShow, this, &NVLInsertTagToolbarViewController::menuNeedsUpdate);
    connect(m_view, &QToolButton::clicked, this, &NVLInsertTagToolbarViewController::insertFromSheet);
    // A click never takes the focus from the editor it inserts into.
    m_view->setFocusPolicy(Qt::NoFocus);
    // Whether an editor takes the command changes with the focus; the toolbar may validate too.
    connect(qApp, &QApplication::focusChanged, this, &NVLInsertTagToolbarViewController::validate);
    menuNeedsUpdate();
    validate();
}

NVLInsertTagToolbarViewController::~NVLInsertTagToolbarViewController()
{
    // The view belongs to the toolbar that shows it, or to no one yet.
    if (m_view && m_view->parent() == nullptr) {
        // Deleted only without a parent, since a parent deletes the view itself. The menu is the
        // view's child and goes with it.
        delete m_view.data();
    }
}

QString NVLInsertTagToolbarViewController::sheetCommand() const
{
    return m_kind == Kind::Link ? QStringLiteral("insertLink") : QStringLiteral("insertImage");
}

// Starts from the window's own focus widget, which stays the editor while a popup menu is open. If
// the window controller is unset or has been destroyed, the view's window takes its place.
QList<CommandTarget*> NVLInsertTagToolbarViewController::chain() const
{
    QWidget* window = m_view->window();
    QObject* controller = m_windowController ? m_windowController.data() : window;
    return CommandRouting::chain(window != nullptr ? window->focusWidget() : nullptr, controller);
}

void NVLInsertTagToolbarViewController::menuNeedsUpdate()
{
    // Deletes the old actions along with their connections, so repeated rebuilding does not pile
    // up handlers.
    m_recentsMenu->clear();
    const nvl::UserDefaults& defaults = m_defaults;
    const bool link = m_kind == Kind::Link;
    const QList<InsertMenuEntries::Entry> entries =
        link ? InsertMenuEntries::linkEntries(NVLHTMLTag::recentLinkTags(defaults))
             : InsertMenuEntries::imageEntries(NVLHTMLTag::recentImageTags(defaults));
    // An empty list gives a single disabled entry and no Clear Recents.
    if (entries.isEmpty()) {
        m_recentsMenu->addAction(link ? tr("No Recent Links") : tr("No Recent Images"))->setEnabled(false);
        return;
    }
    const QList<CommandTarget*> targets = chain();
    // Asked once for the whole menu, because every entry sends the same command to the same
    // targets.
    const bool enabled = CommandRouting::validate(
        {link ? QStringLiteral("insertLinkTag") : QStringLiteral("insertImageTag"), 0}, targets);
    for (const InsertMenuEntries::Entry& entry : entries) {
        QAction* action = m_recentsMenu->addAction(entry.label);
        action->setToolTip(entry.address);
        action->setEnabled(enabled);
        // The entry is captured by value, as the list is gone when this method returns. Shift is
        // read when the entry is chosen, not when the menu opens.
        connect(action, &QAction::triggered, this,
                [this, entry] { insertEntry(entry, QApplication::keyboardModifiers().testFlag(Qt::ShiftModifier)); });
    }
    m_recentsMenu->addSeparator();
    connect(m_recentsMenu->addAction(tr("Clear Recents")), &QAction::triggered, this,
            &NVLInsertTagToolbarViewController::clearRecents);
}

// Changes only the stored list; the menu keeps its old entries until it is next rebuilt, at the
// latest when it opens.
void NVLInsertTagToolbarViewController::clearRecents()
{
    nvl::UserDefaults& defaults = m_defaults;
    if (m_kind == Kind::Link) {
        NVLHTMLTag::clearRecentLinkTags(defaults);
    } else {
        NVLHTMLTag::clearRecentImageTags(defaults);
    }
}

void NVLInsertTagToolbarViewController::validate()
{
    // Focus changes arrive from the whole application and can come after the toolbar has destroyed
    // the view.
    if (!m_view) {
        return;
    }
    m_view->setEnabled(CommandRouting::validate({sheetCommand(), 0}, chain()));
}

void NVLInsertTagToolbarViewController::insertFromSheet()
{
    CommandRouting::perform({sheetCommand(), 0}, chain());
}

void NVLInsertTagToolbarViewController::insertEntry(const InsertMenuEntries::Entry& entry, bool addressForm)
{
    const bool link = m_kind == Kind::Link;
    const CommandID command{link ? QStringLiteral("insertLinkTag") : QStringLiteral("insertImageTag"), 0};
    const QList<CommandTarget*> targets = chain();
    CommandTarget* target = CommandRouting::targetForCommand(command, targets);
    // The editors take the tag itself, which the command's index cannot carry (the address form).
    auto* editor = dynamic_cast<NVLHTMLEditing*>(target);
    // A null target makes the cast null too, so the first test keeps validateCommand from being
    // called on it. A target that gives no answer counts as refusing.
    if (editor == nullptr || !target->validateCommand(command).value_or(false)) {
        return;
    }
    // With Shift held, an entry that has no address form still inserts its recorded tag.
    const NVLHTMLTag& tag = addressForm && entry.addressFormTag ? *entry.addressFormTag : entry.tag;
    if (link) {
        editor->insertLinkTag(tag);
    } else {
        editor->insertImageTag(tag);
    }
}

/*
 * Keeps the open item windows, one controller per original item, and carries out what concerns
 * them all: opening, closing, saving at quit and following the deletion of an item. A window
 * enters the list in windowControllerForItem and leaves it when its didClose signal reports a
 * close, or when its item is deleted. Closing all windows is asynchronous: the completion handler
 * is stored while the windows are asked, and the first refusal or the last close uses it up.
 */
#include "itemeditor/NVLItemWindowManager.h"

#include "itemeditorcore/ItemWindowDefaults.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "useroperations/ScriptedChangeScope.h"
#include "useroperations/UserInteraction.h"

#include <QApplication>
#include <QTimer>

NVLItemWindowManager::NVLItemWindowManager(const NVLItemWindowController::Services& services,
                                           const EditorServices& editorServices, QObject* parent)
    : QObject(parent), m_services(services), m_editorServices(editorServices)
{
    nvl::NotificationCenter* center =
        m_services.session.notificationCenter ? m_services.session.notificationCenter : &m_editorServices.notifications;
    // Posted on the main thread by the item itself while it is deleted: synchronous, so the
    // object is still whole when it arrives.
    QPointer<NVLItemWindowManager> self(this);
    m_deletionObserver = center->addObserver(NVLFeedItemWillBeDeletedNotification, nullptr, nullptr,
                                             [self](const nvl::Notification& notification) {
                                                 if (self) {
                                                     self->itemWillBeDeleted(notification.object);
                                                 }
                                             });
}

// The observer goes first, so no deletion notice reaches a half-destroyed manager. The list is
// emptied and each controller disconnected before its deletion, so a didClose sent on the way out
// cannot change the list being walked.
NVLItemWindowManager::~NVLItemWindowManager()
{
    m_deletionObserver.remove();
    const QList<NVLItemWindowController*> controllers = std::exchange(m_windowControllers, {});
    for (NVLItemWindowController* controller : controllers) {
        controller->disconnect(this);
        delete controller;
    }
}

// Where both maps hold the same key, the window controller's value wins, since inserting a map
// replaces existing entries.
QVariantMap NVLItemWindowManager::defaultPreferences()
{
    QVariantMap defaults{{ItemWindowDefaults::TabbingSettingKey, 0U}};
    defaults.insert(NVLItemWindowController::defaultPreferences());
    return defaults;
}

UserInteraction::Alert NVLItemWindowManager::cannotSaveItemAlert(const nvl::Error& error)
{
    UserInteraction::Alert alert;
    alert.name = QStringLiteral("cannotSaveItemAlert");
    alert.style = UserInteraction::AlertStyle::Critical;
    alert.message = tr("Cannot save the item.");
    alert.informativeText = error.localizedDescription();
    return alert;
}

// Matches on the original item, not on the one the window edits in its own context. Returns null
// without a window when creation is not asked for, or when the item is null or has no managed
// object context.
NVLItemWindowController* NVLItemWindowManager::windowControllerForItem(NVLFeedItem* item, bool createIfNecessary)
{
    for (NVLItemWindowController* controller : std::as_const(m_windowControllers)) {
        if (controller->originalItem() == item) {
            return controller;
        }
    }
    if (!createIfNecessary || !item || !item->managedObjectContext()) {
        return nullptr;
    }
    auto* controller = new NVLItemWindowController(item, m_services, m_editorServices);
    connect(controller, &NVLItemWindowController::didClose, this, &NVLItemWindowManager::windowControllerDidClose);
    m_windowControllers.append(controller);
    return controller;
}

bool NVLItemWindowManager::isWindowOpenForItem(NVLFeedItem* item) const
{
    return std::any_of(
        m_windowControllers.cbegin(), m_windowControllers.cend(),
        [item](const NVLItemWindowController* controller) { return controller->originalItem() == item; });
}

void NVLItemWindowManager::openWindowForItem(NVLFeedItem* item, bool isNewItem)
{
    NVLItemWindowController* controller = windowControllerForItem(item, true);
    if (!controller) {
        return;
    }
    // This applies to a window that was already open too, so the latest call decides whether
    // closing deletes the item.
    controller->setDeleteItemOnClose(isNewItem);
    controller->showWindow();
}

// Opens the item as a new one, so closing its window deletes it while that flag stays set. The
// second lookup creates nothing and yields null if no window could be made.
void NVLItemWindowManager::openWindowForItem(NVLFeedItem* item, const QUrl& enclosureFileURL)
{
    openWindowForItem(item, true);
    if (NVLItemWindowController* controller = windowControllerForItem(item, false)) {
        controller->attachEnclosureFromURL(enclosureFileURL);
    }
}

void NVLItemWindowManager::windowControllerDidClose(NVLItemWindowController* controller, bool closed)
{
    if (!closed) {
        finishCloseAll(false);
        return;
    }
    // A controller itemWillBeDeleted has already taken off the list stops here, so it is not
    // handled twice.
    if (!m_windowControllers.removeOne(controller)) {
        return;
    }
    // The controller is off the list by now, so the deletion notice this may post finds no window
    // to close again.
    if (controller->deleteItemOnClose()) {
        controller->session().deleteOriginalItem();
    }
    // The controller is still emitting didClose, so it must outlive this call.
    controller->deleteLater();
    if (m_windowControllers.isEmpty()) {
        finishCloseAll(true);
    }
}

void NVLItemWindowManager::finishCloseAll(bool closed)
{
    // Emptying the member before the call makes the handler run at most once and lets it start
    // another close. With no close-all pending, nothing happens.
    if (Completion completion = std::exchange(m_windowDidCloseCompletionHandler, {})) {
        completion(closed);
    }
}

void NVLItemWindowManager::closeAllWindowsWithCompletionHandler(Completion completion)
{
    if (m_windowControllers.isEmpty()) {
        if (completion) {
            completion(true);
        }
        return;
    }
    m_windowDidCloseCompletionHandler = std::move(completion);
    // Each window is asked from the event loop, since a close would otherwise shrink the list
    // during this loop. With three windows where the second refuses, the handler gets false at
    // that point; the third is still asked, but its close reports nothing more.
    for (NVLItemWindowController* controller : std::as_const(m_windowControllers)) {
        QPointer<NVLItemWindowController> guarded(controller);
        QTimer::singleShot(0, this, [guarded] {
            if (guarded) {
                guarded->performClose();
            }
        });
    }
}

// Stops at the first window that fails to save and reports false once its alert is answered; later
// windows are not tried. With no windows it reports true, from the event loop rather than within
// this call.
void NVLItemWindowManager::saveAllWindowsWithCompletionHandler(Completion completion)
{
    QPointer<NVLItemWindowManager> self(this);
    for (NVLItemWindowController* controller : std::as_const(m_windowControllers)) {
        const nvl::Result<void> saved = controller->autosaveItemForAppTermination();
        if (saved) {
            continue;
        }
        m_editorServices.interaction.showAlert(cannotSaveItemAlert(saved.error()), controller,
                                               [self, completion](const UserInteraction::AlertAnswer&) {
                                                   if (completion) {
                                                       QTimer::singleShot(0, self, [completion] { completion(false); });
                                                   }
                                               });
        return;
    }
    if (completion) {
        QTimer::singleShot(0, this, [completion] { completion(true); });
    }
}

void NVLItemWindowManager::itemWillBeDeleted(const void* object)
{
    const auto* item = static_cast<const NVLFeedItem*>(object);
    // The match is only noted here and acted on after the loop, because closing the window can
    // change the list.
    NVLItemWindowController* found = nullptr;
    for (NVLItemWindowController* controller : std::as_const(m_windowControllers)) {
        if (controller->originalItem() == item) {
            found = controller;
        }
    }
    if (found) {
        // Already deleted: the window's close must not delete it again.
        found->setDeleteItemOnClose(false);
        // A script removed it: the window says so when the person's unsaved work goes with it.
        if (ScriptedChangeScope::isActive()) {
            found->itemWasRemovedElsewhere();
        } else {
            found->closeWithoutAsking();
        }
        // If the close already came back through windowControllerDidClose, the controller is gone
        // from the list and its deletion is already scheduled.
        if (m_windowControllers.removeOne(found)) {
            found->deleteLater();
        }
    }
    // The saved frame is dropped even when the item had no open window.
    const QString identifier = item ? item->identifier() : QString();
    if (!identifier.isEmpty()) {
        const QString key = ItemWindowDefaults::frameKey(identifier);
        if (m_editorServices.defaults.value(key).isValid()) {
            m_editorServices.defaults.remove(key);
        }
    }
}

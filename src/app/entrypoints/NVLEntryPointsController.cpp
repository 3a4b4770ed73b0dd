/*
 * Routes requests from outside the application's windows into the loaded library, and publish
 * results back out as desktop notices. Links and files first pass through the EntryPoints helpers;
 * until there is a window they sit in pending members, which the library's load replays through
 * the same two entry methods. A finished publish travels from the observer through a delay timer
 * to the desktop service. The id that comes back fills two hashes that mirror each other, and a
 * later click or close of the notice is resolved through them.
 */
#include "app/entrypoints/NVLEntryPointsController.h"

#include "app/NVLItemsController.h"
#include "app/NVLLibraryController.h"
#include "app/NVLSidebarController.h"
#include "appcore/EntryPoints.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/system/DesktopNotifications.h"
#include "publishing/NVLPublishOperation.h"
#include "publishing/NVLPublishingManager.h"
#include "useroperations/ItemOperations.h"
#include "useroperations/UserInteraction.h"

#include <QDir>
#include <QTimer>

NVLEntryPointsController::NVLEntryPointsController(const Services& services, QObject* parent)
    : QObject(parent), m_services(services)
{
}

NVLEntryPointsController::~NVLEntryPointsController()
{
    // Both handlers capture this controller as a plain pointer, so they are replaced with empty
    // ones before it goes; a service that lives longer would otherwise call into a destroyed
    // object.
    if (m_services.notifications) {
        m_services.notifications->setActionHandler({});
        m_services.notifications->setClosedHandler({});
    }
}

void NVLEntryPointsController::libraryDidLoad(NVLLibraryController* window)
{
    // Set before anything pending is replayed: handleArguments and openURL look at this pointer,
    // and while it is null they would put the same entries back in the queue.
    m_window = window;
    registerForNotifications();
    // The exchange empties the queue before the files are handled, so a second call finds nothing
    // to import again. The two links below are taken in the same way.
    const QStringList files = std::exchange(m_pendingFiles, {});
    if (!files.isEmpty()) {
        handleArguments(files);
    }
    if (const std::optional<QString> link = std::exchange(m_pendingLink, std::nullopt)) {
        openURL(*link);
    }
    if (const std::optional<QString> invitation = std::exchange(m_pendingInvitation, std::nullopt)) {
        openURL(*invitation);
    }
}

void NVLEntryPointsController::handleArguments(const QStringList& arguments)
{
    const EntryPoints::SortedArguments sorted = EntryPoints::sortArguments(arguments, QDir::currentPath());
    for (const QString& argument : sorted.ignored) {
        qInfo("Ignoring argument %s: not a feed file", qUtf8Printable(argument));
    }
    // Without a window, files add up over several launches, while links go through openURL, which
    // keeps one of each kind. Launches with a.xml and then b.xml therefore leave both files
    // pending, but two item links leave only the second.
    if (!m_window) {
        for (const QUrl& file : sorted.feedFiles) {
            m_pendingFiles.append(file.toLocalFile());
        }
        for (const QString& link : sorted.links) {
            openURL(link);
        }
        return;
    }
    m_window->showWindow();
    if (!sorted.feedFiles.isEmpty()) {
        m_window->importFeedFiles(sorted.feedFiles);
    }
    for (const QString& link : sorted.links) {
        openURL(link);
    }
}

void NVLEntryPointsController::openURL(const QString& text)
{
    const EntryPoints::Link link = EntryPoints::parseLink(text);
    if (link.kind == EntryPoints::Link::Kind::Ignored) {
        // The link is outside input of any length, so the log gets at most its first 200
        // characters.
        qInfo("Ignoring link %s: %s", qUtf8Printable(text.left(200)), qUtf8Printable(link.reason));
        return;
    }
    if (!m_window) {
        // Handled once the library has loaded; a later link of the same kind replaces it.
        (link.kind == EntryPoints::Link::Kind::AddItem ? m_pendingLink : m_pendingInvitation) = text;
        return;
    }
    // Ignored links have already returned, so whatever isn't an added item is taken as an
    // invitation; a new kind of link needs its own branch here and in the choice of pending member
    // above.
    if (link.kind == EntryPoints::Link::Kind::AddItem) {
        addItemFromLink(link.item.title, link.item.link, link.item.text);
    } else {
        acceptShare(link.invitation);
    }
}

void NVLEntryPointsController::addItemFromLink(const QString& title, const QUrl& link, const QString& text)
{
    NVLFeed* feed = m_window->selectedFeed();
    if (!feed) {
        m_services.interaction->showAlert(EntryPoints::noFeedSelectedAlert(), m_window, {});
        return;
    }
    // A link can come from any page or program: the item is a draft, shown to the person, and
    // nothing is published because of it.
    const nvl::Result<NVLFeedItem*> made = ItemOperations::newDraft(feed, title, link, text);
    if (!made) {
        UserInteraction::Alert alert;
        alert.name = QStringLiteral("linkItemFailedAlert");
        alert.message = tr("The item couldn't be added.");
        alert.informativeText = made.error().localizedDescription();
        m_services.interaction->showAlert(alert, m_window, {});
        return;
    }
    NVLItemsController* items = m_window->itemsController();
    // The new item is a draft, so the list has to show drafts before it can be selected there.
    if (!items->showDrafts()) {
        items->setShowDrafts(true);
    }
    // The order matters: the context handles the insertion first, then the selection is requested
    // for the coming refresh, and only then is the list reloaded. The direct selection that
    // follows covers a list that already holds the item.
    feed->managedObjectContext()->processPendingChanges();
    items->selectItemsAfterRefresh({*made});
    items->reloadItems();
    items->selectItems({*made});
    m_window->showWindow();
    Q_EMIT itemAdded();
}

void NVLEntryPointsController::acceptShare(const QUrl& invitation)
{
    const NVLLibrary* library = m_services.libraryManager->library();
    // Having no library counts as being unable to accept, and ends in the same alert as a library
    // whose cloud state doesn't allow it.
    if (library && EntryPoints::canAcceptShare(library->storeInCloudDatabase(), library->firstCloudStoreCompleted())) {
        m_services.cloud->acceptShare(invitation);
        return;
    }
    // The link names the shared feed by its identifier; its title comes only with the share.
    const auto parsed = nvl::cloud::sharing::invitationFromURL(invitation);
    // An invitation that can't be parsed still gets the alert, with an empty identifier.
    m_services.interaction->showAlert(EntryPoints::cannotAcceptShareAlert(parsed ? parsed->feedIdentifier : QString()),
                                      m_window, {});
}

void NVLEntryPointsController::registerForNotifications()
{
    // A second pass would add another observer, and each finished publish would then be announced
    // twice.
    if (m_registered) {
        return;
    }
    m_registered = true;
    if (m_services.publishing) {
        // Delivery on the main queue lets the handler use the library and the hashes without
        // locking. The returned token is kept in a member so that the observation lasts beyond
        // this call.
        m_observers.push_back(m_services.publishing->notificationCenter().addObserver(
            NVLPublishOperationDidEndNotification, nullptr, nvl::OperationQueue::mainQueue(),
            [this](const nvl::Notification& notification) { publishOperationDidEnd(notification.object); }));
    }
    nvl::DesktopNotifications* notifications = m_services.notifications;
    if (!notifications) {
        // With no service the answer is already known, so it is recorded as refused instead of
        // being left open.
        m_granted = false;
        return;
    }
    notifications->setActionHandler(
        [this](quint32 id, const QString& action) { notificationActionInvoked(id, action); });
    notifications->setClosedHandler([this](quint32 id) { notificationClosed(id); });
    // The desktop may answer after this controller has been destroyed; the guarded pointer turns
    // that late answer into a no-op.
    QPointer<NVLEntryPointsController> self(this);
    notifications->requestAuthorization([self](bool granted) {
        if (!self) {
            return;
        }
        self->m_granted = granted;
        qInfo(granted ? "User notifications granted." : "User notifications denied.");
    });
}

void NVLEntryPointsController::publishOperationDidEnd(const void* object)
{
    // The cast is unchecked: it relies on this notification being posted with an
    // NVLPublishOperation as its object.
    const auto* operation = static_cast<const NVLPublishOperation*>(object);
    // A cancelled publish was stopped by the person who cancelled it: nothing to tell.
    if (!operation || !m_services.notifications || operation->isCancelled()) {
        return;
    }
    const std::optional<nvl::Error> error = operation->operationError();
    // One line, with the cause; a failure reported without one still says it failed.
    const QString failure =
        error ? (error->localizedDescription().isEmpty() ? tr("Unknown error") : error->localizedDescription())
                    .simplified()
              : QString();
    // Taken now, on the main thread: the notice is shown later.
    const QString name = operation->feedName();
    const QString identifier = operation->feedIdentifier();
    QString address;
    // The address stays empty when there is no library, the feed can't be found or it has no
    // publishing settings; the notice is still shown.
    if (NVLLibrary* library = m_services.libraryManager->library()) {
        auto* feed = dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
            NVLFeed::entityName(), library->managedObjectContext(), identifier));
        if (feed && feed->publishingSettings()) {
            address = feed->publishingSettings()->feedURL().toString(QUrl::FullyEncoded);
        }
    }
    // The timer is bound to this controller and dies with it. Permission is checked when it fires,
    // so an answer that arrives during the delay still counts, and no answer by then means no
    // notice.
    QTimer::singleShot(m_services.notificationDelay, this, [this, name, address, identifier, failure] {
        if (m_granted.value_or(false)) {
            showPublishNotification(name, address, identifier, failure);
        }
    });
}

void NVLEntryPointsController::showPublishNotification(const QString& feedName, const QString& feedAddress,
                                                       const QString& feedIdentifier, const QString& failure)
{
    // Zero when the feed has no notice yet; otherwise the earlier id is handed on with the new
    // notice.
    const quint32 previous = m_notifications.value(feedIdentifier);
    QPointer<NVLEntryPointsController> self(this);
    m_services.notifications->show(EntryPoints::publishNotification(feedName, feedAddress, previous, failure),
                                   [self, feedIdentifier, previous](std::optional<quint32> id) {
                                       if (!self) {
                                           return;
                                       }
                                       if (!id) {
                                           qInfo("Error showing publish operation did end notification: %s",
                                                 qUtf8Printable(feedIdentifier));
                                           return;
                                       }
                                       // Keeps the two hashes in step. If feed A had notice 7 and
                                       // the service returns 9, the entry for 7 is removed, then A
                                       // maps to 9 and 9 to A. If it returns 7 again, nothing is
                                       // removed and the same pairs are written over.
                                       if (previous != 0 && previous != *id) {
                                           self->m_feedsByNotification.remove(previous);
                                       }
                                       self->m_notifications.insert(feedIdentifier, *id);
                                       self->m_feedsByNotification.insert(*id, feedIdentifier);
                                       Q_EMIT self->notificationShown(feedIdentifier, *id);
                                   });
}

void NVLEntryPointsController::notificationActionInvoked(quint32 id, const QString& action)
{
    // Ids that aren't in the hash are passed over, as is any action but the default one.
    const auto found = m_feedsByNotification.constFind(id);
    if (found == m_feedsByNotification.cend() || action != EntryPoints::DefaultAction || !m_window) {
        return;
    }
    NVLLibrary* library = m_services.libraryManager->library();
    auto* feed = library ? dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
                               NVLFeed::entityName(), library->managedObjectContext(), *found))
                         : nullptr;
    // The feed may have been deleted since its notice was shown, so it is looked up again by
    // identifier and a miss ends quietly.
    if (!feed) {
        return;
    }
    m_window->sidebarController()->selectFeed(feed);
    m_window->showWindow();
    m_window->raise();
    m_window->activateWindow();
}

void NVLEntryPointsController::notificationClosed(quint32 id)
{
    const QString feed = m_feedsByNotification.take(id);
    // The feed's entry goes only if it still names the closed notice, so a late close can't erase
    // the record of a newer one. An unknown id yields an empty identifier and changes nothing.
    if (!feed.isEmpty() && m_notifications.value(feed) == id) {
        m_notifications.remove(feed);
    }
}

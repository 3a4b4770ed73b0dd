/*
 * Opens the share dialog for a feed and carries out what the dialog reports. Both reports bring a
 * share record, from which the feed is looked up again by identifier; if it is no longer there,
 * nothing happens. A saved share is either stored with the feed or, when its participant count
 * doesn't keep it, cleared like a stopped one. Clearing runs as a cloud operation whose completion
 * is brought back to the main queue, while removing a shared feed is done on the spot; both report
 * through sharingDidStop.
 */
#include "app/NVLCloudSharingCommands.h"

#include "app/NVLShareFeedDialog.h"
#include "app/NVLShareProgressController.h"
#include "appcore/FeedSharingRules.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLStopCloudShareOperation.h"
#include "library/LibraryAccess.h"
#include "library/NVLLibraryManager.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/OperationQueue.h"
#include "useroperations/FolderItemOperations.h"
#include "useroperations/SharingOperations.h"
#include "widgets/Alert.h"

#include <QPointer>

NVLCloudSharingCommands::NVLCloudSharingCommands(QWidget* window, LibraryAccess* libraryManager,
                                                 NVLCloudDatabaseManager* cloud)
    : QObject(window), m_window(window), m_libraryManager(libraryManager), m_cloud(cloud)
{
}

NVLCloudSharingCommands::~NVLCloudSharingCommands() = default;

NVLShareFeedDialog* NVLCloudSharingCommands::dialog()
{
    // Made on first use and then reused, so the two signals are connected once.
    if (!m_dialog) {
        m_dialog = new NVLShareFeedDialog(m_cloud, m_libraryManager, m_window);
        connect(m_dialog, &NVLShareFeedDialog::didSaveShare, this, &NVLCloudSharingCommands::didSaveShare);
        connect(m_dialog, &NVLShareFeedDialog::didStopSharing, this, &NVLCloudSharingCommands::didStopSharing);
    }
    return m_dialog;
}

void NVLCloudSharingCommands::performCloudSharing(NVLFeed* feed)
{
    if (feed && m_cloud) {
        dialog()->showForFeed(feed);
    }
}

NVLFeed* NVLCloudSharingCommands::feedOfIdentifier(const QString& identifier) const
{
    if (identifier.isEmpty()) {
        return nullptr;
    }
    auto* feed = dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
        NVLFeed::entityName(), m_libraryManager->mainContext(), identifier));
    // An object of another class fails the cast and a deleted feed counts as not found, so callers
    // need only test for null.
    return feed && !feed->isDeleted() ? feed : nullptr;
}

void NVLCloudSharingCommands::didSaveShare(const nvl::cloud::Record& share, int participantCountWithOwner)
{
    NVLFeed* feed = feedOfIdentifier(FeedSharingRules::feedIdentifierOfShare(share));
    if (!feed) {
        return;
    }
    if (!FeedSharingRules::keepsSavedShare(participantCountWithOwner)) {
        clearShare(feed);
        return;
    }
    SharingOperations::keepShare(feed, share.encodedSystemFields());
    (void)SharingOperations::keepInStore(*m_libraryManager);
}

void NVLCloudSharingCommands::didStopSharing(const nvl::cloud::Record& share)
{
    NVLFeed* feed = feedOfIdentifier(FeedSharingRules::feedIdentifierOfShare(share));
    if (!feed) {
        return;
    }
    switch (FeedSharingRules::stopSharing(feed->isLocalRecord())) {
    case FeedSharingRules::StopSharing::ClearShare:
        clearShare(feed);
        break;
    case FeedSharingRules::StopSharing::RemoveFeed:
        removeSharedFeed(feed);
        break;
    }
}

void NVLCloudSharingCommands::clearShare(NVLFeed* feed)
{
    // One stop job at a time: m_stopOperation is set from here until the completion block resets
    // it.
    if (m_stopOperation || !m_cloud) {
        return;
    }
    // The share's zone holds the feed's records: they go back to the library zone with the share's end.
    (void)SharingOperations::keepInStore(*m_libraryManager);
    // Copied now because the completion block runs after this call and must not rely on the feed
    // object.
    const QString identifier = feed->identifier();
    const QString name = feed->name();
    std::unique_ptr<nvl::ManagedObjectContext> context = m_libraryManager->newBackgroundContext();
    m_stopOperation = std::make_shared<NVLStopCloudShareOperation>(
        nvl::cloud::CloudDatabases{m_cloud->privateDatabase(), m_cloud->sharedDatabase()}, context.get(), identifier);
    // The operation got the raw pointer above; handing it the ownership as well keeps the context
    // alive for its work. Moving a unique_ptr leaves the object where it is, so the pointer stays
    // valid.
    m_stopOperation->setOwnedContext(std::move(context));
    QPointer<NVLCloudSharingCommands> self(this);
    m_stopOperation->setCloudOperationCompletionBlock([self, identifier, name](const std::optional<nvl::Error>& error) {
        // m_stopOperation, the alert and the signal belong to the main thread, so the rest hops to
        // the main queue. The QPointer is tested there because the window may have closed
        // meanwhile.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([self, identifier, name, error] {
            if (!self) {
                return;
            }
            // Reset before the signal, so a slot can already start another stop.
            self->m_stopOperation.reset();
            NVLShareProgressController::mergeOtherSaves(*self->m_libraryManager);
            if (error) {
                self->showFailure(QStringLiteral("stopSharingFailedAlert"), tr("Couldn't stop sharing “%1”.").arg(name),
                                  error->localizedDescription());
            }
            Q_EMIT self->sharingDidStop(identifier, !error);
        });
    });
    m_cloud->addCloudOperation(m_stopOperation);
}

void NVLCloudSharingCommands::removeSharedFeed(NVLFeed* feed)
{
    // Removing another user's feed leaves their share; their records stay (the cloud layer sees to it).
    const QString identifier = feed->identifier();
    // Identifier and name are read before the removal, since the alert and the signal need them
    // afterwards.
    const QString name = feed->name();
    if (auto removed = FolderItemOperations::removeFolderItems({feed}); !removed) {
        showFailure(QStringLiteral("stopSharingFailedAlert"), tr("Couldn't stop sharing “%1”.").arg(name),
                    removed.error().localizedDescription());
        Q_EMIT sharingDidStop(identifier, false);
        return;
    }
    (void)SharingOperations::keepInStore(*m_libraryManager);
    Q_EMIT sharingDidStop(identifier, true);
}

void NVLCloudSharingCommands::showFailure(const QString& name, const QString& message, const QString& informativeText)
{
    UserInteraction::Alert alert;
    alert.name = name;
    alert.message = message;
    alert.informativeText = informativeText;
    Alert::show(alert, m_window, {});
}

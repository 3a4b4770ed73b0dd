/*
 * Brings a shared feed back into the library zone and then takes its share down. run() has
 * moveFeedIntoLibraryZone() clear the share locally and work out which records move, uploads those
 * records, ends the share, deletes its zone and saves the context. The Move keeps the old share
 * data and zone ID, which the feed itself no longer holds by then, for restoreShare() and for the
 * calls that remove the share and the zone. The upload comes before both removals, so the share
 * zone is still there if it fails.
 */
#include "cloud/NVLStopCloudShareOperation.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/FeedZoneMove.h"
#include "cloud/RecordUpload.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLFeed.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcStopShare, "nivolo.cloud.share.stop")

using namespace nvl;
using namespace nvl::cloud;
using namespace nvl::cloud::feedzone;

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("NVLStopCloudShareOperation", source);
}

// Gives null both when no object has the identifier and when the object is not a feed. Callers use
// it inside performAndWait(), as they then work on the object.
NVLFeed* feedOfIdentifier(const QString& identifier, ManagedObjectContext* context)
{
    return dynamic_cast<NVLFeed*>(
        NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), context, identifier));
}

} // namespace

NVLStopCloudShareOperation::NVLStopCloudShareOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                       QString feedIdentifier, Clock& clock)
    : NVLModifyCloudRecordsOperation(databases, context, PendingUpload{}, clock),
      m_feedIdentifier(std::move(feedIdentifier))
{
    setDatabaseScope(DatabaseScope::Private);
    // The records are new to the library zone.
    setSkipRecordFetch(true);
    progress().setLocalizedDescription(text("Stopping sharing…"));
}

// Has three outcomes: an error for a missing feed or another user's share, an empty optional for a
// feed without a share, and a Move once the feed is changed in the context. It does not save the
// context itself.
Result<std::optional<NVLStopCloudShareOperation::Move>> NVLStopCloudShareOperation::moveFeedIntoLibraryZone()
{
    Result<std::optional<Move>> outcome =
        Unexpected(cloudError(ErrorCode::UnknownItem, text("The feed no longer exists.")));
    context()->performAndWait([&] {
        NVLFeed* feed = feedOfIdentifier(m_feedIdentifier, context());
        if (!feed || feed->isDeleted()) {
            return;
        }
        const QByteArray shareData = feed->cloudShareData();
        const auto share = Record::fromSystemFields(shareData);
        if (!share) {
            outcome = std::optional<Move>();
            return;
        }
        if (!FeedShareState::isLocalRecord(shareData)) {
            outcome =
                Unexpected(cloudError(ErrorCode::PermissionFailure, text("Only its owner stops sharing a feed.")));
            return;
        }
        Move move;
        // The share data and zone ID are copied before setCloudShareData({}) clears them. The
        // subtree's IDs are collected before that call too, since movingRecords() compares against
        // the state before the move.
        move.shareData = shareData;
        move.zoneID = share->recordID().zoneID;
        const auto before = subtreeRecordIDs(*feed);
        feed->setCloudShareData({});
        std::tie(move.oldRecordIDs, move.newRecordIDs) = movingRecords(before, context());
        forgetCachedRecords(move.oldRecordIDs, context());
        move.dependents = stayingDependents(move.newRecordIDs, context());
        outcome = std::optional(move);
    });
    return outcome;
}

// Puts back the exact share data taken before the move, so the feed belongs to its share zone
// again, and forgets what was cached under the library zone's IDs.
void NVLStopCloudShareOperation::restoreShare(const Move& move)
{
    context()->performAndWait([&] {
        if (NVLFeed* feed = feedOfIdentifier(m_feedIdentifier, context())) {
            feed->setCloudShareData(move.shareData);
        }
        forgetCachedRecords(move.newRecordIDs, context());
        if (auto saved = context()->save(); !saved) {
            qCWarning(lcStopShare, "Cannot give the feed its share back: %s",
                      qPrintable(saved.error().debugDescription()));
        }
    });
}

void NVLStopCloudShareOperation::run()
{
    if (isCancelled()) {
        return;
    }
    CloudDatabase* database = databases().privateDatabase;
    if (!database || !context()) {
        didFailWithError(cloudError(ErrorCode::NotAuthenticated, text("No cloud database is configured.")));
        return;
    }
    auto move = moveFeedIntoLibraryZone();
    if (!move) {
        didFailWithError(move.error());
        return;
    }
    // The outer result is a success here and the inner optional is empty: the feed was not shared,
    // so the job ends well without a database call.
    if (!*move) {
        setCloudOperationError(std::nullopt);
        return;
    }
    PendingUpload subtree;
    // Both sets are saved, but just the moved records count as inserted. Three moved records and
    // two dependents give five to save and three inserted.
    subtree.recordIDsToSave = (*move)->newRecordIDs + (*move)->dependents;
    subtree.insertedRecordIDs = (*move)->newRecordIDs;
    RecordUpload upload(*database, databases().sharedDatabase, context(), std::move(subtree));
    configureUpload(upload);
    if (auto sent = upload.run(); !sent) {
        qCWarning(lcStopShare, "The feed stays shared: %s", qPrintable(sent.error().debugDescription()));
        restoreShare(**move);
        didFailWithError(sent.error());
        return;
    }
    // The participants go with the share; a share nobody was offered has none to end.
    auto ended = performDatabaseCall([&] { return database->removeShare((*move)->zoneID); });
    if (!ended && !ended.error().is(ErrorDomainName, ErrorCode::UnknownItem)) {
        // Returning here skips deleteZone(), so the share zone is not deleted while its share
        // could not be ended.
        didFailWithError(ended.error());
        return;
    }
    auto removed = performDatabaseCall([&] { return database->deleteZone((*move)->zoneID); });
    if (!removed && !removed.error().is(ErrorDomainName, ErrorCode::ZoneNotFound)) {
        // A warning is enough, because the feed's records have already been saved in the library
        // zone and the share has been dealt with.
        qCWarning(lcStopShare, "The old share zone stays: %s", qPrintable(removed.error().debugDescription()));
    }
    // Saves the cleared share data, which moveFeedIntoLibraryZone() left as an unsaved change.
    context()->performAndWait([&] {
        if (auto saved = context()->save(); !saved) {
            qCWarning(lcStopShare, "Cannot save the unshared feed: %s", qPrintable(saved.error().debugDescription()));
        }
    });
    setCloudOperationError(std::nullopt);
}

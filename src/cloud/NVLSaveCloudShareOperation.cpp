/*
 * Moves a feed into its own cloud zone and offers that zone to the participants. run() saves the
 * zone, changes the feed in the local context, uploads the moved records with the share, reads the
 * share back, makes the offers and then deletes the old records. A Move carries the record IDs
 * from the local change to the upload, the rollback and the final deletion, so its sets must match
 * what was changed locally. Work on library objects goes through the context's performAndWait(),
 * and the resulting share is kept under a mutex for readers on other threads.
 */
#include "cloud/NVLSaveCloudShareOperation.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudSharing.h"
#include "cloud/FeedZoneMove.h"
#include "cloud/RecordUpload.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLFeed.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSaveShare, "nivolo.cloud.share")

using namespace nvl;
using namespace nvl::cloud;
using namespace nvl::cloud::feedzone;

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("NVLSaveCloudShareOperation", source);
}

} // namespace

NVLSaveCloudShareOperation::NVLSaveCloudShareOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                       QString feedIdentifier, Clock& clock)
    : NVLModifyCloudRecordsOperation(databases, context, PendingUpload{}, clock),
      m_feedIdentifier(std::move(feedIdentifier))
{
    setDatabaseScope(DatabaseScope::Private);
    setSkipRecordFetch(true); // the share's zone is new
    // The identifier stands in for the name when there is no context or no feed is found under it.
    QString name = m_feedIdentifier;
    if (context) {
        context->performAndWait([&] {
            if (auto* feed =
                    NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), context, m_feedIdentifier)) {
                name = dynamic_cast<NVLFeed*>(feed) ? dynamic_cast<NVLFeed*>(feed)->name() : name;
            }
        });
    }
    progress().setLocalizedDescription(text("Preparing to share “%1”.").arg(name));
}

std::shared_ptr<NVLSaveCloudShareOperation>
NVLSaveCloudShareOperation::saveCloudShareOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                    const QString& feedIdentifier, Clock& clock)
{
    return std::make_shared<NVLSaveCloudShareOperation>(databases, context, feedIdentifier, clock);
}

void NVLSaveCloudShareOperation::setSaveCloudShareCompletionBlock(ShareCompletion completion)
{
    // share() is read when the job ends, not when the block is set. The completion can receive
    // both a share and an error, for example when the share was read back but an offer then
    // failed.
    setCloudOperationCompletionBlock(
        [this, completion = std::move(completion)](const std::optional<Error>& error) { completion(share(), error); });
}

std::optional<Record> NVLSaveCloudShareOperation::share() const
{
    std::scoped_lock lock(m_shareMutex);
    return m_share;
}

QUrl NVLSaveCloudShareOperation::invitationURL(const QString& ownerName) const
{
    // Built from the owner's name and the feed's identifier alone, so it does not depend on the
    // job having run.
    return sharing::invitationURL(sharing::ShareInvitation{ownerName, m_feedIdentifier});
}

Result<NVLSaveCloudShareOperation::Move> NVLSaveCloudShareOperation::moveFeedIntoShareZone()
{
    // Starts as a failure, so the early return for a missing or deleted feed needs no assignment
    // of its own.
    Result<Move> outcome = Unexpected(cloudError(ErrorCode::UnknownItem, text("The feed no longer exists.")));
    context()->performAndWait([&] {
        auto* feed = dynamic_cast<NVLFeed*>(
            NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), context(), m_feedIdentifier));
        if (!feed || feed->isDeleted()) {
            return;
        }
        Move move;
        // Share data that decodes means the feed is shared already. If the share is the user's
        // own, the Move goes back with empty ID sets, and run() skips both the upload and the
        // deletion; otherwise the move is refused.
        if (auto existing = Record::fromSystemFields(feed->cloudShareData())) {
            if (!FeedShareState::isLocalRecord(feed->cloudShareData())) {
                outcome = Unexpected(cloudError(ErrorCode::PermissionFailure, text("Only its owner shares a feed.")));
                return;
            }
            move.share = *existing;
            move.alreadyShared = true;
            outcome = move;
            return;
        }
        // The IDs have to be collected before the share data is set, because movingRecords() needs
        // the earlier state to tell the old IDs from the new ones.
        const auto before = subtreeRecordIDs(*feed);
        move.share = sharing::shareRecord(sharing::shareZoneID(m_feedIdentifier), m_feedIdentifier, feed->name());
        feed->setCloudShareData(move.share.encodedSystemFields());
        std::tie(move.oldRecordIDs, move.newRecordIDs) = movingRecords(before, context());
        forgetCachedRecords(move.oldRecordIDs, context());
        move.dependents = stayingDependents(move.newRecordIDs, context());
        outcome = move;
    });
    return outcome;
}

// Undoes moveFeedIntoShareZone() after a failed upload: it clears the share data, so that the feed
// no longer counts as shared, and forgets what was cached under the new IDs. A failed save is just
// logged, since the job already ends with the upload's error.
void NVLSaveCloudShareOperation::moveFeedBack(const Move& move)
{
    context()->performAndWait([&] {
        if (auto* feed = dynamic_cast<NVLFeed*>(
                NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), context(), m_feedIdentifier))) {
            feed->setCloudShareData({});
        }
        forgetCachedRecords(move.newRecordIDs, context());
        if (auto saved = context()->save(); !saved) {
            qCWarning(lcSaveShare, "Cannot put the feed back into the library zone: %s",
                      qPrintable(saved.error().debugDescription()));
        }
    });
}

// Returns the result without ending the job, so run() can choose between rolling back and
// reporting. A new RecordUpload is built for each call, with the job's settings and hooks applied
// before it runs.
Result<void> NVLSaveCloudShareOperation::send(PendingUpload changes, QList<Record> ready)
{
    RecordUpload upload(*databases().privateDatabase, databases().sharedDatabase, context(), std::move(changes));
    upload.setRecordsToSave(std::move(ready));
    configureUpload(upload);
    return upload.run();
}

Result<void> NVLSaveCloudShareOperation::offerToParticipants(const RecordZoneID& zoneID)
{
    // Offers are made one by one, and the first error not accepted below ends the loop; offers
    // already made are not withdrawn. With no participants this succeeds without a database call.
    for (const auto& participant : std::as_const(m_participants)) {
        auto offered =
            performDatabaseCall([&] { return databases().privateDatabase->shareZone(zoneID, participant, true); });
        // Offered before: the offer stands.
        if (!offered && !offered.error().is(ErrorDomainName, ErrorCode::ServerRejectedRequest)) {
            return offered;
        }
    }
    return ok();
}

void NVLSaveCloudShareOperation::run()
{
    if (isCancelled()) {
        return;
    }
    auto* database = databases().privateDatabase;
    if (!database || !context()) {
        didFailWithError(cloudError(ErrorCode::NotAuthenticated, text("No cloud database is configured.")));
        return;
    }
    const auto zone = sharing::shareZoneID(m_feedIdentifier);
    // The zone is saved before the feed is touched, so a failure here leaves no local change to
    // undo.
    if (auto made = performDatabaseCall([&] { return database->saveZone(zone); }); !made) {
        didFailWithError(made.error());
        return;
    }
    auto move = moveFeedIntoShareZone();
    if (!move) {
        didFailWithError(move.error());
        return;
    }
    if (!move->alreadyShared) {
        PendingUpload subtree;
        // Dependents are saved again because they refer to moved records, but they are not new and
        // so are left out of the inserted set. With four moved records and one dependent, five are
        // saved and four are marked as inserted.
        subtree.recordIDsToSave = move->newRecordIDs + move->dependents;
        subtree.insertedRecordIDs = move->newRecordIDs;
        if (auto sent = send(subtree, {move->share}); !sent) {
            qCWarning(lcSaveShare, "Couldn't share feed: %s", qPrintable(sent.error().debugDescription()));
            // The feed is put back locally first, then the new zone is dropped. The zone
            // deletion's result is ignored so that the caller sees the error that stopped the
            // upload.
            moveFeedBack(*move);
            (void)performDatabaseCall([&] { return database->deleteZone(zone); });
            didFailWithError(sent.error());
            return;
        }
    }
    // The share as the database saved it, so that a later save of it is not a conflict.
    auto fetched = performDatabaseCall([&] { return database->fetchRecords({move->share.recordID()}); });
    // A fetch can succeed and still hold no value for the share. In that case, as after a failed
    // fetch, m_share stays empty and the check at the end of run() decides.
    if (fetched && fetched->value(move->share.recordID()).has_value()) {
        const Record saved = *fetched->value(move->share.recordID());
        context()->performAndWait([&] {
            if (auto* feed = dynamic_cast<NVLFeed*>(
                    NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), context(), m_feedIdentifier))) {
                feed->setCloudShareData(saved.encodedSystemFields());
                (void)context()->save();
            }
        });
        // The lock must end with this block: share() takes the same mutex further down, and a
        // std::mutex cannot be locked twice by one thread.
        std::scoped_lock lock(m_shareMutex);
        m_share = saved;
    }
    if (auto offered = offerToParticipants(zone); !offered) {
        didFailWithError(offered.error());
        return;
    }
    if (!move->alreadyShared) {
        // The old records go last, once their copies are saved in the new zone. A failure here is
        // reported without moveFeedBack(), because the feed already lives in the share zone.
        PendingUpload leaving;
        leaving.recordIDsToDelete = move->oldRecordIDs;
        if (auto removed = send(leaving, {}); !removed) {
            qCWarning(lcSaveShare, "The shared feed's records stay in the library zone: %s",
                      qPrintable(removed.error().debugDescription()));
            didFailWithError(removed.error());
            return;
        }
    }
    if (isCancelled()) {
        return;
    }
    if (!share()) {
        // fetched.error() may be read only when the fetch failed; a fetch that succeeded without
        // the record gets its own error instead.
        didFailWithError(fetched ? cloudError(ErrorCode::UnknownItem, text("The share was not saved."))
                                 : fetched.error());
        return;
    }
    setCloudOperationError(std::nullopt);
}

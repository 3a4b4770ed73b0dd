/*
 * Turns a set of changed record IDs into requests to the private and the shared database and works
 * through the answers until nothing is pending. run() builds the records, splits them by zone
 * owner and sends the private part before the shared one. upload() takes batches off the pending
 * lists, lets fetchBeforeSave() adapt them to the server's versions, and hands rejected items to
 * resolveErrors(), which repairs or drops them for the next round. m_savedErrors,
 * m_alreadyInserted and m_mergedLocalKeys carry what was tried from round to round, until
 * recordSaved() settles a record. Library objects are used inside performAndWait on the library
 * context.
 */
#include "cloud/RecordUpload.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRecordMerging.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/CloudSharing.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/FetchRequest.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecordUpload, "nivolo.cloud.upload")

namespace nvl::cloud {

namespace {

// Asset errors the layer does not raise itself but a server may.
constexpr int AssetFileModified = 17;
constexpr int AssetNotAvailable = 35;

// Used on request-wide errors and on the errors of single items alike; upload() answers both by
// halving the batch.
bool isLimitError(const Error& error)
{
    return error.is(ErrorDomainName, ErrorCode::LimitExceeded);
}

Error cancelledError()
{
    return cloudError(ErrorCode::OperationCancelled, QStringLiteral("The upload was cancelled."));
}

} // namespace

// The databases and the context are kept by reference or pointer and not owned, so they must
// outlive the upload. sharedDatabase may be null: run() then fails only once there is shared work
// to send. libraryContext is used without a check and must not be null.
RecordUpload::RecordUpload(CloudDatabase& privateDatabase, CloudDatabase* sharedDatabase,
                           ManagedObjectContext* libraryContext, PendingUpload changes)
    : m_privateDatabase(privateDatabase), m_sharedDatabase(sharedDatabase), m_context(libraryContext),
      m_changes(std::move(changes))
{
}

// Fills recordIDsToSave alone. With no changed keys listed, buildRecords() marks no field names on
// the records, and with no inserted or deleted IDs, shouldUpdateTotalsOnLibraryRecord() returns
// false for the result.
Result<PendingUpload> RecordUpload::fullLibraryChanges(ManagedObjectContext* libraryContext)
{
    PendingUpload changes;
    // A return inside the block leaves just the block, so the error is carried out through this
    // variable and checked afterwards.
    std::optional<Error> failure;
    libraryContext->performAndWait([&] {
        for (const auto* entityName : {"Library", "Device"}) {
            FetchRequest request{QString::fromLatin1(entityName)};
            auto fetched = libraryContext->fetch(request);
            if (!fetched) {
                failure = fetched.error();
                return;
            }
            for (auto* object : *fetched) {
                const auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(object);
                if (!libraryObject) {
                    continue;
                }
                // The IDs go into a set, so a record reached both directly and as a child of
                // another object is sent once.
                changes.recordIDsToSave.insert(mapping::cloudRecordID(*libraryObject));
                changes.recordIDsToSave.unite(mapping::childRecordIDs(*libraryObject));
            }
        }
    });
    if (failure) {
        return Unexpected(*failure);
    }
    return changes;
}

// Fills both work lists from the ready records and the change set. The two loops at the end keep
// the sorted order within each list, so the parent and child order survives the split.
void RecordUpload::buildRecords(Work& privateWork, Work& sharedWork)
{
    m_context->performAndWait([&] {
        QList<Record> records = m_readyRecords;
        for (const auto& id : std::as_const(m_changes.recordIDsToSave)) {
            // An ID that is both changed and deleted is treated as deleted; saving it in the same
            // upload would contradict the deletion.
            if (m_changes.recordIDsToDelete.contains(id)) {
                continue;
            }
            const auto* object = mapping::libraryObjectForCloudRecordID(id, m_context);
            if (!object) {
                continue; // deleted meanwhile; its deletion follows in a later change set
            }
            auto record = mapping::cloudRecord(*object);
            // An ID without an entry gives an empty set, which is passed on as nullopt: no
            // particular fields are known to have changed, as in an upload of the whole library.
            const auto keys = m_changes.changedKeysByRecordID.value(id);
            metadata::setChangedKeyNames(record, keys.isEmpty() ? std::nullopt : std::optional(keys));
            records.append(record);
        }
        // Ready records sent without any IDs to save keep the order the caller gave them. Mixed
        // with built records, they are sorted together with those, since a ready record may be the
        // parent of a built one or the reverse.
        if (!m_changes.recordIDsToSave.isEmpty()) {
            records = mapping::sortedCloudRecords(records, m_context);
        }
        // The false asks for the reverse of the saving order, children before parents, so that a
        // parent is not deleted while records still refer to it.
        const auto deletions = mapping::sortedCloudRecordIDs(
            QList<RecordID>(m_changes.recordIDsToDelete.begin(), m_changes.recordIDsToDelete.end()), false, m_context);
        // The user's own zones (the library's and those of feeds the user shares) are in the
        // private database; zones of other users are reached through the shared one.
        const auto isOwn = [](const RecordID& id) { return id.zoneID.ownerName == CurrentUserDefaultName; };
        for (const auto& record : std::as_const(records)) {
            (isOwn(record.recordID()) ? privateWork : sharedWork).records.append(record);
        }
        for (const auto& id : deletions) {
            (isOwn(id) ? privateWork : sharedWork).deletions.append(id);
        }
    });
}

bool RecordUpload::shouldUpdateTotalsOnLibraryRecord(ManagedObjectContext* libraryContext, const PendingUpload& changes)
{
    // Changing existing records leaves the number of records as it was, so the totals need no
    // update.
    if (changes.insertedRecordIDs.isEmpty() && changes.recordIDsToDelete.isEmpty()) {
        return false;
    }
    bool ready = false;
    libraryContext->performAndWait([&] {
        const auto* library = dynamic_cast<const NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), libraryContext, QStringLiteral("Library")));
        // A library object that cannot be found counts as not ready, as does one with any of the
        // three first steps still open.
        ready = library && library->firstCloudStoreCompleted() && library->firstCloudFetchCompleted() &&
                library->firstSharedRecordFetchCompleted();
    });
    return ready;
}

void RecordUpload::addLibraryTotals(Work& privateWork)
{
    m_context->performAndWait([&] {
        const auto* library = dynamic_cast<const NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), m_context, QStringLiteral("Library")));
        if (!library) {
            return;
        }
        const auto libraryID = mapping::cloudRecordID(*library);
        // The library record may already be in the list as an ordinary change. It is taken out
        // first, because one request must not save the same record twice; the copy appended below
        // carries the totals as well.
        privateWork.records.removeIf([&](const Record& record) { return record.recordID() == libraryID; });
        auto record = mapping::cloudRecord(*library);
        library->addTotalRecordCountToRecord(mapping::modelMapping(), record);
        privateWork.records.append(record);
    });
}

// The steps stop at the first one that fails, so a failing private upload means that nothing is
// sent to the shared database. The share steps each come before the upload of their own list.
Result<void> RecordUpload::run()
{
    Work privateWork;
    Work sharedWork;
    buildRecords(privateWork, sharedWork);
    if (m_updatesLibraryTotals && shouldUpdateTotalsOnLibraryRecord(m_context, m_changes)) {
        addLibraryTotals(privateWork);
    }
    // Counted once, after the library record has joined and before anything is sent. Parents added
    // or records dropped while errors are resolved do not change this total.
    m_totalRecordCount = static_cast<int>(privateWork.records.size() + privateWork.deletions.size() +
                                          sharedWork.records.size() + sharedWork.deletions.size());
    reportProgress();
    // Needs the private work before it is moved into upload(). The deletions stay in the list and
    // are sent there too; one whose record went with the share comes back as UnknownItem, which
    // resolveErrors() takes as done.
    if (auto ended = endDeletedShares(privateWork); !ended) {
        return ended;
    }
    if (auto sent = upload(m_privateDatabase, std::move(privateWork)); !sent) {
        return sent;
    }
    if (auto left = leaveDeletedShares(sharedWork); !left) {
        return left;
    }
    // Leaving shares may have emptied the list, in which case no further request is needed.
    if (!sharedWork.records.isEmpty() || !sharedWork.deletions.isEmpty()) {
        if (!m_sharedDatabase) {
            return Unexpected(
                cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No shared database is available.")));
        }
        if (auto sent = upload(*m_sharedDatabase, std::move(sharedWork)); !sent) {
            return sent;
        }
    }
    // These are records whose fetch failed one by one in fetchBeforeSave(). They are reported
    // after both databases are through, so that they do not hold up the other records.
    if (!m_failedItems.isEmpty()) {
        return Unexpected(partialFailure(m_failedItems));
    }
    return ok();
}

Result<void> RecordUpload::endDeletedShares(const Work& privateWork)
{
    // The owner stops sharing a feed: its participants lose the zone along with the share record.
    for (const auto& id : privateWork.deletions) {
        // Both the record name and the zone prefix must match; other deletions, including those of
        // ordinary records in a share zone, are left to upload().
        if (id.recordName != sharing::ShareRecordName || !id.zoneID.zoneName.startsWith(sharing::ShareZonePrefix)) {
            continue;
        }
        qCInfo(lcRecordUpload, "Ending the share of zone %s", qPrintable(id.zoneID.zoneName));
        auto ended = callDatabase([&] { return m_privateDatabase.removeShare(id.zoneID); });
        // UnknownItem means that the share is gone already, which is the wanted result. An upload
        // repeated after an interruption therefore gets past this step.
        if (!ended && !ended.error().is(ErrorDomainName, ErrorCode::UnknownItem)) {
            return ended;
        }
    }
    return ok();
}

Result<void> RecordUpload::leaveDeletedShares(Work& sharedWork)
{
    // A participant deleting a shared feed leaves the share: the owner's records stay.
    QSet<RecordZoneID> zones;
    // Several deletions may name the same zone; collecting the zones in a set leaves each share
    // once.
    for (const auto& id : std::as_const(sharedWork.deletions)) {
        if (sharing::isShareRootRecordID(id)) {
            zones.insert(id.zoneID);
        }
    }
    for (const auto& zone : std::as_const(zones)) {
        if (!m_sharedDatabase) {
            return Unexpected(
                cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No shared database is available.")));
        }
        qCInfo(lcRecordUpload, "Leaving the share of zone %s of %s", qPrintable(zone.zoneName),
               qPrintable(zone.ownerName));
        auto left = callDatabase([&] { return m_sharedDatabase->removeShare(zone); });
        // A share that no longer exists counts as left, and its pending items are dropped below
        // like those of any other zone.
        if (!left && !left.error().is(ErrorDomainName, ErrorCode::UnknownItem)) {
            return left;
        }
        const auto inZone = [&zone](const RecordID& id) { return id.zoneID == zone; };
        // The deletions are counted before they are removed. With three deletions pending in the
        // zone, the completed count rises by three although no single record was deleted by
        // request.
        m_completedRecordCount +=
            static_cast<int>(std::count_if(sharedWork.deletions.cbegin(), sharedWork.deletions.cend(), inZone));
        sharedWork.deletions.removeIf(inZone);
        // Once the share is left its zone is out of reach, so changes still waiting for it are
        // dropped too; otherwise upload() would send them to a zone this user no longer sees.
        sharedWork.records.removeIf([&](const Record& record) { return inZone(record.recordID()); });
    }
    if (!zones.isEmpty()) {
        reportProgress();
    }
    return ok();
}

// Each round takes one batch, sends it and either finishes it or puts items back, until the
// pending lists and m_alreadyInserted are empty. A reduced m_batchSize and the state of
// m_skipRecordFetch last beyond this call, so the shared upload starts with what the private one
// arrived at.
Result<void> RecordUpload::upload(CloudDatabase& database, Work work)
{
    // After resolved errors the records go again at once, without another fetch.
    bool skipFetchOnce = false;
    m_alreadyInserted.clear();
    while (!work.records.isEmpty() || !work.deletions.isEmpty() || !m_alreadyInserted.isEmpty()) {
        // Cancelling takes effect between rounds; a request under way is not interrupted here, and
        // what was already sent stays sent.
        if (isCancelled()) {
            return Unexpected(cancelledError());
        }
        // Records that conflicted twice go alone, writing only their changed keys.
        const bool forceChangedKeys = !m_alreadyInserted.isEmpty();
        // A reference, so that putBack() returns the batch to the list it was taken from.
        QList<Record>& source = forceChangedKeys ? m_alreadyInserted : work.records;
        const auto recordCount = std::min<qsizetype>(m_batchSize, source.size());
        const QList<Record> batch = source.mid(0, recordCount);
        source.remove(0, recordCount);
        // Deletions fill the room the records leave. With a batch size of 100, 130 records and 20
        // deletions go as 100 records, then as 30 records with all 20 deletions.
        const QList<RecordID> deletions = work.deletions.mid(0, m_batchSize - recordCount);
        work.deletions.remove(0, deletions.size());
        // Restores the records as they were before the fetch, not the adapted ones in toSave. They
        // return to the front, so parents still go before the children that wait behind them.
        auto putBack = [&] {
            source = batch + source;
            work.deletions = work.deletions + deletions;
        };

        QList<Record> toSave = batch;
        // Fetching is left out when the server is known to hold nothing yet, when resolveErrors()
        // has just prepared the records, when the changed-keys policy makes the server's version
        // irrelevant, and when there are only deletions.
        const bool fetchFirst = !m_skipRecordFetch && !skipFetchOnce && !forceChangedKeys && !batch.isEmpty();
        skipFetchOnce = false;
        if (fetchFirst) {
            auto fetched = fetchBeforeSave(database, batch);
            // At a batch size of one there is nothing left to halve, so the limit error is
            // returned just below like any other failed fetch.
            if (!fetched && isLimitError(fetched.error()) && m_batchSize >= 2) {
                putBack();
                m_batchSize = std::max(m_batchSize / 2, 1);
                qCInfo(lcRecordUpload, "Reduced batch size for fetching records before save: %d", m_batchSize);
                continue;
            }
            if (!fetched) {
                return Unexpected(fetched.error());
            }
            toSave = *fetched;
        }
        // The fetch can leave nothing to save, for instance when each record of the batch failed
        // on its own or its object is gone. An empty request is then avoided.
        if (toSave.isEmpty() && deletions.isEmpty()) {
            continue;
        }
        // With IfServerRecordUnchanged the server rejects a record whose change tag is out of
        // date, which is how conflicts reach resolveErrors(). ChangedKeys writes without comparing
        // tags and so ends a repeated conflict.
        const auto policy = forceChangedKeys ? SavePolicy::ChangedKeys : SavePolicy::IfServerRecordUnchanged;
        // The per-item callback ignores the item's error: itemDone tells that the request is
        // moving, not that the item was saved.
        auto saved = callDatabase([&] {
            return database.modifyRecords({toSave, deletions, policy, m_atomic},
                                          [this](const RecordID&, const std::optional<Error>&) {
                                              if (m_hooks.itemDone) {
                                                  m_hooks.itemDone();
                                              }
                                          });
        });
        // A limit error on a single item is treated like one for the whole request, as a smaller
        // batch is the answer to both.
        const bool limited = (!saved && isLimitError(saved.error())) ||
                             (saved && std::any_of(saved->errors.cbegin(), saved->errors.cend(), isLimitError));
        if (limited) {
            putBack();
            if (m_batchSize < 2) {
                qCWarning(lcRecordUpload, "Too many limit-exceeded errors.");
                return Unexpected(cloudError(ErrorCode::LimitExceeded,
                                             QStringLiteral("A single record exceeds the database's limits.")));
            }
            // Repeated limit errors take the size from 100 to 50, 25, 12, 6, 3 and 1; one more at
            // size 1 ends the upload. The size is not raised again during the upload.
            m_batchSize = std::max(m_batchSize / 2, 1);
            qCInfo(lcRecordUpload, "Reduced batch size for saving records: %d", m_batchSize);
            continue;
        }
        if (!saved) {
            qCWarning(lcRecordUpload, "Error saving records: %s", qPrintable(saved.error().debugDescription()));
            return Unexpected(saved.error());
        }
        // Saved records keep their system fields (all of them, or in a non-atomic request those
        // that went through).
        m_context->performAndWait([&] {
            for (const auto& record : std::as_const(saved->savedRecords)) {
                recordSaved(record);
            }
            // A failure to store is logged and the upload goes on, since the records are on the
            // server by now and sending them again would not help the local store.
            if (m_context->hasChanges()) {
                if (auto stored = m_context->save(); !stored) {
                    qCWarning(lcRecordUpload, "Cannot keep the saved records' system fields: %s",
                              qPrintable(stored.error().debugDescription()));
                }
            }
        });
        m_completedRecordCount += static_cast<int>(saved->savedRecords.size() + saved->deletedRecordIDs.size());
        reportProgress();
        if (saved->errors.isEmpty()) {
            continue;
        }
        // What failed goes back to the pending lists, to be repaired there.
        qCInfo(lcRecordUpload, "Partial failure, attempting to resolve errors.");
        // Taken from toSave rather than batch, so that records already adapted to the server's
        // version keep its change tag. This is why the next round can do without a fetch. In an
        // atomic request the items that were not at fault carry BatchRequestFailed and return here
        // as well.
        QList<Record> failedRecords;
        for (const auto& record : std::as_const(toSave)) {
            if (saved->errors.contains(record.recordID())) {
                failedRecords.append(record);
            }
        }
        QList<RecordID> failedDeletions;
        for (const auto& id : deletions) {
            if (saved->errors.contains(id)) {
                failedDeletions.append(id);
            }
        }
        // The failed items must be back in the pending lists before resolveErrors() runs, because
        // it looks them up and edits them there.
        work.records = failedRecords + work.records;
        work.deletions = work.deletions + failedDeletions;
        if (auto resolved = resolveErrors(saved->errors, work); !resolved) {
            qCWarning(lcRecordUpload, "Couldn't resolve errors: %s", qPrintable(resolved.error().debugDescription()));
            return resolved;
        }
        skipFetchOnce = true;
    }
    return ok();
}

// Sorts each error into one of four outcomes: sent again as it is, dropped (handled), exchanged or
// joined by other records (replacements), or given up (unresolved). A single unresolved error
// makes the call fail, and with it the upload, even if the other items were repaired.
Result<void> RecordUpload::resolveErrors(const QHash<RecordID, Error>& errors, Work& work)
{
    QSet<RecordID> handled;
    QHash<RecordID, Record> replacements;
    QHash<RecordID, Error> unresolved;
    const auto pendingRecord = [&](const RecordID& id) -> Record* {
        for (auto& record : work.records) {
            if (record.recordID() == id) {
                return &record;
            }
        }
        return nullptr;
    };
    // Just the last error of a record is remembered, compared by domain and code. A conflict after
    // a conflict is a repeat; an asset error after a conflict is not and gets its own repair. This
    // keeps a repair that did not help from being tried over and over.
    const auto repeated = [&](const RecordID& id, const Error& error) {
        const auto it = m_savedErrors.constFind(id);
        return it != m_savedErrors.constEnd() && it->domain() == error.domain() && it->code() == error.code();
    };
    m_context->performAndWait([&] {
        for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
            const auto& id = it.key();
            const auto& error = it.value();
            // Codes have a meaning only within their domain. Errors of other domains become -1, so
            // that an equal number does not pick one of the repairs below.
            const int code = error.domain() == ErrorDomainName ? error.code() : -1;
            switch (code) {
            case ErrorCode::BatchRequestFailed:
                break; // innocent: sent again as it is
            case ErrorCode::ServerRecordChanged: {
                qCInfo(lcRecordUpload, "Resolving conflict for record %s", qPrintable(id.recordName));
                m_skipRecordFetch = false; // later batches fetch the server's versions first
                // The rejected copy leaves the pending list in each of the cases below. It comes
                // back as the merged replacement or through m_alreadyInserted; without a library
                // object or a server record to merge, it is not sent again.
                handled.insert(id);
                if (repeated(id, error)) {
                    qCInfo(lcRecordUpload, "Repeated CKErrorServerRecordChanged error for %s",
                           qPrintable(id.recordName));
                    const auto client = error.userInfo().value(ErrorInfoKey::ClientRecord);
                    // The error's details are untyped. Without this check, an absent or
                    // differently typed value would be converted to an empty Record and queued for
                    // sending.
                    if (client.metaType() == QMetaType::fromType<Record>()) {
                        m_alreadyInserted.append(client.value<Record>());
                    }
                    break;
                }
                m_savedErrors.insert(id, error);
                const auto* object = mapping::libraryObjectForCloudRecordID(id, m_context);
                if (!object) {
                    qCWarning(lcRecordUpload, "Couldn't find library object for record ID: %s",
                              qPrintable(id.recordName));
                    break;
                }
                const auto changedKeys = m_changes.changedKeysByRecordID.value(id);
                auto merged = merging::mergeChangesForServerRecordChange(*object, error, changedKeys);
                if (!merged) {
                    qCInfo(lcRecordUpload, "No server record to merge for error: %s",
                           qPrintable(error.debugDescription()));
                    break;
                }
                // Names this library's changed keys on the merged record, since a machine that
                // conflicts with it later reads that field to tell which values it has to respect,
                // just as keysKeptByMerge() does here.
                metadata::setChangedKeyNames(*merged,
                                             changedKeys.isEmpty() ? std::nullopt : std::optional(changedKeys));
                replacements.insert(id, *merged);
                // Kept until the merged record is really saved; recordSaved() then uses it to
                // bring the server's side of the merge into the local object.
                m_mergedLocalKeys.insert(id, keysKeptByMerge(*object, error, changedKeys));
                break;
            }
            case ErrorCode::AssetFileNotFound:
            case AssetFileModified:
            case AssetNotAvailable:
                if (repeated(id, error)) {
                    qCWarning(lcRecordUpload, "Repeated asset error for %s: %s", qPrintable(id.recordName),
                              qPrintable(error.debugDescription()));
                    unresolved.insert(id, error);
                    break;
                }
                m_savedErrors.insert(id, error);
                qCInfo(lcRecordUpload, "Resolving asset error for record %s", qPrintable(id.recordName));
                // The record is edited in place in work.records and stays pending. Writing the
                // current values again gives it a new reference to its asset file, and
                // rewritePendingWork() keeps the edited copy.
                if (auto* record = pendingRecord(id)) {
                    if (const auto* object = mapping::libraryObjectForCloudRecordID(id, m_context)) {
                        mapping::updateRecordWithCurrentValues(*object, *record);
                    }
                }
                break;
            case ErrorCode::ReferenceViolation:
                // The same code can come back for a deletion or for a save. A deletion is taken as
                // done and dropped; a save lacks a parent on the server and is handled below.
                if (work.deletions.contains(id)) {
                    qCInfo(lcRecordUpload, "Skipping record already deleted: %s", qPrintable(id.recordName));
                    handled.insert(id);
                    break;
                }
                // Parents sent once already and still missing will not arrive by sending them again.
                if (repeated(id, error)) {
                    qCWarning(lcRecordUpload, "Repeated reference violation for %s", qPrintable(id.recordName));
                    unresolved.insert(id, error);
                    break;
                }
                m_savedErrors.insert(id, error);
                qCInfo(lcRecordUpload, "Resolving no parent for record: %s", qPrintable(id.recordName));
                if (const auto* object = mapping::libraryObjectForCloudRecordID(id, m_context)) {
                    // The child itself stays pending, and rewritePendingWork() sorts the parents
                    // in front of it. As replacements are keyed by ID, a parent shared by two
                    // failing children is added once, and one that was already pending is
                    // exchanged instead of doubled.
                    for (const auto& parent : mapping::allParentRecords(*object)) {
                        replacements.insert(parent.recordID(), parent);
                    }
                }
                break;
            case ErrorCode::UnknownItem:
                qCInfo(lcRecordUpload, "Removing already deleted record: %s", qPrintable(id.recordName));
                // Applies to saves and deletions alike: the item leaves the pending work and the
                // upload goes on without it. The local object is not touched here.
                handled.insert(id);
                break;
            case ErrorCode::ZoneNotFound:
                // A vanished zone of a shared feed costs just its own records. If the library's
                // own zone is missing, no record could be stored there, so that case falls through
                // and fails the upload.
                if (id.zoneID != mapping::libraryZoneID()) {
                    qCInfo(lcRecordUpload, "Removing shared record whose zone is deleted: %s",
                           qPrintable(id.recordName));
                    handled.insert(id);
                    break;
                }
                [[fallthrough]];
            default:
                qCWarning(lcRecordUpload, "Unhandled error for record %s: %s", qPrintable(id.recordName),
                          qPrintable(error.debugDescription()));
                unresolved.insert(id, error);
                break;
            }
        }
        // Stays inside the block because sorting the records uses the library context.
        rewritePendingWork(handled, replacements, work);
    });
    if (unresolved.isEmpty()) {
        return ok();
    }
    return Unexpected(combinedError(unresolved));
}

void RecordUpload::rewritePendingWork(const QSet<RecordID>& handled, const QHash<RecordID, Record>& replacements,
                                      Work& work)
{
    if (handled.isEmpty() && replacements.isEmpty()) {
        return;
    }
    QList<Record> records;
    QSet<RecordID> seen;
    for (const auto& record : std::as_const(work.records)) {
        const auto& id = record.recordID();
        // Also drops later duplicates of an ID, so that each record is pending once. Records with
        // a replacement are left out here and added by the next loop.
        if (!handled.contains(id) && !replacements.contains(id) && !seen.contains(id)) {
            seen.insert(id);
            records.append(record);
        }
    }
    for (auto it = replacements.cbegin(); it != replacements.cend(); ++it) {
        if (!seen.contains(it.key())) {
            seen.insert(it.key());
            records.append(it.value());
        }
    }
    // The replacements were appended in the arbitrary order of a hash, so the whole list is sorted
    // again; without it a parent added for its child could be sent after it.
    work.records = mapping::sortedCloudRecords(records, m_context);
    work.deletions.removeIf([&](const RecordID& id) { return handled.contains(id); });
}

Error RecordUpload::combinedError(const QHash<RecordID, Error>& unresolved)
{
    if (unresolved.size() == 1) {
        return unresolved.cbegin().value();
    }
    // With one common domain and code, callers can still react to that code as if a single record
    // had failed. The text and details come from whichever error the hash yields first.
    if (const auto common = retry::commonDomainAndCode(unresolved.values())) {
        const auto& first = unresolved.cbegin().value();
        return Error(common->first, common->second, first.localizedDescription(), first.userInfo());
    }
    QVariantMap byRecord;
    for (auto it = unresolved.cbegin(); it != unresolved.cend(); ++it) {
        byRecord.insert(partialErrorKey(it.key()), QVariant::fromValue(it.value()));
    }
    return Error(ModifyErrorDomainName, NotAllRecordsSavedError,
                 QCoreApplication::translate("NVLModifyCloudRecordsOperation", "Not all records could be saved."),
                 {{QStringLiteral("Records"), byRecord}});
}

// Fails only if the request as a whole fails. Otherwise the result may be shorter than the input,
// or empty: records with an error of their own go to m_failedItems, and those without a library
// object may be left out.
Result<QList<Record>> RecordUpload::fetchBeforeSave(CloudDatabase& database, const QList<Record>& records)
{
    QList<RecordID> ids;
    for (const auto& record : records) {
        ids.append(record.recordID());
    }
    auto fetched = callDatabase([&] { return database.fetchRecords(ids, std::nullopt); });
    if (!fetched) {
        qCWarning(lcRecordUpload, "Error fetching records before save: %s",
                  qPrintable(fetched.error().debugDescription()));
        return Unexpected(fetched.error());
    }
    const bool anyFound =
        std::any_of(fetched->cbegin(), fetched->cend(), [](const auto& result) { return result.has_value(); });
    if (!anyFound) {
        m_skipRecordFetch = true; // a first upload: nothing is there yet
    }
    QList<Record> toSave;
    m_context->performAndWait([&] {
        for (const auto& record : records) {
            // An ID the answer does not mention is treated as unknown to the server, so the record
            // is still inserted.
            const auto result = fetched->value(record.recordID(), Unexpected(cloudError(ErrorCode::UnknownItem, {})));
            if (result.has_value()) {
                if (!record.recordChangeTag().isEmpty()) {
                    toSave.append(record); // the cached tag decides; a stale one conflicts
                    continue;
                }
                // Never saved from here: write the current values over the server's version.
                auto server = *result;
                if (const auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), m_context)) {
                    mapping::updateRecordWithCurrentValues(*object, server);
                }
                // The server's copy names the keys its last writer changed; these must give way to
                // the keys changed here, or the next conflict on this record would be merged by
                // the wrong list.
                server.setValue(metadata::ChangedKeyNamesField, record.value(metadata::ChangedKeyNamesField));
                toSave.append(server);
            } else if (result.error().is(ErrorDomainName, ErrorCode::UnknownItem)) {
                // Unknown to the server and without a change tag: a new record, which can go as it
                // was built.
                if (record.recordChangeTag().isEmpty()) {
                    toSave.append(record);
                    continue;
                }
                // Gone from the server: insert it afresh.
                if (auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), m_context)) {
                    // Clearing the cached system fields first makes cloudRecord() build a record
                    // without the old change tag. With that tag the record would pass for an
                    // update of something that no longer exists.
                    mapping::setCloudRecord(*object, std::nullopt);
                    auto fresh = mapping::cloudRecord(*object);
                    fresh.setValue(metadata::ChangedKeyNamesField, record.value(metadata::ChangedKeyNamesField));
                    toSave.append(fresh);
                }
            } else {
                // Not sent now, and reported so that its change set stays.
                m_failedItems.insert(record.recordID(), result.error());
            }
        }
    });
    return toSave;
}

// Must be called inside the context's performAndWait; upload() does so and stores the context once
// for the whole batch.
void RecordUpload::recordSaved(const Record& record)
{
    // The record went through, so its history of repairs ends: a new conflict on it later counts
    // as a first one again.
    m_savedErrors.remove(record.recordID());
    const auto merged = m_mergedLocalKeys.find(record.recordID());
    auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), m_context);
    if (!object) {
        return;
    }
    if (merged != m_mergedLocalKeys.end()) {
        // The other machine's fields, and the fields both changed (the server's value won there),
        // reach this library now: the push of this save goes to the others only, and the earlier
        // change it merged with may never be fetched here again.
        mapping::updateFromCloudRecord(*object,
                                       merging::mergeChangesForLocalRecordChange(*object, record, merged.value()));
        // Erased after its keys have been used above, so that a later plain save of the same
        // record does not overwrite local fields again.
        m_mergedLocalKeys.erase(merged);
    } else {
        // Without a merge the server holds what was sent from here, so the saved record is cached
        // and no values are copied back.
        mapping::setCloudRecord(*object, record);
    }
    mapping::cleanupAssetFiles(*object);
}

// If this library changed keys a and b while the server's writer changed b and c, the result is
// just a: b was changed on both sides and goes to the server. To-many relationships are left out
// in any case. Without a server record in the error, all other changed keys are kept, and empty
// changedKeys give an empty result.
QSet<QString> RecordUpload::keysKeptByMerge(const NVLLibraryObject& object, const Error& error,
                                            const QSet<QString>& changedKeys)
{
    const auto server = serverRecord(error);
    const auto serverChanged = server ? metadata::changedKeyNames(*server) : QSet<QString>();
    QSet<QString> kept;
    for (const auto& key : changedKeys) {
        if (!serverChanged.contains(key) && !metadata::keyIsToManyRelationship(object.entity(), key)) {
            kept.insert(key);
        }
    }
    return kept;
}

} // namespace nvl::cloud

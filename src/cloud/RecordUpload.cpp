#include "cloud/RecordUpload.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/FetchRequest.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRecordUpload, "nivolo.cloud.upload")

namespace nvl::cloud {

namespace {

constexpr int MaximumConflictRounds = 3;

bool isLimitError(const Error& error)
{
    return error.is(ErrorDomainName, ErrorCode::LimitExceeded);
}

Error cancelledError()
{
    return cloudError(ErrorCode::OperationCancelled, QStringLiteral("The upload was cancelled."));
}

} // namespace

RecordUpload::RecordUpload(CloudDatabase& privateDatabase, CloudDatabase* sharedDatabase,
                           ManagedObjectContext* libraryContext, PendingUpload changes)
    : m_privateDatabase(privateDatabase), m_sharedDatabase(sharedDatabase), m_context(libraryContext),
      m_changes(std::move(changes))
{
}

Result<PendingUpload> RecordUpload::fullLibraryChanges(ManagedObjectContext* libraryContext)
{
    PendingUpload changes;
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

void RecordUpload::buildRecords(Work& privateWork, Work& sharedWork)
{
    m_context->performAndWait([&] {
        QList<Record> records = m_readyRecords;
        for (const auto& id : std::as_const(m_changes.recordIDsToSave)) {
            if (m_changes.recordIDsToDelete.contains(id)) {
                continue;
            }
            const auto* object = mapping::libraryObjectForCloudRecordID(id, m_context);
            if (!object) {
                continue; // deleted meanwhile; its deletion follows in a later change set
            }
            auto record = mapping::cloudRecord(*object);
            const auto keys = m_changes.changedKeysByRecordID.value(id);
            metadata::setChangedKeyNames(record, keys.isEmpty() ? std::nullopt : std::optional(keys));
            records.append(record);
        }
        if (!m_changes.recordIDsToSave.isEmpty()) {
            records = mapping::sortedCloudRecords(records, m_context);
        }
        const auto deletions = mapping::sortedCloudRecordIDs(
            QList<RecordID>(m_changes.recordIDsToDelete.begin(), m_changes.recordIDsToDelete.end()), false, m_context);
        for (const auto& record : std::as_const(records)) {
            (record.recordID().zoneID == mapping::libraryZoneID() ? privateWork : sharedWork).records.append(record);
        }
        for (const auto& id : deletions) {
            (id.zoneID == mapping::libraryZoneID() ? privateWork : sharedWork).deletions.append(id);
        }
    });
}

Result<void> RecordUpload::run()
{
    Work privateWork;
    Work sharedWork;
    buildRecords(privateWork, sharedWork);
    m_totalRecordCount = static_cast<int>(privateWork.records.size() + privateWork.deletions.size() +
                                          sharedWork.records.size() + sharedWork.deletions.size());
    reportProgress();
    if (auto sent = upload(m_privateDatabase, std::move(privateWork)); !sent) {
        return sent;
    }
    if (!sharedWork.records.isEmpty() || !sharedWork.deletions.isEmpty()) {
        if (!m_sharedDatabase) {
            return Unexpected(
                cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No shared database is available.")));
        }
        if (auto sent = upload(*m_sharedDatabase, std::move(sharedWork)); !sent) {
            return sent;
        }
    }
    if (!m_failedItems.isEmpty()) {
        return Unexpected(partialFailure(m_failedItems));
    }
    return ok();
}

Result<void> RecordUpload::upload(CloudDatabase& database, Work work)
{
    // After a refused request the records go again at once, without another fetch.
    bool skipFetchOnce = false;
    while (!work.records.isEmpty() || !work.deletions.isEmpty()) {
        if (isCancelled()) {
            return Unexpected(cancelledError());
        }
        const auto recordCount = std::min<qsizetype>(m_batchSize, work.records.size());
        const QList<Record> batch = work.records.mid(0, recordCount);
        const QList<RecordID> deletions = work.deletions.mid(0, m_batchSize - recordCount);
        work.records.remove(0, recordCount);
        work.deletions.remove(0, deletions.size());
        auto putBack = [&] {
            work.records = batch + work.records;
            work.deletions = deletions + work.deletions;
        };

        QList<Record> toSave = batch;
        const bool fetchFirst = !m_skipRecordFetch && !skipFetchOnce && !batch.isEmpty();
        skipFetchOnce = false;
        if (fetchFirst) {
            auto fetched = fetchBeforeSave(database, batch);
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
        if (toSave.isEmpty() && deletions.isEmpty()) {
            continue;
        }
        auto saved = callDatabase([&] {
            return database.modifyRecords({toSave, deletions, SavePolicy::IfServerRecordUnchanged, m_atomic},
                                          [this](const RecordID&, const std::optional<Error>&) {
                                              if (m_hooks.itemDone) {
                                                  m_hooks.itemDone();
                                              }
                                          });
        });
        const bool limited = (!saved && isLimitError(saved.error())) ||
                             (saved && std::any_of(saved->errors.cbegin(), saved->errors.cend(), isLimitError));
        if (limited) {
            putBack();
            if (m_batchSize < 2) {
                qCWarning(lcRecordUpload, "Too many limit-exceeded errors.");
                return Unexpected(cloudError(ErrorCode::LimitExceeded,
                                             QStringLiteral("A single record exceeds the database's limits.")));
            }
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
        // Conflicts go again over the server's version, innocent items of a refused atomic
        // request as they were, and anything else is reported as not sent.
        QList<Record> again;
        for (const auto& record : std::as_const(toSave)) {
            if (!saved->errors.contains(record.recordID())) {
                continue;
            }
            const auto error = saved->errors.value(record.recordID());
            if (error.is(ErrorDomainName, ErrorCode::BatchRequestFailed)) {
                again.append(record);
            } else if (error.is(ErrorDomainName, ErrorCode::ServerRecordChanged)) {
                if (auto resolved = resolveConflict(record, error)) {
                    again.append(*resolved);
                } else {
                    m_failedItems.insert(record.recordID(), error);
                }
            } else {
                m_failedItems.insert(record.recordID(), error);
            }
        }
        QList<RecordID> deleteAgain;
        for (const auto& id : deletions) {
            if (!saved->errors.contains(id)) {
                continue;
            }
            const auto error = saved->errors.value(id);
            if (error.is(ErrorDomainName, ErrorCode::BatchRequestFailed)) {
                deleteAgain.append(id);
            } else {
                m_failedItems.insert(id, error);
            }
        }
        work.records = again + work.records;
        work.deletions = deleteAgain + work.deletions;
        skipFetchOnce = !again.isEmpty();
    }
    return ok();
}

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
                server.setValue(metadata::ChangedKeyNamesField, record.value(metadata::ChangedKeyNamesField));
                toSave.append(server);
            } else if (result.error().is(ErrorDomainName, ErrorCode::UnknownItem)) {
                if (record.recordChangeTag().isEmpty()) {
                    toSave.append(record);
                    continue;
                }
                // Gone from the server: insert it afresh.
                if (auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), m_context)) {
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

void RecordUpload::recordSaved(const Record& record)
{
    auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), m_context);
    if (!object) {
        return;
    }
    mapping::setCloudRecord(*object, record);
    mapping::cleanupAssetFiles(*object);
}

std::optional<Record> RecordUpload::resolveConflict(const Record& record, const Error& error)
{
    if (++m_conflictCounts[record.recordID()] > MaximumConflictRounds) {
        return std::nullopt;
    }
    auto server = serverRecord(error);
    if (!server) {
        return std::nullopt;
    }
    std::optional<Record> resolved;
    m_context->performAndWait([&] {
        const auto* object = mapping::libraryObjectForCloudRecordID(record.recordID(), m_context);
        if (!object) {
            return;
        }
        // The local edit wins for what it changed; the rest of the server's version stays.
        auto merged = *server;
        const auto local = mapping::cloudRecord(*object);
        const auto changed = metadata::changedKeyNames(record);
        for (const auto& key : local.allKeys()) {
            if (changed.isEmpty() || changed.contains(key)) {
                merged.setValue(key, local.value(key));
            }
        }
        for (const auto& key : changed) {
            if (!local.contains(key)) {
                merged.setValue(key, QVariant());
            }
        }
        merged.setParent(local.parent());
        merged.setValue(metadata::ChangedKeyNamesField, record.value(metadata::ChangedKeyNamesField));
        resolved = merged;
    });
    return resolved;
}

} // namespace nvl::cloud

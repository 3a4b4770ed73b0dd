#include "platform/cloudkit/CloudServerRules.h"

namespace nvl::cloud::rules {

Error requestTooLarge()
{
    return cloudError(ErrorCode::LimitExceeded, QStringLiteral("The request is too large."));
}

bool exceedsItemLimit(const ModifyRequest& request, const RequestLimits& limits)
{
    return request.recordsToSave.size() + request.recordIDsToDelete.size() > limits.maximumItems;
}

std::optional<Error> fetchLimitError(qsizetype recordCount, const RequestLimits& limits)
{
    if (recordCount <= limits.maximumItems) {
        return std::nullopt;
    }
    return cloudError(ErrorCode::LimitExceeded, QStringLiteral("Too many records in one request."));
}

int pageSize(int limit, const RequestLimits& limits)
{
    return limit > 0 ? limit : limits.maximumItems;
}

std::optional<Error> invalidRecord(const Record& record)
{
    if (record.recordID().isValid()) {
        return std::nullopt;
    }
    return cloudError(ErrorCode::InvalidArguments, QStringLiteral("The record has no name."));
}

Result<std::optional<Error>> saveRefusal(const Record& record, SavePolicy policy,
                                         const std::optional<QString>& serverTag,
                                         const std::function<Result<Record>()>& serverRecord)
{
    if (policy != SavePolicy::IfServerRecordUnchanged) {
        return std::optional<Error>();
    }
    if (serverTag && *serverTag != record.recordChangeTag()) {
        auto server = serverRecord();
        if (!server) {
            return Unexpected(server.error());
        }
        auto error =
            cloudError(ErrorCode::ServerRecordChanged, QStringLiteral("The record was changed on the server."));
        error.setUserInfoValue(ErrorInfoKey::ServerRecord, QVariant::fromValue(*server));
        error.setUserInfoValue(ErrorInfoKey::ClientRecord, QVariant::fromValue(record));
        return std::optional(error);
    }
    if (!serverTag && !record.recordChangeTag().isEmpty()) {
        return std::optional(
            cloudError(ErrorCode::UnknownItem, QStringLiteral("The record was deleted on the server.")));
    }
    return std::optional<Error>();
}

Result<Record::StoredFields> fieldsToStore(const Record& record, SavePolicy policy, const QByteArray* serverFields)
{
    Record::StoredFields stored{record.fields(), record.parent()};
    if (!serverFields || policy != SavePolicy::ChangedKeys) {
        return stored;
    }
    auto current = Record::decodeFields(*serverFields);
    if (!current) {
        return Unexpected(current.error());
    }
    stored.fields = std::move(current->fields);
    for (const auto& key : record.changedKeys()) {
        if (record.contains(key)) {
            stored.fields.insert(key, record.value(key));
        } else {
            stored.fields.remove(key);
        }
    }
    return stored;
}

Result<QSet<RecordID>>
deletionClosure(const QList<RecordID>& deletes,
                const std::function<Result<QList<RecordID>>(const QList<RecordID>&)>& cascadingSources)
{
    QSet<RecordID> closure;
    QList<RecordID> frontier = deletes;
    while (!frontier.isEmpty()) {
        QList<RecordID> fresh;
        for (const auto& id : std::as_const(frontier)) {
            if (!closure.contains(id)) {
                closure.insert(id);
                fresh.append(id);
            }
        }
        if (fresh.isEmpty()) {
            break;
        }
        auto sources = cascadingSources(fresh);
        if (!sources) {
            return Unexpected(sources.error());
        }
        frontier = std::move(*sources);
    }
    return closure;
}

Result<void> checkParents(const QList<const Record*>& saves, QHash<RecordID, Error>& errors,
                          const std::function<Result<bool>(const RecordID&)>& parentOnServer,
                          const std::function<bool(const RecordID&)>& deletedByRequest)
{
    QHash<RecordID, bool> onServer;
    for (bool changed = true; changed;) {
        changed = false;
        QSet<RecordID> saved;
        for (const auto* record : saves) {
            if (!errors.contains(record->recordID())) {
                saved.insert(record->recordID());
            }
        }
        for (const auto* record : saves) {
            const auto& id = record->recordID();
            const auto& parent = record->parent();
            if (!parent || errors.contains(id)) {
                continue;
            }
            // A parent lives in its child's zone.
            const RecordID target{parent->recordID.recordName, id.zoneID};
            if (saved.contains(target)) {
                continue;
            }
            auto known = onServer.constFind(target);
            if (known == onServer.constEnd()) {
                auto exists = parentOnServer(target);
                if (!exists) {
                    return Unexpected(exists.error());
                }
                known = onServer.insert(target, *exists);
            }
            if (!*known || deletedByRequest(target)) {
                errors.insert(id, cloudError(ErrorCode::ReferenceViolation,
                                             QStringLiteral("The record's parent does not exist.")));
                changed = true;
            }
        }
    }
    return ok();
}

bool failsWhole(const ModifyRequest& request, const QHash<RecordID, Error>& errors)
{
    return request.atomic && !errors.isEmpty();
}

QHash<RecordID, Error> itemErrors(const ModifyRequest& request, const QHash<RecordID, Error>& errors)
{
    if (!failsWhole(request, errors)) {
        return errors;
    }
    const auto batchFailed =
        cloudError(ErrorCode::BatchRequestFailed, QStringLiteral("Another item of the request failed."));
    QHash<RecordID, Error> all;
    for (const auto& record : request.recordsToSave) {
        all.insert(record.recordID(), errors.value(record.recordID(), batchFailed));
    }
    for (const auto& id : request.recordIDsToDelete) {
        all.insert(id, errors.value(id, batchFailed));
    }
    return all;
}

void reportProgress(const ModifyResult& result, const CloudDatabase::ItemProgress& progress)
{
    if (!progress) {
        return;
    }
    for (const auto& record : std::as_const(result.savedRecords)) {
        progress(record.recordID(), std::nullopt);
    }
    for (const auto& id : std::as_const(result.deletedRecordIDs)) {
        progress(id, std::nullopt);
    }
    for (auto it = result.errors.cbegin(); it != result.errors.cend(); ++it) {
        progress(it.key(), it.value());
    }
}

} // namespace nvl::cloud::rules

/*
 * Stands between a caller and another CloudDatabase and plays out scripted trouble before passing
 * calls on. Each call implemented here first goes through arrive, which counts it, takes at most
 * one matching fault from the queue and returns the error to answer with, if there is one;
 * otherwise the call goes on to m_inner. Saves have a second stage, in which modifyRecords picks
 * out the records marked by conflictOnNextSave and answers for them itself. Script, counters and
 * switches share m_mutex, which is released before sleeping and before calls to m_inner.
 */
#include "platform/cloudkit/FaultInjectingCloudDatabase.h"

#include <thread>

namespace nvl::cloud {

// Faults are queued, not replaced: scripting an operation twice makes its next two calls fail, in
// that order. The hang left at zero means arrive answers at once.
void FaultInjectingCloudDatabase::failNext(Operation operation, const Error& error)
{
    std::scoped_lock lock(m_mutex);
    m_faults.push_back({operation, error, {}});
}

// A hang carries no error, so the call is still checked against the cut-off and the item limit and
// otherwise reaches the database after the wait.
void FaultInjectingCloudDatabase::hangNext(Operation operation, std::chrono::milliseconds duration)
{
    std::scoped_lock lock(m_mutex);
    m_faults.push_back({operation, std::nullopt, duration});
}

void FaultInjectingCloudDatabase::setItemLimit(int items)
{
    std::scoped_lock lock(m_mutex);
    m_itemLimit = items;
}

// A mark is used up by one save, so marking a record twice before that save still makes one
// conflict. It also outlasts requests that arrive turns away, because modifyRecords looks at the
// marks only afterwards.
void FaultInjectingCloudDatabase::conflictOnNextSave(const RecordID& recordID)
{
    std::scoped_lock lock(m_mutex);
    m_conflicts.insert(recordID);
}

void FaultInjectingCloudDatabase::setCutOff(bool cutOff)
{
    std::scoped_lock lock(m_mutex);
    m_cutOff = cutOff;
}

int FaultInjectingCloudDatabase::callCount(Operation operation) const
{
    std::scoped_lock lock(m_mutex);
    return m_calls.value(static_cast<int>(operation));
}

QList<int> FaultInjectingCloudDatabase::modifySizes() const
{
    std::scoped_lock lock(m_mutex);
    return m_modifySizes;
}

Error FaultInjectingCloudDatabase::retryAfterError(double seconds, int code)
{
    auto error = cloudError(code, QStringLiteral("The service asks to try again later."));
    error.setUserInfoValue(ErrorInfoKey::RetryAfter, seconds);
    return error;
}

std::optional<Error> FaultInjectingCloudDatabase::arrive(Operation operation, int items)
{
    // Both are copied out under the lock and acted on after it. Sleeping with m_mutex held would
    // block a thread that wants to script or count in the meantime.
    std::chrono::milliseconds hang{0};
    std::optional<Error> error;
    {
        std::scoped_lock lock(m_mutex);
        ++m_calls[static_cast<int>(operation)];
        if (operation == Operation::ModifyRecords) {
            m_modifySizes.append(items);
        }
        // The oldest fault of this operation is taken and the others keep their places. With
        // Zones, ModifyRecords, Zones queued, a modify call removes the second entry and leaves
        // both zone faults in order.
        for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
            if (it->operation == operation) {
                hang = it->hang;
                error = it->error;
                m_faults.erase(it);
                break;
            }
        }
        // A scripted error wins over the cut-off, and the cut-off over the item limit.
        if (!error && m_cutOff) {
            error = cloudError(ErrorCode::NetworkFailure, QStringLiteral("The database cannot be reached."));
        }
        // With a limit of 2, a request of 2 items passes and one of 3 fails. Calls that give no
        // item count arrive with 0 items and so stay under any limit.
        if (!error && m_itemLimit > 0 && items > m_itemLimit) {
            error = cloudError(ErrorCode::LimitExceeded, QStringLiteral("The request is too large."));
        }
    }
    if (hang.count() > 0) {
        std::this_thread::sleep_for(hang);
    }
    return error;
}

Result<QList<RecordZoneID>> FaultInjectingCloudDatabase::fetchAllZones()
{
    if (auto error = arrive(Operation::Zones)) {
        return Unexpected(*error);
    }
    return m_inner.fetchAllZones();
}

Result<void> FaultInjectingCloudDatabase::saveZone(const RecordZoneID& zoneID)
{
    if (auto error = arrive(Operation::Zones)) {
        return Unexpected(*error);
    }
    return m_inner.saveZone(zoneID);
}

Result<void> FaultInjectingCloudDatabase::deleteZone(const RecordZoneID& zoneID)
{
    if (auto error = arrive(Operation::Zones)) {
        return Unexpected(*error);
    }
    return m_inner.deleteZone(zoneID);
}

Result<QHash<RecordID, Result<Record>>>
FaultInjectingCloudDatabase::fetchRecords(const QList<RecordID>& recordIDs,
                                          const std::optional<QStringList>& desiredKeys)
{
    if (auto error = arrive(Operation::FetchRecords, static_cast<int>(recordIDs.size()))) {
        return Unexpected(*error);
    }
    return m_inner.fetchRecords(recordIDs, desiredKeys);
}

Result<ModifyResult> FaultInjectingCloudDatabase::modifyRecords(const ModifyRequest& request,
                                                                const ItemProgress& progress)
{
    // Saves and deletions count together: 3 saves and 2 deletions arrive as 5 items.
    const auto items = static_cast<int>(request.recordsToSave.size() + request.recordIDsToDelete.size());
    if (auto error = arrive(Operation::ModifyRecords, items)) {
        return Unexpected(*error);
    }
    QHash<RecordID, Error> conflicts;
    ModifyRequest forwarded = request;
    {
        std::scoped_lock lock(m_mutex);
        forwarded.recordsToSave.removeIf([&](const Record& record) {
            // The removal is test and reset in one, so a retry of the same record goes through.
            if (!m_conflicts.remove(record.recordID())) {
                return false;
            }
            auto conflict =
                cloudError(ErrorCode::ServerRecordChanged, QStringLiteral("The record was changed on the server."));
            conflict.setUserInfoValue(ErrorInfoKey::ClientRecord, QVariant::fromValue(record));
            conflicts.insert(record.recordID(), conflict);
            return true;
        });
    }
    // The server's copies are read straight from m_inner, so this extra fetch is neither counted
    // nor hit by a fault. A record the database does not return leaves its error without a
    // ServerRecord.
    for (auto it = conflicts.begin(); it != conflicts.end(); ++it) {
        auto fetched = m_inner.fetchRecords({it.key()}, std::nullopt);
        if (fetched && fetched->value(it.key()).has_value()) {
            it.value().setUserInfoValue(ErrorInfoKey::ServerRecord, QVariant::fromValue(*fetched->value(it.key())));
        }
    }
    // An atomic request with a conflict is not forwarded at all. With saves A and B, deletion C
    // and a mark on A, A gets ServerRecordChanged while B and C get BatchRequestFailed.
    if (!conflicts.isEmpty() && request.atomic) {
        ModifyResult failed;
        failed.errors = conflicts;
        const auto batchFailed =
            cloudError(ErrorCode::BatchRequestFailed, QStringLiteral("Another item of the request failed."));
        for (const auto& record : forwarded.recordsToSave) {
            failed.errors.insert(record.recordID(), batchFailed);
        }
        for (const auto& id : forwarded.recordIDsToDelete) {
            failed.errors.insert(id, batchFailed);
        }
        return failed;
    }
    // Here the marked records were taken out and the rest goes on as a smaller request. Their
    // conflicts are added to whatever item errors the database reports, unless the request failed
    // altogether.
    auto result = m_inner.modifyRecords(forwarded, progress);
    if (result) {
        result->errors.insert(conflicts);
    }
    return result;
}

Result<ZoneChanges> FaultInjectingCloudDatabase::fetchZoneChanges(const RecordZoneID& zoneID,
                                                                  const ServerChangeToken& token, int limit)
{
    if (auto error = arrive(Operation::FetchZoneChanges)) {
        return Unexpected(*error);
    }
    return m_inner.fetchZoneChanges(zoneID, token, limit);
}

Result<DatabaseChanges> FaultInjectingCloudDatabase::fetchDatabaseChanges(const ServerChangeToken& token, int limit)
{
    if (auto error = arrive(Operation::FetchDatabaseChanges)) {
        return Unexpected(*error);
    }
    return m_inner.fetchDatabaseChanges(token, limit);
}

Result<void> FaultInjectingCloudDatabase::saveSubscription(const Subscription& subscription)
{
    if (auto error = arrive(Operation::Subscriptions)) {
        return Unexpected(*error);
    }
    return m_inner.saveSubscription(subscription);
}

Result<void> FaultInjectingCloudDatabase::deleteSubscription(const QString& subscriptionID)
{
    if (auto error = arrive(Operation::Subscriptions)) {
        return Unexpected(*error);
    }
    return m_inner.deleteSubscription(subscriptionID);
}

Result<QList<Subscription>> FaultInjectingCloudDatabase::fetchAllSubscriptions()
{
    if (auto error = arrive(Operation::Subscriptions)) {
        return Unexpected(*error);
    }
    return m_inner.fetchAllSubscriptions();
}

Result<std::optional<CloudNotification>> FaultInjectingCloudDatabase::nextNotification()
{
    if (auto error = arrive(Operation::Subscriptions)) {
        return Unexpected(*error);
    }
    return m_inner.nextNotification();
}

Result<void> FaultInjectingCloudDatabase::shareZone(const RecordZoneID& zoneID, const QString& participant,
                                                    bool writable)
{
    if (auto error = arrive(Operation::Shares)) {
        return Unexpected(*error);
    }
    return m_inner.shareZone(zoneID, participant, writable);
}

Result<void> FaultInjectingCloudDatabase::acceptShare(const RecordZoneID& zoneID)
{
    if (auto error = arrive(Operation::Shares)) {
        return Unexpected(*error);
    }
    return m_inner.acceptShare(zoneID);
}

Result<void> FaultInjectingCloudDatabase::removeShare(const RecordZoneID& zoneID)
{
    if (auto error = arrive(Operation::Shares)) {
        return Unexpected(*error);
    }
    return m_inner.removeShare(zoneID);
}

Result<QList<SharedZone>> FaultInjectingCloudDatabase::acceptedShares()
{
    if (auto error = arrive(Operation::Shares)) {
        return Unexpected(*error);
    }
    return m_inner.acceptedShares();
}

Result<QList<ShareParticipant>> FaultInjectingCloudDatabase::shareParticipants(const RecordZoneID& zoneID)
{
    if (auto error = arrive(Operation::Shares)) {
        return Unexpected(*error);
    }
    return m_inner.shareParticipants(zoneID);
}

} // namespace nvl::cloud

#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace nvl::cloud {

// A database in front of another that fails or stalls calls as a test scripts it: request-wide
// errors (limits, retry-after, network), per-record conflicts and hangs for the operations'
// watchdog. Everything not scripted goes through unchanged.
class FaultInjectingCloudDatabase final : public CloudDatabase {
public:
    enum class Operation {
        FetchRecords,
        ModifyRecords,
        FetchZoneChanges,
        FetchDatabaseChanges,
        Zones,
        Subscriptions,
        Shares
    };

    explicit FaultInjectingCloudDatabase(CloudDatabase& inner) : m_inner(inner) {}

    // The next call of the operation fails with the error, without reaching the database.
    void failNext(Operation operation, const Error& error);
    // The next call of the operation waits this long before going on.
    void hangNext(Operation operation, std::chrono::milliseconds duration);
    // Requests with more items fail with LimitExceeded; 0 lifts the limit.
    void setItemLimit(int items);
    // The next save of the record fails with ServerRecordChanged carrying the database's version.
    void conflictOnNextSave(const RecordID& recordID);
    // While cut off, every call fails with NetworkFailure, as over a lost connection.
    void setCutOff(bool cutOff);
    // How many calls of the operation arrived, scripted ones included.
    int callCount(Operation operation) const;
    // The item counts of the modify requests that arrived, in order.
    QList<int> modifySizes() const;

    DatabaseScope scope() const override { return m_inner.scope(); }
    [[nodiscard]] Result<QList<RecordZoneID>> fetchAllZones() override;
    [[nodiscard]] Result<void> saveZone(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<void> deleteZone(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<QHash<RecordID, Result<Record>>>
    fetchRecords(const QList<RecordID>& recordIDs,
                 const std::optional<QStringList>& desiredKeys = std::nullopt) override;
    [[nodiscard]] Result<ModifyResult> modifyRecords(const ModifyRequest& request,
                                                     const ItemProgress& progress = {}) override;
    [[nodiscard]] Result<ZoneChanges> fetchZoneChanges(const RecordZoneID& zoneID, const ServerChangeToken& token,
                                                       int limit) override;
    [[nodiscard]] Result<DatabaseChanges> fetchDatabaseChanges(const ServerChangeToken& token, int limit) override;
    [[nodiscard]] Result<void> saveSubscription(const Subscription& subscription) override;
    [[nodiscard]] Result<void> deleteSubscription(const QString& subscriptionID) override;
    [[nodiscard]] Result<QList<Subscription>> fetchAllSubscriptions() override;
    [[nodiscard]] Result<std::optional<CloudNotification>> nextNotification() override;
    RequestLimits limits() const override { return m_inner.limits(); }
    [[nodiscard]] Result<void> shareZone(const RecordZoneID& zoneID, const QString& participant,
                                         bool writable) override;
    [[nodiscard]] Result<void> acceptShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<void> removeShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<QList<SharedZone>> acceptedShares() override;
    [[nodiscard]] Result<QList<ShareParticipant>> shareParticipants(const RecordZoneID& zoneID) override;
    QString currentUserName() const override { return m_inner.currentUserName(); }

    // A retry-after error as the server sends it when busy.
    static Error retryAfterError(double seconds, int code = ErrorCode::RequestRateLimited);

private:
    struct Fault {
        Operation operation;
        std::optional<Error> error;
        std::chrono::milliseconds hang{0};
    };
    // The scripted error for this call, after any scripted hang; counts the call.
    std::optional<Error> arrive(Operation operation, int items = 0);

    CloudDatabase& m_inner;
    mutable std::mutex m_mutex;
    std::deque<Fault> m_faults;
    QSet<RecordID> m_conflicts;
    QHash<int, int> m_calls;
    QList<int> m_modifySizes;
    int m_itemLimit = 0;
    bool m_cutOff = false;
};

} // namespace nvl::cloud

#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QHash>

#include <mutex>

namespace nvl::cloud {

// The shared database of a user: the zones other users share with them and they accepted, reached
// through the backend that holds the user's own zones. It lists only those zones and refuses the
// user's own; its database changes and pushes are worked out from where each accepted zone's change
// list stands (a token is that list of positions), since the owner's change log is the owner's.
// Deleting one of its zones leaves that share.
class SharedCloudDatabase final : public CloudDatabase {
public:
    explicit SharedCloudDatabase(CloudDatabase& userDatabase) : m_database(userDatabase) {}

    DatabaseScope scope() const override { return DatabaseScope::Shared; }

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
    // Subscriptions of the shared database live with this client: they fire when an accepted
    // zone's change list moves on.
    [[nodiscard]] Result<void> saveSubscription(const Subscription& subscription) override;
    [[nodiscard]] Result<void> deleteSubscription(const QString& subscriptionID) override;
    [[nodiscard]] Result<QList<Subscription>> fetchAllSubscriptions() override;
    [[nodiscard]] Result<std::optional<CloudNotification>> nextNotification() override;
    RequestLimits limits() const override { return m_database.limits(); }

    [[nodiscard]] Result<void> acceptShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<void> removeShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<QList<SharedZone>> acceptedShares() override;
    [[nodiscard]] Result<QList<ShareParticipant>> shareParticipants(const RecordZoneID& zoneID) override;
    QString currentUserName() const override { return m_database.currentUserName(); }

private:
    using Positions = QHash<RecordZoneID, std::pair<qint64, qint64>>;
    static QByteArray encodePositions(const Positions& positions);
    static std::optional<Positions> decodePositions(const QByteArray& data);
    [[nodiscard]] Result<Positions> currentPositions();

    CloudDatabase& m_database;
    std::mutex m_mutex;
    QList<Subscription> m_subscriptions;
    std::optional<Positions> m_notifiedPositions;
    QList<CloudNotification> m_pendingNotifications;
};

} // namespace nvl::cloud

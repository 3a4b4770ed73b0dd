#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace nvl {
class SqliteDatabase;
}

namespace nvl::cloud {

// The record database in one SQLite file (WAL, every write in BEGIN IMMEDIATE), with asset
// contents stored by their SHA-256 in the folder "<file>.assets" beside it. Several instances,
// in one process or several, may share the file; each speaks for one user and one client.
class SqliteCloudBackend final : public CloudDatabase {
public:
    struct Options {
        QString path;
        // The user whose private database this is.
        QString userName = QStringLiteral("local");
        // This instance's name among the clients of the file; a client is not told of its own changes.
        QString clientID = QStringLiteral("client");
        RequestLimits limits;
    };
    [[nodiscard]] static Result<std::unique_ptr<SqliteCloudBackend>> open(const Options& options);
    ~SqliteCloudBackend() override;

    DatabaseScope scope() const override { return DatabaseScope::Private; }
    const QString& userName() const { return m_options.userName; }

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
    RequestLimits limits() const override { return m_options.limits; }

    // A participant is another user of the file.
    [[nodiscard]] Result<void> shareZone(const RecordZoneID& zoneID, const QString& participant,
                                         bool writable) override;
    [[nodiscard]] Result<void> acceptShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<void> removeShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<QList<SharedZone>> acceptedShares() override;
    [[nodiscard]] Result<QList<ShareParticipant>> shareParticipants(const RecordZoneID& zoneID) override;
    QString currentUserName() const override { return m_options.userName; }

    // Forgets the zone's deletion history, as a server compacting its log does; change tokens
    // from before this point then fail with ChangeTokenExpired.
    [[nodiscard]] Result<void> compactChangeHistory(const RecordZoneID& zoneID);

private:
    struct StoredRecord;
    struct ModifyPlan;
    explicit SqliteCloudBackend(Options options, std::unique_ptr<SqliteDatabase> database);

    QString ownerOf(const RecordZoneID& zoneID) const;
    RecordZoneID clientZoneID(const QString& owner, const QString& zoneName) const;
    [[nodiscard]] Result<void> createSchema();
    // None when the user may read (or write) the zone: ZoneNotFound for a zone of another user
    // not shared with this one, PermissionFailure for writing to a read-only share.
    [[nodiscard]] Result<std::optional<Error>> zoneAccessError(const RecordZoneID& zoneID, bool write);
    [[nodiscard]] Result<std::optional<qint64>> zoneEpoch(const RecordZoneID& zoneID);
    [[nodiscard]] Result<std::optional<qint64>> readZoneEpoch(const RecordZoneID& zoneID);
    [[nodiscard]] Result<std::optional<StoredRecord>> storedRecord(const RecordID& recordID);
    [[nodiscard]] Result<Record> recordFromStored(const StoredRecord& stored, const std::optional<QStringList>& keys);
    [[nodiscard]] Result<void> planSaves(const ModifyRequest& request, ModifyPlan& plan);
    [[nodiscard]] Result<void> planDeletes(const ModifyRequest& request, ModifyPlan& plan);
    [[nodiscard]] Result<void> checkReferences(ModifyPlan& plan);
    [[nodiscard]] Result<void> applyPlan(ModifyPlan& plan);
    [[nodiscard]] Result<qint64> nextSequence(const QString& owner, const QString& zone);
    [[nodiscard]] Result<void> noteZoneChanged(const QString& owner, const QString& zone, bool deleted);
    [[nodiscard]] Result<QVariant> storeAsset(const Asset& asset);
    QString assetsFolder() const;

    Options m_options;
    std::unique_ptr<SqliteDatabase> m_database;
    std::mutex m_mutex;
    // What a modify request has read of its zones, kept until it ends.
    struct RequestState {
        QHash<std::pair<QString, QString>, std::optional<qint64>> epochs;
        QHash<std::pair<QString, QString>, qint64> sequences;
    };
    std::optional<RequestState> m_requestState;
};

} // namespace nvl::cloud

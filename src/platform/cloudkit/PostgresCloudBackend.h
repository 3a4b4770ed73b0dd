#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace nvl::cloud {

namespace postgres {
class Connection;
class Transaction;
} // namespace postgres

// How the connection's TLS is checked.
enum class PostgresTls {
    // The server's certificate must chain to the root certificate and name the host.
    VerifyFull,
    // Encrypted, the certificate unchecked.
    RequireUnverified,
    // Plain TCP; refused for any host but a loopback address or a local socket folder.
    DisabledOnLoopback,
};

// The record database on a PostgreSQL server holding resources/cloud/schema-1.sql. The user is a
// database role: row-level security on the server limits it to its own zones and those shared with
// it. Asset contents live on the server and are copied into a local cache folder when fetched.
// Pushes arrive by LISTEN/NOTIFY.
class PostgresCloudBackend final : public CloudDatabase {
public:
    struct Options {
        QString host;
        int port = 5432;
        QString databaseName = QStringLiteral("nivolo");
        QString userName;
        QByteArray password;
        PostgresTls tls = PostgresTls::VerifyFull;
        // PEM file of the certificate authority; empty: libpq's default (~/.postgresql/root.crt).
        QString rootCertificatePath;
        // This instance's name among the user's clients; a client is not told of its own changes.
        QString clientID = QStringLiteral("client");
        // Where fetched asset contents are kept (made 0700).
        QString assetCacheFolder;
        std::chrono::seconds connectTimeout{10};
        RequestLimits limits;
    };
    [[nodiscard]] static Result<std::unique_ptr<PostgresCloudBackend>> open(const Options& options);
    ~PostgresCloudBackend() override;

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

    // Like nextNotification, but waits up to `timeout` for the server's wake-up when none is queued.
    [[nodiscard]] Result<std::optional<CloudNotification>> waitForNotification(std::chrono::milliseconds timeout);

    // A participant is another user (a role).
    [[nodiscard]] Result<void> shareZone(const RecordZoneID& zoneID, const QString& participant,
                                         bool writable) override;
    [[nodiscard]] Result<void> acceptShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<void> removeShare(const RecordZoneID& zoneID) override;
    [[nodiscard]] Result<QList<SharedZone>> acceptedShares() override;
    [[nodiscard]] Result<QList<ShareParticipant>> shareParticipants(const RecordZoneID& zoneID) override;
    QString currentUserName() const override { return m_options.userName; }

    // Forgets the zone's deletion history; change tokens from before then expire.
    [[nodiscard]] Result<void> compactChangeHistory(const RecordZoneID& zoneID);

private:
    struct ZonePlan;
    struct ModifyState;
    PostgresCloudBackend(Options options, std::unique_ptr<postgres::Connection> connection);

    QString ownerOf(const RecordZoneID& zoneID) const;
    RecordZoneID clientZoneID(const QString& owner, const QString& zoneName) const;
    [[nodiscard]] Result<Record> recordFromRow(const QString& owner, const QString& zone, const QString& name,
                                               const QString& type, const QString& tag, qint64 created, qint64 modified,
                                               const QByteArray& fields, const std::optional<QStringList>& keys);
    [[nodiscard]] Result<void> finishRecord(Record& record, const QString& owner, const QString& zone,
                                            Record::StoredFields stored, const std::optional<QStringList>& keys);
    [[nodiscard]] Result<QString> cachedAsset(const QString& owner, const QString& zone, const QString& hash);
    [[nodiscard]] Result<void> planZone(ZonePlan& plan, const ModifyRequest& request,
                                        const QHash<RecordID, QByteArray>& encodings, bool beginsTransaction);
    [[nodiscard]] Result<void> lockZone(ZonePlan& plan, bool beginsTransaction);
    [[nodiscard]] Result<void> planSaves(ZonePlan& plan, const ModifyRequest& request,
                                         const QHash<RecordID, QByteArray>& encodings);
    [[nodiscard]] Result<void> planDeletes(ZonePlan& plan);
    [[nodiscard]] Result<void> checkParents(ZonePlan& plan);
    [[nodiscard]] Result<void> applyZone(ZonePlan& plan, qint64 now, bool commits,
                                         const std::function<void()>& meanwhile);
    // The steps of modifyRecords.
    void groupByZone(ModifyState& state);
    [[nodiscard]] Result<void> writeZones(ModifyState& state, postgres::Transaction& transaction);
    [[nodiscard]] Result<void> buildSavedRecords(ModifyState& state, bool withoutServer);
    [[nodiscard]] Result<void> finishModify(ModifyState& state);
    [[nodiscard]] Result<std::optional<CloudNotification>> takeNotification();

    Options m_options;
    std::unique_ptr<postgres::Connection> m_connection;
    std::mutex m_mutex;
};

} // namespace nvl::cloud

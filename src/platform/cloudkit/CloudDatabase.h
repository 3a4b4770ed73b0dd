#pragma once

#include "platform/cloudkit/CloudTypes.h"

#include <functional>

namespace nvl::cloud {

// How a save treats a record the server holds already.
enum class SavePolicy {
    // Fails with ServerRecordChanged unless the record's change tag is the server's.
    IfServerRecordUnchanged,
    // Writes only the record's changed keys over the server's version, whatever its tag.
    ChangedKeys,
};

struct ModifyRequest {
    QList<Record> recordsToSave;
    QList<RecordID> recordIDsToDelete;
    SavePolicy savePolicy = SavePolicy::IfServerRecordUnchanged;
    // All or nothing: one failing item fails the others with BatchRequestFailed.
    bool atomic = true;
};

// The outcome per item; the request as a whole fails only for request-wide errors (limits,
// zone not found, authentication), with per-item errors left to these maps.
struct ModifyResult {
    QList<Record> savedRecords;
    QList<RecordID> deletedRecordIDs;
    QHash<RecordID, Error> errors;

    // A partial-failure error carrying `errors`, or none when every item succeeded.
    std::optional<Error> partialError() const;
};

struct ZoneChanges {
    QList<Record> changedRecords;
    QList<RecordID> deletedRecordIDs;
    ServerChangeToken changeToken;
    bool moreComing = false;
};

struct DatabaseChanges {
    QList<RecordZoneID> changedZoneIDs;
    QList<RecordZoneID> deletedZoneIDs;
    ServerChangeToken changeToken;
    bool moreComing = false;
};

struct Subscription {
    QString subscriptionID;
    // Empty: every zone of the database.
    std::optional<RecordZoneID> zoneID;
};

// A push: something changed in a zone that a subscription watches.
struct CloudNotification {
    QString subscriptionID;
    RecordZoneID zoneID;
};

// The limits of one request.
struct RequestLimits {
    int maximumItems = 400;
    qint64 maximumBytes = 2 * 1024 * 1024;
};

enum class DatabaseScope { Private, Shared };

// A zone of another user shared with this one, where its change list stands.
struct SharedZone {
    RecordZoneID zoneID;
    bool writable = false;
    qint64 epoch = 0;
    qint64 sequence = 0;
    bool operator==(const SharedZone&) const = default;
};

// A user a zone is offered to, as its owner sees the share.
struct ShareParticipant {
    QString name;
    bool writable = false;
    bool accepted = false;
    bool operator==(const ShareParticipant&) const = default;
};

// One database of the record store (the user's private one or the shared one). Synchronous;
// called from the cloud operations' worker threads.
class CloudDatabase {
public:
    virtual ~CloudDatabase() = default;

    virtual DatabaseScope scope() const = 0;
    // The user the database was opened as (the name others share with); empty when it has none.
    virtual QString currentUserName() const { return {}; }

    [[nodiscard]] virtual Result<QList<RecordZoneID>> fetchAllZones() = 0;
    [[nodiscard]] virtual Result<void> saveZone(const RecordZoneID& zoneID) = 0;
    [[nodiscard]] virtual Result<void> deleteZone(const RecordZoneID& zoneID) = 0;

    // Per-record results: a record, or an error (UnknownItem when absent). With desiredKeys the
    // records carry only those fields.
    [[nodiscard]] virtual Result<QHash<RecordID, Result<Record>>>
    fetchRecords(const QList<RecordID>& recordIDs, const std::optional<QStringList>& desiredKeys = std::nullopt) = 0;

    // Saves and deletes; `progress` is told of every item as it is done (no ordering promise).
    using ItemProgress = std::function<void(const RecordID&, const std::optional<Error>&)>;
    [[nodiscard]] virtual Result<ModifyResult> modifyRecords(const ModifyRequest& request,
                                                             const ItemProgress& progress = {}) = 0;

    // The zone's changes after the token: each record at its newest state, deletions as IDs, at
    // most `limit` items, with moreComing when the caller should ask again from the new token.
    [[nodiscard]] virtual Result<ZoneChanges> fetchZoneChanges(const RecordZoneID& zoneID,
                                                               const ServerChangeToken& token, int limit) = 0;
    [[nodiscard]] virtual Result<DatabaseChanges> fetchDatabaseChanges(const ServerChangeToken& token, int limit) = 0;

    [[nodiscard]] virtual Result<void> saveSubscription(const Subscription& subscription) = 0;
    [[nodiscard]] virtual Result<void> deleteSubscription(const QString& subscriptionID) = 0;
    [[nodiscard]] virtual Result<QList<Subscription>> fetchAllSubscriptions() = 0;
    // The oldest undelivered notification for this client's subscriptions, if any; consuming.
    [[nodiscard]] virtual Result<std::optional<CloudNotification>> nextNotification() = 0;

    virtual RequestLimits limits() const = 0;

    // Shares: the owner offers one of their zones to another user, who reaches it (named with the
    // owner's name) once they accepted. Backends without shares refuse.
    [[nodiscard]] virtual Result<void> shareZone(const RecordZoneID& zoneID, const QString& participant, bool writable);
    [[nodiscard]] virtual Result<void> acceptShare(const RecordZoneID& zoneID);
    // The owner ends every share of the zone; a participant leaves the share.
    [[nodiscard]] virtual Result<void> removeShare(const RecordZoneID& zoneID);
    // The zones other users share with this one whose shares it accepted.
    [[nodiscard]] virtual Result<QList<SharedZone>> acceptedShares();
    // The users the owner offered one of their zones to, by name.
    [[nodiscard]] virtual Result<QList<ShareParticipant>> shareParticipants(const RecordZoneID& zoneID);
};

} // namespace nvl::cloud

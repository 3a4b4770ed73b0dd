/*
 * Serves requests about zones that other users have shared with this user by passing them to the
 * backend of the user's own database and turning away zones that belong to the user. The change
 * feed compares two snapshots of the accepted shares: one travels inside the client's change
 * token, the other is read afresh. Notifications rest on the same comparison, but against a
 * snapshot held in memory. m_mutex guards that snapshot, the subscriptions and the queue of
 * notifications not yet handed out.
 */
#include "platform/cloudkit/SharedCloudDatabase.h"

#include <QDataStream>
#include <QIODevice>

#include <algorithm>

namespace nvl::cloud {

namespace {

constexpr quint32 TokenMagic = 0x4e564c53; // "NVLS"
constexpr quint8 TokenVersion = 1;

// Own zones are recognised by the placeholder owner name alone, the form in which the SQLite
// backend reports them too.
bool isOwnZone(const RecordZoneID& zoneID)
{
    return zoneID.ownerName == CurrentUserDefaultName;
}

Error notShared()
{
    return cloudError(ErrorCode::PermissionFailure, QStringLiteral("The zone is not one shared with this user."));
}

} // namespace

// Writes a header of magic, version and count, then owner, name, epoch and sequence for each zone.
// decodePositions reads the same fields in the same order, so a new layout needs a change in both
// and a new TokenVersion, or tokens that clients still hold would be misread.
QByteArray SharedCloudDatabase::encodePositions(const Positions& positions)
{
    QList<RecordZoneID> zones = positions.keys();
    // QHash has no fixed order; sorting by owner and then name makes equal positions give equal
    // bytes.
    std::sort(zones.begin(), zones.end(), [](const RecordZoneID& left, const RecordZoneID& right) {
        return std::pair(left.ownerName, left.zoneName) < std::pair(right.ownerName, right.zoneName);
    });
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << TokenMagic << TokenVersion << quint32(zones.size());
    for (const auto& zone : std::as_const(zones)) {
        const auto [epoch, sequence] = positions.value(zone);
        stream << zone.ownerName << zone.zoneName << epoch << sequence;
    }
    return data;
}

// Gives nothing unless the data is exactly one encoded list: a wrong header, a cut entry or bytes
// left over at the end all fail. fetchDatabaseChanges reports that as an expired token.
std::optional<SharedCloudDatabase::Positions> SharedCloudDatabase::decodePositions(const QByteArray& data)
{
    QDataStream stream(data);
    quint32 magic = 0;
    quint8 version = 0;
    quint32 count = 0;
    stream >> magic >> version >> count;
    // Every entry takes at least four length fields and two numbers.
    if (stream.status() != QDataStream::Ok || magic != TokenMagic || version != TokenVersion ||
        count > quint32(data.size()) / 24) {
        // The count is held against the size of the data before the loop relies on it. An entry
        // has two string lengths of 4 bytes and two numbers of 8, so at least 24 bytes: a token of
        // 33 bytes, 9 of them header, may claim one zone (33 / 24 = 1) but not two.
        return std::nullopt;
    }
    Positions positions;
    for (quint32 index = 0; index < count; ++index) {
        RecordZoneID zone;
        qint64 epoch = 0;
        qint64 sequence = 0;
        stream >> zone.ownerName >> zone.zoneName >> epoch >> sequence;
        if (stream.status() != QDataStream::Ok) {
            return std::nullopt;
        }
        positions.insert(zone, {epoch, sequence});
    }
    return stream.atEnd() ? std::optional(positions) : std::nullopt;
}

// Snapshot of where the accepted shares stand, as epoch and sequence by zone. fetchAllZones,
// fetchDatabaseChanges and nextNotification all start from it, so they share one notion of which
// zones exist.
Result<SharedCloudDatabase::Positions> SharedCloudDatabase::currentPositions()
{
    auto shares = m_database.acceptedShares();
    if (!shares) {
        return Unexpected(shares.error());
    }
    Positions positions;
    for (const auto& share : std::as_const(*shares)) {
        positions.insert(share.zoneID, {share.epoch, share.sequence});
    }
    return positions;
}

Result<QList<RecordZoneID>> SharedCloudDatabase::fetchAllZones()
{
    auto positions = currentPositions();
    if (!positions) {
        return Unexpected(positions.error());
    }
    return positions->keys();
}

Result<void> SharedCloudDatabase::saveZone(const RecordZoneID&)
{
    return Unexpected(
        cloudError(ErrorCode::PermissionFailure, QStringLiteral("Zones of the shared database are their owners'.")));
}

Result<void> SharedCloudDatabase::deleteZone(const RecordZoneID& zoneID)
{
    if (isOwnZone(zoneID)) {
        return Unexpected(notShared());
    }
    return m_database.removeShare(zoneID);
}

// Splits the request by zone: IDs in own zones get a refusal each, the rest go to the backend in
// one call. An ID falls on one side only, so merging the two overwrites nothing. If the backend
// call fails as a whole, its error is the answer.
Result<QHash<RecordID, Result<Record>>> SharedCloudDatabase::fetchRecords(const QList<RecordID>& recordIDs,
                                                                          const std::optional<QStringList>& desiredKeys)
{
    QList<RecordID> shared;
    QHash<RecordID, Result<Record>> refused;
    for (const auto& id : recordIDs) {
        if (isOwnZone(id.zoneID)) {
            refused.insert(id, Unexpected(notShared()));
        } else {
            shared.append(id);
        }
    }
    if (shared.isEmpty()) {
        return refused;
    }
    auto fetched = m_database.fetchRecords(shared, desiredKeys);
    if (fetched) {
        fetched->insert(refused);
    }
    return fetched;
}

Result<ModifyResult> SharedCloudDatabase::modifyRecords(const ModifyRequest& request, const ItemProgress& progress)
{
    ModifyRequest forwarded{{}, {}, request.savePolicy, request.atomic};
    QHash<RecordID, Error> refused;
    for (const auto& record : request.recordsToSave) {
        if (isOwnZone(record.recordID().zoneID)) {
            refused.insert(record.recordID(), notShared());
        } else {
            forwarded.recordsToSave.append(record);
        }
    }
    for (const auto& id : request.recordIDsToDelete) {
        if (isOwnZone(id.zoneID)) {
            refused.insert(id, notShared());
        } else {
            forwarded.recordIDsToDelete.append(id);
        }
    }
    // An atomic request with a refused item must change nothing, so it ends before the backend is
    // called. Of two saves, one in an own zone, that one gets PermissionFailure and the other
    // BatchRequestFailed.
    if (!refused.isEmpty() && request.atomic) {
        ModifyResult result;
        result.errors = refused;
        const auto batchFailed =
            cloudError(ErrorCode::BatchRequestFailed, QStringLiteral("Another item of the request failed."));
        for (const auto& record : std::as_const(forwarded.recordsToSave)) {
            result.errors.insert(record.recordID(), batchFailed);
        }
        for (const auto& id : std::as_const(forwarded.recordIDsToDelete)) {
            result.errors.insert(id, batchFailed);
        }
        return result;
    }
    // Here either nothing was refused or the request may succeed in part, so the remaining items
    // go on by themselves.
    auto result = m_database.modifyRecords(forwarded, progress);
    if (result) {
        result->errors.insert(refused);
    }
    return result;
}

Result<ZoneChanges> SharedCloudDatabase::fetchZoneChanges(const RecordZoneID& zoneID, const ServerChangeToken& token,
                                                          int limit)
{
    if (isOwnZone(zoneID)) {
        return Unexpected(notShared());
    }
    return m_database.fetchZoneChanges(zoneID, token, limit);
}

Result<DatabaseChanges> SharedCloudDatabase::fetchDatabaseChanges(const ServerChangeToken& token, int)
{
    // Stays empty for a null token, so a first fetch reports every accepted zone as changed and
    // none as deleted.
    Positions previous;
    if (!token.isNull()) {
        auto decoded = decodePositions(token.data);
        if (!decoded) {
            return Unexpected(
                cloudError(ErrorCode::ChangeTokenExpired, QStringLiteral("The change token has expired.")));
        }
        previous = std::move(*decoded);
    }
    auto current = currentPositions();
    if (!current) {
        return Unexpected(current.error());
    }
    // The list of accepted shares is short: it comes in one page.
    DatabaseChanges changes;
    for (auto it = current->cbegin(); it != current->cend(); ++it) {
        const auto before = previous.constFind(it.key());
        // Epoch and sequence both count: a zone deleted and made again may reach the same sequence
        // under another epoch. {100, 5} before and {200, 5} now is a change.
        if (before == previous.constEnd() || before.value() != it.value()) {
            changes.changedZoneIDs.append(it.key());
        }
    }
    for (auto it = previous.cbegin(); it != previous.cend(); ++it) {
        if (!current->contains(it.key())) {
            changes.deletedZoneIDs.append(it.key());
        }
    }
    // Encodes the snapshot compared above, not a new read, so a change made in the meantime shows
    // up in the next fetch.
    changes.changeToken = ServerChangeToken{encodePositions(*current)};
    return changes;
}

Result<void> SharedCloudDatabase::saveSubscription(const Subscription& subscription)
{
    std::scoped_lock lock(m_mutex);
    if (subscription.subscriptionID.isEmpty()) {
        return Unexpected(
            cloudError(ErrorCode::InvalidArguments, QStringLiteral("A subscription needs an identifier.")));
    }
    // Saving under a known identifier replaces the earlier subscription.
    m_subscriptions.removeIf(
        [&](const Subscription& known) { return known.subscriptionID == subscription.subscriptionID; });
    m_subscriptions.append(subscription);
    return ok();
}

Result<void> SharedCloudDatabase::deleteSubscription(const QString& subscriptionID)
{
    std::scoped_lock lock(m_mutex);
    if (m_subscriptions.removeIf([&](const Subscription& known) { return known.subscriptionID == subscriptionID; }) ==
        0) {
        return Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("No such subscription.")));
    }
    return ok();
}

Result<QList<Subscription>> SharedCloudDatabase::fetchAllSubscriptions()
{
    std::scoped_lock lock(m_mutex);
    return m_subscriptions;
}

// Hands out one notification per call. Queued ones go first; the shares are read again only when
// the queue is empty and there is a subscription to serve.
Result<std::optional<CloudNotification>> SharedCloudDatabase::nextNotification()
{
    std::scoped_lock lock(m_mutex);
    if (m_pendingNotifications.isEmpty() && !m_subscriptions.isEmpty()) {
        auto current = currentPositions();
        if (!current) {
            return Unexpected(current.error());
        }
        // Changes from the first look on; everything before it a download fetches anyway.
        if (m_notifiedPositions) {
            QList<RecordZoneID> moved;
            for (auto it = current->cbegin(); it != current->cend(); ++it) {
                // {-1, -1} stands for a zone absent from the last snapshot, so a newly accepted
                // share counts as moved.
                if (m_notifiedPositions->value(it.key(), {-1, -1}) != it.value()) {
                    moved.append(it.key());
                }
            }
            for (auto it = m_notifiedPositions->cbegin(); it != m_notifiedPositions->cend(); ++it) {
                if (!current->contains(it.key())) {
                    moved.append(it.key());
                }
            }
            // Each moved zone is matched with each subscription, one without a zone matching them
            // all. Two moved zones, one such subscription and one for the first zone give three
            // notifications.
            for (const auto& zone : std::as_const(moved)) {
                for (const auto& subscription : std::as_const(m_subscriptions)) {
                    if (!subscription.zoneID || *subscription.zoneID == zone) {
                        m_pendingNotifications.append(CloudNotification{subscription.subscriptionID, zone});
                    }
                }
            }
        }
        // The new snapshot becomes the base of the next look, so several changes to a zone between
        // two looks are announced once per matching subscription.
        m_notifiedPositions = std::move(*current);
    }
    if (m_pendingNotifications.isEmpty()) {
        return std::optional<CloudNotification>();
    }
    return std::optional(m_pendingNotifications.takeFirst());
}

Result<void> SharedCloudDatabase::acceptShare(const RecordZoneID& zoneID)
{
    return m_database.acceptShare(zoneID);
}

Result<void> SharedCloudDatabase::removeShare(const RecordZoneID& zoneID)
{
    return m_database.removeShare(zoneID);
}

Result<QList<SharedZone>> SharedCloudDatabase::acceptedShares()
{
    return m_database.acceptedShares();
}

Result<QList<ShareParticipant>> SharedCloudDatabase::shareParticipants(const RecordZoneID& zoneID)
{
    return m_database.shareParticipants(zoneID);
}

} // namespace nvl::cloud

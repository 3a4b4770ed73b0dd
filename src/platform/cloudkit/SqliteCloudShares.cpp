// Shares of the SQLite backend: the owner offers a zone to another user of the file, who reaches it
// once accepted (writing only when the share is writable), as the PostgreSQL server's row-level
// security has it.

#include "platform/cloudkit/CloudBackendSupport.h"
#include "platform/cloudkit/SqliteCloudBackend.h"

#include "platform/store/SqliteDatabase.h"

namespace nvl::cloud {

namespace {

// Runs a statement that must change a row of the shares table; `unchanged` is the failure when it
// changed none.
Result<void> changeShares(SqliteDatabase& database, Result<SqliteStatement*> statement, const Error& unchanged)
{
    // The callers pass the prepared statement on unchecked, so a failure to prepare it comes back
    // from here as the database's own error.
    if (!statement) {
        return Unexpected(statement.error());
    }
    if (auto ran = (*statement)->run(); !ran) {
        return ran;
    }
    // The count belongs to the statement just run, so it is read before anything else touches the
    // database; the three callers hold m_mutex across both steps. Zero means that no row matched,
    // or that the insert hit an existing one.
    if (database.changes() == 0) {
        return Unexpected(unchanged);
    }
    return ok();
}

} // namespace

// Two layers of result: the outer error says the shares table could not be read, the inner
// optional says access is refused, and an empty optional grants it. It takes no lock itself,
// unlike the other methods here. The owner passes without a query, since the owner has no row in
// shares.
Result<std::optional<Error>> SqliteCloudBackend::zoneAccessError(const RecordZoneID& zoneID, bool write)
{
    const auto owner = ownerOf(zoneID);
    if (owner == m_options.userName) {
        return std::optional<Error>();
    }
    auto statement = m_database->cached(
        QStringLiteral("SELECT writable FROM shares WHERE owner = ? AND zone = ? AND participant = ? AND accepted = 1"),
        {owner, zoneID.zoneName, m_options.userName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    // Stays empty when no accepted row matches, which keeps "not shared" apart from "shared
    // read-only" (false).
    std::optional<bool> writable;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) { writable = row.int64(0) != 0; });
    (*statement)->reset();
    // Checked after the reset, so a failed read also leaves the cached statement reset for its
    // next use.
    if (!read) {
        return Unexpected(read.error());
    }
    // An offer not yet accepted gives the same answer as a zone that does not exist.
    if (!writable) {
        return std::optional(backend::zoneNotFound());
    }
    // With writable = 0, a call with write false passes and one with write true gets
    // PermissionFailure.
    if (write && !*writable) {
        return std::optional(cloudError(ErrorCode::PermissionFailure, QStringLiteral("The zone is shared read-only.")));
    }
    return std::optional<Error>();
}

Result<void> SqliteCloudBackend::shareZone(const RecordZoneID& zoneID, const QString& participant, bool writable)
{
    std::scoped_lock lock(m_mutex);
    // CloudKit's placeholder for the current user is refused as well: it names nobody in
    // particular, while the queries here look participants up by their real user name.
    if (ownerOf(zoneID) != m_options.userName || participant.isEmpty() || participant == m_options.userName ||
        participant == CurrentUserDefaultName) {
        return Unexpected(cloudError(ErrorCode::PermissionFailure,
                                     QStringLiteral("Only a zone's owner shares it, with another user.")));
    }
    auto epoch = readZoneEpoch(zoneID);
    if (!epoch) {
        return Unexpected(epoch.error());
    }
    // No epoch means the owner has no such zone. Without this test a row could be stored for a
    // missing zone, which the join in acceptedShares would then leave out.
    if (!*epoch) {
        return Unexpected(backend::zoneNotFound());
    }
    // One offer per participant, as the server's primary key has it.
    auto statement = m_database->cached(QStringLiteral("INSERT INTO shares(owner, zone, participant, writable)"
                                                       " VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                                        {m_options.userName, zoneID.zoneName, participant, writable});
    // A second offer to the same participant leaves the first row as it was, its writable flag
    // included, and is reported as rejected. Changing the flag takes removeShare and a new offer.
    return changeShares(
        *m_database, statement,
        cloudError(ErrorCode::ServerRejectedRequest, QStringLiteral("The zone is already shared with that user.")));
}

Result<void> SqliteCloudBackend::acceptShare(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    auto statement = m_database->cached(
        QStringLiteral("UPDATE shares SET accepted = 1 WHERE owner = ? AND zone = ? AND participant = ?"),
        {ownerOf(zoneID), zoneID.zoneName, m_options.userName});
    // SQLite counts a matched row as changed even when its value stays the same, so accepting
    // twice succeeds; only a missing offer fails.
    return changeShares(*m_database, statement,
                        cloudError(ErrorCode::UnknownItem, QStringLiteral("No such share was offered.")));
}

Result<void> SqliteCloudBackend::removeShare(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    // The owner withdraws the zone from all participants at once, whereas a participant deletes
    // just the row naming them, whether they had accepted it or not.
    const bool owned = ownerOf(zoneID) == m_options.userName;
    auto statement =
        owned
            ? m_database->cached(QStringLiteral("DELETE FROM shares WHERE owner = ? AND zone = ?"),
                                 {m_options.userName, zoneID.zoneName})
            : m_database->cached(QStringLiteral("DELETE FROM shares WHERE owner = ? AND zone = ? AND participant = ?"),
                                 {ownerOf(zoneID), zoneID.zoneName, m_options.userName});
    return changeShares(*m_database, statement, cloudError(ErrorCode::UnknownItem, QStringLiteral("No such share.")));
}

Result<QList<SharedZone>> SqliteCloudBackend::acceptedShares()
{
    std::scoped_lock lock(m_mutex);
    // The join takes epoch and seq from the owner's zone row, so a share whose zone is gone is not
    // listed. Columns 1 and 2 of the ordering are owner and zone.
    auto statement =
        m_database->cached(QStringLiteral("SELECT s.owner, s.zone, s.writable, z.epoch, z.seq FROM shares s"
                                          " JOIN zones z ON z.owner = s.owner AND z.name = s.zone"
                                          " WHERE s.participant = ? AND s.accepted = 1 ORDER BY 1, 2"),
                           {m_options.userName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    QList<SharedZone> zones;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        // The zone ID takes the name before the owner, the reverse of the column order: a row
        // (ann, Notes, 1, 3, 42) becomes zone Notes of ann, writable, with epoch 3 and seq 42.
        zones.append(SharedZone{RecordZoneID{row.text(1), row.text(0)}, row.int64(2) != 0, row.int64(3), row.int64(4)});
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return zones;
}

Result<QList<ShareParticipant>> SqliteCloudBackend::shareParticipants(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    // Only the owner sees whom a zone is offered to.
    auto statement = m_database->cached(QStringLiteral("SELECT participant, writable, accepted FROM shares"
                                                       " WHERE owner = ? AND zone = ? ORDER BY 1"),
                                        {m_options.userName, zoneID.zoneName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    // Offers still waiting for acceptance are listed too, told apart by the last flag; a zone
    // shared with nobody gives an empty list, not an error.
    QList<ShareParticipant> participants;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        participants.append(ShareParticipant{row.text(0), row.int64(1) != 0, row.int64(2) != 0});
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return participants;
}

} // namespace nvl::cloud

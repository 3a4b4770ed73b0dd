/*
 * Keeps zones, records, change feeds, subscriptions, notifications and shares as rows of a
 * PostgreSQL schema. Operations take m_mutex, call reopen on the connection and run their SQL,
 * inside a Transaction where several statements must agree. A modify request becomes one ZonePlan
 * per zone: the zones are locked, read and planned before the first record is written, then
 * applyZone writes them and the last one commits. A zone's sequence number, raised under its lock,
 * orders records and tombstones, and change tokens point into it. Assets go by the SHA-256 of
 * their content, which also names their files in the cache folder.
 */
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/CloudBackendSupport.h"
#include "platform/cloudkit/CloudServerRules.h"
#include "platform/cloudkit/PostgresConnection.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QTimeZone>
#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>
#include <vector>

namespace nvl::cloud {

using namespace postgres;

namespace {

// open refuses a database whose schema_version table does not hold exactly one row with this
// number, so the two have to be raised together.
constexpr int SchemaVersion = 1;

// Lookups by a list of names ($3) in one zone ($1, $2). The names drive a loop of key lookups
// (LATERAL ... OFFSET 0 keeps that order): a zone filled moments ago has no statistics yet, and a
// planner left to itself would scan the whole zone once per name.
constexpr const char* RecordsByName =
    "SELECT r.name, r.type, r.tag, r.created, r.modified, r.fields FROM unnest($3::text[]) AS k(name)"
    " CROSS JOIN LATERAL (SELECT name, type, tag, created, modified, fields FROM nivolo_cloud.records"
    " WHERE owner = $1 AND zone = $2 AND name = k.name OFFSET 0) r";
// One step along the delete-self references, from targets to the records that point at them. The
// encoded fields are plain bytes to SQL, so refs is where this can be looked up. DISTINCT is
// needed because one record may point at several of the given targets.
constexpr const char* CascadingSources =
    "SELECT DISTINCT r.source FROM unnest($3::text[]) AS k(name) CROSS JOIN LATERAL"
    " (SELECT source FROM nivolo_cloud.refs WHERE owner = $1 AND zone = $2 AND target = k.name AND cascade"
    " OFFSET 0) r";
// The inner select finds the rows by key and hands their physical addresses (ctid) to the DELETE.
// An update gives a row a new ctid, so this relies on the zone's lock keeping other writers away.
// The returned fields tell applyZone which references the deleted records held.
constexpr const char* DeleteRecordsByName =
    "DELETE FROM nivolo_cloud.records WHERE ctid = ANY(ARRAY(SELECT r.ctid FROM unnest($3::text[]) AS k(name)"
    " CROSS JOIN LATERAL (SELECT ctid FROM nivolo_cloud.records WHERE owner = $1 AND zone = $2 AND name = k.name"
    " OFFSET 0) r)) RETURNING name, fields";
// The references ($3 targets, $4 sources) a record no longer holds.
constexpr const char* DeleteRefs =
    "DELETE FROM nivolo_cloud.refs WHERE ctid = ANY(ARRAY(SELECT r.ctid FROM unnest($3::text[], $4::text[])"
    " AS k(target, source) CROSS JOIN LATERAL (SELECT ctid FROM nivolo_cloud.refs WHERE owner = $1 AND zone = $2"
    " AND target = k.target AND source = k.source OFFSET 0) r))";
// The same lookup by ctid as for records, with the same need for the zone's lock.
constexpr const char* DeleteTombstonesByName =
    "DELETE FROM nivolo_cloud.tombstones WHERE ctid = ANY(ARRAY(SELECT t.ctid FROM unnest($3::text[]) AS k(name)"
    " CROSS JOIN LATERAL (SELECT ctid FROM nivolo_cloud.tombstones WHERE owner = $1 AND zone = $2"
    " AND name = k.name OFFSET 0) t))";

using backend::decodeToken;
using backend::encodeToken;
using backend::fromMilliseconds;
using backend::requestBytes;
using backend::zoneNotFound;

bool isLoopback(const QString& host)
{
    // libpq takes a host that begins with a slash as the directory of a Unix socket, so such a
    // connection does not use the network.
    if (host.startsWith(QLatin1Char('/')) || host == QLatin1String("localhost")) {
        return true;
    }
    return host == QLatin1String("::1") ||
           (host.startsWith(QLatin1String("127.")) && host.count(QLatin1Char('.')) == 3);
}

} // namespace

namespace {

// For the rest of the transaction: look records up by their keys. A zone filled moments ago has no
// statistics yet, and the planner would scan all of it for every request.
constexpr const char* PreferKeyLookups =
    "SELECT set_config('enable_hashjoin', 'off', true), set_config('enable_mergejoin', 'off', true),"
    " set_config('enable_seqscan', 'off', true)";

// The records that a record's deletion takes along hold delete-self references to it.
QSet<QString> cascadeTargets(const Record& record)
{
    // A set, because several fields may name the same target while refs gets one row per target
    // and source.
    QSet<QString> targets;
    for (const auto& reference : record.references()) {
        if (reference.action == Reference::Action::DeleteSelf) {
            targets.insert(reference.recordID.recordName);
        }
    }
    return targets;
}

// Bytes that cannot be decoded count as holding no references. For a replaced record applyZone
// then inserts all of its current references, and the conflict clause passes over those already
// there.
QSet<QString> cascadeTargets(const QByteArray& encoded)
{
    auto stored = Record::decodeFields(encoded);
    if (!stored) {
        return {};
    }
    Record record;
    record.setFieldsFromServer(std::move(*stored));
    return cascadeTargets(record);
}

// Deletes the records, tombstones and references of one of the user's zones.
template <class Connection>
Result<void> clearZoneContents(Connection& connection, const QString& zone)
{
    // The zone's own row is left to the callers. They run this in the same transaction that adds
    // or removes that row, so no other client sees a zone with half its contents.
    for (const char* sql : {"DELETE FROM nivolo_cloud.records WHERE owner = current_user AND zone = $1",
                            "DELETE FROM nivolo_cloud.tombstones WHERE owner = current_user AND zone = $1",
                            "DELETE FROM nivolo_cloud.refs WHERE owner = current_user AND zone = $1"}) {
        if (auto done = connection.run(sql, {text(zone)}); !done) {
            return done;
        }
    }
    return ok();
}

} // namespace

// What a modify request will do in one zone, worked out before anything is written.
struct PostgresCloudBackend::ZonePlan {
    // The real user name as ownerOf gives it, never the default name, since SQL compares it with
    // the owner columns.
    QString owner;
    QString zone;
    // The first part of the zone's change tags and change tokens. fetchZoneChanges refuses a token
    // that carries another epoch.
    qint64 epoch = 0;
    // The zone's change sequence when locked.
    qint64 sequence = 0;
    // When false, applyZone leaves out the tombstone lookup for new records.
    bool hasTombstones = false;
    QList<Record> requestedSaves;
    struct Existing {
        QString type;
        QString tag;
        qint64 created;
        qint64 modified;
        QByteArray fields;
    };
    // The server's versions of the records to save, and which of their parents exist.
    QHash<QString, Existing> existing;
    QSet<QString> parentsOnServer;
    QList<RecordID> requestedDeletes;

    struct Save {
        Record record; // as it will be stored: assets by their hash
        // Chooses between a plain insert and a replacing one in applyZone, and whether the
        // creation time is kept.
        bool exists = false;
        qint64 created = 0;
        QByteArray encoded;
    };
    QList<Save> saves;
    // The deletions as requested, which the result reports. deletedClosure holds the names of
    // these and of the records that go with them.
    QList<RecordID> deletes;
    QSet<QString> deletedClosure;
    // Items refused so far. A save may already stand in saves when its error is added, so
    // applyZone checks here again before it writes.
    QHash<RecordID, Error> errors;
    // Asset contents sent in this request, by hash, for the saved records' local copies.
    QHash<QString, QString> uploadedAssets;
    // The first zone's: client work done while the server locks and reads, and the request's size
    // check, which needs that work and comes before anything is planned.
    std::function<void()> whileLocking;
    std::function<bool()> withinLimits;
};

PostgresCloudBackend::PostgresCloudBackend(Options options, std::unique_ptr<postgres::Connection> connection)
    : m_options(std::move(options)), m_connection(std::move(connection))
{
}

PostgresCloudBackend::~PostgresCloudBackend() = default;

Result<std::unique_ptr<PostgresCloudBackend>> PostgresCloudBackend::open(const Options& options)
{
    // The default name stands for whoever is signed in, and ownerOf replaces it by this user name,
    // so it cannot itself be the user name.
    if (options.userName.isEmpty() || options.userName == CurrentUserDefaultName) {
        return Unexpected(cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No user name is configured.")));
    }
    if (options.host.isEmpty()) {
        return Unexpected(cloudError(ErrorCode::InvalidArguments, QStringLiteral("No database server is configured.")));
    }
    if (options.tls == PostgresTls::DisabledOnLoopback && !isLoopback(options.host)) {
        return Unexpected(cloudError(ErrorCode::InvalidArguments,
                                     QStringLiteral("TLS can only be turned off for a server on this machine.")));
    }
    if (options.assetCacheFolder.isEmpty() || !QDir().mkpath(options.assetCacheFolder)) {
        return Unexpected(
            cloudError(ErrorCode::InvalidArguments, QStringLiteral("The asset cache folder cannot be made.")));
    }
    // The cache holds asset contents as plain files, so the folder is meant for its owner alone.
    // The execute bit is what lets the owner enter it.
    QFile::setPermissions(options.assetCacheFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const QByteArray sslMode = options.tls == PostgresTls::VerifyFull          ? "verify-full"
                               : options.tls == PostgresTls::RequireUnverified ? "require"
                                                                               : "disable";
    // These byte arrays own the text that the pointers below refer to, so the list must stay alive
    // and unchanged until PQconnectdbParams returns. The timeout is raised to at least 2 seconds;
    // libpq would read 0 as waiting without limit.
    QList<std::pair<const char*, QByteArray>> settings{
        {"host", options.host.toUtf8()},
        {"port", QByteArray::number(options.port)},
        {"dbname", options.databaseName.toUtf8()},
        {"user", options.userName.toUtf8()},
        {"password", options.password},
        {"sslmode", sslMode},
        {"connect_timeout", QByteArray::number(qMax<qint64>(2, options.connectTimeout.count()))},
        {"application_name", "Nivolo"},
        {"client_encoding", "UTF8"},
    };
    // Without this setting libpq looks for the root certificate in its default place.
    if (!options.rootCertificatePath.isEmpty()) {
        settings.append({"sslrootcert", QFile::encodeName(options.rootCertificatePath)});
    }
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : settings) {
        keywords.push_back(keyword);
        values.push_back(value.constData());
    }
    // libpq reads both arrays in step until it meets a null keyword. The 0 passed to
    // PQconnectdbParams keeps it from expanding the database name as a connection string.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* handle = PQconnectdbParams(keywords.data(), values.data(), 0);
    auto connection = std::make_unique<Connection>(handle);
    // libpq returns a handle even when connecting failed, and the error message is read from it. A
    // null handle means that it could not be allocated, and then the fixed text is used.
    if (!handle || PQstatus(handle) != CONNECTION_OK) {
        const auto message = handle ? QString::fromUtf8(PQerrorMessage(handle)).trimmed() : QString();
        // A failed connection has no query result to take an error code from, so the message text
        // decides. Anything that does not match is reported as a network failure.
        const bool refused = message.contains(QLatin1String("authentication failed")) ||
                             message.contains(QLatin1String("no password supplied"));
        return Unexpected(
            cloudError(refused ? ErrorCode::NotAuthenticated : ErrorCode::NetworkFailure,
                       message.isEmpty() ? QStringLiteral("Cannot connect to the database server.") : message));
    }
    auto version = connection->exec("SELECT version FROM nivolo_cloud.schema_version");
    // A failed query, a wrong number of rows and another version all get the same answer, since
    // each means this client cannot work with the schema it found.
    if (!version || version->count() != 1 || version->int64(0, 0) != SchemaVersion) {
        return Unexpected(cloudError(
            ErrorCode::ServerRejectedRequest,
            QStringLiteral("The database has no Nivolo cloud schema of version %1; the server's administrator "
                           "applies resources/cloud/schema-%1.sql.")
                .arg(SchemaVersion)));
    }
    // A client first seen now is told of changes from now on: it fetches everything else anyway.
    auto cursor = connection->run(
        "INSERT INTO nivolo_cloud.notification_cursors(owner, client, seq)"
        " SELECT current_user, $1, COALESCE(MAX(seq), 0) FROM nivolo_cloud.notifications WHERE owner = current_user"
        " ON CONFLICT (owner, client) DO NOTHING",
        {text(options.clientID)});
    // A client seen before keeps its stored position, so changes made while it was away are still
    // handed out. A new one starts at the newest notification, at 42 if that is the highest seq,
    // or at 0 when there are none.
    if (!cursor) {
        return Unexpected(cursor.error());
    }
    // Comes after the cursor row is in place: takeNotification joins with that row and finds
    // nothing without it.
    if (auto listening = connection->run("LISTEN nivolo_cloud"); !listening) {
        return Unexpected(listening.error());
    }
    return std::unique_ptr<PostgresCloudBackend>(new PostgresCloudBackend(options, std::move(connection)));
}

// Gives the name the SQL side needs. For the user u1, both the default name and u1 give u1, so a
// zone has one key whichever way the caller writes its owner.
QString PostgresCloudBackend::ownerOf(const RecordZoneID& zoneID) const
{
    return zoneID.ownerName == CurrentUserDefaultName ? m_options.userName : zoneID.ownerName;
}

// The way back from ownerOf: the user's own zones come out under the default name, other users'
// zones under their owner's name.
RecordZoneID PostgresCloudBackend::clientZoneID(const QString& owner, const QString& zoneName) const
{
    return RecordZoneID{zoneName, owner == m_options.userName ? CurrentUserDefaultName : owner};
}

// Files are named by their content's hash, so an existing file needs no server call and records
// with equal content share one. A miss queries m_connection, so callers must hold m_mutex and must
// not have a pipeline running.
Result<QString> PostgresCloudBackend::cachedAsset(const QString& owner, const QString& zone, const QString& hash)
{
    const auto path = m_options.assetCacheFolder + QLatin1Char('/') + hash;
    if (QFileInfo::exists(path)) {
        return path;
    }
    auto rows =
        m_connection->exec("SELECT content FROM nivolo_cloud.assets WHERE owner = $1 AND zone = $2 AND hash = $3",
                           {text(owner), text(zone), text(hash)});
    if (!rows) {
        return Unexpected(rows.error());
    }
    if (rows->count() != 1) {
        return Unexpected(cloudError(ErrorCode::AssetFileNotFound, QStringLiteral("The asset is missing.")));
    }
    const auto content = rows->bytes(0, 0);
    // Checked before anything is stored: a damaged file in the cache would be found by the exists
    // test above on every later call and the server would not be asked again.
    if (QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()) != hash) {
        return Unexpected(cloudError(ErrorCode::InternalError, QStringLiteral("The asset's content is damaged.")));
    }
    // QSaveFile writes to a temporary file and renames it on commit. A write that breaks off thus
    // leaves no partial file under the hash, which the exists test would take for the whole
    // content.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit()) {
        return Unexpected(cloudError(ErrorCode::InternalError, QStringLiteral("The asset cannot be stored.")));
    }
    return path;
}

// Fails as a whole when the fields cannot be decoded or a wanted asset cannot be fetched, so
// callers do not get a half-filled record. Type, tag and dates come from their own columns, not
// from the encoded bytes.
Result<Record> PostgresCloudBackend::recordFromRow(const QString& owner, const QString& zone, const QString& name,
                                                   const QString& type, const QString& tag, qint64 created,
                                                   qint64 modified, const QByteArray& fields,
                                                   const std::optional<QStringList>& keys)
{
    auto decoded = Record::decodeFields(fields);
    if (!decoded) {
        return Unexpected(decoded.error());
    }
    Record record(type, RecordID{name, clientZoneID(owner, zone)});
    if (auto finished = finishRecord(record, owner, zone, std::move(*decoded), keys); !finished) {
        return Unexpected(finished.error());
    }
    record.setSystemFields(tag, fromMilliseconds(created), fromMilliseconds(modified));
    return record;
}

Result<void> PostgresCloudBackend::finishRecord(Record& record, const QString& owner, const QString& zone,
                                                Record::StoredFields stored, const std::optional<QStringList>& keys)
{
    const auto zoneID = clientZoneID(owner, zone);
    // Unwanted keys are dropped before cachedAsset is reached, so asking for a few fields does not
    // download the assets of the others. Without a key list everything is kept; an empty list
    // drops every field, while the parent stays.
    for (auto it = stored.fields.begin(); it != stored.fields.end();) {
        if (keys && !keys->contains(it.key())) {
            it = stored.fields.erase(it);
            continue;
        }
        if (it.value().metaType() == QMetaType::fromType<Asset>()) {
            // In the stored form fileURL holds the content's hash. Here it becomes the path of the
            // cached file.
            auto path = cachedAsset(owner, zone, it.value().value<Asset>().fileURL);
            if (!path) {
                return Unexpected(path.error());
            }
            it.value() = QVariant::fromValue(Asset{*path});
        }
        ++it;
    }
    // References name zones by their owner as this client sees them.
    auto localise = [&](QVariant& value) {
        // The stored bytes carry the owner name as the writer saw it. If u1 saved a reference
        // under the default name, u2 would read it as a record in u2's own zone; for u2 it has to
        // name u1.
        if (value.metaType() == QMetaType::fromType<Reference>()) {
            auto reference = value.value<Reference>();
            if (reference.recordID.zoneID != zoneID) {
                reference.recordID.zoneID = zoneID;
                value = QVariant::fromValue(reference);
            }
        }
    };
    for (auto& value : stored.fields) {
        if (value.metaType() == QMetaType::fromType<QVariantList>()) {
            // toList returns a copy, so the changed list has to be put back into the field.
            auto list = value.toList();
            for (auto& element : list) {
                localise(element);
            }
            value = list;
        } else {
            localise(value);
        }
    }
    if (stored.parent) {
        stored.parent->recordID.zoneID = zoneID;
    }
    record.setFieldsFromServer(std::move(stored));
    return ok();
}

Result<QList<RecordZoneID>> PostgresCloudBackend::fetchAllZones()
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // Lists the user's own zones. Zones shared by others come from acceptedShares.
    auto rows = m_connection->exec("SELECT name FROM nivolo_cloud.zones WHERE owner = current_user ORDER BY name");
    if (!rows) {
        return Unexpected(rows.error());
    }
    QList<RecordZoneID> zones;
    for (int row = 0; row < rows->count(); ++row) {
        zones.append(RecordZoneID{rows->text(row, 0), CurrentUserDefaultName});
    }
    return zones;
}

// Saving a zone that exists already succeeds without effect: the insert affects no row, the
// contents stay and no change is announced.
Result<void> PostgresCloudBackend::saveZone(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    if (!zoneID.isValid() || ownerOf(zoneID) != m_options.userName) {
        return Unexpected(
            cloudError(ErrorCode::PermissionFailure, QStringLiteral("Zones can only be made by their owner.")));
    }
    Transaction transaction(*m_connection);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    auto made = m_connection->exec("INSERT INTO nivolo_cloud.zones(owner, name) VALUES (current_user, $1)"
                                   " ON CONFLICT (owner, name) DO NOTHING",
                                   {text(zoneID.zoneName)});
    if (!made) {
        return Unexpected(made.error());
    }
    if (made->affected() > 0) {
        // Rows a zone of the same name may have left behind are not part of the new one.
        if (auto cleared = clearZoneContents(*m_connection, zoneID.zoneName); !cleared) {
            return cleared;
        }
        // The flag tells a zone that exists (false) from one that is gone (true, in deleteZone).
        // The call is part of the transaction, so the announcement and the zone become visible
        // together.
        auto noted = m_connection->run("SELECT nivolo_cloud.zone_changed(current_user, $1, false, $2)",
                                       {text(zoneID.zoneName), text(m_options.clientID)});
        if (!noted) {
            return noted;
        }
    }
    return transaction.commit();
}

Result<void> PostgresCloudBackend::deleteZone(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    if (ownerOf(zoneID) != m_options.userName) {
        return Unexpected(
            cloudError(ErrorCode::PermissionFailure, QStringLiteral("Zones can only be deleted by their owner.")));
    }
    Transaction transaction(*m_connection);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    auto removed = m_connection->exec("DELETE FROM nivolo_cloud.zones WHERE owner = current_user AND name = $1",
                                      {text(zoneID.zoneName)});
    if (!removed) {
        return Unexpected(removed.error());
    }
    // Decided by the row count of the DELETE itself, so there is no gap between looking for the
    // zone and removing it. Returning here leaves the transaction uncommitted.
    if (removed->affected() == 0) {
        return Unexpected(zoneNotFound());
    }
    if (auto cleared = clearZoneContents(*m_connection, zoneID.zoneName); !cleared) {
        return cleared;
    }
    auto noted = m_connection->run("SELECT nivolo_cloud.zone_changed(current_user, $1, true, $2)",
                                   {text(zoneID.zoneName), text(m_options.clientID)});
    if (!noted) {
        return noted;
    }
    return transaction.commit();
}

Result<QHash<RecordID, Result<Record>>>
PostgresCloudBackend::fetchRecords(const QList<RecordID>& recordIDs, const std::optional<QStringList>& desiredKeys)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    if (auto tooMany = rules::fetchLimitError(recordIDs.size(), m_options.limits)) {
        return Unexpected(*tooMany);
    }
    // Grouped by the resolved owner, so IDs that write one zone as the default owner's and as the
    // user's share a lookup. QHash has no fixed order, so zoneOrder keeps the zones in the order
    // of the request.
    QHash<std::pair<QString, QString>, QList<RecordID>> byZone;
    QList<std::pair<QString, QString>> zoneOrder;
    for (const auto& id : recordIDs) {
        const std::pair key{ownerOf(id.zoneID), id.zoneID.zoneName};
        if (!byZone.contains(key)) {
            zoneOrder.append(key);
        }
        byZone[key].append(id);
    }
    Transaction transaction(*m_connection);
    // REPEATABLE READ gives all queries of this fetch one snapshot. Records that another client
    // saves together are therefore seen either all old or all new, even across zones.
    if (auto begun = transaction.begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", PreferKeyLookups); !begun) {
        return Unexpected(begun.error());
    }
    QHash<RecordID, Result<Record>> results;
    for (const auto& key : std::as_const(zoneOrder)) {
        const auto& ids = byZone[key];
        auto zone = m_connection->exec("SELECT 1 FROM nivolo_cloud.zones WHERE owner = $1 AND name = $2",
                                       {text(key.first), text(key.second)});
        if (!zone) {
            return Unexpected(zone.error());
        }
        // A missing zone is the answer for each of its own IDs, and the other zones are still
        // read. A failing query, in contrast, ends the whole fetch.
        if (zone->count() == 0) {
            for (const auto& id : ids) {
                results.insert(id, Unexpected(zoneNotFound()));
            }
            continue;
        }
        QStringList names;
        for (const auto& id : ids) {
            names.append(id.recordName);
        }
        auto rows = m_connection->exec(RecordsByName, {text(key.first), text(key.second), textArray(names)});
        if (!rows) {
            return Unexpected(rows.error());
        }
        // Names without a record give no row, so rows are matched to IDs by name and not by
        // position. A name asked for twice yields equal rows, and either will do.
        QHash<QString, int> found;
        for (int row = 0; row < rows->count(); ++row) {
            found.insert(rows->text(row, 0), row);
        }
        for (const auto& id : ids) {
            const auto row = found.value(id.recordName, -1);
            if (row < 0) {
                results.insert(id, Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("Record not found"))));
                continue;
            }
            // The key is the ID as the caller wrote it, while the record inside carries the ID
            // made by clientZoneID. A record that cannot be decoded puts its error in its own
            // entry.
            results.insert(id,
                           recordFromRow(key.first, key.second, id.recordName, rows->text(row, 1), rows->text(row, 2),
                                         rows->int64(row, 3), rows->int64(row, 4), rows->bytes(row, 5), desiredKeys));
        }
    }
    if (auto committed = transaction.commit(); !committed) {
        return Unexpected(committed.error());
    }
    return results;
}

Result<void> PostgresCloudBackend::lockZone(ZonePlan& plan, bool beginsTransaction)
{
    // Gives every item of the zone the same error yet reports success, so that the other zones are
    // still planned. planZone sees the filled errors and plans nothing here.
    auto failAll = [&](const Error& error) {
        for (const auto& record : std::as_const(plan.requestedSaves)) {
            plan.errors.insert(record.recordID(), error);
        }
        for (const auto& id : std::as_const(plan.requestedDeletes)) {
            plan.errors.insert(id, error);
        }
        return ok();
    };
    const QList<Param> zoneKey{text(plan.owner), text(plan.zone)};
    QStringList names;
    QSet<QString> parents;
    for (const auto& record : std::as_const(plan.requestedSaves)) {
        names.append(record.recordID().recordName);
        if (const auto& parent = record.parent()) {
            parents.insert(parent->recordID.recordName);
        }
    }
    // Writers of one zone take turns, so its change sequence follows the commits. The records to
    // save and their parents are read in the same round trip, by one lookup.
    QStringList lookedUp = names;
    // A parent that is itself being saved is looked up twice and comes back as two equal rows.
    // They end in a set and a hash, so the repetition changes nothing.
    for (const auto& parent : std::as_const(parents)) {
        lookedUp.append(parent);
    }
    QList<Connection::Query> queries;
    if (beginsTransaction) {
        queries = {{"BEGIN", {}}, {PreferKeyLookups, {}}};
    }
    // Results come back by position. In the first zone BEGIN and the planner settings take places
    // 0 and 1, so the zone is result 2 and the records are result 3; in later zones they are 0 and
    // 1.
    const qsizetype first = queries.size();
    queries += QList<Connection::Query>{
        {"SELECT epoch, seq, EXISTS (SELECT 1 FROM nivolo_cloud.tombstones t WHERE t.owner = $1 AND t.zone = $2)"
         " FROM nivolo_cloud.zones WHERE owner = $1 AND name = $2 AND nivolo_cloud.may_write(owner, name) FOR UPDATE",
         zoneKey},
        {RecordsByName, zoneKey + QList{textArray(lookedUp)}},
    };
    // The records are read by the statement after the one that locks the zone. Under PostgreSQL's
    // default isolation that read sees what the previous writer committed, and the lock keeps
    // other writers of the zone from changing it before this transaction ends.
    auto results = m_connection->pipeline(queries, plan.whileLocking);
    if (!results) {
        return Unexpected(results.error());
    }
    const auto& zone = (*results)[first];
    // No row means either that the zone does not exist or that may_write refused. The same lookup
    // without that condition tells the two apart.
    if (zone.count() == 0) {
        auto visible = m_connection->exec("SELECT 1 FROM nivolo_cloud.zones WHERE owner = $1 AND name = $2", zoneKey);
        if (!visible) {
            return Unexpected(visible.error());
        }
        return failAll(visible->count() == 0
                           ? zoneNotFound()
                           : cloudError(ErrorCode::PermissionFailure, QStringLiteral("The zone is shared read-only.")));
    }
    plan.epoch = zone.int64(0, 0);
    plan.sequence = zone.int64(0, 1);
    plan.hasTombstones = zone.boolean(0, 2);
    const QSet<QString> saved(names.cbegin(), names.cend());
    const auto& existing = (*results)[first + 1];
    // Saved records and parents come back mixed, and one row may count as both when a request
    // saves a parent together with its child.
    for (int row = 0; row < existing.count(); ++row) {
        const auto name = existing.text(row, 0);
        if (parents.contains(name)) {
            plan.parentsOnServer.insert(name);
        }
        if (saved.contains(name)) {
            plan.existing.insert(name, ZonePlan::Existing{existing.text(row, 1), existing.text(row, 2),
                                                          existing.int64(row, 3), existing.int64(row, 4),
                                                          existing.bytes(row, 5)});
        }
    }
    return ok();
}

// Takes each save through validation, the save policy, the merge of its fields and its assets.
// What is wrong with one item goes to plan.errors and the loop goes on; a failed query or check
// ends the whole request. lockZone must have filled plan.existing, and the encodings must have
// been made by the size check.
Result<void> PostgresCloudBackend::planSaves(ZonePlan& plan, const ModifyRequest& request,
                                             const QHash<RecordID, QByteArray>& encodings)
{
    const auto& existing = plan.existing;
    for (const auto& record : std::as_const(plan.requestedSaves)) {
        const auto& id = record.recordID();
        if (auto invalid = rules::invalidRecord(record)) {
            plan.errors.insert(id, *invalid);
            continue;
        }
        const auto found = existing.constFind(id.recordName);
        const bool exists = found != existing.constEnd();
        // The server's version is passed as a callback because building it decodes the fields and
        // may download assets. The callback reads the row that was found, so it may be called only
        // when a tag is given.
        auto refused =
            rules::saveRefusal(record, request.savePolicy, exists ? std::optional(found->tag) : std::nullopt, [&] {
                return recordFromRow(plan.owner, plan.zone, id.recordName, found->type, found->tag, found->created,
                                     found->modified, found->fields, std::nullopt);
            });
        // Two levels: a failed result means the check itself could not be made and ends the
        // request, while a value inside it is the refusal of this one record.
        if (!refused) {
            return Unexpected(refused.error());
        }
        if (*refused) {
            plan.errors.insert(id, **refused);
            continue;
        }
        auto fields = rules::fieldsToStore(record, request.savePolicy, exists ? &found->fields : nullptr);
        if (!fields) {
            return Unexpected(fields.error());
        }
        auto& stored = *fields;
        std::optional<Error> assetError;
        bool hasAssets = false;
        for (auto& value : stored.fields) {
            if (value.metaType() != QMetaType::fromType<Asset>() || assetError) {
                continue;
            }
            hasAssets = true;
            // As the caller sends it, fileURL is the path of a local file. The whole content is
            // read into memory, since it is hashed and sent as a single parameter.
            const auto path = value.value<Asset>().fileURL;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                assetError = cloudError(ErrorCode::AssetFileNotFound, QStringLiteral("The asset file cannot be read."));
                continue;
            }
            const auto content = file.readAll();
            const auto hash =
                QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
            // The same content is sent once per zone and request, even if three records carry it.
            // The conflict clause covers content that the zone has from earlier requests.
            if (!plan.uploadedAssets.contains(hash)) {
                auto sent = m_connection->run(
                    "INSERT INTO nivolo_cloud.assets(owner, zone, hash, content) VALUES ($1, $2, $3, $4)"
                    " ON CONFLICT (owner, zone, hash) DO NOTHING",
                    {text(plan.owner), text(plan.zone), text(hash), bytea(content)});
                if (!sent) {
                    return Unexpected(sent.error());
                }
                // Keeps the local path so that finishModify can copy the file into the cache
                // instead of fetching back what was just sent.
                plan.uploadedAssets.insert(hash, path);
            }
            // The row names the asset by its hash, because a path on this machine means nothing to
            // other clients. cachedAsset turns the hash into a path again on reading.
            value = QVariant::fromValue(Asset{hash});
        }
        if (assetError) {
            plan.errors.insert(id, *assetError);
            continue;
        }
        // Stored as sent unless keys were merged or assets replaced by their contents' hashes.
        const bool asSent = !(exists && request.savePolicy == SavePolicy::ChangedKeys) && !hasAssets;
        Record planned(record.recordType(), id);
        planned.setFieldsFromServer(std::move(stored));
        auto encoded = asSent ? encodings.value(id) : planned.encodedFields();
        // The 0 for a new record is not written: applyZone uses the request's time when exists is
        // false.
        plan.saves.append({std::move(planned), exists, exists ? found->created : 0, std::move(encoded)});
    }

    return ok();
}

Result<void> PostgresCloudBackend::planDeletes(ZonePlan& plan)
{
    // The result reports the requested deletions, not the records they take along. A requested
    // record that is already gone gets no error here, so deleting it again counts as done.
    plan.deletes = plan.requestedDeletes;
    if (plan.deletes.isEmpty()) {
        return ok();
    }
    // One zone: the closure's records are named in the requested deletions' zone.
    const auto zoneID = plan.deletes.first().zoneID;
    // The callback answers one step: the records whose delete-self references point at the given
    // targets. Finding the records that point at those in turn takes another call. A failed query
    // passes out through the closure's result.
    auto closure = rules::deletionClosure(plan.deletes, [&](const QList<RecordID>& targets) -> Result<QList<RecordID>> {
        QStringList names;
        for (const auto& id : targets) {
            names.append(id.recordName);
        }
        auto rows = m_connection->exec(CascadingSources, {text(plan.owner), text(plan.zone), textArray(names)});
        if (!rows) {
            return Unexpected(rows.error());
        }
        QList<RecordID> sources;
        for (int row = 0; row < rows->count(); ++row) {
            sources.append(RecordID{rows->text(row, 0), zoneID});
        }
        return sources;
    });
    if (!closure) {
        return Unexpected(closure.error());
    }
    for (const auto& id : std::as_const(*closure)) {
        plan.deletedClosure.insert(id.recordName);
    }
    return ok();
}

Result<void> PostgresCloudBackend::checkParents(ZonePlan& plan)
{
    // Pointers into plan.saves, so that list must not grow or shrink while the rules look at them.
    QList<const Record*> saves;
    for (const auto& save : std::as_const(plan.saves)) {
        saves.append(&save.record);
    }
    // The parents were read with the zone's lock.
    return rules::checkParents(
        saves, plan.errors,
        [&](const RecordID& parent) -> Result<bool> { return plan.parentsOnServer.contains(parent.recordName); },
        [&](const RecordID& parent) { return plan.deletedClosure.contains(parent.recordName); });
}

// Writes one zone under the lock that lockZone took, with a DELETE of its own followed by one
// pipeline. When commits is set, a successful return means that the transaction has ended, whether
// or not there was anything to write.
Result<void> PostgresCloudBackend::applyZone(ZonePlan& plan, qint64 now, bool commits,
                                             const std::function<void()>& meanwhile)
{
    const QList<Param> zoneKey{text(plan.owner), text(plan.zone)};
    QStringList deleted;
    // References to drop and to add, as (target, source); a record new to the server has none yet.
    QStringList goneTargets, goneSources, refTargets, refSources, freshRefTargets, freshRefSources;
    if (!plan.deletedClosure.isEmpty()) {
        // Runs ahead of the pipeline because its rows decide the rest: how many positions are used
        // and which names get tombstones. A name without a record returns no row and so leaves no
        // tombstone.
        auto rows = m_connection->exec(DeleteRecordsByName, zoneKey + QList{textArray(plan.deletedClosure.values())});
        if (!rows) {
            return Unexpected(rows.error());
        }
        for (int row = 0; row < rows->count(); ++row) {
            deleted.append(rows->text(row, 0));
            // The deleted row's own fields tell which refs rows it had as a source. They are
            // collected here and removed by DeleteRefs in the pipeline.
            for (const auto& target : cascadeTargets(rows->bytes(row, 1))) {
                goneTargets.append(target);
                goneSources.append(deleted.last());
            }
        }
    }
    QList<ZonePlan::Save*> saves;
    for (auto& save : plan.saves) {
        // Refused saves are left out here, so they use up no position. The pointers lead into
        // plan.saves, so the system fields set below reach the records that buildSavedRecords
        // hands back.
        if (!plan.errors.contains(save.record.recordID())) {
            saves.append(&save);
        }
    }
    if (deleted.isEmpty() && saves.isEmpty()) {
        // Nothing to write (another client deleted these records first), yet the transaction
        // ends here all the same: left open it would hold the zone's lock for every writer.
        return commits ? m_connection->run("COMMIT") : ok();
    }
    // The zone is locked: its next positions are ours to hand out, deletions first.
    qint64 sequence = plan.sequence;
    QList<Connection::Query> queries;
    // With the zone at 10, two deleted records and three saves, the zone moves to 15: the
    // tombstones get 11 and 12, the saves 13 to 15. The count must match the positions handed out
    // below, or a token made from the zone's seq would miss or repeat changes.
    queries.append({"UPDATE nivolo_cloud.zones SET seq = $3 WHERE owner = $1 AND name = $2",
                    zoneKey + QList{int8(plan.sequence + deleted.size() + saves.size())}});
    if (!deleted.isEmpty()) {
        QList<qint64> sequences;
        for (qsizetype index = 0; index < deleted.size(); ++index) {
            sequences.append(++sequence);
        }
        // A tombstone left under the same name moves up to the new position instead of making the
        // insert fail.
        queries.append({"INSERT INTO nivolo_cloud.tombstones(owner, zone, name, seq)"
                        " SELECT $1, $2, u.name, u.seq FROM unnest($3::text[], $4::int8[]) AS u(name, seq)"
                        " ON CONFLICT (owner, zone, name) DO UPDATE SET seq = EXCLUDED.seq",
                        zoneKey + QList{textArray(deleted), int8Array(sequences)}});
    }
    // New records are inserted; records that exist (the zone is locked) are replaced.
    struct Rows {
        // Parallel lists, in which one index belongs to one record. unnest zips them back into
        // rows, so each save must append to every list.
        QStringList names, types, tags;
        QList<qint64> created, modified, sequences;
        QList<QByteArray> fields;
    } fresh, replaced;
    // Tags are epoch and sequence in base 36: epoch 40 and sequence 13 give 14-d. Since each save
    // takes a new sequence number, every save gives a record a new tag.
    const auto epochPrefix = QString::number(plan.epoch, 36) + QLatin1Char('-');
    for (auto* save : std::as_const(saves)) {
        const auto& id = save->record.recordID();
        ++sequence;
        const auto tag = epochPrefix + QString::number(sequence, 36);
        // A replaced record keeps the creation time the server had. Only a new one is created now.
        const auto createdAt = save->exists ? save->created : now;
        auto& rows = save->exists ? replaced : fresh;
        rows.names.append(id.recordName);
        rows.types.append(save->record.recordType());
        rows.tags.append(tag);
        rows.created.append(createdAt);
        rows.modified.append(now);
        rows.fields.append(save->encoded);
        rows.sequences.append(sequence);
        // Only delete-self references are ever looked up; those the server has already stay.
        const auto targets = cascadeTargets(save->record);
        QSet<QString> before;
        // A record that this request also deletes loses its old references through DeleteRefs.
        // before stays empty for it, so all of its current references are inserted again.
        if (save->exists && !plan.deletedClosure.contains(id.recordName)) {
            before = cascadeTargets(plan.existing.value(id.recordName).fields);
        }
        // Only the difference is written. If the stored version pointed at A and B and the new one
        // points at B and C, C is inserted, A is dropped below and the row for B is not touched.
        for (const auto& target : before.isEmpty() ? targets : targets - before) {
            (save->exists ? refTargets : freshRefTargets).append(target);
            (save->exists ? refSources : freshRefSources).append(id.recordName);
        }
        for (const auto& target : before.isEmpty() ? before : before - targets) {
            goneTargets.append(target);
            goneSources.append(id.recordName);
        }
        // Set before the pipeline starts, because the callback that runs beside it builds the
        // caller's records from these values.
        save->record.setSystemFields(tag, fromMilliseconds(createdAt), fromMilliseconds(now));
    }
    // The order has to match parameters $3 to $9 and the column list of both inserts, which take
    // the unnested columns by position.
    auto arrays = [&](const Rows& rows) {
        return zoneKey + QList{textArray(rows.names),    textArray(rows.types),    textArray(rows.tags),
                               int8Array(rows.created),  int8Array(rows.modified), byteaArray(rows.fields),
                               int8Array(rows.sequences)};
    };
    if (!fresh.names.isEmpty()) {
        queries.append({"INSERT INTO nivolo_cloud.records(owner, zone, name, type, tag, created, modified, fields, seq)"
                        " SELECT $1, $2, u.* FROM unnest($3::text[], $4::text[], $5::text[], $6::int8[], $7::int8[],"
                        " $8::bytea[], $9::int8[]) AS u",
                        arrays(fresh)});
        // A name that was deleted earlier and is now saved anew gives up its tombstone, so that
        // the change feed does not list it as deleted as well.
        if (plan.hasTombstones) {
            queries.append({DeleteTombstonesByName, zoneKey + QList{textArray(fresh.names)}});
        }
    }
    if (!replaced.names.isEmpty()) {
        // An insert with a conflict clause rather than an UPDATE, because the row may be gone: the
        // DELETE above has removed it if this request also deletes the record, directly or through
        // a reference.
        queries.append({"INSERT INTO nivolo_cloud.records(owner, zone, name, type, tag, created, modified, fields, seq)"
                        " SELECT $1, $2, u.* FROM unnest($3::text[], $4::text[], $5::text[], $6::int8[], $7::int8[],"
                        " $8::bytea[], $9::int8[]) AS u ON CONFLICT (owner, zone, name) DO UPDATE SET"
                        " type = EXCLUDED.type, tag = EXCLUDED.tag, created = EXCLUDED.created,"
                        " modified = EXCLUDED.modified, fields = EXCLUDED.fields, seq = EXCLUDED.seq",
                        arrays(replaced)});
    }
    if (!goneTargets.isEmpty()) {
        // Must come before the two inserts into refs. For a record deleted and saved in one
        // request, the same pair can be in both lists, and the other order would remove the row
        // just added.
        queries.append({DeleteRefs, zoneKey + QList{textArray(goneTargets), textArray(goneSources)}});
    }
    if (!refTargets.isEmpty()) {
        queries.append({"INSERT INTO nivolo_cloud.refs(owner, zone, target, source, cascade)"
                        " SELECT $1, $2, u.*, true FROM unnest($3::text[], $4::text[]) AS u"
                        " ON CONFLICT DO NOTHING",
                        zoneKey + QList{textArray(refTargets), textArray(refSources)}});
    }
    // A record's references leave with it (deleted rows and cleared zones take theirs), so a new
    // record's cannot be there yet: a plain insert, without the conflict check's second index probe.
    if (!freshRefTargets.isEmpty()) {
        queries.append({"INSERT INTO nivolo_cloud.refs(owner, zone, target, source, cascade)"
                        " SELECT $1, $2, u.*, true FROM unnest($3::text[], $4::text[]) AS u",
                        zoneKey + QList{textArray(freshRefTargets), textArray(freshRefSources)}});
    }
    // Announces the change within the transaction. The client ID goes along, and takeNotification
    // passes over notifications whose origin is the asking client.
    queries.append({"SELECT nivolo_cloud.zone_changed($1, $2, false, $3)", zoneKey + QList{text(m_options.clientID)}});
    if (commits) {
        queries.append(Connection::Query{"COMMIT", {}});
    }
    // The statements run in list order, which the steps above depend on, and COMMIT, if present,
    // comes last. meanwhile runs on this side while the server works.
    auto applied = m_connection->pipeline(queries, meanwhile);
    if (!applied) {
        return Unexpected(applied.error());
    }
    return ok();
}

Result<void> PostgresCloudBackend::planZone(ZonePlan& plan, const ModifyRequest& request,
                                            const QHash<RecordID, QByteArray>& encodings, bool beginsTransaction)
{
    auto planned = lockZone(plan, beginsTransaction);
    // Placed between the first zone's lock and planSaves. The check makes the encodings that
    // planSaves reads, and nothing has been written yet, not even an asset.
    if (planned && plan.withinLimits && !plan.withinLimits()) {
        return Unexpected(rules::requestTooLarge());
    }
    // A zone that is missing or read-only has failed every item already.
    if (planned && plan.errors.isEmpty()) {
        planned = planSaves(plan, request, encodings);
    }
    // Compares refused items with requested ones: of two saves and one deletion, two errors still
    // leave something to plan, and three leave nothing.
    if (planned && plan.errors.size() < plan.requestedSaves.size() + plan.requestedDeletes.size()) {
        planned = planDeletes(plan);
    }
    if (planned) {
        // Comes last because it needs the planned saves, the parents read by lockZone and the
        // closure from planDeletes.
        planned = checkParents(plan);
    }
    return planned;
}

// One modify request on its way: its plans and its outcome.
struct PostgresCloudBackend::ModifyState {
    // A reference, so the caller's request must outlive the state. The callbacks set up by
    // groupByZone refer to the state in turn, so it must stay in place while the plans are used.
    const ModifyRequest& request;
    // The records are encoded (and so measured) while the server looks up the first zone; a
    // request over the size limit then rolls back before anything was written.
    QHash<RecordID, QByteArray> encodings;
    // Empty until the request has been measured, which is how withinLimits knows whether the
    // encoding has been done.
    std::optional<qint64> bytes;
    // One plan per zone, taken in a fixed order so that two writers never wait on each other.
    std::map<std::pair<QString, QString>, ZonePlan> plans;
    ModifyResult result;
    // The saved records as the caller gets them, in the plans' order.
    std::vector<std::optional<Record>> saved;
};

void PostgresCloudBackend::groupByZone(ModifyState& state)
{
    // Makes a zone's plan the first time the zone is met. A std::map does not move its entries, so
    // references to plans stay valid while others are added.
    auto planFor = [&](const RecordZoneID& zoneID) -> ZonePlan& {
        auto& plan = state.plans[{ownerOf(zoneID), zoneID.zoneName}];
        plan.owner = ownerOf(zoneID);
        plan.zone = zoneID.zoneName;
        return plan;
    };
    for (const auto& record : state.request.recordsToSave) {
        planFor(record.recordID().zoneID).requestedSaves.append(record);
    }
    for (const auto& id : state.request.recordIDsToDelete) {
        planFor(id.zoneID).requestedDeletes.append(id);
    }
    // A request without items has no first plan to attach the size check to.
    if (state.plans.empty()) {
        return;
    }
    const auto encode = [&state] { state.bytes = requestBytes(state.request, &state.encodings); };
    // modifyRecords walks the map in the same order, so this plan's round trip is the first one,
    // and the size is known before any zone is planned.
    auto& first = state.plans.begin()->second;
    first.whileLocking = encode;
    first.withinLimits = [this, &state, encode] {
        // Measures the request here if the round trip went by without running the callback;
        // otherwise the work is not done twice.
        if (!state.bytes) {
            encode();
        }
        return *state.bytes <= m_options.limits.maximumBytes;
    };
}

// May run twice: beside the last write with withoutServer set, and then from finishModify for what
// is left. Both passes number the slots alike, counting the records they skip, so the order holds.
// For a plain record, one with an asset and another plain one, the first pass fills slots 0 and 2
// and the second fills slot 1.
Result<void> PostgresCloudBackend::buildSavedRecords(ModifyState& state, bool withoutServer)
{
    size_t slot = 0;
    for (auto& [key, plan] : state.plans) {
        for (const auto& save : std::as_const(plan.saves)) {
            const auto& record = save.record;
            if (state.result.errors.contains(record.recordID())) {
                continue;
            }
            if (slot == state.saved.size()) {
                state.saved.emplace_back();
            }
            auto& built = state.saved[slot++];
            const bool hasAssets =
                std::any_of(record.fields().cbegin(), record.fields().cend(),
                            [](const QVariant& value) { return value.metaType() == QMetaType::fromType<Asset>(); });
            // During the first pass the connection is busy with the pipeline, and cachedAsset
            // might have to query it. Records with assets therefore wait for the second pass.
            if (built || (withoutServer && hasAssets)) {
                continue;
            }
            Record view(record.recordType(),
                        RecordID{record.recordID().recordName, clientZoneID(plan.owner, plan.zone)});
            // The planned record is in stored form. finishRecord gives the caller's copy cached
            // file paths for the asset hashes and this client's view of the owner in its
            // references.
            auto finished = finishRecord(view, plan.owner, plan.zone, {record.fields(), record.parent()}, std::nullopt);
            if (!finished) {
                return finished;
            }
            view.setSystemFields(record.recordChangeTag(), record.creationDate(), record.modificationDate());
            built = std::move(view);
        }
    }
    return ok();
}

Result<void> PostgresCloudBackend::writeZones(ModifyState& state, Transaction& transaction)
{
    // Read once, so that all records of the request get the same modification time, whichever zone
    // they are in.
    const auto now = QDateTime::currentMSecsSinceEpoch();
    ZonePlan* last = nullptr;
    for (auto& [key, plan] : state.plans) {
        if (!plan.saves.isEmpty() || !plan.deletedClosure.isEmpty()) {
            // After the loop this is the last plan in map order with planned work, and its
            // applyZone carries the COMMIT. Plans without work are skipped below, so the choice
            // has to follow the same test.
            last = &plan;
        }
    }
    // The saved records are built while the last writes run where they need nothing from the
    // server (a record with assets may need to fetch one into the cache).
    std::optional<Error> buildFailure;
    for (auto& [key, plan] : state.plans) {
        if (plan.saves.isEmpty() && plan.deletedClosure.isEmpty()) {
            continue;
        }
        const bool isLast = &plan == last;
        auto applied = applyZone(plan, now, isLast, [&] {
            if (isLast) {
                // Earlier zones have their tags and dates by now, and applyZone has just set those
                // of the last one, so the records of all zones can be built here.
                if (auto built = buildSavedRecords(state, true); !built) {
                    buildFailure = built.error();
                }
            }
        });
        if (!applied) {
            return applied;
        }
    }
    // applyZone has sent COMMIT for the last zone, also when it had nothing to write, and the
    // Transaction must not try to end it a second time. With no zone to write, the transaction is
    // still open and is committed here.
    if (last) {
        transaction.setOpen(false);
    } else if (auto committed = transaction.commit(); !committed) {
        return committed;
    }
    // The callback has no result to return, so its error is kept until the outcome of the writes
    // is known.
    if (buildFailure) {
        return Unexpected(*buildFailure);
    }
    return ok();
}

Result<void> PostgresCloudBackend::finishModify(ModifyState& state)
{
    for (auto& [key, plan] : state.plans) {
        // The files just sent are this client's copies of their contents.
        for (auto it = plan.uploadedAssets.cbegin(); it != plan.uploadedAssets.cend(); ++it) {
            const auto target = m_options.assetCacheFolder + QLatin1Char('/') + it.key();
            // Copying only saves a download. If no file arrives here, cachedAsset finds none under
            // the hash and fetches the content from the server.
            if (!QFileInfo::exists(target)) {
                QFile::copy(it.value(), target);
            }
        }
        state.result.deletedRecordIDs.append(plan.deletes);
    }
    // The second pass, now that the pipeline is over and the sent assets have been copied to the
    // cache. From here cachedAsset may use the connection again.
    if (auto built = buildSavedRecords(state, false); !built) {
        return built;
    }
    // Every slot is filled by now: the pass above either built each record left over or returned
    // its error.
    for (auto& record : state.saved) {
        state.result.savedRecords.append(std::move(*record));
    }
    return ok();
}

Result<ModifyResult> PostgresCloudBackend::modifyRecords(const ModifyRequest& request, const ItemProgress& progress)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // The item count is known at once, so this comes before any other work. The size in bytes
    // needs the encodings and is checked in planZone.
    if (rules::exceedsItemLimit(request, m_options.limits)) {
        return Unexpected(rules::requestTooLarge());
    }
    ModifyState state{request, {}, {}, {}, {}, {}};
    groupByZone(state);
    // The transaction begins in the first zone's round trip and commits in the last one's.
    Transaction transaction(*m_connection);
    // BEGIN is sent inside lockZone's pipeline and not by the Transaction, so its state is set by
    // hand. writeZones does the opposite once COMMIT has been sent the same way.
    transaction.setOpen(true);
    QHash<RecordID, Error> errors;
    bool first = true;
    for (auto& [key, plan] : state.plans) {
        // Passes true for the first zone and false for all later ones, so BEGIN is sent once.
        if (auto planned = planZone(plan, request, state.encodings, std::exchange(first, false)); !planned) {
            return Unexpected(planned.error());
        }
        errors.insert(plan.errors);
    }
    state.result.errors = rules::itemErrors(request, errors);
    // Decided after all zones are planned, since an error in one of them may fail the items of the
    // others. Emptied plans give writeZones nothing to write and finishModify no saved or deleted
    // items to report, so only the errors remain.
    if (rules::failsWhole(request, errors)) {
        for (auto& [key, plan] : state.plans) {
            plan.saves.clear();
            plan.deletes.clear();
            plan.deletedClosure.clear();
        }
    }
    if (auto written = writeZones(state, transaction); !written) {
        return Unexpected(written.error());
    }
    if (auto finished = finishModify(state); !finished) {
        return Unexpected(finished.error());
    }
    // Progress is told from the finished result, after the commit, so items are not reported
    // before they are stored.
    rules::reportProgress(state.result, progress);
    return std::move(state.result);
}

Result<ZoneChanges> PostgresCloudBackend::fetchZoneChanges(const RecordZoneID& zoneID, const ServerChangeToken& token,
                                                           int limit)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    const auto owner = ownerOf(zoneID);
    Transaction transaction(*m_connection);
    // The zone's row and the page of changes must come from one snapshot. The zone's seq read here
    // then covers just the changes the page query can see, and a token made from it neither skips
    // nor repeats any.
    if (auto begun = transaction.begin("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"); !begun) {
        return Unexpected(begun.error());
    }
    auto zone =
        m_connection->exec("SELECT epoch, seq, compacted_seq FROM nivolo_cloud.zones WHERE owner = $1 AND name = $2",
                           {text(owner), text(zoneID.zoneName)});
    if (!zone) {
        return Unexpected(zone.error());
    }
    if (zone->count() == 0) {
        return Unexpected(zoneNotFound());
    }
    const auto epoch = zone->int64(0, 0);
    const auto currentSequence = zone->int64(0, 1);
    const auto compactedSequence = zone->int64(0, 2);
    qint64 after = 0;
    // Without a token the client starts at 0 and is not held against the compacted position: it
    // has no old records that a lost tombstone would have to remove.
    if (!token.isNull()) {
        const auto position = decodeToken(token.data);
        // Tombstones up to the compacted position may be gone. With compaction at 50, a token at
        // 50 has seen them all and is good, while one at 49 might miss a deletion and has to start
        // over.
        if (!position || position->first != epoch || position->second < compactedSequence) {
            return Unexpected(
                cloudError(ErrorCode::ChangeTokenExpired, QStringLiteral("The change token has expired.")));
        }
        after = position->second;
    }
    limit = rules::pageSize(limit, m_options.limits);
    // Each side takes its own page in seq order before the two are merged: ordered only as a whole,
    // the planner reads and sorts every later change of the zone for each page (and compiles that
    // costly plan), so that a large zone's first download took time quadratic in its size.
    auto rows = m_connection->exec(
        "SELECT * FROM (SELECT name, seq, false, type, tag, created, modified, fields FROM nivolo_cloud.records"
        " WHERE owner = $1 AND zone = $2 AND seq > $3 AND seq > 0 ORDER BY seq LIMIT $4) r"
        " UNION ALL SELECT * FROM (SELECT name, seq, true, NULL::text, NULL::text, NULL::int8, NULL::int8,"
        " NULL::bytea FROM nivolo_cloud.tombstones"
        " WHERE owner = $1 AND zone = $2 AND seq > $3 AND seq > 0 ORDER BY seq LIMIT $4) t ORDER BY 2 LIMIT $4",
        {text(owner), text(zoneID.zoneName), int8(after), int8(limit + 1)});
    if (!rows) {
        return Unexpected(rows.error());
    }
    ZoneChanges result;
    const int count = rows->count();
    // The query asks for one row more than the page holds. With a limit of 100, a 101st row shows
    // that more is coming; it is not returned now and begins the next page.
    result.moreComing = count > limit;
    const int taken = std::min(count, limit);
    for (int row = 0; row < taken; ++row) {
        const auto name = rows->text(row, 0);
        // The third column tells tombstones from records. The columns after it are null for a
        // tombstone and are not read.
        if (rows->boolean(row, 2)) {
            result.deletedRecordIDs.append(RecordID{name, zoneID});
            continue;
        }
        auto record = recordFromRow(owner, zoneID.zoneName, name, rows->text(row, 3), rows->text(row, 4),
                                    rows->int64(row, 5), rows->int64(row, 6), rows->bytes(row, 7), std::nullopt);
        if (!record) {
            return Unexpected(record.error());
        }
        result.changedRecords.append(*record);
    }
    // With more to come, the token stops at the last row taken: for rows at 11, 14 and 20 and a
    // limit of 2 it is 14. On the last page it goes to the zone's own seq, which may lie past the
    // last row, for example after tombstones have been compacted.
    const auto position = result.moreComing ? rows->int64(taken - 1, 1) : currentSequence;
    result.changeToken = ServerChangeToken{encodeToken(epoch, position)};
    if (auto committed = transaction.commit(); !committed) {
        return Unexpected(committed.error());
    }
    return result;
}

Result<DatabaseChanges> PostgresCloudBackend::fetchDatabaseChanges(const ServerChangeToken& token, int limit)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    qint64 after = 0;
    if (!token.isNull()) {
        const auto position = decodeToken(token.data);
        // Tokens of this feed carry 0 where a zone's token has its epoch, so a token with any
        // other number there is refused as expired.
        if (!position || position->first != 0) {
            return Unexpected(
                cloudError(ErrorCode::ChangeTokenExpired, QStringLiteral("The change token has expired.")));
        }
        after = position->second;
    }
    limit = rules::pageSize(limit, m_options.limits);
    auto rows = m_connection->exec("SELECT seq, zone, deleted FROM nivolo_cloud.zone_changes"
                                   " WHERE owner = current_user AND seq > $1 ORDER BY seq LIMIT $2",
                                   {int8(after), int8(limit + 1)});
    if (!rows) {
        return Unexpected(rows.error());
    }
    DatabaseChanges result;
    // Starts at the old position, so an empty page returns a token that points to the same place.
    qint64 last = after;
    result.moreComing = rows->count() > limit;
    // The extra row of limit + 1 only sets moreComing. It is left out here, and last stays before
    // it, so the next call gets it.
    for (int row = 0; row < std::min(rows->count(), limit); ++row) {
        last = rows->int64(row, 0);
        const RecordZoneID zone{rows->text(row, 1), CurrentUserDefaultName};
        (rows->boolean(row, 2) ? result.deletedZoneIDs : result.changedZoneIDs).append(zone);
    }
    result.changeToken = ServerChangeToken{encodeToken(0, last)};
    return result;
}

Result<void> PostgresCloudBackend::saveSubscription(const Subscription& subscription)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    if (subscription.subscriptionID.isEmpty()) {
        return Unexpected(
            cloudError(ErrorCode::InvalidArguments, QStringLiteral("A subscription needs an identifier.")));
    }
    // Saving under an existing ID changes the zone it watches. A subscription without a zone is
    // stored as NULL, which fetchAllSubscriptions turns back into no zone.
    return m_connection->run(
        "INSERT INTO nivolo_cloud.subscriptions(owner, id, zone) VALUES (current_user, $1, $2)"
        " ON CONFLICT (owner, id) DO UPDATE SET zone = EXCLUDED.zone",
        {text(subscription.subscriptionID), subscription.zoneID ? text(subscription.zoneID->zoneName) : nullParam()});
}

Result<void> PostgresCloudBackend::deleteSubscription(const QString& subscriptionID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    auto removed = m_connection->exec("DELETE FROM nivolo_cloud.subscriptions WHERE owner = current_user AND id = $1",
                                      {text(subscriptionID)});
    if (!removed) {
        return Unexpected(removed.error());
    }
    // Unlike the deletion of a record, deleting a subscription that is not there is an error.
    if (removed->affected() == 0) {
        return Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("No such subscription.")));
    }
    return ok();
}

Result<QList<Subscription>> PostgresCloudBackend::fetchAllSubscriptions()
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    auto rows =
        m_connection->exec("SELECT id, zone FROM nivolo_cloud.subscriptions WHERE owner = current_user ORDER BY id");
    if (!rows) {
        return Unexpected(rows.error());
    }
    QList<Subscription> subscriptions;
    for (int row = 0; row < rows->count(); ++row) {
        Subscription subscription{rows->text(row, 0), std::nullopt};
        // NULL has to be tested before reading the text, as no zone and an empty zone name are
        // different things.
        if (!rows->isNull(row, 1)) {
            subscription.zoneID = RecordZoneID{rows->text(row, 1), CurrentUserDefaultName};
        }
        subscriptions.append(subscription);
    }
    return subscriptions;
}

Result<std::optional<CloudNotification>> PostgresCloudBackend::takeNotification()
{
    // Wake-ups say only that something happened. What is handed out comes from the notifications
    // table, so the pending ones can be dropped before asking it.
    m_connection->drainWakeUps();
    auto rows = m_connection->exec(
        "WITH next AS (SELECT n.seq, n.subscription, n.zone FROM nivolo_cloud.notifications n"
        "  JOIN nivolo_cloud.notification_cursors c ON c.owner = n.owner AND c.client = $1"
        "  WHERE n.owner = current_user AND n.seq > c.seq AND n.origin <> $1 ORDER BY n.seq LIMIT 1),"
        " moved AS (UPDATE nivolo_cloud.notification_cursors c SET seq = next.seq FROM next"
        "  WHERE c.owner = current_user AND c.client = $1)"
        " SELECT subscription, zone FROM next",
        {text(m_options.clientID)});
    if (!rows) {
        return Unexpected(rows.error());
    }
    // Also the answer when the rows past the cursor all come from this client. The cursor then
    // stays where it is, since the statement moves it only to a row it returns.
    if (rows->count() == 0) {
        return std::optional<CloudNotification>();
    }
    return std::optional<CloudNotification>(
        CloudNotification{rows->text(0, 0), RecordZoneID{rows->text(0, 1), CurrentUserDefaultName}});
}

Result<std::optional<CloudNotification>> PostgresCloudBackend::nextNotification()
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    return takeNotification();
}

Result<std::optional<CloudNotification>> PostgresCloudBackend::waitForNotification(std::chrono::milliseconds timeout)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // Looks at the table before waiting: a notification stored earlier needs no new wake-up to be
    // found. A timeout of 0 thus amounts to nextNotification.
    auto taken = takeNotification();
    if (!taken || taken->has_value()) {
        return taken;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Worked out anew in each round, so interrupted waits and wake-ups without a result for
        // this client do not extend the timeout. Less than a millisecond rounds down to 0 and ends
        // the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::optional<CloudNotification>();
        }
        // m_mutex stays locked during the wait, because a libpq connection serves one thread at a
        // time. Other calls on this backend wait until this one returns.
        pollfd descriptor{PQsocket(m_connection->handle()), POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, int(left.count()));
        // A signal that interrupts poll is no failure; the loop goes round with the time that is
        // left.
        if (ready < 0 && errno != EINTR) {
            return Unexpected(Error::posix(errno, QStringLiteral("poll")));
        }
        // A wake-up may stem from this client's own change, for which takeNotification returns
        // nothing. The wait then goes on.
        if (ready > 0 && m_connection->drainWakeUps()) {
            taken = takeNotification();
            if (!taken || taken->has_value()) {
                return taken;
            }
        } else if (ready > 0 && PQstatus(m_connection->handle()) != CONNECTION_OK) {
            return Unexpected(errorFromServer(m_connection->handle(), nullptr));
        }
    }
}

Result<void> PostgresCloudBackend::shareZone(const RecordZoneID& zoneID, const QString& participant, bool writable)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // The owner is refused as a participant, so a share always has two different users.
    // removeShare relies on this to tell an owner from a participant.
    if (ownerOf(zoneID) != m_options.userName || participant.isEmpty() || participant == m_options.userName) {
        return Unexpected(cloudError(ErrorCode::PermissionFailure,
                                     QStringLiteral("Only a zone's owner shares it, with another user.")));
    }
    auto offered = m_connection->exec(
        "INSERT INTO nivolo_cloud.shares(owner, zone, participant, writable) SELECT owner, name, $2, $3"
        " FROM nivolo_cloud.zones WHERE owner = current_user AND name = $1 ON CONFLICT DO NOTHING",
        {text(zoneID.zoneName), text(participant), boolean(writable)});
    if (!offered) {
        return Unexpected(offered.error());
    }
    // No inserted row means either that the zone is missing or that the share exists, and the
    // query below tells which. An existing share is left as it is, so offering it again does not
    // change whether it is writable.
    if (offered->affected() > 0) {
        return ok();
    }
    auto zone = m_connection->exec("SELECT 1 FROM nivolo_cloud.zones WHERE owner = current_user AND name = $1",
                                   {text(zoneID.zoneName)});
    if (!zone) {
        return Unexpected(zone.error());
    }
    return Unexpected(zone->count() == 0 ? zoneNotFound()
                                         : cloudError(ErrorCode::ServerRejectedRequest,
                                                      QStringLiteral("The zone is already shared with that user.")));
}

Result<void> PostgresCloudBackend::acceptShare(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    auto accepted = m_connection->exec("UPDATE nivolo_cloud.shares SET accepted = true"
                                       " WHERE owner = $1 AND zone = $2 AND participant = current_user",
                                       {text(ownerOf(zoneID)), text(zoneID.zoneName)});
    if (!accepted) {
        return Unexpected(accepted.error());
    }
    // The row count includes shares accepted before, so accepting twice succeeds. It is 0 when no
    // share of that zone was offered to this user.
    if (accepted->affected() == 0) {
        return Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("No such share was offered.")));
    }
    return ok();
}

Result<void> PostgresCloudBackend::removeShare(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // For the owner this ends the sharing with every participant; a participant gives up just
    // their own share.
    const bool owned = ownerOf(zoneID) == m_options.userName;
    auto removed = owned
                       ? m_connection->exec("DELETE FROM nivolo_cloud.shares WHERE owner = current_user AND zone = $1",
                                            {text(zoneID.zoneName)})
                       : m_connection->exec("DELETE FROM nivolo_cloud.shares"
                                            " WHERE owner = $1 AND zone = $2 AND participant = current_user",
                                            {text(ownerOf(zoneID)), text(zoneID.zoneName)});
    if (!removed) {
        return Unexpected(removed.error());
    }
    if (removed->affected() == 0) {
        return Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("No such share.")));
    }
    return ok();
}

Result<QList<SharedZone>> PostgresCloudBackend::acceptedShares()
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // The join supplies each zone's epoch and seq and leaves out shares whose zone no longer
    // exists. Offers not yet accepted are not listed.
    auto rows = m_connection->exec("SELECT s.owner, s.zone, s.writable, z.epoch, z.seq FROM nivolo_cloud.shares s"
                                   " JOIN nivolo_cloud.zones z ON z.owner = s.owner AND z.name = s.zone"
                                   " WHERE s.participant = current_user AND s.accepted ORDER BY 1, 2");
    if (!rows) {
        return Unexpected(rows.error());
    }
    QList<SharedZone> zones;
    for (int row = 0; row < rows->count(); ++row) {
        // The owner's name is kept as it is, without clientZoneID, since a share's owner is always
        // another user.
        zones.append(SharedZone{RecordZoneID{rows->text(row, 1), rows->text(row, 0)}, rows->boolean(row, 2),
                                rows->int64(row, 3), rows->int64(row, 4)});
    }
    return zones;
}

Result<QList<ShareParticipant>> PostgresCloudBackend::shareParticipants(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    // Offers that are still waiting are listed too, with accepted false.
    auto rows = m_connection->exec("SELECT participant, writable, accepted FROM nivolo_cloud.shares"
                                   " WHERE owner = current_user AND zone = $1 ORDER BY 1",
                                   {text(zoneID.zoneName)});
    if (!rows) {
        return Unexpected(rows.error());
    }
    QList<ShareParticipant> participants;
    for (int row = 0; row < rows->count(); ++row) {
        participants.append(ShareParticipant{rows->text(row, 0), rows->boolean(row, 1), rows->boolean(row, 2)});
    }
    return participants;
}

Result<void> PostgresCloudBackend::compactChangeHistory(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (auto connected = m_connection->reopen(); !connected) {
        return Unexpected(connected.error());
    }
    Transaction transaction(*m_connection);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    // Dropping the tombstones and raising compacted_seq belong in one transaction. If the
    // tombstones went alone, a client with an older token would not learn of those deletions,
    // whereas now fetchZoneChanges tells it that its token has expired.
    const QList<Param> zoneKey{text(ownerOf(zoneID)), text(zoneID.zoneName)};
    for (const char* sql : {"DELETE FROM nivolo_cloud.tombstones WHERE owner = $1 AND zone = $2",
                            "UPDATE nivolo_cloud.zones SET compacted_seq = seq WHERE owner = $1 AND name = $2"}) {
        if (auto done = m_connection->run(sql, zoneKey); !done) {
            return done;
        }
    }
    return transaction.commit();
}

} // namespace nvl::cloud

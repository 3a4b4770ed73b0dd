/*
 * Keeps zones, records, shares and change history in one SQLite file, and the contents of assets
 * as files in a folder beside it. Each record written or deleted takes a number from its zone's
 * counter; record tags, change tokens and pages of changes are built on those numbers. A modify
 * request plans its saves and deletions, checks references and only then writes, in one
 * transaction. The request methods lock m_mutex and share one connection with its cached
 * statements; the private helpers expect the lock to be held already. m_requestState remembers
 * epochs and counters for the length of one modify request.
 */
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/cloudkit/CloudBackendSupport.h"
#include "platform/cloudkit/CloudServerRules.h"

#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteTransaction.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>
#include <QTimeZone>

namespace nvl::cloud {

namespace {

// createSchema runs all of these at every open, so each must be repeatable. IF NOT EXISTS leaves
// an existing table as it is: a column added here does not reach older files. AUTOINCREMENT
// matters for zone_changes, where noteZoneChanged deletes a row and adds it anew. If the deleted
// row had the highest number, say 5, a plain key would give 5 again, and a client whose token
// already says 5 would miss the change; this way it becomes 6.
const char* const SchemaStatements[] = {
    "CREATE TABLE IF NOT EXISTS zones(owner TEXT NOT NULL, name TEXT NOT NULL, epoch INTEGER NOT NULL,"
    " seq INTEGER NOT NULL DEFAULT 0, compacted_seq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(owner, name))",
    "CREATE TABLE IF NOT EXISTS records(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,"
    " type TEXT NOT NULL, tag TEXT NOT NULL, created INTEGER NOT NULL, modified INTEGER NOT NULL,"
    " fields BLOB NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY(owner, zone, name))",
    "CREATE INDEX IF NOT EXISTS records_by_seq ON records(owner, zone, seq)",
    "CREATE TABLE IF NOT EXISTS tombstones(owner TEXT NOT NULL, zone TEXT NOT NULL, name TEXT NOT NULL,"
    " seq INTEGER NOT NULL, PRIMARY KEY(owner, zone, name))",
    "CREATE INDEX IF NOT EXISTS tombstones_by_seq ON tombstones(owner, zone, seq)",
    "CREATE TABLE IF NOT EXISTS refs(owner TEXT NOT NULL, zone TEXT NOT NULL, source TEXT NOT NULL,"
    " target TEXT NOT NULL, cascade INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS refs_by_source ON refs(owner, zone, source)",
    "CREATE INDEX IF NOT EXISTS refs_by_target ON refs(owner, zone, target)",
    "CREATE TABLE IF NOT EXISTS zone_changes(seq INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL,"
    " zone TEXT NOT NULL, deleted INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS subscriptions(owner TEXT NOT NULL, id TEXT NOT NULL, zone TEXT,"
    " PRIMARY KEY(owner, id))",
    "CREATE TABLE IF NOT EXISTS notifications(seq INTEGER PRIMARY KEY AUTOINCREMENT, owner TEXT NOT NULL,"
    " subscription TEXT NOT NULL, zone TEXT NOT NULL, origin TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS notification_cursors(owner TEXT NOT NULL, client TEXT NOT NULL,"
    " seq INTEGER NOT NULL, PRIMARY KEY(owner, client))",
    "CREATE TABLE IF NOT EXISTS shares(owner TEXT NOT NULL, zone TEXT NOT NULL, participant TEXT NOT NULL,"
    " writable INTEGER NOT NULL, accepted INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(owner, zone, participant))",
};

using backend::decodeToken;
using backend::encodeToken;
using backend::fromMilliseconds;
using backend::requestBytes;
using backend::zoneNotFound;

} // namespace

// One row of the records table, with the owner under their real name and assets as bare file
// names; recordFromStored turns it into what the client sees. storedRecord and modifyRecords fill
// it by position, so the order of the fields must not change without them.
struct SqliteCloudBackend::StoredRecord {
    QString owner;
    QString zone;
    QString name;
    QString type;
    QString tag;
    qint64 created = 0;
    qint64 modified = 0;
    QByteArray fields;
};

// What a modify request will do, worked out before anything is written.
struct SqliteCloudBackend::ModifyPlan {
    // A save that passed planSaves. checkReferences comes later and can still lead to an error for
    // its ID, in which case applyPlan leaves it out.
    struct Save {
        Record record; // as it will be stored, assets already copied
        bool exists = false;
        // Creation time of the record already stored, in milliseconds. It is 0 for a new record,
        // and applyPlan then uses the time of the request.
        qint64 created = 0;
        QByteArray encoded; // its fields as stored, once worked out
    };
    QList<Save> saves;
    // The deletions asked for, without those that follow by cascade; this list goes back to the
    // caller.
    QList<RecordID> deletes;
    // The deletions with everything they cascade to, by owner and zone.
    QSet<RecordID> deletedClosure;
    // Refusals by item. A save whose ID stands here is not written.
    QHash<RecordID, Error> errors;
};

SqliteCloudBackend::SqliteCloudBackend(Options options, std::unique_ptr<SqliteDatabase> database)
    : m_options(std::move(options)), m_database(std::move(database))
{
}

SqliteCloudBackend::~SqliteCloudBackend() = default;

Result<std::unique_ptr<SqliteCloudBackend>> SqliteCloudBackend::open(const Options& options)
{
    // The placeholder cannot be a real user name: ownerOf and clientZoneID translate between the
    // two, and the translation needs them to differ.
    if (options.userName.isEmpty() || options.userName == CurrentUserDefaultName) {
        return Unexpected(cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No user name is configured.")));
    }
    auto database = SqliteDatabase::open(options.path, false);
    if (!database) {
        return Unexpected(database.error());
    }
    std::unique_ptr<SqliteCloudBackend> backend(new SqliteCloudBackend(options, std::move(*database)));
    if (auto created = backend->createSchema(); !created) {
        return Unexpected(created.error());
    }
    if (!QDir().mkpath(backend->assetsFolder())) {
        return Unexpected(Error::posix(EACCES, backend->assetsFolder()));
    }
    // Assets lie here as unchanged copies of the users' files, so only the account that runs the
    // program is given access.
    QFile::setPermissions(backend->assetsFolder(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return backend;
}

Result<void> SqliteCloudBackend::createSchema()
{
    if (auto wal = m_database->execute(QStringLiteral("PRAGMA journal_mode=WAL")); !wal) {
        return wal;
    }
    if (auto timeout = m_database->execute(QStringLiteral("PRAGMA busy_timeout=10000")); !timeout) {
        return timeout;
    }
    // Tables, indexes and the cursor row are made in one transaction, so a failure part-way leaves
    // no half-built schema behind.
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    for (const char* statement : SchemaStatements) {
        if (auto done = m_database->execute(QString::fromLatin1(statement)); !done) {
            return done;
        }
    }
    // A client first seen now is told of changes from now on: it fetches everything else anyway.
    auto cursor =
        m_database->cached(QStringLiteral("INSERT OR IGNORE INTO notification_cursors(owner, client, seq)"
                                          " SELECT ?1, ?2, COALESCE(MAX(seq), 0) FROM notifications WHERE owner = ?1"),
                           {m_options.userName, m_options.clientID});
    // MAX without GROUP BY gives a row even when there are no notifications, so a new client gets
    // a cursor at 0 in that case. OR IGNORE keeps the cursor of a client that was here before, and
    // with it the notifications it has yet to read.
    if (!cursor) {
        return Unexpected(cursor.error());
    }
    if (auto ran = (*cursor)->run(); !ran) {
        return ran;
    }
    return transaction.commit();
}

// Derived from the database's path: /data/cloud.db has its assets in /data/cloud.db.assets. The
// two belong together and must be moved or copied together.
QString SqliteCloudBackend::assetsFolder() const
{
    return m_options.path + QStringLiteral(".assets");
}

// Rows hold real user names, while a client calls itself by the placeholder. Queries must
// therefore bind the owner through this method: for the user u1 the placeholder becomes u1, and u2
// stays u2.
QString SqliteCloudBackend::ownerOf(const RecordZoneID& zoneID) const
{
    return zoneID.ownerName == CurrentUserDefaultName ? m_options.userName : zoneID.ownerName;
}

// The way back from ownerOf. Zone IDs made from rows need it, or the client would see its own
// zones under its real name and not recognise them.
RecordZoneID SqliteCloudBackend::clientZoneID(const QString& owner, const QString& zoneName) const
{
    return RecordZoneID{zoneName, owner == m_options.userName ? CurrentUserDefaultName : owner};
}

// Has three outcomes: an error when the read failed, an empty value when there is no such zone,
// and otherwise the epoch. In a modify request the answer is remembered, a missing zone included,
// so 200 records of one zone need one read. This holds because a modify request neither makes nor
// deletes zones.
Result<std::optional<qint64>> SqliteCloudBackend::zoneEpoch(const RecordZoneID& zoneID)
{
    const std::pair key{ownerOf(zoneID), zoneID.zoneName};
    if (m_requestState) {
        const auto known = m_requestState->epochs.constFind(key);
        if (known != m_requestState->epochs.constEnd()) {
            return *known;
        }
    }
    auto epoch = readZoneEpoch(zoneID);
    if (epoch && m_requestState) {
        m_requestState->epochs.insert(key, *epoch);
    }
    return epoch;
}

Result<std::optional<qint64>> SqliteCloudBackend::readZoneEpoch(const RecordZoneID& zoneID)
{
    auto statement = m_database->cached(QStringLiteral("SELECT epoch FROM zones WHERE owner = ? AND name = ?"),
                                        {ownerOf(zoneID), zoneID.zoneName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    std::optional<qint64> epoch;
    // Owner and name are the primary key, so at most one row comes, and none leaves `epoch` empty.
    // The reset stands before the error check so that a failed read, too, leaves the cached
    // statement free for its next use and holds no read lock.
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) { epoch = row.int64(0); });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return epoch;
}

Result<QList<RecordZoneID>> SqliteCloudBackend::fetchAllZones()
{
    // Lists the zones this user owns; zones of other owners in the same file are left out.
    std::scoped_lock lock(m_mutex);
    auto statement = m_database->cached(QStringLiteral("SELECT name FROM zones WHERE owner = ? ORDER BY name"),
                                        {m_options.userName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    QList<RecordZoneID> zones;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        zones.append(RecordZoneID{row.text(0), CurrentUserDefaultName});
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return zones;
}

Result<void> SqliteCloudBackend::saveZone(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    // Compares the translated owner, so the user may be named by the placeholder or by their real
    // name.
    if (!zoneID.isValid() || ownerOf(zoneID) != m_options.userName) {
        return Unexpected(
            cloudError(ErrorCode::PermissionFailure, QStringLiteral("Zones can only be made by their owner.")));
    }
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    auto existing = zoneEpoch(zoneID);
    if (!existing) {
        return Unexpected(existing.error());
    }
    // Saving a zone that exists succeeds and changes nothing: the epoch stays, so tokens already
    // handed out remain valid, and nobody is notified.
    if (*existing) {
        return transaction.commit();
    }
    // A new epoch, so that tokens of an earlier zone of the same name are recognised as stale.
    const auto epoch = QDateTime::currentMSecsSinceEpoch();
    // Both counters start at their default of 0, so the first record saved in the zone gets number
    // 1.
    auto insert = m_database->cached(QStringLiteral("INSERT INTO zones(owner, name, epoch) VALUES (?, ?, ?)"),
                                     {m_options.userName, zoneID.zoneName, epoch});
    if (!insert) {
        return Unexpected(insert.error());
    }
    if (auto ran = (*insert)->run(); !ran) {
        return ran;
    }
    if (auto noted = noteZoneChanged(m_options.userName, zoneID.zoneName, false); !noted) {
        return noted;
    }
    return transaction.commit();
}

Result<void> SqliteCloudBackend::deleteZone(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    if (ownerOf(zoneID) != m_options.userName) {
        return Unexpected(
            cloudError(ErrorCode::PermissionFailure, QStringLiteral("Zones can only be deleted by their owner.")));
    }
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    auto existing = zoneEpoch(zoneID);
    if (!existing) {
        return Unexpected(existing.error());
    }
    if (!*existing) {
        return Unexpected(zoneNotFound());
    }
    // The tables have no foreign keys, so each one is cleared here. The zone's name is in the
    // column `name` of zones and in `zone` elsewhere. A new table that holds contents of zones
    // must be added to this list, or a zone made again under the same name would start with old
    // rows.
    for (const auto* table : {"zones", "records", "tombstones", "refs", "shares"}) {
        const auto column =
            QString::fromLatin1(table) == QLatin1String("zones") ? QStringLiteral("name") : QStringLiteral("zone");
        auto statement = m_database->cached(
            QStringLiteral("DELETE FROM %1 WHERE owner = ? AND %2 = ?").arg(QString::fromLatin1(table), column),
            {m_options.userName, zoneID.zoneName});
        if (!statement) {
            return Unexpected(statement.error());
        }
        if (auto ran = (*statement)->run(); !ran) {
            return ran;
        }
    }
    // The entry in zone_changes outlives the zone itself; fetchDatabaseChanges reports the
    // deletion from it.
    if (auto noted = noteZoneChanged(m_options.userName, zoneID.zoneName, true); !noted) {
        return noted;
    }
    return transaction.commit();
}

// Reads a record's row as it is, or gives an empty value when there is none. It does not look at
// the zone, so a caller that must tell a missing zone from a missing record asks zoneEpoch first.
Result<std::optional<SqliteCloudBackend::StoredRecord>> SqliteCloudBackend::storedRecord(const RecordID& recordID)
{
    const auto owner = ownerOf(recordID.zoneID);
    auto statement = m_database->cached(
        QStringLiteral(
            "SELECT type, tag, created, modified, fields FROM records WHERE owner = ? AND zone = ? AND name = ?"),
        {owner, recordID.zoneID.zoneName, recordID.recordName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    std::optional<StoredRecord> stored;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        stored = StoredRecord{owner,
                              recordID.zoneID.zoneName,
                              recordID.recordName,
                              row.text(0),
                              row.text(1),
                              row.int64(2),
                              row.int64(3),
                              row.blob(4)};
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return stored;
}

// Turns a row into the record the client sees: drops the fields not asked for, gives assets their
// full path, puts references into the zone as the client names it, then sets tag and dates. A
// parent reference is kept whatever keys were asked for. modifyRecords builds its answer here too,
// so saved and fetched records look alike.
Result<Record> SqliteCloudBackend::recordFromStored(const StoredRecord& stored, const std::optional<QStringList>& keys)
{
    auto decoded = Record::decodeFields(stored.fields);
    if (!decoded) {
        return Unexpected(decoded.error());
    }
    Record record(stored.type, RecordID{stored.name, clientZoneID(stored.owner, stored.zone)});
    for (auto it = decoded->fields.begin(); it != decoded->fields.end();) {
        if (keys && !keys->contains(it.key())) {
            // erase returns the element that follows, so the loop must go on without the increment
            // below, or it would skip one.
            it = decoded->fields.erase(it);
            continue;
        }
        if (it.value().metaType() == QMetaType::fromType<Asset>()) {
            // The row holds just the name that storeAsset gave the file. The folder is added on
            // reading, so stored records do not depend on where the database lies.
            it.value() =
                QVariant::fromValue(Asset{assetsFolder() + QLatin1Char('/') + it.value().value<Asset>().fileURL});
        }
        ++it;
    }
    // References name zones by their owner as this client sees them.
    auto localise = [&](Reference& reference) { reference.recordID.zoneID = clientZoneID(stored.owner, stored.zone); };
    // References are taken to lie in their record's own zone, as in the refs table, so the zone
    // comes from the row and replaces the one in the encoded field. They can stand alone or inside
    // a list.
    for (auto& value : decoded->fields) {
        if (value.metaType() == QMetaType::fromType<Reference>()) {
            auto reference = value.value<Reference>();
            localise(reference);
            value = QVariant::fromValue(reference);
        } else if (value.metaType() == QMetaType::fromType<QVariantList>()) {
            auto list = value.toList();
            for (auto& element : list) {
                if (element.metaType() == QMetaType::fromType<Reference>()) {
                    auto reference = element.value<Reference>();
                    localise(reference);
                    element = QVariant::fromValue(reference);
                }
            }
            // toList gave a copy, so the changed list has to be put back.
            value = list;
        }
    }
    if (decoded->parent) {
        localise(*decoded->parent);
    }
    record.setFieldsFromServer(std::move(*decoded));
    record.setSystemFields(stored.tag, fromMilliseconds(stored.created), fromMilliseconds(stored.modified));
    return record;
}

// What concerns a single record, such as no access, no zone, no such record or fields that cannot
// be decoded, becomes the result of that ID. A failure to read the database ends the whole
// request. An ID given twice has one entry in the answer.
Result<QHash<RecordID, Result<Record>>> SqliteCloudBackend::fetchRecords(const QList<RecordID>& recordIDs,
                                                                         const std::optional<QStringList>& desiredKeys)
{
    std::scoped_lock lock(m_mutex);
    if (auto tooMany = rules::fetchLimitError(recordIDs.size(), m_options.limits)) {
        return Unexpected(*tooMany);
    }
    QHash<RecordID, Result<Record>> results;
    for (const auto& id : recordIDs) {
        auto denied = zoneAccessError(id.zoneID, false);
        if (!denied) {
            return Unexpected(denied.error());
        }
        if (*denied) {
            results.insert(id, Unexpected(**denied));
            continue;
        }
        auto epoch = zoneEpoch(id.zoneID);
        if (!epoch) {
            return Unexpected(epoch.error());
        }
        // Comes before the search for the record, so that the client can tell a missing zone from
        // a missing record.
        if (!*epoch) {
            results.insert(id, Unexpected(zoneNotFound()));
            continue;
        }
        auto stored = storedRecord(id);
        if (!stored) {
            return Unexpected(stored.error());
        }
        if (!*stored) {
            results.insert(id, Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("Record not found"))));
            continue;
        }
        results.insert(id, recordFromStored(**stored, desiredKeys));
    }
    return results;
}

// Copies the file into the assets folder under the SHA-256 of its contents and returns an asset
// that holds just this name. Equal contents share one file, whichever record or user they come
// from.
Result<QVariant> SqliteCloudBackend::storeAsset(const Asset& asset)
{
    QFile source(asset.fileURL);
    if (!source.open(QIODevice::ReadOnly)) {
        return Unexpected(cloudError(ErrorCode::AssetFileNotFound, QStringLiteral("The asset file cannot be read.")));
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&source)) {
        return Unexpected(cloudError(ErrorCode::AssetFileNotFound, QStringLiteral("The asset file cannot be read.")));
    }
    const auto name = QString::fromLatin1(hash.result().toHex());
    const auto target = assetsFolder() + QLatin1Char('/') + name;
    // The name is the hash of the contents, so a file that is already there needs no second copy.
    if (!QFileInfo::exists(target)) {
        // Hashing has read the file to its end; without going back to the start the copy would be
        // empty.
        source.seek(0);
        // QSaveFile writes to a temporary file and renames it on commit. An interrupted copy
        // therefore never stands under the final name, where the check above would take it for a
        // complete one.
        QSaveFile copy(target);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(source.readAll()) < 0 || !copy.commit()) {
            return Unexpected(cloudError(ErrorCode::InternalError, QStringLiteral("The asset cannot be stored.")));
        }
    }
    return QVariant::fromValue(Asset{name});
}

// Decides for each record whether it may be saved and what will be stored, without writing to the
// database. A refusal goes into plan.errors and the loop goes on, so the client learns of all
// refused items at once. The method itself fails only when the work cannot continue, as when a
// read fails.
Result<void> SqliteCloudBackend::planSaves(const ModifyRequest& request, ModifyPlan& plan)
{
    for (const auto& record : request.recordsToSave) {
        const auto& id = record.recordID();
        // Two levels of failure: the outer one means the check could not be made and ends the
        // request, the inner one refuses this record. A record with an invalid ID is refused
        // without asking about its zone.
        auto denied = id.isValid() ? zoneAccessError(id.zoneID, true)
                                   : Result<std::optional<Error>>(rules::invalidRecord(record));
        if (!denied) {
            return Unexpected(denied.error());
        }
        if (*denied) {
            plan.errors.insert(id, **denied);
            continue;
        }
        auto epoch = zoneEpoch(id.zoneID);
        if (!epoch) {
            return Unexpected(epoch.error());
        }
        if (!*epoch) {
            plan.errors.insert(id, zoneNotFound());
            continue;
        }
        auto existing = storedRecord(id);
        if (!existing) {
            return Unexpected(existing.error());
        }
        // The rule gets the stored tag, or nothing for a new record, and a function that decodes
        // the stored record if the rule wants it. That function dereferences `existing`, so it may
        // be called only when there is a stored record.
        auto refused =
            rules::saveRefusal(record, request.savePolicy, *existing ? std::optional((*existing)->tag) : std::nullopt,
                               [&] { return recordFromStored(**existing, std::nullopt); });
        if (!refused) {
            return Unexpected(refused.error());
        }
        if (*refused) {
            plan.errors.insert(id, **refused);
            continue;
        }
        auto fields = rules::fieldsToStore(record, request.savePolicy, *existing ? &(*existing)->fields : nullptr);
        if (!fields) {
            return Unexpected(fields.error());
        }
        auto& stored = *fields;
        std::optional<Error> assetError;
        for (auto& value : stored.fields) {
            // Once an asset has failed the record is refused, so its remaining assets are not
            // copied.
            if (value.metaType() != QMetaType::fromType<Asset>() || assetError) {
                continue;
            }
            auto copied = storeAsset(value.value<Asset>());
            if (copied) {
                // From here on the field names the copy in the assets folder and no longer the
                // client's file.
                value = *copied;
            } else {
                assetError = copied.error();
            }
        }
        if (assetError) {
            plan.errors.insert(id, *assetError);
            continue;
        }
        Record planned(record.recordType(), id);
        planned.setFieldsFromServer(std::move(stored));
        // Whether the record exists is noted now, before anything is written; applyPlan goes by it
        // for the creation time, the tombstone and the old references.
        plan.saves.append({std::move(planned), existing->has_value(), *existing ? (*existing)->created : 0, {}});
    }
    return ok();
}

// Checks access and zone for each deletion, then works out what goes with them. Whether the record
// exists is not asked: deleting a missing one is no error, and applyPlan finds nothing to remove.
Result<void> SqliteCloudBackend::planDeletes(const ModifyRequest& request, ModifyPlan& plan)
{
    for (const auto& id : request.recordIDsToDelete) {
        auto denied = zoneAccessError(id.zoneID, true);
        if (!denied) {
            return Unexpected(denied.error());
        }
        if (*denied) {
            plan.errors.insert(id, **denied);
            continue;
        }
        auto epoch = zoneEpoch(id.zoneID);
        if (!epoch) {
            return Unexpected(epoch.error());
        }
        if (!*epoch) {
            plan.errors.insert(id, zoneNotFound());
            continue;
        }
        plan.deletes.append(id);
    }
    // The function answers one question: which records refer to these targets in such a way that
    // they go with them. If a page refers like this to its chapter and the chapter to its book,
    // deleting the book takes all three.
    auto closure = rules::deletionClosure(plan.deletes, [&](const QList<RecordID>& targets) -> Result<QList<RecordID>> {
        QList<RecordID> sources;
        for (const auto& id : targets) {
            auto statement = m_database->cached(
                QStringLiteral("SELECT source FROM refs WHERE owner = ? AND zone = ? AND target = ? AND cascade = 1"),
                {ownerOf(id.zoneID), id.zoneID.zoneName, id.recordName});
            if (!statement) {
                return Unexpected(statement.error());
            }
            auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
                // The refs table holds links within one zone, so the source is in the zone of its
                // target.
                sources.append(RecordID{row.text(0), id.zoneID});
            });
            (*statement)->reset();
            if (!read) {
                return Unexpected(read.error());
            }
        }
        return sources;
    });
    if (!closure) {
        return Unexpected(closure.error());
    }
    plan.deletedClosure = std::move(*closure);
    return ok();
}

// Runs after planSaves and planDeletes, as it needs the list of saves and the closure of the
// deletions. Its two functions answer for the state before this request writes: whether the parent
// is stored, and whether the request is about to delete it.
Result<void> SqliteCloudBackend::checkReferences(ModifyPlan& plan)
{
    // The pointers refer to elements of plan.saves, so that list must not grow or shrink until the
    // check is done.
    QList<const Record*> saves;
    for (const auto& save : std::as_const(plan.saves)) {
        saves.append(&save.record);
    }
    return rules::checkParents(
        saves, plan.errors,
        [&](const RecordID& parent) -> Result<bool> {
            auto stored = storedRecord(parent);
            if (!stored) {
                return Unexpected(stored.error());
            }
            return stored->has_value();
        },
        [&](const RecordID& parent) { return plan.deletedClosure.contains(parent); });
}

// Gives the next number of the zone's counter. With 7 in the zone's row, three writes of one
// modify request get 8, 9 and 10, and applyPlan then stores 10 in a single update. The numbers of
// a zone only grow, which is what lets a token say that everything up to its position has been
// seen.
Result<qint64> SqliteCloudBackend::nextSequence(const QString& owner, const QString& zone)
{
    // Within a modify request the zone's counter is kept here and written back once.
    if (m_requestState) {
        const std::pair key{owner, zone};
        auto known = m_requestState->sequences.find(key);
        if (known == m_requestState->sequences.end()) {
            auto read =
                m_database->cached(QStringLiteral("SELECT seq FROM zones WHERE owner = ? AND name = ?"), {owner, zone});
            if (!read) {
                return Unexpected(read.error());
            }
            qint64 current = 0;
            auto rows = (*read)->forEachRow([&](const SqliteStatement& row) { current = row.int64(0); });
            (*read)->reset();
            if (!rows) {
                return Unexpected(rows.error());
            }
            known = m_requestState->sequences.insert(key, current);
        }
        return ++*known;
    }
    auto bump = m_database->cached(QStringLiteral("UPDATE zones SET seq = seq + 1 WHERE owner = ? AND name = ?"),
                                   {owner, zone});
    if (!bump) {
        return Unexpected(bump.error());
    }
    if (auto ran = (*bump)->run(); !ran) {
        return Unexpected(ran.error());
    }
    auto read = m_database->cached(QStringLiteral("SELECT seq FROM zones WHERE owner = ? AND name = ?"), {owner, zone});
    if (!read) {
        return Unexpected(read.error());
    }
    qint64 sequence = 0;
    auto rows = (*read)->forEachRow([&](const SqliteStatement& row) { sequence = row.int64(0); });
    (*read)->reset();
    if (!rows) {
        return Unexpected(rows.error());
    }
    return sequence;
}

// Has to run inside the caller's transaction, so that the news of a change is committed together
// with the change or not at all.
Result<void> SqliteCloudBackend::noteZoneChanged(const QString& owner, const QString& zone, bool deleted)
{
    // Deleting the zone's earlier entry keeps zone_changes at one row per zone with the newest
    // number, so a client that missed ten changes hears of the zone once. Notifications do add up,
    // one for each subscription to this zone or, with a NULL zone, to all zones of the owner.
    // `origin` records the client that made the change, and nextNotification passes over a
    // client's own.
    const std::pair<QString, QVariantList> statements[] = {
        {QStringLiteral("DELETE FROM zone_changes WHERE owner = ? AND zone = ?"), {owner, zone}},
        {QStringLiteral("INSERT INTO zone_changes(owner, zone, deleted) VALUES (?, ?, ?)"), {owner, zone, deleted}},
        {QStringLiteral("INSERT INTO notifications(owner, subscription, zone, origin)"
                        " SELECT owner, id, ?, ? FROM subscriptions WHERE owner = ? AND (zone IS NULL OR zone = ?)"),
         {zone, m_options.clientID, owner, zone}},
    };
    for (const auto& [sql, bindings] : statements) {
        auto statement = m_database->cached(sql, bindings);
        if (!statement) {
            return Unexpected(statement.error());
        }
        if (auto ran = (*statement)->run(); !ran) {
            return ran;
        }
    }
    return ok();
}

// Writes the plan inside the transaction of modifyRecords and needs m_requestState to be set.
// Deletions come before saves, so a record that the request both deletes, perhaps by cascade, and
// saves ends up stored. A failure returns at once and leaves the transaction uncommitted.
Result<void> SqliteCloudBackend::applyPlan(ModifyPlan& plan)
{
    auto run = [&](const QString& sql, const QVariantList& bindings) -> Result<void> {
        auto statement = m_database->cached(sql, bindings);
        if (!statement) {
            return Unexpected(statement.error());
        }
        return (*statement)->run();
    };
    QSet<std::pair<QString, QString>> touchedZones;
    for (const auto& id : std::as_const(plan.deletedClosure)) {
        const auto owner = ownerOf(id.zoneID);
        const auto& zone = id.zoneID.zoneName;
        auto removed = run(QStringLiteral("DELETE FROM records WHERE owner = ? AND zone = ? AND name = ?"),
                           {owner, zone, id.recordName});
        if (!removed) {
            return removed;
        }
        // changes() speaks of the last statement, so it has to be asked straight after the delete.
        // When nothing was removed there was no such record: it takes no number, leaves no
        // tombstone and does not mark the zone as changed.
        if (m_database->changes() == 0) {
            continue;
        }
        auto sequence = nextSequence(owner, zone);
        if (!sequence) {
            return Unexpected(sequence.error());
        }
        // A deleted record refers to nothing any more, so its links go. The tombstone carries the
        // new number, which is how clients with an older token learn of the deletion.
        for (const auto& [sql, bindings] : {
                 std::pair{QStringLiteral("DELETE FROM refs WHERE owner = ? AND zone = ? AND source = ?"),
                           QVariantList{owner, zone, id.recordName}},
                 std::pair{
                     QStringLiteral("INSERT OR REPLACE INTO tombstones(owner, zone, name, seq) VALUES (?, ?, ?, ?)"),
                     QVariantList{owner, zone, id.recordName, *sequence}},
             }) {
            if (auto done = run(sql, bindings); !done) {
                return done;
            }
        }
        touchedZones.insert({owner, zone});
    }
    // Taken once, so that all records of the request get the same modification date.
    const auto now = QDateTime::currentMSecsSinceEpoch();
    for (auto& save : plan.saves) {
        const auto& id = save.record.recordID();
        // An item can be planned first and refused by the reference check afterwards. It is passed
        // over here while the others are saved.
        if (plan.errors.contains(id)) {
            continue;
        }
        const auto owner = ownerOf(id.zoneID);
        const auto& zone = id.zoneID.zoneName;
        auto epoch = zoneEpoch(id.zoneID);
        auto sequence = nextSequence(owner, zone);
        if (!epoch || !sequence) {
            return Unexpected(!epoch ? epoch.error() : sequence.error());
        }
        // Epoch and number in base 36: epoch 1000 and number 36 give "rs-10". A new number makes a
        // new tag with each save, and the epoch keeps a zone made again from repeating the tags of
        // the earlier one.
        const auto tag = QStringLiteral("%1-%2").arg(epoch->value_or(0), 0, 36).arg(*sequence, 0, 36);
        const auto created = save.exists ? save.created : now;
        // The bytes are kept in the plan because modifyRecords needs the same ones for its answer.
        if (save.encoded.isEmpty()) {
            save.encoded = save.record.encodedFields();
        }
        auto written =
            run(QStringLiteral("INSERT OR REPLACE INTO records(owner, zone, name, type, tag, created, modified,"
                               " fields, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {owner, zone, id.recordName, save.record.recordType(), tag, created, now, save.encoded, *sequence});
        if (!written) {
            return written;
        }
        // A tombstone stands only where no record does; an existing record's references are replaced.
        const bool deletedNow = plan.deletedClosure.contains(id);
        // If this request has just deleted the record, its links are gone and a fresh tombstone
        // stands, so it is treated like a new record. Left in place, the tombstone would make
        // fetchZoneChanges report the record as changed and as deleted.
        if (!save.exists || deletedNow) {
            if (auto done = run(QStringLiteral("DELETE FROM tombstones WHERE owner = ? AND zone = ? AND name = ?"),
                                {owner, zone, id.recordName});
                !done) {
                return done;
            }
        }
        if (save.exists && !deletedNow) {
            if (auto done = run(QStringLiteral("DELETE FROM refs WHERE owner = ? AND zone = ? AND source = ?"),
                                {owner, zone, id.recordName});
                !done) {
                return done;
            }
        }
        // Only delete-self references are looked up; one row per target.
        QSet<QString> targets;
        // The target is stored by name alone, since the link counts as lying in this record's
        // zone. Two fields that refer to the same target give one row.
        for (const auto& reference : save.record.references()) {
            if (reference.action != Reference::Action::DeleteSelf || targets.contains(reference.recordID.recordName)) {
                continue;
            }
            targets.insert(reference.recordID.recordName);
            auto linked =
                run(QStringLiteral("INSERT INTO refs(owner, zone, source, target, cascade) VALUES (?, ?, ?, ?, 1)"),
                    {owner, zone, id.recordName, reference.recordID.recordName});
            if (!linked) {
                return linked;
            }
        }
        // The tag and dates go into the plan's record, from which modifyRecords takes them for the
        // result.
        save.record.setSystemFields(tag, fromMilliseconds(created), fromMilliseconds(now));
        touchedZones.insert({owner, zone});
    }
    // All numbers have been given out by now, so each counter is stored once. Without this the
    // next request would hand out the same numbers again, and clients whose tokens are past them
    // would miss its changes.
    for (auto it = m_requestState->sequences.cbegin(); it != m_requestState->sequences.cend(); ++it) {
        if (auto stored = run(QStringLiteral("UPDATE zones SET seq = ? WHERE owner = ? AND name = ?"),
                              {it.value(), it.key().first, it.key().second});
            !stored) {
            return stored;
        }
    }
    // Done once per zone, not per record: saving 100 records in one zone makes one notification
    // for each matching subscription.
    for (const auto& [owner, zone] : std::as_const(touchedZones)) {
        if (auto noted = noteZoneChanged(owner, zone, false); !noted) {
            return noted;
        }
    }
    return ok();
}

// Takes a request through planning, checking, writing and commit, then builds the answer. Refused
// items are reported in the result's errors, while a failed result means that the request as a
// whole could not be carried through.
Result<ModifyResult> SqliteCloudBackend::modifyRecords(const ModifyRequest& request, const ItemProgress& progress)
{
    std::scoped_lock lock(m_mutex);
    // Both the number of items and their size are judged before the transaction begins, so a
    // request that is too large does not touch the database.
    if (rules::exceedsItemLimit(request, m_options.limits) || requestBytes(request) > m_options.limits.maximumBytes) {
        return Unexpected(rules::requestTooLarge());
    }
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return Unexpected(begun.error());
    }
    // What is remembered here is right only while this transaction runs. `forget` clears it on
    // every way out, errors included; otherwise a failed request would leave behind counters for
    // writes that never took place, and later calls would use them.
    m_requestState.emplace();
    struct Forget {
        std::optional<RequestState>& state;
        ~Forget() { state.reset(); }
    } forget{m_requestState};
    ModifyPlan plan;
    for (auto step : {&SqliteCloudBackend::planSaves, &SqliteCloudBackend::planDeletes}) {
        if (auto planned = (this->*step)(request, plan); !planned) {
            return Unexpected(planned.error());
        }
    }
    if (auto checked = checkReferences(plan); !checked) {
        return Unexpected(checked.error());
    }
    ModifyResult result;
    result.errors = rules::itemErrors(request, plan.errors);
    // When the request fails as a whole, the plan is emptied and the normal path goes on.
    // applyPlan then has nothing to write, and the answer holds errors without saved or deleted
    // records.
    if (rules::failsWhole(request, plan.errors)) {
        plan.saves.clear();
        plan.deletes.clear();
        plan.deletedClosure.clear();
    }
    if (auto applied = applyPlan(plan); !applied) {
        return Unexpected(applied.error());
    }
    if (auto committed = transaction.commit(); !committed) {
        return Unexpected(committed.error());
    }
    // The answer is made from the stored form, as a fetch would make it. Assets thus point to the
    // copies in the assets folder and not to the client's files, and references carry the zone as
    // the client names it.
    for (const auto& save : std::as_const(plan.saves)) {
        if (result.errors.contains(save.record.recordID())) {
            continue;
        }
        StoredRecord stored{ownerOf(save.record.recordID().zoneID),
                            save.record.recordID().zoneID.zoneName,
                            save.record.recordID().recordName,
                            save.record.recordType(),
                            save.record.recordChangeTag(),
                            save.record.creationDate().toMSecsSinceEpoch(),
                            save.record.modificationDate().toMSecsSinceEpoch(),
                            save.encoded};
        auto record = recordFromStored(stored, std::nullopt);
        if (!record) {
            return Unexpected(record.error());
        }
        result.savedRecords.append(*record);
    }
    // Names the deletions that were asked for, even where there was no such record. Records that
    // went by cascade are not listed here; their tombstones bring them to clients through
    // fetchZoneChanges.
    result.deletedRecordIDs = plan.deletes;
    rules::reportProgress(result, progress);
    return result;
}

// Merges live records and tombstones in the order of their numbers and returns one page of them. A
// record changed five times since the token appears once, in its present state, because its row
// carries just the newest number.
Result<ZoneChanges> SqliteCloudBackend::fetchZoneChanges(const RecordZoneID& zoneID, const ServerChangeToken& token,
                                                         int limit)
{
    std::scoped_lock lock(m_mutex);
    const auto owner = ownerOf(zoneID);
    auto denied = zoneAccessError(zoneID, false);
    if (!denied || *denied) {
        return Unexpected(!denied ? denied.error() : **denied);
    }
    auto zone =
        m_database->cached(QStringLiteral("SELECT epoch, seq, compacted_seq FROM zones WHERE owner = ? AND name = ?"),
                           {owner, zoneID.zoneName});
    if (!zone) {
        return Unexpected(zone.error());
    }
    std::optional<std::array<qint64, 3>> state;
    auto read = (*zone)->forEachRow([&](const SqliteStatement& row) {
        state = std::array{row.int64(0), row.int64(1), row.int64(2)};
    });
    (*zone)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    if (!state) {
        return Unexpected(zoneNotFound());
    }
    const auto [epoch, currentSequence, compactedSequence] = *state;
    qint64 after = 0;
    if (!token.isNull()) {
        const auto position = decodeToken(token.data);
        // The epoch must match, since a different one means that the zone was deleted and made
        // again. A position below compacted_seq is refused as well, because tombstones that came
        // after it may be gone.
        if (!position || position->first != epoch || position->second < compactedSequence) {
            return Unexpected(
                cloudError(ErrorCode::ChangeTokenExpired, QStringLiteral("The change token has expired.")));
        }
        after = position->second;
    }
    limit = rules::pageSize(limit, m_options.limits);
    // Asks for one row more than the page holds, to learn whether anything follows. A name has
    // either a record or a tombstone, so the union brings no doubles, and the shared counter gives
    // the two tables one common order.
    auto changes = m_database->cached(
        QStringLiteral("SELECT name, seq, 0 FROM records WHERE owner = ?1 AND zone = ?2 AND seq > ?3"
                       " UNION ALL SELECT name, seq, 1 FROM tombstones WHERE owner = ?1 AND zone = ?2 AND seq > ?3"
                       " ORDER BY 2 LIMIT ?4"),
        {owner, zoneID.zoneName, after, limit + 1});
    if (!changes) {
        return Unexpected(changes.error());
    }
    struct Change {
        QString name;
        qint64 sequence;
        bool deleted;
    };
    QList<Change> list;
    auto rows = (*changes)->forEachRow([&](const SqliteStatement& row) {
        list.append({row.text(0), row.int64(1), row.int64(2) != 0});
    });
    (*changes)->reset();
    if (!rows) {
        return Unexpected(rows.error());
    }
    ZoneChanges result;
    result.moreComing = list.size() > limit;
    if (result.moreComing) {
        list.resize(limit);
    }
    for (const auto& change : std::as_const(list)) {
        // The IDs carry the zone as the caller named it, so they match the ones the client already
        // uses.
        const RecordID id{change.name, zoneID};
        if (change.deleted) {
            result.deletedRecordIDs.append(id);
            continue;
        }
        auto stored = storedRecord(id);
        if (!stored) {
            return Unexpected(stored.error());
        }
        auto record = recordFromStored(**stored, std::nullopt);
        if (!record) {
            return Unexpected(record.error());
        }
        result.changedRecords.append(*record);
    }
    // A cut page ends at its last row, a complete one at the zone's counter. With a limit of 2 and
    // changes 4, 5 and 9, the first page brings 4 and 5 and ends at 5, and the next one brings 9.
    // The counter was read before the rows, so a change that another connection makes in between
    // may be sent twice but is not skipped.
    const auto position = result.moreComing ? list.last().sequence : currentSequence;
    result.changeToken = ServerChangeToken{encodeToken(epoch, position)};
    return result;
}

// Tells which of the user's own zones changed or were deleted after the token. Since zone_changes
// has one row per zone, a zone comes up once, with its latest state.
Result<DatabaseChanges> SqliteCloudBackend::fetchDatabaseChanges(const ServerChangeToken& token, int limit)
{
    std::scoped_lock lock(m_mutex);
    qint64 after = 0;
    if (!token.isNull()) {
        const auto position = decodeToken(token.data);
        // Tokens of this feed carry 0 where those of a zone carry its epoch. As an epoch is a time
        // in milliseconds, a zone's token handed in here is refused.
        if (!position || position->first != 0) {
            return Unexpected(
                cloudError(ErrorCode::ChangeTokenExpired, QStringLiteral("The change token has expired.")));
        }
        after = position->second;
    }
    limit = rules::pageSize(limit, m_options.limits);
    auto statement = m_database->cached(
        QStringLiteral("SELECT seq, zone, deleted FROM zone_changes WHERE owner = ? AND seq > ? ORDER BY seq LIMIT ?"),
        {m_options.userName, after, limit + 1});
    if (!statement) {
        return Unexpected(statement.error());
    }
    DatabaseChanges result;
    // Starts at the token's position, so a fetch that finds nothing returns the same position
    // again.
    qint64 last = after;
    int count = 0;
    auto rows = (*statement)->forEachRow([&](const SqliteStatement& row) {
        // The row past the limit just tells that more is coming. `last` stays at the last zone
        // handed out, so the next page begins with this row.
        if (++count > limit) {
            result.moreComing = true;
            return false;
        }
        last = row.int64(0);
        const RecordZoneID zone{row.text(1), CurrentUserDefaultName};
        (row.int64(2) != 0 ? result.deletedZoneIDs : result.changedZoneIDs).append(zone);
        return true;
    });
    (*statement)->reset();
    if (!rows) {
        return Unexpected(rows.error());
    }
    result.changeToken = ServerChangeToken{encodeToken(0, last)};
    return result;
}

Result<void> SqliteCloudBackend::saveSubscription(const Subscription& subscription)
{
    std::scoped_lock lock(m_mutex);
    if (subscription.subscriptionID.isEmpty()) {
        return Unexpected(
            cloudError(ErrorCode::InvalidArguments, QStringLiteral("A subscription needs an identifier.")));
    }
    // No zone is stored as NULL, which noteZoneChanged matches with any zone of the user. The name
    // is enough for a given zone, because the owner column already holds the user.
    const QVariant zone = subscription.zoneID ? QVariant(subscription.zoneID->zoneName) : QVariant();
    auto statement =
        m_database->cached(QStringLiteral("INSERT OR REPLACE INTO subscriptions(owner, id, zone) VALUES (?, ?, ?)"),
                           {m_options.userName, subscription.subscriptionID, zone});
    if (!statement) {
        return Unexpected(statement.error());
    }
    return (*statement)->run();
}

Result<void> SqliteCloudBackend::deleteSubscription(const QString& subscriptionID)
{
    std::scoped_lock lock(m_mutex);
    auto statement = m_database->cached(QStringLiteral("DELETE FROM subscriptions WHERE owner = ? AND id = ?"),
                                        {m_options.userName, subscriptionID});
    if (!statement) {
        return Unexpected(statement.error());
    }
    if (auto ran = (*statement)->run(); !ran) {
        return ran;
    }
    // Deleting nothing is a success in SQL, so the number of rows is what shows that the
    // identifier is unknown.
    if (m_database->changes() == 0) {
        return Unexpected(cloudError(ErrorCode::UnknownItem, QStringLiteral("No such subscription.")));
    }
    return ok();
}

Result<QList<Subscription>> SqliteCloudBackend::fetchAllSubscriptions()
{
    std::scoped_lock lock(m_mutex);
    auto statement = m_database->cached(
        QStringLiteral("SELECT id, zone FROM subscriptions WHERE owner = ? ORDER BY id"), {m_options.userName});
    if (!statement) {
        return Unexpected(statement.error());
    }
    QList<Subscription> subscriptions;
    auto rows = (*statement)->forEachRow([&](const SqliteStatement& row) {
        Subscription subscription{row.text(0), std::nullopt};
        // NULL turns back into a subscription without a zone, the reverse of what saveSubscription
        // does.
        if (!row.isNull(1)) {
            subscription.zoneID = RecordZoneID{row.text(1), CurrentUserDefaultName};
        }
        subscriptions.append(subscription);
    });
    (*statement)->reset();
    if (!rows) {
        return Unexpected(rows.error());
    }
    return subscriptions;
}

// Hands out the oldest unread notification and moves this client's cursor to it, both in one
// transaction. The rows themselves stay, since other clients of the same user have cursors of
// their own.
Result<std::optional<CloudNotification>> SqliteCloudBackend::nextNotification()
{
    std::scoped_lock lock(m_mutex);
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return Unexpected(begun.error());
    }
    // The client's own changes are left out. With the cursor at 4, row 5 from this client and row
    // 6 from another, row 6 is returned and the cursor goes to 6, which passes row 5 for good. The
    // join needs the cursor row that createSchema made.
    auto next = m_database->cached(
        QStringLiteral("SELECT n.seq, n.subscription, n.zone FROM notifications n JOIN notification_cursors c"
                       " ON c.owner = n.owner AND c.client = ?2 WHERE n.owner = ?1 AND n.seq > c.seq AND n.origin <> ?2"
                       " ORDER BY n.seq LIMIT 1"),
        {m_options.userName, m_options.clientID});
    if (!next) {
        return Unexpected(next.error());
    }
    std::optional<CloudNotification> notification;
    qint64 sequence = 0;
    auto rows = (*next)->forEachRow([&](const SqliteStatement& row) {
        sequence = row.int64(0);
        notification = CloudNotification{row.text(1), RecordZoneID{row.text(2), CurrentUserDefaultName}};
    });
    (*next)->reset();
    if (!rows) {
        return Unexpected(rows.error());
    }
    if (notification) {
        auto advance =
            m_database->cached(QStringLiteral("UPDATE notification_cursors SET seq = ? WHERE owner = ? AND client = ?"),
                               {sequence, m_options.userName, m_options.clientID});
        if (!advance) {
            return Unexpected(advance.error());
        }
        if (auto ran = (*advance)->run(); !ran) {
            return Unexpected(ran.error());
        }
    }
    // The notification is returned only after the commit. If that fails the caller gets the error,
    // the cursor stays where it was, and the next call finds the same notification.
    if (auto committed = transaction.commit(); !committed) {
        return Unexpected(committed.error());
    }
    return notification;
}

// Forgets which records of the zone were deleted and moves compacted_seq up to the counter. With
// the counter at 12, a token at 12 stays good, while one at 11 is answered as expired, since it
// might need a tombstone that is gone. Live records are untouched.
Result<void> SqliteCloudBackend::compactChangeHistory(const RecordZoneID& zoneID)
{
    std::scoped_lock lock(m_mutex);
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    // Both statements belong in one transaction: with the tombstones gone and compacted_seq
    // unchanged, older tokens would be accepted and their clients would keep deleted records. Both
    // take owner and zone name in this order, so one set of bindings serves them.
    for (const auto& sql : {QStringLiteral("DELETE FROM tombstones WHERE owner = ? AND zone = ?"),
                            QStringLiteral("UPDATE zones SET compacted_seq = seq WHERE owner = ? AND name = ?")}) {
        auto statement = m_database->cached(sql, {ownerOf(zoneID), zoneID.zoneName});
        if (!statement) {
            return Unexpected(statement.error());
        }
        if (auto ran = (*statement)->run(); !ran) {
            return ran;
        }
    }
    return transaction.commit();
}

} // namespace nvl::cloud

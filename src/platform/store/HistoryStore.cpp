/*
 * Writes each save as one Z_TRANSACTION row with its Z_CHANGE rows, and reads them back as
 * HistoryTransaction values. A save takes nextTimestamp(), passes it to record() inside its write
 * transaction, and reports to didCommit() once that has committed; only then does the clock move.
 * Neighbouring changes that are alike are packed into one row on writing and unpacked into
 * separate changes on reading, so insertChanges() and read() must agree on the format.
 */
#include "platform/store/HistoryStore.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteTransaction.h"
#include "platform/store/StoreValue.h"

#include <QCoreApplication>
#include <QtEndian>

#include <limits>

namespace nvl {

// Committed values are keyed by property index, which is looked up in the entity's properties to
// get the name. The derived names are sorted so that two objects with the same changed properties
// give equal lists, which insertChanges() needs to put them in one row.
QStringList changedKeysOf(const ChangedObject& change)
{
    if (!change.changedKeys.isEmpty() || change.committedValues.isEmpty()) {
        return change.changedKeys;
    }
    QStringList keys;
    for (const auto& [index, value] : change.committedValues) {
        keys.append(change.snapshot.objectID.entity()->properties().at(index)->name());
    }
    keys.sort();
    return keys;
}

QStringList HistoryStore::createStatements()
{
    // AUTOINCREMENT keeps SQLite from handing out the number of a deleted transaction again, so a
    // token a reader has kept does not come to mean a later save. Z_CHANGE needs no such promise:
    // its key only orders the changes of a transaction.
    return {
        QStringLiteral("CREATE TABLE Z_TRANSACTION (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, Z_TIMESTAMP INTEGER NOT "
                       "NULL, Z_AUTHOR TEXT, Z_CONTEXTNAME TEXT, Z_BUNDLEID TEXT)"),
        QStringLiteral("CREATE INDEX Z_TRANSACTION_TIMESTAMP_INDEX ON Z_TRANSACTION (Z_TIMESTAMP)"),
        QStringLiteral(
            "CREATE TABLE Z_CHANGE (Z_PK INTEGER PRIMARY KEY, Z_TRANSACTIONID INTEGER NOT NULL, Z_CHANGETYPE "
            "INTEGER NOT NULL, Z_ENTITY TEXT NOT NULL, Z_ENTITYPK INTEGER NOT NULL, Z_COLUMNS TEXT, "
            "Z_TOMBSTONE BLOB, Z_ENTITYPKS BLOB)"),
        QStringLiteral("CREATE INDEX Z_CHANGE_TRANSACTIONID_INDEX ON Z_CHANGE (Z_TRANSACTIONID)"),
    };
}

Result<std::unique_ptr<HistoryStore>> HistoryStore::open(SqliteDatabase& database, const ManagedObjectModel& model,
                                                         QString storeIdentifier, bool readOnly)
{
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<HistoryStore> history(new HistoryStore(database, model, std::move(storeIdentifier)));
    if (auto prepared = history->prepareChangeTable(readOnly); !prepared) {
        return Unexpected(prepared.error());
    }
    history->readClock();
    return history;
}

// Tests for the column by preparing a query that names it, since SQLite refuses to prepare a
// statement with an unknown column. No row is read for this.
Result<void> HistoryStore::prepareChangeTable(bool readOnly)
{
    // Stores written before changes shared history rows get the column on first writable open.
    m_groupedChanges = m_database.prepare(QStringLiteral("SELECT Z_ENTITYPKS FROM Z_CHANGE LIMIT 0")).has_value();
    // insertChanges() always names Z_ENTITYPKS, so a writable store must have it before the first
    // save. A read-only store without it keeps m_groupedChanges false, and read() selects NULL in
    // its place.
    if (!m_groupedChanges && !readOnly) {
        if (auto added = m_database.execute(QStringLiteral("ALTER TABLE Z_CHANGE ADD COLUMN Z_ENTITYPKS BLOB"));
            !added) {
            return added;
        }
        m_groupedChanges = true;
    }
    return ok();
}

// An empty table still gives one row, in which IFNULL turns the missing maxima into 0.
void HistoryStore::readClock()
{
    auto clock = m_database.prepare(
        QStringLiteral("SELECT IFNULL(MAX(Z_TIMESTAMP), 0), IFNULL(MAX(Z_PK), 0) FROM Z_TRANSACTION"));
    if (!clock) {
        return;
    }
    // An unreadable clock starts from zero, as in a new store.
    (void)clock->forEachRow([&](const SqliteStatement& row) {
        m_lastTimestamp = row.int64(0);
        m_lastToken = row.int64(1);
        return false;
    });
}

qint64 HistoryStore::nextTimestamp() const
{
    // If the system clock was set back, time goes on from the last commit: with 1000 recorded and
    // the clock at 990 the answer is 1001, with the clock at 1500 it is 1500. Nothing is reserved,
    // so two calls without a didCommit() between them can give the same time.
    return std::max(QDateTime::currentMSecsSinceEpoch(), m_lastTimestamp + 1);
}

// Call it only after the commit succeeded; after a rollback the clock would name a transaction
// that does not exist.
void HistoryStore::didCommit(qint64 timestamp, qint64 token)
{
    m_lastTimestamp = timestamp;
    // A save without history still moves the time forward but leaves the last token in place.
    if (token > 0) {
        m_lastToken = token;
    }
}

// The transaction row goes first because its key becomes the Z_TRANSACTIONID of the changes. A
// failure can leave rows already inserted, which the caller has to roll back with the save.
Result<qint64> HistoryStore::record(const SaveRequest& request, qint64 timestamp)
{
    auto token = insertTransaction(request, timestamp);
    if (!token) {
        return token;
    }
    if (auto inserted = insertChanges(*token, recordsOf(request)); !inserted) {
        return Unexpected(inserted.error());
    }
    return token;
}

Result<qint64> HistoryStore::insertTransaction(const SaveRequest& request, qint64 timestamp)
{
    auto statement = m_database.cached(QStringLiteral(
        "INSERT INTO Z_TRANSACTION (Z_TIMESTAMP, Z_AUTHOR, Z_CONTEXTNAME, Z_BUNDLEID) VALUES (?, ?, ?, ?)"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, timestamp);
    (*statement)->bind(2, request.author.isEmpty() ? QVariant() : QVariant(request.author));
    (*statement)->bind(3, request.contextName.isEmpty() ? QVariant() : QVariant(request.contextName));
    (*statement)->bindText(4, QCoreApplication::applicationName());
    if (auto ran = (*statement)->run(); !ran) {
        return Unexpected(ran.error());
    }
    // Z_PK is the table's row id, so this is the new token. It has to be read before the next
    // INSERT on this connection, which would replace it.
    return m_database.lastInsertRowId();
}

// Lists the inserts, then the updates, then the deletions. The records point to the object IDs
// inside the request, so the request must outlive them.
QList<HistoryStore::Record> HistoryStore::recordsOf(const SaveRequest& request)
{
    QList<Record> records;
    records.reserve(request.inserted.size() + request.updated.size() + request.deleted.size());
    for (const ChangedObject& change : request.inserted) {
        records.append({HistoryChange::Type::Insert, &change.snapshot.objectID, {}, {}});
    }
    for (const ChangedObject& change : request.updated) {
        records.append({HistoryChange::Type::Update, &change.snapshot.objectID, changedKeysOf(change), {}});
    }
    for (const ChangedObject& deleted : request.deleted) {
        const ManagedObjectID& objectID = deleted.snapshot.objectID;
        QVariantMap tombstone;
        // Once the row is gone its key says little to a reader, so the "identifier" value is kept
        // in the tombstone. An entity without that attribute leaves the tombstone invalid, which
        // is stored as NULL.
        if (const AttributeDescription* identifier = objectID.entity()->attributeNamed(QStringLiteral("identifier"))) {
            tombstone.insert(identifier->name(),
                             StoreValue::readValue(*identifier, deleted.snapshot.values.value(identifier->index())));
        }
        records.append({HistoryChange::Type::Delete,
                        &objectID,
                        {},
                        tombstone.isEmpty() ? QVariant() : QVariant(StoreValue::encodeVariant(tombstone))});
    }
    return records;
}

Result<void> HistoryStore::insertChanges(qint64 token, const QList<Record>& records)
{
    auto insert = m_database.cached(QStringLiteral("INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, "
                                                   "Z_ENTITYPK, Z_COLUMNS, Z_TOMBSTONE, Z_ENTITYPKS) "
                                                   "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    if (!insert) {
        return Unexpected(insert.error());
    }
    // Changes of one type, entity and key set that follow each other share a row: the first
    // object's key in Z_ENTITYPK, the others' in Z_ENTITYPKS (saves of many objects, such as a
    // renumbered list, write a handful of rows instead of one per object).
    for (qsizetype first = 0; first < records.size();) {
        const Record& record = records.at(first);
        QByteArray others;
        qsizetype next = first + 1;
        // A row has room for one tombstone, so a deletion that carries one stands alone; deletions
        // without one can share a row.
        if (!record.tombstone.isValid()) {
            // Only neighbours are joined, which keeps the order of the records. Updates of objects
            // 5, 6 and 7 with equal keys become one row with 5 in Z_ENTITYPK and 6 and 7 as 16
            // bytes in Z_ENTITYPKS; were 6 changed in other keys, there would be three rows.
            while (next < records.size() && records.at(next).type == record.type &&
                   records.at(next).objectID->entity() == record.objectID->entity() &&
                   !records.at(next).tombstone.isValid() && records.at(next).keys == record.keys) {
                // The byte order is fixed so that the file reads the same on any machine; read()
                // converts back.
                const qint64 key = qToLittleEndian(records.at(next).objectID->primaryKey());
                others.append(reinterpret_cast<const char*>(&key), sizeof key);
                ++next;
            }
        }
        (*insert)->reset();
        (*insert)->bindInt64(1, token);
        (*insert)->bindInt64(2, static_cast<qint64>(record.type));
        (*insert)->bindText(3, record.objectID->entity()->name());
        (*insert)->bindInt64(4, record.objectID->primaryKey());
        // NULL stands for no keys, because splitting an empty text in read() would give a list
        // with one empty name. The comma is the separator, so a property name must not contain
        // one.
        if (record.keys.isEmpty()) {
            (*insert)->bindNull(5);
        } else {
            (*insert)->bindText(5, record.keys.join(u','));
        }
        (*insert)->bind(6, record.tombstone);
        (*insert)->bind(7, others.isEmpty() ? QVariant() : QVariant(others));
        if (auto ran = (*insert)->run(); !ran) {
            return Unexpected(ran.error());
        }
        // next is at least first + 1, so the loop moves on even when nothing was joined.
        first = next;
    }
    return ok();
}

// The condition becomes part of the SQL text and must hold exactly one placeholder, which gets the
// bound value. Ordering by transaction and then by change brings the rows of a transaction
// together in the order they were written.
Result<QList<HistoryTransaction>> HistoryStore::read(const QString& where, const QVariant& bound)
{
    auto statement = m_database.prepare(
        QStringLiteral("SELECT t.Z_PK, t.Z_TIMESTAMP, t.Z_AUTHOR, t.Z_CONTEXTNAME, t.Z_BUNDLEID, c.Z_CHANGETYPE, "
                       "c.Z_ENTITY, c.Z_ENTITYPK, c.Z_COLUMNS, c.Z_TOMBSTONE, %1 FROM Z_TRANSACTION t LEFT JOIN "
                       "Z_CHANGE c ON c.Z_TRANSACTIONID = t.Z_PK WHERE %2 ORDER BY t.Z_PK, c.Z_PK")
            .arg(m_groupedChanges ? QStringLiteral("c.Z_ENTITYPKS") : QStringLiteral("NULL"), where));
    if (!statement) {
        return Unexpected(statement.error());
    }
    statement->bind(1, bound);
    QList<HistoryTransaction> transactions;
    // One row per change, its transaction's columns repeated (or null changes for an empty one).
    auto read = statement->forEachRow([&](const SqliteStatement& row) {
        const qint64 token = row.int64(0);
        // Comparing with the last transaction alone is enough because the rows come ordered by
        // token.
        if (transactions.isEmpty() || transactions.last().token != token) {
            HistoryTransaction transaction;
            transaction.token = token;
            transaction.timestamp = QDateTime::fromMSecsSinceEpoch(row.int64(1), Qt::UTC);
            transaction.author = row.text(2);
            transaction.contextName = row.text(3);
            transaction.bundleIdentifier = row.text(4);
            transactions.append(transaction);
        }
        // Z_CHANGETYPE is declared NOT NULL, so a null here comes from the LEFT JOIN: the
        // transaction has no changes and stays in the result with an empty list.
        if (row.isNull(5)) {
            return;
        }
        HistoryChange change;
        change.changeType = static_cast<HistoryChange::Type>(row.int64(5));
        change.entityName = row.text(6);
        const EntityDescription* entity = m_model.entityNamed(change.entityName);
        if (entity) {
            change.objectID = ManagedObjectID(m_storeIdentifier, entity, row.int64(7));
        }
        if (!row.isNull(8)) {
            change.updatedKeys = row.text(8).split(QLatin1Char(','));
        }
        if (!row.isNull(9)) {
            change.tombstone = StoreValue::decodeVariant(row.blob(9)).toMap();
        }
        QList<HistoryChange>& changes = transactions.last().changes;
        changes.append(change);
        // The further objects differ from the first only in their ID, so the same change is
        // appended again with a new one. 16 bytes give two more changes, at offsets 0 and 8; a
        // rest shorter than 8 bytes is not read.
        if (!row.isNull(10)) {
            const QByteArray others = row.blob(10);
            changes.reserve(changes.size() + others.size() / 8);
            for (qsizetype offset = 0; offset + 8 <= others.size(); offset += 8) {
                change.objectID =
                    ManagedObjectID(m_storeIdentifier, entity, qFromLittleEndian<qint64>(others.constData() + offset));
                changes.append(change);
            }
        }
    });
    if (!read) {
        return Unexpected(read.error());
    }
    return transactions;
}

Result<QList<HistoryTransaction>> HistoryStore::transactionsAfter(const QDateTime& date)
{
    // The comparison is strict, so passing the time of a known transaction does not return it
    // again. An invalid date becomes the smallest possible number and so asks for the whole
    // history.
    return read(QStringLiteral("t.Z_TIMESTAMP > ?"),
                date.isValid() ? QVariant(date.toMSecsSinceEpoch()) : QVariant(std::numeric_limits<qint64>::min()));
}

Result<QList<HistoryTransaction>> HistoryStore::transactionsAfterToken(qint64 token)
{
    return read(QStringLiteral("t.Z_PK > ?"), QVariant(token));
}

Result<void> HistoryStore::deleteBefore(const QDateTime& date)
{
    // Here an invalid date means that nothing is deleted, unlike in transactionsAfter(), where it
    // stands for everything.
    if (!date.isValid()) {
        return ok();
    }
    SqliteTransaction transaction(m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    const qint64 limit = date.toMSecsSinceEpoch();
    // Runs before the deletion of the transactions, because its subquery finds the changes through
    // them; the other way round the changes would remain without a transaction. A transaction at
    // exactly the limit is kept.
    auto changes = m_database.prepare(QStringLiteral(
        "DELETE FROM Z_CHANGE WHERE Z_TRANSACTIONID IN (SELECT Z_PK FROM Z_TRANSACTION WHERE Z_TIMESTAMP < ?)"));
    auto transactions = m_database.prepare(QStringLiteral("DELETE FROM Z_TRANSACTION WHERE Z_TIMESTAMP < ?"));
    if (!changes || !transactions) {
        return Unexpected(changes ? transactions.error() : changes.error());
    }
    changes->bindInt64(1, limit);
    transactions->bindInt64(1, limit);
    if (auto ran = changes->run(); !ran) {
        return ran;
    }
    if (auto ran = transactions->run(); !ran) {
        return ran;
    }
    return transaction.commit();
}

} // namespace nvl

/*
 * Keeps a model's objects in a SQLite file and answers them as snapshots, IDs and values. open
 * builds the schema from the model, then creates or checks the file and loads the metadata, the
 * history and the key sequences, in that order. Reads turn a request into SQL, run it as a cached
 * statement and let a RowReader build the results; a save runs in one transaction and is announced
 * after the lock is released. Once the store is open, calls that use its connection hold m_mutex,
 * and some call each other while holding it, so the same thread must be able to lock it again.
 */
#include "platform/store/PersistentStore.h"

#include "platform/store/AttributeDescription.h"
#include "platform/store/EmptyTextMending.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/HistoryStore.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/RowReader.h"
#include "platform/store/RowWriter.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteTransaction.h"
#include "platform/store/StoreCheckStamp.h"
#include "platform/store/StoreMigration.h"
#include "platform/store/StoreValue.h"
#include "platform/store/WalCheckpointer.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QUuid>

#include <sqlite3.h>

namespace nvl {

namespace {

QString q(const QString& identifier)
{
    return StoreSchema::quote(identifier);
}

// Every row of a SELECT Z_KEY, Z_VALUE FROM Z_METADATA, added to `metadata`.
[[nodiscard]] Result<void> readMetadataRows(SqliteStatement& statement, QVariantMap& metadata)
{
    // A row callback that returns nothing, as here, is given every row; those that return false
    // elsewhere want the first row only.
    return statement.forEachRow(
        [&](const SqliteStatement& row) { metadata.insert(row.text(0), StoreValue::decodeVariant(row.blob(1))); });
}

// SQLite's page cache of the connection: small for reading; a save that updates many rows (a
// renumbered list rewrites every row of a big feed, all over the table) gets room for its pages for
// the time of its transaction, or they spill to the log mid-transaction and are read back. New rows
// fill pages in order, which spill cheaply.
constexpr int PageCacheKiB = 8 * 1024;
constexpr int LargeWritePageCacheKiB = 64 * 1024;
constexpr qsizetype LargeWriteRows = 5000;

// Shrinking the cache hands the pages above the new size back. A failure costs only speed: logged.
void setPageCache(SqliteDatabase& database, int kibibytes)
{
    // The minus sign makes SQLite read the number as kibibytes instead of pages: 8 * 1024 gives
    // -8192, a cache of 8 MiB.
    if (auto set = database.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kibibytes)); !set) {
        qCWarning(lcStore) << "Cannot size the page cache:" << set.error().debugDescription();
    }
}

// What a save changed, by object ID, as did-save tells it.
SaveNotification notificationOf(const SaveRequest& request)
{
    SaveNotification notification;
    notification.contextName = request.contextName;
    notification.context = request.origin;
    notification.inserted.reserve(request.inserted.size());
    notification.updated.reserve(request.updated.size());
    notification.updatedKeys.reserve(request.updated.size());
    notification.deleted.reserve(request.deleted.size());
    for (const ChangedObject& change : request.inserted) {
        notification.inserted.append(change.snapshot.objectID);
    }
    for (const ChangedObject& change : request.updated) {
        notification.updated.append(change.snapshot.objectID);
        // Only updates carry key names. The hash has one entry per ID, so an object listed twice
        // would keep the keys of its last change.
        notification.updatedKeys.insert(change.snapshot.objectID, changedKeysOf(change));
    }
    for (const ChangedObject& change : request.deleted) {
        notification.deleted.append(change.snapshot.objectID);
    }
    return notification;
}

// A read that failed on a damaged file as the store's damage error; other failures (a lock, no
// memory, an I/O error) stay what they are.
Error damageError(const Error& error, const QString& path)
{
    if (!PersistentStore::isDamageError(error)) {
        return error;
    }
    // The wrapping error has the code isDamageError looks for, so callers further up recognise it
    // too, and the SQLite error stays reachable beneath it.
    return storeError(CocoaError::FileReadCorruptFile,
                      QStringLiteral("The store at %1 is damaged: %2").arg(path, error.localizedDescription()))
        .setUserInfoValue(ErrorKey::FilePath, path)
        .setUnderlyingError(error);
}

} // namespace

PersistentStore::~PersistentStore() = default;

// The schema is built before the file is touched, so a model that cannot be mapped leaves nothing
// on disk. When a step fails, the shared pointer destroys the half-opened store on return and the
// caller gets just the error.
Result<std::shared_ptr<PersistentStore>>
PersistentStore::open(const QString& path, std::shared_ptr<const ManagedObjectModel> model, const Options& options)
{
    if (!model) {
        return Unexpected(storeError(StoreError::PersistentStoreOpen, QStringLiteral("No model for the store.")));
    }
    std::shared_ptr<PersistentStore> store(new PersistentStore);
    store->m_path = path;
    store->m_model = std::move(model);
    auto schema = StoreSchema::build(*store->m_model);
    if (!schema) {
        return Unexpected(schema.error());
    }
    store->m_schema = std::move(*schema);
    if (auto initialized = store->initialize(options); !initialized) {
        return Unexpected(initialized.error());
    }
    return store;
}

Result<void> PersistentStore::initialize(const Options& options)
{
    m_historyTracking = options.historyTracking;
    if (auto opened = openDatabase(options.readOnly); !opened) {
        return opened;
    }
    // createSchema commits Z_MODEL together with the other tables, so its presence tells a written
    // store from a new file. A written store passes three steps, each depending on the one before:
    // the file must be readable before its version is, and indexes can be compared only once the
    // tables have the current layout. The first failure ends the open.
    if (!m_database->tableExists(QStringLiteral("Z_MODEL"))) {
        if (m_readOnly) {
            return Unexpected(storeError(StoreError::PersistentStoreOpen,
                                         QStringLiteral("The store at %1 is empty and read-only.").arg(m_path)));
        }
        if (auto created = createSchema(); !created) {
            return created;
        }
    } else if (auto intact = checkIntegrity(); !intact) {
        return intact;
    } else if (auto checked = checkModelVersion(); !checked) {
        return checked;
    } else if (auto indexed = reconcileIndexes(); !indexed) {
        return indexed;
    }
    // Read back from the file for a new store as well: createSchema writes the identifier to the
    // table and leaves m_metadata alone.
    auto metadata = m_database->prepare(QStringLiteral("SELECT Z_KEY, Z_VALUE FROM Z_METADATA"));
    if (!metadata) {
        return Unexpected(metadata.error());
    }
    if (auto read = readMetadataRows(*metadata, m_metadata); !read) {
        return read;
    }
    // Needed before the history opens and before any row is read, since each object ID carries
    // this identifier.
    m_identifier = m_metadata.value(StoreUUIDKey).toString();
    auto history = HistoryStore::open(*m_database, *m_model, m_identifier, m_readOnly);
    if (!history) {
        return Unexpected(history.error());
    }
    m_history = std::move(*history);
    // Comes after a migration, because it asks each table of the current schema for its largest
    // key.
    if (auto loaded = loadSequences(); !loaded) {
        return loaded;
    }
    // A read-only store adds nothing to the log, so it has nothing to copy back into the file.
    if (!m_readOnly) {
        m_checkpointer = WalCheckpointer::start(*m_database, m_path);
    }
    return ok();
}

Result<void> PersistentStore::openDatabase(bool readOnly)
{
    auto database = SqliteDatabase::open(m_path, readOnly);
    if (!database) {
        return Unexpected(database.error());
    }
    m_database = std::move(*database);
    // The database can turn out read-only although writing was asked for. Later methods test
    // m_readOnly, the state that really holds, and not the option.
    m_readOnly = readOnly || m_database->isReadOnly();
    if (!m_readOnly) {
        // Without the write-ahead log the open fails, whereas the result of the synchronous
        // setting is ignored. With the log, NORMAL leaves out the sync at each commit: a power cut
        // may undo the last saves but leaves the file consistent.
        if (auto wal = m_database->execute(QStringLiteral("PRAGMA journal_mode = WAL")); !wal) {
            return wal;
        }
        (void)m_database->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        setPageCache(*m_database, PageCacheKiB);
    }
    return ok();
}

// SQLite opens almost any damaged file and fails only on the page it cannot read, maybe long
// after the open: a quick check of every page first makes damage an error of the open. A file
// unchanged since it passed the check at its last close (StoreCheckStamp) needs none.
Result<void> PersistentStore::checkIntegrity()
{
    if (StoreCheckStamp::matches(*m_database, m_path)) {
        return ok();
    }
    return runQuickCheck();
}

Result<void> PersistentStore::runQuickCheck()
{
    // The 5 ends the report after five problems, which is plenty for an error message. An intact
    // file answers the single row "ok".
    auto statement = m_database->prepare(QStringLiteral("PRAGMA quick_check(5)"));
    if (!statement) {
        return Unexpected(damageError(statement.error(), m_path));
    }
    QStringList problems;
    // Damage can show in two ways: as rows that describe problems, or as a failure of the check
    // itself on a page it cannot read. Both end as FileReadCorruptFile, while a lock or an I/O
    // error keeps its own code through damageError.
    auto read = statement->forEachRow([&](const SqliteStatement& row) {
        if (const QString line = row.text(0); line != QLatin1String("ok")) {
            problems.append(line);
        }
    });
    if (!read) {
        return Unexpected(damageError(read.error(), m_path));
    }
    if (!problems.isEmpty()) {
        return Unexpected(
            storeError(
                CocoaError::FileReadCorruptFile,
                QStringLiteral("The store at %1 is damaged: %2").arg(m_path, problems.join(QStringLiteral("; "))))
                .setUserInfoValue(ErrorKey::FilePath, m_path));
    }
    return ok();
}

// Succeeds without doing anything on a read-only store. A log that could not be emptied is no
// error either: the data is still complete in file and log together, and only the stamp for the
// next open is left out.
Result<void> PersistentStore::checkpoint()
{
    QMutexLocker locker(&m_mutex);
    if (m_readOnly) {
        return ok();
    }
    // Truncate: the log is copied into the database file and emptied, so the file alone is the
    // store.
    std::unique_lock<QMutex> held;
    // Keeps the background checkpointer out until this method returns, so it stays out during the
    // check and the stamping as well. m_mutex is taken first and this lock second; code that needs
    // both has to keep that order.
    if (m_checkpointer) {
        held = m_checkpointer->holdCheckpoints();
    }
    auto statement = m_database->prepare(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    bool emptied = false;
    // The row holds a busy flag, the pages in the log and the pages copied. A row of 0, 0, 0
    // counts as emptied; 1, 12, 7 does not, because another connection was in the way and pages
    // remain.
    auto checkpointed = statement->forEachRow([&](const SqliteStatement& row) {
        // Not busy, and no page left in the log.
        emptied = row.int64(0) == 0 && row.int64(1) <= 0;
        return false;
    });
    statement->reset();
    if (!checkpointed) {
        return checkpointed;
    }
    // The file alone holds the store now (the owner checkpoints at close): the next open can take
    // the answer of a check made here, as long as the file stays as it is.
    if (emptied) {
        // The check costs a pass over the file here and saves one at the next open, where
        // checkIntegrity accepts a matching stamp instead.
        if (auto intact = runQuickCheck(); intact) {
            StoreCheckStamp::record(*m_database, m_path);
        } else {
            // A stamp from an earlier close must not vouch for a file that has just failed.
            // Without it the next open runs the check itself and reports the damage; this call
            // still succeeds, since the log was copied.
            QFile::remove(StoreCheckStamp::stampPath(m_path));
            qCWarning(lcStore).noquote() << intact.error().debugDescription();
        }
    }
    return ok();
}

// Writes a compact copy that includes what is still in the log, so no checkpoint is needed first.
// The mutex is held throughout, and reads and saves of this store wait until the copy is done.
Result<void> PersistentStore::copyTo(const QString& path)
{
    QMutexLocker locker(&m_mutex);
    // Stricter than VACUUM INTO, which accepts an existing file if it is empty: here the path must
    // not exist at all.
    if (QFileInfo::exists(path)) {
        return Unexpected(
            storeError(CocoaError::FileWriteUnknown, QStringLiteral("There is a file at %1 already.").arg(path))
                .setUserInfoValue(ErrorKey::FilePath, path));
    }
    auto statement = m_database->prepare(QStringLiteral("VACUUM INTO ?"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    statement->bindText(1, path);
    auto copied = statement->forEachRow([](const SqliteStatement&) { return false; });
    statement->reset();
    return copied;
}

// Walks from the error down its chain of underlying errors, so damage is found however often it
// was wrapped. Either the Cocoa code or the SQLite code on one level is enough.
bool PersistentStore::isDamageError(const Error& error)
{
    for (const Error* current = &error; current; current = current->underlyingError()) {
        if (current->is(ErrorDomain::Cocoa, CocoaError::FileReadCorruptFile)) {
            return true;
        }
        const QVariant code = current->userInfo().value(QStringLiteral("NSSQLiteErrorDomain"));
        // Extended SQLite codes keep the primary code in the low byte: SQLITE_CORRUPT_INDEX is
        // 779, and 779 & 0xff is 11, SQLITE_CORRUPT. A level without a code gives 0 here and is
        // ruled out by isValid.
        const int primary = code.toInt() & 0xff;
        if (code.isValid() && (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)) {
            return true;
        }
    }
    return false;
}

// A store of a newer model is refused; an older one is migrated.
Result<void> PersistentStore::checkModelVersion()
{
    std::optional<int> storedVersion;
    QByteArray storedJson;
    {
        // The block ends the life of this statement before the migration starts: a read still open
        // on Z_MODEL would stand in the way of changes to the tables.
        auto statement = m_database->prepare(QStringLiteral("SELECT Z_VERSION, Z_JSON FROM Z_MODEL"));
        if (!statement) {
            return Unexpected(statement.error());
        }
        auto read = statement->forEachRow([&](const SqliteStatement& row) {
            storedVersion = static_cast<int>(row.int64(0));
            storedJson = row.blob(1);
            return false;
        });
        if (!read) {
            return Unexpected(damageError(read.error(), m_path));
        }
        // The table exists, or initialize would have created the schema, but it holds no row.
        if (!storedVersion) {
            // Every store we write has its model record from the first commit on.
            return Unexpected(storeError(CocoaError::FileReadCorruptFile,
                                         QStringLiteral("The store at %1 has lost its model record.").arg(m_path))
                                  .setUserInfoValue(ErrorKey::FilePath, m_path));
        }
    }
    // With a model of version 11, a store of version 12 is refused here, one of version 10 is
    // migrated below, and one of version 11 goes straight on.
    if (*storedVersion > m_model->version()) {
        return Unexpected(storeError(StoreError::IncompatibleVersion,
                                     QStringLiteral("The store was written by a newer version of the application "
                                                    "(model version %1; this version reads up to %2).")
                                         .arg(*storedVersion)
                                         .arg(m_model->version())));
    }
    if (*storedVersion < m_model->version()) {
        if (m_readOnly) {
            return Unexpected(
                storeError(StoreError::Migration, QStringLiteral("A read-only store cannot be migrated.")));
        }
        // The old model's JSON, read above, describes the layout the file has now; m_schema
        // describes the one it is to get.
        if (auto migrated = StoreMigration::migrate(*m_database, *m_model, m_schema, storedJson, *storedVersion);
            !migrated) {
            return migrated;
        }
    }
    if (m_readOnly) {
        return ok();
    }
    // Reached at each open for writing, whether or not a migration ran. It is given the JSON as it
    // was read before any migration, not the one of the current model.
    return EmptyTextMending::mend(*m_database, *m_model, m_schema, storedJson);
}

// An index the model has gained since the store was written is made at the next open, and one the
// schema no longer has is dropped: indexes change no stored layout, so they come and go without a
// new model version.
Result<void> PersistentStore::reconcileIndexes()
{
    // A read-only store keeps the indexes it has. They affect the speed of queries, not their
    // results.
    if (m_readOnly) {
        return ok();
    }
    auto statement =
        m_database->prepare(QStringLiteral("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index'"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    // Index name to table name, collected completely before the first CREATE or DROP, so that
    // sqlite_master is not changed while it is being read.
    QHash<QString, QString> existing;
    auto read = statement->forEachRow([&](const SqliteStatement& row) {
        existing.insert(row.text(0), row.text(1));
        return true;
    });
    if (!read) {
        return Unexpected(damageError(read.error(), m_path));
    }
    QSet<QString> wanted;
    QSet<QString> tables;
    for (const StoreSchema::Index& index : m_schema.indexes()) {
        wanted.insert(index.name);
        // Indexes are compared by name alone. One whose definition changes under the same name is
        // left as it is in existing stores, so a new definition needs a new name.
        if (!existing.contains(index.name)) {
            if (auto created = m_database->execute(StoreSchema::indexStatement(index)); !created) {
                return created;
            }
        }
    }
    for (const StoreSchema::Table& table : m_schema.tables()) {
        tables.insert(table.mainName);
        tables.insert(table.sideName);
    }
    for (const StoreSchema::JoinTable& join : m_schema.joinTables()) {
        tables.insert(join.name);
    }
    // Only the indexes this store makes on the model's tables: SQLite's own and the history's stay.
    for (auto index = existing.cbegin(); index != existing.cend(); ++index) {
        // An index is dropped only if it passes all four tests: not wanted, on a table of the
        // model, and named Z_ at the start and _INDEX at the end. Z_OLD_INDEX on a model table
        // goes; sqlite_autoindex_Z_METADATA_1 stays for its table and its name.
        if (wanted.contains(index.key()) || !tables.contains(index.value()) ||
            !index.key().startsWith(QLatin1String("Z_")) || !index.key().endsWith(QLatin1String("_INDEX"))) {
            continue;
        }
        if (auto dropped = m_database->execute(QStringLiteral("DROP INDEX IF EXISTS %1").arg(q(index.key())));
            !dropped) {
            return dropped;
        }
    }
    return ok();
}

Result<void> PersistentStore::createSchema()
{
    // The commit at the end is reached only after every statement has run. A failure or a crash in
    // between leaves no Z_MODEL behind, and the next open starts again from an empty file.
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    QStringList statements = m_schema.createStatements() + m_schema.indexStatements();
    statements += {
        QStringLiteral("CREATE TABLE Z_MODEL (Z_VERSION INTEGER NOT NULL, Z_JSON BLOB NOT NULL)"),
        QStringLiteral("CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE BLOB)"),
        QStringLiteral("CREATE TABLE Z_SEQUENCE (Z_ENTITY TEXT PRIMARY KEY, Z_MAX INTEGER NOT NULL)"),
    };
    statements += HistoryStore::createStatements();
    for (const QString& sql : std::as_const(statements)) {
        if (auto executed = m_database->execute(sql); !executed) {
            return executed;
        }
    }
    auto model = m_database->prepare(QStringLiteral("INSERT INTO Z_MODEL (Z_VERSION, Z_JSON) VALUES (?, ?)"));
    if (!model) {
        return Unexpected(model.error());
    }
    // The whole model is stored beside its version: a later version of the application reads this
    // JSON as the description of the old layout when it migrates.
    model->bindInt64(1, m_model->version());
    model->bind(2, m_model->json());
    if (auto inserted = model->run(); !inserted) {
        return inserted;
    }
    auto metadata = m_database->prepare(QStringLiteral("INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)"));
    if (!metadata) {
        return Unexpected(metadata.error());
    }
    metadata->bindText(1, StoreUUIDKey);
    // The store's identity, made once. It becomes part of each object ID and URI, which is why
    // setMetadata does not let it be replaced.
    metadata->bind(2, StoreValue::encodeVariant(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    if (auto inserted = metadata->run(); !inserted) {
        return inserted;
    }
    return transaction.commit();
}

// Each root's key sequence continues after both its recorded maximum and its largest row key.
Result<void> PersistentStore::loadSequences()
{
    auto statement = m_database->prepare(QStringLiteral("SELECT Z_ENTITY, Z_MAX FROM Z_SEQUENCE"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    // Recorded maxima by the name of the root entity. A root with no record reads as 0 further
    // down.
    QHash<QString, qint64> stored;
    // Unreadable rows count as unrecorded: the row keys still give a safe start.
    (void)statement->forEachRow([&](const SqliteStatement& row) { stored.insert(row.text(0), row.int64(1)); });
    for (const StoreSchema::Table& table : m_schema.tables()) {
        auto maximum =
            m_database->prepare(QStringLiteral("SELECT IFNULL(MAX(Z_PK), 0) FROM %1").arg(q(table.mainName)));
        // Stays 0 for an empty table, and also when the query fails.
        qint64 rowMaximum = 0;
        if (maximum) {
            (void)maximum->forEachRow([&](const SqliteStatement& row) {
                rowMaximum = row.int64(0);
                return false;
            });
        }
        // Whichever is larger wins. With a largest row key of 40 and a recorded 256 the sequence
        // stands at 256 and the next key is 257; a record that lags behind the rows cannot lead to
        // a key that is in use.
        m_sequences.insert(table.root, std::max(rowMaximum, stored.value(table.root->name())));
        // Only what the file really records counts as committed. A root without a record stays out
        // of the hash, so the next save writes one for it.
        if (const auto recorded = stored.constFind(table.root->name()); recorded != stored.cend()) {
            m_committedSequences.insert(table.root, *recorded);
        }
    }
    return ok();
}

// Keys handed out so far stay used even if their rows are deleted later.
Result<QHash<const EntityDescription*, qint64>> PersistentStore::writeSequences()
{
    // Only the sequences that passed what was last committed are written, and then a block of
    // keys ahead: a save of one new item wrote a row for each of its tables, a page and a
    // statement each (library_bench add-4000-with-saves). A reopened store starts after the
    // block; the keys it skips are never used.
    constexpr qint64 KeysAhead = 256;
    // Handed back instead of being stored in m_committedSequences, because the surrounding
    // transaction can still fail; writeChanges merges it after the commit.
    QHash<const EntityDescription*, qint64> written;
    for (auto it = m_sequences.cbegin(); it != m_sequences.cend(); ++it) {
        const auto committed = m_committedSequences.constFind(it.key());
        // The block reserved earlier still covers the keys handed out, so most saves of a few
        // objects write nothing here.
        if (committed != m_committedSequences.cend() && *committed >= it.value()) {
            continue;
        }
        // Rounds up to the next multiple of 256 above the value: 5 gives 256, 257 gives 512, and
        // 256 itself gives 512. After 256 has been committed, keys up to 256 need no write and key
        // 257 reserves the next block.
        const qint64 reserved = (it.value() / KeysAhead + 1) * KeysAhead;
        auto statement =
            m_database->cached(QStringLiteral("INSERT INTO Z_SEQUENCE (Z_ENTITY, Z_MAX) VALUES (?, ?) "
                                              "ON CONFLICT (Z_ENTITY) DO UPDATE SET Z_MAX = excluded.Z_MAX"));
        if (!statement) {
            return Unexpected(statement.error());
        }
        (*statement)->bindText(1, it.key()->name());
        (*statement)->bindInt64(2, reserved);
        if (auto ran = (*statement)->run(); !ran) {
            return Unexpected(ran.error());
        }
        written.insert(it.key(), reserved);
    }
    return written;
}

// Uses its own read-only connection and no member of a store, so it needs neither a model nor the
// mutex, and it runs no integrity or version check.
Result<QVariantMap> PersistentStore::metadataForStoreAtPath(const QString& path)
{
    if (!QFileInfo::exists(path)) {
        return Unexpected(Error(ErrorDomain::Cocoa, 260, QStringLiteral("No store at %1.").arg(path))
                              .setUserInfoValue(ErrorKey::FilePath, path));
    }
    auto database = SqliteDatabase::open(path, true);
    if (!database) {
        return Unexpected(database.error());
    }
    QVariantMap metadata;
    // Preparing fails both when the table is missing and when the file is not a database; the
    // caller is told the same thing in either case.
    auto statement = (*database)->prepare(QStringLiteral("SELECT Z_KEY, Z_VALUE FROM Z_METADATA"));
    if (!statement) {
        return Unexpected(
            storeError(CocoaError::FileReadCorruptFile, QStringLiteral("The file at %1 is not a store.").arg(path)));
    }
    if (auto read = readMetadataRows(*statement, metadata); !read) {
        return Unexpected(read.error());
    }
    auto version = (*database)->prepare(QStringLiteral("SELECT Z_VERSION FROM Z_MODEL"));
    if (version) {
        // A store without a readable version still answers its metadata.
        (void)version->forEachRow([&](const SqliteStatement& row) {
            metadata.insert(ModelVersionKey, row.int64(0));
            return false;
        });
    }
    return metadata;
}

QVariantMap PersistentStore::metadata() const
{
    QMutexLocker locker(&m_mutex);
    QVariantMap result = m_metadata;
    // The version lives in Z_MODEL, not among the metadata rows. It is added to the answer here
    // and taken out again by setMetadata, so a caller can change the map it got and pass it back.
    result.insert(ModelVersionKey, m_model->version());
    return result;
}

Result<void> PersistentStore::setMetadata(const QVariantMap& metadata)
{
    QMutexLocker locker(&m_mutex);
    if (m_readOnly) {
        return Unexpected(storeError(StoreError::PersistentStoreSave, QStringLiteral("The store is read-only.")));
    }
    QVariantMap updated = metadata;
    // The caller's map replaces all metadata, but the identifier is put back whatever the map
    // says: with another one, the object IDs and URIs given out so far would no longer belong to
    // this store.
    updated.insert(StoreUUIDKey, m_identifier);
    updated.remove(ModelVersionKey);
    // writeMetadata writes what m_metadata holds, so the new map has to be in place before the
    // call and the old one put back if it fails.
    const QVariantMap previous = std::exchange(m_metadata, updated);
    if (auto written = writeMetadata(); !written) {
        m_metadata = previous;
        return written;
    }
    return ok();
}

Result<void> PersistentStore::writeMetadata()
{
    // Deleting all rows and inserting the new ones share a transaction; a failure halfway leaves
    // the old rows in the file.
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    if (auto cleared = m_database->execute(QStringLiteral("DELETE FROM Z_METADATA")); !cleared) {
        return cleared;
    }
    auto statement = m_database->prepare(QStringLiteral("INSERT INTO Z_METADATA (Z_KEY, Z_VALUE) VALUES (?, ?)"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    for (auto it = m_metadata.begin(); it != m_metadata.end(); ++it) {
        // One statement serves all entries. SQLite refuses new bindings on a statement that has
        // run until it is reset.
        statement->reset();
        statement->bindText(1, it.key());
        statement->bind(2, StoreValue::encodeVariant(it.value()));
        if (auto inserted = statement->run(); !inserted) {
            return inserted;
        }
    }
    return transaction.commit();
}

Result<ManagedObjectID> PersistentStore::managedObjectIDForURIRepresentation(const QString& uri) const
{
    // Captures the store identifier, the entity name and the digits after the p, so a last part of
    // p42 gives key 42. The anchors refuse anything before or after, and being static the pattern
    // is compiled once.
    static const QRegularExpression pattern(
        QStringLiteral("^x-nivolo-store://([^/]+)/([A-Za-z][A-Za-z0-9_]*)/p([0-9]+)$"));
    const auto match = pattern.match(uri);
    const EntityDescription* entity = match.hasMatch() ? m_model->entityNamed(match.captured(2)) : nullptr;
    // A URI of another store is refused even if its entity exists here, since the same key would
    // name a different object. Whether the row exists is not looked up: an ID answered here may
    // belong to a deleted object.
    if (!entity || match.captured(1) != m_identifier) {
        return Unexpected(
            storeError(StoreError::ObjectNotFound, QStringLiteral("%1 is not an object of this store.").arg(uri)));
    }
    return ManagedObjectID(m_identifier, entity, match.captured(3).toLongLong());
}

ManagedObjectID PersistentStore::newObjectID(const EntityDescription& entity)
{
    QMutexLocker locker(&m_mutex);
    // Sequences belong to the root entity, because subentities share its table and its keys. The
    // key is raised before use, so a new table starts at 1. Nothing is written now: the next save
    // records the sequence, and a key whose object is never saved leaves a gap.
    qint64& sequence = m_sequences[entity.rootEntity()];
    return ManagedObjectID(m_identifier, &entity, ++sequence);
}

void PersistentStore::releaseReadCaches()
{
    QMutexLocker locker(&m_mutex);
    // Pages not in use by a statement or a transaction go; they are read again when needed.
    sqlite3_db_release_memory(m_database->handle());
}

// ---- reading

const RowReader& PersistentStore::rowReader(const EntityDescription* entity, bool includesSubentities)
{
    // The flag is part of the key because a reader with subentities and one without are built
    // differently. The hash holds shared pointers, so a reference given out earlier stays valid
    // when the hash grows. Called with m_mutex held.
    const auto key = qMakePair(entity, includesSubentities);
    if (auto it = m_readers.constFind(key); it != m_readers.constEnd()) {
        return **it;
    }
    auto reader = std::make_shared<RowReader>(m_schema, *entity, includesSubentities, m_identifier);
    m_readers.insert(key, reader);
    return *reader;
}

Result<QList<ObjectSnapshot>> PersistentStore::fetchSnapshots(const FetchRequest& request)
{
    QMutexLocker locker(&m_mutex);
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    const RowReader& reader = rowReader(entity, request.includesSubentities());
    auto query = QueryCompiler::fetch(m_schema, reader, *entity, predicate, request);
    if (!query) {
        return Unexpected(query.error());
    }
    // A compiled result without a query means that no row can match, and the answer is given
    // without asking SQLite.
    if (!*query) {
        return QList<ObjectSnapshot>();
    }
    auto statement = m_database->cached((*query)->sql, (*query)->bindings);
    if (!statement) {
        return Unexpected(statement.error());
    }
    QList<ObjectSnapshot> snapshots;
    auto read = reader.readRows(**statement, snapshots);
    (*statement)->reset();
    // Looked at only after the reset. A cached statement outlives this call, and left in the
    // middle of its rows it would keep a read transaction open, which stops a checkpoint from
    // emptying the log.
    if (!read) {
        return Unexpected(read.error());
    }
    return snapshots;
}

Result<QList<ObjectValue>> PersistentStore::fetchValues(const FetchRequest& request, const QString& keyPath)
{
    QMutexLocker locker(&m_mutex);
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    // Refuses a path that does not end at a stored attribute, before any SQL is built.
    auto path = KeyPath::resolveStoredAttribute(*entity, keyPath);
    if (!path) {
        return Unexpected(path.error());
    }
    const RowReader& reader = rowReader(entity, request.includesSubentities());
    auto query = QueryCompiler::values(m_schema, reader, *entity, predicate, request, *path);
    if (!query) {
        return Unexpected(query.error());
    }
    QList<ObjectValue> values;
    if (!*query) {
        return values;
    }
    auto statement = m_database->cached((*query)->sql, (*query)->bindings);
    if (!statement) {
        return Unexpected(statement.error());
    }
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        // Rows for which the reader finds no object ID are left out, so there can be fewer values
        // than rows. The value itself is the third column, index 2.
        if (ManagedObjectID objectID = reader.objectIDOfRow(row); !objectID.isNull()) {
            values.append(ObjectValue{std::move(objectID), row.value(2)});
        }
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return values;
}

Result<QList<CountGroup>> PersistentStore::countGroups(const FetchRequest& request, const QStringList& groupByKeyPaths,
                                                       qint64 minimumCount)
{
    QMutexLocker locker(&m_mutex);
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    const RowReader& reader = rowReader(entity, request.includesSubentities());
    auto query = QueryCompiler::count(m_schema, reader, *entity, predicate, groupByKeyPaths, minimumCount);
    if (!query) {
        return Unexpected(query.error());
    }
    if (!*query) {
        return QList<CountGroup>{CountGroup{}};
    }
    auto statement = m_database->cached((*query)->sql, (*query)->bindings);
    if (!statement) {
        return Unexpected(statement.error());
    }
    // The group's values, then its count.
    const int countColumn = static_cast<int>(groupByKeyPaths.size());
    QList<CountGroup> groups;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        CountGroup group;
        // With two key paths the values are in columns 0 and 1 and the count in column 2; with
        // none the loop does not run and the count is column 0.
        for (int column = 0; column < countColumn; ++column) {
            group.values.append(row.value(column));
        }
        group.count = row.int64(countColumn);
        groups.append(group);
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return groups;
}

Result<std::optional<ObjectSnapshot>> PersistentStore::snapshotForObjectID(const ManagedObjectID& objectID)
{
    QMutexLocker locker(&m_mutex);
    // Read through the root with all subentities, so that the row decides which entity the object
    // has, even if the ID names another one of the same root. The ID must have an entity; a null
    // one is not handled here.
    const EntityDescription* root = objectID.entity()->rootEntity();
    const RowReader& reader = rowReader(root, true);
    auto statement = m_database->cached(
        QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.Z_PK = ?").arg(reader.selectList(), q(m_schema.tableName(root))));
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, objectID.primaryKey());
    std::optional<ObjectSnapshot> snapshot;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        // A row the reader cannot turn into an object counts as missing, so the caller gets
        // nullopt just as for a key without a row.
        if (ObjectSnapshot found = reader.readRow(row); !found.objectID.isNull()) {
            snapshot = std::move(found);
        }
        return false;
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return snapshot;
}

Result<void> PersistentStore::readRowsWithKeys(const QString& columns, const QString& table, const QList<qint64>& keys,
                                               const std::function<void(const SqliteStatement&)>& read)
{
    return readRowsWhereIn(columns, table, QStringLiteral("t0.Z_PK"), QString(), keys, read);
}

Result<void> PersistentStore::readRowsWhereIn(const QString& columns, const QString& table, const QString& keyColumn,
                                              const QString& order, const QList<qint64>& keys,
                                              const std::function<void(const SqliteStatement&)>& read)
{
    // Unused places are bound to null: one statement serves every batch, the last one too.
    constexpr int BatchSize = 256;
    // Returns before a statement is prepared; the callback is then not called at all.
    if (keys.isEmpty()) {
        return ok();
    }
    QString placeholders = QStringLiteral("?");
    for (int index = 1; index < BatchSize; ++index) {
        placeholders += QStringLiteral(", ?");
    }
    // A null in the IN list matches no row, so the unused places add nothing. The text depends
    // only on the columns, the table and the order, never on the number of keys, and the statement
    // cache finds it again.
    QString sql = QStringLiteral("SELECT %1 FROM %2 t0 WHERE %3 IN (%4)").arg(columns, table, keyColumn, placeholders);
    if (!order.isEmpty()) {
        sql += QStringLiteral(" ORDER BY ") + order;
    }
    auto statement = m_database->cached(sql);
    if (!statement) {
        return Unexpected(statement.error());
    }
    // With 600 keys the statement runs three times: 256, 256 and 88 keys, the last with 168 nulls.
    // An ORDER BY holds within one batch only. The list readers sort by owner first and pass each
    // owner key once, so a list is never split between batches.
    for (qsizetype start = 0; start < keys.size(); start += BatchSize) {
        (*statement)->reset();
        for (int index = 0; index < BatchSize; ++index) {
            if (start + index < keys.size()) {
                (*statement)->bindInt64(index + 1, keys.at(start + index));
            } else {
                (*statement)->bindNull(index + 1);
            }
        }
        // Rows of earlier batches have already reached the callback when a later one fails; the
        // callers drop what they collected and return the error.
        if (auto done = (*statement)->forEachRow(read); !done) {
            (*statement)->reset();
            return done;
        }
    }
    (*statement)->reset();
    return ok();
}

Result<QList<ObjectSnapshot>> PersistentStore::snapshotsForObjectIDs(const QList<ManagedObjectID>& objectIDs)
{
    QMutexLocker locker(&m_mutex);
    // Keys by table, read in batches, so a prefetch of thousands of objects is a handful of queries.
    QHash<const EntityDescription*, QList<qint64>> keysByTable;
    for (const ManagedObjectID& objectID : objectIDs) {
        // Null IDs are skipped here, whereas relatedObjects and attributeValues treat them as an
        // error.
        if (!objectID.isNull()) {
            keysByTable[objectID.entity()->rootEntity()].append(objectID.primaryKey());
        }
    }
    // Filled table by table in no promised order, and missing objects are left out. Callers have
    // to match the results by object ID, not by position.
    QList<ObjectSnapshot> snapshots;
    snapshots.reserve(objectIDs.size());
    for (auto it = keysByTable.cbegin(); it != keysByTable.cend(); ++it) {
        const EntityDescription* root = it.key();
        const RowReader& reader = rowReader(root, true);
        auto read = readRowsWithKeys(
            reader.selectList(), q(m_schema.tableName(root)), it.value(), [&](const SqliteStatement& row) {
                if (ObjectSnapshot snapshot = reader.readRow(row); !snapshot.objectID.isNull()) {
                    snapshots.append(std::move(snapshot));
                }
            });
        if (!read) {
            return Unexpected(read.error());
        }
    }
    return snapshots;
}

Result<QList<ManagedObjectID>> PersistentStore::relatedObjectIDs(const ManagedObjectID& objectID,
                                                                 const RelationshipDescription& relationship)
{
    QMutexLocker locker(&m_mutex);
    const EntityDescription* destination = relationship.destinationEntity();
    QString sql;
    if (const StoreSchema::JoinTable* join = m_schema.joinTable(&relationship)) {
        // A join table serves both directions of a relationship. Z_1_POS orders the list owned by
        // the object in Z_1, so reading from the first side filters on Z_1 and answers Z_2; the
        // other side swaps the two.
        const bool first = join->first == &relationship;
        sql = first ? QStringLiteral("SELECT Z_2, Z_2_ENT FROM %1 WHERE Z_1 = ? ORDER BY Z_1_POS, Z_2")
                    : QStringLiteral("SELECT Z_1, Z_1_ENT FROM %1 WHERE Z_2 = ? ORDER BY Z_2_POS, Z_1");
        sql = sql.arg(q(join->name));
    } else {
        // Without a join table the destination's rows hold the owner's key in the column of the
        // inverse relationship. A list without positions is ordered by key alone.
        const RelationshipDescription* inverse = relationship.inverseRelationship();
        const QString position = m_schema.positionColumn(inverse);
        // Without a position the main table has every column used.
        sql =
            QStringLiteral("SELECT Z_PK, Z_ENT FROM %1 WHERE %2 = ? ORDER BY %3Z_PK")
                .arg(q(position.isEmpty() ? m_schema.mainTableName(destination) : m_schema.tableName(destination)),
                     q(m_schema.column(inverse)), position.isEmpty() ? QString() : q(position) + QStringLiteral(", "));
    }
    auto statement = m_database->cached(sql);
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, objectID.primaryKey());
    QList<ManagedObjectID> result;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        // The row names its own entity, which may be a subentity of the destination. A name the
        // model does not know falls back to the destination.
        const EntityDescription* entity = m_model->entityNamed(row.text(1));
        result.append(ManagedObjectID(m_identifier, entity ? entity : destination, row.int64(0)));
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return result;
}

Result<PersistentStore::RelatedObjects> PersistentStore::relatedObjects(const QList<ManagedObjectID>& ownerIDs,
                                                                        const RelationshipDescription& relationship)
{
    QMutexLocker locker(&m_mutex);
    RelatedObjects related;
    if (!relationship.isToMany()) {
        return Unexpected(
            storeError(StoreError::InvalidRequest, QStringLiteral("Only to-many relationships are read as lists.")));
    }
    // The queries answer bare keys; this hash leads from a key back to the ID the caller passed,
    // which is the one the lists are filed under.
    QHash<qint64, ManagedObjectID> owners;
    owners.reserve(ownerIDs.size());
    related.lists.reserve(ownerIDs.size());
    const EntityDescription* root = relationship.entity()->rootEntity();
    for (const ManagedObjectID& ownerID : ownerIDs) {
        // Keys are unique only within a table. Owners from two tables could both have key 7, and
        // their lists would run together in the hash above.
        if (ownerID.isNull() || ownerID.entity()->rootEntity() != root) {
            return Unexpected(storeError(StoreError::InvalidRequest,
                                         QStringLiteral("Lists are read together for owners of one table only.")));
        }
        owners.insert(ownerID.primaryKey(), ownerID);
        // Every owner gets a list now, so one without members is answered with an empty list and
        // not left out.
        related.lists.insert(ownerID, {});
    }
    const StoreSchema::JoinTable* join = m_schema.joinTable(&relationship);
    auto read =
        join ? readJoinedLists(*join, relationship, owners, related) : readMemberLists(relationship, owners, related);
    if (!read) {
        return Unexpected(read.error());
    }
    return related;
}

Result<void> PersistentStore::readJoinedLists(const StoreSchema::JoinTable& join,
                                              const RelationshipDescription& relationship,
                                              const QHash<qint64, ManagedObjectID>& owners, RelatedObjects& related)
{
    // The join rows first, as relatedObjectIDs orders them; then the members' rows by key.
    const bool first = join.first == &relationship;
    const QString owner = first ? QStringLiteral("t0.Z_1") : QStringLiteral("t0.Z_2");
    const QString member = first ? QStringLiteral("t0.Z_2") : QStringLiteral("t0.Z_1");
    // Seen from the first side this becomes t0.Z_1, t0.Z_2, t0.Z_2_ENT, ordered by t0.Z_1,
    // t0.Z_1_POS, t0.Z_2: all rows of an owner together, in list order.
    const QString columns = QStringLiteral("%1, %2, %2_ENT").arg(owner, member);
    const QString order = QStringLiteral("%1, %1_POS, %2").arg(owner, member);
    const EntityDescription* destination = relationship.destinationEntity();
    QList<ManagedObjectID> members;
    QSet<ManagedObjectID> listed;
    auto read = readRowsWhereIn(columns, q(join.name), owner, order, owners.keys(), [&](const SqliteStatement& row) {
        const EntityDescription* entity = m_model->entityNamed(row.text(2));
        const ManagedObjectID memberID(m_identifier, entity ? entity : destination, row.int64(1));
        related.lists[owners.value(row.int64(0))].append(memberID);
        // A member can stand in the lists of several owners. It is entered in each list but its
        // row is read once.
        if (!listed.contains(memberID)) {
            listed.insert(memberID);
            members.append(memberID);
        }
    });
    if (!read) {
        return read;
    }
    // Locks m_mutex again while relatedObjects holds it. The snapshots come back in their own
    // order; the order of a list is found only in related.lists.
    auto snapshots = snapshotsForObjectIDs(members);
    if (!snapshots) {
        return Unexpected(snapshots.error());
    }
    related.members = std::move(*snapshots);
    return ok();
}

Result<void> PersistentStore::readMemberLists(const RelationshipDescription& relationship,
                                              const QHash<qint64, ManagedObjectID>& owners, RelatedObjects& related)
{
    // The members' rows carry their owner in the inverse's column, read last beside the reader's
    // columns; ordered as relatedObjectIDs orders one list.
    const RelationshipDescription* inverse = relationship.inverseRelationship();
    const EntityDescription* root = relationship.destinationEntity()->rootEntity();
    // One query is enough in this layout: a member's row names a single owner, so it belongs to
    // one list at most and needs no check for repeats.
    const RowReader& reader = rowReader(root, true);
    const QString ownerColumn = QStringLiteral("t0.") + q(m_schema.column(inverse));
    const QString position = m_schema.positionColumn(inverse);
    const QString order =
        QStringLiteral("%1, %2t0.Z_PK")
            .arg(ownerColumn, position.isEmpty() ? QString() : QStringLiteral("t0.%1, ").arg(q(position)));
    return readRowsWhereIn(reader.selectList() + QStringLiteral(", ") + ownerColumn, q(m_schema.tableName(root)),
                           ownerColumn, order, owners.keys(), [&](const SqliteStatement& row) {
                               ObjectSnapshot snapshot = reader.readRow(row);
                               if (snapshot.objectID.isNull()) {
                                   return;
                               }
                               // The owner's key is the last column, appended after the reader's
                               // own, whose number varies with the entity. The ID goes into the
                               // list before the next line moves the snapshot away.
                               related.lists[owners.value(row.int64(row.columnCount() - 1))].append(snapshot.objectID);
                               related.members.append(std::move(snapshot));
                           });
}

Result<QVariant> PersistentStore::attributeValue(const ManagedObjectID& objectID, const AttributeDescription& attribute)
{
    QMutexLocker locker(&m_mutex);
    // An attribute that is not stored has no column to ask for. The invalid QVariant answered here
    // is also what an object without a row gets.
    if (!attribute.isStored()) {
        return QVariant();
    }
    auto statement =
        m_database->cached(QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?")
                               .arg(q(m_schema.column(&attribute)), q(attributeTable(objectID, attribute))));
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, objectID.primaryKey());
    QVariant value;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        value = StoreValue::fromStorage(attribute, row.value(0));
        return false;
    });
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return value;
}

// Reads one attribute for many objects of one table in batches. Objects without a row have no
// entry in the result, and an ID passed twice is read once, because the keys are collected in a
// hash first.
Result<QHash<ManagedObjectID, QVariant>> PersistentStore::attributeValues(const QList<ManagedObjectID>& objectIDs,
                                                                          const AttributeDescription& attribute)
{
    QMutexLocker locker(&m_mutex);
    QHash<ManagedObjectID, QVariant> values;
    if (!attribute.isStored() || objectIDs.isEmpty()) {
        return values;
    }
    const ManagedObjectID& first = objectIDs.first();
    QHash<qint64, ManagedObjectID> byKey;
    byKey.reserve(objectIDs.size());
    for (const ManagedObjectID& objectID : objectIDs) {
        // The null test comes first, so a null ID at the head of the list is refused before its
        // entity is used. The shared root matters because the table is picked from the first ID
        // alone.
        if (objectID.isNull() || objectID.entity()->rootEntity() != first.entity()->rootEntity()) {
            return Unexpected(storeError(StoreError::InvalidRequest,
                                         QStringLiteral("Values are read together for objects of one table only.")));
        }
        byKey.insert(objectID.primaryKey(), objectID);
    }
    values.reserve(byKey.size());
    const QString columns = QStringLiteral("t0.Z_PK, t0.") + q(m_schema.column(&attribute));
    auto read =
        readRowsWithKeys(columns, q(attributeTable(first, attribute)), byKey.keys(), [&](const SqliteStatement& row) {
            values.insert(byKey.value(row.int64(0)), StoreValue::fromStorage(attribute, row.value(1)));
        });
    if (!read) {
        return Unexpected(read.error());
    }
    return values;
}

QString PersistentStore::attributeTable(const ManagedObjectID& objectID, const AttributeDescription& attribute) const
{
    // Main and side table hold different columns of the same object under the same Z_PK, so a read
    // of one attribute needs only one of them.
    return m_schema.isInSideTable(&attribute) ? m_schema.sideTableName(objectID.entity())
                                              : m_schema.mainTableName(objectID.entity());
}

quint64 PersistentStore::statementCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_database->statementsRun();
}

void PersistentStore::setStatementTraceForTesting(std::function<void(const QString& sql)> trace)
{
    QMutexLocker locker(&m_mutex);
    m_database->setStatementTrace(std::move(trace));
}

// ---- saving

Result<SaveResult> PersistentStore::saveChanges(const SaveRequest& request)
{
    // Stays 0 when history is not tracked; remoteChange is then sent with 0.
    qint64 token = 0;
    Result<SaveResult> result;
    {
        // The lock ends with this block, before the signals: a slot may read or save through this
        // store, or wait for another thread that does.
        QMutexLocker locker(&m_mutex);
        if (m_readOnly) {
            return Unexpected(storeError(StoreError::PersistentStoreSave, QStringLiteral("The store is read-only.")));
        }
        // Only updates count: 5000 or more get the larger cache, while any number of inserts runs
        // with the usual one. It is set before writeChanges begins its transaction.
        const bool large = request.updated.size() >= LargeWriteRows;
        if (large) {
            setPageCache(*m_database, LargeWritePageCacheKiB);
        }
        result = writeChanges(request, token);
        if (result) {
            // Raised under the lock and only for a save that was committed, so a failed one does
            // not look like a change.
            m_changeCount.fetch_add(1, std::memory_order_release);
        }
        if (large) {
            // Reached after a failed save too, so the large cache does not outlast the call.
            setPageCache(*m_database, PageCacheKiB);
        }
    }
    if (result) {
        // The notification names every saved object: built only when someone listens.
        static const QMetaMethod didSaveSignal = QMetaMethod::fromSignal(&PersistentStore::didSave);
        if (isSignalConnected(didSaveSignal)) {
            Q_EMIT didSave(notificationOf(request));
        }
        // Sent after each successful save, whether or not anyone took the detailed notification. A
        // failed save sends neither signal.
        Q_EMIT remoteChange(token);
    }
    return result;
}

// One SQLite transaction: the rows, the key sequences and the history entry of the save.
Result<SaveResult> PersistentStore::writeChanges(const SaveRequest& request, qint64& token)
{
    // Each early return below leaves before the commit, so a failed step keeps the rows, the
    // sequences and the history of this save out of the file together.
    SqliteTransaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return Unexpected(begun.error());
    }
    SaveResult result;
    // The writer looks up stored rows through snapshotForObjectID, on this same connection, and so
    // sees what the transaction has written so far. m_rowPlans belongs to the store and is passed
    // to each save's writer.
    RowWriter writer(
        *m_database, m_schema, request,
        [this](const ManagedObjectID& objectID) { return snapshotForObjectID(objectID); }, m_rowPlans);
    // All steps share one writer and run in a fixed order: list places first, then inserted and
    // updated rows, then join rows, and deletes last. Inserts and updates fill in the result as
    // they go.
    if (auto placed = writer.placeListMembers(); !placed) {
        return Unexpected(placed.error());
    }
    if (auto inserted = writer.writeInserts(result); !inserted) {
        return Unexpected(inserted.error());
    }
    if (auto updated = writer.writeUpdates(result); !updated) {
        return Unexpected(updated.error());
    }
    if (auto joined = writer.writeJoinRows(); !joined) {
        return Unexpected(joined.error());
    }
    if (auto deleted = writer.writeDeletes(); !deleted) {
        return Unexpected(deleted.error());
    }
    // Part of the same transaction as the rows, so the file never holds rows of this save without
    // the sequence record that covers their keys.
    auto sequences = writeSequences();
    if (!sequences) {
        return Unexpected(sequences.error());
    }
    // Taken even without history tracking, because didCommit is told the time of each save; the
    // token it gets is then 0.
    const qint64 timestamp = m_history->nextTimestamp();
    if (m_historyTracking) {
        auto recorded = m_history->record(request, timestamp);
        if (!recorded) {
            return Unexpected(recorded.error());
        }
        token = *recorded;
    }
    if (auto committed = transaction.commit(); !committed) {
        return Unexpected(committed.error());
    }
    // Memory follows the file only after the commit. Merged earlier, a failed commit would leave a
    // block marked as reserved that the file does not record, and later saves would not write it.
    m_committedSequences.insert(*sequences);
    m_history->didCommit(timestamp, token);
    return result;
}

// ---- history

qint64 PersistentStore::currentHistoryToken() const
{
    // The history works on the same connection as reads and saves, so its calls take the same
    // mutex.
    QMutexLocker locker(&m_mutex);
    return m_history->currentToken();
}

Result<QList<HistoryTransaction>> PersistentStore::historyTransactionsAfter(const QDateTime& date)
{
    QMutexLocker locker(&m_mutex);
    return m_history->transactionsAfter(date);
}

Result<QList<HistoryTransaction>> PersistentStore::historyTransactionsAfterToken(qint64 token)
{
    QMutexLocker locker(&m_mutex);
    return m_history->transactionsAfterToken(token);
}

Result<void> PersistentStore::deleteHistoryBefore(const QDateTime& date)
{
    QMutexLocker locker(&m_mutex);
    return m_history->deleteBefore(date);
}

} // namespace nvl

#include "platform/store/PersistentStore.h"

#include "platform/store/AttributeDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreValue.h"
#include "platform/store/WalCheckpointer.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QFileInfo>
#include <QIODevice>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>
#include <QtEndian>

#include <sqlite3.h>

#include <deque>

namespace nvl {

namespace {

QByteArray encodeVariant(const QVariant& value)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << value;
    return data;
}

QVariant decodeVariant(const QByteArray& data)
{
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_6_4);
    QVariant value;
    stream >> value;
    return stream.status() == QDataStream::Ok ? value : QVariant();
}

QString q(const QString& identifier)
{
    return StoreSchema::quote(identifier);
}

bool isLazy(const AttributeDescription* attribute)
{
    return attribute->attributeType() == AttributeType::Binary;
}

// A snapshot's slot without a copy (an invalid value past its end).
const QVariant& slotOf(const ObjectSnapshot& snapshot, int index)
{
    static const QVariant none;
    return index >= 0 && index < snapshot.values.size() ? snapshot.values.at(index) : none;
}

// The names of an updated object's changed properties, sorted.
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

// Runs statements in one transaction; rolls back unless committed.
class Transaction final {
public:
    explicit Transaction(SqliteDatabase& database) : m_database(database) {}
    ~Transaction()
    {
        if (m_open) {
            (void)m_database.execute(QStringLiteral("ROLLBACK"));
        }
    }
    Result<void> begin()
    {
        auto begun = m_database.execute(QStringLiteral("BEGIN IMMEDIATE"));
        m_open = begun.has_value();
        return begun;
    }
    Result<void> commit()
    {
        auto committed = m_database.execute(QStringLiteral("COMMIT"));
        if (committed) {
            m_open = false;
        }
        return committed;
    }

private:
    SqliteDatabase& m_database;
    bool m_open = false;
};

} // namespace

struct PersistentStore::RowReader {
    struct Slot {
        int property = 0;
        int column = 0;
        int entityColumn = -1;
        const AttributeDescription* attribute = nullptr;
        const RelationshipDescription* relationship = nullptr;
    };
    struct EntitySlots {
        const EntityDescription* entity = nullptr;
        QList<Slot> slots;
    };
    QString selectList;
    QHash<QString, EntitySlots> byEntity;
    // The entities of byEntity by UTF-8 name: rows name their entity in UTF-8, and a table
    // holds few entities, so a scan beats converting every row's name for a hash lookup.
    QList<std::pair<QByteArray, const EntitySlots*>> byUtf8Name;
    QStringList entityNames;
    bool allEntitiesOfTable = false;
    int columnCount = 3;
};

PersistentStore::~PersistentStore() = default;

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
    auto database = SqliteDatabase::open(m_path, options.readOnly);
    if (!database) {
        return Unexpected(database.error());
    }
    m_database = std::move(*database);
    m_readOnly = options.readOnly || m_database->isReadOnly();
    if (!m_readOnly) {
        if (auto wal = m_database->execute(QStringLiteral("PRAGMA journal_mode = WAL")); !wal) {
            return wal;
        }
        (void)m_database->execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
        // Room for the pages of a large save (a renumbered list rewrites every row of a big feed):
        // with the default cache they spill to the log mid-transaction and are read back.
        (void)m_database->execute(QStringLiteral("PRAGMA cache_size = -65536"));
    }
    if (!m_database->tableExists(QStringLiteral("Z_MODEL"))) {
        if (m_readOnly) {
            return Unexpected(storeError(StoreError::PersistentStoreOpen,
                                         QStringLiteral("The store at %1 is empty and read-only.").arg(m_path)));
        }
        if (auto created = createSchema(); !created) {
            return created;
        }
    } else {
        auto statement = m_database->prepare(QStringLiteral("SELECT Z_VERSION, Z_JSON FROM Z_MODEL"));
        if (!statement) {
            return Unexpected(statement.error());
        }
        auto row = statement->step();
        if (!row || !*row) {
            return Unexpected(storeError(StoreError::PersistentStoreOpen,
                                         QStringLiteral("The store at %1 has no model version.").arg(m_path)));
        }
        const int storedVersion = static_cast<int>(statement->int64(0));
        const QByteArray storedJson = statement->blob(1);
        statement = SqliteStatement();
        if (storedVersion > m_model->version()) {
            return Unexpected(storeError(StoreError::IncompatibleVersion,
                                         QStringLiteral("The store was written by a newer version of the application "
                                                        "(model version %1; this version reads up to %2).")
                                             .arg(storedVersion)
                                             .arg(m_model->version())));
        }
        if (storedVersion < m_model->version()) {
            if (m_readOnly) {
                return Unexpected(
                    storeError(StoreError::Migration, QStringLiteral("A read-only store cannot be migrated.")));
            }
            if (auto migrated = migrate(storedJson, storedVersion); !migrated) {
                return migrated;
            }
        }
    }
    // Metadata, sequences and the history clock.
    {
        auto statement = m_database->prepare(QStringLiteral("SELECT Z_KEY, Z_VALUE FROM Z_METADATA"));
        if (!statement) {
            return Unexpected(statement.error());
        }
        while (true) {
            auto row = statement->step();
            if (!row) {
                return Unexpected(row.error());
            }
            if (!*row) {
                break;
            }
            m_metadata.insert(statement->text(0), decodeVariant(statement->blob(1)));
        }
    }
    m_identifier = m_metadata.value(StoreUUIDKey).toString();
    // Stores written before changes shared history rows get the column on first writable open.
    m_groupedChanges = m_database->prepare(QStringLiteral("SELECT Z_ENTITYPKS FROM Z_CHANGE LIMIT 0")).has_value();
    if (!m_groupedChanges && !m_readOnly) {
        if (auto added = m_database->execute(QStringLiteral("ALTER TABLE Z_CHANGE ADD COLUMN Z_ENTITYPKS BLOB"));
            !added) {
            return added;
        }
        m_groupedChanges = true;
    }
    if (auto loaded = loadSequences(); !loaded) {
        return loaded;
    }
    auto clock = m_database->prepare(
        QStringLiteral("SELECT IFNULL(MAX(Z_TIMESTAMP), 0), IFNULL(MAX(Z_PK), 0) FROM Z_TRANSACTION"));
    if (clock && clock->step().value_or(false)) {
        m_lastTimestamp = clock->int64(0);
        m_lastToken = clock->int64(1);
    }
    if (!m_readOnly) {
        m_checkpointer = WalCheckpointer::start(*m_database, m_path);
    }
    return ok();
}

Result<void> PersistentStore::createSchema()
{
    Transaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    QStringList statements = m_schema.createStatements() + m_schema.indexStatements();
    statements += {
        QStringLiteral("CREATE TABLE Z_MODEL (Z_VERSION INTEGER NOT NULL, Z_JSON BLOB NOT NULL)"),
        QStringLiteral("CREATE TABLE Z_METADATA (Z_KEY TEXT PRIMARY KEY, Z_VALUE BLOB)"),
        QStringLiteral("CREATE TABLE Z_SEQUENCE (Z_ENTITY TEXT PRIMARY KEY, Z_MAX INTEGER NOT NULL)"),
        QStringLiteral("CREATE TABLE Z_TRANSACTION (Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, Z_TIMESTAMP INTEGER NOT "
                       "NULL, Z_AUTHOR TEXT, Z_CONTEXTNAME TEXT, Z_BUNDLEID TEXT)"),
        QStringLiteral("CREATE INDEX Z_TRANSACTION_TIMESTAMP_INDEX ON Z_TRANSACTION (Z_TIMESTAMP)"),
        QStringLiteral(
            "CREATE TABLE Z_CHANGE (Z_PK INTEGER PRIMARY KEY, Z_TRANSACTIONID INTEGER NOT NULL, Z_CHANGETYPE "
            "INTEGER NOT NULL, Z_ENTITY TEXT NOT NULL, Z_ENTITYPK INTEGER NOT NULL, Z_COLUMNS TEXT, "
            "Z_TOMBSTONE BLOB, Z_ENTITYPKS BLOB)"),
        QStringLiteral("CREATE INDEX Z_CHANGE_TRANSACTIONID_INDEX ON Z_CHANGE (Z_TRANSACTIONID)"),
    };
    for (const QString& sql : std::as_const(statements)) {
        if (auto executed = m_database->execute(sql); !executed) {
            return executed;
        }
    }
    auto model = m_database->prepare(QStringLiteral("INSERT INTO Z_MODEL (Z_VERSION, Z_JSON) VALUES (?, ?)"));
    if (!model) {
        return Unexpected(model.error());
    }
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
    metadata->bind(2, encodeVariant(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()));
    if (auto inserted = metadata->run(); !inserted) {
        return inserted;
    }
    return transaction.commit();
}

Result<void> PersistentStore::loadSequences()
{
    auto statement = m_database->prepare(QStringLiteral("SELECT Z_ENTITY, Z_MAX FROM Z_SEQUENCE"));
    if (!statement) {
        return Unexpected(statement.error());
    }
    QHash<QString, qint64> stored;
    while (statement->step().value_or(false)) {
        stored.insert(statement->text(0), statement->int64(1));
    }
    for (const StoreSchema::Table& table : m_schema.tables()) {
        auto maximum =
            m_database->prepare(QStringLiteral("SELECT IFNULL(MAX(Z_PK), 0) FROM %1").arg(q(table.mainName)));
        qint64 rowMaximum = 0;
        if (maximum && maximum->step().value_or(false)) {
            rowMaximum = maximum->int64(0);
        }
        m_sequences.insert(table.root, std::max(rowMaximum, stored.value(table.root->name())));
    }
    return ok();
}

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
    auto statement = (*database)->prepare(QStringLiteral("SELECT Z_KEY, Z_VALUE FROM Z_METADATA"));
    if (!statement) {
        return Unexpected(
            storeError(CocoaError::FileReadCorruptFile, QStringLiteral("The file at %1 is not a store.").arg(path)));
    }
    while (true) {
        auto row = statement->step();
        if (!row) {
            return Unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        metadata.insert(statement->text(0), decodeVariant(statement->blob(1)));
    }
    auto version = (*database)->prepare(QStringLiteral("SELECT Z_VERSION FROM Z_MODEL"));
    if (version && version->step().value_or(false)) {
        metadata.insert(ModelVersionKey, version->int64(0));
    }
    return metadata;
}

QVariantMap PersistentStore::metadata() const
{
    QMutexLocker locker(&m_mutex);
    QVariantMap result = m_metadata;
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
    updated.insert(StoreUUIDKey, m_identifier);
    updated.remove(ModelVersionKey);
    const QVariantMap previous = std::exchange(m_metadata, updated);
    if (auto written = writeMetadata(); !written) {
        m_metadata = previous;
        return written;
    }
    return ok();
}

Result<void> PersistentStore::writeMetadata()
{
    Transaction transaction(*m_database);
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
        statement->reset();
        statement->bindText(1, it.key());
        statement->bind(2, encodeVariant(it.value()));
        if (auto inserted = statement->run(); !inserted) {
            return inserted;
        }
    }
    return transaction.commit();
}

Result<ManagedObjectID> PersistentStore::managedObjectIDForURIRepresentation(const QString& uri) const
{
    static const QRegularExpression pattern(
        QStringLiteral("^x-nivolo-store://([^/]+)/([A-Za-z][A-Za-z0-9_]*)/p([0-9]+)$"));
    const auto match = pattern.match(uri);
    const EntityDescription* entity = match.hasMatch() ? m_model->entityNamed(match.captured(2)) : nullptr;
    if (!entity || match.captured(1) != m_identifier) {
        return Unexpected(
            storeError(StoreError::ObjectNotFound, QStringLiteral("%1 is not an object of this store.").arg(uri)));
    }
    return ManagedObjectID(m_identifier, entity, match.captured(3).toLongLong());
}

ManagedObjectID PersistentStore::newObjectID(const EntityDescription& entity)
{
    QMutexLocker locker(&m_mutex);
    qint64& sequence = m_sequences[entity.rootEntity()];
    return ManagedObjectID(m_identifier, &entity, ++sequence);
}

// ---- reading

namespace {

// StoreValue::fromStorage straight from the column where its storage class is the attribute's
// usual one, without boxing the stored value first; anything else takes the general way.
QVariant attributeFromColumn(const AttributeDescription& attribute, const SqliteStatement& statement, int column)
{
    const SqliteStatement::ColumnType type = statement.columnType(column);
    if (type == SqliteStatement::ColumnType::Null) {
        return QVariant();
    }
    switch (attribute.attributeType()) {
    case AttributeType::String:
        if (type == SqliteStatement::ColumnType::Text) {
            return QVariant(statement.text(column));
        }
        break;
    case AttributeType::Boolean:
        if (type == SqliteStatement::ColumnType::Integer) {
            return QVariant(statement.int64(column) != 0);
        }
        break;
    case AttributeType::Integer64:
        if (type == SqliteStatement::ColumnType::Integer) {
            return QVariant(statement.int64(column));
        }
        break;
    case AttributeType::Date:
        if (type == SqliteStatement::ColumnType::Integer) {
            return QVariant(QDateTime::fromMSecsSinceEpoch(statement.int64(column), Qt::UTC));
        }
        break;
    case AttributeType::URI:
        if (type == SqliteStatement::ColumnType::Text) {
            return QVariant(QUrl(statement.text(column), QUrl::StrictMode));
        }
        break;
    default:
        break;
    }
    return StoreValue::fromStorage(attribute, statement.value(column));
}

} // namespace

const PersistentStore::RowReader& PersistentStore::rowReader(const EntityDescription* entity, bool includesSubentities)
{
    const auto key = qMakePair(entity, includesSubentities);
    if (auto it = m_readers.constFind(key); it != m_readers.constEnd()) {
        return **it;
    }
    auto reader = std::make_shared<RowReader>();
    QStringList columns{QStringLiteral("t0.Z_PK"), QStringLiteral("t0.Z_ENT"), QStringLiteral("t0.Z_OPT")};
    QHash<QString, int> columnIndex;
    const auto columnFor = [&](const QString& name) {
        auto it = columnIndex.constFind(name);
        if (it != columnIndex.constEnd()) {
            return *it;
        }
        const int index = static_cast<int>(columns.size());
        columns.append(QStringLiteral("t0.") + q(name));
        columnIndex.insert(name, index);
        return index;
    };
    const QList<const EntityDescription*> entities =
        includesSubentities ? entity->selfAndDescendants() : QList<const EntityDescription*>{entity};
    for (const EntityDescription* member : entities) {
        RowReader::EntitySlots entitySlots;
        entitySlots.entity = member;
        for (const PropertyDescription* property : member->properties()) {
            RowReader::Slot slot;
            slot.property = property->index();
            if (property->isAttribute()) {
                const auto* attribute = static_cast<const AttributeDescription*>(property);
                if (!attribute->isStored()) {
                    continue;
                }
                slot.attribute = attribute;
                slot.column = isLazy(attribute) ? -1 : columnFor(m_schema.column(property));
            } else {
                const auto* relationship = static_cast<const RelationshipDescription*>(property);
                if (relationship->isToMany()) {
                    continue;
                }
                slot.relationship = relationship;
                slot.column = columnFor(m_schema.column(property));
                const QString entityColumn = m_schema.entityColumn(relationship);
                if (!entityColumn.isEmpty()) {
                    slot.entityColumn = columnFor(entityColumn);
                }
            }
            entitySlots.slots.append(slot);
        }
        reader->byEntity.insert(member->name(), entitySlots);
        if (!member->isAbstract()) {
            reader->entityNames.append(member->name());
        }
    }
    for (auto it = reader->byEntity.cbegin(); it != reader->byEntity.cend(); ++it) {
        reader->byUtf8Name.append({it.key().toUtf8(), &it.value()});
    }
    reader->allEntitiesOfTable = includesSubentities && !entity->superentity();
    reader->selectList = columns.join(QStringLiteral(", "));
    reader->columnCount = static_cast<int>(columns.size());
    m_readers.insert(key, reader);
    return *reader;
}

Result<void> PersistentStore::readRows(const RowReader& reader, SqliteStatement& statement,
                                       QList<ObjectSnapshot>& snapshots) const
{
    while (true) {
        auto row = statement.step();
        if (!row) {
            return Unexpected(row.error());
        }
        if (!*row) {
            return ok();
        }
        ObjectSnapshot snapshot = readRow(reader, statement, 0);
        if (!snapshot.objectID.isNull()) {
            snapshots.append(std::move(snapshot));
        }
    }
}

ObjectSnapshot PersistentStore::readRow(const RowReader& reader, SqliteStatement& statement, int offset) const
{
    ObjectSnapshot snapshot;
    const QByteArrayView entityName = statement.textView(offset + 1);
    const RowReader::EntitySlots* it = nullptr;
    for (const auto& [name, entitySlots] : reader.byUtf8Name) {
        if (QByteArrayView(name) == entityName) {
            it = entitySlots;
            break;
        }
    }
    if (!it) {
        return snapshot;
    }
    snapshot.objectID = ManagedObjectID(m_identifier, it->entity, statement.int64(offset));
    snapshot.version = statement.int64(offset + 2);
    // Reserved first: growing an empty list rounds its block up to the next power of two.
    snapshot.values.reserve(it->entity->properties().size());
    snapshot.values.resize(it->entity->properties().size());
    for (const RowReader::Slot& slot : it->slots) {
        if (slot.attribute) {
            if (slot.column < 0) {
                snapshot.values[slot.property] = QVariant::fromValue(UnloadedValue{});
            } else {
                snapshot.values[slot.property] = attributeFromColumn(*slot.attribute, statement, offset + slot.column);
            }
            continue;
        }
        if (statement.isNull(offset + slot.column)) {
            continue;
        }
        const EntityDescription* destination = slot.relationship->destinationEntity();
        if (slot.entityColumn >= 0) {
            if (const EntityDescription* actual = m_model->entityNamed(statement.text(offset + slot.entityColumn))) {
                destination = actual;
            }
        }
        snapshot.values[slot.property] =
            QVariant::fromValue(ManagedObjectID(m_identifier, destination, statement.int64(offset + slot.column)));
    }
    return snapshot;
}

namespace {

// Compiles a resolved predicate to SQL over table alias t0, adding LEFT JOINs for to-one paths.
class QueryBuilder final {
public:
    QueryBuilder(const StoreSchema& schema) : m_schema(schema) {}

    QString columnExpression(const KeyPath& path)
    {
        // The fetched entity's rows come through their view; a joined entity's split rows are
        // joined table by table instead (SQLite would build the whole view for a LEFT JOIN), the
        // side table only when a column of it is used.
        QString alias = QStringLiteral("t0");
        QString prefix;
        const EntityDescription* joined = nullptr;
        for (const RelationshipDescription* relationship : path.relationships) {
            prefix += relationship->name() + QLatin1Char('.');
            joined = relationship->destinationEntity();
            auto it = m_aliases.constFind(prefix);
            if (it == m_aliases.constEnd()) {
                const QString next = QStringLiteral("t%1").arg(m_aliases.size() + 1);
                m_joins += QStringLiteral(" LEFT JOIN %1 %2 ON %2.Z_PK = %3.%4")
                               .arg(q(m_schema.mainTableName(joined)), next, alias, q(m_schema.column(relationship)));
                it = m_aliases.insert(prefix, next);
            }
            alias = *it;
        }
        if (!path.property) {
            return alias + QStringLiteral(".Z_PK");
        }
        if (!joined && m_schema.isInSideTable(path.property)) {
            m_usesSideColumns = true;
        }
        if (joined && m_schema.isInSideTable(path.property)) {
            const QString sidePrefix = prefix + QLatin1Char('#');
            auto it = m_aliases.constFind(sidePrefix);
            if (it == m_aliases.constEnd()) {
                const QString next = QStringLiteral("t%1").arg(m_aliases.size() + 1);
                m_joins += QStringLiteral(" LEFT JOIN %1 %2 ON %2.Z_PK = %3.Z_PK")
                               .arg(q(m_schema.sideTableName(joined)), next, alias);
                it = m_aliases.insert(sidePrefix, next);
            }
            alias = *it;
        }
        return alias + QLatin1Char('.') + q(m_schema.column(path.property));
    }

    QString compile(const Predicate& predicate)
    {
        switch (predicate.kind()) {
        case Predicate::Kind::True:
            return QStringLiteral("1");
        case Predicate::Kind::False:
            return QStringLiteral("0");
        case Predicate::Kind::And:
        case Predicate::Kind::Or: {
            if (predicate.subpredicates().isEmpty()) {
                return predicate.kind() == Predicate::Kind::And ? QStringLiteral("1") : QStringLiteral("0");
            }
            QStringList parts;
            for (const Predicate& child : predicate.subpredicates()) {
                parts.append(compile(child));
            }
            return QLatin1Char('(') +
                   parts.join(predicate.kind() == Predicate::Kind::And ? QLatin1String(" AND ")
                                                                       : QLatin1String(" OR ")) +
                   QLatin1Char(')');
        }
        case Predicate::Kind::Not:
            return QStringLiteral("(NOT %1)").arg(compile(predicate.subpredicates().value(0)));
        case Predicate::Kind::Comparison:
            break;
        }
        const QString left = columnExpression(predicate.resolvedKeyPath());
        const auto op = predicate.comparisonOperator();
        const QVariant& right = predicate.storageValue();
        const auto bind = [&](const QVariant& value) {
            m_bindings.append(value);
            return QStringLiteral("?");
        };
        const auto stringCall = [&](StoreValue::StringOperator stringOperator, const QVariant& value) {
            return QStringLiteral("nvl_compare(%1, %2, %3, %4)")
                .arg(static_cast<int>(stringOperator))
                .arg(predicate.options())
                .arg(left, bind(value));
        };
        if (op == Predicate::Operator::In) {
            QStringList parts;
            QStringList plain;
            bool hasNil = false;
            for (const QVariant& value : predicate.storageValues()) {
                if (!value.isValid() || value.isNull()) {
                    hasNil = true;
                } else if (predicate.usesStringRules()) {
                    parts.append(stringCall(StoreValue::StringOperator::Equal, value));
                } else {
                    plain.append(bind(value));
                }
            }
            // Nil is never in a list without nil; spelled as a condition of its own (not IFNULL),
            // so that an index on the column serves the IN.
            if (!plain.isEmpty()) {
                parts.append(
                    QStringLiteral("(%1 IN (%2) AND %1 IS NOT NULL)").arg(left, plain.join(QStringLiteral(", "))));
            }
            if (hasNil) {
                parts.append(QStringLiteral("%1 IS NULL").arg(left));
            }
            return parts.isEmpty() ? QStringLiteral("0")
                                   : QLatin1Char('(') + parts.join(QLatin1String(" OR ")) + QLatin1Char(')');
        }
        if (predicate.usesStringRules()) {
            static const QHash<Predicate::Operator, StoreValue::StringOperator> map{
                {Predicate::Operator::Equal, StoreValue::StringOperator::Equal},
                {Predicate::Operator::NotEqual, StoreValue::StringOperator::NotEqual},
                {Predicate::Operator::Less, StoreValue::StringOperator::Less},
                {Predicate::Operator::LessOrEqual, StoreValue::StringOperator::LessOrEqual},
                {Predicate::Operator::Greater, StoreValue::StringOperator::Greater},
                {Predicate::Operator::GreaterOrEqual, StoreValue::StringOperator::GreaterOrEqual},
                {Predicate::Operator::Contains, StoreValue::StringOperator::Contains},
                {Predicate::Operator::BeginsWith, StoreValue::StringOperator::BeginsWith},
                {Predicate::Operator::EndsWith, StoreValue::StringOperator::EndsWith},
            };
            return stringCall(map.value(op), right);
        }
        switch (op) {
        case Predicate::Operator::Equal:
            return QStringLiteral("%1 IS %2").arg(left, bind(right));
        case Predicate::Operator::NotEqual:
            return QStringLiteral("%1 IS NOT %2").arg(left, bind(right));
        default:
            break;
        }
        if (!right.isValid() || right.isNull()) {
            return QStringLiteral("0");
        }
        static const QHash<Predicate::Operator, QString> symbols{
            {Predicate::Operator::Less, QStringLiteral("<")},
            {Predicate::Operator::LessOrEqual, QStringLiteral("<=")},
            {Predicate::Operator::Greater, QStringLiteral(">")},
            {Predicate::Operator::GreaterOrEqual, QStringLiteral(">=")},
        };
        // Nil compares as false (never null, also under NOT), in a form an index on the column serves.
        return QStringLiteral("(%1 %2 %3 AND %1 IS NOT NULL)").arg(left, symbols.value(op), bind(right));
    }

    QString orderBy(const EntityDescription& entity, const QList<SortDescriptor>& sort)
    {
        QStringList terms;
        for (const SortDescriptor& descriptor : sort) {
            const auto path = KeyPath::resolve(entity, descriptor.keyPath);
            if (!path) {
                continue;
            }
            QString term = columnExpression(*path);
            if (path->property && path->property->isAttribute()) {
                const auto type = static_cast<const AttributeDescription*>(path->property)->attributeType();
                if (type == AttributeType::String || type == AttributeType::URI) {
                    term += QStringLiteral(" COLLATE NVLSTRING");
                }
            }
            terms.append(term + (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
        }
        terms.append(QStringLiteral("t0.Z_PK ASC"));
        return terms.join(QStringLiteral(", "));
    }

    const QString& joins() const { return m_joins; }
    QVariantList& bindings() { return m_bindings; }
    // Whether a column of t0's side table was used (otherwise its main table is enough).
    bool usesSideColumns() const { return m_usesSideColumns; }

private:
    const StoreSchema& m_schema;
    bool m_usesSideColumns = false;
    QHash<QString, QString> m_aliases;
    QString m_joins;
    QVariantList m_bindings;
};

} // namespace

Result<QList<ObjectSnapshot>> PersistentStore::fetchSnapshots(const FetchRequest& request)
{
    QMutexLocker locker(&m_mutex);
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    for (const SortDescriptor& descriptor : request.sortDescriptors()) {
        if (auto path = KeyPath::resolve(*entity, descriptor.keyPath); !path) {
            return Unexpected(path.error());
        }
    }
    const RowReader& reader = rowReader(entity, request.includesSubentities());
    QueryBuilder builder(m_schema);
    QStringList conditions;
    if (!reader.allEntitiesOfTable) {
        QStringList placeholders;
        for (const QString& name : reader.entityNames) {
            placeholders.append(QStringLiteral("?"));
            builder.bindings().append(name);
        }
        if (placeholders.isEmpty()) {
            return QList<ObjectSnapshot>();
        }
        conditions.append(QStringLiteral("t0.Z_ENT IN (%1)").arg(placeholders.join(QStringLiteral(", "))));
    }
    if (predicate.kind() != Predicate::Kind::True) {
        conditions.append(builder.compile(predicate));
    }
    const QString order = builder.orderBy(*entity, request.sortDescriptors());
    QString sql =
        QStringLiteral("SELECT %1 FROM %2 t0%3").arg(reader.selectList, q(m_schema.tableName(entity)), builder.joins());
    if (!conditions.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    sql += QStringLiteral(" ORDER BY ") + order;
    if (request.fetchLimit() > 0 || request.fetchOffset() > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        builder.bindings().append(request.fetchLimit() > 0 ? qint64(request.fetchLimit()) : qint64(-1));
        builder.bindings().append(qint64(request.fetchOffset()));
    }
    auto statement = m_database->cached(sql, builder.bindings());
    if (!statement) {
        return Unexpected(statement.error());
    }
    QList<ObjectSnapshot> snapshots;
    auto read = readRows(reader, **statement, snapshots);
    (*statement)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return snapshots;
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
    QueryBuilder builder(m_schema);
    QStringList columns;
    QStringList order;
    for (const QString& keyPath : groupByKeyPaths) {
        auto path = KeyPath::resolve(*entity, keyPath);
        if (!path) {
            return Unexpected(path.error());
        }
        if (!path->property || !path->property->isAttribute() ||
            !static_cast<const AttributeDescription*>(path->property)->isStored()) {
            return Unexpected(storeError(StoreError::InvalidRequest,
                                         QStringLiteral("Cannot group by \"%1\" of %2").arg(keyPath, entity->name())));
        }
        const QString column = builder.columnExpression(*path);
        columns.append(column);
        const auto type = static_cast<const AttributeDescription*>(path->property)->attributeType();
        order.append(type == AttributeType::String || type == AttributeType::URI
                         ? column + QStringLiteral(" COLLATE NVLSTRING")
                         : column);
    }
    const RowReader& reader = rowReader(entity, request.includesSubentities());
    QStringList conditions;
    if (!reader.allEntitiesOfTable) {
        QStringList placeholders;
        for (const QString& name : reader.entityNames) {
            placeholders.append(QStringLiteral("?"));
            builder.bindings().append(name);
        }
        if (placeholders.isEmpty()) {
            return QList<CountGroup>{CountGroup{}};
        }
        conditions.append(QStringLiteral("t0.Z_ENT IN (%1)").arg(placeholders.join(QStringLiteral(", "))));
    }
    if (predicate.kind() != Predicate::Kind::True) {
        conditions.append(builder.compile(predicate));
    }
    // Counts that need no column kept apart read the main table alone, not the view: SQLite keeps
    // the join to the side table even when nothing of it is used.
    QString sql = QStringLiteral("SELECT %1COUNT(*) FROM %2 t0%3")
                      .arg(columns.isEmpty() ? QString() : columns.join(QStringLiteral(", ")) + QStringLiteral(", "),
                           q(builder.usesSideColumns() ? m_schema.tableName(entity) : m_schema.mainTableName(entity)),
                           builder.joins());
    if (!conditions.isEmpty()) {
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    }
    if (!columns.isEmpty()) {
        sql += QStringLiteral(" GROUP BY ") + columns.join(QStringLiteral(", "));
        if (minimumCount > 1) {
            sql += QStringLiteral(" HAVING COUNT(*) >= ?");
            builder.bindings().append(minimumCount);
        }
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    auto statement = m_database->cached(sql, builder.bindings());
    if (!statement) {
        return Unexpected(statement.error());
    }
    QList<CountGroup> groups;
    while (true) {
        auto row = (*statement)->step();
        if (!row) {
            return Unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        CountGroup group;
        for (int column = 0; column < columns.size(); ++column) {
            group.values.append((*statement)->value(column));
        }
        group.count = (*statement)->int64(static_cast<int>(columns.size()));
        groups.append(group);
    }
    (*statement)->reset();
    return groups;
}

Result<std::optional<ObjectSnapshot>> PersistentStore::snapshotForObjectID(const ManagedObjectID& objectID)
{
    QMutexLocker locker(&m_mutex);
    const EntityDescription* root = objectID.entity()->rootEntity();
    const RowReader& reader = rowReader(root, true);
    auto statement = m_database->cached(
        QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.Z_PK = ?").arg(reader.selectList, q(m_schema.tableName(root))));
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, objectID.primaryKey());
    auto row = (*statement)->step();
    if (!row) {
        return Unexpected(row.error());
    }
    if (!*row) {
        return std::optional<ObjectSnapshot>();
    }
    ObjectSnapshot snapshot = readRow(reader, **statement, 0);
    (*statement)->reset();
    if (snapshot.objectID.isNull()) {
        return std::optional<ObjectSnapshot>();
    }
    return std::optional<ObjectSnapshot>(std::move(snapshot));
}

Result<QList<ObjectSnapshot>> PersistentStore::snapshotsForObjectIDs(const QList<ManagedObjectID>& objectIDs)
{
    QMutexLocker locker(&m_mutex);
    // Keys by table, read in batches through one statement per table (unused places bound to
    // null), so a prefetch of thousands of objects is a handful of queries.
    constexpr int BatchSize = 256;
    QHash<const EntityDescription*, QList<qint64>> keysByTable;
    for (const ManagedObjectID& objectID : objectIDs) {
        if (!objectID.isNull()) {
            keysByTable[objectID.entity()->rootEntity()].append(objectID.primaryKey());
        }
    }
    QList<ObjectSnapshot> snapshots;
    snapshots.reserve(objectIDs.size());
    for (auto it = keysByTable.cbegin(); it != keysByTable.cend(); ++it) {
        const EntityDescription* root = it.key();
        const RowReader& reader = rowReader(root, true);
        QString placeholders = QStringLiteral("?");
        for (int index = 1; index < BatchSize; ++index) {
            placeholders += QStringLiteral(", ?");
        }
        auto statement = m_database->cached(QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.Z_PK IN (%3)")
                                                .arg(reader.selectList, q(m_schema.tableName(root)), placeholders));
        if (!statement) {
            return Unexpected(statement.error());
        }
        const QList<qint64>& keys = it.value();
        for (qsizetype start = 0; start < keys.size(); start += BatchSize) {
            (*statement)->reset();
            for (int index = 0; index < BatchSize; ++index) {
                if (start + index < keys.size()) {
                    (*statement)->bindInt64(index + 1, keys.at(start + index));
                } else {
                    (*statement)->bindNull(index + 1);
                }
            }
            if (auto read = readRows(reader, **statement, snapshots); !read) {
                (*statement)->reset();
                return Unexpected(read.error());
            }
        }
        (*statement)->reset();
    }
    return snapshots;
}

Result<QList<ManagedObjectID>> PersistentStore::relatedObjectIDs(const ManagedObjectID& objectID,
                                                                 const RelationshipDescription& relationship)
{
    QMutexLocker locker(&m_mutex);
    QList<ManagedObjectID> result;
    const EntityDescription* destination = relationship.destinationEntity();
    QString sql;
    if (const StoreSchema::JoinTable* join = m_schema.joinTable(&relationship)) {
        const bool first = join->first == &relationship;
        sql = first ? QStringLiteral("SELECT Z_2, Z_2_ENT FROM %1 WHERE Z_1 = ? ORDER BY Z_1_POS, Z_2")
                    : QStringLiteral("SELECT Z_1, Z_1_ENT FROM %1 WHERE Z_2 = ? ORDER BY Z_2_POS, Z_1");
        sql = sql.arg(q(join->name));
    } else {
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
    while (true) {
        auto row = (*statement)->step();
        if (!row) {
            return Unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        const EntityDescription* entity = m_model->entityNamed((*statement)->text(1));
        result.append(ManagedObjectID(m_identifier, entity ? entity : destination, (*statement)->int64(0)));
    }
    (*statement)->reset();
    return result;
}

Result<QVariant> PersistentStore::attributeValue(const ManagedObjectID& objectID, const AttributeDescription& attribute)
{
    QMutexLocker locker(&m_mutex);
    if (!attribute.isStored()) {
        return QVariant();
    }
    auto statement =
        m_database->cached(QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?")
                               .arg(q(m_schema.column(&attribute)),
                                    q(m_schema.isInSideTable(&attribute) ? m_schema.sideTableName(objectID.entity())
                                                                         : m_schema.mainTableName(objectID.entity()))));
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, objectID.primaryKey());
    auto row = (*statement)->step();
    if (!row) {
        return Unexpected(row.error());
    }
    QVariant value = *row ? StoreValue::fromStorage(attribute, (*statement)->value(0)) : QVariant();
    (*statement)->reset();
    return value;
}

// ---- saving

Result<SaveResult> PersistentStore::saveChanges(const SaveRequest& request)
{
    SaveNotification notification;
    qint64 token = 0;
    Result<SaveResult> result;
    {
        QMutexLocker locker(&m_mutex);
        if (m_readOnly) {
            return Unexpected(storeError(StoreError::PersistentStoreSave, QStringLiteral("The store is read-only.")));
        }
        result = writeChanges(request, token);
    }
    if (result) {
        // The notification names every saved object: built only when someone listens.
        static const QMetaMethod didSaveSignal = QMetaMethod::fromSignal(&PersistentStore::didSave);
        if (isSignalConnected(didSaveSignal)) {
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
                notification.updatedKeys.insert(change.snapshot.objectID, changedKeysOf(change));
            }
            for (const ChangedObject& change : request.deleted) {
                notification.deleted.append(change.snapshot.objectID);
            }
            Q_EMIT didSave(notification);
        }
        Q_EMIT remoteChange(token);
    }
    return result;
}

Result<PersistentStore::Placement>
PersistentStore::placeMembers(const ManagedObjectID& owner, const QList<ManagedObjectID>& members,
                              const QList<ManagedObjectID>& before, const RelationshipDescription* inverse,
                              const std::function<bool(const ManagedObjectID&)>& placedAnew)
{
    // Stored positions only have to keep the list's order, not equal the indexes. While the
    // members that stay keep their relative order, they keep their numbers and the new ones take
    // free numbers around them: adding on top of a long list or removing from it writes no other
    // row. Otherwise the list is numbered from 0 again, writing only the numbers that differ.
    Placement placement;
    const QString tableName = q(m_schema.tableName(inverse->entity()));
    // Position columns live in the side table, next to the row version.
    const QString positionTable = q(m_schema.sideTableName(inverse->entity()));
    const QString positionColumn = q(m_schema.positionColumn(inverse));
    QList<qsizetype> anew;
    bool orderKept = true;
    qsizetype cursor = 0;
    for (qsizetype index = 0; index < members.size(); ++index) {
        if (placedAnew(members.at(index))) {
            anew.append(index);
            continue;
        }
        while (cursor < before.size() && before.at(cursor) != members.at(index)) {
            ++cursor;
        }
        if (cursor == before.size()) {
            orderKept = false;
            break;
        }
        ++cursor;
    }
    const auto storedPosition = [&](const ManagedObjectID& member) -> Result<std::optional<qint64>> {
        auto select =
            m_database->cached(QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?").arg(positionColumn, positionTable));
        if (!select) {
            return Unexpected(select.error());
        }
        (*select)->bindInt64(1, member.primaryKey());
        auto found = (*select)->step();
        if (!found) {
            return Unexpected(found.error());
        }
        std::optional<qint64> position;
        if (*found && !(*select)->isNull(0)) {
            position = (*select)->int64(0);
        }
        (*select)->reset();
        return position;
    };
    if (orderKept) {
        for (qsizetype first = 0; orderKept && first < anew.size();) {
            // A run of new members between two that stay (or an end of the list).
            qsizetype last = first;
            while (last + 1 < anew.size() && anew.at(last + 1) == anew.at(last) + 1) {
                ++last;
            }
            const qsizetype count = last - first + 1;
            const qsizetype left = anew.at(first) - 1;
            const qsizetype right = anew.at(last) + 1;
            std::optional<qint64> low;
            std::optional<qint64> high;
            if (left >= 0) {
                auto position = storedPosition(members.at(left));
                if (!position) {
                    return Unexpected(position.error());
                }
                low = *position;
                orderKept = low.has_value();
            }
            if (orderKept && right < members.size()) {
                auto position = storedPosition(members.at(right));
                if (!position) {
                    return Unexpected(position.error());
                }
                high = *position;
                orderKept = high.has_value();
            }
            if (!orderKept) {
                break;
            }
            qint64 start = anew.at(first);
            if (low && high) {
                if (*high - *low - 1 < count) {
                    orderKept = false;
                    break;
                }
                start = *low + 1;
            } else if (low) {
                start = *low + 1;
            } else if (high) {
                start = *high - count;
            }
            for (qsizetype offset = 0; offset < count; ++offset) {
                placement.anew.append({anew.at(first + offset), start + offset});
            }
            first = last + 1;
        }
        if (orderKept) {
            return placement;
        }
    }

    placement.anew.clear();
    QHash<qint64, qint64> stored;
    if (!before.isEmpty()) {
        auto select = m_database->cached(QStringLiteral("SELECT Z_PK, %1 FROM %2 WHERE %3 = ?")
                                             .arg(positionColumn, tableName, q(m_schema.column(inverse))));
        if (!select) {
            return Unexpected(select.error());
        }
        (*select)->bindInt64(1, owner.primaryKey());
        stored.reserve(before.size());
        while (true) {
            auto row = (*select)->step();
            if (!row) {
                (*select)->reset();
                return Unexpected(row.error());
            }
            if (!*row) {
                break;
            }
            if (!(*select)->isNull(1)) {
                stored.insert((*select)->int64(0), (*select)->int64(1));
            }
        }
        (*select)->reset();
    }
    for (qsizetype index = 0; index < members.size(); ++index) {
        const ManagedObjectID& member = members.at(index);
        if (placedAnew(member)) {
            placement.anew.append({index, index});
            continue;
        }
        const auto position = stored.constFind(member.primaryKey());
        if (position == stored.constEnd() || *position != index) {
            placement.moved.append({index, index});
        }
    }
    return placement;
}

Result<SaveResult> PersistentStore::writeChanges(const SaveRequest& request, qint64& token)
{
    SaveResult result;
    Transaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return Unexpected(begun.error());
    }
    const auto prepared = [this](const QString& sql) { return m_database->cached(sql); };

    // New positions of the members of changed ordered lists, kept in the member's own column. A
    // new member and one whose to-one changed write it with their row (from `positions`); a moved
    // member that is written anyway gets it in the same UPDATE (from its row's moves); any other
    // moved member gets an UPDATE of the position alone.
    QHash<QPair<const RelationshipDescription*, qint64>, qint64> positions;
    struct Move {
        int relationship = -1;
        qint64 position = 0;
    };
    QList<Move> moves;
    QHash<qsizetype, QList<Move>> furtherMoves;
    // Rows by table and key (list members all live in one table), made when a member moves.
    QHash<const EntityDescription*, QHash<qint64, qsizetype>> updatedRows;
    const auto updatedRowsOf = [&](const EntityDescription* table) -> const QHash<qint64, qsizetype>& {
        if (updatedRows.isEmpty()) {
            for (qsizetype row = 0; row < request.updated.size(); ++row) {
                const ManagedObjectID& objectID = request.updated.at(row).snapshot.objectID;
                updatedRows[objectID.entity()->rootEntity()].insert(objectID.primaryKey(), row);
            }
        }
        return updatedRows[table];
    };
    // Keys of updated rows by table and changed to-one.
    QHash<QPair<const EntityDescription*, int>, QSet<qint64>> toOneChanged;
    QHash<const EntityDescription*, QSet<qint64>> insertedKeys;
    const auto hasOrderedLists = [](const ChangedObject& change) {
        for (const auto& [listIndex, members] : change.lists) {
            const auto* relationship = static_cast<const RelationshipDescription*>(
                change.snapshot.objectID.entity()->properties().at(listIndex));
            if (relationship->isOrdered() && relationship->inverseRelationship() &&
                !relationship->inverseRelationship()->isToMany()) {
                return true;
            }
        }
        return false;
    };
    if (std::any_of(request.inserted.cbegin(), request.inserted.cend(), hasOrderedLists) ||
        std::any_of(request.updated.cbegin(), request.updated.cend(), hasOrderedLists)) {
        for (const ChangedObject& change : request.updated) {
            const ManagedObjectID& objectID = change.snapshot.objectID;
            for (const auto& [index, committed] : change.committedValues) {
                const PropertyDescription* property = objectID.entity()->properties().at(index);
                if (property->isRelationship() && !static_cast<const RelationshipDescription*>(property)->isToMany()) {
                    toOneChanged[qMakePair(objectID.entity()->rootEntity(), index)].insert(objectID.primaryKey());
                }
            }
        }
        for (const ChangedObject& change : request.inserted) {
            insertedKeys[change.snapshot.objectID.entity()->rootEntity()].insert(change.snapshot.objectID.primaryKey());
        }
    }
    for (const QList<ChangedObject>* group : {&request.inserted, &request.updated}) {
        for (const ChangedObject& change : *group) {
            for (const auto& [listIndex, members] : change.lists) {
                const auto* relationship = static_cast<const RelationshipDescription*>(
                    change.snapshot.objectID.entity()->properties().at(listIndex));
                const RelationshipDescription* inverse = relationship->inverseRelationship();
                if (!relationship->isOrdered() || !inverse || inverse->isToMany()) {
                    continue;
                }
                const QList<ManagedObjectID> before =
                    change.committedValues.value(listIndex).value<QList<ManagedObjectID>>();
                const EntityDescription* table = inverse->entity()->rootEntity();
                const QSet<qint64> inserted = insertedKeys.value(table);
                const QSet<qint64> moved = toOneChanged.value(qMakePair(table, inverse->index()));
                // New rows and rows whose to-one changed are placed anew, with their row.
                const auto placedAnew = [&](const ManagedObjectID& member) {
                    return inserted.contains(member.primaryKey()) || moved.contains(member.primaryKey());
                };
                auto placed = placeMembers(change.snapshot.objectID, members, before, inverse, placedAnew);
                if (!placed) {
                    return Unexpected(placed.error());
                }
                for (const auto& [index, position] : placed->anew) {
                    positions.insert(qMakePair(inverse, members.at(index).primaryKey()), position);
                }
                SqliteStatement* positionUpdate = nullptr;
                const QHash<qint64, qsizetype>& rows =
                    placed->moved.isEmpty() ? QHash<qint64, qsizetype>() : updatedRowsOf(table);
                for (const auto& [index, position] : placed->moved) {
                    const ManagedObjectID& member = members.at(index);
                    const auto row = rows.constFind(member.primaryKey());
                    if (row != rows.constEnd()) {
                        if (moves.isEmpty()) {
                            moves.resize(request.updated.size());
                        }
                        if (moves.at(*row).relationship < 0) {
                            moves[*row] = {inverse->index(), position};
                        } else {
                            furtherMoves[*row].append({inverse->index(), position});
                        }
                        continue;
                    }
                    if (!positionUpdate) {
                        auto update = prepared(
                            QStringLiteral("UPDATE %1 SET %2 = ? WHERE Z_PK = ?")
                                .arg(q(m_schema.sideTableName(member.entity())), q(m_schema.positionColumn(inverse))));
                        if (!update) {
                            return Unexpected(update.error());
                        }
                        positionUpdate = *update;
                    }
                    positionUpdate->reset();
                    positionUpdate->bindInt64(1, position);
                    positionUpdate->bindInt64(2, member.primaryKey());
                    if (auto ran = positionUpdate->run(); !ran) {
                        return Unexpected(ran.error());
                    }
                }
            }
        }
    }
    const auto forEachMove = [&](qsizetype row, const auto& function) {
        if (row < 0 || row >= moves.size() || moves.at(row).relationship < 0) {
            return;
        }
        function(moves.at(row));
        if (const auto further = furtherMoves.constFind(row); further != furtherMoves.constEnd()) {
            for (const Move& move : *further) {
                function(move);
            }
        }
    };

    // Row writes: one set of statements per entity and set of written columns, reused across rows.
    // A plan lists property indexes; a position written alone is the bitwise complement of its
    // to-one's. Rows split over a main and a side table are written to both: `versioned` is the
    // statement of the table with Z_OPT (the side table, if any), `other` the main table's of a
    // split row (none for an update that changes side columns only), and `toOther` tells for each
    // bound column of the plan, in order, whether it goes to `other` (empty when not split).
    struct RowStatements {
        SqliteStatement* versioned = nullptr;
        SqliteStatement* other = nullptr;
        QList<bool> toOther;
    };
    std::deque<RowStatements> rowStatements;
    QHash<QPair<const EntityDescription*, QList<int>>, RowStatements*> statements;
    // Rows in a row mostly share their statements.
    QPair<const EntityDescription*, QList<int>> lastKey;
    RowStatements* lastStatements = nullptr;
    const auto statementFor = [&](const EntityDescription* entity, const QList<int>& plan, bool insert,
                                  bool checkVersion) -> Result<RowStatements*> {
        const int kind = insert ? -1 : checkVersion ? -2 : -3;
        if (lastStatements && lastKey.first == entity && lastKey.second.size() == plan.size() + 1 &&
            lastKey.second.last() == kind && std::equal(plan.cbegin(), plan.cend(), lastKey.second.cbegin())) {
            // Every use binds all parameters and run() resets it.
            return lastStatements;
        }
        QList<int> key = plan;
        key.append(kind);
        lastKey = qMakePair(entity, key);
        if (const auto it = statements.constFind(lastKey); it != statements.constEnd()) {
            lastStatements = *it;
            for (SqliteStatement* statement : {lastStatements->versioned, lastStatements->other}) {
                if (statement) {
                    statement->reset();
                }
            }
            return lastStatements;
        }
        const bool split = !m_schema.sideTableName(entity).isEmpty();
        QStringList columns;
        QList<bool> apart;
        for (int index : plan) {
            const auto* property = entity->properties().at(index < 0 ? ~index : index);
            if (index < 0) {
                columns.append(m_schema.positionColumn(static_cast<const RelationshipDescription*>(property)));
                apart.append(split);
                continue;
            }
            columns.append(m_schema.column(property));
            apart.append(m_schema.isInSideTable(property));
            if (property->isRelationship()) {
                const auto* relationship = static_cast<const RelationshipDescription*>(property);
                if (const QString entityColumn = m_schema.entityColumn(relationship); !entityColumn.isEmpty()) {
                    columns.append(entityColumn);
                    apart.append(false);
                }
                if (const QString positionColumn = m_schema.positionColumn(relationship); !positionColumn.isEmpty()) {
                    columns.append(positionColumn);
                    apart.append(split);
                }
            }
        }
        RowStatements entry;
        if (split) {
            entry.toOther.reserve(apart.size());
            for (bool side : std::as_const(apart)) {
                entry.toOther.append(!side);
            }
        }
        const QString versionedTable = q(m_schema.versionTableName(entity));
        const QString otherTable = q(m_schema.mainTableName(entity));
        QStringList versionedColumns;
        QStringList otherColumns;
        for (qsizetype column = 0; column < columns.size(); ++column) {
            (split && !apart.at(column) ? otherColumns : versionedColumns).append(q(columns.at(column)));
        }
        QString versionedSql;
        QString otherSql;
        // INSERT INTO table (leading columns, columns) VALUES (leading values, one ? per column).
        const auto insertSql = [](const QString& table, const QString& leadingColumns, const QString& leadingValues,
                                  const QStringList& columns) {
            QString names = leadingColumns;
            QString values = leadingValues;
            for (const QString& column : columns) {
                names += QStringLiteral(", ") + column;
                values += QStringLiteral(", ?");
            }
            return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names, values);
        };
        if (insert) {
            if (split) {
                versionedSql =
                    insertSql(versionedTable, QStringLiteral("Z_PK, Z_OPT"), QStringLiteral("?, 1"), versionedColumns);
                otherSql = insertSql(otherTable, QStringLiteral("Z_PK, Z_ENT"), QStringLiteral("?, ?"), otherColumns);
            } else {
                versionedSql = insertSql(versionedTable, QStringLiteral("Z_PK, Z_ENT, Z_OPT"),
                                         QStringLiteral("?, ?, 1"), versionedColumns);
            }
        } else {
            // UPDATE table SET (leading assignment,) column = ? ... WHERE Z_PK = ? (and condition).
            const auto updateSql = [](const QString& table, const QString& leadingAssignment,
                                      const QStringList& columns, const QString& condition) {
                QStringList assignments;
                if (!leadingAssignment.isEmpty()) {
                    assignments.append(leadingAssignment);
                }
                for (const QString& column : columns) {
                    assignments.append(column + QStringLiteral(" = ?"));
                }
                return QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?%3")
                    .arg(table, assignments.join(QStringLiteral(", ")), condition);
            };
            versionedSql = updateSql(versionedTable, QStringLiteral("Z_OPT = Z_OPT + 1"), versionedColumns,
                                     checkVersion ? QStringLiteral(" AND Z_OPT = ?") : QString());
            if (!otherColumns.isEmpty()) {
                otherSql = updateSql(otherTable, QString(), otherColumns, QString());
            }
        }
        auto versioned = prepared(versionedSql);
        if (!versioned) {
            return Unexpected(versioned.error());
        }
        entry.versioned = *versioned;
        if (!otherSql.isEmpty()) {
            auto other = prepared(otherSql);
            if (!other) {
                return Unexpected(other.error());
            }
            entry.other = *other;
        }
        rowStatements.push_back(std::move(entry));
        lastStatements = &rowStatements.back();
        statements.insert(lastKey, lastStatements);
        return lastStatements;
    };
    // Where the values of a plan go: the next parameter of the statement that takes each column.
    struct Binder {
        const RowStatements* statements = nullptr;
        int next[2] = {1, 1};
        qsizetype column = 0;
        std::pair<SqliteStatement*, int> take()
        {
            const bool other = !statements->toOther.isEmpty() && statements->toOther.at(column);
            ++column;
            return {other ? statements->other : statements->versioned, next[other]++};
        }
    };
    // Binds the values of a plan from the binder's positions on.
    const auto bindPlan = [&](Binder& binder, const ChangedObject& change, qsizetype row,
                              const QList<int>& plan) -> Result<void> {
        const ManagedObjectID& objectID = change.snapshot.objectID;
        const auto positionOf = [&](const RelationshipDescription* relationship) {
            const auto position = positions.constFind(qMakePair(relationship, objectID.primaryKey()));
            return position == positions.constEnd() ? QVariant() : QVariant(*position);
        };
        for (int index : plan) {
            const auto* property = objectID.entity()->properties().at(index < 0 ? ~index : index);
            if (index < 0) {
                const auto [statement, bound] = binder.take();
                forEachMove(row, [&](const Move& move) {
                    if (move.relationship == ~index) {
                        statement->bindInt64(bound, move.position);
                    }
                });
                continue;
            }
            const QVariant& value = slotOf(change.snapshot, index);
            if (property->isAttribute()) {
                const auto* attribute = static_cast<const AttributeDescription*>(property);
                const auto [statement, bound] = binder.take();
                // Integers and strings of their own type are stored as they are: bound without the
                // round trip through a converted copy.
                const QMetaType type = value.metaType();
                if (type == QMetaType::fromType<qint64>() && attribute->attributeType() == AttributeType::Integer64) {
                    statement->bindInt64(bound, *static_cast<const qint64*>(value.constData()));
                    continue;
                }
                if (type == QMetaType::fromType<QString>() && attribute->attributeType() == AttributeType::String) {
                    statement->bindText(bound, *static_cast<const QString*>(value.constData()));
                    continue;
                }
                auto stored = StoreValue::toStorage(*attribute, isUnloaded(value) ? QVariant() : value);
                if (!stored) {
                    return Unexpected(stored.error());
                }
                statement->bind(bound, *stored);
                continue;
            }
            const auto* relationship = static_cast<const RelationshipDescription*>(property);
            const ManagedObjectID target = value.isValid() ? value.value<ManagedObjectID>() : ManagedObjectID();
            {
                const auto [statement, bound] = binder.take();
                if (target.isNull()) {
                    statement->bindNull(bound);
                } else {
                    statement->bindInt64(bound, target.primaryKey());
                }
            }
            if (!m_schema.entityColumn(relationship).isEmpty()) {
                const auto [statement, bound] = binder.take();
                if (target.isNull()) {
                    statement->bindNull(bound);
                } else {
                    statement->bindText(bound, target.entity()->name());
                }
            }
            if (!m_schema.positionColumn(relationship).isEmpty()) {
                const auto [statement, bound] = binder.take();
                statement->bind(bound, positionOf(relationship));
            }
        }
        return ok();
    };
    const auto isWritten = [](const PropertyDescription* property, const QVariant& value) {
        if (property->isAttribute()) {
            return static_cast<const AttributeDescription*>(property)->isStored() && !isUnloaded(value);
        }
        return !static_cast<const RelationshipDescription*>(property)->isToMany();
    };

    // Inserts: every stored column (unloaded values of new objects are written as nil).
    QHash<const EntityDescription*, QList<int>> insertPlans;
    result.insertedVersions.reserve(request.inserted.size());
    for (const ChangedObject& change : request.inserted) {
        const ManagedObjectID& objectID = change.snapshot.objectID;
        const EntityDescription* entity = objectID.entity();
        auto planIt = insertPlans.find(entity);
        if (planIt == insertPlans.end()) {
            QList<int> plan;
            for (const PropertyDescription* property : entity->properties()) {
                if (isWritten(property, QVariant())) {
                    plan.append(property->index());
                }
            }
            planIt = insertPlans.insert(entity, plan);
        }
        const QList<int>& plan = *planIt;
        auto statements = statementFor(entity, plan, true, false);
        if (!statements) {
            return Unexpected(statements.error());
        }
        SqliteStatement* versioned = (*statements)->versioned;
        SqliteStatement* other = (*statements)->other;
        Binder binder{*statements};
        versioned->bindInt64(1, objectID.primaryKey());
        if (other) {
            other->bindInt64(1, objectID.primaryKey());
            other->bindText(2, entity->name());
            binder.next[0] = 2;
            binder.next[1] = 3;
        } else {
            versioned->bindText(2, entity->name());
            binder.next[0] = 3;
        }
        if (auto bound = bindPlan(binder, change, -1, plan); !bound) {
            return Unexpected(bound.error());
        }
        if (other) {
            if (auto ran = other->run(); !ran) {
                return Unexpected(ran.error());
            }
        }
        if (auto ran = versioned->run(); !ran) {
            return Unexpected(ran.error());
        }
        result.insertedVersions.append(1);
    }

    // Updates: only the changed columns, so other contexts' changes to other properties survive.
    // The row must still be at the version this context read; the UPDATE checks that itself, and
    // only a row it missed is read again to tell a deletion or the merge policy's answer. A split
    // row's version is checked and raised in its side table first; its main table's changed
    // columns follow only when that succeeded.
    // Fills `plan` in place: rows in a row reuse one list instead of allocating their own.
    const auto planFor = [&](QList<int>& plan, const ChangedObject& change, const QSet<int>& skip, qsizetype row) {
        plan.clear();
        const EntityDescription* entity = change.snapshot.objectID.entity();
        const QList<const PropertyDescription*>& properties = entity->properties();
        for (const auto& [index, committed] : change.committedValues) {
            if (!skip.contains(index) && isWritten(properties.at(index), slotOf(change.snapshot, index))) {
                plan.append(index);
            }
        }
        forEachMove(row, [&](const Move& move) { plan.append(~move.relationship); });
    };
    const auto runUpdate = [&](const ChangedObject& change, qsizetype row, const QList<int>& plan,
                               bool checkVersion) -> Result<bool> {
        const ManagedObjectID& objectID = change.snapshot.objectID;
        auto statements = statementFor(objectID.entity(), plan, false, checkVersion);
        if (!statements) {
            return Unexpected(statements.error());
        }
        Binder binder{*statements};
        if (auto bound = bindPlan(binder, change, row, plan); !bound) {
            return Unexpected(bound.error());
        }
        SqliteStatement* versioned = (*statements)->versioned;
        versioned->bindInt64(binder.next[0], objectID.primaryKey());
        if (checkVersion) {
            versioned->bindInt64(binder.next[0] + 1, change.snapshot.version);
        }
        if (auto ran = versioned->run(); !ran) {
            return Unexpected(ran.error());
        }
        if (sqlite3_changes(m_database->handle()) == 0) {
            return false;
        }
        if (SqliteStatement* other = (*statements)->other) {
            other->bindInt64(binder.next[1], objectID.primaryKey());
            if (auto ran = other->run(); !ran) {
                return Unexpected(ran.error());
            }
        }
        return true;
    };
    result.updatedVersions.reserve(request.updated.size());
    QList<int> plan;
    const QSet<int> noSkip;
    // A row's changed values sit in its object's lists, scattered over the heap: the lines of the
    // rows a little ahead are asked for early, so that their reads do not wait on memory.
    constexpr qsizetype readAhead = 8;
    const auto readAheadFor = [&](qsizetype row) {
        if (row + 2 * readAhead < request.updated.size()) {
            if (const void* committed = request.updated.at(row + 2 * readAhead).committedValues.storage()) {
                __builtin_prefetch(committed);
            }
        }
        if (row + readAhead < request.updated.size()) {
            const ChangedObject& ahead = request.updated.at(row + readAhead);
            if (!ahead.committedValues.isEmpty()) {
                __builtin_prefetch(&slotOf(ahead.snapshot, ahead.committedValues.begin()->first));
            }
        }
    };
    for (qsizetype row = 0; row < request.updated.size(); ++row) {
        const ChangedObject& change = request.updated.at(row);
        const ManagedObjectID& objectID = change.snapshot.objectID;
        readAheadFor(row);
        planFor(plan, change, noSkip, row);
        auto written = runUpdate(change, row, plan, true);
        if (!written) {
            return Unexpected(written.error());
        }
        if (*written) {
            result.updatedVersions.append(change.snapshot.version + 1);
            continue;
        }
        auto statement = prepared(
            QStringLiteral("SELECT Z_OPT FROM %1 WHERE Z_PK = ?").arg(q(m_schema.versionTableName(objectID.entity()))));
        if (!statement) {
            return Unexpected(statement.error());
        }
        (*statement)->bindInt64(1, objectID.primaryKey());
        auto found = (*statement)->step();
        if (!found) {
            return Unexpected(found.error());
        }
        if (!*found) {
            (*statement)->reset();
            return Unexpected(storeError(
                StoreError::MergeConflict,
                QStringLiteral("The object %1 was deleted by another save.").arg(objectID.uriRepresentation())));
        }
        const qint64 storeVersion = (*statement)->int64(0);
        (*statement)->reset();
        if (request.mergePolicy == MergePolicy::Error) {
            return Unexpected(storeError(
                StoreError::MergeConflict,
                QStringLiteral("The object %1 was changed by another save.").arg(objectID.uriRepresentation())));
        }
        QSet<int> skip;
        if (request.mergePolicy == MergePolicy::StoreTrump) {
            // Keep the store's value wherever the store changed the property since this context read it.
            const RowReader& reader = rowReader(objectID.entity()->rootEntity(), true);
            auto select = prepared(QStringLiteral("SELECT %1 FROM %2 t0 WHERE t0.Z_PK = ?")
                                       .arg(reader.selectList, q(m_schema.tableName(objectID.entity()))));
            if (!select) {
                return Unexpected(select.error());
            }
            (*select)->bindInt64(1, objectID.primaryKey());
            auto current = (*select)->step();
            if (!current) {
                return Unexpected(current.error());
            }
            ObjectSnapshot storeValues = *current ? readRow(reader, **select, 0) : ObjectSnapshot{};
            (*select)->reset();
            storeValues.version = storeVersion + 1;
            for (const auto& [index, committed] : change.committedValues) {
                const PropertyDescription* property = objectID.entity()->properties().at(index);
                if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany()) {
                    continue;
                }
                const QVariant& stored = storeValues.values.value(index);
                if (isUnloaded(stored)) {
                    continue;
                }
                if (stored != committed || stored.isValid() != committed.isValid()) {
                    skip.insert(index);
                }
            }
            result.storeValues.append(storeValues);
        }
        if (!skip.isEmpty()) {
            planFor(plan, change, skip, row);
        }
        if (auto rewritten = runUpdate(change, row, plan, false); !rewritten) {
            return Unexpected(rewritten.error());
        }
        result.updatedVersions.append(storeVersion + 1);
    }

    // Join tables: rewrite the pairs of every changed list, from its own side.
    for (const QList<ChangedObject>* group : {&request.inserted, &request.updated}) {
        for (const ChangedObject& change : *group) {
            const ManagedObjectID& owner = change.snapshot.objectID;
            for (const auto& [listIndex, members] : change.lists) {
                const auto* relationship =
                    static_cast<const RelationshipDescription*>(owner.entity()->properties().at(listIndex));
                const StoreSchema::JoinTable* join = m_schema.joinTable(relationship);
                if (!join) {
                    continue;
                }
                const bool first = join->first == relationship;
                const QString ownerColumn = first ? QStringLiteral("Z_1") : QStringLiteral("Z_2");
                const QString memberColumn = first ? QStringLiteral("Z_2") : QStringLiteral("Z_1");
                const QList<ManagedObjectID> before =
                    change.committedValues.value(listIndex).value<QList<ManagedObjectID>>();
                const QSet<ManagedObjectID> now(members.begin(), members.end());
                for (const ManagedObjectID& removed : before) {
                    if (now.contains(removed)) {
                        continue;
                    }
                    auto statement = prepared(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?")
                                                  .arg(q(join->name), ownerColumn, memberColumn));
                    if (!statement) {
                        return Unexpected(statement.error());
                    }
                    (*statement)->bindInt64(1, owner.primaryKey());
                    (*statement)->bindInt64(2, removed.primaryKey());
                    if (auto ran = (*statement)->run(); !ran) {
                        return Unexpected(ran.error());
                    }
                }
                auto upsert =
                    prepared(QStringLiteral("INSERT INTO %1 (%2, %2_ENT, %2_POS, %3, %3_ENT) VALUES (?, ?, ?, ?, ?) "
                                            "ON CONFLICT (Z_1, Z_2) DO UPDATE SET %2_POS = excluded.%2_POS")
                                 .arg(q(join->name), ownerColumn, memberColumn));
                if (!upsert) {
                    return Unexpected(upsert.error());
                }
                for (qsizetype index = 0; index < members.size(); ++index) {
                    const ManagedObjectID& member = members.at(index);
                    if (!relationship->isOrdered() && before.contains(member)) {
                        continue;
                    }
                    (*upsert)->reset();
                    (*upsert)->bindInt64(1, owner.primaryKey());
                    (*upsert)->bindText(2, owner.entity()->name());
                    if (relationship->isOrdered()) {
                        (*upsert)->bindInt64(3, index);
                    }
                    (*upsert)->bindInt64(4, member.primaryKey());
                    (*upsert)->bindText(5, member.entity()->name());
                    if (auto ran = (*upsert)->run(); !ran) {
                        return Unexpected(ran.error());
                    }
                }
            }
        }
    }

    // Deletes, from the main and the side table, with their join rows.
    QHash<const EntityDescription*, std::pair<SqliteStatement*, SqliteStatement*>> deletes;
    for (const ChangedObject& change : request.deleted) {
        const ManagedObjectID& objectID = change.snapshot.objectID;
        auto statements = deletes.value(objectID.entity()->rootEntity());
        if (!statements.first) {
            auto deleteRow = prepared(
                QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(q(m_schema.mainTableName(objectID.entity()))));
            if (!deleteRow) {
                return Unexpected(deleteRow.error());
            }
            statements.first = *deleteRow;
            if (const QString side = m_schema.sideTableName(objectID.entity()); !side.isEmpty()) {
                auto deleteSide = prepared(QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(q(side)));
                if (!deleteSide) {
                    return Unexpected(deleteSide.error());
                }
                statements.second = *deleteSide;
            }
            deletes.insert(objectID.entity()->rootEntity(), statements);
        }
        for (SqliteStatement* statement : {statements.first, statements.second}) {
            if (!statement) {
                continue;
            }
            statement->reset();
            statement->bindInt64(1, objectID.primaryKey());
            if (auto ran = statement->run(); !ran) {
                return Unexpected(ran.error());
            }
        }
        for (const RelationshipDescription* relationship : objectID.entity()->relationships()) {
            const StoreSchema::JoinTable* join = m_schema.joinTable(relationship);
            if (!join) {
                continue;
            }
            auto joinDelete = prepared(
                QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                    .arg(q(join->name), join->first == relationship ? QStringLiteral("Z_1") : QStringLiteral("Z_2")));
            if (!joinDelete) {
                return Unexpected(joinDelete.error());
            }
            (*joinDelete)->bindInt64(1, objectID.primaryKey());
            if (auto ran = (*joinDelete)->run(); !ran) {
                return Unexpected(ran.error());
            }
        }
    }

    // Keys handed out so far stay used even if their rows are deleted later.
    for (auto it = m_sequences.begin(); it != m_sequences.end(); ++it) {
        auto statement = prepared(QStringLiteral("INSERT INTO Z_SEQUENCE (Z_ENTITY, Z_MAX) VALUES (?, ?) "
                                                 "ON CONFLICT (Z_ENTITY) DO UPDATE SET Z_MAX = excluded.Z_MAX"));
        if (!statement) {
            return Unexpected(statement.error());
        }
        (*statement)->bindText(1, it.key()->name());
        (*statement)->bindInt64(2, it.value());
        if (auto ran = (*statement)->run(); !ran) {
            return Unexpected(ran.error());
        }
    }

    const qint64 timestamp = std::max(QDateTime::currentMSecsSinceEpoch(), m_lastTimestamp + 1);
    if (m_historyTracking) {
        auto statement = prepared(QStringLiteral(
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
        token = sqlite3_last_insert_rowid(m_database->handle());
        // Changes of one type, entity and key set that follow each other share a row: the first
        // object's key in Z_ENTITYPK, the others' in Z_ENTITYPKS (saves of many objects, such as a
        // renumbered list, write a handful of rows instead of one per object).
        struct Record {
            HistoryChange::Type type;
            const ManagedObjectID* objectID;
            QStringList keys;
            QVariant tombstone;
        };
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
            if (const AttributeDescription* identifier =
                    objectID.entity()->attributeNamed(QStringLiteral("identifier"))) {
                tombstone.insert(identifier->name(), deleted.snapshot.values.value(identifier->index()));
            }
            records.append({HistoryChange::Type::Delete,
                            &objectID,
                            {},
                            tombstone.isEmpty() ? QVariant() : QVariant(encodeVariant(tombstone))});
        }
        auto insert = prepared(QStringLiteral("INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, "
                                              "Z_ENTITYPK, Z_COLUMNS, Z_TOMBSTONE, Z_ENTITYPKS) "
                                              "VALUES (?, ?, ?, ?, ?, ?, ?)"));
        if (!insert) {
            return Unexpected(insert.error());
        }
        for (qsizetype first = 0; first < records.size();) {
            const Record& record = records.at(first);
            QByteArray others;
            qsizetype next = first + 1;
            if (!record.tombstone.isValid()) {
                while (next < records.size() && records.at(next).type == record.type &&
                       records.at(next).objectID->entity() == record.objectID->entity() &&
                       !records.at(next).tombstone.isValid() && records.at(next).keys == record.keys) {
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
            first = next;
        }
    }
    if (auto committed = transaction.commit(); !committed) {
        return Unexpected(committed.error());
    }
    m_lastTimestamp = timestamp;
    if (token > 0) {
        m_lastToken = token;
    }
    return result;
}

// ---- history

qint64 PersistentStore::currentHistoryToken() const
{
    QMutexLocker locker(&m_mutex);
    return m_lastToken;
}

Result<QList<HistoryTransaction>> PersistentStore::readHistory(const QString& where, const QVariant& bound)
{
    QMutexLocker locker(&m_mutex);
    auto statement = m_database->prepare(
        QStringLiteral("SELECT t.Z_PK, t.Z_TIMESTAMP, t.Z_AUTHOR, t.Z_CONTEXTNAME, t.Z_BUNDLEID, c.Z_CHANGETYPE, "
                       "c.Z_ENTITY, c.Z_ENTITYPK, c.Z_COLUMNS, c.Z_TOMBSTONE, %1 FROM Z_TRANSACTION t LEFT JOIN "
                       "Z_CHANGE c ON c.Z_TRANSACTIONID = t.Z_PK WHERE %2 ORDER BY t.Z_PK, c.Z_PK")
            .arg(m_groupedChanges ? QStringLiteral("c.Z_ENTITYPKS") : QStringLiteral("NULL"), where));
    if (!statement) {
        return Unexpected(statement.error());
    }
    statement->bind(1, bound);
    QList<HistoryTransaction> transactions;
    while (true) {
        auto row = statement->step();
        if (!row) {
            return Unexpected(row.error());
        }
        if (!*row) {
            break;
        }
        const qint64 token = statement->int64(0);
        if (transactions.isEmpty() || transactions.last().token != token) {
            HistoryTransaction transaction;
            transaction.token = token;
            transaction.timestamp = QDateTime::fromMSecsSinceEpoch(statement->int64(1), Qt::UTC);
            transaction.author = statement->text(2);
            transaction.contextName = statement->text(3);
            transaction.bundleIdentifier = statement->text(4);
            transactions.append(transaction);
        }
        if (statement->isNull(5)) {
            continue;
        }
        HistoryChange change;
        change.changeType = static_cast<HistoryChange::Type>(statement->int64(5));
        change.entityName = statement->text(6);
        const EntityDescription* entity = m_model->entityNamed(change.entityName);
        if (entity) {
            change.objectID = ManagedObjectID(m_identifier, entity, statement->int64(7));
        }
        if (!statement->isNull(8)) {
            change.updatedKeys = statement->text(8).split(QLatin1Char(','));
        }
        if (!statement->isNull(9)) {
            change.tombstone = decodeVariant(statement->blob(9)).toMap();
        }
        QList<HistoryChange>& changes = transactions.last().changes;
        changes.append(change);
        if (!statement->isNull(10)) {
            const QByteArray others = statement->blob(10);
            changes.reserve(changes.size() + others.size() / 8);
            for (qsizetype offset = 0; offset + 8 <= others.size(); offset += 8) {
                change.objectID =
                    ManagedObjectID(m_identifier, entity, qFromLittleEndian<qint64>(others.constData() + offset));
                changes.append(change);
            }
        }
    }
    return transactions;
}

Result<QList<HistoryTransaction>> PersistentStore::historyTransactionsAfter(const QDateTime& date)
{
    return readHistory(QStringLiteral("t.Z_TIMESTAMP > ?"), date.isValid()
                                                                ? QVariant(date.toMSecsSinceEpoch())
                                                                : QVariant(std::numeric_limits<qint64>::min()));
}

Result<QList<HistoryTransaction>> PersistentStore::historyTransactionsAfterToken(qint64 token)
{
    return readHistory(QStringLiteral("t.Z_PK > ?"), QVariant(token));
}

Result<void> PersistentStore::deleteHistoryBefore(const QDateTime& date)
{
    QMutexLocker locker(&m_mutex);
    if (!date.isValid()) {
        return ok();
    }
    Transaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return begun;
    }
    const qint64 limit = date.toMSecsSinceEpoch();
    auto changes = m_database->prepare(QStringLiteral(
        "DELETE FROM Z_CHANGE WHERE Z_TRANSACTIONID IN (SELECT Z_PK FROM Z_TRANSACTION WHERE Z_TIMESTAMP < ?)"));
    auto transactions = m_database->prepare(QStringLiteral("DELETE FROM Z_TRANSACTION WHERE Z_TIMESTAMP < ?"));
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

Result<void> PersistentStore::migrate(const QByteArray& oldModelJson, int oldVersion)
{
    const auto failure = [&](const Error& cause) {
        return Unexpected(storeError(StoreError::Migration,
                                     QStringLiteral("The store could not be migrated from model version %1 to %2.")
                                         .arg(oldVersion)
                                         .arg(m_model->version()))
                              .setUnderlyingError(cause));
    };
    auto oldModel = ManagedObjectModel::fromJson(oldModelJson);
    if (!oldModel) {
        return failure(oldModel.error());
    }
    auto oldSchemaResult = StoreSchema::build(**oldModel);
    if (!oldSchemaResult) {
        return failure(oldSchemaResult.error());
    }
    const StoreSchema& oldSchema = *oldSchemaResult;

    // Each entity and property of this model finds its older self by its renaming identifier or name.
    const auto oldEntityOf = [&](const EntityDescription* entity) -> const EntityDescription* {
        const QString name = entity->renamingIdentifier().isEmpty() ? entity->name() : entity->renamingIdentifier();
        return (*oldModel)->entityNamed(name);
    };
    const auto oldPropertyOf = [&](const PropertyDescription* property) -> const PropertyDescription* {
        const EntityDescription* oldEntity = oldEntityOf(property->entity());
        if (!oldEntity) {
            return nullptr;
        }
        const QString name =
            property->renamingIdentifier().isEmpty() ? property->name() : property->renamingIdentifier();
        const PropertyDescription* oldProperty = oldEntity->propertyNamed(name);
        if (!oldProperty || oldProperty->isAttribute() != property->isAttribute()) {
            return nullptr;
        }
        if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany() !=
                                              static_cast<const RelationshipDescription*>(oldProperty)->isToMany()) {
            return nullptr;
        }
        return oldProperty;
    };
    QList<QPair<QString, QString>> renamedEntities; // old name, new name
    for (const EntityDescription* entity : m_model->entities()) {
        if (const EntityDescription* oldEntity = oldEntityOf(entity);
            oldEntity && oldEntity->name() != entity->name()) {
            renamedEntities.append({oldEntity->name(), entity->name()});
        }
    }

    Transaction transaction(*m_database);
    if (auto begun = transaction.begin(); !begun) {
        return failure(begun.error());
    }
    const auto run = [&](const QString& sql, const QVariantList& values = {}) -> Result<void> {
        auto statement = m_database->prepare(sql);
        if (!statement) {
            return Unexpected(statement.error());
        }
        for (int index = 0; index < values.size(); ++index) {
            statement->bind(index + 1, values.at(index));
        }
        return statement->run();
    };
    const auto renameEntityNames = [&](const QString& table, const QString& column) -> Result<void> {
        for (const auto& [oldName, newName] : renamedEntities) {
            if (auto renamed = run(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(q(table), q(column)),
                                   {newName, oldName});
                !renamed) {
                return renamed;
            }
        }
        return ok();
    };

    // Entity tables: copy every row of the entities that still exist into the new layout.
    for (const StoreSchema::Table& table : m_schema.tables()) {
        const QString staging = QStringLiteral("Z_MIGRATE_") + table.name;
        if (auto created = run(StoreSchema::createTableStatement(table, staging)); !created) {
            return failure(created.error());
        }
        const EntityDescription* oldRoot = oldEntityOf(table.root);
        const StoreSchema::Table* oldTable = oldRoot ? oldSchema.table(oldRoot->rootEntity()) : nullptr;
        if (!oldTable) {
            continue;
        }
        QStringList oldNames;
        for (const EntityDescription* entity : table.root->selfAndDescendants()) {
            if (const EntityDescription* oldEntity = oldEntityOf(entity)) {
                oldNames.append(oldEntity->name());
            }
        }
        QStringList targets;
        QStringList sources;
        QList<const AttributeDescription*> newAttributes;
        for (const StoreSchema::Column& column : table.columns) {
            if (column.name.startsWith(QLatin1String("Z_PK")) || column.name == QLatin1String("Z_ENT") ||
                column.name == QLatin1String("Z_OPT")) {
                targets.append(q(column.name));
                sources.append(q(column.name));
                continue;
            }
            const bool entityColumn = column.name.startsWith(QLatin1String("Z_ENT_"));
            const bool positionColumn = column.name.startsWith(QLatin1String("Z_POS_"));
            const QString valueColumn = entityColumn || positionColumn ? column.name.mid(6) : column.name;
            QString source;
            for (const PropertyDescription* property : m_schema.propertiesOfColumn(table.root, valueColumn)) {
                const PropertyDescription* oldProperty = oldPropertyOf(property);
                if (!oldProperty) {
                    if (property->isAttribute() && !entityColumn && !positionColumn) {
                        newAttributes.append(static_cast<const AttributeDescription*>(property));
                    }
                    continue;
                }
                QString oldColumn;
                if (entityColumn) {
                    oldColumn = oldSchema.entityColumn(static_cast<const RelationshipDescription*>(oldProperty));
                } else if (positionColumn) {
                    oldColumn = oldSchema.positionColumn(static_cast<const RelationshipDescription*>(oldProperty));
                } else {
                    oldColumn = oldSchema.column(oldProperty);
                }
                if (!oldColumn.isEmpty()) {
                    source = q(oldColumn);
                    break;
                }
            }
            if (!source.isEmpty()) {
                targets.append(q(column.name));
                sources.append(source);
            }
        }
        QStringList placeholders;
        QVariantList values;
        for (const QString& name : std::as_const(oldNames)) {
            placeholders.append(QStringLiteral("?"));
            values.append(name);
        }
        if (!placeholders.isEmpty()) {
            const QString copy =
                QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE Z_ENT IN (%5)")
                    .arg(q(staging), targets.join(QStringLiteral(", ")), sources.join(QStringLiteral(", ")),
                         q(oldTable->name), placeholders.join(QStringLiteral(", ")));
            if (auto copied = run(copy, values); !copied) {
                return failure(copied.error());
            }
        }
        if (auto renamed = renameEntityNames(staging, QStringLiteral("Z_ENT")); !renamed) {
            return failure(renamed.error());
        }
        for (const StoreSchema::Column& column : table.columns) {
            if (column.name.startsWith(QLatin1String("Z_ENT_"))) {
                if (auto renamed = renameEntityNames(staging, column.name); !renamed) {
                    return failure(renamed.error());
                }
            }
        }
        // New attributes take their defaults in the rows of the entities that have them.
        for (const AttributeDescription* attribute : std::as_const(newAttributes)) {
            if (!attribute->defaultValue().isValid()) {
                continue;
            }
            auto stored = StoreValue::toStorage(*attribute, attribute->defaultValue());
            if (!stored) {
                return failure(stored.error());
            }
            QStringList entityPlaceholders;
            QVariantList bound{*stored};
            for (const EntityDescription* entity : attribute->entity()->selfAndDescendants()) {
                entityPlaceholders.append(QStringLiteral("?"));
                bound.append(entity->name());
            }
            if (auto filled = run(
                    QStringLiteral("UPDATE %1 SET %2 = ? WHERE Z_ENT IN (%3)")
                        .arg(q(staging), q(m_schema.column(attribute)), entityPlaceholders.join(QStringLiteral(", "))),
                    bound);
                !filled) {
                return failure(filled.error());
            }
        }
    }

    // Join tables: pairs carry over from the older relationship's table, sides swapped when needed.
    for (const StoreSchema::JoinTable& join : m_schema.joinTables()) {
        const QString staging = QStringLiteral("Z_MIGRATE_") + join.name;
        if (auto created = run(StoreSchema::createJoinTableStatement(staging)); !created) {
            return failure(created.error());
        }
        const auto* oldFirst = static_cast<const RelationshipDescription*>(oldPropertyOf(join.first));
        const StoreSchema::JoinTable* oldJoin = oldFirst ? oldSchema.joinTable(oldFirst) : nullptr;
        if (!oldJoin) {
            continue;
        }
        const bool same = oldJoin->first == oldFirst;
        const QString columns = same ? QStringLiteral("Z_1, Z_1_ENT, Z_1_POS, Z_2, Z_2_ENT, Z_2_POS")
                                     : QStringLiteral("Z_2, Z_2_ENT, Z_2_POS, Z_1, Z_1_ENT, Z_1_POS");
        if (auto copied =
                run(QStringLiteral("INSERT INTO %1 (Z_1, Z_1_ENT, Z_1_POS, Z_2, Z_2_ENT, Z_2_POS) SELECT %2 FROM %3")
                        .arg(q(staging), columns, q(oldJoin->name)));
            !copied) {
            return failure(copied.error());
        }
        for (const QString& column : {QStringLiteral("Z_1_ENT"), QStringLiteral("Z_2_ENT")}) {
            if (auto renamed = renameEntityNames(staging, column); !renamed) {
                return failure(renamed.error());
            }
        }
    }

    // Swap the tables, then rebuild the indexes and the bookkeeping. Rows the old layout split
    // over a main and a side table are read through their view, and all three are dropped.
    const auto dropStored = [&](const QString& name) -> Result<void> {
        auto kind = m_database->prepare(
            QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? AND type IN ('table', 'view')"));
        if (!kind) {
            return Unexpected(kind.error());
        }
        kind->bindText(1, name);
        auto found = kind->step();
        if (!found) {
            return Unexpected(found.error());
        }
        if (!*found) {
            return ok();
        }
        const bool view = kind->text(0) == QLatin1String("view");
        kind = SqliteStatement();
        return run((view ? QStringLiteral("DROP VIEW %1") : QStringLiteral("DROP TABLE %1")).arg(q(name)));
    };
    for (const StoreSchema::Table& table : oldSchema.tables()) {
        QStringList names{table.name};
        if (table.hasSideTable()) {
            names.append({table.mainName, table.sideName});
        }
        for (const QString& name : std::as_const(names)) {
            if (auto dropped = dropStored(name); !dropped) {
                return failure(dropped.error());
            }
        }
    }
    for (const StoreSchema::JoinTable& join : oldSchema.joinTables()) {
        if (auto dropped = run(QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(join.name))); !dropped) {
            return failure(dropped.error());
        }
    }
    QStringList newTables;
    for (const StoreSchema::Table& table : m_schema.tables()) {
        if (!table.hasSideTable()) {
            newTables.append(table.name);
            continue;
        }
        // Split rows are copied from their staging table into the main and the side table.
        const QString staging = q(QStringLiteral("Z_MIGRATE_") + table.name);
        for (const QString& sql : StoreSchema::createStatements(table)) {
            if (auto created = run(sql); !created) {
                return failure(created.error());
            }
        }
        QStringList mainColumns;
        QStringList sideColumns;
        for (const StoreSchema::Column& column : table.columns) {
            const bool key = column.name == QLatin1String("Z_PK");
            if (key || !column.apart) {
                mainColumns.append(q(column.name));
            }
            if (key || column.apart) {
                sideColumns.append(q(column.name));
            }
        }
        const QList<std::pair<QString, QStringList>> copies{{table.mainName, mainColumns},
                                                            {table.sideName, sideColumns}};
        for (const auto& [target, columns] : copies) {
            const QString list = columns.join(QStringLiteral(", "));
            if (auto copied =
                    run(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(q(target), list, staging));
                !copied) {
                return failure(copied.error());
            }
        }
        if (auto dropped = run(QStringLiteral("DROP TABLE %1").arg(staging)); !dropped) {
            return failure(dropped.error());
        }
    }
    for (const StoreSchema::JoinTable& join : m_schema.joinTables()) {
        newTables.append(join.name);
    }
    for (const QString& name : std::as_const(newTables)) {
        if (auto renamed =
                run(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(q(QStringLiteral("Z_MIGRATE_") + name), q(name)));
            !renamed) {
            return failure(renamed.error());
        }
    }
    for (const QString& sql : m_schema.indexStatements()) {
        if (auto indexed = run(sql); !indexed) {
            return failure(indexed.error());
        }
    }
    for (const QString& table : {QStringLiteral("Z_SEQUENCE"), QStringLiteral("Z_CHANGE")}) {
        if (auto renamed = renameEntityNames(table, QStringLiteral("Z_ENTITY")); !renamed) {
            return failure(renamed.error());
        }
    }
    if (auto recorded =
            run(QStringLiteral("UPDATE Z_MODEL SET Z_VERSION = ?, Z_JSON = ?"), {m_model->version(), m_model->json()});
        !recorded) {
        return failure(recorded.error());
    }
    if (auto committed = transaction.commit(); !committed) {
        return failure(committed.error());
    }
    qCInfo(lcStore) << "Migrated the store from model version" << oldVersion << "to" << m_model->version();
    return ok();
}

} // namespace nvl

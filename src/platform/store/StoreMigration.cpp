/*
 * Rebuilds a store in the layout of a new model inside one transaction. The old model's JSON is
 * turned back into a model and a schema, and each new table is filled under a staging name from
 * its old counterpart. Then the old tables are dropped, the staged ones take their final names,
 * and indexes and bookkeeping follow. New and old entities and properties are matched by renaming
 * identifier, or by name when there is none. Stored entity names change only after the rows are
 * copied, because the copy selects by the old names.
 */
#include "platform/store/StoreMigration.h"

#include "platform/store/SqliteDatabase.h"
#include "platform/store/SqliteTransaction.h"
#include "platform/store/StoreValue.h"

namespace nvl {

namespace {

QString q(const QString& identifier)
{
    return StoreSchema::quote(identifier);
}

// The prefix lets a new table stand beside an old one of the same name: ZNOTE is built as
// Z_MIGRATE_ZNOTE while the old ZNOTE is still being read.
QString stagingName(const QString& name)
{
    return QStringLiteral("Z_MIGRATE_") + name;
}

} // namespace

Result<void> StoreMigration::migrate(SqliteDatabase& database, const ManagedObjectModel& model,
                                     const StoreSchema& schema, const QByteArray& oldModelJson, int oldVersion)
{
    // Wraps the cause of any failed step in one migration error that names both versions.
    const auto failure = [&](const Error& cause) {
        return Unexpected(storeError(StoreError::Migration,
                                     QStringLiteral("The store could not be migrated from model version %1 to %2.")
                                         .arg(oldVersion)
                                         .arg(model.version()))
                              .setUnderlyingError(cause));
    };
    // The old model and schema are worked out before the transaction starts, so JSON that cannot
    // be read fails without touching the database.
    auto oldModel = ManagedObjectModel::fromJson(oldModelJson);
    if (!oldModel) {
        return failure(oldModel.error());
    }
    auto oldSchema = StoreSchema::build(**oldModel);
    if (!oldSchema) {
        return failure(oldSchema.error());
    }
    // Moving the shared pointer leaves the old model at its address, which matters because the old
    // schema refers to the model's own description objects.
    StoreMigration migration(database, model, schema, std::move(*oldModel), std::move(*oldSchema));
    // From begin() on, every early return rolls back through this object's destructor, staging
    // tables included.
    SqliteTransaction transaction(database);
    if (auto begun = transaction.begin(); !begun) {
        return failure(begun.error());
    }
    if (auto ran = migration.run(); !ran) {
        return failure(ran.error());
    }
    if (auto committed = transaction.commit(); !committed) {
        return failure(committed.error());
    }
    qCInfo(lcStore) << "Migrated the store from model version" << oldVersion << "to" << model.version();
    return ok();
}

StoreMigration::StoreMigration(SqliteDatabase& database, const ManagedObjectModel& model, const StoreSchema& schema,
                               std::shared_ptr<ManagedObjectModel> oldModel, StoreSchema oldSchema)
    : m_database(database), m_model(model), m_schema(schema), m_oldModel(std::move(oldModel)),
      m_oldSchema(std::move(oldSchema))
{
    // Collects {old name, new name} pairs. An entity now called Memo with renaming identifier Note
    // gives {Note, Memo}; entities that are new or kept their name give none.
    for (const EntityDescription* entity : m_model.entities()) {
        if (const EntityDescription* oldEntity = oldEntityOf(entity);
            oldEntity && oldEntity->name() != entity->name()) {
            m_renamedEntities.append({oldEntity->name(), entity->name()});
        }
    }
}

// The order carries the data: all staging, join tables included, reads old tables, so nothing is
// dropped before it ends. The final names are free only after the drop, and the indexes need the
// tables under those names.
Result<void> StoreMigration::run()
{
    for (const StoreSchema::Table& table : m_schema.tables()) {
        if (auto staged = stageTable(table); !staged) {
            return staged;
        }
    }
    for (const StoreSchema::JoinTable& join : m_schema.joinTables()) {
        if (auto staged = stageJoinTable(join); !staged) {
            return staged;
        }
    }
    if (auto dropped = dropOldTables(); !dropped) {
        return dropped;
    }
    if (auto installed = installStagedTables(); !installed) {
        return installed;
    }
    return rebuildIndexesAndBookkeeping();
}

// Null when the old model has no such entity, which callers take to mean that the entity is new.
const EntityDescription* StoreMigration::oldEntityOf(const EntityDescription* entity) const
{
    const QString name = entity->renamingIdentifier().isEmpty() ? entity->name() : entity->renamingIdentifier();
    return m_oldModel->entityNamed(name);
}

// Null means that nothing can be carried over: the entity or property is new, or it changed
// between attribute and relationship, or between to-one and to-many.
const PropertyDescription* StoreMigration::oldPropertyOf(const PropertyDescription* property) const
{
    const EntityDescription* oldEntity = oldEntityOf(property->entity());
    if (!oldEntity) {
        return nullptr;
    }
    const QString name = property->renamingIdentifier().isEmpty() ? property->name() : property->renamingIdentifier();
    const PropertyDescription* oldProperty = oldEntity->propertyNamed(name);
    if (!oldProperty || oldProperty->isAttribute() != property->isAttribute()) {
        return nullptr;
    }
    // The casts rely on the check above: both properties are of the same kind here.
    if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany() !=
                                          static_cast<const RelationshipDescription*>(oldProperty)->isToMany()) {
        return nullptr;
    }
    return oldProperty;
}

Result<void> StoreMigration::execute(const QString& sql, const QVariantList& values)
{
    // Prepared afresh and finalized on return, not cached, so that no statement lingers on tables
    // that are about to be dropped or renamed.
    auto statement = m_database.prepare(sql);
    if (!statement) {
        return Unexpected(statement.error());
    }
    for (int index = 0; index < values.size(); ++index) {
        statement->bind(index + 1, values.at(index));
    }
    return statement->run();
}

// Rewrites entity names kept as data in a column. With the pair {Note, Memo}, rows holding Note
// get Memo. Without renamed entities it runs no SQL, so the table need not even exist.
Result<void> StoreMigration::renameEntityNames(const QString& table, const QString& column)
{
    for (const auto& [oldName, newName] : m_renamedEntities) {
        if (auto renamed = execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %2 = ?").arg(q(table), q(column)),
                                   {newName, oldName});
            !renamed) {
            return renamed;
        }
    }
    return ok();
}

// The old column of a new column's property: the value column itself, or the entity-name
// (Z_ENT_) or position (Z_POS_) column beside a to-one.
QString StoreMigration::oldColumnOf(const QString& column, const PropertyDescription* oldProperty) const
{
    // These prefixes mark columns that accompany a relationship, so the property is cast to one.
    // An empty answer is taken by columnSources() as no old column.
    if (column.startsWith(QLatin1String("Z_ENT_"))) {
        return m_oldSchema.entityColumn(static_cast<const RelationshipDescription*>(oldProperty));
    }
    if (column.startsWith(QLatin1String("Z_POS_"))) {
        return m_oldSchema.positionColumn(static_cast<const RelationshipDescription*>(oldProperty));
    }
    return m_oldSchema.column(oldProperty);
}

// Builds two lists that run in step: the expression at one position of `sources` fills the column
// at the same position of `targets`. A column without a source is in neither, so the INSERT leaves
// it at the staging table's own default.
StoreMigration::ColumnSources StoreMigration::columnSources(const StoreSchema::Table& table) const
{
    ColumnSources result;
    for (const StoreSchema::Column& column : table.columns) {
        // Key, entity and option columns have the same names in both layouts. Z_ENT is compared
        // whole, because names starting with Z_ENT_ are relationship columns handled below.
        if (column.name.startsWith(QLatin1String("Z_PK")) || column.name == QLatin1String("Z_ENT") ||
            column.name == QLatin1String("Z_OPT")) {
            result.targets.append(q(column.name));
            result.sources.append(q(column.name));
            continue;
        }
        const bool entityColumn = column.name.startsWith(QLatin1String("Z_ENT_"));
        const bool positionColumn = column.name.startsWith(QLatin1String("Z_POS_"));
        // A folded search column is folded afresh from the text it keeps, whether the old layout
        // had it or not, with the function the row writer uses.
        const bool foldedColumn = column.name.startsWith(QLatin1String("Z_FOLD_"));
        // Strips the prefix to find the column that the properties are registered under: Z_ENT_
        // and Z_POS_ have six characters, Z_FOLD_ has seven, so Z_FOLD_ZTITLE leads to ZTITLE.
        const QString valueColumn = entityColumn || positionColumn ? column.name.mid(6)
                                    : foldedColumn                 ? column.name.mid(7)
                                                                   : column.name;
        QString source;
        // Several properties of a hierarchy can share a column. The first one with an old
        // counterpart supplies the source.
        for (const PropertyDescription* property : m_schema.propertiesOfColumn(table.root, valueColumn)) {
            const PropertyDescription* oldProperty = oldPropertyOf(property);
            if (!oldProperty) {
                // Only the plain value column reports a new attribute. Its folded column does not
                // report it again, since fillDefaults() sets both together.
                if (property->isAttribute() && !entityColumn && !positionColumn && !foldedColumn) {
                    result.newAttributes.append(static_cast<const AttributeDescription*>(property));
                }
                continue;
            }
            if (foldedColumn) {
                // Reads the old text column, not an old folded one. The SQL function is there
                // because SqliteDatabase::open() registers it.
                source = QStringLiteral("nvl_fold(%1)").arg(q(m_oldSchema.column(oldProperty)));
                break;
            }
            if (const QString oldColumn = oldColumnOf(column.name, oldProperty); !oldColumn.isEmpty()) {
                source = q(oldColumn);
                break;
            }
        }
        if (!source.isEmpty()) {
            result.targets.append(q(column.name));
            result.sources.append(source);
        }
    }
    return result;
}

// Entity tables: every row of the entities that still exist, copied into the new layout.
Result<void> StoreMigration::stageTable(const StoreSchema::Table& table)
{
    const QString staging = stagingName(table.name);
    // Created even when there is nothing to copy, because installStagedTables() expects a staging
    // table for every table of the new schema.
    if (auto created = execute(StoreSchema::createTableStatement(table, staging)); !created) {
        return created;
    }
    const EntityDescription* oldRoot = oldEntityOf(table.root);
    // The old counterpart may have been a child entity, and rows live in the table of the
    // hierarchy's root, so its root is looked up.
    const StoreSchema::Table* oldTable = oldRoot ? m_oldSchema.table(oldRoot->rootEntity()) : nullptr;
    // A wholly new hierarchy starts empty: no names to change and no rows to give defaults.
    if (!oldTable) {
        return ok();
    }
    QStringList placeholders;
    QVariantList oldNames;
    // Lists the old names of the entities that remain, one placeholder each. Rows of an entity
    // that no new entity of this hierarchy maps to are not selected, and go when the old table is
    // dropped.
    for (const EntityDescription* entity : table.root->selfAndDescendants()) {
        if (const EntityDescription* oldEntity = oldEntityOf(entity)) {
            placeholders.append(QStringLiteral("?"));
            oldNames.append(oldEntity->name());
        }
    }
    const ColumnSources columns = columnSources(table);
    if (!placeholders.isEmpty()) {
        const QString copy =
            QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 WHERE Z_ENT IN (%5)")
                .arg(q(staging), columns.targets.join(QStringLiteral(", ")), columns.sources.join(QStringLiteral(", ")),
                     q(oldTable->name), placeholders.join(QStringLiteral(", ")));
        if (auto copied = execute(copy, oldNames); !copied) {
            return copied;
        }
    }
    // Has to follow the copy, whose WHERE matches old names, and precede fillDefaults(), which
    // matches new ones.
    if (auto renamed = renameEntityNames(staging, QStringLiteral("Z_ENT")); !renamed) {
        return renamed;
    }
    // The entity column beside a to-one holds the name of the target's entity, so it needs the
    // same renaming as the row's own.
    for (const StoreSchema::Column& column : table.columns) {
        if (column.name.startsWith(QLatin1String("Z_ENT_"))) {
            if (auto renamed = renameEntityNames(staging, column.name); !renamed) {
                return renamed;
            }
        }
    }
    return fillDefaults(staging, columns.newAttributes);
}

// New attributes take their defaults in the rows of the entities that have them.
Result<void> StoreMigration::fillDefaults(const QString& staging, const QList<const AttributeDescription*>& attributes)
{
    for (const AttributeDescription* attribute : attributes) {
        // Without a default there is nothing to write, and the rows keep what the insert left in
        // the column.
        if (!attribute->defaultValue().isValid()) {
            continue;
        }
        // Converted to its stored form first, as the UPDATE writes to the column directly.
        auto stored = StoreValue::toStorage(*attribute, attribute->defaultValue());
        if (!stored) {
            return Unexpected(stored.error());
        }
        QStringList entityPlaceholders;
        QString assignments = q(m_schema.column(attribute)) + QStringLiteral(" = ?");
        // Values are bound by position, so they must be appended in the order of the placeholders:
        // the default, the default again if there is a folded column, then the entity names. For
        // entities A and B with a folded column that is v, v, A, B.
        QVariantList bound{*stored};
        if (const QString folded = m_schema.foldedColumn(attribute); !folded.isEmpty()) {
            assignments += QStringLiteral(", %1 = nvl_fold(?)").arg(q(folded));
            bound.append(*stored);
        }
        // The table holds the whole hierarchy, so the update is limited to the attribute's entity
        // and its descendants; rows of other entities are left alone.
        for (const EntityDescription* entity : attribute->entity()->selfAndDescendants()) {
            entityPlaceholders.append(QStringLiteral("?"));
            bound.append(entity->name());
        }
        if (auto filled = execute(QStringLiteral("UPDATE %1 SET %2 WHERE Z_ENT IN (%3)")
                                      .arg(q(staging), assignments, entityPlaceholders.join(QStringLiteral(", "))),
                                  bound);
            !filled) {
            return filled;
        }
    }
    return ok();
}

// Join tables: pairs carry over from the older relationship's table, sides swapped when needed.
Result<void> StoreMigration::stageJoinTable(const StoreSchema::JoinTable& join)
{
    const QString staging = stagingName(join.name);
    if (auto created = execute(StoreSchema::createJoinTableStatement(staging)); !created) {
        return created;
    }
    // The cast passes null through, so a relationship that is new or was to-one falls into the
    // empty case below.
    const auto* oldFirst = static_cast<const RelationshipDescription*>(oldPropertyOf(join.first));
    const StoreSchema::JoinTable* oldJoin = oldFirst ? m_oldSchema.joinTable(oldFirst) : nullptr;
    // With no old join table, the new one simply starts without pairs.
    if (!oldJoin) {
        return ok();
    }
    // The old table may have been laid out from the inverse side. If the relationship now first
    // was second there, the Z_2 columns are selected into Z_1 and the reverse, each with its
    // entity name and position.
    const bool same = oldJoin->first == oldFirst;
    const QString columns = same ? QStringLiteral("Z_1, Z_1_ENT, Z_1_POS, Z_2, Z_2_ENT, Z_2_POS")
                                 : QStringLiteral("Z_2, Z_2_ENT, Z_2_POS, Z_1, Z_1_ENT, Z_1_POS");
    if (auto copied =
            execute(QStringLiteral("INSERT INTO %1 (Z_1, Z_1_ENT, Z_1_POS, Z_2, Z_2_ENT, Z_2_POS) SELECT %2 FROM %3")
                        .arg(q(staging), columns, q(oldJoin->name)));
        !copied) {
        return copied;
    }
    // Both sides record entity names, and either side's entity may have been renamed.
    for (const QString& column : {QStringLiteral("Z_1_ENT"), QStringLiteral("Z_2_ENT")}) {
        if (auto renamed = renameEntityNames(staging, column); !renamed) {
            return renamed;
        }
    }
    return ok();
}

// Rows the old layout split over a main and a side table are read through their view, and all
// three are dropped.
Result<void> StoreMigration::dropOldTables()
{
    for (const StoreSchema::Table& table : m_oldSchema.tables()) {
        // The view comes first, then the two tables it reads.
        QStringList names{table.name};
        if (table.hasSideTable()) {
            names.append({table.mainName, table.sideName});
        }
        for (const QString& name : std::as_const(names)) {
            if (auto dropped = dropStored(name); !dropped) {
                return dropped;
            }
        }
    }
    for (const StoreSchema::JoinTable& join : m_oldSchema.joinTables()) {
        if (auto dropped = execute(QStringLiteral("DROP TABLE IF EXISTS %1").arg(q(join.name))); !dropped) {
            return dropped;
        }
    }
    return ok();
}

// The old schema is computed from the old model, so the database is asked what the name really is:
// SQLite refuses DROP TABLE on a view and DROP VIEW on a table. A name that does not exist counts
// as success.
Result<void> StoreMigration::dropStored(const QString& name)
{
    bool view = false;
    bool found = false;
    {
        // The inner block finalizes this query before the DROP. Its visitor stops on the first
        // row, which leaves the statement active, and SQLite does not drop a table while a
        // statement is still reading.
        auto kind = m_database.prepare(
            QStringLiteral("SELECT type FROM sqlite_master WHERE name = ? AND type IN ('table', 'view')"));
        if (!kind) {
            return Unexpected(kind.error());
        }
        kind->bindText(1, name);
        auto read = kind->forEachRow([&](const SqliteStatement& row) {
            found = true;
            view = row.text(0) == QLatin1String("view");
            return false;
        });
        if (!read) {
            return read;
        }
    }
    if (!found) {
        return ok();
    }
    return execute((view ? QStringLiteral("DROP VIEW %1") : QStringLiteral("DROP TABLE %1")).arg(q(name)));
}

// Split rows are copied from their staging table into the main and the side table.
Result<void> StoreMigration::splitStagedRows(const StoreSchema::Table& table)
{
    // Already quoted here, so it goes into the SQL below without q().
    const QString staging = q(stagingName(table.name));
    // The targets must exist before the copies, and their names are free because dropOldTables()
    // has run.
    for (const QString& sql : StoreSchema::createStatements(table)) {
        if (auto created = execute(sql); !created) {
            return created;
        }
    }
    QStringList mainColumns;
    QStringList sideColumns;
    for (const StoreSchema::Column& column : table.columns) {
        // The key goes into both halves, which is what ties them together. Z_PK, ZTITLE and a
        // ZBODY kept apart give Z_PK, ZTITLE for the main table and Z_PK, ZBODY for the side
        // table.
        const bool key = column.name == QLatin1String("Z_PK");
        if (key || !column.apart) {
            mainColumns.append(q(column.name));
        }
        if (key || column.apart) {
            sideColumns.append(q(column.name));
        }
    }
    const QList<std::pair<QString, QStringList>> copies{{table.mainName, mainColumns}, {table.sideName, sideColumns}};
    for (const auto& [target, columns] : copies) {
        const QString list = columns.join(QStringLiteral(", "));
        // The same list serves as target and as selection, so the columns cannot get out of step.
        if (auto copied =
                execute(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3").arg(q(target), list, staging));
            !copied) {
            return copied;
        }
    }
    // Its rows now live in the two tables, and unlike the other staging tables it is not renamed.
    return execute(QStringLiteral("DROP TABLE %1").arg(staging));
}

// The staging tables take the new tables' names (split rows are copied into theirs).
Result<void> StoreMigration::installStagedTables()
{
    // Gathers the tables that only need a rename. Split ones are dealt with on the way and never
    // enter the list.
    QStringList newTables;
    for (const StoreSchema::Table& table : m_schema.tables()) {
        if (!table.hasSideTable()) {
            newTables.append(table.name);
            continue;
        }
        if (auto split = splitStagedRows(table); !split) {
            return split;
        }
    }
    for (const StoreSchema::JoinTable& join : m_schema.joinTables()) {
        newTables.append(join.name);
    }
    for (const QString& name : std::as_const(newTables)) {
        // Works only once the old tables are gone, since SQLite does not rename onto a name in
        // use.
        if (auto renamed = execute(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(q(stagingName(name)), q(name)));
            !renamed) {
            return renamed;
        }
    }
    return ok();
}

Result<void> StoreMigration::rebuildIndexesAndBookkeeping()
{
    // Index names are unique across the database. Dropping the old tables removed their indexes,
    // so the same names can be used again.
    for (const QString& sql : m_schema.indexStatements()) {
        if (auto indexed = execute(sql); !indexed) {
            return indexed;
        }
    }
    // These tables are not rebuilt; they keep their rows, and only the entity names in them are
    // brought up to date.
    for (const QString& table : {QStringLiteral("Z_SEQUENCE"), QStringLiteral("Z_CHANGE")}) {
        if (auto renamed = renameEntityNames(table, QStringLiteral("Z_ENTITY")); !renamed) {
            return renamed;
        }
    }
    // The new version and model are written in the same transaction as the new layout, so the
    // store cannot record one without the other. The next migration reads this JSON as its old
    // model.
    return execute(QStringLiteral("UPDATE Z_MODEL SET Z_VERSION = ?, Z_JSON = ?"), {m_model.version(), m_model.json()});
}

} // namespace nvl

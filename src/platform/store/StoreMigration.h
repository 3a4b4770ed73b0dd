#pragma once

#include "platform/store/StoreSchema.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariantList>

#include <memory>

namespace nvl {

class SqliteDatabase;

// Moves a store written with an older model to the current model's layout, in one transaction:
// every table is rebuilt under a staging name from the rows of the entities that still exist
// (renames follow the renaming identifiers, new attributes take their defaults), the old tables
// are dropped and the new ones take their names; then the indexes, the entity names in the
// bookkeeping tables and the recorded model follow.
class StoreMigration final {
public:
    [[nodiscard]] static Result<void> migrate(SqliteDatabase& database, const ManagedObjectModel& model,
                                              const StoreSchema& schema, const QByteArray& oldModelJson,
                                              int oldVersion);

private:
    // Where a column of a new table takes its values from in the old one.
    struct ColumnSources {
        QStringList targets;
        QStringList sources;
        // Attributes the old model did not have: they take their defaults.
        QList<const AttributeDescription*> newAttributes;
    };

    StoreMigration(SqliteDatabase& database, const ManagedObjectModel& model, const StoreSchema& schema,
                   std::shared_ptr<ManagedObjectModel> oldModel, StoreSchema oldSchema);
    [[nodiscard]] Result<void> run();

    // Each entity and property of this model finds its older self by its renaming identifier or name.
    const EntityDescription* oldEntityOf(const EntityDescription* entity) const;
    const PropertyDescription* oldPropertyOf(const PropertyDescription* property) const;
    QString oldColumnOf(const QString& column, const PropertyDescription* oldProperty) const;
    ColumnSources columnSources(const StoreSchema::Table& table) const;

    [[nodiscard]] Result<void> execute(const QString& sql, const QVariantList& values = {});
    // Old entity names in a column of entity names become the new ones.
    [[nodiscard]] Result<void> renameEntityNames(const QString& table, const QString& column);

    [[nodiscard]] Result<void> stageTable(const StoreSchema::Table& table);
    [[nodiscard]] Result<void> fillDefaults(const QString& staging,
                                            const QList<const AttributeDescription*>& attributes);
    [[nodiscard]] Result<void> stageJoinTable(const StoreSchema::JoinTable& join);
    [[nodiscard]] Result<void> dropOldTables();
    [[nodiscard]] Result<void> dropStored(const QString& name);
    [[nodiscard]] Result<void> splitStagedRows(const StoreSchema::Table& table);
    [[nodiscard]] Result<void> installStagedTables();
    [[nodiscard]] Result<void> rebuildIndexesAndBookkeeping();

    SqliteDatabase& m_database;
    const ManagedObjectModel& m_model;
    const StoreSchema& m_schema;
    std::shared_ptr<ManagedObjectModel> m_oldModel;
    StoreSchema m_oldSchema;
    QList<QPair<QString, QString>> m_renamedEntities; // old name, new name
};

} // namespace nvl

#pragma once

#include "platform/store/ManagedObjectModel.h"

#include <QHash>
#include <QStringList>

namespace nvl {

// How a model maps onto SQLite tables: one table per root entity (Z_PK, Z_ENT, Z_OPT and a column
// per stored property of the whole hierarchy), join tables for many-to-many relationships and
// to-many relationships without an inverse, and the indexes. Identifiers come from the model
// (checked when it loaded) and are always quoted.
class StoreSchema final {
public:
    struct Column {
        QString name;
        QString type;
    };
    struct Table {
        QString name;
        const EntityDescription* root = nullptr;
        QList<Column> columns;
    };
    // Z_1 owns the list of `first`; Z_2 owns the list of `second` (its inverse, if any).
    struct JoinTable {
        QString name;
        const RelationshipDescription* first = nullptr;
        const RelationshipDescription* second = nullptr;
    };
    struct Index {
        QString name;
        QString table;
        QStringList columns;
    };

    static Result<StoreSchema> build(const ManagedObjectModel& model);

    const QList<Table>& tables() const { return m_tables; }
    const QList<JoinTable>& joinTables() const { return m_joinTables; }
    const QList<Index>& indexes() const { return m_indexes; }

    QString tableName(const EntityDescription* entity) const { return m_tableOfRoot.value(entity->rootEntity()); }
    // Column of a stored attribute or to-one relationship.
    QString column(const PropertyDescription* property) const { return m_columns.value(property); }
    // Entity-name column beside a to-one relationship whose destination has sub-entities.
    QString entityColumn(const RelationshipDescription* relationship) const
    {
        return m_entityColumns.value(relationship);
    }
    // Position column of a to-one relationship whose inverse is an ordered to-many.
    QString positionColumn(const RelationshipDescription* relationship) const
    {
        return m_positionColumns.value(relationship);
    }
    // The join table of a to-many relationship, or null when it is stored through its inverse's column.
    const JoinTable* joinTable(const RelationshipDescription* relationship) const;

    QStringList createStatements() const;
    static QString createTableStatement(const Table& table, const QString& name);
    static QString createJoinTableStatement(const QString& name);
    const Table* table(const EntityDescription* root) const;
    // The properties stored in a column of a root's table.
    QList<const PropertyDescription*> propertiesOfColumn(const EntityDescription* root, const QString& column) const;
    QStringList indexStatements() const;

    static QString quote(const QString& identifier);

private:
    QList<Table> m_tables;
    QList<JoinTable> m_joinTables;
    QList<Index> m_indexes;
    QHash<const EntityDescription*, QString> m_tableOfRoot;
    QHash<const PropertyDescription*, QString> m_columns;
    QHash<const RelationshipDescription*, QString> m_entityColumns;
    QHash<const RelationshipDescription*, QString> m_positionColumns;
    QHash<const RelationshipDescription*, int> m_joinOf;
};

} // namespace nvl

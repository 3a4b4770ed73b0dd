#pragma once

#include "platform/store/ManagedObjectModel.h"

#include <QHash>
#include <QSet>
#include <QStringList>

namespace nvl {

// How a model maps onto SQLite tables: one table per root entity (Z_PK, Z_ENT, Z_OPT and a column
// per stored property of the whole hierarchy), join tables for many-to-many relationships and
// to-many relationships without an inverse, and the indexes. Identifiers come from the model
// (checked when it loaded) and are always quoted.
//
// A root whose hierarchy has attributes stored apart or position columns of ordered lists keeps
// those columns and the row version in a narrow side table (<name>_ORDER) beside its main table
// (<name>_MAIN), both keyed by Z_PK: renumbering a long list then rewrites small rows only. A view
// under the root's name joins the two, so readers see one table either way.
//
// A text attribute whose user info sets FoldedSearchTextKey to "YES" keeps beside its column a
// folded copy of its value (Z_FOLD_<column>, StoreValue::foldForSearch), written with it, so that
// case- and diacritic-insensitive matches run as LIKE over that copy instead of folding every row;
// an index over the row key and a table's folded columns (Z_<table>_Z_FOLD_INDEX) is the narrow
// copy that such a search scans.
class StoreSchema final {
public:
    static constexpr QLatin1String FoldedSearchTextKey{"com.corvantine.StoreFoldedSearchText"};

    struct Column {
        QString name;
        QString type;
        // Kept in the side table.
        bool apart = false;
    };
    struct Table {
        // The name readers use: the table itself, or the view over the main and side tables.
        QString name;
        const EntityDescription* root = nullptr;
        // Every column as readers see them, Z_PK, Z_ENT and Z_OPT first.
        QList<Column> columns;
        // The table holding Z_PK, Z_ENT and the columns not kept apart (the same as `name` without
        // a side table), and the side table holding Z_PK, Z_OPT and the others (empty without one).
        QString mainName;
        QString sideName;

        bool hasSideTable() const { return !sideName.isEmpty(); }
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
        // The column a to-many's members are found by: kept even where a longer index leads with it.
        bool findsListMembers = false;
    };

    [[nodiscard]] static Result<StoreSchema> build(const ManagedObjectModel& model);

    const QList<Table>& tables() const { return m_tables; }
    const QList<JoinTable>& joinTables() const { return m_joinTables; }
    const QList<Index>& indexes() const { return m_indexes; }

    // The name readers use for an entity's rows (a view when the rows are split).
    QString tableName(const EntityDescription* entity) const
    {
        const Table* rows = table(entity->rootEntity());
        return rows ? rows->name : QString();
    }
    // The stored tables of an entity's rows: main and side (empty when there is none).
    QString mainTableName(const EntityDescription* entity) const { return table(entity->rootEntity())->mainName; }
    QString sideTableName(const EntityDescription* entity) const { return table(entity->rootEntity())->sideName; }
    // The stored table with an entity's row versions (Z_OPT).
    QString versionTableName(const EntityDescription* entity) const
    {
        const Table* rows = table(entity->rootEntity());
        return rows->hasSideTable() ? rows->sideName : rows->mainName;
    }
    // Whether the column of a stored attribute or to-one relationship is in the side table
    // (position columns always are, when there is one).
    bool isInSideTable(const PropertyDescription* property) const { return m_sideProperties.contains(property); }
    // Column of a stored attribute or to-one relationship.
    QString column(const PropertyDescription* property) const { return m_columns.value(property); }
    // The folded search column kept beside a stored attribute's column (empty when there is none).
    QString foldedColumn(const PropertyDescription* property) const { return m_foldedColumns.value(property); }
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
    // The statements that create a root's stored tables (and the view over them).
    static QStringList createStatements(const Table& table);
    // One table named `name` with every column of `table` (as readers see them).
    static QString createTableStatement(const Table& table, const QString& name);
    static QString createJoinTableStatement(const QString& name);
    const Table* table(const EntityDescription* root) const;
    // The properties stored in a column of a root's table.
    QList<const PropertyDescription*> propertiesOfColumn(const EntityDescription* root, const QString& column) const;
    QStringList indexStatements() const;
    static QString indexStatement(const Index& index);

    static QString quote(const QString& identifier);

private:
    [[nodiscard]] Result<void> addColumns(Table& table);
    void addRelationshipColumns(Table& table, const RelationshipDescription* relationship, QSet<QString>& usedColumns);
    void addFoldedColumns(Table& table);
    void splitApartColumns(Table& table);
    void addJoinTables(const ManagedObjectModel& model);
    void addModelIndexes(const ManagedObjectModel& model);
    void placeIndexes();
    void dropCoveredIndexes();
    [[nodiscard]] Result<void> checkTableNames() const;

    QList<Table> m_tables;
    QList<JoinTable> m_joinTables;
    QList<Index> m_indexes;
    QHash<const EntityDescription*, qsizetype> m_tableIndexOfRoot;
    QSet<const PropertyDescription*> m_sideProperties;
    QHash<const PropertyDescription*, QString> m_columns;
    QHash<const PropertyDescription*, QString> m_foldedColumns;
    QHash<const RelationshipDescription*, QString> m_entityColumns;
    QHash<const RelationshipDescription*, QString> m_positionColumns;
    QHash<const RelationshipDescription*, int> m_joinOf;
};

} // namespace nvl

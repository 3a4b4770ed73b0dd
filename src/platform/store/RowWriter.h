#pragma once

#include "platform/store/ListPositions.h"
#include "platform/store/ObjectSnapshot.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <deque>
#include <functional>
#include <optional>

namespace nvl {

class AttributeDescription;
class EntityDescription;
class PropertyDescription;
class RelationshipDescription;
class SqliteDatabase;
class SqliteStatement;
class StoreSchema;

// Writes the rows of one save, in the save's open transaction, step by step: list positions,
// inserts, updates (with their conflict check and merge), join-table pairs and deletes. Split
// rows are written to their main table (<Name>_MAIN) and their side table (<Name>_ORDER, with
// the row version). Statements are prepared once per entity and set of written columns.
class RowWriter final {
public:
    // A row as the store holds it now (nullopt when it is gone), for store-trump merging.
    using CurrentRow = std::function<Result<std::optional<ObjectSnapshot>>(const ManagedObjectID&)>;
    // An entity and a plan (property indexes, then the kind of statement).
    using StatementKey = QPair<const EntityDescription*, QList<int>>;
    // The SQL of one entity and plan, in the shape of RowStatements.
    struct RowSql {
        QString versioned;
        QString other;
        QList<bool> toOther;
    };
    // Kept by the store across its saves, as its schema does not change while it is open:
    // building the text and the insert plans cost a tenth of a save of one new item
    // (library_bench: ratio add-4000-with-saves).
    struct Plans {
        QHash<StatementKey, RowSql> sqlTexts;
        // Per entity: the properties an insert writes.
        QHash<const EntityDescription*, QList<int>> inserts;
    };

    RowWriter(SqliteDatabase& database, const StoreSchema& schema, const SaveRequest& request, CurrentRow currentRow,
              Plans& plans);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // First: the new positions of the members of changed ordered lists.
    [[nodiscard]] Result<void> placeListMembers();
    // Every stored column (unloaded values of new objects are written as nil).
    [[nodiscard]] Result<void> writeInserts(SaveResult& result);
    // Only the changed columns, so other contexts' changes to other properties survive.
    [[nodiscard]] Result<void> writeUpdates(SaveResult& result);
    // The pairs of every changed list kept in a join table, from its own side.
    [[nodiscard]] Result<void> writeJoinRows();
    // From the main and the side table, with their join rows.
    [[nodiscard]] Result<void> writeDeletes();

private:
    enum class Kind { Insert, CheckedUpdate, Update };
    // The statements of one entity and plan. A plan lists property indexes; a position written
    // alone is the bitwise complement of its to-one's. `versioned` is the statement of the table
    // with Z_OPT (the side table, if any), `other` the main table's of a split row (none for an
    // update that changes side columns only), and `toOther` tells for each bound column of the
    // plan, in order, whether it goes to `other` (empty when not split).
    struct RowStatements {
        SqliteStatement* versioned = nullptr;
        SqliteStatement* other = nullptr;
        QList<bool> toOther;
    };
    // Where the values of a plan go: the next parameter of the statement that takes each column.
    struct Binder {
        const RowStatements* statements = nullptr;
        int next[2] = {1, 1};
        qsizetype column = 0;
        std::pair<SqliteStatement*, int> take();
    };
    [[nodiscard]] Result<RowStatements*> statementsFor(const EntityDescription* entity, const QList<int>& plan,
                                                       Kind kind);
    [[nodiscard]] Result<RowStatements> prepareStatements(const EntityDescription* entity, const QList<int>& plan,
                                                          Kind kind);
    RowSql rowSql(const EntityDescription* entity, const QList<int>& plan, Kind kind) const;

    const QList<int>& insertPlan(const EntityDescription* entity);
    // Fills `plan` in place: rows in a row reuse one list instead of allocating their own.
    void planUpdate(QList<int>& plan, const ChangedObject& change, const QSet<int>& skip, qsizetype row) const;
    static bool isWritten(const PropertyDescription* property, const QVariant& value);

    [[nodiscard]] Result<void> bindPlan(Binder& binder, const ChangedObject& change, qsizetype row,
                                        const QList<int>& plan) const;
    [[nodiscard]] static Result<void> bindAttribute(Binder& binder, const AttributeDescription& attribute,
                                                    const QVariant& value);
    static void bindFolded(Binder& binder, const AttributeDescription& attribute, const QVariant& value);
    void bindRelationship(Binder& binder, const RelationshipDescription* relationship, const QVariant& value,
                          const ManagedObjectID& objectID) const;

    [[nodiscard]] Result<void> insertRow(const ChangedObject& change);
    // false when the row was not at the version checked (or is gone).
    [[nodiscard]] Result<bool> runUpdate(const ChangedObject& change, qsizetype row, const QList<int>& plan,
                                         bool checkVersion);
    // After an update that missed its row: the store's version of a row that is still there.
    [[nodiscard]] Result<qint64> storeVersionOf(const ManagedObjectID& objectID);
    // The properties whose store values win (store-trump): changed in the store since this context read them.
    [[nodiscard]] Result<QSet<int>> storeTrumpedKeys(const ChangedObject& change, qint64 storeVersion,
                                                     SaveResult& result);
    // Writes an update that missed its row as the merge policy says; answers the row's new version.
    [[nodiscard]] Result<qint64> mergeConflict(const ChangedObject& change, qsizetype row, QList<int>& plan,
                                               SaveResult& result);
    void readAheadFor(qsizetype row) const;

    [[nodiscard]] Result<void> writeJoinRowsOf(const ChangedObject& change, int listIndex,
                                               const QList<ManagedObjectID>& members);
    [[nodiscard]] Result<void> deleteRow(const ManagedObjectID& objectID);

    SqliteDatabase& m_database;
    const StoreSchema& m_schema;
    const SaveRequest& m_request;
    CurrentRow m_currentRow;
    Plans& m_plans;
    ListPositions m_positions;
    std::deque<RowStatements> m_rowStatements;
    QHash<StatementKey, RowStatements*> m_statements;
    // Rows in a row mostly share their statements.
    StatementKey m_lastKey;
    RowStatements* m_lastStatements = nullptr;
    QHash<const EntityDescription*, std::pair<SqliteStatement*, SqliteStatement*>> m_deletes;
};

} // namespace nvl

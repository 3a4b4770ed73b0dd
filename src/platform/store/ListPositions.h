#pragma once

#include "platform/store/ObjectSnapshot.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>

#include <functional>
#include <optional>

namespace nvl {

class EntityDescription;
class RelationshipDescription;
class SqliteDatabase;
class StoreSchema;

// Where a save puts the members of its changed ordered lists: each member keeps its position in a
// column of its own row (beside its to-one inverse, in the side table). A new member and one whose
// to-one changed write it with their row (positionWithRow); a moved member that is written anyway
// gets it in the same UPDATE (its row's moves); any other moved member gets an UPDATE of the
// position alone, written while placing.
class ListPositions final {
public:
    // A position a row's UPDATE writes: of the to-one at property index `relationship`.
    struct Move {
        int relationship = -1;
        qint64 position = 0;
    };

    ListPositions(SqliteDatabase& database, const StoreSchema& schema, const SaveRequest& request)
        : m_database(database), m_schema(schema), m_request(request)
    {
    }

    // Places the members of every changed ordered list of the request, in its open transaction.
    [[nodiscard]] Result<void> place();
    // The position a member writes with its row (invalid when it has none).
    QVariant positionWithRow(const RelationshipDescription* relationship, qint64 primaryKey) const
    {
        const auto position = m_positions.constFind(qMakePair(relationship, primaryKey));
        return position == m_positions.constEnd() ? QVariant() : QVariant(*position);
    }
    // Calls `function` with each move of the updated row at `row` of the request.
    template <class Function>
    void forEachMove(qsizetype row, const Function& function) const
    {
        if (row < 0 || row >= m_moves.size() || m_moves.at(row).relationship < 0) {
            return;
        }
        function(m_moves.at(row));
        if (const auto further = m_furtherMoves.constFind(row); further != m_furtherMoves.constEnd()) {
            for (const Move& move : *further) {
                function(move);
            }
        }
    }

private:
    // Index and stored position of the members written with their row (`anew`) and of the others
    // whose stored position changes (`moved`).
    struct Placement {
        QList<QPair<qsizetype, qint64>> anew;
        QList<QPair<qsizetype, qint64>> moved;
    };
    using PlacedAnew = std::function<bool(const ManagedObjectID&)>;

    static bool isPlacedList(const RelationshipDescription* relationship);
    void collectRowsPlacedAnew();
    [[nodiscard]] Result<void> placeList(const ChangedObject& change, const RelationshipDescription* relationship,
                                         const QList<ManagedObjectID>& members);
    [[nodiscard]] Result<void> moveMembers(const QList<ManagedObjectID>& members, const Placement& placement,
                                           const RelationshipDescription* inverse);
    const QHash<qint64, qsizetype>& updatedRowsOf(const EntityDescription* table);

    [[nodiscard]] Result<Placement> placeMembers(const ManagedObjectID& owner, const QList<ManagedObjectID>& members,
                                                 const QList<ManagedObjectID>& before,
                                                 const RelationshipDescription* inverse, const PlacedAnew& placedAnew,
                                                 bool keepsEnds);
    [[nodiscard]] Result<bool> placeAroundKept(const QList<ManagedObjectID>& members, const QList<qsizetype>& anew,
                                               const RelationshipDescription* inverse, Placement& placement);
    [[nodiscard]] Result<std::optional<qint64>> storedPosition(const ManagedObjectID& member,
                                                               const RelationshipDescription* inverse);
    [[nodiscard]] Result<void> renumber(const ManagedObjectID& owner, const QList<ManagedObjectID>& members,
                                        const QList<ManagedObjectID>& before, const RelationshipDescription* inverse,
                                        const PlacedAnew& placedAnew, Placement& placement);

    SqliteDatabase& m_database;
    const StoreSchema& m_schema;
    const SaveRequest& m_request;
    QHash<QPair<const RelationshipDescription*, qint64>, qint64> m_positions;
    // By row of the request's updates: the first move, and any others.
    QList<Move> m_moves;
    QHash<qsizetype, QList<Move>> m_furtherMoves;
    // Rows by table and key (list members all live in one table), made when a member moves.
    QHash<const EntityDescription*, QHash<qint64, qsizetype>> m_updatedRows;
    // Keys of updated rows by table and changed to-one, and of inserted rows by table.
    QHash<QPair<const EntityDescription*, int>, QSet<qint64>> m_toOneChanged;
    QHash<const EntityDescription*, QSet<qint64>> m_insertedKeys;
};

} // namespace nvl

/*
 * Gives the members of changed ordered lists their stored positions during a save while writing as
 * few other rows as it can. place() notes which rows are new or had a to-one changed, then works
 * out the lists one by one: existing numbers are kept and new members fitted around them where
 * possible, otherwise the list is numbered from 0. Positions for rows that the save writes anyway
 * are only collected in memory, so place() has to finish before positionWithRow or forEachMove is
 * asked. Other moved members are updated in the database on the spot.
 */
#include "platform/store/ListPositions.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreSchema.h"

#include <algorithm>

namespace nvl {

namespace {

QString q(const QString& identifier)
{
    return StoreSchema::quote(identifier);
}

// The index must be that of a relationship, as the keys of ChangedObject::lists are: the cast is
// unchecked, so an attribute's index would be read as the wrong type.
const RelationshipDescription* relationshipOf(const ChangedObject& change, int listIndex)
{
    return static_cast<const RelationshipDescription*>(change.snapshot.objectID.entity()->properties().at(listIndex));
}

} // namespace

// Lists whose members keep their position in their own row: ordered, with a to-one inverse.
bool ListPositions::isPlacedList(const RelationshipDescription* relationship)
{
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    return relationship->isOrdered() && inverse && !inverse->isToMany();
}

// Inserted owners are covered as well as updated ones, since a new object can bring a filled list
// with it. An error returns at once and leaves the position updates already run in the open
// transaction.
Result<void> ListPositions::place()
{
    const auto hasPlacedLists = [](const ChangedObject& change) {
        for (const auto& [listIndex, members] : change.lists) {
            if (isPlacedList(relationshipOf(change, listIndex))) {
                return true;
            }
        }
        return false;
    };
    // Collecting walks the changed rows of the whole request, so it is skipped when no list needs
    // it. It has to come before the first placeList, which tells new members from staying ones by
    // the sets filled there.
    if (std::any_of(m_request.inserted.cbegin(), m_request.inserted.cend(), hasPlacedLists) ||
        std::any_of(m_request.updated.cbegin(), m_request.updated.cend(), hasPlacedLists)) {
        collectRowsPlacedAnew();
    }
    for (const QList<ChangedObject>* group : {&m_request.inserted, &m_request.updated}) {
        for (const ChangedObject& change : *group) {
            for (const auto& [listIndex, members] : change.lists) {
                const RelationshipDescription* relationship = relationshipOf(change, listIndex);
                if (!isPlacedList(relationship)) {
                    continue;
                }
                if (auto placed = placeList(change, relationship, members); !placed) {
                    return placed;
                }
            }
        }
    }
    return ok();
}

// New rows and rows whose to-one changed are placed anew: their position goes with their row.
void ListPositions::collectRowsPlacedAnew()
{
    for (const ChangedObject& change : m_request.updated) {
        const ManagedObjectID& objectID = change.snapshot.objectID;
        for (const auto& [index, committed] : change.committedValues) {
            const PropertyDescription* property = objectID.entity()->properties().at(index);
            // An entry among the committed values means that the property changed, so a to-one
            // found here marks a changed link. The root entity stands for the table, which puts
            // rows of sub-entities in the same set as those of their parent.
            if (property->isRelationship() && !static_cast<const RelationshipDescription*>(property)->isToMany()) {
                m_toOneChanged[qMakePair(objectID.entity()->rootEntity(), index)].insert(objectID.primaryKey());
            }
        }
    }
    for (const ChangedObject& change : m_request.inserted) {
        m_insertedKeys[change.snapshot.objectID.entity()->rootEntity()].insert(change.snapshot.objectID.primaryKey());
    }
}

Result<void> ListPositions::placeList(const ChangedObject& change, const RelationshipDescription* relationship,
                                      const QList<ManagedObjectID>& members)
{
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    // An owner with no committed value for this list, such as a newly inserted one, gives an empty
    // list here, so nothing counts as having stood in it before.
    const QList<ManagedObjectID> before =
        change.committedValues.value(relationship->index()).value<QList<ManagedObjectID>>();
    const EntityDescription* table = inverse->entity()->rootEntity();
    const QSet<qint64> inserted = m_insertedKeys.value(table);
    // Only a change of this very inverse counts. A member with some other to-one changed is still
    // treated as staying in this list.
    const QSet<qint64> moved = m_toOneChanged.value(qMakePair(table, inverse->index()));
    const auto placedAnew = [&](const ManagedObjectID& member) {
        return inserted.contains(member.primaryKey()) || moved.contains(member.primaryKey());
    };
    auto placed = placeMembers(change.snapshot.objectID, members, before, inverse, placedAnew, moved.isEmpty());
    if (!placed) {
        return Unexpected(placed.error());
    }
    for (const auto& [index, position] : placed->anew) {
        // The inverse is part of the key because one row can be a member of several ordered lists,
        // each through its own to-one and with its own position.
        m_positions.insert(qMakePair(inverse, members.at(index).primaryKey()), position);
    }
    return moveMembers(members, *placed, inverse);
}

Result<void> ListPositions::moveMembers(const QList<ManagedObjectID>& members, const Placement& placement,
                                        const RelationshipDescription* inverse)
{
    if (placement.moved.isEmpty()) {
        return ok();
    }
    SqliteStatement* positionUpdate = nullptr;
    const QHash<qint64, qsizetype>& rows = updatedRowsOf(inverse->entity()->rootEntity());
    for (const auto& [index, position] : placement.moved) {
        const ManagedObjectID& member = members.at(index);
        const auto row = rows.constFind(member.primaryKey());
        if (row != rows.constEnd()) {
            // There is one slot per updated row, made at the first such move, and a relationship
            // below 0 marks a free slot. forEachMove looks at the further moves only when the slot
            // is taken, so a row's first move has to go here.
            if (m_moves.isEmpty()) {
                m_moves.resize(m_request.updated.size());
            }
            if (m_moves.at(*row).relationship < 0) {
                m_moves[*row] = {inverse->index(), position};
            } else {
                m_furtherMoves[*row].append({inverse->index(), position});
            }
            continue;
        }
        // Prepared for the first member that needs it and reused for the rest. The table name
        // comes from that one member, which is enough because the members of a list share a table.
        if (!positionUpdate) {
            auto update = m_database.cached(
                QStringLiteral("UPDATE %1 SET %2 = ? WHERE Z_PK = ?")
                    .arg(q(m_schema.sideTableName(member.entity())), q(m_schema.positionColumn(inverse))));
            if (!update) {
                return Unexpected(update.error());
            }
            positionUpdate = *update;
        }
        // A cached statement may have been run before, and SQLite refuses new bindings on a
        // statement that has been stepped and not reset.
        positionUpdate->reset();
        positionUpdate->bindInt64(1, position);
        positionUpdate->bindInt64(2, member.primaryKey());
        if (auto ran = positionUpdate->run(); !ran) {
            return ran;
        }
    }
    return ok();
}

// Built once and reused for later lists, which relies on the request staying unchanged while
// placing. The reference points into m_updatedRows, so don't hold it across a call for another
// table: that may insert an entry and move this one. A table without updated rows gives an empty
// hash.
const QHash<qint64, qsizetype>& ListPositions::updatedRowsOf(const EntityDescription* table)
{
    if (m_updatedRows.isEmpty()) {
        for (qsizetype row = 0; row < m_request.updated.size(); ++row) {
            const ManagedObjectID& objectID = m_request.updated.at(row).snapshot.objectID;
            m_updatedRows[objectID.entity()->rootEntity()].insert(objectID.primaryKey(), row);
        }
    }
    return m_updatedRows[table];
}

Result<ListPositions::Placement> ListPositions::placeMembers(const ManagedObjectID& owner,
                                                             const QList<ManagedObjectID>& members,
                                                             const QList<ManagedObjectID>& before,
                                                             const RelationshipDescription* inverse,
                                                             const PlacedAnew& placedAnew, bool keepsEnds)
{
    // Stored positions only have to keep the list's order, not equal the indexes. While the
    // members that stay keep their relative order, they keep their numbers and the new ones take
    // free numbers around them: adding on top of a long list or removing from it writes no other
    // row. Otherwise the list is numbered from 0 again, writing only the numbers that differ.
    Placement placement;
    QList<qsizetype> anew;
    bool orderKept = true;
    // Members standing at either end as they stood before stay where they are; only the stretch
    // between is looked at (library_bench add-4000-with-saves: the walk was a fifth of a save).
    // A member of both lists is placed anew only when its to-one changed (keepsEnds: none did).
    qsizetype head = 0;
    qsizetype tail = 0;
    if (keepsEnds) {
        const qsizetype shorter = std::min(members.size(), before.size());
        while (head < shorter && members.at(head) == before.at(head)) {
            ++head;
        }
        // The tail may only use what the head left over, so no member is counted at both ends: for
        // an unchanged list of 2, head is 2 and tail stays 0. Going from A B C to A X B C gives
        // head 1 and tail 2, so only X is looked at below.
        while (tail < shorter - head && members.at(members.size() - 1 - tail) == before.at(before.size() - 1 - tail)) {
            ++tail;
        }
    }
    const qsizetype beforeEnd = before.size() - tail;
    qsizetype cursor = head;
    for (qsizetype index = head; index < members.size() - tail; ++index) {
        if (placedAnew(members.at(index))) {
            anew.append(index);
            continue;
        }
        // Entries passed over here are taken as removed. Going from A B C to B A C, the tail
        // covers C, B is found at 1 and the cursor moves on to 2, the end of the stretch, so A is
        // not found and the order counts as changed. A staying member missing from `before` ends
        // the same way.
        while (cursor < beforeEnd && before.at(cursor) != members.at(index)) {
            ++cursor;
        }
        if (cursor == beforeEnd) {
            orderKept = false;
            break;
        }
        ++cursor;
    }
    // When members were only removed, `anew` is empty and so is the placement: no position is read
    // or written, and the gaps left behind are room for later inserts.
    if (orderKept) {
        auto placed = placeAroundKept(members, anew, inverse, placement);
        if (!placed) {
            return Unexpected(placed.error());
        }
        if (*placed) {
            return placement;
        }
    }
    // Some runs may have been placed before one found no room. They are dropped because renumber
    // lists the new members again.
    placement.anew.clear();
    if (auto renumbered = renumber(owner, members, before, inverse, placedAnew, placement); !renumbered) {
        return Unexpected(renumbered.error());
    }
    return placement;
}

// Gives each run of new members (between two that stay, or at an end of the list) free numbers
// between its neighbours' stored positions; false when there is no room or a neighbour has none.
Result<bool> ListPositions::placeAroundKept(const QList<ManagedObjectID>& members, const QList<qsizetype>& anew,
                                            const RelationshipDescription* inverse, Placement& placement)
{
    for (qsizetype first = 0; first < anew.size();) {
        qsizetype last = first;
        // The indexes in `anew` ascend, so 2 3 7 splits into the runs 2 3 and 7. What stands right
        // beside a run is therefore a member that stays.
        while (last + 1 < anew.size() && anew.at(last + 1) == anew.at(last) + 1) {
            ++last;
        }
        const qsizetype count = last - first + 1;
        // The stored positions of the members before and after the run, where there are such.
        std::optional<qint64> low;
        std::optional<qint64> high;
        for (const auto& [neighbour, bound] :
             {std::pair(anew.at(first) - 1, &low), std::pair(anew.at(last) + 1, &high)}) {
            if (neighbour < 0 || neighbour >= members.size()) {
                continue;
            }
            auto position = storedPosition(members.at(neighbour), inverse);
            if (!position) {
                return Unexpected(position.error());
            }
            if (!*position) {
                return false;
            }
            *bound = *position;
        }
        // Without neighbours the run is the whole list and starts at 0. Between positions 4 and 7
        // there are 7 - 4 - 1 = 2 free numbers, so two members get 5 and 6 and three would not
        // fit. Two members put before one at 0 start at 0 - 2 = -2, so stored positions can be
        // negative.
        qint64 start = anew.at(first);
        if (low && high) {
            if (*high - *low - 1 < count) {
                return false;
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
    return true;
}

// An empty optional stands for a missing row as well as for a NULL position; placeAroundKept
// answers both by giving up, which leads to renumbering.
Result<std::optional<qint64>> ListPositions::storedPosition(const ManagedObjectID& member,
                                                            const RelationshipDescription* inverse)
{
    // Position columns live in the side table, next to the row version.
    auto select =
        m_database.cached(QStringLiteral("SELECT %1 FROM %2 WHERE Z_PK = ?")
                              .arg(q(m_schema.positionColumn(inverse)), q(m_schema.sideTableName(inverse->entity()))));
    if (!select) {
        return Unexpected(select.error());
    }
    (*select)->bindInt64(1, member.primaryKey());
    std::optional<qint64> position;
    auto read = (*select)->forEachRow([&](const SqliteStatement& row) {
        if (!row.isNull(0)) {
            position = row.int64(0);
        }
        return false;
    });
    (*select)->reset();
    if (!read) {
        return Unexpected(read.error());
    }
    return position;
}

// Numbers the list from 0 again; only members whose stored number differs are moved.
Result<void> ListPositions::renumber(const ManagedObjectID& owner, const QList<ManagedObjectID>& members,
                                     const QList<ManagedObjectID>& before, const RelationshipDescription* inverse,
                                     const PlacedAnew& placedAnew, Placement& placement)
{
    QHash<qint64, qint64> stored;
    // A list that was empty before has no stored numbers to compare with, so the query is spared.
    if (!before.isEmpty()) {
        auto select =
            m_database.cached(QStringLiteral("SELECT Z_PK, %1 FROM %2 WHERE %3 = ?")
                                  .arg(q(m_schema.positionColumn(inverse)), q(m_schema.tableName(inverse->entity())),
                                       q(m_schema.column(inverse))));
        if (!select) {
            return Unexpected(select.error());
        }
        (*select)->bindInt64(1, owner.primaryKey());
        stored.reserve(before.size());
        auto read = (*select)->forEachRow([&](const SqliteStatement& row) {
            // Rows without a position are left out, so the loop below finds no number for them and
            // gives them one.
            if (!row.isNull(1)) {
                stored.insert(row.int64(0), row.int64(1));
            }
        });
        (*select)->reset();
        if (!read) {
            return read;
        }
    }
    for (qsizetype index = 0; index < members.size(); ++index) {
        const ManagedObjectID& member = members.at(index);
        if (placedAnew(member)) {
            placement.anew.append({index, index});
            continue;
        }
        const auto position = stored.constFind(member.primaryKey());
        // With A B C stored at 0 1 2 and the order now B A C, B moves to 0, A moves to 1 and C is
        // left alone.
        if (position == stored.constEnd() || *position != index) {
            placement.moved.append({index, index});
        }
    }
    return ok();
}

} // namespace nvl

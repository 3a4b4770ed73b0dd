/*
 * Writes a save request to SQLite: inserted, updated and deleted rows, and the join-table rows of
 * to-many lists. For an insert or update it forms a plan, a list of property indexes, turns the
 * plan into SQL with rowSql, and binds the values through a Binder that walks the same columns in
 * the same order. An entity may be split over a main and a side table; the statement called
 * versioned then writes the side table, which holds the row version Z_OPT, and other writes the
 * main one. Statements are found by entity, plan and kind, so rows of the same shape share them.
 * Updates check the version first, and a row that misses goes to the merge policy.
 */
#include "platform/store/RowWriter.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StoreValue.h"

#include <algorithm>

namespace nvl {

namespace {

QString q(const QString& identifier)
{
    return StoreSchema::quote(identifier);
}

// A snapshot's slot without a copy (an invalid value past its end).
const QVariant& slotOf(const ObjectSnapshot& snapshot, int index)
{
    // Static, so that the returned reference stays valid after the call.
    static const QVariant none;
    return index >= 0 && index < snapshot.values.size() ? snapshot.values.at(index) : none;
}

// INSERT INTO table (leading columns, columns) VALUES (leading values, one ? per column).
QString insertSql(const QString& table, const QString& leadingColumns, const QString& leadingValues,
                  const QStringList& columns)
{
    QString names = leadingColumns;
    QString values = leadingValues;
    for (const QString& column : columns) {
        names += QStringLiteral(", ") + column;
        values += QStringLiteral(", ?");
    }
    // One arg call fills the three places in a single pass, so a %1 inside a name is not taken for
    // a placeholder. Table T with leading columns Z_PK, Z_OPT and one column A gives INSERT INTO T
    // (Z_PK, Z_OPT, A) VALUES (?, 1, ?).
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names, values);
}

// UPDATE table SET (leading assignment,) column = ? ... WHERE Z_PK = ? (and condition).
QString updateSql(const QString& table, const QString& leadingAssignment, const QStringList& columns,
                  const QString& condition)
{
    QStringList assignments;
    // With a leading assignment the column list may be empty, and the statement then just raises
    // the version. Without one the caller has to pass at least one column, or SET would be left
    // with nothing to assign.
    if (!leadingAssignment.isEmpty()) {
        assignments.append(leadingAssignment);
    }
    for (const QString& column : columns) {
        assignments.append(column + QStringLiteral(" = ?"));
    }
    // Parameters run in the order columns, key, condition; runUpdate finds the last two by
    // counting on from the last column.
    return QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?%3")
        .arg(table, assignments.join(QStringLiteral(", ")), condition);
}

} // namespace

// SQL texts and insert plans go into the Plans object the caller passes in, so they can be reused
// beyond this writer; which statements were prepared for a plan is tracked in the writer itself.
RowWriter::RowWriter(SqliteDatabase& database, const StoreSchema& schema, const SaveRequest& request,
                     CurrentRow currentRow, Plans& plans)
    : m_database(database), m_schema(schema), m_request(request), m_currentRow(std::move(currentRow)), m_plans(plans),
      m_positions(database, schema, request)
{
}

RowWriter::~RowWriter() = default;

// Gives the statement and the parameter number for the next planned column, then moves on. Two
// counters run side by side, next[0] for versioned and next[1] for other. A split insert starts
// them at 2 and 3, so with toOther {true, false} the first call gives parameter 3 of other and the
// second parameter 2 of versioned. Calls must match the columns of rowSql one for one, even where
// NULL is bound.
std::pair<SqliteStatement*, int> RowWriter::Binder::take()
{
    // An empty toOther means that the entity is not split and everything binds to versioned.
    const bool other = !statements->toOther.isEmpty() && statements->toOther.at(column);
    ++column;
    return {other ? statements->other : statements->versioned, next[other]++};
}

Result<void> RowWriter::placeListMembers()
{
    return m_positions.place();
}

// ---- statements

Result<RowWriter::RowStatements*> RowWriter::statementsFor(const EntityDescription* entity, const QList<int>& plan,
                                                           Kind kind)
{
    // The kind becomes the last entry of the key. Plan entries can be negative too, but the fixed
    // place at the end keeps the two apart: plan {0, 2} for an insert gives {0, 2, -1}.
    const int kindKey = kind == Kind::Insert ? -1 : kind == Kind::CheckedUpdate ? -2 : -3;
    // Consecutive rows of one shape are matched against the last key without building a new list.
    // The size test has to come before the rest: it makes last() valid and keeps std::equal within
    // the stored key.
    if (m_lastStatements && m_lastKey.first == entity && m_lastKey.second.size() == plan.size() + 1 &&
        m_lastKey.second.last() == kindKey && std::equal(plan.cbegin(), plan.cend(), m_lastKey.second.cbegin())) {
        // Every use binds all parameters and run() resets it.
        return m_lastStatements;
    }
    QList<int> key = plan;
    key.append(kindKey);
    // Set before prepareStatements is called, because that looks up the SQL text under m_lastKey.
    m_lastKey = qMakePair(entity, key);
    if (const auto it = m_statements.constFind(m_lastKey); it != m_statements.constEnd()) {
        m_lastStatements = *it;
        // other is null for an unsplit entity and for an update that changes no main-table column.
        for (SqliteStatement* statement : {m_lastStatements->versioned, m_lastStatements->other}) {
            if (statement) {
                statement->reset();
            }
        }
        return m_lastStatements;
    }
    auto prepared = prepareStatements(entity, plan, kind);
    if (!prepared) {
        return Unexpected(prepared.error());
    }
    m_rowStatements.push_back(std::move(*prepared));
    // The map and m_lastStatements both keep this element's address, so m_rowStatements must not
    // move its elements when it grows.
    m_lastStatements = &m_rowStatements.back();
    m_statements.insert(m_lastKey, m_lastStatements);
    return m_lastStatements;
}

Result<RowWriter::RowStatements> RowWriter::prepareStatements(const EntityDescription* entity, const QList<int>& plan,
                                                              Kind kind)
{
    // The text for a key is built the first time it is asked for and then taken from the plans;
    // preparing it is a separate step, left to the database.
    auto texts = m_plans.sqlTexts.constFind(m_lastKey);
    if (texts == m_plans.sqlTexts.constEnd()) {
        texts = m_plans.sqlTexts.insert(m_lastKey, rowSql(entity, plan, kind));
    }
    RowStatements entry;
    entry.toOther = texts->toOther;
    auto versioned = m_database.cached(texts->versioned);
    if (!versioned) {
        return Unexpected(versioned.error());
    }
    entry.versioned = *versioned;
    // An empty text means there is nothing to write to a second table; other stays null, and
    // callers test for that.
    if (!texts->other.isEmpty()) {
        auto other = m_database.cached(texts->other);
        if (!other) {
            return Unexpected(other.error());
        }
        entry.other = *other;
    }
    return entry;
}

// Turns a plan into the text of one or two statements. Columns are first listed in plan order,
// together with the extra columns a property brings, and then dealt out between the tables.
// bindPlan has to take its parameters in exactly this sequence: for a to-one with an entity and a
// position column that is key, entity, position.
RowWriter::RowSql RowWriter::rowSql(const EntityDescription* entity, const QList<int>& plan, Kind kind) const
{
    // The plan's columns in binding order, and whether each is kept in the side table.
    const bool split = !m_schema.sideTableName(entity).isEmpty();
    QStringList columns;
    QList<bool> apart;
    for (int index : plan) {
        // A negative entry is the complement of a relationship's index and stands for its position
        // column alone. A minus sign could not mark index 0, but the complement can: ~0 is -1 and
        // ~4 is -5, and a second ~ gives the index back.
        const auto* property = entity->properties().at(index < 0 ? ~index : index);
        if (index < 0) {
            columns.append(m_schema.positionColumn(static_cast<const RelationshipDescription*>(property)));
            // A split entity keeps its position columns in the side table, both here and for a
            // changed to-one below.
            apart.append(split);
            continue;
        }
        columns.append(m_schema.column(property));
        apart.append(m_schema.isInSideTable(property));
        // The folded column directly follows its source and shares its table, which matches
        // bindPlan calling bindFolded right after bindAttribute.
        if (const QString folded = m_schema.foldedColumn(property); !folded.isEmpty()) {
            columns.append(folded);
            apart.append(m_schema.isInSideTable(property));
        }
        if (property->isRelationship()) {
            const auto* relationship = static_cast<const RelationshipDescription*>(property);
            if (const QString entityColumn = m_schema.entityColumn(relationship); !entityColumn.isEmpty()) {
                columns.append(entityColumn);
                // The target's entity name goes to the main table, even though the position next
                // to it goes to the side table.
                apart.append(false);
            }
            if (const QString positionColumn = m_schema.positionColumn(relationship); !positionColumn.isEmpty()) {
                columns.append(positionColumn);
                apart.append(split);
            }
        }
    }
    RowSql entry;
    // toOther is the inverse of apart. For an unsplit entity it is left empty, which Binder::take
    // understands as one statement for everything.
    if (split) {
        entry.toOther.reserve(apart.size());
        for (bool side : std::as_const(apart)) {
            entry.toOther.append(!side);
        }
    }
    const QString versionedTable = q(m_schema.versionTableName(entity));
    const QString otherTable = q(m_schema.mainTableName(entity));
    // Dealing the columns out keeps their relative order within a table, so parameter numbers in a
    // statement rise in the order in which take() hands them out. Without a split they all land in
    // the versioned list.
    QStringList versionedColumns;
    QStringList otherColumns;
    for (qsizetype column = 0; column < columns.size(); ++column) {
        (split && !apart.at(column) ? otherColumns : versionedColumns).append(q(columns.at(column)));
    }
    // Both rows of a split entity get the same Z_PK. The side row starts the version at 1, and the
    // main row names the entity.
    if (kind == Kind::Insert && split) {
        entry.versioned =
            insertSql(versionedTable, QStringLiteral("Z_PK, Z_OPT"), QStringLiteral("?, 1"), versionedColumns);
        entry.other = insertSql(otherTable, QStringLiteral("Z_PK, Z_ENT"), QStringLiteral("?, ?"), otherColumns);
    } else if (kind == Kind::Insert) {
        entry.versioned = insertSql(versionedTable, QStringLiteral("Z_PK, Z_ENT, Z_OPT"), QStringLiteral("?, ?, 1"),
                                    versionedColumns);
    } else {
        // The version is raised inside the UPDATE itself, and the checked form matches the row
        // only while Z_OPT still equals the bound version, so no other write can come between
        // check and raise.
        entry.versioned = updateSql(versionedTable, QStringLiteral("Z_OPT = Z_OPT + 1"), versionedColumns,
                                    kind == Kind::CheckedUpdate ? QStringLiteral(" AND Z_OPT = ?") : QString());
        // Without a changed main-table column there is no second statement, since SET needs at
        // least one assignment.
        if (!otherColumns.isEmpty()) {
            entry.other = updateSql(otherTable, QString(), otherColumns, QString());
        }
    }
    return entry;
}

// ---- plans and values

bool RowWriter::isWritten(const PropertyDescription* property, const QVariant& value)
{
    // An unloaded value is a marker for content that is still in the store; writing it on an
    // update would replace that content with nil.
    if (property->isAttribute()) {
        return static_cast<const AttributeDescription*>(property)->isStored() && !isUnloaded(value);
    }
    // To-many lists have no column in the row; those with a join table are written by
    // writeJoinRows.
    return !static_cast<const RelationshipDescription*>(property)->isToMany();
}

// Builds the entity's plan at its first insert and reuses it afterwards. The returned reference
// points into a hash, so it is good only until another entity's plan is inserted there.
const QList<int>& RowWriter::insertPlan(const EntityDescription* entity)
{
    auto planIt = m_plans.inserts.find(entity);
    if (planIt == m_plans.inserts.end()) {
        QList<int> plan;
        for (const PropertyDescription* property : entity->properties()) {
            // Tested with an empty value, so the plan does not depend on which row happens to come
            // first. An unloaded value in an inserted row therefore does reach bindAttribute,
            // which binds it as nil.
            if (isWritten(property, QVariant())) {
                plan.append(property->index());
            }
        }
        planIt = m_plans.inserts.insert(entity, plan);
    }
    return *planIt;
}

void RowWriter::planUpdate(QList<int>& plan, const ChangedObject& change, const QSet<int>& skip, qsizetype row) const
{
    // The caller's list is refilled in place, so the plan it held before is gone.
    plan.clear();
    const EntityDescription* entity = change.snapshot.objectID.entity();
    const QList<const PropertyDescription*>& properties = entity->properties();
    // The entries of committedValues name the changed properties. With stored properties 2 and 5
    // changed, 5 in skip and a move of relationship 3, the plan becomes {2, -4}.
    for (const auto& [index, committed] : change.committedValues) {
        if (!skip.contains(index) && isWritten(properties.at(index), slotOf(change.snapshot, index))) {
            plan.append(index);
        }
    }
    m_positions.forEachMove(row, [&](const ListPositions::Move& move) { plan.append(~move.relationship); });
}

// Binds the values of a plan from the binder's positions on.
Result<void> RowWriter::bindPlan(Binder& binder, const ChangedObject& change, qsizetype row,
                                 const QList<int>& plan) const
{
    const ManagedObjectID& objectID = change.snapshot.objectID;
    for (int index : plan) {
        const auto* property = objectID.entity()->properties().at(index < 0 ? ~index : index);
        // Inserts pass row -1, which is no valid row for a move; their plans hold no negative
        // entries, so this branch is not reached for them.
        if (index < 0) {
            // The entry owns one parameter whatever the moves contain, so it is taken before the
            // search through them.
            const auto [statement, bound] = binder.take();
            m_positions.forEachMove(row, [&](const ListPositions::Move& move) {
                if (move.relationship == ~index) {
                    statement->bindInt64(bound, move.position);
                }
            });
            continue;
        }
        const QVariant& value = slotOf(change.snapshot, index);
        if (property->isAttribute()) {
            // A value that cannot be converted to its storage form ends the row here, before a
            // statement has run.
            if (auto bound = bindAttribute(binder, *static_cast<const AttributeDescription*>(property), value);
                !bound) {
                return bound;
            }
            if (!m_schema.foldedColumn(property).isEmpty()) {
                bindFolded(binder, *static_cast<const AttributeDescription*>(property), value);
            }
            continue;
        }
        bindRelationship(binder, static_cast<const RelationshipDescription*>(property), value, objectID);
    }
    return ok();
}

Result<void> RowWriter::bindAttribute(Binder& binder, const AttributeDescription& attribute, const QVariant& value)
{
    // Taken before the branches below, so that one call uses up exactly one parameter on whichever
    // path it leaves.
    const auto [statement, bound] = binder.take();
    // Integers and strings of their own type are stored as they are: bound without the round
    // trip through a converted copy.
    const QMetaType type = value.metaType();
    // The value's type and the attribute's type both have to match; a string held by an attribute
    // of another type still needs the conversion below.
    if (type == QMetaType::fromType<qint64>() && attribute.attributeType() == AttributeType::Integer64) {
        statement->bindInt64(bound, *static_cast<const qint64*>(value.constData()));
        return ok();
    }
    if (type == QMetaType::fromType<QString>() && attribute.attributeType() == AttributeType::String) {
        statement->bindText(bound, *static_cast<const QString*>(value.constData()));
        return ok();
    }
    // An unloaded marker has no content to convert, so it is stored as nil.
    auto stored = StoreValue::toStorage(attribute, isUnloaded(value) ? QVariant() : value);
    if (!stored) {
        return Unexpected(stored.error());
    }
    statement->bind(bound, *stored);
    return ok();
}

// The folded search text of a value the binder bound just before (nil for nil or unloaded).
void RowWriter::bindFolded(Binder& binder, const AttributeDescription& attribute, const QVariant& value)
{
    const auto [statement, bound] = binder.take();
    // A plain string is folded directly; another value is folded from its storage form if that is
    // text. A failed conversion is not reported here, because bindAttribute has already returned
    // the error for the same value.
    if (value.metaType() == QMetaType::fromType<QString>()) {
        statement->bindText(bound, StoreValue::foldForSearch(*static_cast<const QString*>(value.constData())));
        return;
    }
    const auto stored = StoreValue::toStorage(attribute, isUnloaded(value) ? QVariant() : value);
    if (stored && stored->metaType() == QMetaType::fromType<QString>()) {
        statement->bindText(bound, StoreValue::foldForSearch(stored->toString()));
    } else {
        statement->bindNull(bound);
    }
}

// The key of a to-one's target, its entity when the column has one, its position when it has one.
void RowWriter::bindRelationship(Binder& binder, const RelationshipDescription* relationship, const QVariant& value,
                                 const ManagedObjectID& objectID) const
{
    // An invalid value gives a null ID. The key and entity parameters are still bound, as NULL,
    // because rowSql has listed their columns.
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
            // The target's own entity is stored, not the relationship's declared destination,
            // since the two can differ and the ID needs the former.
            statement->bindText(bound, target.entity()->name());
        }
    }
    if (!m_schema.positionColumn(relationship).isEmpty()) {
        const auto [statement, bound] = binder.take();
        // The position is looked up under this row's key, not the target's.
        statement->bind(bound, m_positions.positionWithRow(relationship, objectID.primaryKey()));
    }
}

// ---- inserts

Result<void> RowWriter::writeInserts(SaveResult& result)
{
    result.insertedVersions.reserve(m_request.inserted.size());
    for (const ChangedObject& change : m_request.inserted) {
        if (auto inserted = insertRow(change); !inserted) {
            return inserted;
        }
        // Has to agree with the literal 1 that rowSql puts into Z_OPT. Versions are appended in
        // request order, one per inserted object.
        result.insertedVersions.append(1);
    }
    return ok();
}

Result<void> RowWriter::insertRow(const ChangedObject& change)
{
    const ManagedObjectID& objectID = change.snapshot.objectID;
    const EntityDescription* entity = objectID.entity();
    const QList<int>& plan = insertPlan(entity);
    auto statements = statementsFor(entity, plan, Kind::Insert);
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
        // Planned columns go on after the leading parameters. In a split entity the side row has
        // one of them, the key, as its version is a literal, and the main row has two, key and
        // entity name, so the columns start at 2 and 3. Unsplit, key and entity name share one
        // statement and the columns start at 3.
        binder.next[0] = 2;
        binder.next[1] = 3;
    } else {
        versioned->bindText(2, entity->name());
        binder.next[0] = 3;
    }
    if (auto bound = bindPlan(binder, change, -1, plan); !bound) {
        return bound;
    }
    // The main row goes in first; if that fails, the side row is not attempted.
    if (other) {
        if (auto ran = other->run(); !ran) {
            return ran;
        }
    }
    return versioned->run();
}

// ---- updates

// The row must still be at the version this context read; the UPDATE checks that itself, and
// only a row it missed is read again to tell a deletion or the merge policy's answer. A split
// row's version is checked and raised in its side table first; its main table's changed columns
// follow only when that succeeded.
Result<void> RowWriter::writeUpdates(SaveResult& result)
{
    // updatedVersions gets one version per updated object in request order, whether the row went
    // straight through or was merged.
    result.updatedVersions.reserve(m_request.updated.size());
    QList<int> plan;
    const QSet<int> noSkip;
    for (qsizetype row = 0; row < m_request.updated.size(); ++row) {
        const ChangedObject& change = m_request.updated.at(row);
        readAheadFor(row);
        planUpdate(plan, change, noSkip, row);
        auto written = runUpdate(change, row, plan, true);
        if (!written) {
            return Unexpected(written.error());
        }
        if (*written) {
            // The UPDATE matched the version read earlier and raised it by one: read at 4, the row
            // is now at 5.
            result.updatedVersions.append(change.snapshot.version + 1);
            continue;
        }
        auto merged = mergeConflict(change, row, plan, result);
        if (!merged) {
            return Unexpected(merged.error());
        }
        result.updatedVersions.append(*merged);
    }
    return ok();
}

// A row's changed values sit in its object's lists, scattered over the heap: the lines of the
// rows a little ahead are asked for early, so that their reads do not wait on memory. Buys
// library_bench add-on-top-scaling (the renumbering save of a 100,000-item feed).
void RowWriter::readAheadFor(qsizetype row) const
{
    // The lookahead has two stages. At row 10 the change list of row 26 is requested, and so is
    // the first changed value of row 18. Finding that value means reading row 18's change list,
    // which was itself requested back at row 2.
    constexpr qsizetype readAhead = 8;
    if (row + 2 * readAhead < m_request.updated.size()) {
        if (const void* committed = m_request.updated.at(row + 2 * readAhead).committedValues.storage()) {
            __builtin_prefetch(committed);
        }
    }
    if (row + readAhead < m_request.updated.size()) {
        const ChangedObject& ahead = m_request.updated.at(row + readAhead);
        if (!ahead.committedValues.isEmpty()) {
            __builtin_prefetch(&slotOf(ahead.snapshot, ahead.committedValues.begin()->first));
        }
    }
}

// Binds and runs the versioned statement, then the other one if there is one. False means that no
// row matched the key, or the key and version when checkVersion is set, and that nothing was
// written; it is not an error, and the caller decides what follows.
Result<bool> RowWriter::runUpdate(const ChangedObject& change, qsizetype row, const QList<int>& plan, bool checkVersion)
{
    const ManagedObjectID& objectID = change.snapshot.objectID;
    auto statements = statementsFor(objectID.entity(), plan, checkVersion ? Kind::CheckedUpdate : Kind::Update);
    if (!statements) {
        return Unexpected(statements.error());
    }
    Binder binder{*statements};
    if (auto bound = bindPlan(binder, change, row, plan); !bound) {
        return Unexpected(bound.error());
    }
    SqliteStatement* versioned = (*statements)->versioned;
    // After bindPlan, next[0] is the first parameter past the planned columns: with two columns at
    // 1 and 2, the key is 3 and the version 4.
    versioned->bindInt64(binder.next[0], objectID.primaryKey());
    if (checkVersion) {
        versioned->bindInt64(binder.next[0] + 1, change.snapshot.version);
    }
    if (auto ran = versioned->run(); !ran) {
        return Unexpected(ran.error());
    }
    // changes() speaks of the statement run last, so it has to be read before other runs.
    // Returning here leaves the main table untouched when the side row did not match.
    if (m_database.changes() == 0) {
        return false;
    }
    if (SqliteStatement* other = (*statements)->other) {
        other->bindInt64(binder.next[1], objectID.primaryKey());
        if (auto ran = other->run(); !ran) {
            return Unexpected(ran.error());
        }
    }
    return true;
}

// Settles an update that missed its row. Returns the version the row has after the rewrite, or an
// error when the row is gone or the policy is Error.
Result<qint64> RowWriter::mergeConflict(const ChangedObject& change, qsizetype row, QList<int>& plan,
                                        SaveResult& result)
{
    const ManagedObjectID& objectID = change.snapshot.objectID;
    // Read before the policy is looked at, so a deleted row is reported as deleted under whichever
    // policy is set.
    auto storeVersion = storeVersionOf(objectID);
    if (!storeVersion) {
        return storeVersion;
    }
    if (m_request.mergePolicy == MergePolicy::Error) {
        return Unexpected(
            storeError(StoreError::MergeConflict,
                       QStringLiteral("The object %1 was changed by another save.").arg(objectID.uriRepresentation())));
    }
    // Stays empty unless the policy is StoreTrump, and then the object's changed values overwrite
    // the stored ones.
    QSet<int> skip;
    if (m_request.mergePolicy == MergePolicy::StoreTrump) {
        auto trumped = storeTrumpedKeys(change, *storeVersion, result);
        if (!trumped) {
            return Unexpected(trumped.error());
        }
        skip = std::move(*trumped);
    }
    // With nothing to skip, the plan of the first attempt still holds. A plan that ends up empty
    // is run as well, and raises the version alone.
    if (!skip.isEmpty()) {
        planUpdate(plan, change, skip, row);
    }
    // Run without the version condition: the stored version is known to differ, so the checked
    // form would miss again.
    if (auto rewritten = runUpdate(change, row, plan, false); !rewritten) {
        return Unexpected(rewritten.error());
    }
    // Counted from the store's version, not the object's: an object read at 4 whose row stands at
    // 7 ends at 8.
    return *storeVersion + 1;
}

Result<qint64> RowWriter::storeVersionOf(const ManagedObjectID& objectID)
{
    auto statement = m_database.cached(
        QStringLiteral("SELECT Z_OPT FROM %1 WHERE Z_PK = ?").arg(q(m_schema.versionTableName(objectID.entity()))));
    if (!statement) {
        return Unexpected(statement.error());
    }
    (*statement)->bindInt64(1, objectID.primaryKey());
    std::optional<qint64> version;
    auto read = (*statement)->forEachRow([&](const SqliteStatement& row) {
        version = row.int64(0);
        // One row is enough, so reading stops after it. The statement may then be left partway
        // through its results, hence the reset below.
        return false;
    });
    if (!read) {
        return Unexpected(read.error());
    }
    (*statement)->reset();
    // No row under this key means that it was deleted since the object was read.
    if (!version) {
        return Unexpected(
            storeError(StoreError::MergeConflict,
                       QStringLiteral("The object %1 was deleted by another save.").arg(objectID.uriRepresentation())));
    }
    return *version;
}

// Finds the properties on which the store wins: those whose stored value is no longer the one the
// object was read with. Committed "a", stored "b" and object "c" keep "b" and put the index in
// skip; committed "a", stored "a" and object "c" write "c". The row as it will stand afterwards is
// added to result.storeValues.
Result<QSet<int>> RowWriter::storeTrumpedKeys(const ChangedObject& change, qint64 storeVersion, SaveResult& result)
{
    const ManagedObjectID& objectID = change.snapshot.objectID;
    auto current = m_currentRow(objectID);
    if (!current) {
        return Unexpected(current.error());
    }
    // If there is no current row, an empty snapshot stands in; value() below then yields invalid
    // values instead of reading past the end.
    ObjectSnapshot storeValues = *current ? std::move(**current) : ObjectSnapshot{};
    // The snapshot describes the row after the rewrite, which raises the stored version by one.
    storeValues.version = storeVersion + 1;
    QSet<int> skip;
    for (const auto& [index, committed] : change.committedValues) {
        const PropertyDescription* property = objectID.entity()->properties().at(index);
        // Lists are not among the row's values, so there is nothing to compare here.
        if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany()) {
            continue;
        }
        const QVariant& stored = storeValues.values.value(index);
        // An unloaded binary on either side cannot be compared. It counts as unchanged, so the
        // property is not skipped.
        if (!isUnloadedBinary(stored) && !isUnloadedBinary(committed) &&
            !StoreValue::sameSlotValue(*property, stored, committed)) {
            skip.insert(index);
            continue;
        }
        // Written by this save: the row's value after it is the object's, not the one read before.
        if (const QVariant& written = slotOf(change.snapshot, index);
            index < storeValues.values.size() && !isUnloaded(written)) {
            storeValues.values[index] = written;
        }
    }
    result.storeValues.append(storeValues);
    return skip;
}

// ---- join tables

Result<void> RowWriter::writeJoinRows()
{
    // Deleted objects are left out because deleteRow clears their join rows itself.
    for (const QList<ChangedObject>* group : {&m_request.inserted, &m_request.updated}) {
        for (const ChangedObject& change : *group) {
            for (const auto& [listIndex, members] : change.lists) {
                if (auto written = writeJoinRowsOf(change, listIndex, members); !written) {
                    return written;
                }
            }
        }
    }
    return ok();
}

Result<void> RowWriter::writeJoinRowsOf(const ChangedObject& change, int listIndex,
                                        const QList<ManagedObjectID>& members)
{
    const ManagedObjectID& owner = change.snapshot.objectID;
    const auto* relationship = static_cast<const RelationshipDescription*>(owner.entity()->properties().at(listIndex));
    const StoreSchema::JoinTable* join = m_schema.joinTable(relationship);
    // A relationship without a join table has no link rows to write.
    if (!join) {
        return ok();
    }
    // One table serves both directions of the relationship, so the owner's column depends on the
    // side: Z_1 when the owner is on the join's first side, otherwise Z_2.
    const bool first = join->first == relationship;
    const QString ownerColumn = first ? QStringLiteral("Z_1") : QStringLiteral("Z_2");
    const QString memberColumn = first ? QStringLiteral("Z_2") : QStringLiteral("Z_1");
    // Without a committed list this is empty, so nothing is deleted and the members count as new.
    const QList<ManagedObjectID> before = change.committedValues.value(listIndex).value<QList<ManagedObjectID>>();
    const QSet<ManagedObjectID> now(members.begin(), members.end());
    // With A and B before and B and C now, the row of A is deleted here and that of C is inserted
    // below; the row of B is written again only if the relationship is ordered.
    for (const ManagedObjectID& removed : before) {
        if (now.contains(removed)) {
            continue;
        }
        auto statement = m_database.cached(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 = ?").arg(q(join->name), ownerColumn, memberColumn));
        if (!statement) {
            return Unexpected(statement.error());
        }
        (*statement)->bindInt64(1, owner.primaryKey());
        (*statement)->bindInt64(2, removed.primaryKey());
        if (auto ran = (*statement)->run(); !ran) {
            return ran;
        }
    }
    // For an owner in Z_1 the columns are Z_1, Z_1_ENT, Z_1_POS, Z_2 and Z_2_ENT. The pair (Z_1,
    // Z_2) identifies a link from either side, and on a conflict just the owner side's position is
    // replaced, so the order kept for the other direction survives.
    auto upsert =
        m_database.cached(QStringLiteral("INSERT INTO %1 (%2, %2_ENT, %2_POS, %3, %3_ENT) VALUES (?, ?, ?, ?, ?) "
                                         "ON CONFLICT (Z_1, Z_2) DO UPDATE SET %2_POS = excluded.%2_POS")
                              .arg(q(join->name), ownerColumn, memberColumn));
    if (!upsert) {
        return Unexpected(upsert.error());
    }
    for (qsizetype index = 0; index < members.size(); ++index) {
        const ManagedObjectID& member = members.at(index);
        // A member that stayed in an ordered list may have a new index, so its row is written
        // again; in an unordered list its row already says everything.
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
            return ran;
        }
    }
    return ok();
}

// ---- deletes

Result<void> RowWriter::writeDeletes()
{
    for (const ChangedObject& change : m_request.deleted) {
        if (auto deleted = deleteRow(change.snapshot.objectID); !deleted) {
            return deleted;
        }
    }
    return ok();
}

Result<void> RowWriter::deleteRow(const ManagedObjectID& objectID)
{
    // Kept per root entity, so entities under one root have to share their main and side tables. A
    // missing entry comes back as two null pointers.
    auto statements = m_deletes.value(objectID.entity()->rootEntity());
    if (!statements.first) {
        auto deleteRow = m_database.cached(
            QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(q(m_schema.mainTableName(objectID.entity()))));
        if (!deleteRow) {
            return Unexpected(deleteRow.error());
        }
        statements.first = *deleteRow;
        if (const QString side = m_schema.sideTableName(objectID.entity()); !side.isEmpty()) {
            auto deleteSide = m_database.cached(QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(q(side)));
            if (!deleteSide) {
                return Unexpected(deleteSide.error());
            }
            statements.second = *deleteSide;
        }
        // Stored once preparation is complete, so a failure above leaves no half-filled entry for
        // the next delete to find.
        m_deletes.insert(objectID.entity()->rootEntity(), statements);
    }
    // The second pointer is null when the entity has no side table.
    for (SqliteStatement* statement : {statements.first, statements.second}) {
        if (!statement) {
            continue;
        }
        statement->reset();
        statement->bindInt64(1, objectID.primaryKey());
        if (auto ran = statement->run(); !ran) {
            return ran;
        }
    }
    // Link rows are found through the column on this object's side of the relationship, so they go
    // without knowing the members.
    for (const RelationshipDescription* relationship : objectID.entity()->relationships()) {
        const StoreSchema::JoinTable* join = m_schema.joinTable(relationship);
        if (!join) {
            continue;
        }
        auto joinDelete = m_database.cached(
            QStringLiteral("DELETE FROM %1 WHERE %2 = ?")
                .arg(q(join->name), join->first == relationship ? QStringLiteral("Z_1") : QStringLiteral("Z_2")));
        if (!joinDelete) {
            return Unexpected(joinDelete.error());
        }
        (*joinDelete)->bindInt64(1, objectID.primaryKey());
        if (auto ran = (*joinDelete)->run(); !ran) {
            return ran;
        }
    }
    return ok();
}

} // namespace nvl

/*
 * Turns an object model into a SQLite layout: a table for each root entity that also holds its
 * descendants' columns, join tables for to-many relationships that no to-one column can represent,
 * and the indexes. The column passes work on one hierarchy at a time and record names in maps
 * keyed by property; the later passes read those maps, so their order matters. Once all tables are
 * known, the indexes are gathered, moved to the stored tables and thinned out. The result points
 * into the model, which must outlive it. The statement methods only produce SQL text; running it
 * is up to the caller.
 */
#include "platform/store/StoreSchema.h"

#include <QSet>

#include <algorithm>

namespace nvl {

namespace {

// Types that map to the same storage class can share a column, because signature() compares this
// result and not the attribute type. The switch has no default, so compilers that warn about
// unhandled enumerators point here when a type is added.
QString sqlType(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
    case AttributeType::URI:
        return QStringLiteral("TEXT");
    case AttributeType::Boolean:
    case AttributeType::Integer64:
    case AttributeType::Date:
        return QStringLiteral("INTEGER");
    case AttributeType::Double:
        return QStringLiteral("REAL");
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return QStringLiteral("BLOB");
    }
    return QStringLiteral("BLOB");
}

// Decides which properties get a column. A to-many has none: its members are found through the
// inverse's column or a join table.
bool storedProperty(const PropertyDescription* property)
{
    if (property->isAttribute()) {
        return static_cast<const AttributeDescription*>(property)->isStored();
    }
    return !static_cast<const RelationshipDescription*>(property)->isToMany();
}

// Two same-named properties in a hierarchy may share a column only if this text is equal. A String
// and a URI both give "a:TEXT" and share; a Date gives "a:INTEGER" and does not. To-ones are
// compared by the root of their destination, so targets in different branches of one hierarchy
// still match.
QString signature(const PropertyDescription* property)
{
    if (property->isAttribute()) {
        return QStringLiteral("a:") + sqlType(static_cast<const AttributeDescription*>(property)->attributeType());
    }
    const auto* relationship = static_cast<const RelationshipDescription*>(property);
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    // The last part is 1 when the inverse is ordered. It keeps a to-one that needs a position
    // column from sharing with one that does not, so all sharers of a column agree on its
    // companion columns.
    return QStringLiteral("r:%1:%2")
        .arg(relationship->destinationEntity()->rootEntity()->name())
        .arg(inverse && inverse->isOrdered() ? 1 : 0);
}

} // namespace

// Doubles embedded quotes, as SQL identifiers require: a"b becomes "a""b". Names come from the
// model, so they may also be SQL keywords.
QString StoreSchema::quote(const QString& identifier)
{
    QString escaped = identifier;
    escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Both relationships of a pair lead to the same join table; compare with its first and second to
// know which side is meant. The pointer refers into m_joinTables and holds only while that list is
// unchanged. Null means the relationship has no join table.
const StoreSchema::JoinTable* StoreSchema::joinTable(const RelationshipDescription* relationship) const
{
    const auto it = m_joinOf.constFind(relationship);
    return it == m_joinOf.constEnd() ? nullptr : &m_joinTables.at(*it);
}

Result<StoreSchema> StoreSchema::build(const ManagedObjectModel& model)
{
    StoreSchema schema;
    for (const EntityDescription* entity : model.entities()) {
        // Sub-entities get no table of their own; addColumns reaches them through their root.
        if (entity->superentity()) {
            continue;
        }
        Table table;
        table.name = entity->name();
        table.root = entity;
        // INTEGER PRIMARY KEY makes Z_PK an alias of SQLite's rowid, so looking up a row by key
        // needs no separate index.
        table.columns = {{QStringLiteral("Z_PK"), QStringLiteral("INTEGER PRIMARY KEY")},
                         {QStringLiteral("Z_ENT"), QStringLiteral("TEXT NOT NULL")},
                         {QStringLiteral("Z_OPT"), QStringLiteral("INTEGER NOT NULL")}};
        if (auto added = schema.addColumns(table); !added) {
            return Unexpected(added.error());
        }
        // Folding needs the names addColumns assigned, and splitting needs the folded and position
        // columns to be present. Both change the local table, so they have to finish before it is
        // copied into m_tables.
        schema.addFoldedColumns(table);
        schema.splitApartColumns(table);
        // The size before the append is the position the table is about to take.
        schema.m_tableIndexOfRoot.insert(entity, schema.m_tables.size());
        schema.m_tables.append(table);
    }
    schema.addJoinTables(model);
    schema.addModelIndexes(model);
    // Placement waits until every source of indexes has contributed, and the thinning follows it
    // because cutting an index to one stored table can make it equal to another or a prefix of it.
    schema.placeIndexes();
    schema.dropCoveredIndexes();
    if (auto named = schema.checkTableNames(); !named) {
        return Unexpected(named.error());
    }
    return schema;
}

// A column per stored property of the root's hierarchy; properties of sibling entities with the
// same name and meaning share one.
Result<void> StoreSchema::addColumns(Table& table)
{
    // Names that several entities of the hierarchy declare with different meanings are qualified.
    QHash<QString, QSet<QString>> signaturesByName;
    // All signatures are collected before any column is named: a descendant visited late can be
    // the one that makes an earlier name ambiguous.
    const QList<const EntityDescription*> hierarchy = table.root->selfAndDescendants();
    for (const EntityDescription* member : hierarchy) {
        for (const PropertyDescription* property : member->declaredProperties()) {
            if (storedProperty(property)) {
                signaturesByName[property->name()].insert(signature(property));
            }
        }
    }
    QSet<QString> usedColumns;
    QHash<QString, QString> sharedColumns; // name + signature -> column
    for (const EntityDescription* member : hierarchy) {
        for (const PropertyDescription* property : member->declaredProperties()) {
            if (!storedProperty(property)) {
                continue;
            }
            // If Photo declares size as Integer64 and Note declares it as String, the name has two
            // signatures and the columns become Photo_size and Note_size. Qualification applies to
            // every declarer, so a third entity with an Integer64 size gets its own column too
            // instead of sharing Photo's.
            const bool qualified = signaturesByName.value(property->name()).size() > 1;
            const QString name = qualified ? member->name() + QLatin1Char('_') + property->name() : property->name();
            const QString shareKey = name + QLatin1Char('|') + signature(property);
            if (const auto shared = sharedColumns.constFind(shareKey); shared != sharedColumns.constEnd()) {
                m_columns.insert(property, *shared);
            } else {
                // The name is taken but the share key differs, so the two cannot be one column.
                // This happens when a qualified name such as Photo_size meets a property plainly
                // named Photo_size with another signature.
                if (usedColumns.contains(name)) {
                    return Unexpected(storeError(StoreError::ModelInvalid,
                                                 QStringLiteral("Column %1 of %2 is ambiguous").arg(name, table.name)));
                }
                usedColumns.insert(name);
                sharedColumns.insert(shareKey, name);
                m_columns.insert(property, name);
                if (property->isAttribute()) {
                    // Only the first property of a shared column adds it to the table; later ones
                    // just get their entry in m_columns.
                    table.columns.append(
                        {name, sqlType(static_cast<const AttributeDescription*>(property)->attributeType())});
                } else {
                    table.columns.append({name, QStringLiteral("INTEGER")});
                }
            }
            // Runs for sharers as well, since the companion columns are looked up per
            // relationship. Only to-ones get this far, the to-many ones having been skipped above.
            if (property->isRelationship()) {
                addRelationshipColumns(table, static_cast<const RelationshipDescription*>(property), usedColumns);
            }
        }
    }
    return ok();
}

// Beside a to-one's column: the target's entity when the target has sub-entities, the position
// when its inverse is ordered; and an index on both where the inverse's list is loaded by them.
void StoreSchema::addRelationshipColumns(Table& table, const RelationshipDescription* relationship,
                                         QSet<QString>& usedColumns)
{
    // Requires that addColumns has already recorded the relationship's column.
    const QString column = m_columns.value(relationship);
    // The test looks at the destination's root, not the destination itself. Relationships sharing
    // this column may point to different entities below that root, and this way they all get the
    // same answer.
    if (!relationship->destinationEntity()->rootEntity()->subentities().isEmpty()) {
        const QString entityColumn = QStringLiteral("Z_ENT_") + column;
        // The map entry is made for every sharer, the column only once.
        m_entityColumns.insert(relationship, entityColumn);
        if (!usedColumns.contains(entityColumn)) {
            usedColumns.insert(entityColumn);
            table.columns.append({entityColumn, QStringLiteral("TEXT")});
        }
    }
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    if (inverse && inverse->isOrdered()) {
        const QString positionColumn = QStringLiteral("Z_POS_") + column;
        m_positionColumns.insert(relationship, positionColumn);
        if (!usedColumns.contains(positionColumn)) {
            usedColumns.insert(positionColumn);
            table.columns.append({positionColumn, QStringLiteral("INTEGER")});
        }
    }
    // The column of a to-one whose inverse is a to-one is never searched: each side reads its own
    // column, and a to-many's inverse is what lists are loaded by. An index on it would cost a page
    // at every insert (library_bench add-4000-with-saves).
    if (inverse && !inverse->isToMany()) {
        return;
    }
    // Reached when the inverse is a to-many or when there is no inverse at all.
    QStringList indexColumns{column};
    if (m_positionColumns.contains(relationship)) {
        indexColumns.append(m_positionColumns.value(relationship));
    }
    // Relationships that share a column arrive at the same index name, so the search below keeps
    // the index from being added again for each of them.
    const QString indexName = QStringLiteral("Z_%1_%2_INDEX").arg(table.name, column);
    bool exists = false;
    for (const Index& index : std::as_const(m_indexes)) {
        exists = exists || index.name == indexName;
    }
    if (!exists) {
        // The last value marks an index that finds the members of a list; dropCoveredIndexes keeps
        // such an index even when a longer one begins with the same column.
        m_indexes.append({indexName, table.name, indexColumns, inverse && inverse->isToMany()});
    }
}

// One folded column per text column that a property stored in it asks for; every property of
// that column writes it.
void StoreSchema::addFoldedColumns(Table& table)
{
    // Collected by column, not by property: two siblings sharing title yield a single
    // Z_FOLD_title.
    QStringList folded;
    for (const EntityDescription* member : table.root->selfAndDescendants()) {
        for (const PropertyDescription* property : member->declaredProperties()) {
            if (!property->isAttribute() || property->userInfo().value(FoldedSearchTextKey) != QLatin1String("YES")) {
                continue;
            }
            const auto* attribute = static_cast<const AttributeDescription*>(property);
            const QString column = m_columns.value(property);
            // Only stored String attributes can ask for folding. Unstored ones have no column to
            // fold.
            if (attribute->isStored() && attribute->attributeType() == AttributeType::String &&
                !folded.contains(column)) {
                folded.append(column);
            }
        }
    }
    QStringList names;
    for (const QString& column : std::as_const(folded)) {
        const QString name = QStringLiteral("Z_FOLD_") + column;
        names.append(name);
        table.columns.append({name, QStringLiteral("TEXT")});
        // The lookup goes by column, so siblings that did not ask for folding are mapped too,
        // including a URI attribute that shares the text column. Otherwise their writes would
        // leave the folded copy stale.
        for (const PropertyDescription* property : propertiesOfColumn(table.root, column)) {
            m_foldedColumns.insert(property, name);
        }
    }
    // A search reads the folded columns of every row: an index holding all of them is a narrow
    // copy that SQLite scans instead of the wide rows. Led by the row key, new rows go to its end
    // as they do in the table, instead of into the middle of a text order.
    if (!names.isEmpty()) {
        m_indexes.append({QStringLiteral("Z_%1_Z_FOLD_INDEX").arg(table.name), table.name,
                          QStringList{QStringLiteral("Z_PK")} + names});
    }
}

// Columns rewritten in bulk go to the side table, with the row version that every update
// changes: attributes stored apart (and columns they share) and the list positions.
void StoreSchema::splitApartColumns(Table& table)
{
    const QList<const EntityDescription*> hierarchy = table.root->selfAndDescendants();
    QSet<QString> apartColumns;
    for (const EntityDescription* member : hierarchy) {
        for (const PropertyDescription* property : member->declaredProperties()) {
            if (property->isAttribute()) {
                // One property stored apart is enough to move the whole column, whatever its other
                // sharers say.
                if (static_cast<const AttributeDescription*>(property)->isStoredApart()) {
                    apartColumns.insert(m_columns.value(property));
                }
            } else if (const QString position =
                           m_positionColumns.value(static_cast<const RelationshipDescription*>(property));
                       !position.isEmpty()) {
                apartColumns.insert(position);
            }
        }
    }
    // A folded column lives in the table of the column it folds: both are written together.
    for (auto it = m_foldedColumns.cbegin(); it != m_foldedColumns.cend(); ++it) {
        // m_foldedColumns already holds the entries of roots handled earlier, and column names
        // repeat between tables, hence the check of the root.
        if (it.key()->entity()->rootEntity() == table.root && apartColumns.contains(m_columns.value(it.key()))) {
            apartColumns.insert(it.value());
        }
    }
    // With nothing to set apart, the table keeps its own name as the main name and gets no side
    // table.
    table.mainName = table.name;
    if (apartColumns.isEmpty()) {
        return;
    }
    // Added only after the check for an empty set; earlier, it would give every table a side
    // table.
    apartColumns.insert(QStringLiteral("Z_OPT"));
    for (Column& column : table.columns) {
        column.apart = apartColumns.contains(column.name);
    }
    for (const EntityDescription* member : hierarchy) {
        for (const PropertyDescription* property : member->declaredProperties()) {
            // Covers attributes that moved only because they share a column. Relationships are not
            // listed: their own column stays in the main table and just the position moves.
            if (property->isAttribute() && apartColumns.contains(m_columns.value(property))) {
                m_sideProperties.insert(property);
            }
        }
    }
    // For a root named Item, the rows live in Item_MAIN and Item_ORDER, and the name Item passes
    // to the view that joins them.
    table.mainName = table.name + QStringLiteral("_MAIN");
    table.sideName = table.name + QStringLiteral("_ORDER");
}

// Join tables, one per pair of relationships.
void StoreSchema::addJoinTables(const ManagedObjectModel& model)
{
    for (const EntityDescription* entity : model.entities()) {
        for (const PropertyDescription* property : entity->declaredProperties()) {
            if (!property->isRelationship()) {
                continue;
            }
            const auto* relationship = static_cast<const RelationshipDescription*>(property);
            if (!relationship->isToMany()) {
                continue;
            }
            const RelationshipDescription* inverse = relationship->inverseRelationship();
            // The inverse is a to-one, so its column in the members' table already records the
            // link.
            if (inverse && !inverse->isToMany()) {
                continue;
            }
            // The pair was registered when its other side was visited.
            if (m_joinOf.contains(relationship)) {
                continue;
            }
            JoinTable join;
            // The side met first names the table: for Item.tags and Tag.items with Item first, it
            // is Z_JOIN_Item_tags. The order of the model's entities therefore decides the name.
            join.name = QStringLiteral("Z_JOIN_%1_%2").arg(entity->name(), relationship->name());
            join.first = relationship;
            // Null for a to-many without an inverse.
            join.second = inverse;
            const int position = static_cast<int>(m_joinTables.size());
            m_joinTables.append(join);
            m_joinOf.insert(relationship, position);
            if (inverse) {
                m_joinOf.insert(inverse, position);
            }
            // The primary key begins with Z_1 and cannot serve a search by Z_2. These two indexes
            // cover both directions, and each returns the matches for one key in position order.
            m_indexes.append({join.name + QStringLiteral("_Z_1_INDEX"), join.name, {"Z_1", "Z_1_POS"}});
            m_indexes.append({join.name + QStringLiteral("_Z_2_INDEX"), join.name, {"Z_2", "Z_2_POS"}});
        }
    }
}

// Identifier lookups and the indexes the model asks for.
void StoreSchema::addModelIndexes(const ManagedObjectModel& model)
{
    for (const EntityDescription* entity : model.entities()) {
        const QString table = tableName(entity);
        // An inherited identifier is skipped here, as it gets its index from the entity that
        // declares it.
        if (const AttributeDescription* identifier = entity->attributeNamed(QStringLiteral("identifier"));
            identifier && identifier->entity() == entity && identifier->isStored()) {
            m_indexes.append(
                {QStringLiteral("Z_%1_identifier_INDEX").arg(entity->name()), table, {column(identifier)}});
        }
        for (const QStringList& names : entity->indexes()) {
            QStringList columns;
            for (const QString& name : names) {
                // Names listed in a model index must belong to stored properties, since addColumns
                // gives a column to no others.
                columns.append(column(entity->propertyNamed(name)));
            }
            m_indexes.append(
                {QStringLiteral("Z_%1_%2_INDEX").arg(entity->name(), names.join(QLatin1Char('_'))), table, columns});
        }
    }
}

// Indexes go on the stored table of their first column, over the leading columns kept there
// (an index cannot span the main and the side table).
void StoreSchema::placeIndexes()
{
    for (Index& index : m_indexes) {
        const auto position = std::find_if(m_tables.cbegin(), m_tables.cend(),
                                           [&](const Table& table) { return table.name == index.table; });
        // Join tables are not in m_tables and, like tables without a side table, keep their
        // indexes as they are.
        if (position == m_tables.cend() || !position->hasSideTable()) {
            continue;
        }
        const auto apart = [&](const QString& name) {
            return std::any_of(position->columns.cbegin(), position->columns.cend(),
                               [&](const Column& column) { return column.name == name && column.apart; });
        };
        // The first column picks the table, so an index must have at least one column. Z_PK counts
        // as main although both tables hold it.
        const bool side = apart(index.columns.constFirst());
        qsizetype kept = 1;
        // Stops at the first column of the other table and does not look past it. An index on
        // (feed, Z_POS_feed) shrinks to (feed), because positions live in the side table; (a, b,
        // c) with only b apart becomes (a), not (a, c).
        while (kept < index.columns.size() && apart(index.columns.at(kept)) == side) {
            ++kept;
        }
        index.columns = index.columns.first(kept);
        index.table = side ? position->sideName : position->mainName;
    }
}

// An index whose columns lead another index of its table answers nothing the longer one does not,
// and costs a page at every insert (library_bench add-4000-with-saves). A list owner's column is
// kept all the same: a feed's 100,000 items are found by it, and in the longer index that the
// model also leads with it (feed and guid) the same scan reads several times the pages
// (items_list_bench select-feed and search).
void StoreSchema::dropCoveredIndexes()
{
    // True when the shorter index's columns are a prefix of the longer one's. The sizes are
    // compared first because first() must not be asked for more columns than there are.
    const auto covers = [](const Index& longer, const Index& shorter) {
        return longer.table == shorter.table && longer.columns.size() >= shorter.columns.size() &&
               longer.columns.first(shorter.columns.size()) == shorter.columns;
    };
    QList<Index> kept;
    for (qsizetype position = 0; position < m_indexes.size(); ++position) {
        const Index& index = m_indexes.at(position);
        bool covered = false;
        for (qsizetype other = 0; other < m_indexes.size() && !covered; ++other) {
            // Of two alike, the first stays.
            const Index& candidate = m_indexes.at(other);
            const bool longer = candidate.columns.size() > index.columns.size();
            // An index on (title) goes when (title, date) exists on the same table, unless it
            // finds list members. Between two with equal columns that mark plays no part: the one
            // at the earlier position stays.
            covered =
                other != position && covers(candidate, index) && (longer ? !index.findsListMembers : other < position);
        }
        if (!covered) {
            kept.append(index);
        }
    }
    // Replaced only after the loop, because positions in the full list decide between equal
    // indexes.
    m_indexes = std::move(kept);
}

// Every stored table and view needs a name of its own.
Result<void> StoreSchema::checkTableNames() const
{
    QSet<QString> names;
    QStringList all;
    for (const Table& table : m_tables) {
        all.append(table.name);
        if (table.hasSideTable()) {
            // A split table takes up three names: the view's and those of its two tables.
            all.append({table.mainName, table.sideName});
        }
    }
    for (const JoinTable& join : m_joinTables) {
        all.append(join.name);
    }
    for (const QString& name : std::as_const(all)) {
        // SQLite compares table names without regard to case, so Item and item would collide when
        // created.
        if (names.contains(name.toLower())) {
            return Unexpected(storeError(StoreError::ModelInvalid, QStringLiteral("Table %1 is ambiguous").arg(name)));
        }
        names.insert(name.toLower());
    }
    return ok();
}

// Takes the name separately, so the same columns can be created under another one, such as a
// staging name. It ignores which columns are apart and describes one undivided table.
QString StoreSchema::createTableStatement(const Table& table, const QString& name)
{
    QStringList columns;
    for (const Column& column : table.columns) {
        columns.append(quote(column.name) + QLatin1Char(' ') + column.type);
    }
    // Both values go into a single arg() call, so a percent sign and digit inside a name are not
    // taken for a placeholder.
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(quote(name), columns.join(QStringLiteral(", ")));
}

// The primary key admits each pair of rows once. Positions may be null, while the entity name
// beside each key may not.
QString StoreSchema::createJoinTableStatement(const QString& name)
{
    return QStringLiteral("CREATE TABLE %1 (Z_1 INTEGER NOT NULL, Z_1_ENT TEXT NOT NULL, Z_1_POS INTEGER, "
                          "Z_2 INTEGER NOT NULL, Z_2_ENT TEXT NOT NULL, Z_2_POS INTEGER, PRIMARY KEY (Z_1, Z_2))")
        .arg(quote(name));
}

// Expects a root entity; a sub-entity yields null. As with joinTable, the pointer lasts only while
// the list is unchanged.
const StoreSchema::Table* StoreSchema::table(const EntityDescription* root) const
{
    const auto it = m_tableIndexOfRoot.constFind(root);
    return it == m_tableIndexOfRoot.constEnd() ? nullptr : &m_tables.at(*it);
}

// For columns Z_PK, title and Z_OPT with Z_OPT apart, the main table gets Z_PK and title, the side
// table Z_PK and Z_OPT, and the view shows all three in their original order.
QStringList StoreSchema::createStatements(const Table& table)
{
    if (!table.hasSideTable()) {
        return {createTableStatement(table, table.name)};
    }
    QStringList mainColumns;
    QStringList sideColumns;
    QStringList viewColumns;
    for (const Column& column : table.columns) {
        // The key is never marked apart but goes into both tables, as the view joins on it.
        const bool key = column.name == QLatin1String("Z_PK");
        const QString definition = quote(column.name) + QLatin1Char(' ') + column.type;
        if (key || !column.apart) {
            mainColumns.append(definition);
        }
        if (key || column.apart) {
            sideColumns.append(definition);
        }
        viewColumns.append((column.apart && !key ? QStringLiteral("s.") : QStringLiteral("m.")) + quote(column.name) +
                           QStringLiteral(" AS ") + quote(column.name));
    }
    // The tables come before the view that reads them. Its join is an inner one, so a row missing
    // from either table does not appear in the view at all.
    return {
        QStringLiteral("CREATE TABLE %1 (%2)").arg(quote(table.mainName), mainColumns.join(QStringLiteral(", "))),
        QStringLiteral("CREATE TABLE %1 (%2)").arg(quote(table.sideName), sideColumns.join(QStringLiteral(", "))),
        QStringLiteral("CREATE VIEW %1 AS SELECT %2 FROM %3 m JOIN %4 s ON s.Z_PK = m.Z_PK")
            .arg(quote(table.name), viewColumns.join(QStringLiteral(", ")), quote(table.mainName),
                 quote(table.sideName)),
    };
}

QList<const PropertyDescription*> StoreSchema::propertiesOfColumn(const EntityDescription* root,
                                                                  const QString& column) const
{
    QList<const PropertyDescription*> result;
    for (auto it = m_columns.begin(); it != m_columns.end(); ++it) {
        // m_columns spans all hierarchies, so the name alone would also match same-named columns
        // of other roots.
        if (it.value() == column && it.key()->entity()->rootEntity() == root) {
            result.append(it.key());
        }
    }
    return result;
}

// Leaves out the indexes, which indexStatements() returns and which can be created only once these
// tables exist.
QStringList StoreSchema::createStatements() const
{
    QStringList statements;
    for (const Table& table : m_tables) {
        statements.append(createStatements(table));
    }
    for (const JoinTable& join : m_joinTables) {
        statements.append(createJoinTableStatement(join.name));
    }
    return statements;
}

QString StoreSchema::indexStatement(const Index& index)
{
    QStringList columns;
    for (const QString& column : index.columns) {
        columns.append(quote(column));
    }
    // An index whose name is already present is left as it is, even if its columns differ;
    // changing one means dropping it first.
    return QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
        .arg(quote(index.name), quote(index.table), columns.join(QStringLiteral(", ")));
}

QStringList StoreSchema::indexStatements() const
{
    QStringList statements;
    for (const Index& index : m_indexes) {
        statements.append(indexStatement(index));
    }
    return statements;
}

} // namespace nvl

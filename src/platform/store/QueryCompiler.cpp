#include "platform/store/QueryCompiler.h"

#include "platform/store/AttributeDescription.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/KeyPath.h"
#include "platform/store/Predicate.h"
#include "platform/store/RowReader.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StoreValue.h"

#include <algorithm>
#include <utility>

namespace nvl {

namespace {

QString q(const QString& identifier)
{
    return StoreSchema::quote(identifier);
}

bool isText(const PropertyDescription* property)
{
    if (!property || !property->isAttribute()) {
        return false;
    }
    const auto type = static_cast<const AttributeDescription*>(property)->attributeType();
    return type == AttributeType::String || type == AttributeType::URI;
}

// SQLite's default limit on the length of a LIKE pattern, in bytes.
constexpr qsizetype MaximumLikePatternLength = 50000;

// A text as a literal part of a LIKE pattern (escape character '\'): LIKE's wildcards and the
// escape character stand for themselves.
void appendLiteral(QString& pattern, const QString& text)
{
    for (const QChar character : text) {
        if (character == QLatin1Char('\\') || character == QLatin1Char('%') || character == QLatin1Char('_')) {
            pattern.append(QLatin1Char('\\'));
        }
        pattern.append(character);
    }
}

// The LIKE pattern of a Like comparison over a folded search column: the literal runs folded as
// the column is and escaped, `*` as '%', `?` as '_'.
QString foldedWildcardPattern(const QString& value)
{
    QString pattern;
    pattern.reserve(value.size() + 8);
    for (const StoreValue::WildcardPiece& piece : StoreValue::wildcardPieces(value, StoreValue::SearchFolding)) {
        switch (piece.kind) {
        case StoreValue::WildcardPiece::Kind::AnyRun:
            pattern.append(QLatin1Char('%'));
            break;
        case StoreValue::WildcardPiece::Kind::AnyCharacter:
            pattern.append(QLatin1Char('_'));
            break;
        case StoreValue::WildcardPiece::Kind::Literal:
            appendLiteral(pattern, piece.text);
            break;
        }
    }
    return pattern;
}

// A LIKE pattern (escape character '\') that matches as the operator matches the value literally;
// nullopt for operators LIKE does not serve.
std::optional<QString> likePattern(StoreValue::StringOperator stringOperator, const QString& value)
{
    QString literal;
    literal.reserve(value.size() + 2);
    appendLiteral(literal, value);
    switch (stringOperator) {
    case StoreValue::StringOperator::Equal:
    case StoreValue::StringOperator::NotEqual:
        return literal;
    case StoreValue::StringOperator::Contains:
        return QLatin1Char('%') + literal + QLatin1Char('%');
    case StoreValue::StringOperator::BeginsWith:
        return literal + QLatin1Char('%');
    case StoreValue::StringOperator::EndsWith:
        return QLatin1Char('%') + literal;
    default:
        return std::nullopt;
    }
}

// The LIKE pattern of a comparison with a folded search column: the value folded as the column
// is; nullopt where LIKE cannot serve it (other operators, nil, a pattern over SQLite's limit).
std::optional<QString> foldedPattern(StoreValue::StringOperator stringOperator, const QVariant& value)
{
    if (value.metaType() != QMetaType::fromType<QString>()) {
        return std::nullopt;
    }
    auto pattern = stringOperator == StoreValue::StringOperator::Like
                       ? std::optional(foldedWildcardPattern(value.toString()))
                       : likePattern(stringOperator, StoreValue::foldForSearch(value.toString()));
    if (pattern && pattern->toUtf8().size() > MaximumLikePatternLength) {
        return std::nullopt;
    }
    return pattern;
}

StoreValue::StringOperator stringOperatorOf(Predicate::Operator op)
{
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
        {Predicate::Operator::Like, StoreValue::StringOperator::Like},
    };
    return map.value(op);
}

} // namespace

Result<std::optional<CompiledQuery>> QueryCompiler::fetch(const StoreSchema& schema, const RowReader& reader,
                                                          const EntityDescription& entity, const Predicate& predicate,
                                                          const FetchRequest& request)
{
    if (auto checked = checkSortKeys(entity, request); !checked) {
        return Unexpected(checked.error());
    }
    QueryCompiler compiler(schema);
    if (!compiler.addConditions(reader, predicate)) {
        return std::optional<CompiledQuery>();
    }
    const QString order = compiler.orderBy(entity, request.sortDescriptors());
    const QString from = QStringLiteral(" FROM %1 t0%2").arg(q(schema.tableName(&entity)), compiler.m_joins);
    CompiledQuery query;
    if (request.fetchLimit() > 0 || request.fetchOffset() > 0) {
        // A page picks its keys first, so SQLite sorts narrow rows and reads whole ones only for
        // the page (items_list_bench: ratio select-feed).
        query.sql = QStringLiteral("SELECT %1%2 WHERE t0.Z_PK IN (SELECT t0.Z_PK%2%3 ORDER BY %4 LIMIT ? OFFSET ?) "
                                   "ORDER BY %4")
                        .arg(reader.selectList(), from, compiler.whereClause(), order);
        compiler.m_bindings.append(request.fetchLimit() > 0 ? qint64(request.fetchLimit()) : qint64(-1));
        compiler.m_bindings.append(qint64(request.fetchOffset()));
    } else {
        query.sql = QStringLiteral("SELECT ") + reader.selectList() + from + compiler.whereClause() +
                    QStringLiteral(" ORDER BY ") + order;
    }
    query.bindings = std::move(compiler.m_bindings);
    return std::optional<CompiledQuery>(std::move(query));
}

Result<std::optional<CompiledQuery>> QueryCompiler::values(const StoreSchema& schema, const RowReader& reader,
                                                           const EntityDescription& entity, const Predicate& predicate,
                                                           const FetchRequest& request, const KeyPath& path)
{
    if (auto checked = checkSortKeys(entity, request); !checked) {
        return Unexpected(checked.error());
    }
    QueryCompiler compiler(schema);
    const QString column = compiler.columnExpression(path);
    if (!compiler.addConditions(reader, predicate)) {
        return std::optional<CompiledQuery>();
    }
    const QString order = compiler.orderBy(entity, request.sortDescriptors());
    // Narrow rows, from the main table alone when nothing apart is read (a completion list
    // of a large feed reads no more than the column: item_window_bench, ratio completions).
    CompiledQuery query;
    query.sql = QStringLiteral("SELECT t0.Z_PK, %1, %2 FROM %3 t0%4")
                    .arg(reader.entityColumnOfIDs(), column,
                         q(compiler.m_usesSideColumns ? schema.tableName(&entity) : schema.mainTableName(&entity)),
                         compiler.m_joins) +
                compiler.whereClause() + QStringLiteral(" ORDER BY ") + order;
    if (request.fetchLimit() > 0 || request.fetchOffset() > 0) {
        query.sql += QStringLiteral(" LIMIT ? OFFSET ?");
        compiler.m_bindings.append(request.fetchLimit() > 0 ? qint64(request.fetchLimit()) : qint64(-1));
        compiler.m_bindings.append(qint64(request.fetchOffset()));
    }
    query.bindings = std::move(compiler.m_bindings);
    return std::optional<CompiledQuery>(std::move(query));
}

Result<std::optional<CompiledQuery>> QueryCompiler::count(const StoreSchema& schema, const RowReader& reader,
                                                          const EntityDescription& entity, const Predicate& predicate,
                                                          const QStringList& groupByKeyPaths, qint64 minimumCount)
{
    QueryCompiler compiler(schema);
    QStringList columns;
    QStringList order;
    for (const QString& keyPath : groupByKeyPaths) {
        auto path = KeyPath::resolve(entity, keyPath);
        if (!path) {
            return Unexpected(path.error());
        }
        if (!path->property || !path->property->isAttribute() ||
            !static_cast<const AttributeDescription*>(path->property)->isStored()) {
            return Unexpected(storeError(StoreError::InvalidRequest,
                                         QStringLiteral("Cannot group by \"%1\" of %2").arg(keyPath, entity.name())));
        }
        const QString column = compiler.columnExpression(*path);
        columns.append(column);
        order.append(isText(path->property) ? column + QStringLiteral(" COLLATE NVLSTRING") : column);
    }
    if (!compiler.addConditions(reader, predicate)) {
        return std::optional<CompiledQuery>();
    }
    // Counts that need no column kept apart read the main table alone, not the view: SQLite keeps
    // the join to the side table even when nothing of it is used.
    CompiledQuery query;
    query.sql = QStringLiteral("SELECT %1COUNT(*) FROM %2 t0%3")
                    .arg(columns.isEmpty() ? QString() : columns.join(QStringLiteral(", ")) + QStringLiteral(", "),
                         q(compiler.m_usesSideColumns ? schema.tableName(&entity) : schema.mainTableName(&entity)),
                         compiler.m_joins) +
                compiler.whereClause();
    if (!columns.isEmpty()) {
        query.sql += QStringLiteral(" GROUP BY ") + columns.join(QStringLiteral(", "));
        if (minimumCount > 1) {
            query.sql += QStringLiteral(" HAVING COUNT(*) >= ?");
            compiler.m_bindings.append(minimumCount);
        }
        query.sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    query.bindings = std::move(compiler.m_bindings);
    return std::optional<CompiledQuery>(std::move(query));
}

bool QueryCompiler::addConditions(const RowReader& reader, const Predicate& predicate)
{
    if (!addEntityCondition(reader)) {
        return false;
    }
    if (predicate.kind() != Predicate::Kind::True) {
        m_searchDrives = searchDrives(predicate);
        m_conditions.append(condition(predicate));
    }
    return true;
}

Result<void> QueryCompiler::checkSortKeys(const EntityDescription& entity, const FetchRequest& request)
{
    for (const SortDescriptor& descriptor : request.sortDescriptors()) {
        if (auto path = KeyPath::resolve(entity, descriptor.keyPath); !path) {
            return Unexpected(path.error());
        }
    }
    return ok();
}

bool QueryCompiler::addEntityCondition(const RowReader& reader)
{
    if (reader.readsAllEntitiesOfTable()) {
        return true;
    }
    QStringList placeholders;
    for (const QString& name : reader.entityNames()) {
        placeholders.append(bind(name));
    }
    if (placeholders.isEmpty()) {
        return false;
    }
    m_conditions.append(QStringLiteral("t0.Z_ENT IN (%1)").arg(placeholders.join(QStringLiteral(", "))));
    return true;
}

QString QueryCompiler::whereClause() const
{
    return m_conditions.isEmpty() ? QString() : QStringLiteral(" WHERE ") + m_conditions.join(QStringLiteral(" AND "));
}

QString QueryCompiler::bind(const QVariant& value)
{
    m_bindings.append(value);
    return QStringLiteral("?");
}

QString QueryCompiler::joinedAlias(const QString& key, const QString& table, const QString& on)
{
    auto it = m_aliases.constFind(key);
    if (it == m_aliases.constEnd()) {
        const QString next = QStringLiteral("t%1").arg(m_aliases.size() + 1);
        m_joins += QStringLiteral(" LEFT JOIN %1 %2 ON %2.Z_PK = %3").arg(table, next, on);
        it = m_aliases.insert(key, next);
    }
    return *it;
}

QString QueryCompiler::columnExpression(const KeyPath& path, const QString& column)
{
    // The fetched entity's rows come through their view; a joined entity's split rows are
    // joined table by table instead (SQLite would build the whole view for a LEFT JOIN), the
    // side table only when a column of it is used.
    QString alias = m_alias;
    QString prefix;
    const EntityDescription* joined = nullptr;
    for (const RelationshipDescription* relationship : path.relationships) {
        prefix += relationship->name() + QLatin1Char('.');
        joined = relationship->destinationEntity();
        alias = joinedAlias(prefix, q(m_schema.mainTableName(joined)),
                            alias + QLatin1Char('.') + q(m_schema.column(relationship)));
    }
    if (!path.property) {
        return alias + QStringLiteral(".Z_PK");
    }
    if (!joined && m_schema.isInSideTable(path.property)) {
        m_usesSideColumns = true;
    }
    if (joined && m_schema.isInSideTable(path.property)) {
        alias =
            joinedAlias(prefix + QLatin1Char('#'), q(m_schema.sideTableName(joined)), alias + QStringLiteral(".Z_PK"));
    }
    return alias + QLatin1Char('.') + q(column.isEmpty() ? m_schema.column(path.property) : column);
}

QString QueryCompiler::foldedColumnExpression(const Predicate& predicate)
{
    const KeyPath& path = predicate.resolvedKeyPath();
    if ((predicate.options() & StoreValue::SearchFolding) != StoreValue::SearchFolding || !path.property) {
        return {};
    }
    const QString folded = m_schema.foldedColumn(path.property);
    return folded.isEmpty() ? QString() : columnExpression(path, folded);
}

QString QueryCompiler::condition(const Predicate& predicate)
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
        // The children that are folded searches become one search subquery, the others stay.
        QList<Predicate> searched;
        QList<Predicate> others;
        for (const Predicate& child : predicate.subpredicates()) {
            (m_alias == QLatin1String("t0") && isFoldedSearch(child) ? searched : others).append(child);
        }
        QStringList parts;
        if (!searched.isEmpty()) {
            parts.append(foldedSearch(searched, predicate.kind()));
        }
        for (const Predicate& child : std::as_const(others)) {
            parts.append(condition(child));
        }
        return QLatin1Char('(') +
               parts.join(predicate.kind() == Predicate::Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR ")) +
               QLatin1Char(')');
    }
    case Predicate::Kind::Not:
        return QStringLiteral("(NOT %1)").arg(condition(predicate.subpredicates().value(0)));
    case Predicate::Kind::Comparison:
        break;
    }
    if (m_alias == QLatin1String("t0") && isFoldedSearch(predicate)) {
        return foldedSearch({predicate}, Predicate::Kind::And);
    }
    return comparison(predicate);
}

// Whether a predicate is made only of comparisons of the fetched entity's own folded search
// columns that compile to LIKE.
bool QueryCompiler::isFoldedSearch(const Predicate& predicate) const
{
    switch (predicate.kind()) {
    case Predicate::Kind::And:
    case Predicate::Kind::Or:
    case Predicate::Kind::Not:
        return !predicate.subpredicates().isEmpty() &&
               std::all_of(predicate.subpredicates().cbegin(), predicate.subpredicates().cend(),
                           [this](const Predicate& child) { return isFoldedSearch(child); });
    case Predicate::Kind::Comparison:
        break;
    default:
        return false;
    }
    const KeyPath& path = predicate.resolvedKeyPath();
    return predicate.comparisonOperator() != Predicate::Operator::In && predicate.usesStringRules() &&
           (predicate.options() & StoreValue::SearchFolding) == StoreValue::SearchFolding && path.property &&
           path.relationships.isEmpty() && !m_schema.foldedColumn(path.property).isEmpty() &&
           !m_schema.isInSideTable(path.property) &&
           foldedPattern(stringOperatorOf(predicate.comparisonOperator()), predicate.storageValue()).has_value();
}

// Folded searches joined by `kind`, as the set of rows they match: one pass over the table's
// index of folded columns (narrower than its rows) answers them all.
QString QueryCompiler::foldedSearch(const QList<Predicate>& searched, Predicate::Kind kind)
{
    const Predicate* leaf = &searched.constFirst();
    while (leaf->kind() != Predicate::Kind::Comparison) {
        leaf = &leaf->subpredicates().constFirst();
    }
    const EntityDescription* entity = leaf->resolvedKeyPath().property->entity();
    const QString alias = std::exchange(m_alias, QStringLiteral("f"));
    const bool drives = std::exchange(m_searchDrives, false);
    QStringList parts;
    for (const Predicate& predicate : searched) {
        parts.append(predicate.kind() == Predicate::Kind::Comparison ? comparison(predicate) : condition(predicate));
    }
    m_alias = alias;
    m_searchDrives = drives;
    return QStringLiteral("t0.Z_PK IN (SELECT f.Z_PK FROM %1 f WHERE %2)")
        .arg(q(m_schema.mainTableName(entity)),
             parts.join(kind == Predicate::Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR ")));
}

// A folded search that every matching row must pass (the predicate itself, or one of the terms
// of a top-level AND) drives the query.
bool QueryCompiler::searchDrives(const Predicate& predicate) const
{
    // A negated search names the rows it leaves out: it cannot lead.
    const auto drives = [this](const Predicate& term) {
        return term.kind() != Predicate::Kind::Not && isFoldedSearch(term);
    };
    if (drives(predicate)) {
        return true;
    }
    return predicate.kind() == Predicate::Kind::And &&
           std::any_of(predicate.subpredicates().cbegin(), predicate.subpredicates().cend(), drives);
}

// Insensitive matches of a text with a folded search column compare the folded value with LIKE
// (the value folded the same way, its wildcards escaped): no function runs per row. The
// condition is never null, so that NOT keeps the in-memory meaning for nil.
QString QueryCompiler::stringComparison(const Predicate& predicate, StoreValue::StringOperator stringOperator,
                                        const QString& left, const QString& folded, const QVariant& value)
{
    if (const auto pattern = folded.isEmpty() ? std::nullopt : foldedPattern(stringOperator, value)) {
        const QString match = QStringLiteral("(%1 LIKE %2 ESCAPE '\\' AND %1 IS NOT NULL)").arg(folded, bind(*pattern));
        return stringOperator == StoreValue::StringOperator::NotEqual ? QStringLiteral("(NOT %1)").arg(match) : match;
    }
    return QStringLiteral("nvl_compare(%1, %2, %3, %4)")
        .arg(static_cast<int>(stringOperator))
        .arg(predicate.options())
        .arg(left, bind(value));
}

QString QueryCompiler::inList(const Predicate& predicate, const QString& left, const QString& folded)
{
    QStringList parts;
    QStringList plain;
    bool hasNil = false;
    for (const QVariant& value : predicate.storageValues()) {
        if (StoreValue::isNil(value)) {
            hasNil = true;
        } else if (predicate.usesStringRules()) {
            parts.append(stringComparison(predicate, StoreValue::StringOperator::Equal, left, folded, value));
        } else {
            plain.append(bind(value));
        }
    }
    // Nil is never in a list without nil; spelled as a condition of its own (not IFNULL), so
    // that an index on the column serves the IN.
    if (!plain.isEmpty()) {
        parts.append(QStringLiteral("(%1 IN (%2) AND %1 IS NOT NULL)").arg(left, plain.join(QStringLiteral(", "))));
    }
    if (hasNil) {
        parts.append(QStringLiteral("%1 IS NULL").arg(left));
    }
    return parts.isEmpty() ? QStringLiteral("0")
                           : QLatin1Char('(') + parts.join(QLatin1String(" OR ")) + QLatin1Char(')');
}

QString QueryCompiler::comparison(const Predicate& predicate)
{
    // Beside a search that drives the query, the other terms keep off their indexes (a unary +):
    // walking an index of a large feed row by row costs more than looking up the found rows.
    const QString left =
        (m_searchDrives ? QStringLiteral("+") : QString()) + columnExpression(predicate.resolvedKeyPath());
    const auto op = predicate.comparisonOperator();
    const QVariant& right = predicate.storageValue();
    if (op == Predicate::Operator::In) {
        return inList(predicate, left, foldedColumnExpression(predicate));
    }
    if (predicate.usesStringRules()) {
        return stringComparison(predicate, stringOperatorOf(op), left, foldedColumnExpression(predicate), right);
    }
    switch (op) {
    case Predicate::Operator::Equal:
        return QStringLiteral("%1 IS %2").arg(left, bind(right));
    case Predicate::Operator::NotEqual:
        return QStringLiteral("%1 IS NOT %2").arg(left, bind(right));
    default:
        break;
    }
    if (StoreValue::isNil(right)) {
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

QString QueryCompiler::orderBy(const EntityDescription& entity, const QList<SortDescriptor>& sort)
{
    QStringList terms;
    for (const SortDescriptor& descriptor : sort) {
        const auto path = KeyPath::resolve(entity, descriptor.keyPath);
        if (!path) {
            continue;
        }
        QString term = columnExpression(*path);
        if (isText(path->property)) {
            term += QStringLiteral(" COLLATE NVLSTRING");
        }
        terms.append(term + (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    }
    terms.append(QStringLiteral("t0.Z_PK ASC"));
    return terms.join(QStringLiteral(", "));
}

} // namespace nvl

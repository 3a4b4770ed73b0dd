#pragma once

#include "platform/store/Predicate.h"
#include "platform/store/SortDescriptor.h"
#include "platform/store/StoreTypes.h"
#include "platform/store/StoreValue.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace nvl {

class EntityDescription;
class FetchRequest;
class RowReader;
class StoreSchema;
struct KeyPath;

// A statement's SQL and the values of its parameters, in order.
struct CompiledQuery {
    QString sql;
    QVariantList bindings;
};

// Compiles fetches and grouped counts to SQL over table alias t0: resolved predicates become
// conditions with bound values (LEFT JOINs for to-one paths), sort descriptors an ORDER BY.
// Nothing from a request is pasted into the text but model names, which the model checked.
class QueryCompiler final {
public:
    // The reader's rows of `entity` that match `predicate`, in the request's order, with its limit
    // and offset; nullopt when no entity's rows can match (an abstract entity without concrete
    // sub-entities in the reader). Unknown sort keys are an error.
    [[nodiscard]] static Result<std::optional<CompiledQuery>> fetch(const StoreSchema& schema, const RowReader& reader,
                                                                    const EntityDescription& entity,
                                                                    const Predicate& predicate,
                                                                    const FetchRequest& request);
    // The key and the key path's column of those rows, in the request's order, with its limit and
    // offset; the key path ends at a stored attribute.
    [[nodiscard]] static Result<std::optional<CompiledQuery>> values(const StoreSchema& schema, const RowReader& reader,
                                                                     const EntityDescription& entity,
                                                                     const Predicate& predicate,
                                                                     const FetchRequest& request, const KeyPath& path);
    // The grouped count of those rows: one column per key path (stored attributes, through to-one
    // relationships), then the count, ordered by the groups; groups below minimumCount left out.
    [[nodiscard]] static Result<std::optional<CompiledQuery>>
    count(const StoreSchema& schema, const RowReader& reader, const EntityDescription& entity,
          const Predicate& predicate, const QStringList& groupByKeyPaths, qint64 minimumCount);

private:
    explicit QueryCompiler(const StoreSchema& schema) : m_schema(schema) {}

    // The column a key path ends at, joining the tables on its way; `column` names another column
    // of the same table (the property's folded search column).
    QString columnExpression(const KeyPath& path, const QString& column = QString());
    // The folded search column of a comparison that folds as it does, or empty.
    QString foldedColumnExpression(const Predicate& predicate);
    // The alias of a joined table, joined on first use: its Z_PK equals the column `on`.
    QString joinedAlias(const QString& key, const QString& table, const QString& on);
    // The entity condition, then the predicate's; false when no entity qualifies.
    bool addConditions(const RowReader& reader, const Predicate& predicate);
    // Unknown sort keys are an error.
    static Result<void> checkSortKeys(const EntityDescription& entity, const FetchRequest& request);
    // "t0.Z_ENT IN (...)" for readers of part of a table; false when no entity qualifies.
    bool addEntityCondition(const RowReader& reader);
    QString condition(const Predicate& predicate);
    bool isFoldedSearch(const Predicate& predicate) const;
    QString foldedSearch(const QList<Predicate>& searched, Predicate::Kind kind);
    bool searchDrives(const Predicate& predicate) const;
    QString comparison(const Predicate& predicate);
    QString inList(const Predicate& predicate, const QString& left, const QString& folded);
    QString stringComparison(const Predicate& predicate, StoreValue::StringOperator stringOperator, const QString& left,
                             const QString& folded, const QVariant& value);
    QString bind(const QVariant& value);
    QString orderBy(const EntityDescription& entity, const QList<SortDescriptor>& sort);
    QString whereClause() const;

    const StoreSchema& m_schema;
    // Whether a column of t0's side table was used (otherwise its main table is enough).
    bool m_usesSideColumns = false;
    // The alias of the fetched entity's row in the condition being compiled (f inside a search subquery).
    QString m_alias = QStringLiteral("t0");
    // Whether a folded search subquery drives the query (the other terms then keep off indexes).
    bool m_searchDrives = false;
    QHash<QString, QString> m_aliases;
    QString m_joins;
    QStringList m_conditions;
    QVariantList m_bindings;
};

} // namespace nvl

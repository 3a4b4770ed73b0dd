#pragma once

#include "platform/store/KeyPath.h"
#include "platform/store/StoreValue.h"

#include <QList>
#include <QVariant>

#include <memory>

namespace nvl {

class ManagedObject;

// A typed filter: key path, comparison and value, combined with and/or/not. The in-memory
// evaluation defines the meaning; the store compiles the same tree to SQL with bound values.
// nil equals nil; != is true when exactly one side is nil; ordering comparisons with nil are false.
class Predicate final {
public:
    enum class Kind { True, False, Comparison, And, Or, Not };
    enum class Operator {
        Equal,
        NotEqual,
        Less,
        LessOrEqual,
        Greater,
        GreaterOrEqual,
        In,
        Contains,
        BeginsWith,
        EndsWith,
        // A wildcard pattern: `*` any run of characters, `?` one character, nothing else special
        // (StoreValue::StringOperator::Like); with both options, a case- and diacritic-insensitive
        // match that a folded search column answers with a bound LIKE.
        Like
    };
    enum Option {
        CaseInsensitive = StoreValue::CaseInsensitive,
        DiacriticInsensitive = StoreValue::DiacriticInsensitive
    };

    // Matches everything.
    Predicate();

    // value: a QVariant of the attribute's type, a ManagedObject* or ManagedObjectID for to-one
    // relationships (and "self"), a QVariantList for In; invalid for nil.
    static Predicate compare(const QString& keyPath, Operator op, const QVariant& value, int options = 0);
    static Predicate equal(const QString& keyPath, const QVariant& value, int options = 0);
    static Predicate notEqual(const QString& keyPath, const QVariant& value, int options = 0);
    static Predicate in(const QString& keyPath, const QVariantList& values, int options = 0);
    static Predicate truePredicate();
    static Predicate falsePredicate();
    static Predicate andPredicate(const QList<Predicate>& predicates);
    static Predicate orPredicate(const QList<Predicate>& predicates);
    static Predicate notPredicate(const Predicate& predicate);

    Predicate operator&&(const Predicate& other) const { return andPredicate({*this, other}); }
    Predicate operator||(const Predicate& other) const { return orPredicate({*this, other}); }
    Predicate operator!() const { return notPredicate(*this); }

    Kind kind() const;
    const QString& keyPath() const;
    Operator comparisonOperator() const;
    const QVariant& value() const;
    int options() const;
    const QList<Predicate>& subpredicates() const;

    // Checks every key path against the entity and every value against its property, and answers
    // the same predicate with both resolved (what evaluation and the store's compiler work from).
    Result<Predicate> resolved(const EntityDescription& entity) const;
    bool isResolved() const;
    Result<void> validate(const EntityDescription& entity) const;
    // Evaluates against an object, following to-one relationships in its context (firing faults).
    // An unresolved predicate is resolved first; one that does not fit the entity is false.
    bool evaluate(const ManagedObject& object) const;

    // Of a resolved comparison: the key path and the value(s) in store form.
    const KeyPath& resolvedKeyPath() const;
    const QVariant& storageValue() const;
    const QVariantList& storageValues() const;
    // Whether the comparison needs the string rules (string operators, options, or ordering of text).
    bool usesStringRules() const;

    QString description() const;

private:
    struct Node;
    explicit Predicate(std::shared_ptr<const Node> node);
    std::shared_ptr<const Node> m_node;
};

} // namespace nvl

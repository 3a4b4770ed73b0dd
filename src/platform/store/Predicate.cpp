/*
 * Builds filter trees and runs them against objects in memory. Factories fill a node that then
 * stays constant, and copies of a predicate share it. resolved() walks such a tree and makes a new
 * one in which comparisons carry the looked-up key path and their values converted to store form.
 * evaluate() brings the object's own value to the same store form and compares the two, resolving
 * a comparison first if nobody has done so. The accessors expose both the raw and the resolved
 * parts to code that works from the tree instead of evaluating it.
 */
#include "platform/store/Predicate.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ManagedObjectID.h"

namespace nvl {

struct Predicate::Node {
    Kind kind = Kind::True;
    QString keyPath;
    Operator op = Operator::Equal;
    QVariant value;
    int options = 0;
    QList<Predicate> children;
    // Filled in by resolved().
    bool resolved = false;
    KeyPath path;
    QVariant storageValue;
    QVariantList storageValues;
    // Decided once in resolved(), so that evaluate() and callers of usesStringRules() agree on
    // which comparison applies.
    bool stringRules = false;
};

namespace {

// Returned by the accessors of unresolved predicates. They return references, so the empty results
// need objects that outlive the call.
const KeyPath emptyKeyPath;
const QVariant emptyVariant;
const QVariantList emptyVariantList;
const QList<Predicate> emptyPredicates;

// In maps to Equal because a list is matched by testing its elements for equality one at a time.
StoreValue::StringOperator stringOperator(Predicate::Operator op)
{
    switch (op) {
    case Predicate::Operator::Equal:
    case Predicate::Operator::In:
        return StoreValue::StringOperator::Equal;
    case Predicate::Operator::NotEqual:
        return StoreValue::StringOperator::NotEqual;
    case Predicate::Operator::Less:
        return StoreValue::StringOperator::Less;
    case Predicate::Operator::LessOrEqual:
        return StoreValue::StringOperator::LessOrEqual;
    case Predicate::Operator::Greater:
        return StoreValue::StringOperator::Greater;
    case Predicate::Operator::GreaterOrEqual:
        return StoreValue::StringOperator::GreaterOrEqual;
    case Predicate::Operator::Contains:
        return StoreValue::StringOperator::Contains;
    case Predicate::Operator::BeginsWith:
        return StoreValue::StringOperator::BeginsWith;
    case Predicate::Operator::EndsWith:
        return StoreValue::StringOperator::EndsWith;
    case Predicate::Operator::Like:
        return StoreValue::StringOperator::Like;
    }
    return StoreValue::StringOperator::Equal;
}

// A null property stands for a path that ends on an object, which is never text. The isAttribute()
// test has to come before the cast.
bool isTextAttribute(const PropertyDescription* property)
{
    if (!property || !property->isAttribute()) {
        return false;
    }
    const auto type = static_cast<const AttributeDescription*>(property)->attributeType();
    return type == AttributeType::String || type == AttributeType::URI;
}

// Converts the right-hand value into the form evaluate() produces for the left: attribute storage
// for attributes, a primary key for objects, an invalid QVariant for nil.
Result<QVariant> toStorageFor(const KeyPath& path, const QVariant& value)
{
    if (path.property && path.property->isAttribute()) {
        return StoreValue::toStorage(*static_cast<const AttributeDescription*>(path.property), value);
    }
    // "self" or a to-one relationship: an object or object ID of the right table, or nil.
    if (StoreValue::isNil(value)) {
        return QVariant();
    }
    // The path's own relationship names the expected entity; a path that ends on an object after
    // some hops takes it from the last hop.
    const EntityDescription* expected =
        path.property ? static_cast<const RelationshipDescription*>(path.property)->destinationEntity()
                      : (path.relationships.isEmpty() ? nullptr : path.relationships.last()->destinationEntity());
    ManagedObjectID objectID;
    if (value.metaType() == QMetaType::fromType<ManagedObjectID>()) {
        objectID = value.value<ManagedObjectID>();
    } else if (value.metaType() == QMetaType::fromType<ManagedObject*>()) {
        // A null pointer leaves objectID as it was constructed, so the isNull() test below decides
        // the outcome.
        if (const auto* object = value.value<ManagedObject*>()) {
            objectID = object->objectID();
        }
    } else {
        return Unexpected(
            storeError(StoreError::InvalidRequest, QStringLiteral("Key path \"%1\" compares with objects, not %2")
                                                       .arg(path.text, QString::fromLatin1(value.typeName()))));
    }
    if (objectID.isNull()) {
        return QVariant();
    }
    // Root entities are compared, not the entities themselves, so an object of a sub-entity or
    // sibling under the same root is accepted. This must precede the return, because the primary
    // key alone no longer tells which entity it came from.
    if (expected && objectID.entity()->rootEntity() != expected->rootEntity()) {
        return Unexpected(
            storeError(StoreError::InvalidRequest,
                       QStringLiteral("Key path \"%1\" cannot hold a %2").arg(path.text, objectID.entity()->name())));
    }
    return QVariant(objectID.primaryKey());
}

} // namespace

// A fresh node has kind True. The other constructors of a tree also supply a node, which is why
// the methods dereference m_node without a check.
Predicate::Predicate() : m_node(std::make_shared<Node>())
{
}

Predicate::Predicate(std::shared_ptr<const Node> node) : m_node(std::move(node))
{
}

// Nothing is checked here: a misspelt key path or an unsuitable value is reported only by
// resolved() or validate().
Predicate Predicate::compare(const QString& keyPath, Operator op, const QVariant& value, int options)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::Comparison;
    node->keyPath = keyPath;
    node->op = op;
    node->value = value;
    node->options = options;
    return Predicate(std::move(node));
}

Predicate Predicate::equal(const QString& keyPath, const QVariant& value, int options)
{
    return compare(keyPath, Operator::Equal, value, options);
}

Predicate Predicate::notEqual(const QString& keyPath, const QVariant& value, int options)
{
    return compare(keyPath, Operator::NotEqual, value, options);
}

// The list is wrapped as one QVariant holding a QVariantList, the type resolved() looks for with
// In.
Predicate Predicate::in(const QString& keyPath, const QVariantList& values, int options)
{
    return compare(keyPath, Operator::In, QVariant(values), options);
}

Predicate Predicate::truePredicate()
{
    return Predicate();
}

Predicate Predicate::falsePredicate()
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::False;
    return Predicate(std::move(node));
}

// With an empty list the result matches every object, since evaluate() finds no child that fails.
Predicate Predicate::andPredicate(const QList<Predicate>& predicates)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::And;
    node->children = predicates;
    return Predicate(std::move(node));
}

// With an empty list the result matches no object, since evaluate() finds no child that holds.
Predicate Predicate::orPredicate(const QList<Predicate>& predicates)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::Or;
    node->children = predicates;
    return Predicate(std::move(node));
}

Predicate Predicate::notPredicate(const Predicate& predicate)
{
    auto node = std::make_shared<Node>();
    node->kind = Kind::Not;
    node->children = {predicate};
    return Predicate(std::move(node));
}

Predicate::Kind Predicate::kind() const
{
    return m_node->kind;
}

const QString& Predicate::keyPath() const
{
    return m_node->keyPath;
}

Predicate::Operator Predicate::comparisonOperator() const
{
    return m_node->op;
}

const QVariant& Predicate::value() const
{
    return m_node->value;
}

int Predicate::options() const
{
    return m_node->options;
}

const QList<Predicate>& Predicate::subpredicates() const
{
    return m_node->children;
}

// The constants have no key path or value to look up, so they count as resolved without the flag.
bool Predicate::isResolved() const
{
    return m_node->resolved || (m_node->kind == Kind::True || m_node->kind == Kind::False);
}

const KeyPath& Predicate::resolvedKeyPath() const
{
    return m_node->resolved ? m_node->path : emptyKeyPath;
}

const QVariant& Predicate::storageValue() const
{
    return m_node->resolved ? m_node->storageValue : emptyVariant;
}

const QVariantList& Predicate::storageValues() const
{
    return m_node->resolved ? m_node->storageValues : emptyVariantList;
}

bool Predicate::usesStringRules() const
{
    return m_node->stringRules;
}

// Works bottom-up on copies and leaves this predicate as it was, so one unresolved tree can be
// resolved against several entities. The first error met ends the walk and is returned in place of
// a tree.
Result<Predicate> Predicate::resolved(const EntityDescription& entity) const
{
    switch (m_node->kind) {
    case Kind::True:
    case Kind::False:
        return *this;
    case Kind::And:
    case Kind::Or:
    case Kind::Not: {
        auto node = std::make_shared<Node>(*m_node);
        // The copied children are the unresolved ones; they are dropped so that the list holds
        // just their resolved counterparts, in the same order.
        node->children.clear();
        for (const Predicate& child : m_node->children) {
            auto resolvedChild = child.resolved(entity);
            if (!resolvedChild) {
                return resolvedChild;
            }
            node->children.append(*resolvedChild);
        }
        if (node->kind == Kind::Not && node->children.size() != 1) {
            return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("NOT takes one predicate")));
        }
        node->resolved = true;
        return Predicate(std::move(node));
    }
    case Kind::Comparison:
        break;
    }
    // The path comes first because the property it ends on decides how the value is converted and
    // whether string operators are allowed.
    auto path = KeyPath::resolve(entity, m_node->keyPath);
    if (!path) {
        return Unexpected(path.error());
    }
    auto node = std::make_shared<Node>(*m_node);
    node->path = *path;
    const bool text = isTextAttribute(path->property);
    const Operator op = m_node->op;
    const bool stringOperator =
        op == Operator::Contains || op == Operator::BeginsWith || op == Operator::EndsWith || op == Operator::Like;
    // Options are refused on non-text even with a plain operator: Equal with CaseInsensitive on a
    // relationship is an error, not an ignored flag.
    if ((stringOperator || m_node->options != 0) && !text) {
        return Unexpected(storeError(
            StoreError::InvalidRequest,
            QStringLiteral("Key path \"%1\": string comparison of a value that is not text").arg(m_node->keyPath)));
    }
    const bool ordering = op == Operator::Less || op == Operator::LessOrEqual || op == Operator::Greater ||
                          op == Operator::GreaterOrEqual;
    // Equality on text without options stays a plain value comparison. Ordering on text takes the
    // string rules even without options, so "name < x" uses them and "name == x" does not.
    node->stringRules = stringOperator || m_node->options != 0 || (text && ordering);
    if (op == Operator::In) {
        if (m_node->value.metaType().id() != QMetaType::QVariantList &&
            m_node->value.metaType().id() != QMetaType::QStringList) {
            return Unexpected(storeError(StoreError::InvalidRequest,
                                         QStringLiteral("Key path \"%1\": IN needs a list").arg(m_node->keyPath)));
        }
        // Elements are converted one by one and a single unsuitable one fails the whole predicate.
        // A nil element is kept and can match a nil property; an empty list leaves nothing to
        // match, so the comparison is false.
        for (const QVariant& element : m_node->value.toList()) {
            auto stored = toStorageFor(*path, element);
            if (!stored) {
                return Unexpected(stored.error());
            }
            node->storageValues.append(*stored);
        }
    } else {
        auto stored = toStorageFor(*path, m_node->value);
        if (!stored) {
            return Unexpected(stored.error());
        }
        node->storageValue = *stored;
    }
    node->resolved = true;
    return Predicate(std::move(node));
}

// Does the full work of resolved() and keeps only the error. A caller that goes on to evaluate
// gains by calling resolved() itself and keeping the result.
Result<void> Predicate::validate(const EntityDescription& entity) const
{
    auto result = resolved(entity);
    if (!result) {
        return Unexpected(result.error());
    }
    return ok();
}

// Children are tried in order and the first that decides the outcome ends the loop, so
// relationships used only by later children are not followed.
bool Predicate::evaluate(const ManagedObject& object) const
{
    switch (m_node->kind) {
    case Kind::True:
        return true;
    case Kind::False:
        return false;
    case Kind::And:
        for (const Predicate& child : m_node->children) {
            if (!child.evaluate(object)) {
                return false;
            }
        }
        return true;
    case Kind::Or:
        for (const Predicate& child : m_node->children) {
            if (child.evaluate(object)) {
                return true;
            }
        }
        return false;
    case Kind::Not:
        // value(0) yields a default predicate, which is true, when there is no child; NOT of
        // nothing is therefore false.
        return !m_node->children.value(0).evaluate(object);
    case Kind::Comparison:
        break;
    }
    // The resolved copy is not stored, so an unresolved comparison repeats this work for each
    // object. Resolve once before filtering many. The nested call ends here because the copy has
    // its flag set.
    if (!m_node->resolved) {
        auto resolvedPredicate = resolved(object.entity());
        return resolvedPredicate && resolvedPredicate->evaluate(object);
    }
    // Walk the to-one chain; a nil on the way makes the value nil.
    const ManagedObject* current = &object;
    // If the chain breaks off, current is null and left stays invalid, which the comparisons below
    // treat as nil.
    for (const RelationshipDescription* relationship : m_node->path.relationships) {
        current = current->toOneObject(relationship->index());
        if (!current) {
            break;
        }
    }
    QVariant left;
    if (current) {
        const PropertyDescription* property = m_node->path.property;
        // Without a property the path means the object itself, compared by primary key just as
        // toStorageFor() stored it.
        if (!property) {
            left = QVariant(current->objectID().primaryKey());
        } else if (!current->entity().isKindOfEntity(property->entity())) {
            // An index is a position in the values of the declaring entity and its sub-entities.
            // For an object of another kind it could point at an unrelated property, so the value
            // counts as nil and is not read.
            left = QVariant();
        } else if (property->isAttribute()) {
            // Converted the same way as the right-hand value, so that both sides compare in one
            // form. A value that cannot be converted counts as nil.
            left = StoreValue::toStorage(*static_cast<const AttributeDescription*>(property),
                                         current->primitiveValueAt(property->index()))
                       .value_or(QVariant());
        } else {
            left = StoreValue::objectKeyToStorage(current->primitiveValueAt(property->index()));
        }
    }
    // Shared by Equal, NotEqual and In so that they agree on nil. Outside the string rules nil is
    // settled before compare(), which then sees two real values.
    const auto equalTo = [&](const QVariant& right) {
        if (m_node->stringRules) {
            return StoreValue::matchStrings(StoreValue::StringOperator::Equal, m_node->options, left, right);
        }
        if (StoreValue::isNil(left) || StoreValue::isNil(right)) {
            return StoreValue::isNil(left) && StoreValue::isNil(right);
        }
        return StoreValue::compare(left, right) == 0;
    };
    const QVariant& right = m_node->storageValue;
    switch (m_node->op) {
    case Operator::Equal:
        return equalTo(right);
    case Operator::NotEqual:
        // Being the exact negation, nil != 5 is true and nil != nil is false.
        return !equalTo(right);
    case Operator::In:
        for (const QVariant& element : m_node->storageValues) {
            if (equalTo(element)) {
                return true;
            }
        }
        return false;
    default:
        break;
    }
    // Only ordering and string operators get this far; ordering of text goes this way, ordering of
    // other types continues below.
    if (m_node->stringRules) {
        return StoreValue::matchStrings(stringOperator(m_node->op), m_node->options, left, right);
    }
    // False in both directions: for a nil x, "x < 5" and "x >= 5" both fail, so NOT (x < 5)
    // matches objects that x >= 5 does not.
    if (StoreValue::isNil(left) || StoreValue::isNil(right)) {
        return false;
    }
    const int order = StoreValue::compare(left, right);
    switch (m_node->op) {
    case Operator::Less:
        return order < 0;
    case Operator::LessOrEqual:
        return order <= 0;
    case Operator::Greater:
        return order > 0;
    case Operator::GreaterOrEqual:
        return order >= 0;
    default:
        return false;
    }
}

QString Predicate::description() const
{
    // Indexed by the numeric value of Operator, so the order must follow the enum exactly: In is 6
    // and gives "IN", Like is 10 and gives the last entry. A new operator needs its text at the
    // same position.
    static const char* const operators[] = {
        "==", "!=", "<", "<=", ">", ">=", "IN", "CONTAINS", "BEGINSWITH", "ENDSWITH", "LIKE"};
    switch (m_node->kind) {
    case Kind::True:
        return QStringLiteral("TRUEPREDICATE");
    case Kind::False:
        return QStringLiteral("FALSEPREDICATE");
    case Kind::And:
    case Kind::Or: {
        QStringList parts;
        for (const Predicate& child : m_node->children) {
            parts.append(child.description());
        }
        // The parentheses keep nesting readable: an OR inside an AND prints as "(a == 1 AND (b ==
        // 2 OR c == 3))".
        return QLatin1Char('(') +
               parts.join(m_node->kind == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR ")) +
               QLatin1Char(')');
    }
    case Kind::Not:
        return QStringLiteral("NOT ") + m_node->children.value(0).description();
    case Kind::Comparison:
        break;
    }
    QString options;
    // Written directly after the operator: both options give "name ==[cd] x", case alone gives
    // "name ==[c] x".
    if (m_node->options) {
        options =
            QStringLiteral("[%1%2]").arg(m_node->options & CaseInsensitive ? QStringLiteral("c") : QString(),
                                         m_node->options & DiacriticInsensitive ? QStringLiteral("d") : QString());
    }
    // All four parts go into a single arg() call, so a percent sign in the key path or value is
    // not taken for a place marker.
    return QStringLiteral("%1 %2%3 %4")
        .arg(m_node->keyPath, QLatin1String(operators[static_cast<int>(m_node->op)]), options,
             m_node->value.toString());
}

} // namespace nvl

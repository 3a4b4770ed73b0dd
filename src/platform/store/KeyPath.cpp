/*
 * Turns a dotted key path into the to-one relationships to follow and the property at the end, and
 * reads the value at that end from an object. resolve() checks each part against the model, so
 * storedValue() can walk the result without looking up names. Values come out in their storage
 * form, not as the object holds them.
 */
#include "platform/store/KeyPath.h"

#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/StoreValue.h"

namespace nvl {

// Narrows resolve() to paths that end in a stored attribute: "self", which has no property, and a
// path ending in a relationship are refused here.
Result<KeyPath> KeyPath::resolveStoredAttribute(const EntityDescription& entity, const QString& keyPath)
{
    auto path = resolve(entity, keyPath);
    if (path && (!path->property || !path->property->isAttribute() ||
                 !static_cast<const AttributeDescription*>(path->property)->isStored())) {
        return Unexpected(
            storeError(StoreError::InvalidRequest,
                       QStringLiteral("Key path \"%1\" of %2 is no stored attribute").arg(keyPath, entity.name())));
    }
    return path;
}

Result<KeyPath> KeyPath::resolve(const EntityDescription& entity, const QString& keyPath)
{
    const auto refuse = [&](const QString& why) {
        return Unexpected(storeError(StoreError::InvalidRequest,
                                     QStringLiteral("Key path \"%1\" of %2: %3").arg(keyPath, entity.name(), why)));
    };
    KeyPath result;
    result.text = keyPath;
    // Leaves the property null, which storedValue() reads as the object's own key. Only the whole
    // path counts as "self"; within a longer path it is looked up like any other name.
    if (keyPath == QLatin1String("self")) {
        return result;
    }
    const QStringList parts = keyPath.split(QLatin1Char('.'));
    const EntityDescription* current = &entity;
    // For "folder.name" the first pass adds the relationship folder and moves to its destination
    // entity, the second finds name there and makes it the property.
    for (qsizetype index = 0; index < parts.size(); ++index) {
        const PropertyDescription* property = current->propertyNamed(parts.at(index));
        if (!property) {
            return refuse(QStringLiteral("%1 has no property \"%2\"").arg(current->name(), parts.at(index)));
        }
        const bool last = index == parts.size() - 1;
        if (property->isRelationship()) {
            const auto* relationship = static_cast<const RelationshipDescription*>(property);
            if (relationship->isToMany()) {
                return refuse(QStringLiteral("to-many relationship \"%1\" cannot be compared").arg(parts.at(index)));
            }
            // A to-one relationship at the end is the property itself and is not followed, so its
            // value is the key of the object it points to.
            if (last) {
                result.property = property;
            } else {
                result.relationships.append(relationship);
                current = relationship->destinationEntity();
            }
            continue;
        }
        const auto* attribute = static_cast<const AttributeDescription*>(property);
        if (!last) {
            return refuse(QStringLiteral("\"%1\" is not a relationship").arg(parts.at(index)));
        }
        if (!attribute->isStored()) {
            return refuse(QStringLiteral("transient attribute \"%1\" is not in the store").arg(parts.at(index)));
        }
        result.property = property;
    }
    return result;
}

// The object must not be null. A missing object along the way gives a null value, not an error.
QVariant KeyPath::storedValue(const ManagedObject* object) const
{
    const ManagedObject* current = object;
    for (const RelationshipDescription* relationship : relationships) {
        current = current->toOneObject(relationship->index());
        if (!current) {
            return QVariant();
        }
    }
    if (!property) {
        return QVariant(current->objectID().primaryKey());
    }
    // The index is valid only in the declaring entity and its descendants; in another entity it
    // could mean a different property or none.
    if (!current->entity().isKindOfEntity(property->entity())) {
        return QVariant();
    }
    // An attribute that cannot be converted to its storage form also gives a null value.
    if (property->isAttribute()) {
        return StoreValue::toStorage(*static_cast<const AttributeDescription*>(property),
                                     current->primitiveValueAt(property->index()))
            .value_or(QVariant());
    }
    return StoreValue::objectKeyToStorage(current->primitiveValueAt(property->index()));
}

} // namespace nvl

#pragma once

#include "platform/store/StoreTypes.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace nvl {

class EntityDescription;
class ManagedObject;
class PropertyDescription;
class RelationshipDescription;

// A key path checked against the model: to-one relationships to follow, then the property it ends
// at (null for "self"). Only stored attributes and to-one relationships can be queried.
struct KeyPath {
    QString text;
    QList<const RelationshipDescription*> relationships;
    const PropertyDescription* property = nullptr;

    static Result<KeyPath> resolve(const EntityDescription& entity, const QString& keyPath);
    // The same for a path that must end at a stored attribute (a column to read).
    static Result<KeyPath> resolveStoredAttribute(const EntityDescription& entity, const QString& keyPath);
    // The value at the path from the object in store form, as the store's columns hold it.
    QVariant storedValue(const ManagedObject* object) const;
};

} // namespace nvl

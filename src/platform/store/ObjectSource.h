#pragma once

#include "platform/store/ObjectSnapshot.h"

#include <optional>

namespace nvl {

class FetchRequest;
class RelationshipDescription;
class AttributeDescription;

// Objects with one combination of values of a grouped count, the values in store form (as the
// store's columns hold them).
struct CountGroup {
    QVariantList values;
    qint64 count = 0;
};

// What a context reads from and saves to: the persistent store, or a parent context.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;

    // Objects matching the request (predicate, sort, offset and limit as given).
    virtual Result<QList<ObjectSnapshot>> fetchSnapshots(const FetchRequest& request) = 0;
    // Objects matching the request's predicate (offset and limit ignored), counted per distinct
    // values of the key paths (stored attributes, through to-one relationships), ordered by them;
    // without key paths one group with the total.
    virtual Result<QList<CountGroup>> countGroups(const FetchRequest& request, const QStringList& groupByKeyPaths) = 0;
    // nullopt when the object does not exist (or is deleted).
    virtual Result<std::optional<ObjectSnapshot>> snapshotForObjectID(const ManagedObjectID& objectID) = 0;
    virtual Result<QList<ManagedObjectID>> relatedObjectIDs(const ManagedObjectID& objectID,
                                                            const RelationshipDescription& relationship) = 0;
    virtual Result<QVariant> attributeValue(const ManagedObjectID& objectID, const AttributeDescription& attribute) = 0;
    virtual Result<SaveResult> saveChanges(const SaveRequest& request) = 0;
    virtual ManagedObjectID newObjectID(const EntityDescription& entity) = 0;
};

} // namespace nvl

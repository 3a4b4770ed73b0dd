#pragma once

#include "platform/store/ObjectSnapshot.h"

#include <optional>

namespace nvl {

class FetchRequest;
class RelationshipDescription;
class AttributeDescription;

// What a context reads from and saves to: the persistent store, or a parent context.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;

    // Objects matching the request (predicate, sort, offset and limit as given).
    virtual Result<QList<ObjectSnapshot>> fetchSnapshots(const FetchRequest& request) = 0;
    // nullopt when the object does not exist (or is deleted).
    virtual Result<std::optional<ObjectSnapshot>> snapshotForObjectID(const ManagedObjectID& objectID) = 0;
    virtual Result<QList<ManagedObjectID>> relatedObjectIDs(const ManagedObjectID& objectID,
                                                            const RelationshipDescription& relationship) = 0;
    virtual Result<QVariant> attributeValue(const ManagedObjectID& objectID, const AttributeDescription& attribute) = 0;
    virtual Result<SaveResult> saveChanges(const SaveRequest& request) = 0;
    virtual ManagedObjectID newObjectID(const EntityDescription& entity) = 0;
};

} // namespace nvl

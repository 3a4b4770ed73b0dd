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

// One object's value at a key path, in store form, as a values fetch answers it.
struct ObjectValue {
    ManagedObjectID objectID;
    QVariant value;
};

// What a context reads from and saves to: the persistent store, or a parent context.
class ObjectSource {
public:
    virtual ~ObjectSource() = default;

    // Objects matching the request (predicate, sort, offset and limit as given).
    virtual Result<QList<ObjectSnapshot>> fetchSnapshots(const FetchRequest& request) = 0;
    // Objects matching the request's predicate (offset and limit ignored), counted per distinct
    // values of the key paths (stored attributes, through to-one relationships), ordered by them;
    // without key paths one group with the total. With key paths, only groups of at least
    // minimumCount objects are answered.
    virtual Result<QList<CountGroup>> countGroups(const FetchRequest& request, const QStringList& groupByKeyPaths,
                                                  qint64 minimumCount) = 0;
    // For the objects matching the request, in its sort order (offset and limit as given), their
    // value at the key path (a stored attribute, through to-one relationships) in store form.
    virtual Result<QList<ObjectValue>> fetchValues(const FetchRequest& request, const QString& keyPath) = 0;
    // nullopt when the object does not exist (or is deleted).
    virtual Result<std::optional<ObjectSnapshot>> snapshotForObjectID(const ManagedObjectID& objectID) = 0;
    // The values of several objects (prefetching fills faults in bulk); those that do not exist
    // are left out. By default one at a time.
    virtual Result<QList<ObjectSnapshot>> snapshotsForObjectIDs(const QList<ManagedObjectID>& objectIDs)
    {
        QList<ObjectSnapshot> snapshots;
        snapshots.reserve(objectIDs.size());
        for (const ManagedObjectID& objectID : objectIDs) {
            auto snapshot = snapshotForObjectID(objectID);
            if (!snapshot) {
                return Unexpected(snapshot.error());
            }
            if (*snapshot) {
                snapshots.append(std::move(**snapshot));
            }
        }
        return snapshots;
    }
    virtual Result<QList<ManagedObjectID>> relatedObjectIDs(const ManagedObjectID& objectID,
                                                            const RelationshipDescription& relationship) = 0;
    virtual Result<QVariant> attributeValue(const ManagedObjectID& objectID, const AttributeDescription& attribute) = 0;
    virtual Result<SaveResult> saveChanges(const SaveRequest& request) = 0;
    virtual ManagedObjectID newObjectID(const EntityDescription& entity) = 0;
    // After a pass that read many rows once: caches of what was read may be let go.
    virtual void releaseReadCaches() {}
};

} // namespace nvl

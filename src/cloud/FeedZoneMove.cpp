/*
 * Works out, for a feed changing zones, which records are involved and what happens to each. The
 * feed's record IDs are gathered before the change; afterwards movingRecords compares them with
 * the zones the objects now map to, and stayingDependents looks for records outside the move that
 * refer to it. These functions read the library's objects through the given context, and
 * forgetCachedRecords also changes them.
 */
#include "cloud/FeedZoneMove.h"

#include "cloud/CloudRecordMapping.h"
#include "model/feed/NVLFeed.h"

namespace nvl::cloud::feedzone {

QSet<RecordID> subtreeRecordIDs(const NVLFeed& feed)
{
    auto ids = mapping::childRecordIDs(feed);
    ids.insert(mapping::cloudRecordID(feed));
    return ids;
}

void forgetCachedRecords(const QSet<RecordID>& ids, ManagedObjectContext* context)
{
    for (const auto& id : ids) {
        if (auto* object = mapping::libraryObjectForCloudRecordID(id, context)) {
            mapping::setCloudRecord(*object, std::nullopt);
        }
    }
}

std::pair<QSet<RecordID>, QSet<RecordID>> movingRecords(const QSet<RecordID>& before, ManagedObjectContext* context)
{
    QSet<RecordID> from;
    QSet<RecordID> to;
    for (const auto& id : before) {
        const auto* object = mapping::libraryObjectForCloudRecordID(id, context);
        if (!object) {
            continue;
        }
        // The new ID is built from name and current zone, as the cached system fields may still
        // name the old zone. Record A listed in Z1 whose object now maps to Z2 gives A/Z1 in
        // `from` and A/Z2 in `to`.
        const auto zone = mapping::recordZoneID(*object);
        if (zone != id.zoneID) {
            from.insert(id);
            to.insert(RecordID{mapping::cloudRecordName(*object), zone});
        }
    }
    return {from, to};
}

QSet<RecordID> stayingDependents(const QSet<RecordID>& moved, ManagedObjectContext* context)
{
    QSet<RecordID> dependents;
    for (const auto& id : moved) {
        const auto* object = mapping::libraryObjectForCloudRecordID(id, context);
        if (!object) {
            continue;
        }
        for (const auto* relationship : object->entity().relationships()) {
            const auto* inverse = relationship->inverseRelationship();
            // A delete-self inverse means the other object's record points at this one and would
            // be deleted with it.
            if (!inverse || inverse->referenceAction() != RelationshipDescription::ReferenceActionDeleteSelf) {
                continue;
            }
            const auto related = relationship->isToMany()
                                     ? object->toManyObjects(relationship->index())
                                     : QList<ManagedObject*>{object->toOneObject(relationship->index())};
            for (auto* other : related) {
                const auto* dependent = dynamic_cast<const NVLLibraryObject*>(other);
                // An empty to-one relationship yields null, which the cast passes on. A dependent
                // whose zone differs from its record ID's is itself changing zones, so it is left
                // out.
                if (dependent && mapping::recordZoneID(*dependent) == mapping::cloudRecordID(*dependent).zoneID &&
                    !moved.contains(mapping::cloudRecordID(*dependent))) {
                    dependents.insert(mapping::cloudRecordID(*dependent));
                }
            }
        }
    }
    return dependents;
}

} // namespace nvl::cloud::feedzone

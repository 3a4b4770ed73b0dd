#include "library/NVLLibrarySnapshotWriter.h"

#include "model/NVLLibrary.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"

#include <QCoreApplication>
#include <QSet>

#include <optional>

using namespace nvl;

NVLLibrarySnapshotWriter::NVLLibrarySnapshotWriter()
    : m_queue(std::make_unique<OperationQueue>()), m_lifetime(std::make_shared<int>(0))
{
    m_queue->setName(QStringLiteral("NVLLibrarySnapshotWriter"));
    m_queue->setMaxConcurrentOperationCount(1);
}

NVLLibrarySnapshotWriter::~NVLLibrarySnapshotWriter()
{
    m_lifetime.reset();
    m_queue->waitUntilAllOperationsAreFinished();
}

void NVLLibrarySnapshotWriter::write(Request request, Completion completion)
{
    const std::weak_ptr<int> lifetime = m_lifetime;
    // Owned by the operation, which destroys the context on its own thread once the file is written.
    auto shared = std::make_shared<Request>(std::move(request));
    m_queue->addOperationWithBlock([shared, lifetime, completion = std::move(completion)] {
        std::optional<QVariantMap> snapshot;
        shared->context->performAndWait([&] {
            auto built = NVLLibrarySnapshotWriter::snapshot(*shared->context, shared->libraryID, shared->versionKeys);
            Result<void> written =
                built ? PropertyListSerialization::writePropertyList(*built, shared->path, PropertyListFormat::Binary)
                      : Result<void>(Unexpected(built.error()));
            // The close goes on once the file is in place; the snapshot and the objects read for
            // it are let go of here meanwhile.
            OperationQueue::mainQueue()->addOperationWithBlock([lifetime, completion, written] {
                if (!lifetime.expired()) {
                    completion(written);
                }
            });
            if (built) {
                snapshot = std::move(*built);
            }
        });
        snapshot.reset();
        shared->context.reset();
    });
}

Result<QVariantMap> NVLLibrarySnapshotWriter::snapshot(ManagedObjectContext& context, const ManagedObjectID& libraryID,
                                                       const QVariantMap& versionKeys)
{
    auto object = context.existingObjectWithID(libraryID);
    if (!object) {
        return Unexpected(object.error());
    }
    auto* library = dynamic_cast<NVLLibrary*>(*object);
    if (!library) {
        return Unexpected(Error(ErrorDomain::Cocoa, CocoaError::FileWriteUnknown,
                                QCoreApplication::translate("NVLLibrarySnapshotWriter", "The library is missing.")));
    }
    prefetch(context, library);
    QVariantMap snapshot = versionKeys;
    snapshot.insert(library->snapshot());
    return snapshot;
}

// snapshot_bench quit-after-edit and snapshot-scaling: the snapshot walks every object the library
// owns, and every one it refers to; read one at a time that is several queries per item. Read a
// level at a time (all items' lists and records together), it is a few queries per few hundred.
void NVLLibrarySnapshotWriter::prefetch(ManagedObjectContext& context, ManagedObject* library)
{
    QList<ManagedObject*> level{library};
    QSet<const ManagedObject*> seen{library};
    while (!level.isEmpty()) {
        QList<const EntityDescription*> entities;
        QHash<const EntityDescription*, QList<ManagedObject*>> byEntity;
        for (ManagedObject* object : std::as_const(level)) {
            QList<ManagedObject*>& objects = byEntity[&object->entity()];
            if (objects.isEmpty()) {
                entities.append(&object->entity());
            }
            objects.append(object);
        }
        QList<ManagedObject*> next;
        for (const EntityDescription* entity : std::as_const(entities)) {
            const QList<ManagedObject*>& objects = byEntity.value(entity);
            for (const RelationshipDescription* relationship : entity->relationships()) {
                if (NVLLibraryObject::isExcludedFromSnapshot(*relationship)) {
                    continue;
                }
                // What it refers to is read for its identifier; what it owns is walked further.
                const QList<ManagedObject*> related = context.prefetchRelationship(objects, relationship->name());
                if (!NVLLibraryObject::isOwned(*relationship)) {
                    continue;
                }
                for (ManagedObject* object : related) {
                    if (object && !seen.contains(object)) {
                        seen.insert(object);
                        next.append(object);
                    }
                }
            }
        }
        level = std::move(next);
    }
}

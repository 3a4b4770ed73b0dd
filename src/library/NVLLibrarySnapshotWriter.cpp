#include "library/NVLLibrarySnapshotWriter.h"

#include "library/NVLSnapshotReuse.h"

#include "model/NVLLibrary.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/RelationshipDescription.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <optional>

using namespace nvl;

Q_LOGGING_CATEGORY(lcSnapshotWriter, "nivolo.library.snapshotwriter")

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
        Result<void> outcome = ok();
        shared->context->performAndWait([&] {
            std::shared_ptr<NVLSnapshotReuse> reuse =
                shared->previous && shared->previous->store
                    ? NVLSnapshotReuse::make(*shared->context, *shared->previous->store, shared->previous->historyToken,
                                             shared->path)
                    : nullptr;
            auto built = NVLLibrarySnapshotWriter::snapshot(*shared->context, shared->libraryID, shared->versionKeys,
                                                            reuse.get());
            Result<void> written =
                built ? PropertyListSerialization::writePropertyList(*built, shared->path, PropertyListFormat::Binary)
                      : Result<void>(Unexpected(built.error()));
            if (!written && reuse && written.error().code() == CocoaError::PropertyListWriteInvalid) {
                // A damaged previous snapshot: built whole instead.
                qCWarning(lcSnapshotWriter, "The previous library snapshot cannot be reused: %s",
                          qUtf8Printable(written.error().debugDescription()));
                built = NVLLibrarySnapshotWriter::snapshot(*shared->context, shared->libraryID, shared->versionKeys);
                written = built ? PropertyListSerialization::writePropertyList(*built, shared->path,
                                                                               PropertyListFormat::Binary)
                                : Result<void>(Unexpected(built.error()));
            }
            outcome = written;
            if (built) {
                snapshot = std::move(*built);
            }
        });
        snapshot.reset();
        // The objects read for the snapshot go before the close goes on: the close walks the
        // objects holding folders open, and one freed here meanwhile would be read after its end.
        shared->context.reset();
        OperationQueue::mainQueue()->addOperationWithBlock([lifetime, completion, outcome] {
            if (!lifetime.expired()) {
                completion(outcome);
            }
        });
    });
}

Result<QVariantMap> NVLLibrarySnapshotWriter::snapshot(ManagedObjectContext& context, const ManagedObjectID& libraryID,
                                                       const QVariantMap& versionKeys, NVLSnapshotReuse* reuse)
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
    prefetch(context, library, reuse);
    QVariantMap snapshot = versionKeys;
    snapshot.insert(reuse ? library->snapshot(reuse->substitution()) : library->snapshot());
    return snapshot;
}

// snapshot_bench quit-after-edit and snapshot-scaling: the snapshot walks every object the library
// owns, and every one it refers to; read one at a time that is several queries per item. Read a
// level at a time (all items' lists and records together), it is a few queries per few hundred.
void NVLLibrarySnapshotWriter::prefetch(ManagedObjectContext& context, ManagedObject* library, NVLSnapshotReuse* reuse)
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
        const auto walk = [&](ManagedObject* object) {
            if (object && !seen.contains(object) && !(reuse && reuse->reusesObject(*object))) {
                seen.insert(object);
                next.append(object);
            }
        };
        for (const EntityDescription* entity : std::as_const(entities)) {
            const QList<ManagedObject*>& objects = byEntity.value(entity);
            for (const RelationshipDescription* relationship : entity->relationships()) {
                if (NVLLibraryObject::isExcludedFromSnapshot(*relationship)) {
                    continue;
                }
                const bool owned = NVLLibraryObject::isOwned(*relationship);
                // A value taken from the previous snapshot is not read, only its changed members.
                QList<ManagedObject*> reading;
                for (ManagedObject* object : objects) {
                    if (!reuse || !reuse->reusesRelationship(*object, *relationship)) {
                        reading.append(object);
                    } else if (owned) {
                        for (ManagedObject* member : reuse->changedMembers(*object, *relationship)) {
                            walk(member);
                        }
                    }
                }
                if (reading.isEmpty()) {
                    continue;
                }
                // What it refers to is read for its identifier; what it owns is walked further.
                const QList<ManagedObject*> related = context.prefetchRelationship(reading, relationship->name());
                if (!owned) {
                    continue;
                }
                for (ManagedObject* object : related) {
                    walk(object);
                }
            }
        }
        level = std::move(next);
    }
}

#include "library/NVLLibrarySnapshotWriter.h"

#include "model/NVLLibrary.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/EntityDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/Predicate.h"
#include "platform/store/RelationshipDescription.h"

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

#include <optional>

using namespace nvl;

Q_LOGGING_CATEGORY(lcSnapshotWriter, "nivolo.library.snapshotwriter")

namespace {

const QString FeedEntityName = QStringLiteral("Feed");
const QString IdentifierKey = QStringLiteral("identifier");
// Past this many changed objects since the previous snapshot, tracing each to its feed costs
// about what building the snapshot whole does.
constexpr qsizetype MaximumTracedChanges = 5000;

bool isFeed(const EntityDescription& entity)
{
    for (const EntityDescription* kind = &entity; kind; kind = kind->superentity()) {
        if (kind->name() == FeedEntityName) {
            return true;
        }
    }
    return false;
}

QString identifierOf(const ManagedObject& object)
{
    return object.primitiveValue(IdentifierKey).toString();
}

// Owned relationships without an inverse: what they hold cannot name its owner, which is found
// by a fetch instead.
QList<const RelationshipDescription*> ownedWithoutInverse(const ManagedObjectModel& model)
{
    QList<const RelationshipDescription*> relationships;
    for (const EntityDescription* entity : model.entities()) {
        for (const RelationshipDescription* relationship : entity->relationships()) {
            if (relationship->entity() == entity && NVLLibraryObject::isOwned(*relationship) &&
                !relationship->inverseRelationship() && relationship->destinationEntity()) {
                relationships.append(relationship);
            }
        }
    }
    return relationships;
}

// The objects that own the object with that ID through a relationship without an inverse
// (it may be deleted: their reference to it stays); false when they cannot be fetched.
bool addHoldersWithoutInverse(ManagedObjectContext& context, const ManagedObjectID& objectID,
                              const EntityDescription& entity,
                              const QList<const RelationshipDescription*>& withoutInverse,
                              QList<ManagedObject*>& holders)
{
    for (const RelationshipDescription* relationship : withoutInverse) {
        if (!entity.isKindOfEntity(relationship->destinationEntity())) {
            continue;
        }
        if (relationship->isToMany()) {
            return false;
        }
        FetchRequest request(relationship->entity()->name());
        request.setPredicate(Predicate::equal(relationship->name(), QVariant::fromValue(objectID)));
        auto fetched = context.fetch(request);
        if (!fetched) {
            return false;
        }
        holders.append(*fetched);
    }
    return true;
}

// Adds the feeds that own the objects (through their owners' owners); false when an owner cannot
// be found.
bool addOwningFeeds(ManagedObjectContext& context, QList<ManagedObject*> pending,
                    const QList<const RelationshipDescription*>& withoutInverse, QSet<QString>& feeds)
{
    QSet<ManagedObject*> seen(pending.cbegin(), pending.cend());
    while (!pending.isEmpty()) {
        ManagedObject* current = pending.takeLast();
        const EntityDescription& entity = current->entity();
        if (isFeed(entity)) {
            feeds.insert(identifierOf(*current));
            continue;
        }
        QList<ManagedObject*> owners;
        for (const RelationshipDescription* relationship : entity.relationships()) {
            const RelationshipDescription* inverse = relationship->inverseRelationship();
            if (!inverse || !NVLLibraryObject::isOwned(*inverse)) {
                continue;
            }
            if (relationship->isToMany()) {
                owners.append(current->toManyObjects(relationship->index()));
            } else {
                owners.append(current->toOneObject(relationship->index()));
            }
        }
        if (!addHoldersWithoutInverse(context, current->objectID(), entity, withoutInverse, owners)) {
            return false;
        }
        for (ManagedObject* owner : std::as_const(owners)) {
            if (owner && !seen.contains(owner)) {
                seen.insert(owner);
                pending.append(owner);
            }
        }
    }
    return true;
}

// The feeds' dictionaries of a snapshot, by identifier; one that is there twice is left out.
void collectFeeds(const std::shared_ptr<const BinaryPropertyListDocument>& document, quint64 index, int depth,
                  NVLLibrarySnapshotWriter::ReusableFeeds& feeds, QSet<QString>& repeated)
{
    const auto object = document->object(index);
    if (!object || depth > PropertyListSerialization::MaximumDepth ||
        (object->kind != BinaryPropertyListDocument::Kind::Dictionary &&
         object->kind != BinaryPropertyListDocument::Kind::Array)) {
        return;
    }
    const bool dictionary = object->kind == BinaryPropertyListDocument::Kind::Dictionary;
    if (dictionary) {
        const auto entity = document->valueForKey(*object, NVLLibraryObject::SnapshotEntityNameKey);
        if (entity && document->string(*entity) == FeedEntityName) {
            const auto identifier = document->valueForKey(*object, IdentifierKey);
            const std::optional<QString> text = identifier ? document->string(*identifier) : std::nullopt;
            if (text && !text->isEmpty()) {
                if (feeds.contains(*text)) {
                    repeated.insert(*text);
                }
                feeds.insert(*text, {document, index});
            }
            return;
        }
    }
    for (quint64 position = 0; position < object->count; ++position) {
        const auto member = document->reference(*object, dictionary ? object->count + position : position);
        // Members lie past their container in the files this writer makes; anything else is no
        // tree to walk.
        if (member && *member > index) {
            collectFeeds(document, *member, depth + 1, feeds, repeated);
        }
    }
}

} // namespace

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
            const ReusableFeeds reusable =
                shared->previous ? reusableFeeds(*shared->context, *shared->previous, shared->path) : ReusableFeeds();
            auto built =
                NVLLibrarySnapshotWriter::snapshot(*shared->context, shared->libraryID, shared->versionKeys, reusable);
            Result<void> written =
                built ? PropertyListSerialization::writePropertyList(*built, shared->path, PropertyListFormat::Binary)
                      : Result<void>(Unexpected(built.error()));
            if (!written && !reusable.isEmpty() && written.error().code() == CocoaError::PropertyListWriteInvalid) {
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
                                                       const QVariantMap& versionKeys, const ReusableFeeds& reusable)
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
    prefetch(context, library, reusable);
    QVariantMap snapshot = versionKeys;
    if (reusable.isEmpty()) {
        snapshot.insert(library->snapshot());
        return snapshot;
    }
    snapshot.insert(library->snapshot([&reusable](const NVLLibraryObject& owned) {
        if (!isFeed(owned.entity())) {
            return QVariant();
        }
        const auto found = reusable.constFind(identifierOf(owned));
        return found == reusable.constEnd() ? QVariant() : QVariant::fromValue(found.value());
    }));
    return snapshot;
}

// snapshot_bench quit-after-edit: after one edit, one feed's part of the snapshot changed; the
// others are taken from the previous file as they stand instead of being read and built again.
NVLLibrarySnapshotWriter::ReusableFeeds NVLLibrarySnapshotWriter::reusableFeeds(ManagedObjectContext& context,
                                                                                const Request::Previous& previous,
                                                                                const QString& path)
{
    if (!previous.store || previous.historyToken <= 0) {
        return {};
    }
    const std::optional<QSet<QString>> changed = changedFeeds(context, *previous.store, previous.historyToken);
    if (!changed) {
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    auto document = BinaryPropertyListDocument::fromData(file.readAll());
    if (!document) {
        qCWarning(lcSnapshotWriter, "The previous library snapshot cannot be read: %s",
                  qUtf8Printable(document.error().debugDescription()));
        return {};
    }
    ReusableFeeds feeds;
    QSet<QString> repeated;
    collectFeeds(*document, (*document)->rootObject(), 0, feeds, repeated);
    for (const QString& identifier : *changed) {
        feeds.remove(identifier);
    }
    for (const QString& identifier : std::as_const(repeated)) {
        feeds.remove(identifier);
    }
    return feeds;
}

std::optional<QSet<QString>> NVLLibrarySnapshotWriter::changedFeeds(ManagedObjectContext& context,
                                                                    PersistentStore& store, qint64 token)
{
    auto transactions = store.historyTransactionsAfterToken(token);
    if (!transactions || !context.model()) {
        return std::nullopt;
    }
    // Tokens count up one by one: a gap means history since the snapshot was deleted.
    if (!transactions->isEmpty() && (transactions->first().token != token + 1 ||
                                     transactions->last().token - token != qint64(transactions->size()))) {
        return std::nullopt;
    }
    if (transactions->isEmpty() && store.currentHistoryToken() != token) {
        return std::nullopt;
    }
    qsizetype changes = 0;
    for (const HistoryTransaction& transaction : std::as_const(*transactions)) {
        changes += transaction.changes.size();
    }
    if (changes > MaximumTracedChanges) {
        return std::nullopt;
    }
    const QList<const RelationshipDescription*> withoutInverse = ownedWithoutInverse(*context.model());
    QSet<QString> feeds;
    QSet<ManagedObjectID> traced;
    QSet<ManagedObjectID> tracedDeletions;
    for (const HistoryTransaction& transaction : std::as_const(*transactions)) {
        for (const HistoryChange& change : transaction.changes) {
            const EntityDescription* entity = context.model()->entityNamed(change.entityName);
            // Snapshots name what they refer to by identifier.
            if (!entity || change.updatedKeys.contains(IdentifierKey)) {
                qCDebug(lcSnapshotWriter) << "Unknown entity or a changed identifier:" << change.entityName;
                return std::nullopt;
            }
            const bool deleted = change.changeType == HistoryChange::Type::Delete;
            QSet<ManagedObjectID>& tracedOfKind = deleted ? tracedDeletions : traced;
            if (tracedOfKind.contains(change.objectID)) {
                continue;
            }
            tracedOfKind.insert(change.objectID);
            QList<ManagedObject*> changed;
            if (deleted) {
                // A deleted object leaves its owner's list or reference changed and the owner
                // updated, unless the reference has no inverse.
                if (!addHoldersWithoutInverse(context, change.objectID, *entity, withoutInverse, changed)) {
                    qCDebug(lcSnapshotWriter) << "No owner found for a deleted" << change.entityName;
                    return std::nullopt;
                }
            } else if (auto object = context.existingObjectWithID(change.objectID)) {
                changed.append(*object);
            }
            // else deleted by a later save.
            if (!addOwningFeeds(context, changed, withoutInverse, feeds)) {
                qCDebug(lcSnapshotWriter) << "No owner found for a changed" << change.entityName;
                return std::nullopt;
            }
        }
    }
    return feeds;
}

// snapshot_bench quit-after-edit and snapshot-scaling: the snapshot walks every object the library
// owns, and every one it refers to; read one at a time that is several queries per item. Read a
// level at a time (all items' lists and records together), it is a few queries per few hundred.
void NVLLibrarySnapshotWriter::prefetch(ManagedObjectContext& context, ManagedObject* library,
                                        const ReusableFeeds& reusable)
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
                    if (object && !seen.contains(object) &&
                        !(!reusable.isEmpty() && isFeed(object->entity()) &&
                          reusable.contains(identifierOf(*object)))) {
                        seen.insert(object);
                        next.append(object);
                    }
                }
            }
        }
        level = std::move(next);
    }
}

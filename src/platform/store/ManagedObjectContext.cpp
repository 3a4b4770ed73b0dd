/*
 * Keeps the objects of one context, registered by ID, and moves data between them and a source,
 * which is the store or a parent context. Snapshots from the source fill faults, the objects whose
 * values are not read yet; edits record the saved value first, then write the slot or list, then
 * tell observers. The edits gather both for the next objects-did-change event and for the next
 * save, which turns them into one request to the source. A context also answers as the source of
 * its child contexts, and a child's save is replayed here as unsaved changes. State is touched on
 * the context's queue, so calls from elsewhere go through perform or performAndWait.
 */
#include "platform/store/ManagedObjectContext.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/WorkerThread.h"
#include "platform/store/CountGroupTable.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SaveRequestBuilder.h"
#include "platform/store/StoreValue.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nvl {

namespace {

// A to-one slot holds either a valid ID or an invalid QVariant. Storing a null ID as a valid
// variant would give "no target" two forms, and code that tests the slot with isValid() would take
// it for a target.
QVariant idVariant(const ManagedObjectID& objectID)
{
    return objectID.isNull() ? QVariant() : QVariant::fromValue(objectID);
}

// Reads the rows of the faults in one go and hands each to take; what is left a fault loads on
// first use.
template <class Take>
void readFaults(ObjectSource& source, const QList<ManagedObjectID>& faults, Take take)
{
    if (faults.isEmpty()) {
        return;
    }
    // A failed read is logged and not reported to the caller. The objects simply stay faults, so a
    // later touch reads them through fireFault, and passes that prefetch still get a usable list.
    auto snapshots = source.snapshotsForObjectIDs(faults);
    if (!snapshots) {
        qCWarning(lcStore) << "Reading faults failed:" << snapshots.error().debugDescription();
        return;
    }
    for (const ObjectSnapshot& snapshot : std::as_const(*snapshots)) {
        take(snapshot);
    }
}

// The relationship named key of each object's entity, looked up once per run of one entity (a
// level of a prefetch is mostly objects of one kind).
class RelationshipLookup {
public:
    explicit RelationshipLookup(const QString& key) : m_key(key) {}
    const RelationshipDescription* of(const ManagedObject* object)
    {
        // Entities are compared by address. m_entity starts as null, so the first object does the
        // lookup; a relationship that was not found is remembered as well, and a run of objects
        // without it costs one lookup. Levels that alternate between two entities still get right
        // answers, just without the saving.
        if (&object->entity() != m_entity) {
            m_entity = &object->entity();
            m_relationship = m_entity->relationshipNamed(m_key);
        }
        return m_relationship;
    }

private:
    // A reference, not a copy: the string must outlive the lookup. Both users build the lookup on
    // the stack from their own key parameter, which does.
    const QString& m_key;
    const EntityDescription* m_entity = nullptr;
    const RelationshipDescription* m_relationship = nullptr;
};

} // namespace

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type, QObject* parent) : QObject(parent), m_type(type)
{
    // m_queue has no work of its own: it is the receiver that perform posts to, so the thread it
    // lives in decides where queued functions run. A private context moves it to its worker thread
    // and a main-queue one to the application's thread. With no application object yet it stays in
    // the thread that made the context.
    m_queue = new QObject;
    if (type == ConcurrencyType::PrivateQueue) {
        m_thread = std::make_unique<WorkerThread>(QStringLiteral("ManagedObjectContext"));
        m_queue->moveToThread(m_thread->thread());
    } else if (QCoreApplication::instance()) {
        m_queue->moveToThread(QCoreApplication::instance()->thread());
    }
}

ManagedObjectContext::~ManagedObjectContext()
{
    // The order matters. The merge connections go first, so that a save elsewhere no longer
    // reaches this context, and the undo actions next, since they capture this as a plain pointer.
    // The thread ends before m_queue is let go of, because its functions are delivered to m_queue.
    for (const auto& connection : std::as_const(m_mergeConnections)) {
        disconnect(connection);
    }
    if (m_undoManager) {
        m_undoManager->removeAllActionsWithTarget(this);
    }
    if (m_thread) {
        // Destroyed from its own queue, the thread cannot be joined: it ends once this call returns.
        const bool onOwnQueue = m_thread->isCurrent();
        m_thread.reset();
        // On its own queue this destructor may be running inside a function that was delivered
        // through m_queue, so deleting it at once could destroy the receiver of the event in
        // progress. From another thread the worker has ended by now and m_queue can be deleted
        // directly.
        if (onOwnQueue) {
            m_queue->deleteLater();
        } else {
            delete m_queue;
        }
    } else if (m_queue->thread() == QThread::currentThread()) {
        delete m_queue;
    } else {
        m_queue->deleteLater();
    }
}

std::unique_ptr<ManagedObjectContext> ManagedObjectContext::newBackgroundContext(std::shared_ptr<PersistentStore> store)
{
    auto context = std::make_unique<ManagedObjectContext>(ConcurrencyType::PrivateQueue);
    context->setPersistentStore(std::move(store));
    return context;
}

void ManagedObjectContext::setPersistentStore(std::shared_ptr<PersistentStore> store)
{
    // Store and parent replace each other as the source. The parent has to be cleared, since
    // source() prefers it and would go on answering from the old parent. The model follows the
    // store, and a null store leaves a null model, which the fetching and saving calls test for
    // "no store".
    m_parentContext.clear();
    m_store = std::move(store);
    m_model = m_store ? m_store->model() : nullptr;
    // Called with the unchanged setting for its effect on the connections: those to the former
    // source are dropped and the new source is connected. Without it a context that merges
    // automatically would go on hearing its old source.
    setAutomaticallyMergesChangesFromParent(m_automaticallyMerges);
}

void ManagedObjectContext::setParentContext(ManagedObjectContext* parent)
{
    m_parentContext = parent;
    // A child keeps its parent's store although it reads and saves through the parent: new object
    // IDs and the lookup of an ID by URI are asked of the store directly. Code that must tell the
    // two set-ups apart therefore tests m_parentContext, not m_store.
    m_store = parent ? parent->persistentStore() : nullptr;
    m_model = parent ? parent->model() : nullptr;
    setAutomaticallyMergesChangesFromParent(m_automaticallyMerges);
}

ManagedObjectContext* ManagedObjectContext::mainThreadContext()
{
    // Starts with this context, so a main-queue context answers itself. A chain that ends without
    // one, such as a background context directly on the store, gives nullptr.
    for (ManagedObjectContext* context = this; context; context = context->parentContext()) {
        if (context->concurrencyType() == ConcurrencyType::MainQueue) {
            return context;
        }
    }
    return nullptr;
}

void ManagedObjectContext::setUndoManager(UndoManager* undoManager)
{
    // The actions left with the former manager hold a pointer to this context and describe changes
    // it could no longer order against new ones, so they are withdrawn. Setting the same manager
    // again keeps its actions.
    if (m_undoManager && m_undoManager != undoManager) {
        m_undoManager->removeAllActionsWithTarget(this);
    }
    m_undoManager = undoManager;
}

void ManagedObjectContext::setAutomaticallyMergesChangesFromParent(bool merges)
{
    m_automaticallyMerges = merges;
    // The old connections are dropped before new ones are made. Setting true twice would otherwise
    // connect twice, and each save would be merged twice.
    for (const auto& connection : std::as_const(m_mergeConnections)) {
        disconnect(connection);
    }
    m_mergeConnections.clear();
    if (!merges) {
        return;
    }
    // The connections below are direct, so this runs in the thread that saved. It copies the
    // notification into the closure and hands the merge to this context's own queue; the saver
    // does not wait for it unless it is on that queue already.
    const auto merge = [this](const SaveNotification& notification) {
        // A context's own save is in its objects already. This case arises with a parent:
        // childDidSave carries the saving child as its context, so a child hears the saves of its
        // siblings and skips its own.
        if (notification.context == this) {
            return;
        }
        invokeOnQueue([this, notification] { mergeChangesFromContextDidSave(notification); });
    };
    if (m_parentContext) {
        m_mergeConnections.append(
            connect(m_parentContext, &ManagedObjectContext::didSave, this, merge, Qt::DirectConnection));
        m_mergeConnections.append(
            connect(m_parentContext, &ManagedObjectContext::childDidSave, this, merge, Qt::DirectConnection));
    } else if (m_store) {
        m_mergeConnections.append(connect(m_store.get(), &PersistentStore::didSave, this, merge, Qt::DirectConnection));
    }
}

void ManagedObjectContext::perform(std::function<void()> fn)
{
    // The function is queued even when the caller is on the queue, so it runs in a later turn of
    // the event loop; scheduleProcessPendingChanges and the release of held texts depend on that
    // delay. m_queue is the receiver, so Qt drops functions still waiting when m_queue is deleted.
    QMetaObject::invokeMethod(
        m_queue, [this, fn = std::move(fn)] { runSerialised(fn); }, Qt::QueuedConnection);
}

void ManagedObjectContext::runSerialised(const std::function<void()>& fn)
{
    // The lock keeps a function that performAndWait runs on the caller's thread apart from those
    // the worker thread runs. While fn runs, m_executingThread names the running thread, which
    // makes isOnQueue() true there. The former value is put back afterwards rather than null.
    QMutexLocker locker(&m_executionLock);
    QThread* previous = m_executingThread.exchange(QThread::currentThread());
    fn();
    m_executingThread = previous;
}

void ManagedObjectContext::performAndWait(const std::function<void()>& fn)
{
    // A nested call runs fn directly. For a private queue this also keeps it from asking for the
    // execution lock that its own outer call holds; for the main queue a blocking call to the
    // caller's own thread would never return.
    if (isOnQueue()) {
        fn();
        return;
    }
    // A private context lends its queue to the caller: fn runs on the calling thread under the
    // lock, with no switch to the worker. Code in fn must therefore not assume that it runs on the
    // worker thread.
    if (m_type == ConcurrencyType::PrivateQueue) {
        runSerialised(fn);
        return;
    }
    // Main-queue work does need its own thread, so the caller blocks until that thread's event
    // loop gets to fn. The caller must hold nothing the main thread may be waiting for.
    QMetaObject::invokeMethod(m_queue, fn, Qt::BlockingQueuedConnection);
}

bool ManagedObjectContext::isOnQueue() const
{
    // Two ways to be on the queue: being in the thread m_queue lives in, or being the thread that
    // runSerialised is lending the queue to at this moment. The second is why the answer can
    // change for one and the same thread.
    return m_queue->thread() == QThread::currentThread() || m_executingThread.load() == QThread::currentThread();
}

void ManagedObjectContext::invokeOnQueue(std::function<void()> fn)
{
    // On the queue fn has finished when this returns; from elsewhere it has only been posted.
    // Callers may not rely on the result being there.
    if (isOnQueue()) {
        fn();
    } else {
        perform(std::move(fn));
    }
}

ObjectSource* ManagedObjectContext::source() const
{
    // The parent is asked first because a child has m_store set as well. Reading past the parent
    // would miss its unsaved changes. The answer is null when neither is set, so callers make sure
    // of a model or a registered object before they use it.
    if (m_parentContext) {
        return m_parentContext.data();
    }
    return m_store.get();
}

// ---- objects

ManagedObject* ManagedObjectContext::createObject(const ManagedObjectID& objectID, const ObjectSnapshot* snapshot)
{
    // The model picks the class for the entity. Context and ID are set before fill(), because
    // fill() finds the entity, and so the number of slots, through the ID. A caller that passes no
    // snapshot gets a fault.
    std::unique_ptr<ManagedObject> object = m_model->makeObject(*objectID.entity());
    object->m_context = this;
    object->m_objectID = objectID;
    // A fault gets its slots when it is filled.
    if (snapshot) {
        fill(object.get(), *snapshot);
    }
    // m_objects takes the ownership and m_registered merely points at the object. That is why an
    // object taken out of the registry after its deletion is still at its address.
    ManagedObject* raw = object.get();
    m_objects.push_back(std::move(object));
    m_registered.insert(objectID, raw);
    // The row is back (merged from elsewhere): the new object stands for it from now on.
    m_invalidated.remove(objectID);
    return raw;
}

Result<ManagedObject*> ManagedObjectContext::insertNewObject(const QString& entityName)
{
    if (!m_model) {
        return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("The context has no store.")));
    }
    const EntityDescription* entity = m_model->entityNamed(entityName);
    if (!entity) {
        return Unexpected(
            storeError(StoreError::InvalidRequest, QStringLiteral("The model has no entity %1.").arg(entityName)));
    }
    if (entity->isAbstract()) {
        return Unexpected(
            storeError(StoreError::InvalidRequest, QStringLiteral("The entity %1 is abstract.").arg(entityName)));
    }
    ManagedObject* object = createObject(newObjectID(*entity));
    // Slots are addressed by property index, so there must be one for each property of the entity,
    // relationships included. The resize also makes the list itself: a fault has none to write
    // into.
    object->m_values.resize(entity->properties().size());
    object->m_fault = false;
    object->m_inserted = true;
    // To-many lists start empty when first read (an inserted object has nothing to load).
    for (const PropertyDescription* property : entity->properties()) {
        if (property->isAttribute()) {
            const auto* attribute = static_cast<const AttributeDescription*>(property);
            // Computed and decoded attributes get no default. Their slot stays invalid, which for
            // a decoded one means "not decoded yet"; a default there would be taken for the cached
            // result.
            if (!attribute->isComputed() && attribute->decodedFrom().isEmpty()) {
                object->m_values[property->index()] = attribute->defaultValue();
            }
        }
    }
    m_insertedObjects.insert(object);
    m_pending.inserted.append(object);
    scheduleProcessPendingChanges();
    if (canRegisterUndo()) {
        // The action keeps the ID and looks the object up when it runs, as the other undo actions
        // here do. If the object is no longer registered by then, undo does nothing instead of
        // touching a stale one.
        const ManagedObjectID objectID = object->objectID();
        m_undoManager->registerUndo(this, [this, objectID] {
            if (ManagedObject* inserted = objectRegisteredForID(objectID)) {
                (void)deleteObject(inserted);
            }
        });
    }
    // The hook runs last, when the defaults are in place and the object is in the inserted set.
    // Edits it makes register their undo after the deletion above, so undo takes them back first
    // and then deletes the object.
    object->awakeFromInsert();
    return object;
}

ManagedObject* ManagedObjectContext::objectWithID(const ManagedObjectID& objectID)
{
    // Does not ask the source: an ID that is not registered gives a fault at once, even when no
    // such row exists, and the missing row shows when the fault is fired. Callers that need to
    // know whether the row exists use existingObjectWithID(). A null ID gives nullptr.
    if (objectID.isNull()) {
        return nullptr;
    }
    if (ManagedObject* object = m_registered.value(objectID)) {
        return object;
    }
    return createObject(objectID);
}

ManagedObject* ManagedObjectContext::objectRegisteredForID(const ManagedObjectID& objectID) const
{
    return m_registered.value(objectID);
}

Result<ManagedObject*> ManagedObjectContext::existingObjectWithID(const ManagedObjectID& objectID)
{
    const auto missing = [&] {
        return Unexpected(
            storeError(StoreError::ObjectNotFound,
                       QStringLiteral("The object %1 does not exist.").arg(objectID.uriRepresentation())));
    };
    // An ID made for another model is refused before the source sees it, since its entity
    // description belongs to that other model.
    if (objectID.isNull() || !m_model || objectID.entity()->model() != m_model.get()) {
        return missing();
    }
    if (ManagedObject* object = m_registered.value(objectID)) {
        // A registered fault proves nothing about its row, so it is fired before the flags are
        // read: a row that has gone sets m_invalid just then. An object deleted here but not saved
        // yet also counts as missing.
        fireFault(object);
        if (object->m_invalid || object->m_deleted) {
            return missing();
        }
        return object;
    }
    // Three outcomes are kept apart: a failed read passes on its own error, an empty answer
    // becomes ObjectNotFound, and a row is registered already filled, which spares a second read.
    auto snapshot = source()->snapshotForObjectID(objectID);
    if (!snapshot) {
        return Unexpected(snapshot.error());
    }
    if (!*snapshot) {
        return missing();
    }
    return registerSnapshot(**snapshot);
}

Result<ManagedObjectID> ManagedObjectContext::managedObjectIDForURIRepresentation(const QString& uri) const
{
    if (!m_store) {
        return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("The context has no store.")));
    }
    return m_store->managedObjectIDForURIRepresentation(uri);
}

ManagedObject* ManagedObjectContext::registerSnapshot(const ObjectSnapshot& snapshot)
{
    // The one way for a row that was read to reach an object. An unknown ID gets a new filled
    // object and a fault is filled, both followed by awakeFromFetch(). An object that has its
    // values already is returned as it is and the snapshot is ignored, so a fetch does not
    // overwrite local edits or texts already loaded.
    ManagedObject* object = m_registered.value(snapshot.objectID);
    if (!object) {
        // Born filled: values sized for a fault would only be replaced by the snapshot's.
        object = createObject(snapshot.objectID, &snapshot);
        object->awakeFromFetch();
    } else if (object->m_fault) {
        fill(object, snapshot);
        object->awakeFromFetch();
    }
    return object;
}

void ManagedObjectContext::fill(ManagedObject* object, const ObjectSnapshot& snapshot)
{
    // Shares the snapshot's list: resizing a shared list copies it even to the same size.
    object->m_values = snapshot.values;
    // Readers index the slots without a length check of their own, so a snapshot with fewer values
    // than the entity has properties is padded with invalid ones here.
    if (object->m_values.size() != object->entityOf()->properties().size()) {
        object->m_values.resize(object->entityOf()->properties().size());
    }
    // A parent hands its values on as they are (snapshotOf), transient values and to-many slots
    // included: those are each context's own and are blanked here, so that the list is copied at
    // most once, here or at the first change, and not once in the parent and again here.
    if (m_parentContext) {
        for (const PropertyDescription* property : object->entityOf()->properties()) {
            const bool own = property->isAttribute()
                                 ? static_cast<const AttributeDescription*>(property)->isTransient()
                                 : static_cast<const RelationshipDescription*>(property)->isToMany();
            // The slot is tested through at() first, because writing through operator[] copies a
            // list that is still shared with the snapshot. When the slots are blank already the
            // list stays shared.
            if (own && object->m_values.at(property->index()).isValid()) {
                object->m_values[property->index()] = QVariant();
            }
        }
    }
    object->m_version = snapshot.version;
    object->m_fault = false;
    object->m_invalid = false;
    // m_filledObjects is set only while visitInBatches() runs. It collects what that pass filled,
    // so that the pass can turn those objects back into faults and leave alone the ones that had
    // values before.
    if (m_filledObjects) {
        m_filledObjects->append(object);
    }
}

void ManagedObjectContext::fireFault(const ManagedObject* object)
{
    // Fills the object's slots on first use: with its neighbours if there are some to read,
    // otherwise by itself. After the call the object is no longer a fault, with values or with nil
    // ones, so callers may index m_values right away. The object is const because plain reads end
    // up here too.
    if (!object->m_fault) {
        return;
    }
    auto* mutableObject = const_cast<ManagedObject*>(object);
    if (fireFaultInBatch(object)) {
        return;
    }
    auto snapshot = source()->snapshotForObjectID(object->objectID());
    if (!snapshot || !*snapshot) {
        // The row has gone (deleted elsewhere): the object keeps nil values and is marked invalid.
        qCWarning(lcStore) << "Fault for a missing object" << object->objectID().uriRepresentation();
        // The slots are made although there is nothing to put in them: getters index them once the
        // object is no fault. Clearing m_fault also keeps later reads from asking for the missing
        // row again. awakeFromFetch() is not called, as nothing was fetched.
        mutableObject->m_values.resize(object->entityOf()->properties().size());
        mutableObject->m_fault = false;
        mutableObject->m_invalid = true;
        return;
    }
    fill(mutableObject, **snapshot);
    mutableObject->awakeFromFetch();
}

// A pass over a long list (the library snapshot a close writes) fills its members one after the
// other: the fault's registered neighbours that are faults too are read with it, a query per batch
// rather than per object (snapshot_bench: 100,000 items 12.5 s down to 9.2 s, the close of a
// 10 x 2,000 library after one edit 3.0 s down to 2.1 s). A child context reads them from its
// parent the same way, a call per batch (an item added in a script's child context renumbers
// the whole feed there: automation_bench add-item-child).
bool ManagedObjectContext::fireFaultInBatch(const ManagedObject* object)
{
    constexpr qsizetype BatchSize = 256;
    constexpr qint64 BatchReach = 2 * BatchSize;
    // An inserted object has no row to read. Without a source there is nothing to batch either,
    // and the caller goes on to its own path.
    if ((!m_parentContext && !m_store) || object->m_inserted) {
        return false;
    }
    // The object asked for comes first and counts towards the 256, so at most 255 neighbours join
    // it.
    QList<ManagedObjectID> objectIDs{object->objectID()};
    m_registered.visitNeighbours(object->objectID(), BatchReach, [&](const ManagedObject* neighbour) {
        // Neighbours must be of exactly the same entity, not of a related one. Inserted and
        // invalid objects are left out, since the source has no row for them.
        if (neighbour->m_fault && !neighbour->m_inserted && !neighbour->m_invalid &&
            neighbour->entityOf() == object->entityOf()) {
            objectIDs.append(neighbour->objectID());
        }
        return objectIDs.size() < BatchSize;
    });
    // With no neighbour to share the read, the batch would be a query for one object. False sends
    // fireFault() to its single read, which also deals with a missing row.
    if (objectIDs.size() == 1) {
        return false;
    }
    auto snapshots = source()->snapshotsForObjectIDs(objectIDs);
    if (!snapshots) {
        qCWarning(lcStore) << "Reading faults failed:" << snapshots.error().debugDescription();
        return false;
    }
    for (const ObjectSnapshot& snapshot : std::as_const(*snapshots)) {
        // registerSnapshot() and not fill(): an awakeFromFetch() hook earlier in this loop may
        // have filled a later member of the batch, and may have changed it. Such an object is
        // skipped instead of being filled a second time.
        registerSnapshot(snapshot);
    }
    // A row that was not there leaves the object a fault: its own read marks it invalid.
    return !object->m_fault;
}

QVariant ManagedObjectContext::loadAttribute(const ManagedObject* object, int index)
{
    // The index must be that of an attribute, since it is cast without a check, and the object
    // must have been filled, since the value goes into its slot. Once it is there the slot no
    // longer counts as unloaded, and later reads do not come here.
    const auto* attribute = static_cast<const AttributeDescription*>(object->entityOf()->properties().at(index));
    const QVariant value = attribute->isLoadedOnAccess() && !m_parentContext && m_store
                               ? loadTextInBatch(object, attribute)
                               : sourceAttributeValue(object, index);
    object->m_values[index] = value;
    return value;
}

// A feed written out (the writer's statement count in tst_feedxmlwriter) or a screen of the items
// list (items_list_bench select-feed) reads the texts of many items one after the other: each read
// fetches the text for the item's filled neighbours too, a query per batch rather than per item.
// The neighbours' texts are held apart, not put in their slots, and let go of at the end of the
// event-loop turn: what nobody reads is not kept.
QVariant ManagedObjectContext::loadTextInBatch(const ManagedObject* object, const AttributeDescription* attribute)
{
    constexpr qsizetype BatchSize = 256;
    constexpr qint64 BatchReach = 4 * BatchSize;
    // The batch is limited in number and in total length: 256 objects and 1 << 20 = 1,048,576
    // units of length. The length of the text asked for is not counted, so a very long one does
    // not keep its neighbours out.
    constexpr qint64 BatchLength = 1 << 20;
    // Read first: a save that lands meanwhile makes the batch count as older than it is, never newer.
    const quint64 changeCount = m_store->changeCount();
    // Texts held from an earlier batch are asked for first, together with the store's current
    // change count, so that one read before a save is not mistaken for the present text. The held
    // text is taken, as the caller is about to put it in the slot.
    if (std::optional<QVariant> held = m_prefetchedTexts.take(object->objectID(), attribute, changeCount)) {
        return *held;
    }
    const int index = attribute->index();
    QList<ManagedObjectID> objectIDs{object->objectID()};
    qint64 length = 0;
    m_registered.visitNeighbours(object->objectID(), BatchReach, [&](const ManagedObject* neighbour) {
        // Only texts still to be read from the store: not those of faults (their rows are not read),
        // of new objects, or of rows deleted by a save.
        if (neighbour->m_fault || neighbour->m_inserted || neighbour->m_invalid ||
            neighbour->entityOf()->properties().value(index) != attribute) {
            return true;
        }
        const QVariant& slot = neighbour->m_values.at(index);
        // A slot that is loaded already, or was changed here, holds its own text and needs no
        // read. The cast on the line that reads the length is valid only after this test.
        if (!isUnloaded(slot)) {
            return true;
        }
        const qint64 neighbourLength = static_cast<const UnloadedValue*>(slot.constData())->length;
        // A text that would pass the limit is skipped, but the visit goes on to shorter ones. With
        // 600,000 gathered, one of 500,000 would make 1,100,000 and is left out; one of 400,000
        // after it makes 1,000,000 and joins.
        if (neighbourLength < 0 || length + neighbourLength > BatchLength) {
            return true;
        }
        length += neighbourLength;
        objectIDs.append(neighbour->objectID());
        return objectIDs.size() < BatchSize;
    });
    // No neighbour qualified, so the plain single read is used and nothing is held.
    if (objectIDs.size() == 1) {
        return sourceAttributeValue(object, index);
    }
    auto values = m_store->attributeValues(objectIDs, *attribute);
    if (!values) {
        qCWarning(lcStore) << values.error().debugDescription();
        return QVariant();
    }
    QHash<ManagedObjectID, QVariant> texts;
    texts.reserve(objectIDs.size() - 1);
    // Starts at 1: position 0 is the object asked for. Its text is returned below and goes into
    // its slot, so holding it as well would keep it twice.
    for (qsizetype position = 1; position < objectIDs.size(); ++position) {
        // A row that is gone answers nil, as its own read would.
        texts.insert(objectIDs.at(position), values->value(objectIDs.at(position)));
    }
    m_prefetchedTexts.hold(attribute, changeCount, std::move(texts));
    // One release is posted per turn, however many batches are read in it. The flag is cleared
    // inside the posted function, so the next batch after that posts again. Since perform()
    // queues, a loop that reads many texts in one go still finds them.
    if (!m_prefetchedTextsRelease) {
        m_prefetchedTextsRelease = true;
        perform([this] {
            m_prefetchedTextsRelease = false;
            m_prefetchedTexts.clear();
        });
    }
    return values->value(object->objectID());
}

QVariant ManagedObjectContext::sourceAttributeValue(const ManagedObject* object, int index)
{
    const auto* attribute = static_cast<const AttributeDescription*>(object->entityOf()->properties().at(index));
    // In a child context the source is the parent, which answers with its own current value if it
    // has the object registered, unsaved edits included. A failed read is logged and answers nil.
    auto value = source()->attributeValue(object->objectID(), *attribute);
    if (!value) {
        qCWarning(lcStore) << value.error().debugDescription();
        return QVariant();
    }
    return *value;
}

QList<ManagedObjectID>& ManagedObjectContext::loadList(const ManagedObject* object,
                                                       const RelationshipDescription* relationship)
{
    const int index = relationship->index();
    // The lists live in the object's tracking record and not in its slots. The result is a
    // reference into that record, so writing through it changes the object's list. Callers that
    // need the old content after a change, such as setToMany(), take a copy first.
    if (QList<ManagedObjectID>* list = object->tracked().lists.find(index)) {
        return *list;
    }
    QList<ManagedObjectID> objectIDs;
    // An inserted object has no row whose relations could be read, so its list begins empty and is
    // stored as loaded.
    if (!object->m_inserted) {
        auto loaded = source()->relatedObjectIDs(object->objectID(), *relationship);
        if (loaded) {
            objectIDs = *loaded;
        } else {
            // Not cached as empty: a later access reads again, and no save may write what was
            // built on a list that could not be read.
            qCWarning(lcStore) << loaded.error().debugDescription();
            // The first failure is kept and later ones do not replace it; save() refuses with it.
            // m_unreadList stands in for every list that could not be read, and a caller may have
            // written into it, so it is emptied before it is handed out again.
            m_readFailure = m_readFailure.value_or(loaded.error());
            m_unreadList.clear();
            return m_unreadList;
        }
    }
    return object->tracked().lists.insert(index, objectIDs);
}

ObjectSnapshot ManagedObjectContext::snapshotOf(const ManagedObject* object)
{
    // The fault is fired first so that the child gets values and a version, not an empty list.
    // Copying the QList shares its data, so a snapshot costs no copy until one side changes a
    // slot.
    fireFault(object);
    // Shared as they are: the child that reads them blanks what is only this context's (fill).
    return ObjectSnapshot{object->objectID(), object->m_values.list(), object->m_version};
}

// ---- changes

bool ManagedObjectContext::canRegisterUndo() const
{
    // m_suppressUndo is a counter rather than a flag, so that stretches that suppress undo can
    // nest: each raises it and lowers it again, and registration comes back with the last one.
    return m_undoManager && m_suppressUndo == 0 && m_undoManager->isUndoRegistrationEnabled();
}

void ManagedObjectContext::willChange(ManagedObject* object, int index, const QVariant& oldValue, bool registerUndo)
{
    // Must run before the slot or list is written. Only the first change since the last save is
    // recorded: a title that goes from A to B to C keeps A, which is what rollback() puts back.
    // Inserted objects have no saved values, so they record none and rely on being in the inserted
    // set.
    if (!object->m_inserted && !object->trackedOrNone().committed.contains(index)) {
        object->tracked().committed.insert(index, oldValue);
    }
    // A deleted object is not listed as updated as well, or the save request would name it twice,
    // once to write and once to remove.
    if (!object->m_inserted && !object->m_deleted) {
        m_updatedObjects.insert(object);
    }
    if (registerUndo && canRegisterUndo()) {
        const ManagedObjectID objectID = object->objectID();
        const PropertyDescription* property = object->entityOf()->properties().at(index);
        m_undoManager->registerUndo(this, [this, objectID, property, oldValue] {
            if (ManagedObject* target = objectRegisteredForID(objectID)) {
                // Undo goes back through setProperty(), which registers the opposite change in
                // turn and updates the other side of a relationship. Writing the slot directly
                // would do neither.
                if (auto restored = setProperty(target, property, oldValue); !restored) {
                    qCWarning(lcStore) << "Undo failed:" << restored.error().debugDescription();
                }
            }
        });
    }
}

void ManagedObjectContext::willChangeList(ManagedObject* object, const RelationshipDescription* relationship,
                                          const QList<ManagedObjectID>& list, bool registerUndo,
                                          std::function<void(ManagedObject*)> undo)
{
    // The committed list is kept once per save; the undo action holds only what this edit changed,
    // so that many edits of a long list cost their own size, not the list's each time.
    willChange(object, relationship->index(), QVariant::fromValue(list), false);
    if (registerUndo && canRegisterUndo()) {
        const ManagedObjectID objectID = object->objectID();
        m_undoManager->registerUndo(this, [this, objectID, undo = std::move(undo)] {
            if (ManagedObject* target = objectRegisteredForID(objectID)) {
                undo(target);
            }
        });
    }
}

void ManagedObjectContext::didChange(ManagedObject* object, const PropertyDescription* property)
{
    // Inserted objects are already listed in the event as inserted, so their single keys are not
    // collected. They still reach the observers at the end.
    if (!object->m_inserted) {
        // Names are looked up once per event, not per change.
        const int index = property->index();
        // A different event number means that the bits belong to an event that is closed. They are
        // reset here, on the first change of the new event, which is what allows
        // processPendingChanges() to leave closed objects untouched.
        if (object->tracked().pendingEvent != m_pendingEvent) {
            object->tracked().pendingEvent = m_pendingEvent;
            object->tracked().pendingKeys = 0;
        }
        // The object joins the list on its first change in this event, so this test has to come
        // before the key is added below. Both stores are asked because a change above index 63
        // leaves pendingKeys at 0.
        if (object->tracked().pendingKeys == 0 &&
            (m_pendingUpdatedKeys.isEmpty() || !m_pendingUpdatedKeys.contains(object))) {
            m_pendingUpdated.append(object);
        }
        // One bit per property: index 3 sets bit 3, the value 8. Index 70 does not fit in 64 bits
        // and goes to the object's list in m_pendingUpdatedKeys, where it is kept once however
        // often it changes.
        if (index < 64) {
            object->tracked().pendingKeys |= quint64(1) << index;
        } else {
            QList<int>& indexes = m_pendingUpdatedKeys[object];
            if (!indexes.contains(index)) {
                indexes.append(index);
            }
        }
    }
    // Observers hear of the change at once and by key, while the event that sums up all changes
    // waits for a later turn. An observer may therefore see a half-finished series of edits; a
    // receiver of the event does not, if the series ends in one turn.
    scheduleProcessPendingChanges();
    notifyObservers(object, property->name());
}

Result<void> ManagedObjectContext::setProperty(ManagedObject* object, const PropertyDescription* property,
                                               const QVariant& value)
{
    // The untyped way in, used for undo and for values that come without a static type. The value
    // is checked and converted first, and an error is returned before anything has changed. The
    // typed setters it ends in do no checks of this kind.
    if (property->isAttribute()) {
        const auto* attribute = static_cast<const AttributeDescription*>(property);
        auto coerced = attribute->coerce(value);
        if (!coerced) {
            return Unexpected(coerced.error());
        }
        setAttribute(object, attribute, *coerced, true);
        return ok();
    }
    const auto* relationship = static_cast<const RelationshipDescription*>(property);
    // Relationship values may be given as objects or as IDs; undo passes IDs, because those are
    // what the slots and lists hold. An ID that is not registered gives a fault without a read.
    // Other types give null.
    const auto objectFrom = [this](const QVariant& element) -> ManagedObject* {
        if (element.metaType() == QMetaType::fromType<ManagedObject*>()) {
            return element.value<ManagedObject*>();
        }
        if (element.metaType() == QMetaType::fromType<ManagedObjectID>()) {
            return objectWithID(element.value<ManagedObjectID>());
        }
        return nullptr;
    };
    // A null target is not wrong here. For a to-one relationship it means "clear"; the to-many
    // branch refuses null elements by itself.
    const auto wrongDestination = [&](const ManagedObject* target) {
        return target &&
               (target->m_context != this || !target->entity().isKindOfEntity(relationship->destinationEntity()));
    };
    if (!relationship->isToMany()) {
        ManagedObject* target = objectFrom(value);
        // A valid value that gives no object is refused, for example a text, instead of being
        // taken as "clear". An invalid variant or a null ManagedObject* does clear the
        // relationship.
        if ((value.isValid() && !target && !value.isNull() &&
             value.metaType() != QMetaType::fromType<ManagedObject*>()) ||
            wrongDestination(target)) {
            return Unexpected(storeError(
                StoreError::InvalidRequest,
                QStringLiteral("%1.%2 cannot hold this value").arg(object->entity().name(), relationship->name())));
        }
        setToOne(object, relationship, target, true, true);
        return ok();
    }
    // Each element is checked before the list is set, so one unsuitable element leaves the
    // relationship as it was. An invalid value yields no elements and so empties the relationship.
    QList<ManagedObjectID> objectIDs;
    QVariantList elements;
    if (value.metaType() == QMetaType::fromType<QList<ManagedObject*>>()) {
        for (ManagedObject* element : value.value<QList<ManagedObject*>>()) {
            elements.append(QVariant::fromValue(element));
        }
    } else if (value.metaType() == QMetaType::fromType<QList<ManagedObjectID>>()) {
        for (const ManagedObjectID& element : value.value<QList<ManagedObjectID>>()) {
            elements.append(QVariant::fromValue(element));
        }
    } else if (value.isValid()) {
        elements = value.toList();
    }
    for (const QVariant& element : std::as_const(elements)) {
        ManagedObject* target = objectFrom(element);
        if (!target || wrongDestination(target)) {
            return Unexpected(storeError(
                StoreError::InvalidRequest,
                QStringLiteral("%1.%2 cannot hold this value").arg(object->entity().name(), relationship->name())));
        }
        // Repeats are dropped and the first place is kept: a, b, a becomes a, b. The membership
        // sets and the removal by indexOf() both count on a member being listed once.
        if (!objectIDs.contains(target->objectID())) {
            objectIDs.append(target->objectID());
        }
    }
    setToMany(object, relationship, objectIDs, true, true);
    return ok();
}

void ManagedObjectContext::setAttribute(ManagedObject* object, const AttributeDescription* attribute,
                                        const QVariant& value, bool registerUndo)
{
    const int index = attribute->index();
    fireFault(object);
    if (attribute->isComputed()) {
        return;
    }
    // The old value is needed in full, for the comparison, for undo and as the committed value. A
    // text that is still unloaded is therefore read before it is replaced; otherwise undo would
    // put back a marker and not the text.
    QVariant current = object->m_values.at(index);
    if (isUnloaded(current)) {
        current = loadAttribute(object, index);
    }
    // A URL kept as text is remembered (for undo and the saved values) as the URL it stands for.
    current = StoreValue::readValue(*attribute, current);
    // Validity is compared as well, so nil and a valid value are not taken for equal. An unchanged
    // value ends here: it marks no object as updated, registers no undo and wakes no observer.
    if (current == value && current.isValid() == value.isValid()) {
        return;
    }
    if (attribute->isTransient()) {
        // In-memory values and decoder caches: observed, but not a change to save or undo.
        object->m_values[index] = value;
        notifyObservers(object, attribute->name());
        return;
    }
    willChange(object, index, current, registerUndo);
    object->m_values[index] = value;
    // Drop decoded values that came from this attribute.
    for (const AttributeDescription* other : object->entityOf()->decodedAttributes()) {
        if (other->decodedFrom() == attribute->name()) {
            object->m_values[other->index()] = QVariant();
            notifyObservers(object, other->name());
        }
    }
    didChange(object, attribute);
}

void ManagedObjectContext::setToOne(ManagedObject* object, const RelationshipDescription* relationship,
                                    ManagedObject* target, bool maintainInverse, bool registerUndo)
{
    const int index = relationship->index();
    fireFault(object);
    const QVariant current = object->m_values.at(index);
    const ManagedObjectID oldID = current.isValid() ? current.value<ManagedObjectID>() : ManagedObjectID();
    const ManagedObjectID newID = target ? target->objectID() : ManagedObjectID();
    // Setting the present target again does nothing. That also ends the work early when the other
    // side of a relationship has already been brought in line.
    if (oldID == newID && oldID.isNull() == newID.isNull()) {
        return;
    }
    // This side is written first and then the inverse: for an item that moves from feed A to feed
    // B, its slot becomes B, A's list loses it and B's list gains it. The inverse calls do not
    // maintain the inverse in turn, or the two sides would call each other without end.
    willChange(object, index, current, registerUndo);
    object->m_values[index] = idVariant(newID);
    didChange(object, relationship);
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    if (!maintainInverse || !inverse) {
        return;
    }
    if (!oldID.isNull()) {
        removeInverse(relatedObject(oldID), inverse, object);
    }
    if (target) {
        addInverse(target, inverse, object);
    }
}

void ManagedObjectContext::setToMany(ManagedObject* object, const RelationshipDescription* relationship,
                                     const QList<ManagedObjectID>& objectIDs, bool maintainInverse, bool registerUndo)
{
    const int index = relationship->index();
    fireFault(object);
    // A copy, not the reference that loadList() returns: the list is replaced below, while the old
    // content is still needed to find out who left.
    const QList<ManagedObjectID> current = loadList(object, relationship);
    if (current == objectIDs) {
        return;
    }
    willChange(object, index, QVariant::fromValue(current), registerUndo);
    object->tracked().lists[index] = objectIDs;
    // The membership set belongs to the old list. It is dropped, not updated, and
    // insertIntoToMany() builds it again when it next needs one.
    object->tracked().listMembers.remove(index);
    didChange(object, relationship);
    const RelationshipDescription* inverse = relationship->inverseRelationship();
    if (!maintainInverse || !inverse) {
        return;
    }
    // Only the difference touches the other side. From a, b, c to b, c, d, just a loses this
    // object and d gains it. A mere reordering changes the list but none of the members. The sets
    // keep a long list from being searched once per member.
    const QSet<ManagedObjectID> before(current.begin(), current.end());
    const QSet<ManagedObjectID> after(objectIDs.begin(), objectIDs.end());
    for (const ManagedObjectID& objectID : current) {
        if (!after.contains(objectID)) {
            removeInverse(relatedObject(objectID), inverse, object);
        }
    }
    for (const ManagedObjectID& objectID : objectIDs) {
        if (!before.contains(objectID)) {
            addInverse(relatedObject(objectID), inverse, object);
        }
    }
}

void ManagedObjectContext::insertIntoToMany(ManagedObject* object, const RelationshipDescription* relationship,
                                            ManagedObject* member, qsizetype position, bool maintainInverse,
                                            bool registerUndo)
{
    // Undo passes the result of a lookup here, which is null when the member is no longer
    // registered; the action then has no effect.
    if (!member) {
        return;
    }
    const int index = relationship->index();
    fireFault(object);
    QList<ManagedObjectID>& list = loadList(object, relationship);
    // The set answers "already a member?" without a search through the list, which matters when
    // many objects are added to a long one. It is made on the first insertion and must be kept in
    // step with the list by whoever changes the list.
    QSet<ManagedObjectID>* membersIt = object->tracked().listMembers.find(index);
    if (!membersIt) {
        membersIt = &object->tracked().listMembers.insert(index, QSet<ManagedObjectID>(list.begin(), list.end()));
    }
    const bool alreadyMember = membersIt->contains(member->objectID());
    // A negative position means "no place asked for". An object that is already a member is then
    // left where it is, and in an unordered relationship a place has no meaning at all.
    if (alreadyMember && (position < 0 || !relationship->isOrdered())) {
        return;
    }
    if (alreadyMember) {
        const qsizetype from = list.indexOf(member->objectID());
        // A move ends at an existing place, so the limit is the last index: in a list of 4,
        // position 9 becomes 3. Moving a from 0 to 2 in a, b, c, d gives b, c, a, d, and undo
        // moves it back to 0. The membership and the inverse stay as they are.
        const qsizetype to = std::clamp<qsizetype>(position, 0, list.size() - 1);
        if (from == to) {
            return;
        }
        const ManagedObjectID memberID = member->objectID();
        willChangeList(object, relationship, list, registerUndo,
                       [this, relationship, memberID, from](ManagedObject* target) {
                           insertIntoToMany(target, relationship, objectRegisteredForID(memberID), from, true, true);
                       });
        list.move(from, to);
        didChange(object, relationship);
        return;
    }
    const ManagedObjectID memberID = member->objectID();
    willChangeList(object, relationship, list, registerUndo, [this, relationship, memberID](ManagedObject* target) {
        removeFromToMany(target, relationship, objectRegisteredForID(memberID), true, true);
    });
    // A new member may also go one past the end: in a list of 3, position 3 or more appends, as
    // does a negative one. Removing by ID undoes both, so the action need not remember the
    // position.
    if (position < 0 || position >= list.size()) {
        list.append(member->objectID());
    } else {
        list.insert(position, member->objectID());
    }
    membersIt->insert(member->objectID());
    didChange(object, relationship);
    if (maintainInverse && relationship->inverseRelationship()) {
        addInverse(member, relationship->inverseRelationship(), object);
    }
}

void ManagedObjectContext::removeFromToMany(ManagedObject* object, const RelationshipDescription* relationship,
                                            ManagedObject* member, bool maintainInverse, bool registerUndo)
{
    if (!member) {
        return;
    }
    const int index = relationship->index();
    fireFault(object);
    QList<ManagedObjectID>& list = loadList(object, relationship);
    // The place is remembered for undo, so that an ordered list gets its member back where it was
    // and not at the end. An object that is no member ends the call without a change.
    const qsizetype at = list.indexOf(member->objectID());
    if (at < 0) {
        return;
    }
    const ManagedObjectID memberID = member->objectID();
    willChangeList(object, relationship, list, registerUndo, [this, relationship, memberID, at](ManagedObject* target) {
        insertIntoToMany(target, relationship, objectRegisteredForID(memberID), at, true, true);
    });
    list.removeAt(at);
    // The set is there only if something was inserted since the list was last replaced. If it is
    // missing there is nothing to keep in step, and none is made for a removal.
    if (QSet<ManagedObjectID>* membersIt = object->tracked().listMembers.find(index)) {
        membersIt->remove(member->objectID());
    }
    didChange(object, relationship);
    if (maintainInverse && relationship->inverseRelationship()) {
        removeInverse(member, relationship->inverseRelationship(), object);
    }
}

void ManagedObjectContext::addInverse(ManagedObject* holder, const RelationshipDescription* inverse,
                                      ManagedObject* member)
{
    // Brings the other side in line after the caller has written its own. No undo is registered
    // here: undoing the caller's change runs the inverse again. In a to-many inverse the member is
    // appended, and a member already listed is left alone.
    if (inverse->isToMany()) {
        insertIntoToMany(holder, inverse, member, -1, false, false);
        return;
    }
    // holder now belongs to member: detach it from whatever it pointed to before.
    fireFault(holder);
    const QVariant current = holder->m_values.at(inverse->index());
    const ManagedObjectID previous = current.isValid() ? current.value<ManagedObjectID>() : ManagedObjectID();
    // A to-one side can hold one owner. If an item of feed A is added to feed B's list, A's list
    // must lose it here, or both feeds would list it while its slot names B. When the slot already
    // names this member there is no former owner to tell.
    if (!previous.isNull() && previous != member->objectID() && inverse->inverseRelationship()) {
        removeInverse(relatedObject(previous), inverse->inverseRelationship(), holder);
    }
    setToOne(holder, inverse, member, false, false);
}

void ManagedObjectContext::removeInverse(ManagedObject* holder, const RelationshipDescription* inverse,
                                         ManagedObject* member)
{
    if (!holder) {
        return;
    }
    if (inverse->isToMany()) {
        removeFromToMany(holder, inverse, member, false, false);
        return;
    }
    fireFault(holder);
    const QVariant current = holder->m_values.at(inverse->index());
    // The slot is cleared only while it still names this member. If it has been pointed at another
    // object in the meantime, clearing it would break that newer link.
    if (current.isValid() && current.value<ManagedObjectID>() == member->objectID()) {
        setToOne(holder, inverse, nullptr, false, false);
    }
}

Result<void> ManagedObjectContext::deleteObject(ManagedObject* object)
{
    // Deleting twice, or deleting null, is no error. The undo and redo actions can therefore call
    // this without looking at the object's state first.
    if (!object || object->m_deleted || object->m_invalid) {
        return ok();
    }
    if (object->m_context != this) {
        return Unexpected(
            storeError(StoreError::InvalidRequest, QStringLiteral("The object belongs to another context.")));
    }
    // Everything the cascade rules reach goes with the object.
    QList<ManagedObject*> closure{object};
    QSet<ManagedObject*> inClosure{object};
    for (qsizetype position = 0; position < closure.size(); ++position) {
        ManagedObject* current = closure.at(position);
        fireFault(current);
        for (const RelationshipDescription* relationship : current->entityOf()->relationships()) {
            if (relationship->deleteRule() != DeleteRule::Cascade) {
                continue;
            }
            const QList<ManagedObject*> targets =
                relationship->isToMany() ? current->toManyObjects(relationship->index())
                                         : QList<ManagedObject*>{current->toOneObject(relationship->index())};
            for (ManagedObject* target : targets) {
                if (target && !target->m_deleted && !inClosure.contains(target)) {
                    inClosure.insert(target);
                    closure.append(target);
                }
            }
        }
    }
    // Deny is checked once the closure is complete, since an object that goes too does not stand
    // in the way. Nothing has been changed up to here, so a refusal leaves the context as it was.
    for (ManagedObject* current : std::as_const(closure)) {
        for (const RelationshipDescription* relationship : current->entityOf()->relationships()) {
            if (relationship->deleteRule() != DeleteRule::Deny) {
                continue;
            }
            const QList<ManagedObject*> targets =
                relationship->isToMany() ? current->toManyObjects(relationship->index())
                                         : QList<ManagedObject*>{current->toOneObject(relationship->index())};
            for (ManagedObject* target : targets) {
                if (target && !target->m_deleted && !inClosure.contains(target)) {
                    return Unexpected(
                        storeError(StoreError::ValidationRelationshipDeniedDelete,
                                   QStringLiteral("%1 cannot be deleted while its %2 holds objects.")
                                       .arg(current->entity().name(), relationship->name()))
                            .setUserInfoValue(QStringLiteral("NSValidationErrorKey"), relationship->name()));
                }
            }
        }
    }
    // Undo restores each object as it is now; it runs after the relationship changes below are undone.
    if (canRegisterUndo()) {
        for (ManagedObject* current : std::as_const(closure)) {
            PropertyMap<QList<ManagedObjectID>> lists;
            for (const RelationshipDescription* relationship : current->entityOf()->relationships()) {
                if (relationship->isToMany()) {
                    // Lists that were not read yet are loaded now, while the row is still there:
                    // after the deletion is saved they could not be read, and undo would bring the
                    // object back without its members.
                    lists.insert(relationship->index(), loadList(current, relationship));
                }
            }
            const ManagedObjectID objectID = current->objectID();
            // Undo inserts the object again with these values: what was not read yet is read now.
            for (qsizetype index = 0; index < current->m_values.size(); ++index) {
                if (isUnloaded(current->m_values.at(index))) {
                    loadAttribute(current, static_cast<int>(index));
                }
            }
            const QList<QVariant> values = current->m_values.list();
            const bool wasInserted = current->m_inserted;
            m_undoManager->registerUndo(this, [this, objectID, values, lists, wasInserted] {
                restoreDeleted(objectID, values, lists, wasInserted);
            });
        }
        // Ordered lists that lose a member get their order back, not the member appended.
        for (ManagedObject* current : std::as_const(closure)) {
            for (const RelationshipDescription* relationship : current->entityOf()->relationships()) {
                const RelationshipDescription* inverse = relationship->inverseRelationship();
                if (relationship->deleteRule() == DeleteRule::NoAction || !inverse || !inverse->isOrdered()) {
                    continue;
                }
                const QList<ManagedObject*> holders =
                    relationship->isToMany() ? current->toManyObjects(relationship->index())
                                             : QList<ManagedObject*>{current->toOneObject(relationship->index())};
                for (ManagedObject* holder : holders) {
                    if (!holder || inClosure.contains(holder)) {
                        continue;
                    }
                    const ManagedObjectID holderID = holder->objectID();
                    const QList<ManagedObjectID> order = loadList(holder, inverse);
                    m_undoManager->registerUndo(this, [this, holderID, inverse, order] {
                        if (ManagedObject* restored = objectRegisteredForID(holderID)) {
                            setToMany(restored, inverse, order, true, true);
                        }
                    });
                }
            }
        }
    }
    // The hook runs for the whole closure before any relationship is cut, so that each object can
    // still reach its relations, including those that are deleted with it.
    for (ManagedObject* current : std::as_const(closure)) {
        current->prepareForDeletion();
    }
    for (ManagedObject* current : std::as_const(closure)) {
        for (const RelationshipDescription* relationship : current->entityOf()->relationships()) {
            if (relationship->deleteRule() == DeleteRule::NoAction) {
                continue;
            }
            if (relationship->isToMany()) {
                // toManyObjects() returns its own list, so removing members while walking it is
                // fine. Links between two objects of the closure are left standing: both go
                // together, and restoring them needs those values. The edits here register their
                // own undo.
                for (ManagedObject* target : current->toManyObjects(relationship->index())) {
                    if (target && !inClosure.contains(target)) {
                        removeFromToMany(current, relationship, target, true, true);
                    }
                }
            } else {
                ManagedObject* target = current->toOneObject(relationship->index());
                if (target && !inClosure.contains(target)) {
                    setToOne(current, relationship, nullptr, true, true);
                }
            }
        }
    }
    for (ManagedObject* current : std::as_const(closure)) {
        // The object leaves the updated set, because a deletion replaces its pending changes in
        // the save. Its committed values are kept, so rollback() can still put them back. The
        // flags are set last, after the edits above that needed a live object.
        current->m_deleted = true;
        m_updatedObjects.remove(current);
        if (current->m_inserted) {
            // Never saved: it simply leaves the context's changes.
            m_insertedObjects.remove(current);
        } else {
            m_deletedObjects.insert(current);
        }
        m_pending.deleted.append(current);
    }
    scheduleProcessPendingChanges();
    return ok();
}

void ManagedObjectContext::restoreDeleted(const ManagedObjectID& objectID, const QList<QVariant>& values,
                                          const PropertyMap<QList<ManagedObjectID>>& lists, bool wasInserted)
{
    // A saved deletion removed the object from the registry; the object itself is still owned
    // here and comes back at its old address.
    ManagedObject* object = m_invalidated.take(objectID);
    if (object) {
        m_registered.insert(objectID, object);
    } else {
        object = objectRegisteredForID(objectID);
    }
    if (!object) {
        return;
    }
    if (!object->m_deleted && !object->m_invalid) {
        return;
    }
    // Read before the flags are reset: m_invalid is what tells a saved deletion from an unsaved
    // one, and both steps below depend on it.
    const bool saved = object->m_invalid;
    object->m_deleted = false;
    object->m_invalid = false;
    object->m_fault = false;
    // The full values are put back, so the object is no fault and will not ask the source for a
    // row that may be gone. The lists replace whatever the record held, and the membership sets
    // made from the old lists are dropped.
    object->m_values = values;
    object->tracked().lists = lists;
    object->tracked().listMembers.clear();
    m_deletedObjects.remove(object);
    if (wasInserted || saved) {
        // A saved deletion comes back as a new row with the same ID.
        object->m_inserted = true;
        object->clearCommitted();
        m_insertedObjects.insert(object);
        m_pending.inserted.append(object);
    } else {
        m_pending.refreshed.append(object);
    }
    if (saved) {
        restoreInverses(object);
    }
    // Makes the restore itself undoable, by deleting the object again.
    if (canRegisterUndo()) {
        m_undoManager->registerUndo(this, [this, objectID] {
            if (ManagedObject* restored = objectRegisteredForID(objectID)) {
                (void)deleteObject(restored);
            }
        });
    }
    scheduleProcessPendingChanges();
    // Observers are told of each property, since as far as they can see the whole object has come
    // back.
    for (const PropertyDescription* property : object->entityOf()->properties()) {
        notifyObservers(object, property->name());
    }
}

void ManagedObjectContext::restoreInverses(ManagedObject* object)
{
    // The undo actions that would put this object back into its related objects were registered
    // on the object itself and skipped while it was invalid; its restored values still name them.
    // Related objects that are themselves deleted get their side back from their own restore.
    const auto relink = [&](const ManagedObjectID& relatedID, const RelationshipDescription* inverse) {
        ManagedObject* related = relatedObject(relatedID);
        if (related && !related->m_deleted && !related->m_invalid) {
            // addInverse() ignores a link that exists already, so related objects that kept or
            // regained their side are not given this object twice.
            addInverse(related, inverse, object);
        }
    };
    for (const RelationshipDescription* relationship : object->entityOf()->relationships()) {
        const RelationshipDescription* inverse = relationship->inverseRelationship();
        if (!inverse) {
            continue;
        }
        if (relationship->isToMany()) {
            // A copy of the list, as relinking changes tracking records and may bring in further
            // objects while the loop runs.
            const QList<ManagedObjectID> members = object->trackedOrNone().lists.value(relationship->index());
            for (const ManagedObjectID& memberID : members) {
                relink(memberID, inverse);
            }
        } else {
            const QVariant target = object->m_values.at(relationship->index());
            if (target.isValid()) {
                relink(target.value<ManagedObjectID>(), inverse);
            }
        }
    }
}

ManagedObject* ManagedObjectContext::relatedObject(const ManagedObjectID& objectID)
{
    // An object whose deletion was saved keeps its address: an undo that relinks it must reach
    // that object, not a second one with the same ID.
    if (ManagedObject* registered = objectRegisteredForID(objectID)) {
        return registered;
    }
    if (ManagedObject* invalidated = m_invalidated.value(objectID)) {
        return invalidated;
    }
    return objectWithID(objectID);
}

// ---- fetching

QList<ManagedObject*> ManagedObjectContext::sortedObjects(QList<ManagedObject*> objects,
                                                          const QList<SortDescriptor>& sort,
                                                          const EntityDescription& entity) const
{
    // The paths are resolved once for the whole sort. One that does not resolve would give an
    // empty path; fetchObjects() has refused such a request before it gets here.
    QList<KeyPath> paths;
    for (const SortDescriptor& descriptor : sort) {
        paths.append(KeyPath::resolve(entity, descriptor.keyPath).value_or(KeyPath{}));
    }
    // Keys are computed once per object.
    QList<QPair<QVariantList, ManagedObject*>> keyed;
    keyed.reserve(objects.size());
    for (ManagedObject* object : objects) {
        QVariantList keys;
        for (const KeyPath& path : paths) {
            keys.append(path.storedValue(object));
        }
        keyed.append({keys, object});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& left, const auto& right) {
        // The first key that differs decides, and a descending key turns the comparison round. If
        // all are equal the smaller row key comes first, whatever the directions: two objects with
        // the same date and the keys 7 and 3 come as 3, 7.
        for (qsizetype index = 0; index < sort.size(); ++index) {
            const int order = StoreValue::compare(left.first.at(index), right.first.at(index));
            if (order != 0) {
                return sort.at(index).ascending ? order < 0 : order > 0;
            }
        }
        // Ties fall back to the row key, as the store does.
        return left.second->objectID().primaryKey() < right.second->objectID().primaryKey();
    });
    QList<ManagedObject*> result;
    result.reserve(keyed.size());
    for (const auto& entry : keyed) {
        result.append(entry.second);
    }
    return result;
}

Result<QList<ManagedObject*>> ManagedObjectContext::fetch(const FetchRequest& request)
{
    return fetchObjects(request, true);
}

Result<QList<ManagedObject*>> ManagedObjectContext::fetchObjects(const FetchRequest& request, bool applyLimit)
{
    if (!m_model) {
        return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("The context has no store.")));
    }
    // The request is checked as a whole before the source is asked: entity, predicate, sort keys
    // and prefetch paths. An error in a later part therefore does not leave objects registered by
    // a fetch that then fails.
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    for (const SortDescriptor& descriptor : request.sortDescriptors()) {
        if (auto path = KeyPath::resolve(*entity, descriptor.keyPath); !path) {
            return Unexpected(path.error());
        }
    }
    for (const QString& keyPath : request.relationshipKeyPathsForPrefetching()) {
        const EntityDescription* current = entity;
        // Every part of the path has to be a relationship, looked up in the entity the part before
        // leads to. An attribute at the end is refused as well, as there is nothing to prefetch
        // for it.
        for (const QString& part : keyPath.split(QLatin1Char('.'))) {
            const RelationshipDescription* relationship = current ? current->relationshipNamed(part) : nullptr;
            if (!relationship) {
                return Unexpected(
                    storeError(StoreError::InvalidRequest,
                               QStringLiteral("Cannot prefetch \"%1\" of %2").arg(keyPath, entity->name())));
            }
            current = relationship->destinationEntity();
        }
    }
    const bool hasLocalChanges =
        !m_insertedObjects.isEmpty() || !m_updatedObjects.isEmpty() || !m_deletedObjects.isEmpty();
    FetchRequest parentRequest = request;
    parentRequest.setPredicate(predicate);
    // The source is not asked to prefetch: this context does that for its own objects at the end.
    // The predicate passed on is the resolved one, the same that judges local objects below.
    parentRequest.setRelationshipKeyPathsForPrefetching({});
    // With local changes the page can be cut only after they are merged in. If the limit is 10 and
    // one of the first ten rows is deleted here, a page cut by the source would give 9 objects
    // although an eleventh exists.
    if (hasLocalChanges || !applyLimit) {
        parentRequest.setFetchLimit(0);
        parentRequest.setFetchOffset(0);
    }
    auto snapshots = source()->fetchSnapshots(parentRequest);
    if (!snapshots) {
        return Unexpected(snapshots.error());
    }
    QList<ManagedObject*> results;
    results.reserve(snapshots->size());
    QSet<ManagedObject*> seen;
    bool reorder = false;
    for (const ObjectSnapshot& snapshot : std::as_const(*snapshots)) {
        ManagedObject* object = registerSnapshot(snapshot);
        // The source still has the row of an object deleted here and not saved yet. It is
        // registered like the others but left out of the result.
        if (object->m_deleted || object->m_invalid) {
            continue;
        }
        // The source judged the saved values, and so does its order. An object changed here is
        // judged again by its present values, and its place may be wrong even if it still matches,
        // hence the reordering.
        if (!object->trackedOrNone().committed.isEmpty()) {
            // Changed here: the parent's answer may no longer hold.
            reorder = true;
            if (!predicate.evaluate(*object)) {
                continue;
            }
        }
        if (hasLocalChanges) {
            seen.insert(object);
        }
        results.append(object);
    }
    if (hasLocalChanges) {
        // Finds what the source could not return: objects inserted here, and changed ones that
        // match now but did not with their saved values. The test against seen keeps out those
        // that are in the result already.
        const auto matches = [&](ManagedObject* object) {
            const bool kind =
                request.includesSubentities() ? object->entity().isKindOfEntity(entity) : &object->entity() == entity;
            return kind && !object->m_deleted && !seen.contains(object) && predicate.evaluate(*object);
        };
        for (ManagedObject* object : std::as_const(m_insertedObjects)) {
            if (matches(object)) {
                results.append(object);
                reorder = true;
            }
        }
        for (ManagedObject* object : std::as_const(m_updatedObjects)) {
            if (matches(object)) {
                results.append(object);
                reorder = true;
            }
        }
    }
    if (reorder) {
        // Without sort descriptors there is no order to restore, so local additions stay behind
        // the source's rows. The offset is applied before the limit: with offset 10 and limit 5,
        // the objects 10 to 14 remain.
        if (!request.sortDescriptors().isEmpty()) {
            results = sortedObjects(results, request.sortDescriptors(), *entity);
        }
        if (applyLimit) {
            if (request.fetchOffset() > 0) {
                results = results.mid(request.fetchOffset());
            }
            if (request.fetchLimit() > 0 && results.size() > request.fetchLimit()) {
                results.resize(request.fetchLimit());
            }
        }
    } else if (applyLimit && hasLocalChanges) {
        if (request.fetchOffset() > 0) {
            results = results.mid(request.fetchOffset());
        }
        if (request.fetchLimit() > 0 && results.size() > request.fetchLimit()) {
            results.resize(request.fetchLimit());
        }
    }
    // After the cut, so that only relationships of objects actually returned are read.
    prefetchRelationships(results, request.relationshipKeyPathsForPrefetching());
    return results;
}

void ManagedObjectContext::prefetchRelationships(const QList<ManagedObject*>& results, const QStringList& keyPaths)
{
    // The named relationships of every result, level by level, the faults of each level in one
    // batch rather than a query per object.
    for (const QString& keyPath : keyPaths) {
        QList<ManagedObject*> level = results;
        // Each part starts from the objects the part before led to: for a path of two parts, the
        // second is read for the targets of the first, not for the results themselves.
        for (const QString& part : keyPath.split(QLatin1Char('.'))) {
            level = prefetchLevel(level, part);
        }
    }
}

QList<ManagedObject*> ManagedObjectContext::prefetchRelationship(const QList<ManagedObject*>& objects,
                                                                 const QString& key)
{
    return prefetchLevel(objects, key);
}

// snapshot_bench quit-after-edit: a pass over a whole library (its snapshot) reads each level's
// lists, and the members with them, a query per few hundred owners instead of one list per object.
void ManagedObjectContext::readListsInBatch(const QList<ManagedObject*>& level, const QString& key)
{
    // The batch query is one of the store's. In a child context the parent may hold changed lists,
    // so there the lists are read through loadList(), one by one.
    if (m_parentContext || !m_store) {
        return;
    }
    // Owners are grouped by relationship, because one level can hold objects of several entities
    // whose relationship of that name is a different description.
    QHash<const RelationshipDescription*, QList<ManagedObjectID>> owners;
    RelationshipLookup lookup(key);
    for (const ManagedObject* object : level) {
        const RelationshipDescription* relationship = lookup.of(object);
        // Leaves out owners with nothing to read: new ones have no row, invalid ones have lost
        // theirs, and a list that is loaded may carry local changes that must not be overwritten.
        if (relationship && relationship->isToMany() && !object->m_inserted && !object->m_invalid &&
            !object->trackedOrNone().lists.find(relationship->index())) {
            owners[relationship].append(object->objectID());
        }
    }
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
        // One owner reads its list as before.
        if (it.value().size() < 2) {
            continue;
        }
        auto related = m_store->relatedObjects(it.value(), *it.key());
        if (!related) {
            // Each list is then read on its own, and a failure there is recorded as usual.
            qCWarning(lcStore) << "Reading lists failed:" << related.error().debugDescription();
            continue;
        }
        // The members are registered before the lists are stored, so that prefetchLevel() finds
        // them filled and does not ask for their rows again.
        for (const ObjectSnapshot& member : std::as_const(related->members)) {
            registerSnapshot(member);
        }
        const int index = it.key()->index();
        for (auto list = related->lists.cbegin(); list != related->lists.cend(); ++list) {
            ManagedObject* owner = m_registered.value(list.key());
            // An owner changed by a member's registration keeps the list that change loaded.
            if (owner && !owner->trackedOrNone().lists.find(index)) {
                owner->tracked().lists.insert(index, list.value());
            }
        }
    }
}

QList<ManagedObject*> ManagedObjectContext::prefetchLevel(const QList<ManagedObject*>& level, const QString& key)
{
    readListsInBatch(level, key);
    // next keeps the order of the level and repeats a target that several objects share, so
    // callers must not take its size for a number of different objects. The set below keeps such a
    // shared fault from being requested more than once.
    QList<ManagedObject*> next;
    QList<ManagedObjectID> faults;
    QSet<const ManagedObject*> listed;
    // Members not registered yet are created from their rows once read, not as faults first;
    // their places in next are filled in afterwards.
    QList<std::pair<qsizetype, ManagedObjectID>> unregistered;
    const auto collect = [&](ManagedObject* target) {
        next.append(target);
        if (target->m_fault && !listed.contains(target)) {
            listed.insert(target);
            faults.append(target->objectID());
        }
    };
    RelationshipLookup lookup(key);
    for (ManagedObject* object : level) {
        const RelationshipDescription* relationship = lookup.of(object);
        if (!relationship) {
            continue;
        }
        if (relationship->isToMany()) {
            for (const ManagedObjectID& memberID : loadList(object, relationship)) {
                if (ManagedObject* member = m_registered.value(memberID); member || memberID.isNull()) {
                    collect(member ? member : objectWithID(memberID));
                } else {
                    // A member listed twice is read twice at most; the second row finds the
                    // object filled and leaves it alone.
                    unregistered.append({next.size(), memberID});
                    next.append(nullptr);
                    faults.append(memberID);
                }
            }
        } else if (ManagedObject* target = object->toOneObject(relationship->index())) {
            collect(target);
        }
    }
    readFaults(*source(), faults, [this](const ObjectSnapshot& snapshot) { registerSnapshot(snapshot); });
    for (const auto& [position, memberID] : std::as_const(unregistered)) {
        // A row that was not there leaves a fault, as before it was read.
        next[position] = objectWithID(memberID);
    }
    return next;
}

Result<QList<CountGroup>> ManagedObjectContext::countGroupsOnQueue(const FetchRequest& request,
                                                                   const QStringList& groupByKeyPaths,
                                                                   qint64 minimumCount)
{
    if (!m_model) {
        return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("The context has no store.")));
    }
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    QList<KeyPath> paths;
    for (const QString& keyPath : groupByKeyPaths) {
        auto path = KeyPath::resolve(*entity, keyPath);
        if (!path) {
            return Unexpected(path.error());
        }
        paths.append(*path);
    }
    const auto ofEntity = [&](const ManagedObject* object) {
        return request.includesSubentities() ? object->entity().isKindOfEntity(entity) : &object->entity() == entity;
    };
    // Changes to other entities do not make the source's count wrong by themselves, so they do not
    // force the slower way through the objects.
    const auto anyOfEntity = [&](const auto& objects) { return std::any_of(objects.begin(), objects.end(), ofEntity); };
    const bool pendingChanges =
        anyOfEntity(m_insertedObjects) || anyOfEntity(m_updatedObjects) || anyOfEntity(m_deletedObjects);
    // With changes here the parent's small groups may grow, so they are all read and filtered below.
    auto counted = source()->countGroups(request, groupByKeyPaths, pendingChanges ? 1 : minimumCount);
    if (!counted) {
        return Unexpected(counted.error());
    }
    if (!pendingChanges) {
        return counted;
    }
    // The parent counted changed rows with their old values: those are taken out again and every
    // pending object is counted with its values here.
    CountGroupTable table(std::move(*counted));
    QVariantList changed;
    const auto addChanged = [&](const auto& objects) {
        for (const ManagedObject* object : objects) {
            if (ofEntity(object)) {
                changed.append(QVariant::fromValue(object->objectID()));
            }
        }
    };
    // Inserted objects are left out: the source has not counted them, so there is nothing to take
    // back.
    addChanged(m_updatedObjects);
    addChanged(m_deletedObjects);
    constexpr qsizetype BatchSize = 500;
    for (qsizetype start = 0; start < changed.size(); start += BatchSize) {
        // The request's own predicate stays in force, so only rows that the first count included
        // are subtracted. A row that did not match before must not lower a group. The IDs go in
        // portions of 500 to bound the size of one query.
        FetchRequest changedRequest = request;
        changedRequest.setPredicate(Predicate::andPredicate(
            {request.predicate(), Predicate::in(QStringLiteral("self"), changed.mid(start, BatchSize))}));
        auto before = source()->countGroups(changedRequest, groupByKeyPaths, 1);
        if (!before) {
            return Unexpected(before.error());
        }
        for (const CountGroup& group : std::as_const(*before)) {
            table.add(group.values, -group.count);
        }
    }
    const auto addPending = [&](const auto& objects) {
        for (const ManagedObject* object : objects) {
            // Deleted objects have been taken out above and are not counted again. Updated ones
            // count only if they match with their present values.
            if (object->m_deleted || !ofEntity(object) || !predicate.evaluate(*object)) {
                continue;
            }
            QVariantList values;
            values.reserve(paths.size());
            for (const KeyPath& path : std::as_const(paths)) {
                values.append(path.storedValue(object));
            }
            table.add(values, 1);
        }
    };
    addPending(m_insertedObjects);
    addPending(m_updatedObjects);
    QList<CountGroup> groups = table.takeGroups();
    // Without grouping keys the table holds the plain total, which is passed on whatever it is.
    // With keys, groups that have become empty and those under the minimum are dropped now: with a
    // minimum of 2, a group that went from 2 to 1 disappears.
    if (!paths.isEmpty()) {
        groups.removeIf(
            [minimumCount](const CountGroup& group) { return group.count <= 0 || group.count < minimumCount; });
        CountGroupTable::sort(groups);
    }
    return groups;
}

Result<QList<ObjectValue>> ManagedObjectContext::fetchValuesOnQueue(const FetchRequest& request, const QString& keyPath,
                                                                    std::optional<QList<ObjectValue>> storeRows)
{
    // storeRows are rows the caller has read from the store already. With a parent they are
    // ignored, since the parent may hold unsaved changes that the store's rows do not show.
    if (m_parentContext) {
        storeRows.reset();
    }
    const auto sourceValues = [&]() -> Result<QList<ObjectValue>> {
        // The rows are moved out, so this may run once with them. The two places that call it
        // exclude each other: the first returns directly.
        if (storeRows) {
            return std::move(*storeRows);
        }
        return source()->fetchValues(request, keyPath);
    };
    if (!m_model) {
        return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("The context has no store.")));
    }
    auto resolved = request.resolved(*m_model);
    if (!resolved) {
        return Unexpected(resolved.error());
    }
    const auto& [entity, predicate] = *resolved;
    auto path = KeyPath::resolveStoredAttribute(*entity, keyPath);
    if (!path) {
        return Unexpected(path.error());
    }
    const auto ofEntity = [&](const ManagedObject* object) {
        return request.includesSubentities() ? object->entity().isKindOfEntity(entity) : &object->entity() == entity;
    };
    const auto anyOfEntity = [&](const auto& objects) { return std::any_of(objects.begin(), objects.end(), ofEntity); };
    const bool pendingChanges =
        anyOfEntity(m_insertedObjects) || anyOfEntity(m_updatedObjects) || anyOfEntity(m_deletedObjects);
    // A path through relationships may read objects changed here that are no rows of the entity.
    const bool pendingOnPath =
        !path->relationships.isEmpty() &&
        (!m_insertedObjects.isEmpty() || !m_updatedObjects.isEmpty() || !m_deletedObjects.isEmpty());
    if (!pendingChanges && !pendingOnPath) {
        return sourceValues();
    }
    const auto fromObjects = [&]() -> Result<QList<ObjectValue>> {
        auto objects = fetchObjects(request, true);
        if (!objects) {
            return Unexpected(objects.error());
        }
        QList<ObjectValue> values;
        values.reserve(objects->size());
        for (const ManagedObject* object : std::as_const(*objects)) {
            values.append(ObjectValue{object->objectID(), path->storedValue(object)});
        }
        return values;
    };
    // Objects inserted here, a path through relationships, or a page: the order or the page may
    // change, so the objects answer.
    if (pendingOnPath || anyOfEntity(m_insertedObjects) || request.fetchLimit() > 0 || request.fetchOffset() > 0) {
        return fromObjects();
    }
    // Updated and deleted objects only: the parent's rows in its order, each changed object's row
    // dropped or given its value here, as long as no sort key of a changed object moved.
    QList<int> sortKeys;
    for (const SortDescriptor& descriptor : request.sortDescriptors()) {
        // Only a direct attribute of the entity can be checked against the committed values by
        // index. A sort key that leads through a relationship may change with another object, so
        // it goes the slower way.
        const QString first = descriptor.keyPath.section(QLatin1Char('.'), 0, 0);
        const PropertyDescription* property = entity->propertyNamed(first);
        if (!property || !property->isAttribute()) {
            return fromObjects();
        }
        sortKeys.append(property->index());
    }
    QHash<ManagedObjectID, const ManagedObject*> changed;
    for (const ManagedObject* object : std::as_const(m_updatedObjects)) {
        if (!ofEntity(object)) {
            continue;
        }
        const auto& committed = object->trackedOrNone().committed;
        // A committed entry means that the property has changed since the last save. If it is a
        // sort key, the source's order no longer holds for this row.
        if (std::any_of(sortKeys.begin(), sortKeys.end(), [&](int key) { return committed.contains(key); })) {
            return fromObjects();
        }
        changed.insert(object->objectID(), object);
    }
    for (const ManagedObject* object : std::as_const(m_deletedObjects)) {
        if (ofEntity(object)) {
            changed.insert(object->objectID(), object);
        }
    }
    auto parentValues = sourceValues();
    if (!parentValues) {
        return Unexpected(parentValues.error());
    }
    QList<ObjectValue> values;
    values.reserve(parentValues->size());
    // Rows of unchanged objects pass through as they are. A changed one is judged again: deleted
    // or no longer matching, its row is dropped; otherwise it keeps its place and gets its present
    // value.
    for (ObjectValue& row : *parentValues) {
        const ManagedObject* object = changed.value(row.objectID);
        if (!object) {
            values.append(std::move(row));
            continue;
        }
        if (!object->m_deleted && predicate.evaluate(*object)) {
            values.append(ObjectValue{row.objectID, path->storedValue(object)});
        }
    }
    // An updated object that now matches but did not before has no place in the parent's order.
    for (const ManagedObject* object : std::as_const(changed)) {
        if (!object->m_deleted && predicate.evaluate(*object)) {
            const bool listed = std::any_of(values.cbegin(), values.cend(),
                                            [&](const ObjectValue& row) { return row.objectID == object->objectID(); });
            if (!listed) {
                return fromObjects();
            }
        }
    }
    return values;
}

Result<QVariantList> ManagedObjectContext::fetchValuesForKeyPath(const FetchRequest& request, const QString& keyPath)
{
    Result<QVariantList> result;
    performAndWait([&] {
        auto values = fetchValuesOnQueue(request, keyPath);
        if (!values) {
            result = Unexpected(values.error());
            return;
        }
        // The rows carry values in their stored form. They are converted by the attribute's type
        // here, outside fetchValuesOnQueue(), because child contexts ask for the stored form.
        const EntityDescription* entity = m_model ? m_model->entityNamed(request.entityName()) : nullptr;
        auto path = entity ? KeyPath::resolve(*entity, keyPath) : Result<KeyPath>();
        const auto* attribute = path && path->property && path->property->isAttribute()
                                    ? static_cast<const AttributeDescription*>(path->property)
                                    : nullptr;
        QVariantList typed;
        typed.reserve(values->size());
        for (const ObjectValue& row : std::as_const(*values)) {
            typed.append(attribute ? StoreValue::fromStorage(*attribute, row.value) : row.value);
        }
        result = std::move(typed);
    });
    return result;
}

Result<qint64> ManagedObjectContext::count(const FetchRequest& request)
{
    const EntityDescription* entity = m_model ? m_model->entityNamed(request.entityName()) : nullptr;
    // The order has no influence on a count, yet an unknown sort key is refused, so that a request
    // that cannot be fetched cannot be counted either.
    for (const SortDescriptor& descriptor : request.sortDescriptors()) {
        if (auto path = entity ? KeyPath::resolve(*entity, descriptor.keyPath) : Result<KeyPath>(); !path) {
            return Unexpected(path.error());
        }
    }
    auto groups = countGroupsOnQueue(request, {}, 1);
    if (!groups) {
        return Unexpected(groups.error());
    }
    qint64 total = 0;
    for (const CountGroup& group : std::as_const(*groups)) {
        total += group.count;
    }
    // Counts what a fetch of the same request would return. With 25 matches, an offset of 10 and a
    // limit of 20 the answer is 15; an offset of 30 gives 0, not a negative number.
    total = std::max<qint64>(0, total - request.fetchOffset());
    if (request.fetchLimit() > 0) {
        total = std::min<qint64>(total, request.fetchLimit());
    }
    return total;
}

Result<QList<QVariantMap>> ManagedObjectContext::groupedCount(const FetchRequest& request,
                                                              const QStringList& groupByKeyPaths, qint64 minimumCount)
{
    const EntityDescription* entity = m_model ? m_model->entityNamed(request.entityName()) : nullptr;
    if (!entity) {
        return Unexpected(storeError(StoreError::InvalidRequest,
                                     QStringLiteral("The model has no entity %1.").arg(request.entityName())));
    }
    QList<KeyPath> paths;
    bool storedAttributes = true;
    for (const QString& keyPath : groupByKeyPaths) {
        auto path = KeyPath::resolve(*entity, keyPath);
        if (!path) {
            return Unexpected(path.error());
        }
        // Decides between two ways. If each key ends in a stored attribute, the source can count
        // by itself; a single other key, such as a relationship or a computed attribute, sends the
        // whole request through the objects.
        storedAttributes = storedAttributes && path->property && path->property->isAttribute() &&
                           static_cast<const AttributeDescription*>(path->property)->isStored();
        paths.append(*path);
    }
    QList<CountGroup> groups;
    // Values as the result gives them, by group.
    QList<QVariantMap> values;
    if (storedAttributes) {
        auto counted = countGroupsOnQueue(request, groupByKeyPaths, minimumCount);
        if (!counted) {
            return Unexpected(counted.error());
        }
        groups = std::move(*counted);
        // values runs parallel to groups: the map at a position describes the group at that
        // position. Both branches keep to this, as the paging at the end reads the two lists by
        // one index.
        for (const CountGroup& group : std::as_const(groups)) {
            QVariantMap map;
            for (qsizetype index = 0; index < paths.size(); ++index) {
                map.insert(groupByKeyPaths.at(index),
                           StoreValue::fromStorage(*static_cast<const AttributeDescription*>(paths.at(index).property),
                                                   group.values.value(index)));
            }
            values.append(map);
        }
    } else {
        // Relationships and "self" group by the objects themselves.
        FetchRequest plain = request;
        // Sorting and prefetching would be wasted here, since just the groups are returned. The
        // page is switched off too: offset and limit apply to groups, not to the objects that are
        // counted.
        plain.setRelationshipKeyPathsForPrefetching({});
        plain.setSortDescriptors({});
        auto results = fetchObjects(plain, false);
        if (!results) {
            return Unexpected(results.error());
        }
        CountGroupTable table;
        for (ManagedObject* object : std::as_const(*results)) {
            QVariantList stored;
            for (const KeyPath& path : std::as_const(paths)) {
                stored.append(path.storedValue(object));
            }
            // add() tells whether the group is new. A map is built only then, from the first
            // object of the group, which keeps values and the table's groups at the same
            // positions.
            if (!table.add(stored, 1)) {
                continue;
            }
            QVariantMap map;
            for (const QString& keyPath : groupByKeyPaths) {
                map.insert(keyPath, object->value(keyPath));
            }
            values.append(map);
        }
        QList<CountGroup> sortedGroups;
        QList<QVariantMap> sortedValues;
        for (qsizetype index : table.sortedPositions()) {
            if (table.groups().at(index).count < minimumCount) {
                continue;
            }
            sortedGroups.append(table.groups().at(index));
            sortedValues.append(values.at(index));
        }
        groups = sortedGroups;
        values = sortedValues;
    }
    QList<QVariantMap> result;
    // The offset is limited to the number of groups, so that an offset beyond the end gives an
    // empty result. With 7 groups, an offset of 5 and a limit of 10, the groups 5 and 6 are
    // returned.
    const qsizetype first = std::min<qsizetype>(request.fetchOffset(), groups.size());
    const qsizetype last =
        request.fetchLimit() > 0 ? std::min<qsizetype>(groups.size(), first + request.fetchLimit()) : groups.size();
    for (qsizetype index = first; index < last; ++index) {
        QVariantMap map = values.at(index);
        map.insert(QStringLiteral("count"), groups.at(index).count);
        result.append(map);
    }
    return result;
}

// ---- state

bool ManagedObjectContext::hasChanges() const
{
    if (!m_insertedObjects.isEmpty() || !m_deletedObjects.isEmpty()) {
        return true;
    }
    // An object can be in the updated set with no committed values, and then it has nothing to
    // save. Looking at the set alone would report changes where there are none; updatedObjects()
    // applies the same test.
    for (const ManagedObject* object : m_updatedObjects) {
        if (!object->trackedOrNone().committed.isEmpty()) {
            return true;
        }
    }
    return false;
}

QList<ManagedObject*> ManagedObjectContext::insertedObjects() const
{
    return m_insertedObjects.values();
}

QList<ManagedObject*> ManagedObjectContext::updatedObjects() const
{
    QList<ManagedObject*> result;
    for (ManagedObject* object : m_updatedObjects) {
        if (!object->trackedOrNone().committed.isEmpty()) {
            result.append(object);
        }
    }
    return result;
}

QList<ManagedObject*> ManagedObjectContext::deletedObjects() const
{
    return m_deletedObjects.values();
}

QList<ManagedObject*> ManagedObjectContext::registeredObjects() const
{
    return m_registered.values();
}

void ManagedObjectContext::scheduleProcessPendingChanges()
{
    if (m_processScheduled) {
        return;
    }
    // Many changes in one turn lead to one event. The flag is tested again when the posted
    // function runs, because save(), rollback() or a merge may have processed the changes directly
    // in the meantime.
    m_processScheduled = true;
    perform([this] {
        if (m_processScheduled) {
            processPendingChanges();
        }
    });
}

void ManagedObjectContext::processPendingChanges()
{
    m_processScheduled = false;
    // The gathered changes are moved out before anyone is told, so that a receiver that changes
    // objects starts a new event and does not add to the list being walked.
    ObjectsDidChange changes = std::exchange(m_pending, ObjectsDidChange{});
    const QList<ManagedObject*> updated = std::exchange(m_pendingUpdated, {});
    auto furtherKeys = std::exchange(m_pendingUpdatedKeys, {});
    // Changes from here on belong to the next event.
    const quint64 event = m_pendingEvent++;
    // Without a receiver the event is only closed: the objects' pending keys are out of date now.
    static const QMetaMethod changedSignal = QMetaMethod::fromSignal(&ManagedObjectContext::objectsDidChange);
    if (!isSignalConnected(changedSignal)) {
        return;
    }
    changes.updated.reserve(updated.size());
    quint64 lastBits = 0;
    const EntityDescription* lastEntity = nullptr;
    QStringList lastKeys;
    for (ManagedObject* object : updated) {
        // An object listed twice (its keys cleared by a refresh, then changed again) counts once.
        quint64 bits = object->tracked().pendingEvent == event ? std::exchange(object->tracked().pendingKeys, 0) : 0;
        const QList<int> further = furtherKeys.isEmpty() ? QList<int>() : furtherKeys.take(object);
        // No keys left means the object was listed before or has been refreshed since. Deleted
        // objects appear in the event as deleted and not as updated too.
        if ((bits == 0 && further.isEmpty()) || object->m_deleted) {
            continue;
        }
        // Objects changed alike (a renumbered list) share one key list.
        if (further.isEmpty() && bits == lastBits && object->entityOf() == lastEntity) {
            changes.updated.insert(object, lastKeys);
            continue;
        }
        const QList<const PropertyDescription*>& properties = object->entityOf()->properties();
        QStringList keys;
        keys.reserve(qPopulationCount(bits) + further.size());
        // Remembered before the loop below shifts bits down to 0. An object with keys beyond index
        // 63 resets both, as its bits alone do not describe its key list and the next object must
        // not share it.
        lastBits = further.isEmpty() ? bits : 0;
        lastEntity = further.isEmpty() ? object->entityOf() : nullptr;
        // Walks the set bits from the lowest: bits of binary 1010 give the properties 1 and 3. The
        // loop ends as soon as no bit is left.
        for (int index = 0; bits != 0; ++index, bits >>= 1) {
            if (bits & 1) {
                keys.append(properties.at(index)->name());
            }
        }
        for (int index : further) {
            keys.append(properties.at(index)->name());
        }
        keys.sort();
        lastKeys = keys;
        changes.updated.insert(object, keys);
    }
    if (!changes.isEmpty()) {
        Q_EMIT objectsDidChange(changes);
    }
}

// ---- saving

Result<void> ManagedObjectContext::save()
{
    if (!m_model) {
        return Unexpected(storeError(StoreError::InvalidRequest, QStringLiteral("The context has no store.")));
    }
    // Changes made before the save are announced as an event of their own. It is called again
    // after the willSave hooks, as these may edit objects and those edits belong to this save too.
    processPendingChanges();
    if (!hasChanges()) {
        return ok();
    }
    // Refuses before the hooks run and before a request is built. A list that could not be read
    // was handed out empty, and writing what was built on it could drop relations that exist in
    // the store.
    if (m_readFailure) {
        return Unexpected(*m_readFailure);
    }
    runWillSaveHooks();
    processPendingChanges();

    // Only receivers of didSave see the keys by object ID; the hooks find them on the objects.
    static const QMetaMethod didSaveSignal = QMetaMethod::fromSignal(&ManagedObjectContext::didSave);
    SaveRequest header;
    header.contextName = m_name;
    header.author = m_author;
    header.mergePolicy = m_mergePolicy;
    header.origin = this;
    SaveRequestBuilder builder(header, isSignalConnected(didSaveSignal));
    const QList<ManagedObject*> deleted = m_deletedObjects.values();
    for (const ManagedObject* object : deleted) {
        fireFault(object);
    }
    if (auto built = builder.build(m_insertedObjects.values(), m_updatedObjects, deleted); !built) {
        return built;
    }
    // The source is the store or the parent. In a child context a success therefore means that the
    // parent has taken the changes over as its own unsaved ones, not that they have been stored.
    auto result = source()->saveChanges(builder.request());
    if (!result) {
        // The inserted, updated and deleted sets are emptied in applySaveResult(), which a failed
        // save does not reach. The changes stay pending and can be saved again or rolled back.
        builder.giveBackCommitted();
        return Unexpected(result.error());
    }
    // The order is part of the contract with the hooks: the objects first get their saved state,
    // then the hooks run while m_savedChanges can tell them what was written, and the signal for
    // outside receivers comes when that record is closed.
    std::vector<SavedChanges::Update> updates = applySaveResult(builder, *result);
    m_savedChanges.begin(builder.insertedObjects(), std::move(updates), builder.deletedObjects());
    runDidSaveHooks(builder);
    m_savedChanges.end();
    Q_EMIT didSave(builder.notification());
    return ok();
}

void ManagedObjectContext::runWillSaveHooks()
{
    // The signal comes before the hooks. An object that is first changed by another's hook does
    // not get a hook call of its own in this save, but it is saved, because save() reads the sets
    // again afterwards.
    Q_EMIT willSave();
    // A copy: hooks may change further objects, which join the list.
    const QList<ManagedObject*> inserted = m_insertedObjects.values();
    const QList<ManagedObject*> updated = m_updatedObjects.values();
    for (ManagedObject* object : inserted) {
        object->willSave();
    }
    for (ManagedObject* object : updated) {
        // Only objects with changes left (updatedObjects()).
        if (!object->trackedOrNone().committed.isEmpty()) {
            object->willSave();
        }
    }
}

std::vector<SavedChanges::Update> ManagedObjectContext::applySaveResult(SaveRequestBuilder& builder,
                                                                        const SaveResult& result)
{
    qsizetype row = 0;
    for (ManagedObject* object : builder.insertedObjects()) {
        object->m_inserted = false;
        object->clearCommitted();
        // The versions come in the order of the inserted objects. A missing one leaves the
        // object's version as it is; that is the case for a save into a parent, whose result is
        // empty.
        object->m_version = result.insertedVersions.value(row++, object->m_version);
    }
    for (ManagedObject* object : builder.deletedObjects()) {
        markInvalid(object);
    }
    // Every updated object leaves the list of updated ones in the builder, so that the list is
    // dropped without another pass over them.
    std::vector<SavedChanges::Update> updates = builder.finishUpdated(result, m_savedChanges.runningSave() + 1);
    m_insertedObjects.clear();
    m_updatedObjects.forgetAll();
    m_deletedObjects.clear();
    // The next save of a long list (a renumbering) updates as many objects again: room for them
    // now spares the list's growing while it fills.
    m_updatedObjects.reserve(builder.updatedObjects().size());
    // Comes after the sets are emptied, so that the store's newer values are written onto objects
    // that count as unchanged.
    applyStoreValues(result.storeValues);
    return updates;
}

void ManagedObjectContext::applyStoreValues(const QList<ObjectSnapshot>& storeValues)
{
    // Properties where the store's newer value won.
    for (const ObjectSnapshot& snapshot : storeValues) {
        ManagedObject* object = objectRegisteredForID(snapshot.objectID);
        // A fault takes the store's values when it is filled.
        if (!object || object->m_fault) {
            continue;
        }
        for (int index = 0; index < snapshot.values.size(); ++index) {
            const QVariant& value = snapshot.values.at(index);
            const PropertyDescription* property = object->entityOf()->properties().at(index);
            // An unloaded text of the store stands for its text; other unloaded values say nothing.
            if (isUnloadedBinary(value) || StoreValue::sameSlotValue(*property, object->m_values.at(index), value)) {
                continue;
            }
            if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany()) {
                continue;
            }
            // Written straight into the slot, without willChange(): the value is what the store
            // holds, so it must neither count as a local change nor be undoable. Observers are
            // told, since what they show has changed.
            object->m_values[index] = value;
            notifyObservers(object, property->name());
        }
        object->m_version = snapshot.version;
    }
}

void ManagedObjectContext::runDidSaveHooks(const SaveRequestBuilder& builder)
{
    if (m_skipsDidSaveHooks) {
        return;
    }
    for (ManagedObject* object : builder.insertedObjects()) {
        object->didSave();
    }
    for (ManagedObject* object : builder.updatedObjects()) {
        object->didSave();
    }
    for (ManagedObject* object : builder.deletedObjects()) {
        object->didSave();
    }
}

void ManagedObjectContext::markInvalid(ManagedObject* object)
{
    // Used when a deletion has been saved or merged, and when an insertion is rolled back. The
    // object moves from the registry to m_invalidated, so that a new lookup of the ID does not
    // return it, while undo and relatedObject() can still find it. Its memory stays with the
    // context.
    object->m_invalid = true;
    object->m_deleted = true;
    object->clearCommitted();
    m_registered.remove(object->objectID());
    m_invalidated.insert(object->objectID(), object);
    m_insertedObjects.remove(object);
    m_updatedObjects.remove(object);
    m_deletedObjects.remove(object);
}

void ManagedObjectContext::rollback()
{
    m_savedChanges.noteOutsideChange();
    processPendingChanges();
    // The recorded actions describe steps from a state that is about to vanish. Run after the
    // rollback, they would apply old values to objects that have been reset.
    if (m_undoManager) {
        m_undoManager->removeAllActionsWithTarget(this);
    }
    ++m_suppressUndo;
    // values() is a list of its own, which matters because markInvalid() removes each object from
    // the set during the loop.
    for (ManagedObject* object : m_insertedObjects.values()) {
        object->m_inserted = false;
        markInvalid(object);
        m_pending.deleted.append(object);
    }
    const QList<ManagedObject*> changed = m_updatedObjects.values() + m_deletedObjects.values();
    for (ManagedObject* object : changed) {
        // The committed record holds the first old value of each changed property, so one write
        // restores it whatever happened in between. To-many values go back into the tracked lists,
        // as their slots are not used, and the membership set is dropped with them.
        for (const auto& [index, value] : std::as_const(object->trackedOrNone().committed)) {
            const PropertyDescription* property = object->entityOf()->properties().at(index);
            if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany()) {
                object->tracked().lists[index] = value.value<QList<ManagedObjectID>>();
                object->tracked().listMembers.remove(index);
            } else {
                object->m_values[index] = value;
            }
        }
        // The keys are copied before the record is cleared. Observers are called only when the
        // object's values and flags are all back, so a callback that reads other properties sees
        // the restored state.
        const QList<int> keys = object->trackedOrNone().committed.keys();
        object->clearCommitted();
        object->m_deleted = false;
        m_pending.refreshed.append(object);
        for (int index : keys) {
            notifyObservers(object, object->entityOf()->properties().at(index)->name());
        }
    }
    m_updatedObjects.clear();
    m_deletedObjects.clear();
    // The pending keys of the objects listed so far are dropped with the event.
    ++m_pendingEvent;
    m_pendingUpdated.clear();
    m_pendingUpdatedKeys.clear();
    --m_suppressUndo;
    scheduleProcessPendingChanges();
}

void ManagedObjectContext::refresh(ManagedObject* object, bool mergeChanges)
{
    // An inserted object has no row to go back to, and an invalid one no longer has any. With
    // mergeChanges the values are read again under the local edits; without it the edits are given
    // up and the object becomes a fault.
    if (!object || object->m_context != this || object->m_inserted || object->m_invalid) {
        return;
    }
    if (mergeChanges) {
        reloadObject(object, true);
        return;
    }
    m_savedChanges.noteOutsideChange();
    turnIntoFault(object);
}

void ManagedObjectContext::turnIntoFault(ManagedObject* object)
{
    // A pending deletion is withdrawn as well: a fault carries no changes, so it may not stay in
    // one of the sets that save() reads.
    if (object->m_deleted) {
        m_deletedObjects.remove(object);
        object->m_deleted = false;
    }
    m_updatedObjects.remove(object);
    m_pendingUpdatedKeys.remove(object);
    // Released, not blanked: a fault holds no slots, no changes and no lists.
    object->m_values.clear();
    object->releaseTracking();
    object->m_fault = true;
    // The hook comes last, when the slots and lists are gone, so that subclasses can drop what
    // they derived from them. Reading a property here would fire the fault again at once.
    object->didTurnIntoFault();
}

void ManagedObjectContext::visitInBatches(const QList<ManagedObject*>& objects, const QStringList& keyPaths,
                                          const std::function<void(ManagedObject*)>& visit, qsizetype batchSize)
{
    // batchSize must be greater than 0, or the loop would not advance. The last batch is simply
    // shorter.
    for (qsizetype start = 0; start < objects.size(); start += batchSize) {
        const QList<ManagedObject*> batch = objects.mid(start, batchSize);
        QList<ManagedObject*> filled;
        // The outer record is kept and put back, so that a visit may start a pass of its own. What
        // an inner pass fills is noted in its own list, and the inner pass lets go of it.
        QList<ManagedObject*>* outerRecord = std::exchange(m_filledObjects, &filled);
        fillBatch(batch, keyPaths);
        for (ManagedObject* object : batch) {
            visit(object);
        }
        m_filledObjects = outerRecord;
        m_prefetchedTexts.clear();
        // What the batch read goes again unless it changed meanwhile; values the context held
        // before stay. Letting go of read values is no outside change.
        for (ManagedObject* object : std::as_const(filled)) {
            // Objects that became invalid or were changed during the visit keep their values,
            // since those could not be read again. The others may be faults as soon as their batch
            // is over, so a visitor should keep the object and not count on its values staying
            // loaded.
            if (!object->m_fault && !object->m_invalid && !object->hasChanges()) {
                turnIntoFault(object);
                ++m_releasedSinceTrim;
            }
        }
    }
    releaseReadMemory(batchSize);
}

// held-mb of library_load_bench: what a pass let go of is handed back rather than kept in
// SQLite's page cache and in the allocator's free lists, once enough of it has gathered.
void ManagedObjectContext::releaseReadMemory(qsizetype threshold)
{
    // Giving memory back takes time, so small amounts are added up over several passes. With a
    // threshold of 500, a pass that releases 300 does nothing and one that releases 250 after it
    // reaches 550 and trims.
    if (m_releasedSinceTrim < threshold) {
        return;
    }
    m_releasedSinceTrim = 0;
    source()->releaseReadCaches();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void ManagedObjectContext::releaseReadCaches()
{
    m_store->releaseReadCaches();
}

void ManagedObjectContext::fillBatch(const QList<ManagedObject*>& batch, const QStringList& keyPaths)
{
    QList<ManagedObjectID> faults;
    // Only faults are read; objects with values keep them. The relationships follow when the batch
    // is filled.
    for (const ManagedObject* object : batch) {
        if (object->m_fault) {
            faults.append(object->objectID());
        }
    }
    readFaults(*source(), faults, [this](const ObjectSnapshot& snapshot) { registerSnapshot(snapshot); });
    prefetchRelationships(batch, keyPaths);
}

// A to-many list read before is read again: local changes stay on top of it (its committed form
// is what was saved), an unchanged list is left as it is. Answers whether the shown list changed.
bool ManagedObjectContext::reloadList(ManagedObject* object, const RelationshipDescription* relationship, bool local)
{
    const int index = relationship->index();
    // A list that was never read needs no refresh, as its first access will read the current one.
    // A read that fails leaves the shown list as it is.
    if (!object->trackedOrNone().lists.contains(index)) {
        return false;
    }
    auto loaded = source()->relatedObjectIDs(object->objectID(), *relationship);
    if (!loaded) {
        return false;
    }
    if (local) {
        // The local list stays visible and only its saved form is renewed, so that rollback() goes
        // back to the new state of the source and not to the older one. Nothing shown has changed,
        // hence false.
        object->tracked().committed[index] = QVariant::fromValue(*loaded);
        return false;
    }
    if (object->trackedOrNone().lists.value(index) == *loaded) {
        return false;
    }
    object->tracked().lists[index] = *loaded;
    object->tracked().listMembers.remove(index);
    return true;
}

void ManagedObjectContext::reloadObject(ManagedObject* object, bool keepLocalChanges)
{
    m_savedChanges.noteOutsideChange();
    if (object->m_inserted) {
        return;
    }
    QStringList changedKeys;
    // A fault reads its values when first touched, but the lists it was asked for are kept.
    if (object->m_fault) {
        for (const RelationshipDescription* relationship : object->entityOf()->relationships()) {
            if (relationship->isToMany() && reloadList(object, relationship, false)) {
                changedKeys.append(relationship->name());
            }
        }
        announceReload(object, changedKeys);
        return;
    }
    auto snapshot = source()->snapshotForObjectID(object->objectID());
    // A missing row or a failed read leaves the object as it is. Deletions are dealt with by the
    // merge, which gets their IDs.
    if (!snapshot || !*snapshot) {
        return;
    }
    const ObjectSnapshot& fresh = **snapshot;
    for (const PropertyDescription* property : object->entityOf()->properties()) {
        const int index = property->index();
        const bool local = keepLocalChanges && object->trackedOrNone().committed.contains(index);
        if (property->isRelationship() && static_cast<const RelationshipDescription*>(property)->isToMany()) {
            if (reloadList(object, static_cast<const RelationshipDescription*>(property), local)) {
                changedKeys.append(property->name());
            }
            continue;
        }
        if (property->isAttribute() && static_cast<const AttributeDescription*>(property)->isTransient()) {
            // A decoded value is blanked because its source may be replaced in this loop. Other
            // transient values belong to this context alone, and the source has nothing newer for
            // them.
            if (!static_cast<const AttributeDescription*>(property)->decodedFrom().isEmpty()) {
                object->m_values[index] = QVariant();
            }
            continue;
        }
        const QVariant& value = fresh.values.value(index);
        // An example: A was saved, B is set here, and another context saves C. The slot keeps B
        // and the committed value becomes C, so rollback() now shows C, while a save still writes
        // B.
        if (local) {
            object->tracked().committed[index] = value;
            continue;
        }
        const QVariant& current = object->m_values.at(index);
        if (StoreValue::sameSlotValue(*property, current, value)) {
            // The loaded form stays: a text already read, a URL already made.
            if (isUnloaded(current)) {
                object->m_values[index] = value;
            }
            continue;
        }
        // Worked out before the slot is written, since current refers to that slot. With an
        // unloaded binary value on either side it is not known whether the content changed, so the
        // slot is replaced without an announcement.
        const bool known = !isUnloadedBinary(value) && !isUnloadedBinary(current);
        object->m_values[index] = value;
        if (known) {
            changedKeys.append(property->name());
        }
    }
    object->m_version = fresh.version;
    announceReload(object, changedKeys);
}

void ManagedObjectContext::announceReload(ManagedObject* object, const QStringList& changedKeys)
{
    // If nothing visible has changed, no event is caused. This keeps a merge that names many
    // objects quiet for those that already show the saved values.
    if (!changedKeys.isEmpty()) {
        m_pending.refreshed.append(object);
        scheduleProcessPendingChanges();
    }
    for (const QString& key : changedKeys) {
        notifyObservers(object, key);
    }
}

void ManagedObjectContext::mergeChangesFromContextDidSave(const SaveNotification& notification)
{
    if (!isOnQueue()) {
        // The notification is copied into the closure, since the caller's may be gone when the
        // merge runs.
        invokeOnQueue([this, notification] { mergeChangesFromContextDidSave(notification); });
        return;
    }
    m_savedChanges.noteOutsideChange();
    // A merge brings in what others did, so it must not add undo steps here. Objects that are not
    // registered are skipped: they will be read in their new state when someone asks for them.
    ++m_suppressUndo;
    for (const ManagedObjectID& objectID : notification.updated + notification.inserted) {
        if (ManagedObject* object = objectRegisteredForID(objectID)) {
            reloadObject(object, true);
        }
    }
    for (const ManagedObjectID& objectID : notification.deleted) {
        if (ManagedObject* object = objectRegisteredForID(objectID)) {
            // Deletions come after the reloads. The object is noted for the event together with
            // being marked invalid, and the event follows at the end of the merge rather than in a
            // later turn.
            m_pending.deleted.append(object);
            markInvalid(object);
        }
    }
    --m_suppressUndo;
    processPendingChanges();
}

void ManagedObjectContext::applyChildSave(const SaveRequest& request)
{
    m_savedChanges.noteOutsideChange();
    ++m_suppressUndo;
    // The child's inserted objects are taken over first, because the updated ones below may point
    // to them. They become insertions of this context too, to be passed on by its next save.
    for (const ChangedObject& change : request.inserted) {
        ManagedObject* object = m_registered.value(change.snapshot.objectID);
        if (!object) {
            object = createObject(change.snapshot.objectID);
        }
        fill(object, change.snapshot);
        object->tracked().lists = change.lists;
        object->tracked().listMembers.clear();
        for (const RelationshipDescription* relationship : object->entityOf()->relationships()) {
            // A to-many relationship the child did not mention is entered as an empty list, so
            // that each one of the new object is on record as loaded.
            if (relationship->isToMany() && !object->trackedOrNone().lists.contains(relationship->index())) {
                object->tracked().lists.insert(relationship->index(), {});
            }
        }
        object->m_inserted = true;
        object->m_deleted = false;
        m_insertedObjects.insert(object);
        m_pending.inserted.append(object);
        for (const PropertyDescription* property : object->entityOf()->properties()) {
            notifyObservers(object, property->name());
        }
    }
    for (const ChangedObject& change : request.updated) {
        ManagedObject* object = objectWithID(change.snapshot.objectID);
        fireFault(object);
        // The child's committed record names the properties it changed, and just these are set.
        // Going through the setters records this context's own saved values, so it can roll back
        // the child's save. The inverse is not maintained, as the child has changed both sides and
        // sends each as a change of its own.
        for (const auto& [index, committed] : change.committedValues) {
            const PropertyDescription* property = object->entityOf()->properties().at(index);
            if (property->isAttribute()) {
                setAttribute(object, static_cast<const AttributeDescription*>(property),
                             change.snapshot.values.value(index), false);
            } else if (static_cast<const RelationshipDescription*>(property)->isToMany()) {
                setToMany(object, static_cast<const RelationshipDescription*>(property), change.lists.value(index),
                          false, false);
            } else {
                const QVariant slot = change.snapshot.values.value(index);
                setToOne(object, static_cast<const RelationshipDescription*>(property),
                         slot.isValid() ? objectWithID(slot.value<ManagedObjectID>()) : nullptr, false, false);
            }
        }
    }
    for (const ChangedObject& change : request.deleted) {
        ManagedObject* object = objectWithID(change.snapshot.objectID);
        fireFault(object);
        object->m_deleted = true;
        m_updatedObjects.remove(object);
        // The object was itself unsaved here, so its insertion and the child's deletion cancel out
        // and nothing goes to the source. Otherwise the deletion waits for this context's next
        // save.
        if (object->m_inserted) {
            object->m_inserted = false;
            m_insertedObjects.remove(object);
            markInvalid(object);
        } else {
            m_deletedObjects.insert(object);
        }
        m_pending.deleted.append(object);
    }
    --m_suppressUndo;
    scheduleProcessPendingChanges();
}

// ---- ObjectSource for child contexts

Result<QList<ObjectSnapshot>> ManagedObjectContext::fetchSnapshots(const FetchRequest& request)
{
    Result<QList<ObjectSnapshot>> result;
    // A child calls this from its own queue, so the work is moved to this one and the caller
    // waits. The answer consists of snapshots and not of objects, since objects may be used only
    // on their own context's queue. Unsaved changes made here are included.
    performAndWait([&] {
        auto objects = fetchObjects(request, true);
        if (!objects) {
            result = Unexpected(objects.error());
            return;
        }
        QList<ObjectSnapshot> snapshots;
        snapshots.reserve(objects->size());
        for (ManagedObject* object : std::as_const(*objects)) {
            snapshots.append(snapshotOf(object));
        }
        result = std::move(snapshots);
    });
    return result;
}

Result<QList<CountGroup>> ManagedObjectContext::countGroups(const FetchRequest& request,
                                                            const QStringList& groupByKeyPaths, qint64 minimumCount)
{
    Result<QList<CountGroup>> result;
    performAndWait([&] { result = countGroupsOnQueue(request, groupByKeyPaths, minimumCount); });
    return result;
}

Result<QList<ObjectValue>> ManagedObjectContext::fetchValues(const FetchRequest& request, const QString& keyPath)
{
    Result<QList<ObjectValue>> result;
    performAndWait([&] { result = fetchValuesOnQueue(request, keyPath); });
    return result;
}

Result<QList<ObjectValue>> ManagedObjectContext::fetchValues(const FetchRequest& request, const QString& keyPath,
                                                             QList<ObjectValue> storeRows)
{
    Result<QList<ObjectValue>> result;
    performAndWait([&] { result = fetchValuesOnQueue(request, keyPath, std::move(storeRows)); });
    return result;
}

Result<std::optional<ObjectSnapshot>> ManagedObjectContext::snapshotForObjectID(const ManagedObjectID& objectID)
{
    Result<std::optional<ObjectSnapshot>> result;
    performAndWait([&] {
        if (ManagedObject* object = m_registered.value(objectID)) {
            fireFault(object);
            // An object deleted here is reported as missing even though the store may still have
            // its row: for the child, this context's state is what counts.
            if (object->m_deleted || object->m_invalid) {
                result = std::optional<ObjectSnapshot>();
            } else {
                result = std::optional<ObjectSnapshot>(snapshotOf(object));
            }
            return;
        }
        result = source()->snapshotForObjectID(objectID);
    });
    return result;
}

Result<QList<ObjectSnapshot>> ManagedObjectContext::snapshotsForObjectIDs(const QList<ManagedObjectID>& objectIDs)
{
    Result<QList<ObjectSnapshot>> result;
    performAndWait([&] {
        // Registered objects answer from here, the rest in one batch from further up.
        QList<ObjectSnapshot> snapshots;
        snapshots.reserve(objectIDs.size());
        QList<ManagedObjectID> unregistered;
        for (const ManagedObjectID& objectID : objectIDs) {
            ManagedObject* object = m_registered.value(objectID);
            if (!object) {
                unregistered.append(objectID);
                continue;
            }
            fireFault(object);
            if (!object->m_deleted && !object->m_invalid) {
                snapshots.append(snapshotOf(object));
            }
        }
        if (!unregistered.isEmpty()) {
            auto further = source()->snapshotsForObjectIDs(unregistered);
            if (!further) {
                result = Unexpected(further.error());
                return;
            }
            snapshots += *further;
        }
        result = std::move(snapshots);
    });
    return result;
}

Result<QList<ManagedObjectID>> ManagedObjectContext::relatedObjectIDs(const ManagedObjectID& objectID,
                                                                      const RelationshipDescription& relationship)
{
    Result<QList<ManagedObjectID>> result;
    performAndWait([&] {
        if (ManagedObject* object = m_registered.value(objectID)) {
            // A registered object answers with its list as it is here, local changes included.
            // Otherwise the question goes on to this context's own source, without creating an
            // object.
            fireFault(object);
            result = loadList(object, &relationship);
            return;
        }
        result = source()->relatedObjectIDs(objectID, relationship);
    });
    return result;
}

Result<QVariant> ManagedObjectContext::attributeValue(const ManagedObjectID& objectID,
                                                      const AttributeDescription& attribute)
{
    Result<QVariant> result;
    performAndWait([&] {
        if (ManagedObject* object = m_registered.value(objectID)) {
            // Reads through the object, so an edited or already loaded value is used before the
            // source is asked.
            result = object->primitiveValueAt(attribute.index());
            return;
        }
        result = source()->attributeValue(objectID, attribute);
    });
    return result;
}

Result<SaveResult> ManagedObjectContext::saveChanges(const SaveRequest& request)
{
    performAndWait([&] {
        // Nothing reaches the store yet: the child's changes become unsaved changes of this
        // context and are written when it saves in turn.
        applyChildSave(request);
        // A child's save of a renumbered list names thousands of objects: the notice is made for
        // receivers only.
        static const QMetaMethod childDidSaveSignal = QMetaMethod::fromSignal(&ManagedObjectContext::childDidSave);
        if (!isSignalConnected(childDidSaveSignal)) {
            return;
        }
        SaveNotification notification;
        notification.contextName = request.contextName;
        // Names the child and not this context, so that the saving child recognises its own save
        // and does not merge it, while its siblings do.
        notification.context = request.origin;
        for (const ChangedObject& change : request.inserted) {
            notification.inserted.append(change.snapshot.objectID);
        }
        for (const ChangedObject& change : request.updated) {
            notification.updated.append(change.snapshot.objectID);
            notification.updatedKeys.insert(change.snapshot.objectID, change.changedKeys);
        }
        for (const ChangedObject& change : request.deleted) {
            notification.deleted.append(change.snapshot.objectID);
        }
        Q_EMIT childDidSave(notification);
    });
    // The empty result tells the child that there are no new versions and no store values to take
    // over; it keeps the versions it has.
    return SaveResult{};
}

ManagedObjectID ManagedObjectContext::newObjectID(const EntityDescription& entity)
{
    // IDs come from the store even for a context with a parent. An object keeps the same ID on its
    // way up through the parents, so no mapping is needed when a child's save is taken over.
    // Callers make sure of a model first, as without one there is no store to ask.
    return m_store->newObjectID(entity);
}

// ---- observation

ObservationHandle ManagedObjectContext::observe(ManagedObject* object, const QString& keyPath,
                                                std::function<void()> callback)
{
    // The callbacks run synchronously from notifyObservers(), inside the setter that changed the
    // value.
    return m_observations.observe(object, keyPath, std::move(callback));
}

void ManagedObjectContext::notifyObservers(ManagedObject* object, const QString& key)
{
    m_observations.notify(object, key);
}

void ManagedObjectContext::didChangeUnstoredValue(ManagedObject* object, const QString& key)
{
    // Tells observers about a value that is kept outside the slots. No committed value is recorded
    // and no event is scheduled, so the object does not count as changed and nothing is saved.
    notifyObservers(object, key);
}

} // namespace nvl

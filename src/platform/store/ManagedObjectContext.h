#pragma once

#include "platform/foundation/UndoManager.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/ObjectRegistry.h"
#include "platform/store/ObjectSource.h"
#include "platform/store/ObservationHandle.h"
#include "platform/store/ObservationRegistry.h"
#include "platform/store/PrefetchedTexts.h"
#include "platform/store/SavedChanges.h"
#include "platform/store/UpdatedObjects.h"

#include <QMutex>
#include <QObject>
#include <QPointer>

#include <atomic>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;

namespace nvl {

class PersistentStore;
class SaveRequestBuilder;
class WorkerThread;

// A scratch pad of managed objects over a store or a parent context. Every call except perform,
// performAndWait and the thread-safe getters must run on the context's queue: the GUI thread for
// a main-queue context, the context's own serial thread for a private one.
class ManagedObjectContext final : public QObject, public ObjectSource {
    Q_OBJECT

public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    struct ObjectsDidChange {
        QList<ManagedObject*> inserted;
        QHash<ManagedObject*, QStringList> updated;
        QList<ManagedObject*> deleted;
        // Objects whose values were replaced by a merge or refresh.
        QList<ManagedObject*> refreshed;
        bool isEmpty() const
        {
            return inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty() && refreshed.isEmpty();
        }
    };

    explicit ManagedObjectContext(ConcurrencyType type, QObject* parent = nullptr);
    ~ManagedObjectContext() override;

    // A private-queue context on the store with "NVLBackgroundContext"-style defaults left to the
    // caller; callable from any thread.
    static std::unique_ptr<ManagedObjectContext> newBackgroundContext(std::shared_ptr<PersistentStore> store);

    ConcurrencyType concurrencyType() const { return m_type; }
    // Set one of the two before first use.
    void setPersistentStore(std::shared_ptr<PersistentStore> store);
    void setParentContext(ManagedObjectContext* parent);
    ManagedObjectContext* parentContext() const { return m_parentContext.data(); }
    // The store at the top of the chain.
    std::shared_ptr<PersistentStore> persistentStore() const { return m_store; }
    // This context when it runs on the main queue, else the nearest main-queue ancestor, else null.
    ManagedObjectContext* mainThreadContext();

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    QString transactionAuthor() const { return m_author; }
    void setTransactionAuthor(const QString& author) { m_author = author; }
    MergePolicy mergePolicy() const { return m_mergePolicy; }
    void setMergePolicy(MergePolicy policy) { m_mergePolicy = policy; }
    UndoManager* undoManager() const { return m_undoManager.data(); }
    void setUndoManager(UndoManager* undoManager);
    bool automaticallyMergesChangesFromParent() const { return m_automaticallyMerges; }
    void setAutomaticallyMergesChangesFromParent(bool merges);
    // For a scratch context dropped right after its save: the objects' didSave hooks bring only
    // the objects themselves up to date (their checks and caches), and those objects go with the
    // context, so a save skips them. willSave hooks and the didSave signal are unchanged.
    bool skipsDidSaveHooks() const { return m_skipsDidSaveHooks; }
    void setSkipsDidSaveHooks(bool skips) { m_skipsDidSaveHooks = skips; }

    // Runs fn on the context's queue later.
    void perform(std::function<void()> fn);
    // Runs fn serialised with the context and returns after it ran. A private context runs it on
    // the calling thread under its lock (so a main-queue parent can still be reached inline); a
    // main-queue context runs it on the GUI thread.
    void performAndWait(const std::function<void()>& fn);
    bool isOnQueue() const;

    const std::shared_ptr<const ManagedObjectModel>& model() const { return m_model; }

    // Objects.
    Result<ManagedObject*> insertNewObject(const QString& entityName);
    template <class T>
    T* insertNewObject(const QString& entityName)
    {
        auto object = insertNewObject(entityName);
        return object ? dynamic_cast<T*>(*object) : nullptr;
    }
    // The object for an ID, as a fault if it is not registered; no check that the row exists.
    ManagedObject* objectWithID(const ManagedObjectID& objectID);
    ManagedObject* objectRegisteredForID(const ManagedObjectID& objectID) const;
    // The object with its values, or an error when it does not exist.
    Result<ManagedObject*> existingObjectWithID(const ManagedObjectID& objectID);
    Result<ManagedObjectID> managedObjectIDForURIRepresentation(const QString& uri) const;
    // Runs the delete rules; refused when a deny rule holds a destination.
    Result<void> deleteObject(ManagedObject* object);
    template <class Collection>
    Result<void> deleteObjects(const Collection& objects)
    {
        for (ManagedObject* object : objects) {
            if (auto deleted = deleteObject(object); !deleted) {
                return deleted;
            }
        }
        return ok();
    }

    Result<QList<ManagedObject*>> fetch(const FetchRequest& request);
    // Counted in the store (with this context's pending changes), not fetched; offset and limit
    // apply to the count.
    Result<qint64> count(const FetchRequest& request);
    // One map per distinct value of the group keys, ordered by them: the keys' values plus
    // "count"; offset and limit apply to the groups. Stored attributes are grouped in the store.
    // Only groups of at least minimumCount objects are answered (a search for duplicates then reads
    // just the duplicates from the store).
    Result<QList<QVariantMap>> groupedCount(const FetchRequest& request, const QStringList& groupByKeyPaths,
                                            qint64 minimumCount = 1);

    // The value at the key path (a stored attribute, through to-one relationships) of each object
    // matching the request, in its sort order, duplicates and nulls kept, with this context's
    // pending changes applied; read in the store without making objects.
    Result<QVariantList> fetchValuesForKeyPath(const FetchRequest& request, const QString& keyPath);
    // fetchValues's second half, for a read whose first half ran on another thread: storeRows is
    // what the persistent store (thread-safe) answered for the same request and key path, and this
    // context's pending changes are applied to it. A context reading through a parent reads again.
    Result<QList<ObjectValue>> fetchValues(const FetchRequest& request, const QString& keyPath,
                                           QList<ObjectValue> storeRows);

    bool hasChanges() const;
    QList<ManagedObject*> insertedObjects() const;
    QList<ManagedObject*> updatedObjects() const;
    QList<ManagedObject*> deletedObjects() const;
    QList<ManagedObject*> registeredObjects() const;

    Result<void> save();
    void rollback();
    // Without mergeChanges an unchanged object turns back into a fault and local changes are
    // dropped; with it, the object takes the newer values except where it has changes of its own.
    void refresh(ManagedObject* object, bool mergeChanges);
    void processPendingChanges();
    // Calls visit for each object, batchSize objects at a time: the faults of a batch are filled
    // in one read together with the relationships at the key paths from its objects (as fetch
    // prefetching does), and once the batch is visited whatever was filled meanwhile (visit's own
    // reads too) and is still unchanged turns back into a fault. A pass over many objects so holds one batch of values
    // at a time; letting go of them is no outside change (savedChanges() stamps stay good).
    void visitInBatches(const QList<ManagedObject*>& objects, const QStringList& keyPaths,
                        const std::function<void(ManagedObject*)>& visit, qsizetype batchSize = 1000);
    // Fills the relationship named key of each object, and the faults it leads to, in a read per
    // few hundred objects (lists too, when the context reads from the store); answers the objects
    // it leads to, in the objects' order (a list's members in its order). A pass over a whole
    // object graph (the library snapshot) reads it so a level at a time.
    QList<ManagedObject*> prefetchRelationship(const QList<ManagedObject*>& objects, const QString& key);
    // What the save whose didSave hooks are running changed: its inserted, updated (with the keys
    // written) and deleted objects, and stamps that tell whether results worked out from the objects
    // before still hold. Outside those hooks its lists are empty.
    const SavedChanges& savedChanges() const { return m_savedChanges; }
    void mergeChangesFromContextDidSave(const SaveNotification& notification);

    // Fires callback after any change of the value at keyPath (through relationships and the
    // declared dependencies of computed keys) until the handle is destroyed.
    ObservationHandle observe(ManagedObject* object, const QString& keyPath, std::function<void()> callback);
    // The value of a key the store does not keep ("errors") changed: its observers, and those of
    // computed keys that declare a path through it, fire.
    void didChangeUnstoredValue(ManagedObject* object, const QString& key);

    // ObjectSource: how a child context reads from and saves into this one.
    Result<QList<ObjectSnapshot>> fetchSnapshots(const FetchRequest& request) override;
    Result<QList<CountGroup>> countGroups(const FetchRequest& request, const QStringList& groupByKeyPaths,
                                          qint64 minimumCount) override;
    Result<QList<ObjectValue>> fetchValues(const FetchRequest& request, const QString& keyPath) override;
    Result<std::optional<ObjectSnapshot>> snapshotForObjectID(const ManagedObjectID& objectID) override;
    Result<QList<ObjectSnapshot>> snapshotsForObjectIDs(const QList<ManagedObjectID>& objectIDs) override;
    Result<QList<ManagedObjectID>> relatedObjectIDs(const ManagedObjectID& objectID,
                                                    const RelationshipDescription& relationship) override;
    Result<QVariant> attributeValue(const ManagedObjectID& objectID, const AttributeDescription& attribute) override;
    Result<SaveResult> saveChanges(const SaveRequest& request) override;
    ManagedObjectID newObjectID(const EntityDescription& entity) override;
    void releaseReadCaches() override;

Q_SIGNALS:
    void objectsDidChange(const nvl::ManagedObjectContext::ObjectsDidChange& changes);
    void willSave();
    void didSave(const nvl::SaveNotification& notification);
    // A child context saved into this one.
    void childDidSave(const nvl::SaveNotification& notification);

private:
    friend class ManagedObject;

    ObjectSource* source() const;
    void releaseReadMemory(qsizetype threshold);
    // With a snapshot the object starts filled from it (no awakeFromFetch); without, as a fault.
    ManagedObject* createObject(const ManagedObjectID& objectID, const ObjectSnapshot* snapshot = nullptr);
    ManagedObject* registerSnapshot(const ObjectSnapshot& snapshot);
    void fill(ManagedObject* object, const ObjectSnapshot& snapshot);
    void fireFault(const ManagedObject* object);
    // Fills the fault together with faults registered beside it, in one read; false when it was
    // not filled so.
    bool fireFaultInBatch(const ManagedObject* object);
    QVariant loadAttribute(const ManagedObject* object, int index);
    // A text loaded on access, read from the store together with those of the object's neighbours.
    QVariant loadTextInBatch(const ManagedObject* object, const AttributeDescription* attribute);
    // The value the source holds, leaving the slot as it is.
    QVariant sourceAttributeValue(const ManagedObject* object, int index);
    QList<ManagedObjectID>& loadList(const ManagedObject* object, const RelationshipDescription* relationship);
    ObjectSnapshot snapshotOf(const ManagedObject* object);

    void willChange(ManagedObject* object, int index, const QVariant& oldValue, bool registerUndo);
    void willChangeList(ManagedObject* object, const RelationshipDescription* relationship,
                        const QList<ManagedObjectID>& list, bool registerUndo,
                        std::function<void(ManagedObject*)> undo);
    void didChange(ManagedObject* object, const PropertyDescription* property);
    void setAttribute(ManagedObject* object, const AttributeDescription* attribute, const QVariant& value,
                      bool registerUndo);
    void setToOne(ManagedObject* object, const RelationshipDescription* relationship, ManagedObject* target,
                  bool maintainInverse, bool registerUndo);
    void setToMany(ManagedObject* object, const RelationshipDescription* relationship,
                   const QList<ManagedObjectID>& objectIDs, bool maintainInverse, bool registerUndo);
    void insertIntoToMany(ManagedObject* object, const RelationshipDescription* relationship, ManagedObject* member,
                          qsizetype position, bool maintainInverse, bool registerUndo);
    void removeFromToMany(ManagedObject* object, const RelationshipDescription* relationship, ManagedObject* member,
                          bool maintainInverse, bool registerUndo);
    void addInverse(ManagedObject* holder, const RelationshipDescription* inverse, ManagedObject* member);
    void removeInverse(ManagedObject* holder, const RelationshipDescription* inverse, ManagedObject* member);
    Result<void> setProperty(ManagedObject* object, const PropertyDescription* property, const QVariant& value);
    void restoreDeleted(const ManagedObjectID& objectID, const QList<QVariant>& values,
                        const PropertyMap<QList<ManagedObjectID>>& lists, bool wasInserted);
    void restoreInverses(ManagedObject* object);
    ManagedObject* relatedObject(const ManagedObjectID& objectID);
    void reloadObject(ManagedObject* object, bool keepLocalChanges);
    bool reloadList(ManagedObject* object, const RelationshipDescription* relationship, bool local);
    void announceReload(ManagedObject* object, const QStringList& changedKeys);
    void markInvalid(ManagedObject* object);
    bool canRegisterUndo() const;
    void scheduleProcessPendingChanges();
    void invokeOnQueue(std::function<void()> fn);
    void runSerialised(const std::function<void()>& fn);
    void notifyObservers(ManagedObject* object, const QString& key);
    void runWillSaveHooks();
    std::vector<SavedChanges::Update> applySaveResult(SaveRequestBuilder& builder, const SaveResult& result);
    void applyStoreValues(const QList<ObjectSnapshot>& storeValues);
    void runDidSaveHooks(const SaveRequestBuilder& builder);
    void applyChildSave(const SaveRequest& request);
    QList<ManagedObject*> sortedObjects(QList<ManagedObject*> objects, const QList<SortDescriptor>& sort,
                                        const EntityDescription& entity) const;
    Result<QList<ManagedObject*>> fetchObjects(const FetchRequest& request, bool applyLimit);
    // The source's rows are storeRows when given (read from the store beforehand).
    Result<QList<ObjectValue>> fetchValuesOnQueue(const FetchRequest& request, const QString& keyPath,
                                                  std::optional<QList<ObjectValue>> storeRows = std::nullopt);
    void prefetchRelationships(const QList<ManagedObject*>& results, const QStringList& keyPaths);
    // The objects the level's relationship leads to, the faults among them filled in one read.
    QList<ManagedObject*> prefetchLevel(const QList<ManagedObject*>& level, const QString& key);
    // The level's lists of the relationship that are not read yet, read together from the store.
    void readListsInBatch(const QList<ManagedObject*>& level, const QString& key);
    // Fills the faults of the batch, and of the relationships at the key paths from it, in a read
    // per level.
    void fillBatch(const QList<ManagedObject*>& batch, const QStringList& keyPaths);
    void turnIntoFault(ManagedObject* object);
    Result<QList<CountGroup>> countGroupsOnQueue(const FetchRequest& request, const QStringList& groupByKeyPaths,
                                                 qint64 minimumCount);

    ConcurrencyType m_type;
    std::unique_ptr<WorkerThread> m_thread;
    QObject* m_queue = nullptr;
    QRecursiveMutex m_executionLock;
    std::atomic<QThread*> m_executingThread{nullptr};
    std::shared_ptr<PersistentStore> m_store;
    std::shared_ptr<const ManagedObjectModel> m_model;
    QPointer<ManagedObjectContext> m_parentContext;
    QString m_name;
    QString m_author;
    MergePolicy m_mergePolicy = MergePolicy::Error;
    QPointer<UndoManager> m_undoManager;
    bool m_automaticallyMerges = false;
    bool m_skipsDidSaveHooks = false;
    QList<QMetaObject::Connection> m_mergeConnections;

    ObjectRegistry m_registered;
    std::vector<std::unique_ptr<ManagedObject>> m_objects;
    QSet<ManagedObject*> m_insertedObjects;
    UpdatedObjects m_updatedObjects;
    QSet<ManagedObject*> m_deletedObjects;
    // Objects whose deletion was saved, until an undo restores them.
    QHash<ManagedObjectID, ManagedObject*> m_invalidated;
    int m_suppressUndo = 0;

    ObjectsDidChange m_pending;
    // Updated objects of the coming objects-did-change event; their keys are in the objects' own
    // bit sets, or here for property indexes of 64 and more.
    QList<ManagedObject*> m_pendingUpdated;
    QHash<ManagedObject*, QList<int>> m_pendingUpdatedKeys;
    // The number of the coming objects-did-change event (objects' pending keys carry it).
    quint64 m_pendingEvent = 1;
    bool m_processScheduled = false;
    // The first relationship that could not be read; saves are refused from then on.
    std::optional<Error> m_readFailure;
    QList<ManagedObjectID> m_unreadList;
    SavedChanges m_savedChanges;
    ObservationRegistry m_observations;
    // While visitInBatches runs a batch: the objects filled since it began.
    QList<ManagedObject*>* m_filledObjects = nullptr;
    // Objects batched visits let go of since the read caches were last released.
    qsizetype m_releasedSinceTrim = 0;
    // Texts read with another object's and not asked for yet, until the end of the turn.
    PrefetchedTexts m_prefetchedTexts;
    bool m_prefetchedTextsRelease = false;
};

} // namespace nvl

Q_DECLARE_METATYPE(nvl::ManagedObjectContext::ObjectsDidChange)

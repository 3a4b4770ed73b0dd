/*
 * Gathers record IDs and changed field names from context notifications and persistent history,
 * journals them, and passes waiting change sets to an upload handler. Changes first collect in the
 * pending sets under m_pendingMutex; finishProcessingTransactions moves them into the journal and
 * starts the timer that leads to processPendingChangeSets, and uploadFinished then removes the
 * sets or puts them back. Alongside, m_pendingKeys holds a published copy of the unsent field
 * names under its own mutex, so a download can read them from another thread. Where both mutexes
 * are needed, m_pendingMutex is taken first.
 */
#include "cloud/NVLLibraryChangeManager.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRecordMerging.h"
#include "model/NVLLibraryObject.h"
#include "platform/store/HistoryTransaction.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcChangeManager, "nivolo.cloud.changes")

using namespace nvl;
using namespace nvl::cloud;

namespace {

const QString CloudShareDataKey = QStringLiteral("cloudShareData");
const QString CloudRecordDataKey = QStringLiteral("cloudRecordData");

// Asks the entity's model, not the object's value, so an object whose share data is empty counts
// as well.
bool hasShareAttribute(const ManagedObject& object)
{
    return object.entity().attributeNamed(CloudShareDataKey) != nullptr;
}

// The record a deleted object leaves behind: from its cached system fields when the tombstone
// keeps them, else from its entity and identifier in the library zone.
std::optional<RecordID> deletedRecordID(const HistoryChange& change)
{
    // The cached record ID keeps its own zone, which may not be the library zone that the fallback
    // below assumes.
    if (auto cached = Record::fromSystemFields(change.tombstone.value(CloudRecordDataKey).toByteArray())) {
        return cached->recordID();
    }
    const auto identifier = change.tombstone.value(QStringLiteral("identifier")).toString();
    if (identifier.isEmpty() || change.entityName.isEmpty()) {
        return std::nullopt;
    }
    // Entity SharedFeedAttributes with identifier 42 gives the record name
    // "SharedFeedAttributes|42". Without an identifier or entity name no record can be named, so
    // the deletion yields none.
    return RecordID{change.entityName + QLatin1Char('|') + identifier, mapping::libraryZoneID()};
}

// The download gives a feed shared with this user its shared attributes (the feed's place in this
// user's library) when no machine of the user has sent them yet. They are this user's own record,
// which the user's other machines learn of only from this upload; what the download made from a
// record carries that record's system fields.
bool isOwnRecordMadeByDownload(const NVLLibraryObject& object)
{
    // Both conditions are needed: the entity alone would also match attributes that came from the
    // server, and sending those would echo the download.
    return object.entity().name() == QLatin1String("SharedFeedAttributes") &&
           object.value(CloudRecordDataKey).toByteArray().isEmpty();
}

// A shared feed's folder is no field of the owner's record: moving it only changes its shared
// attributes.
void removeKeysOutsideTheRecord(const NVLLibraryObject& object, QSet<QString>& keys)
{
    if (mapping::isFeedSharedWithUser(object)) {
        keys.remove(QStringLiteral("parentFolder"));
    }
}

} // namespace

NVLLibraryChangeManager::NVLLibraryChangeManager(QString journalFolder, ManagedObjectContext* libraryContext,
                                                 Clock& clock, UploadHandler uploadHandler)
    : m_journalFolder(std::move(journalFolder)), m_libraryContext(libraryContext), m_clock(clock),
      m_uploadHandler(std::move(uploadHandler))
{
}

// Clears the flag before the members go, because timer, upload and retry callbacks may still be
// held elsewhere. They hold it weakly and do nothing once it is false or expired.
NVLLibraryChangeManager::~NVLLibraryChangeManager()
{
    *m_alive = false;
    m_processTimer.cancel();
}

Result<std::unique_ptr<NVLLibraryChangeManager>>
NVLLibraryChangeManager::create(const QString& journalFolder, ManagedObjectContext* libraryContext, Clock& clock,
                                UploadHandler uploadHandler, bool vacuum)
{
    // The constructor is private, so std::make_unique cannot be used here. If the journal fails to
    // open, the half-built manager is destroyed on return and the caller gets the journal's error.
    std::unique_ptr<NVLLibraryChangeManager> manager(
        new NVLLibraryChangeManager(journalFolder, libraryContext, clock, std::move(uploadHandler)));
    auto journal = ChangeJournal::open(journalFolder, vacuum);
    if (!journal) {
        qCWarning(lcChangeManager, "Couldn't load library changes database: %s",
                  qPrintable(journal.error().debugDescription()));
        return Unexpected(journal.error());
    }
    manager->m_journal = std::move(*journal);
    // Field changes left in the journal by an earlier run are published at once, so a download
    // started before the first save already merges with them.
    manager->refreshJournaledKeys();
    return manager;
}

// Switches uploading only; changes are still collected and journaled while it is off. Turning it
// on processes the waiting sets at once, without the timer's delay, and setting the same value
// again does nothing.
void NVLLibraryChangeManager::setShouldProcessChanges(bool shouldProcess)
{
    if (shouldProcess == m_shouldProcessChanges) {
        return;
    }
    m_shouldProcessChanges = shouldProcess;
    if (shouldProcess) {
        qCInfo(lcChangeManager, "Enabling change processing.");
        processPendingChangeSets();
    } else {
        qCInfo(lcChangeManager, "Disabling change processing.");
        m_processTimer.cancel();
    }
}

// Works out everything in local sets first and takes the mutex only to merge them. Nothing reaches
// the journal until the context saves.
void NVLLibraryChangeManager::libraryManagedObjectContextObjectsDidChange(
    const ManagedObjectContext::ObjectsDidChange& changes)
{
    QSet<RecordID> inserted;
    QSet<RecordID> updated;
    QHash<RecordID, QSet<QString>> keys;
    QSet<RecordID> deleted;
    QSet<RecordID> deletedShares;
    for (auto* object : changes.inserted) {
        if (const auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(object)) {
            inserted.insert(mapping::cloudRecordID(*libraryObject));
        }
    }
    for (auto it = changes.updated.cbegin(); it != changes.updated.cend(); ++it) {
        const auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(it.key());
        if (!libraryObject) {
            continue;
        }
        // Compared with the saved values: an edit undone before the save sends nothing.
        QVariantMap values;
        for (const auto& key : it.value()) {
            // A relationship has no attribute of that name, so its key goes in with an invalid
            // QVariant as a placeholder for the comparison.
            values.insert(key, libraryObject->entity().attributeNamed(key) ? libraryObject->value(key) : QVariant());
        }
        auto changed = merging::changedCloudRecordKeysForChangedValues(*libraryObject, values);
        removeKeysOutsideTheRecord(*libraryObject, changed);
        // An update that leaves no record field changed, such as a shared feed moved to another
        // folder, queues no upload for that record.
        if (!changed.isEmpty()) {
            const auto id = mapping::cloudRecordID(*libraryObject);
            updated.insert(id);
            keys[id].unite(changed);
        }
    }
    for (auto* object : changes.deleted) {
        if (const auto* libraryObject = dynamic_cast<const NVLLibraryObject*>(object)) {
            (hasShareAttribute(*object) ? deletedShares : deleted).insert(mapping::cloudRecordID(*libraryObject));
        }
    }
    QMutexLocker locker(&m_pendingMutex);
    m_pendingInserted.unite(inserted);
    m_pendingUpdated.unite(updated);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        m_changedKeys[it.key()].unite(it.value());
    }
    // Publishes the keys before the save, so a download that merges now already respects edits not
    // yet journaled.
    collectPendingKeys();
    m_pendingDeleted.unite(deleted);
    m_pendingDeletedShares.unite(deletedShares);
}

void NVLLibraryChangeManager::libraryManagedObjectContextDidSave()
{
    finishProcessingTransactions();
}

// Turns one history transaction into pending changes. It only collects;
// finishProcessingTransactions has to follow for them to reach the journal.
void NVLLibraryChangeManager::updateForPersistentHistoryTransaction(const HistoryTransaction& transaction,
                                                                    ManagedObjectContext* libraryContext)
{
    QSet<RecordID> inserted;
    QSet<RecordID> updated;
    QHash<RecordID, QSet<QString>> keys;
    QSet<RecordID> deleted;
    for (const auto& change : transaction.changes) {
        // A deleted object can no longer be fetched, so its tombstone is the only source. One
        // deletion can yield two record IDs, the object's record and its share.
        if (change.changeType == HistoryChange::Type::Delete) {
            if (auto id = deletedRecordID(change)) {
                deleted.insert(*id);
            }
            if (auto share = Record::fromSystemFields(change.tombstone.value(CloudShareDataKey).toByteArray())) {
                deleted.insert(share->recordID());
            }
            continue;
        }
        // The registered object is preferred because it carries the context's unsaved values,
        // which the comparison below depends on. An object that can't be found in either way is
        // skipped.
        auto* object = dynamic_cast<NVLLibraryObject*>(libraryContext->objectRegisteredForID(change.objectID));
        if (!object) {
            auto existing = libraryContext->existingObjectWithID(change.objectID);
            object = existing ? dynamic_cast<NVLLibraryObject*>(*existing) : nullptr;
        }
        if (!object) {
            continue;
        }
        const auto id = mapping::cloudRecordID(*object);
        if (change.changeType == HistoryChange::Type::Insert) {
            // Insertions saved under the download's author are already on the server. The user's
            // own shared attributes are the exception and must go up.
            if (transaction.author != FetchRecordChangesAuthor || isOwnRecordMadeByDownload(*object)) {
                inserted.insert(id);
            }
            continue;
        }
        // Only what differs from the main context's unsaved values goes up: another writer's own
        // attribute values are already in the store, and the download's came from the server.
        QStringList touched;
        const auto unsaved = object->changedValues();
        for (const auto& key : change.updatedKeys) {
            const auto* relationship = object->entity().relationshipNamed(key);
            // To-one and many-to-many relationships count even without an unsaved value; a
            // one-to-many relationship or an attribute counts only with one. With title and a
            // to-one parentFolder updated and nothing unsaved, only parentFolder is touched.
            if (unsaved.contains(key) ||
                (relationship && (!relationship->isToMany() || relationship->isManyToMany()))) {
                touched.append(key);
            }
        }
        auto changed = metadata::changedCloudRecordKeys(object->entity(), touched);
        removeKeysOutsideTheRecord(*object, changed);
        if (!changed.isEmpty()) {
            updated.insert(id);
            keys[id].unite(changed);
        }
    }
    // A record both changed and deleted in this transaction is sent as a deletion only. The check
    // on updated below drops its field keys too.
    inserted.subtract(deleted);
    updated.subtract(deleted);
    QMutexLocker locker(&m_pendingMutex);
    m_pendingInserted.unite(inserted);
    m_pendingUpdated.unite(updated);
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        if (updated.contains(it.key())) {
            m_changedKeys[it.key()].unite(it.value());
        }
    }
    collectPendingKeys();
    m_pendingDeleted.unite(deleted);
}

// Moves the pending changes into the journal and arranges their upload. Called with nothing
// pending, it returns without touching the journal or the timer.
void NVLLibraryChangeManager::finishProcessingTransactions()
{
    QSet<RecordID> inserted;
    QSet<RecordID> updated;
    QHash<RecordID, QSet<QString>> keys;
    QSet<RecordID> deleted;
    {
        QMutexLocker locker(&m_pendingMutex);
        if (m_pendingInserted.isEmpty() && m_pendingUpdated.isEmpty() && m_pendingDeleted.isEmpty() &&
            m_pendingDeletedShares.isEmpty()) {
            return;
        }
        // Emptying the sets under the lock lets new changes collect while the journal is written.
        // The published copy of the keys is left alone for now, so readers still find them there.
        inserted = std::exchange(m_pendingInserted, {});
        updated = std::exchange(m_pendingUpdated, {});
        keys = std::exchange(m_changedKeys, {});
        // The split between records and shares ends here: the journal receives one set of
        // deletions.
        deleted = std::exchange(m_pendingDeleted, {}).unite(std::exchange(m_pendingDeletedShares, {}));
    }
    if (m_journal) {
        if (auto added = m_journal->addChangeSet(inserted, updated, keys, deleted); !added) {
            qCWarning(lcChangeManager, "Error saving changes: %s", qPrintable(added.error().debugDescription()));
        }
    }
    // Journaled first, then no longer counted as collected, so that a download never misses them.
    refreshJournaledKeys();
    {
        QMutexLocker locker(&m_pendingMutex);
        // Rebuilt from m_changedKeys rather than cleared, because further keys may have been
        // collected since the lock was released.
        collectPendingKeys();
    }
    // A running timer is not restarted, so saves at 0, 300 and 900 ms share the processing at 1000
    // ms, and steady editing cannot postpone it.
    if (!m_processTimer.isActive()) {
        std::weak_ptr<bool> alive = m_alive;
        m_processTimer = m_clock.schedule(ProcessingDelay, [this, alive] {
            if (alive.expired() || !*alive.lock()) {
                return;
            }
            // Tested when the timer fires, not when it is set, since processing may have been
            // switched on or off in between.
            if (m_shouldProcessChanges) {
                processPendingChangeSets();
            }
        });
    }
}

// Feeds the given keys through the same path as local edits and journals them at once instead of
// waiting for a save.
void NVLLibraryChangeManager::processChangedKeysByRecordID(const QHash<RecordID, QSet<QString>>& changedKeys)
{
    {
        // The inner block releases the mutex before finishProcessingTransactions locks it again;
        // QMutex is not recursive, so holding on to it would deadlock.
        QMutexLocker locker(&m_pendingMutex);
        for (auto it = changedKeys.cbegin(); it != changedKeys.cend(); ++it) {
            m_changedKeys[it.key()].unite(it.value());
            m_pendingUpdated.insert(it.key());
        }
        collectPendingKeys();
    }
    finishProcessingTransactions();
}

// Only queues the deletions. They are journaled by the next finishProcessingTransactions, for
// instance when the library context saves.
void NVLLibraryChangeManager::deleteSharletImportRecordIDs(const QSet<RecordID>& recordIDs)
{
    QMutexLocker locker(&m_pendingMutex);
    m_pendingDeleted.unite(recordIDs);
}

void NVLLibraryChangeManager::deleteCloudShare(const RecordID& shareRecordID)
{
    QMutexLocker locker(&m_pendingMutex);
    m_pendingDeletedShares.insert(shareRecordID);
}

QSet<QString> NVLLibraryChangeManager::pendingChangedKeysForRecordID(const RecordID& recordID)
{
    return pendingChangedKeysProvider()(recordID);
}

std::function<QSet<QString>(const RecordID&)> NVLLibraryChangeManager::pendingChangedKeysProvider()
{
    // Captures the shared key holder instead of this, so the function stays callable after the
    // manager is destroyed. Lookup is by record name alone, and a name found in neither table
    // gives an empty set.
    return [keys = m_pendingKeys](const RecordID& recordID) {
        QMutexLocker locker(&keys->mutex);
        return keys->journaled.value(recordID.recordName) + keys->collected.value(recordID.recordName);
    };
}

// Rebuilds the whole published table from m_changedKeys. Record IDs that share a name but differ
// in zone fall together, matching the lookup by name.
void NVLLibraryChangeManager::collectPendingKeys()
{
    QHash<QString, QSet<QString>> collected;
    for (auto it = m_changedKeys.cbegin(); it != m_changedKeys.cend(); ++it) {
        collected[it.key().recordName].unite(it.value());
    }
    QMutexLocker locker(&m_pendingKeys->mutex);
    m_pendingKeys->collected = std::move(collected);
}

// Reads the journal before taking the lock, so readers on other threads wait only for the swap.
// Without a journal the published keys are cleared.
void NVLLibraryChangeManager::refreshJournaledKeys()
{
    if (!m_journal) {
        QMutexLocker locker(&m_pendingKeys->mutex);
        m_pendingKeys->journaled.clear();
        return;
    }
    auto journaled = m_journal->pendingChangedKeysByRecordName();
    if (!journaled) {
        // The last known keys stay: a download merges with too many rather than too few.
        qCWarning(lcChangeManager, "Error reading pending changes: %s",
                  qPrintable(journaled.error().debugDescription()));
        return;
    }
    QMutexLocker locker(&m_pendingKeys->mutex);
    m_pendingKeys->journaled = std::move(*journaled);
}

// Takes the waiting sets out of the journal's queue and gives them to the upload handler as one
// upload. Without a journal, with processing off or with nothing waiting, the handler is not
// called.
void NVLLibraryChangeManager::processPendingChangeSets(int retryAttemptCount)
{
    if (!m_journal || !m_shouldProcessChanges) {
        return;
    }
    auto changes = m_journal->takeWaitingChangeSets();
    if (!changes) {
        qCWarning(lcChangeManager, "Couldn't save status change to process change sets: %s",
                  qPrintable(changes.error().debugDescription()));
        return;
    }
    if (changes->isEmpty()) {
        return;
    }
    qCInfo(lcChangeManager, "Preparing to save %lld records, delete %lld records",
           static_cast<long long>(changes->recordIDsToSave.size()),
           static_cast<long long>(changes->recordIDsToDelete.size()));
    std::weak_ptr<bool> alive = m_alive;
    // The completion carries the identifiers of exactly these sets, so changes journaled during
    // the upload are not removed with them.
    const auto identifiers = changes->changeSetIdentifiers;
    m_uploadHandler(*changes, retryAttemptCount,
                    [this, alive, identifiers, retryAttemptCount](std::optional<Error> error) {
                        if (!alive.expired() && *alive.lock()) {
                            uploadFinished(identifiers, retryAttemptCount, error);
                        }
                    });
}

// Settles the sets of one upload: success removes them from the journal, failure makes them
// waiting again. The journal may have been closed while the upload ran, and then nothing is left
// to settle.
void NVLLibraryChangeManager::uploadFinished(const QStringList& changeSetIdentifiers, int retryAttemptCount,
                                             const std::optional<Error>& error)
{
    if (!m_journal) {
        return;
    }
    if (!error) {
        if (auto removed = m_journal->removeChangeSets(changeSetIdentifiers); !removed) {
            qCWarning(lcChangeManager, "Couldn't save changes after deleting change sets: %s",
                      qPrintable(removed.error().debugDescription()));
        }
        // The fields just sent stop counting as unsent, so later downloads no longer merge them as
        // local edits. After a failure they remain unsent, and no refresh is needed.
        refreshJournaledKeys();
        return;
    }
    if (auto reset = m_journal->resetChangeSets(changeSetIdentifiers); !reset) {
        qCWarning(lcChangeManager, "Couldn't put change sets back: %s", qPrintable(reset.error().debugDescription()));
    }
    // Without a failure handler the sets simply wait for the next processing, after a later save
    // or when processing is enabled again.
    if (m_failureHandler) {
        std::weak_ptr<bool> alive = m_alive;
        m_failureHandler(*error, retryAttemptCount, [this, alive, retryAttemptCount](bool retry) {
            // The answer may come much later, so lifetime and the processing switch are checked
            // again. The count grows by one per retry: first upload 0, then 1, then 2.
            if (retry && !alive.expired() && *alive.lock() && m_shouldProcessChanges) {
                processPendingChangeSets(retryAttemptCount + 1);
            }
        });
    }
}

// The order matters: the timer is stopped and the journal closed before its folder is deleted, and
// the refresh then clears the published keys because no journal remains. Later saves still empty
// the pending sets but write nothing.
void NVLLibraryChangeManager::closeAndRemoveChangesFile()
{
    m_processTimer.cancel();
    m_journal.reset();
    refreshJournaledKeys();
    if (!QDir(m_journalFolder).removeRecursively()) {
        qCWarning(lcChangeManager, "Error removing library change store: %s", qPrintable(m_journalFolder));
    }
}

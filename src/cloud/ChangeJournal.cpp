/*
 * Keeps local changes in a store on disk until they have been uploaded. addChangeSet writes one
 * set with a record for each changed identifier, takeWaitingChangeSets unites the waiting sets
 * into one upload and marks them in flight, and the caller then passes the identifiers it was
 * given to removeChangeSets or resetChangeSets. A set thus goes from Waiting to InFlight, and is
 * then deleted or goes back to Waiting. The methods share one context, and those that change sets
 * save it before they report success. A journal is usable only when it comes from open, since the
 * constructor leaves store and context empty.
 */
#include "cloud/ChangeJournal.h"

#include "model/changes/NVLLibraryChangeRecord.h"
#include "model/changes/NVLLibraryChangeSet.h"
#include "model/generated/LibraryChangesEntityTable.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Predicate.h"
#include "platform/store/SqliteDatabase.h"

#include <QDir>

#include <QFile>
#include <cerrno>

namespace nvl::cloud {

namespace {

// These numbers are written into the store, so changing one would give journals already on disk
// another meaning.
enum ChangeType : qint64 { Inserted = 0, Updated = 1, Deleted = 2 };

void addChangeRecord(ManagedObjectContext& context, NVLLibraryChangeSet& set, ChangeType type, const RecordID& id,
                     const QSet<QString>& keys)
{
    auto* record = context.insertNewObject<NVLLibraryChangeRecord>(NVLLibraryChangeRecord::entityName());
    if (!record) {
        return;
    }
    record->setChangeType(type);
    record->setRecordIDData(id.archived());
    record->setRecordName(id.recordName);
    // Sorted because a QSet has no fixed order: {title, read} is stored as "read,title" each time.
    // With no keys the field stays unset, which changedKeysOf reads back as an empty set.
    if (!keys.isEmpty()) {
        QStringList sorted(keys.begin(), keys.end());
        sorted.sort();
        record->setChangedKeyNames(sorted.join(QLatin1Char(',')));
    }
    set.addChangeRecordsObject(record);
}

// Undoes the join in addChangeRecord: "read,title" becomes {read, title}. A field name containing
// a comma would come back as two names.
QSet<QString> changedKeysOf(const NVLLibraryChangeRecord& record)
{
    const auto names = record.changedKeyNames();
    if (names.isEmpty()) {
        return {};
    }
    const auto list = names.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

Predicate identifierPredicate(const QStringList& identifiers)
{
    return Predicate::in(QStringLiteral("identifier"), QVariantList(identifiers.begin(), identifiers.end()));
}

} // namespace

ChangeJournal::~ChangeJournal() = default;

// Joins the path without touching the disk; open makes the folder.
QString ChangeJournal::folderInLibraryPackage(const QString& libraryPackagePath)
{
    return QDir(libraryPackagePath).filePath(QStringLiteral("Library Changes"));
}

// The order matters: folder, model, compaction, store, then the sets left in flight. Any failure
// except that of the compaction ends the opening with its error, and no journal is returned.
Result<std::unique_ptr<ChangeJournal>> ChangeJournal::open(const QString& folder, bool vacuum)
{
    // The package must exist; only the folder inside it is made.
    if (!QDir(folder).exists() && !QDir().mkdir(folder)) {
        return Unexpected(Error::posix(
            EACCES, QStringLiteral("Couldn't create folder for holding library changes database: %1").arg(folder)));
    }
    auto model = LibraryChangesEntityTable::loadModel();
    if (!model) {
        return Unexpected(model.error());
    }
    const auto path = QDir(folder).filePath(QStringLiteral("LibraryChanges.sqlite"));
    // The compaction uses a database handle of its own, which goes out of scope before the store
    // opens the same file. On a first start there is no file yet and the step is skipped.
    if (vacuum && QFile::exists(path)) {
        // Rebuilt and compacted at each start; a failure only leaves it as large as it was.
        if (auto database = SqliteDatabase::open(path, false)) {
            (void)(*database)->execute(QStringLiteral("VACUUM"));
        }
    }
    auto store = PersistentStore::open(path, *model, PersistentStore::Options{false, false});
    if (!store) {
        return Unexpected(store.error());
    }
    std::unique_ptr<ChangeJournal> journal(new ChangeJournal);
    journal->m_store = *store;
    journal->m_context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
    journal->m_context->setPersistentStore(journal->m_store);
    // takeWaitingChangeSets asks for Waiting sets alone, so a set still marked InFlight from a run
    // that ended during its upload would not be offered again without this.
    auto inFlight =
        journal->fetchSets(Predicate::equal(QStringLiteral("status"), qint64(NVLLibraryChangeSet::InFlight)));
    if (!inFlight) {
        return Unexpected(inFlight.error());
    }
    for (auto* set : *inFlight) {
        set->setStatus(NVLLibraryChangeSet::Waiting);
    }
    if (auto saved = journal->m_context->save(); !saved) {
        return Unexpected(saved.error());
    }
    return journal;
}

// Sorts by date ascending, which is what gives takeWaitingChangeSets its oldest-first order. The
// callers change or delete the returned sets through m_context and must save it themselves.
Result<QList<NVLLibraryChangeSet*>> ChangeJournal::fetchSets(const Predicate& predicate)
{
    auto request = NVLLibraryChangeSet::fetchRequest();
    request.setPredicate(predicate);
    request.setSortDescriptors({SortDescriptor{QStringLiteral("date"), true}});
    auto fetched = m_context->fetch(request);
    if (!fetched) {
        return Unexpected(fetched.error());
    }
    QList<NVLLibraryChangeSet*> sets;
    for (auto* object : *fetched) {
        if (auto* set = dynamic_cast<NVLLibraryChangeSet*>(object)) {
            sets.append(set);
        }
    }
    return sets;
}

Result<void> ChangeJournal::addChangeSet(const QSet<RecordID>& inserted, const QSet<RecordID>& updated,
                                         const QHash<RecordID, QSet<QString>>& changedKeys,
                                         const QSet<RecordID>& deleted)
{
    // With nothing to record no set is made, so empty calls leave no trace in the store.
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty()) {
        return ok();
    }
    auto* set = m_context->insertNewObject<NVLLibraryChangeSet>(NVLLibraryChangeSet::entityName());
    if (!set) {
        return Unexpected(
            Error(ErrorDomain::Cocoa, CocoaError::Validation, QStringLiteral("Cannot make a change set.")));
    }
    for (const auto& id : inserted) {
        addChangeRecord(*m_context, *set, Inserted, id, {});
    }
    for (const auto& id : updated) {
        // An updated identifier missing from changedKeys gives an empty set here, and its record
        // is stored without field names.
        addChangeRecord(*m_context, *set, Updated, id, changedKeys.value(id));
    }
    for (const auto& id : deleted) {
        addChangeRecord(*m_context, *set, Deleted, id, {});
    }
    // One save for the set and its records together, after the last record has been added.
    return m_context->save();
}

// For example, an older set inserts A and updates B's title, and a newer one updates B's read and
// deletes A. The upload then saves B with the keys {title, read}, deletes A, and has no inserted
// identifiers. The new statuses reach the disk with the save at the end.
Result<PendingUpload> ChangeJournal::takeWaitingChangeSets()
{
    auto sets = fetchSets(Predicate::equal(QStringLiteral("status"), qint64(NVLLibraryChangeSet::Waiting)));
    if (!sets) {
        return Unexpected(sets.error());
    }
    PendingUpload upload;
    for (auto* set : *sets) {
        set->setStatus(NVLLibraryChangeSet::InFlight);
        upload.changeSetIdentifiers.append(set->identifier());
        for (const auto* record : set->changeRecords()) {
            const auto id = RecordID::fromArchive(record->recordIDData());
            if (!id) {
                continue; // unreadable entries are skipped
            }
            switch (record->changeType()) {
            case Deleted:
                upload.recordIDsToDelete.insert(*id);
                break;
            case Updated:
                upload.recordIDsToSave.insert(*id);
                upload.changedKeysByRecordID[*id].unite(changedKeysOf(*record));
                break;
            // Inserted records land here. One that is also updated in a waiting set appears once
            // in recordIDsToSave, and in both insertedRecordIDs and changedKeysByRecordID.
            default:
                upload.recordIDsToSave.insert(*id);
                upload.insertedRecordIDs.insert(*id);
                break;
            }
        }
    }
    // A deletion wins over an insert or update of the same identifier, whichever was journalled
    // first. changedKeysByRecordID is not reduced, so it may still hold keys for a deleted
    // identifier.
    upload.recordIDsToSave.subtract(upload.recordIDsToDelete);
    upload.insertedRecordIDs.subtract(upload.recordIDsToDelete);
    if (upload.isEmpty()) {
        // Nothing to send: the sets are done with, rather than staying in flight for ever.
        for (auto* set : *sets) {
            if (auto deleted = m_context->deleteObject(set); !deleted) {
                return Unexpected(deleted.error());
            }
        }
        upload.changeSetIdentifiers.clear();
    }
    if (auto saved = m_context->save(); !saved) {
        return Unexpected(saved.error());
    }
    return upload;
}

// Identifiers that match no set are passed over without an error.
Result<void> ChangeJournal::removeChangeSets(const QStringList& identifiers)
{
    auto sets = fetchSets(identifierPredicate(identifiers));
    if (!sets) {
        return Unexpected(sets.error());
    }
    for (auto* set : *sets) {
        if (auto deleted = m_context->deleteObject(set); !deleted) {
            return deleted;
        }
    }
    return m_context->save();
}

// The date is left alone here, so a set that failed keeps its place before newer ones at the next
// take.
Result<void> ChangeJournal::resetChangeSets(const QStringList& identifiers)
{
    auto sets = fetchSets(identifierPredicate(identifiers));
    if (!sets) {
        return Unexpected(sets.error());
    }
    for (auto* set : *sets) {
        set->setStatus(NVLLibraryChangeSet::Waiting);
    }
    return m_context->save();
}

// Asks the records and not their sets, so updates waiting and updates in flight both count. The
// match is by recordName alone.
Result<QSet<QString>> ChangeJournal::pendingChangedKeys(const RecordID& recordID)
{
    auto request = NVLLibraryChangeRecord::fetchRequest();
    request.setPredicate(
        Predicate::andPredicate({Predicate::equal(QStringLiteral("changeType"), qint64(Updated)),
                                 Predicate::equal(QStringLiteral("recordName"), recordID.recordName)}));
    auto fetched = m_context->fetch(request);
    if (!fetched) {
        return Unexpected(fetched.error());
    }
    QSet<QString> keys;
    for (const auto* object : *fetched) {
        if (const auto* record = dynamic_cast<const NVLLibraryChangeRecord*>(object)) {
            keys.unite(changedKeysOf(*record));
        }
    }
    return keys;
}

Result<QHash<QString, QSet<QString>>> ChangeJournal::pendingChangedKeysByRecordName()
{
    auto request = NVLLibraryChangeRecord::fetchRequest();
    request.setPredicate(Predicate::equal(QStringLiteral("changeType"), qint64(Updated)));
    auto fetched = m_context->fetch(request);
    if (!fetched) {
        return Unexpected(fetched.error());
    }
    QHash<QString, QSet<QString>> keys;
    for (const auto* object : *fetched) {
        if (const auto* record = dynamic_cast<const NVLLibraryChangeRecord*>(object)) {
            // The index operator makes the entry, so a record whose updates carry no field names
            // still appears, with an empty set.
            keys[record->recordName()].unite(changedKeysOf(*record));
        }
    }
    return keys;
}

// Loads the matching sets and counts them, so the cost grows with their number.
Result<int> ChangeJournal::changeSetCount(qint64 status)
{
    auto sets = fetchSets(Predicate::equal(QStringLiteral("status"), status));
    if (!sets) {
        return Unexpected(sets.error());
    }
    return static_cast<int>(sets->size());
}

} // namespace nvl::cloud

#pragma once

#include "platform/cloudkit/CloudTypes.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <memory>

class NVLLibraryChangeSet;

namespace nvl::cloud {

// The changes a set asks to upload, united over the sets of one processing run.
struct PendingUpload {
    QSet<RecordID> recordIDsToSave;
    QSet<RecordID> insertedRecordIDs;
    QHash<RecordID, QSet<QString>> changedKeysByRecordID;
    QSet<RecordID> recordIDsToDelete;
    // The sets it came from, oldest first.
    QStringList changeSetIdentifiers;

    bool isEmpty() const { return recordIDsToSave.isEmpty() && recordIDsToDelete.isEmpty(); }
};

// The journal of local changes still to be uploaded: the store "LibraryChanges" in the folder
// "Library Changes" of the library package. It holds record identifiers and field names only.
// Used on the thread that opened it.
class ChangeJournal final {
public:
    // Opens (creating) the store in the folder; sets left "in flight" by an earlier run wait again.
    [[nodiscard]] static Result<std::unique_ptr<ChangeJournal>> open(const QString& folder, bool vacuum = true);
    ~ChangeJournal();

    static QString folderInLibraryPackage(const QString& libraryPackagePath);

    [[nodiscard]] Result<void> addChangeSet(const QSet<RecordID>& inserted, const QSet<RecordID>& updated,
                                            const QHash<RecordID, QSet<QString>>& changedKeys,
                                            const QSet<RecordID>& deleted);
    // Unites the waiting sets, oldest first, and marks them in flight. Sets that yield nothing to
    // upload are deleted at once.
    [[nodiscard]] Result<PendingUpload> takeWaitingChangeSets();
    // After a successful upload.
    [[nodiscard]] Result<void> removeChangeSets(const QStringList& identifiers);
    // After a failed one: the sets wait again.
    [[nodiscard]] Result<void> resetChangeSets(const QStringList& identifiers);
    // The changed fields of every journalled update of the record.
    [[nodiscard]] Result<QSet<QString>> pendingChangedKeys(const RecordID& recordID);
    // The same for every record with unsent field changes, by record name.
    [[nodiscard]] Result<QHash<QString, QSet<QString>>> pendingChangedKeysByRecordName();
    [[nodiscard]] Result<int> changeSetCount(qint64 status);

    ManagedObjectContext* context() const { return m_context.get(); }

private:
    ChangeJournal() = default;
    [[nodiscard]] Result<QList<NVLLibraryChangeSet*>> fetchSets(const Predicate& predicate);

    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
};

} // namespace nvl::cloud

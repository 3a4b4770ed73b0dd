#pragma once

#include "cloud/ChangeJournal.h"
#include "platform/cloudkit/CloudDatabase.h"

#include <atomic>
#include <functional>

class NVLLibraryObject;

namespace nvl::cloud {

// Sends library changes to the record database: builds each record from its object, saves parents
// before children and deletes children before parents, sends the library zone to the private
// database and every other zone to the shared one, in requests of at most 100 items that halve
// while the database answers "limit exceeded", and fetches each batch first so that records
// without cached system fields are written over the server's version instead of conflicting.
// Runs synchronously; the library context is used through performAndWait.
class RecordUpload final {
public:
    static constexpr int DefaultBatchSize = 100;
    // Several records failed with different errors; "Records" maps each to its error.
    static inline const QString ModifyErrorDomainName = QStringLiteral("NVLModifyCloudRecordsOperationErrorDomain");
    static constexpr int NotAllRecordsSavedError = 10001;

    RecordUpload(CloudDatabase& privateDatabase, CloudDatabase* sharedDatabase, ManagedObjectContext* libraryContext,
                 PendingUpload changes);
    // The whole library: the library record, everything below it and the devices; nothing deleted.
    [[nodiscard]] static Result<PendingUpload> fullLibraryChanges(ManagedObjectContext* libraryContext);

    // What the job running the upload is told of: each database call, before and after (its
    // watchdog), each item the database reports done, and the progress in records.
    struct Hooks {
        std::function<bool()> isCancelled;
        std::function<void()> willCallDatabase;
        std::function<void()> didCallDatabase;
        std::function<void()> itemDone;
        std::function<void(int completed, int total)> progress;
    };
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    void setCancelled(const std::atomic<bool>* cancelled) { m_cancelled = cancelled; }
    // Ready records, sent along with those built from recordIDsToSave.
    void setRecordsToSave(QList<Record> records) { m_readyRecords = std::move(records); }
    void setSkipRecordFetch(bool skip) { m_skipRecordFetch = skip; }
    void setAtomic(bool atomic) { m_atomic = atomic; }
    void setBatchSize(int size) { m_batchSize = std::max(size, 1); }
    // Whether the library record with the record totals may go along (see below); on by default.
    void setUpdatesLibraryTotals(bool allowed) { m_updatesLibraryTotals = allowed; }
    // Once the first upload and both first downloads are done, an upload that inserts or deletes
    // records also sends the library record with the new totals, last of the private work.
    [[nodiscard]] static bool shouldUpdateTotalsOnLibraryRecord(ManagedObjectContext* libraryContext,
                                                                const PendingUpload& changes);
    // Fails with the first request-wide error, or with a partial failure naming the records that
    // could not be sent; everything sent meanwhile stays sent.
    [[nodiscard]] Result<void> run();

    // One error for what stayed unresolved: the only one, one of a common code, or 10001 naming each.
    static Error combinedError(const QHash<RecordID, Error>& unresolved);

    int batchSize() const { return m_batchSize; }
    int totalRecordCount() const { return m_totalRecordCount; }
    int completedRecordCount() const { return m_completedRecordCount; }

private:
    struct Work {
        QList<Record> records;
        QList<RecordID> deletions;
    };
    void buildRecords(Work& privateWork, Work& sharedWork);
    void addLibraryTotals(Work& privateWork);
    [[nodiscard]] Result<void> endDeletedShares(const Work& privateWork);
    [[nodiscard]] Result<void> leaveDeletedShares(Work& sharedWork);
    [[nodiscard]] Result<void> upload(CloudDatabase& database, Work work);
    // The batch's records as they should be saved, after a fetch of the server's versions.
    [[nodiscard]] Result<QList<Record>> fetchBeforeSave(CloudDatabase& database, const QList<Record>& records);
    void recordSaved(const Record& record);
    // The changed keys whose local values a conflict's merge sends: those the server's writer
    // did not change as well, other than reference lists (merged on both sides).
    static QSet<QString> keysKeptByMerge(const NVLLibraryObject& object, const Error& error,
                                         const QSet<QString>& changedKeys);
    // Repairs what the per-item errors allow (merges conflicts, reattaches assets, sends missing
    // parents first, drops what no longer exists) in the pending work; fails with what remains.
    [[nodiscard]] Result<void> resolveErrors(const QHash<RecordID, Error>& errors, Work& work);
    // Drops the handled records and deletions, adds the replacements, parents first again.
    void rewritePendingWork(const QSet<RecordID>& handled, const QHash<RecordID, Record>& replacements, Work& work);
    bool isCancelled() const
    {
        return (m_cancelled && m_cancelled->load()) || (m_hooks.isCancelled && m_hooks.isCancelled());
    }
    template <class Call>
    auto callDatabase(Call&& call)
    {
        if (m_hooks.willCallDatabase) {
            m_hooks.willCallDatabase();
        }
        auto result = call();
        if (m_hooks.didCallDatabase) {
            m_hooks.didCallDatabase();
        }
        return result;
    }
    void reportProgress() const
    {
        if (m_hooks.progress) {
            m_hooks.progress(m_completedRecordCount, m_totalRecordCount);
        }
    }

    CloudDatabase& m_privateDatabase;
    CloudDatabase* m_sharedDatabase;
    ManagedObjectContext* m_context;
    PendingUpload m_changes;
    const std::atomic<bool>* m_cancelled = nullptr;
    Hooks m_hooks;
    QList<Record> m_readyRecords;
    bool m_atomic = true;
    int m_batchSize = DefaultBatchSize;
    bool m_skipRecordFetch = false;
    bool m_updatesLibraryTotals = true;
    int m_totalRecordCount = 0;
    int m_completedRecordCount = 0;
    // The last error repaired per record, until it is saved: each kind is repaired once.
    QHash<RecordID, Error> m_savedErrors;
    // Client records of repeated conflicts, sent with the changed-keys policy.
    QList<Record> m_alreadyInserted;
    // Records sent as the merge of a conflict, with the fields in which this library's value won:
    // once saved, the local object takes every other field from the saved record.
    QHash<RecordID, QSet<QString>> m_mergedLocalKeys;
    QHash<RecordID, Error> m_failedItems;
};

} // namespace nvl::cloud

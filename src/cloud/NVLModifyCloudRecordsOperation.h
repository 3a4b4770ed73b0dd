#pragma once

#include "cloud/ChangeJournal.h"
#include "cloud/NVLCloudOperation.h"

namespace nvl::cloud {
class RecordUpload;
}

// The upload job: sends records built from library objects (and ready records) and deletions
// through a RecordUpload, under the job's watchdog, cancellation and progress.
class NVLModifyCloudRecordsOperation : public NVLCloudOperation {
    Q_OBJECT

public:
    NVLModifyCloudRecordsOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                                   nvl::cloud::PendingUpload changes, nvl::Clock& clock = nvl::Clock::system());

    // An upload of ready records.
    static std::shared_ptr<NVLModifyCloudRecordsOperation>
    modifyCloudRecordsOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                                QList<nvl::cloud::Record> recordsToSave, nvl::Clock& clock = nvl::Clock::system());
    // The change manager's upload of journalled changes.
    static std::shared_ptr<NVLModifyCloudRecordsOperation>
    modifyCloudRecordsOperation(nvl::cloud::CloudDatabases databases, nvl::ManagedObjectContext* context,
                                nvl::cloud::PendingUpload changes, nvl::Clock& clock = nvl::Clock::system());

    const nvl::cloud::PendingUpload& changes() const { return m_changes; }
    QStringList changeSetIdentifiers() const { return m_changes.changeSetIdentifiers; }

    bool isAtomic() const { return m_atomic; }
    void setAtomic(bool atomic) { m_atomic = atomic; }
    bool skipRecordFetch() const { return m_skipRecordFetch; }
    void setSkipRecordFetch(bool skip) { m_skipRecordFetch = skip; }
    int batchSize() const { return m_batchSize; }
    void setBatchSize(int size) { m_batchSize = std::max(size, 1); }

    // The upload also sends the library record with the record totals (see RecordUpload).
    bool shouldUpdateTotalsOnLibraryRecord() const;

    bool modifiesLocalRecords() const override { return true; }
    QString operationName() const override { return QStringLiteral("NVLModifyCloudRecordsOperation"); }

    // "%.0f%% complete" while records are done, else "Saving to iCloud…"; empty when not running.
    QString progressCompletionString() const;

protected:
    void run() override;
    // A retryable or internal error on the last allowed attempt ends the retries with 10003.
    void didFailWithError(const nvl::Error& error) override;
    // Called before the upload runs, on the job's thread; the full upload gathers its records here.
    virtual nvl::Result<void> prepareChanges() { return nvl::ok(); }
    // Whether this kind of upload may carry the library totals at all.
    virtual bool mayUpdateLibraryTotals() const { return true; }
    void setChanges(nvl::cloud::PendingUpload changes) { m_changes = std::move(changes); }
    // Ties an upload to this job: its watchdog, cancellation, progress and settings.
    void configureUpload(nvl::cloud::RecordUpload& upload);

private:
    nvl::cloud::PendingUpload m_changes;
    QList<nvl::cloud::Record> m_recordsToSave;
    bool m_atomic = true;
    bool m_skipRecordFetch = true;
    int m_batchSize = 100;
    std::atomic<int> m_completed{0};
    std::atomic<int> m_total{0};
};

/*
 * Sends one set of pending changes, plus any ready records, to the private cloud database. run()
 * lets prepareChanges() fill in the changes, builds a RecordUpload from them, ties it to the job
 * through configureUpload() and ends with either a cleared error or didFailWithError(). While the
 * upload runs, its hooks feed the watchdog and the progress counts that progressCompletionString()
 * reads. Subclasses that build their own uploads call configureUpload() as well.
 */
#include "cloud/NVLModifyCloudRecordsOperation.h"

#include "cloud/CloudRetryPolicy.h"
#include "cloud/RecordUpload.h"

#include <QCoreApplication>
#include <QLocale>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcModifyRecords, "nivolo.cloud.modify")

using namespace nvl;
using namespace nvl::cloud;

namespace {

QString text(const char* source)
{
    return QCoreApplication::translate("NVLModifyCloudRecordsOperation", source);
}

} // namespace

NVLModifyCloudRecordsOperation::NVLModifyCloudRecordsOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                               PendingUpload changes, Clock& clock)
    : NVLCloudOperation(databases, context, clock), m_changes(std::move(changes))
{
    progress().setLocalizedDescription(text("Preparing to save…"));
}

std::shared_ptr<NVLModifyCloudRecordsOperation>
NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                            QList<Record> recordsToSave, Clock& clock)
{
    auto operation = std::make_shared<NVLModifyCloudRecordsOperation>(databases, context, PendingUpload{}, clock);
    // run() reads these records without a lock, so they have to be in place before the job starts.
    operation->m_recordsToSave = std::move(recordsToSave);
    return operation;
}

std::shared_ptr<NVLModifyCloudRecordsOperation>
NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                            PendingUpload changes, Clock& clock)
{
    return std::make_shared<NVLModifyCloudRecordsOperation>(databases, context, std::move(changes), clock);
}

QString NVLModifyCloudRecordsOperation::progressCompletionString() const
{
    if (!isExecuting()) {
        return {};
    }
    auto& shown = const_cast<NVLModifyCloudRecordsOperation*>(this)->progress();
    // Either count above zero switches from the general text to a percentage. A fraction of 0.25
    // becomes 25.0 and, written without decimals in the user's number format, "25% complete".
    if (m_completed.load() > 0 || shown.completedUnitCount() > 0) {
        return text("%1% complete").arg(QLocale().toString(shown.fractionCompleted() * 100.0, 'f', 0));
    }
    return text("Saving to iCloud…");
}

bool NVLModifyCloudRecordsOperation::shouldUpdateTotalsOnLibraryRecord() const
{
    // The subclass's veto and the null check come first, so RecordUpload is asked only when there
    // is a context to look in.
    return mayUpdateLibraryTotals() && context() &&
           RecordUpload::shouldUpdateTotalsOnLibraryRecord(context(), m_changes);
}

void NVLModifyCloudRecordsOperation::run()
{
    if (isCancelled()) {
        return;
    }
    if (retryAttemptCount() > 0) {
        qCInfo(lcModifyRecords, "%s retry attempt %s", qPrintable(operationName()),
               qPrintable(QLocale().toString(retryAttemptCount())));
    }
    // Has to come before the RecordUpload is built, since an override may replace m_changes
    // through setChanges().
    if (auto prepared = prepareChanges(); !prepared) {
        didFailWithError(prepared.error());
        return;
    }
    if (!databases().privateDatabase) {
        didFailWithError(cloudError(ErrorCode::NotAuthenticated, text("No cloud database is configured.")));
        return;
    }
    RecordUpload upload(*databases().privateDatabase, databases().sharedDatabase, context(), m_changes);
    upload.setRecordsToSave(m_recordsToSave);
    configureUpload(upload);
    if (cloudDebug() > 0) {
        qCInfo(lcModifyRecords, "Starting save to private database.");
    }
    auto sent = upload.run();
    // Read back even after a failed send, so that the next upload this job configures starts with
    // the size this one ended with.
    m_batchSize = upload.batchSize();
    // Tested before the upload's result, so that a send broken off by cancellation is not reported
    // again as a failure.
    if (isCancelled()) {
        return; // finished with 10001, or already ended by the watchdog with 10002
    }
    if (!sent) {
        didFailWithError(sent.error());
        return;
    }
    if (upload.totalRecordCount() == 0) {
        qCInfo(lcModifyRecords, "Finishing save to private database because no records to update.");
    }
    setCloudOperationError(std::nullopt);
}

// Must be called before upload.run(). The hooks hold a plain pointer to this job, so the upload
// must not outlive it; callers keep it as a local variable.
void NVLModifyCloudRecordsOperation::configureUpload(RecordUpload& upload)
{
    upload.setSkipRecordFetch(m_skipRecordFetch);
    upload.setAtomic(m_atomic);
    upload.setBatchSize(m_batchSize);
    upload.setUpdatesLibraryTotals(mayUpdateLibraryTotals());
    RecordUpload::Hooks hooks;
    hooks.isCancelled = [this] { return isCancelled(); };
    hooks.willCallDatabase = [this] { startResponseTimeoutTimer(); };
    hooks.didCallDatabase = [this] { cancelResponseTimeoutTimer(); };
    hooks.itemDone = [this] { resetResponseTimeoutTimer(); };
    hooks.progress = [this](int completed, int total) {
        // Both counts and units are set before the text is made, because
        // progressCompletionString() reads them. A record is worth 100 units: 3 of 12 records give
        // 300 of 1200 units, shown as 25%.
        m_completed = completed;
        m_total = total;
        progress().setTotalUnitCount(qint64(total) * 100);
        progress().setCompletedUnitCount(qint64(completed) * 100);
        progress().setLocalizedDescription(text("Saving to iCloud…"));
        progress().setLocalizedAdditionalDescription(progressCompletionString());
    };
    upload.setHooks(std::move(hooks));
}

void NVLModifyCloudRecordsOperation::didFailWithError(const Error& error)
{
    if ((error.is(ErrorDomainName, ErrorCode::InternalError) || retry::shouldRetryCloudDatabaseOperation(error)) &&
        retryAttemptCount() >= MaximumRetryAttemptCount) {
        // The new error keeps the last one's message and carries it as the underlying error, so
        // the cause is not lost. Below the maximum count the error is passed on unchanged.
        Error exhausted(NVLCloudOperation::ErrorDomainName, RetriesExhaustedError, error.localizedDescription());
        exhausted.setUnderlyingError(error);
        NVLCloudOperation::didFailWithError(exhausted);
        return;
    }
    NVLCloudOperation::didFailWithError(error);
}

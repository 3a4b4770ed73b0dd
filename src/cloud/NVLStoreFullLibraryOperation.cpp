/*
 * Uploads the whole library by gathering its records in prepareChanges(), which the base class's
 * run() calls before it builds the upload.
 */
#include "cloud/NVLStoreFullLibraryOperation.h"

#include "cloud/RecordUpload.h"

#include <QCoreApplication>

using namespace nvl;
using namespace nvl::cloud;

NVLStoreFullLibraryOperation::NVLStoreFullLibraryOperation(CloudDatabases databases, ManagedObjectContext* context,
                                                           Clock& clock)
    : NVLModifyCloudRecordsOperation(databases, context, {}, clock)
{
    // Unlike in a move to a new zone, records may already exist on the server, so the fetch is not
    // skipped.
    setSkipRecordFetch(false);
    progress().setLocalizedDescription(
        QCoreApplication::translate("NVLStoreFullLibraryOperation", "Saving library to iCloud…"));
    progress().setLocalizedAdditionalDescription(
        QCoreApplication::translate("NVLStoreFullLibraryOperation", "Preparing to save…"));
}

Result<void> NVLStoreFullLibraryOperation::prepareChanges()
{
    auto changes = RecordUpload::fullLibraryChanges(context());
    if (!changes) {
        return Unexpected(changes.error());
    }
    // Uses the base class's 100 units per record, so 250 records give 25000. The size must be read
    // before the changes are moved away below.
    progress().setTotalUnitCount(qint64(changes->recordIDsToSave.size()) * 100);
    setChanges(std::move(*changes));
    return ok();
}

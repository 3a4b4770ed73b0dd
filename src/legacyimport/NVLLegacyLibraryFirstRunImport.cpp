/*
 * Imports the default older library at launch and remembers in the user defaults whether that is
 * still to be done. startAtLaunch() decides and hands over to start(), which marks the import as
 * pending, queues the operation and reports back on the main queue. The mark goes away after a
 * success or through decline(), so a failed or cancelled import can be taken up at a later launch.
 * Questions from the operation are answered by a shared delegate without asking the user.
 */
#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"

#include "legacyimport/LegacyImportLogging.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"

namespace {

nvl::OperationQueue& importQueue()
{
    // Never destroyed: an import may still be finishing while the process exits.
    static auto* const queue = [] {
        auto* created = new nvl::OperationQueue;
        created->setName(QStringLiteral("NVLLegacyLibraryFirstRunImport"));
        created->setMaxConcurrentOperationCount(1);
        return created;
    }();
    return *queue;
}

// The operation is given this object's address and runs after start() has returned, so the
// delegate must be one that outlives the call.
NVLLegacyLibraryFirstRunImport& answers()
{
    static NVLLegacyLibraryFirstRunImport instance;
    return instance;
}

} // namespace

// True means that an import was queued and the completion will follow. On false nothing was
// started, the pending mark is unchanged and the completion is not called. On a first run the mark
// is not consulted.
bool NVLLegacyLibraryFirstRunImport::startAtLaunch(LibraryAccess& library, bool firstRun, Completion completion)
{
    if (!firstRun && !isPendingFromEarlierLaunch()) {
        return false;
    }
    const QUrl url = NVLLegacyLibraryManager::URLForDefaultLibraryImport();
    if (url.isEmpty()) {
        return false;
    }
    auto operation = NVLLegacyLibraryImportOperation::importOperationForLibraryFileURL(url, library);
    if (!operation) {
        return false;
    }
    qCInfo(legacyImportLog, "Importing the older library at %s", qUtf8Printable(url.toLocalFile()));
    start(operation, std::move(completion));
    return true;
}

// The mark alone is not enough: if the library can no longer be found at its default place, there
// is nothing to import.
bool NVLLegacyLibraryFirstRunImport::isPendingFromEarlierLaunch()
{
    return nvl::UserDefaults::standardUserDefaults().boolForKey(PendingKey) &&
           !NVLLegacyLibraryManager::URLForDefaultLibraryImport().isEmpty();
}

void NVLLegacyLibraryFirstRunImport::decline()
{
    qCInfo(legacyImportLog, "The older library's import is no longer offered");
    nvl::UserDefaults::standardUserDefaults().remove(PendingKey);
}

void NVLLegacyLibraryFirstRunImport::start(const std::shared_ptr<NVLLegacyLibraryImportOperation>& operation,
                                           Completion completion)
{
    // Pending until it has succeeded, so that a crash or a failure offers it again.
    nvl::UserDefaults::standardUserDefaults().setValue(PendingKey, true);
    operation->setDelegate(&answers());
    // The operation keeps its completion block, so a shared pointer captured in it would form a
    // cycle and the operation would never be freed.
    std::weak_ptr<NVLLegacyLibraryImportOperation> weak = operation;
    operation->setCompletionBlock([weak, completion = std::move(completion)] {
        Report report;
        if (auto finished = weak.lock()) {
            // Cancellation is tested before the error, so a cancelled import is reported as such
            // even if it also holds an error.
            if (finished->isCancelled()) {
                report.errorDescription = QStringLiteral("The import was cancelled.");
                qCInfo(legacyImportLog, "The older library's import was cancelled; nothing was imported");
            } else if (finished->operationError()) {
                report.errorDescription = finished->operationError()->localizedDescription();
            } else {
                report.succeeded = true;
                report.importedFeedCount = finished->importedFeedObjectIDs().size();
                report.leftOutURLs = finished->leftOutURLs();
                qCInfo(legacyImportLog, "Imported %lld feeds of the older library",
                       static_cast<long long>(report.importedFeedCount));
                for (const QUrl& url : std::as_const(report.leftOutURLs)) {
                    qCWarning(legacyImportLog, "Left out, as it lies outside the older library: %s",
                              qUtf8Printable(url.toLocalFile()));
                }
            }
        }
        // The report is copied into the block, as the operation may be gone when the main queue
        // gets to it. The mark is removed before the completion runs, so code called from there no
        // longer sees a pending import.
        nvl::OperationQueue::mainQueue()->addOperationWithBlock([report, completion] {
            if (report.succeeded) {
                nvl::UserDefaults::standardUserDefaults().remove(PendingKey);
            }
            if (completion) {
                completion(report);
            }
        });
    });
    // Queued last, because the operation may start at once and needs its delegate and completion
    // block by then.
    importQueue().addOperation(operation);
}

// Answers true for a folder and false for a file, so a path to publish to survives while a file
// outside the library is not brought in.
bool NVLLegacyLibraryFirstRunImport::allowAccessOutsideLibrary(const QUrl& url, bool isFolder)
{
    if (isFolder) {
        // A publishing folder: only its path is imported, nothing in it is read now.
        qCInfo(legacyImportLog, "The older library publishes to the folder %s outside its folder; its path is kept",
               qUtf8Printable(url.toLocalFile()));
        return true;
    }
    qCWarning(legacyImportLog, "The older library names the file %s outside its folder; it is left out",
              qUtf8Printable(url.toLocalFile()));
    return false;
}

// Answering true lets the import go on, so one missing feed file does not cost the user the
// remaining feeds.
bool NVLLegacyLibraryFirstRunImport::continueWithoutMissingFeed(const QString& feedName)
{
    qCWarning(legacyImportLog, "The file of the older feed %s is missing; the feed is left out",
              qUtf8Printable(feedName));
    return true;
}

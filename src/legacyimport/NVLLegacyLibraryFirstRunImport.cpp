#include "legacyimport/NVLLegacyLibraryFirstRunImport.h"

#include "legacyimport/LegacyImportLogging.h"

#include "platform/foundation/OperationQueue.h"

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

NVLLegacyLibraryFirstRunImport& answers()
{
    static NVLLegacyLibraryFirstRunImport instance;
    return instance;
}

} // namespace

bool NVLLegacyLibraryFirstRunImport::startAtFirstLaunch(LibraryAccess& library, bool firstRun,
                                                        std::function<void()> completion)
{
    if (!firstRun) {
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

void NVLLegacyLibraryFirstRunImport::start(const std::shared_ptr<NVLLegacyLibraryImportOperation>& operation,
                                           std::function<void()> completion)
{
    operation->setDelegate(&answers());
    std::weak_ptr<NVLLegacyLibraryImportOperation> weak = operation;
    operation->setCompletionBlock([weak, completion = std::move(completion)] {
        if (auto finished = weak.lock()) {
            if (finished->isCancelled()) {
                qCInfo(legacyImportLog, "The older library's import was cancelled; nothing was imported");
            } else if (!finished->operationError()) {
                qCInfo(legacyImportLog, "Imported %lld feeds of the older library",
                       static_cast<long long>(finished->importedFeedObjectIDs().size()));
            }
        }
        if (completion) {
            nvl::OperationQueue::mainQueue()->addOperationWithBlock(completion);
        }
    });
    importQueue().addOperation(operation);
}

bool NVLLegacyLibraryFirstRunImport::allowAccessOutsideLibrary(const QUrl& url, bool isFolder)
{
    qCWarning(legacyImportLog,
              "The older library names the %s %s outside its folder; the import window must be used "
              "to allow it",
              isFolder ? "folder" : "file", qUtf8Printable(url.toLocalFile()));
    return false;
}

bool NVLLegacyLibraryFirstRunImport::continueWithoutMissingFeed(const QString& feedName)
{
    qCWarning(legacyImportLog, "The file of the older feed %s is missing; the feed is left out",
              qUtf8Printable(feedName));
    return true;
}

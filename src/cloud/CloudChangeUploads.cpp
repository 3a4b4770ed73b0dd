/*
 * Sends the change sets of the library's change manager as upload jobs and deals with their
 * failures. The change manager is made on demand and is given queueUpload as its way to send and
 * libraryChangeManagerDidEncounterError as its failure handler. A change set therefore goes from
 * the manager into the queue, and its result comes back to the manager on the main thread. When a
 * failure asks for a wait, the queues are switched off, the unsent work is put back, and a timer
 * is started for the wait.
 */
#include "cloud/CloudChangeUploads.h"

#include "cloud/CloudRetryPolicy.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "platform/foundation/UserDefaults.h"

namespace nvl::cloud {

CloudChangeUploads::CloudChangeUploads(Owner& owner, CloudOperationQueues& queues, CloudChangeFetches& fetches,
                                       Clock& clock, UserDefaults& userDefaults, Configuration configuration)
    : m_owner(owner), m_queues(queues), m_fetches(fetches), m_clock(clock), m_userDefaults(userDefaults),
      m_configuration(std::move(configuration))
{
}

CloudChangeUploads::~CloudChangeUploads() = default;

NVLLibraryChangeManager* CloudChangeUploads::changeManager()
{
    // A manager once made is returned without checking the conditions below again, so a library
    // that leaves the cloud has to drop it through removeChangeManager.
    if (m_changeManager) {
        return m_changeManager.get();
    }
    auto* library = m_owner.library();
    auto* libraryManager = m_configuration.libraryManager;
    if (!library || !library->isValid() || !library->storeInCloudDatabase() || !library->firstCloudFetchCompleted() ||
        !libraryManager || !m_owner.databases().privateDatabase) {
        return nullptr;
    }
    const auto folder = m_configuration.journalFolder.isEmpty()
                            ? ChangeJournal::folderInLibraryPackage(NVLLibraryManager::libraryFileURL().toLocalFile())
                            : m_configuration.journalFolder;
    // The last argument is the default turned round: a true DisableVacuumKey passes false.
    auto created = NVLLibraryChangeManager::create(
        folder, libraryManager->mainContext(), m_clock,
        [this](const PendingUpload& changes, int retryAttemptCount,
               std::function<void(std::optional<Error>)> completion) {
            queueUpload(changes, retryAttemptCount, std::move(completion));
        },
        !m_userDefaults.boolForKey(NVLLibraryChangeManager::DisableVacuumKey));
    // After a failure the member stays empty, so the next call tries to open the journal again.
    if (!created) {
        m_owner.log(0, QStringLiteral("Cannot open the change journal: %1").arg(created.error().debugDescription()));
        return nullptr;
    }
    m_changeManager = std::move(*created);
    m_changeManager->setFailureHandler([this](const Error& error, int, std::function<void(bool)> retry) {
        libraryChangeManagerDidEncounterError(error, std::move(retry));
    });
    return m_changeManager.get();
}

void CloudChangeUploads::setShouldProcessChanges(bool shouldProcess)
{
    if (!shouldProcess) {
        if (m_changeManager) {
            m_changeManager->setShouldProcessChanges(false);
        }
        return;
    }
    // The manager is asked for first, so it is made even while the queues are suspended; only its
    // processing stays off.
    if (changeManager() && !m_queues.cloudOperationsAreSuspended()) {
        m_changeManager->setShouldProcessChanges(true);
    }
}

void CloudChangeUploads::closeChangeManager()
{
    m_changeManager.reset();
}

void CloudChangeUploads::removeChangeManager()
{
    if (m_changeManager) {
        m_changeManager->closeAndRemoveChangesFile();
        m_changeManager.reset();
    }
}

void CloudChangeUploads::queueUpload(const PendingUpload& changes, int retryAttemptCount,
                                     std::function<void(std::optional<Error>)> completion)
{
    auto context = m_owner.newContext();
    auto operation = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(m_owner.databases(), context.get(),
                                                                                 changes, m_clock);
    operation->setOwnedContext(std::move(context));
    operation->setRetryAttemptCount(retryAttemptCount);
    m_owner.prepareOperation(*operation);
    // The change manager is told on the main thread, where it lives. A wait the service asks for
    // suspends the queues first, here, before the queue can start the next job.
    operation->setCloudOperationCompletionBlock([this, completion](const std::optional<Error>& error) {
        // A retryable error that asks for 30 seconds stops the queues here; one that asks for 0
        // leaves them running and is left to the failure handler.
        if (error && retry::shouldRetryCloudDatabaseOperation(*error) &&
            retry::numberOfSecondsBeforeRetry(*error) != 0) {
            m_queues.disableCloudOperations();
        }
        m_owner.onMain([completion, error] { completion(error); });
    });
    m_owner.addCloudOperation(operation);
}

void CloudChangeUploads::libraryChangeManagerDidEncounterError(const Error& error,
                                                               std::function<void(bool)> retryHandler)
{
    m_owner.log(0, QStringLiteral("Handling save records error: %1").arg(error.debugDescription()));
    const double seconds = retry::numberOfSecondsBeforeRetry(error);
    // This is the opposite of the test in queueUpload and must stay in step with it. If the two
    // differed, queues stopped there could end up here without a retry timer.
    if (!retry::shouldRetryCloudDatabaseOperation(error) || seconds == 0) {
        m_owner.handleError(error, [retryHandler] { retryHandler(true); });
        return;
    }
    // An upload job has already switched the queues off in its completion block, but this method
    // is public and can be reached without one.
    m_queues.disableCloudOperations();
    // Processing is off now: the change sets go out again when the queues come back.
    retryHandler(true);
    // The queues are off by now, so the fetches queued again here wait with the change sets until
    // the queues resume.
    m_fetches.requeueFetchesAfterUploadFailure();
    m_queues.scheduleRetryTimer(seconds);
}

} // namespace nvl::cloud

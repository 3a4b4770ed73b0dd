#include "cloud/NVLCloudDatabaseManager.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/foundation/ContainerDirectory.h"

#include <QDir>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCloudDatabaseManager, "nivolo.cloud.manager")

using namespace nvl;
using namespace nvl::cloud;

namespace {

// Without a retry-after from the server, the next attempt waits this long.
constexpr std::chrono::seconds DefaultRetryDelay{10};

} // namespace

NVLCloudDatabaseManager::NVLCloudDatabaseManager(Configuration configuration)
    : m_configuration(std::move(configuration)),
      m_clock(m_configuration.clock ? *m_configuration.clock : Clock::system())
{
    mapping::installModelHooks();
    m_operationQueue.setName(QStringLiteral("NVLCloudDatabaseManager operationQueue"));
    m_operationQueue.setMaxConcurrentOperationCount(1);
    if (!m_configuration.openPrivateDatabase) {
        m_configuration.openPrivateDatabase = []() -> Result<std::unique_ptr<CloudDatabase>> {
            const auto path = defaultCloudDatabasePath();
            if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
                return Unexpected(Error(ErrorDomain::Cocoa, CocoaError::FileWriteUnknown,
                                        QStringLiteral("The cloud folder cannot be made.")));
            }
            SqliteCloudBackend::Options options;
            options.path = path;
            options.clientID = QSysInfo::machineHostName();
            auto backend = SqliteCloudBackend::open(options);
            if (!backend) {
                return Unexpected(backend.error());
            }
            return std::unique_ptr<CloudDatabase>(std::move(*backend));
        };
    }
}

NVLCloudDatabaseManager::~NVLCloudDatabaseManager()
{
    m_retryTimer.cancel();
    m_operationQueue.cancelAllOperations();
    m_operationQueue.waitUntilAllOperationsAreFinished();
}

QString NVLCloudDatabaseManager::defaultCloudDatabasePath()
{
    return containerDirectory() + QStringLiteral("/Cloud/Nivolo.cloud");
}

void NVLCloudDatabaseManager::libraryDidLoad(NVLLibrary* library)
{
    m_library = library;
    m_operationQueue.setSuspended(false);
}

void NVLCloudDatabaseManager::libraryWillClose()
{
    if (m_changeManager) {
        m_changeManager->setShouldProcessChanges(false);
    }
    m_retryTimer.cancel();
    m_operationQueue.cancelAllOperations();
    // The jobs use the library's store; none may outlive it.
    m_operationQueue.waitUntilAllOperationsAreFinished();
    m_changeManager.reset();
    m_library = nullptr;
}

LibraryChangeManaging* NVLCloudDatabaseManager::changeManager()
{
    if (m_changeManager) {
        return m_changeManager.get();
    }
    if (!m_library || !m_library->isValid() || !m_library->storeInCloudDatabase() ||
        !m_library->firstCloudFetchCompleted() || !m_configuration.libraryManager) {
        return nullptr;
    }
    if (!m_privateDatabase) {
        auto opened = m_configuration.openPrivateDatabase();
        if (!opened) {
            qCWarning(lcCloudDatabaseManager, "Cannot open the cloud database: %s",
                      qPrintable(opened.error().debugDescription()));
            return nullptr;
        }
        m_privateDatabase = std::move(*opened);
    }
    const auto folder = m_configuration.journalFolder.isEmpty()
                            ? ChangeJournal::folderInLibraryPackage(NVLLibraryManager::libraryFileURL().toLocalFile())
                            : m_configuration.journalFolder;
    auto created = NVLLibraryChangeManager::create(folder, m_configuration.libraryManager->mainContext(), m_clock,
                                                   [this](const PendingUpload& changes, int retryAttemptCount,
                                                          std::function<void(std::optional<Error>)> completion) {
                                                       queueUpload(changes, retryAttemptCount, std::move(completion));
                                                   });
    if (!created) {
        return nullptr;
    }
    m_changeManager = std::move(*created);
    m_changeManager->setFailureHandler(
        [this](const Error& error, int, std::function<void(bool)> retry) { uploadFailed(error, std::move(retry)); });
    m_changeManager->setShouldProcessChanges(true);
    return m_changeManager.get();
}

void NVLCloudDatabaseManager::queueUpload(const PendingUpload& changes, int retryAttemptCount,
                                          std::function<void(std::optional<Error>)> completion)
{
    auto context = m_configuration.libraryManager->newBackgroundContext();
    auto operation = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(
        CloudDatabases{m_privateDatabase.get(), nullptr}, context.get(), changes, m_clock);
    operation->setOwnedContext(std::move(context));
    operation->setRetryAttemptCount(retryAttemptCount);
    // The change manager is told on the main thread, where it lives.
    operation->setCloudOperationCompletionBlock([completion](const std::optional<Error>& error) {
        OperationQueue::mainQueue()->addOperationWithBlock([completion, error] { completion(error); });
    });
    m_operationQueue.addOperation(operation);
}

void NVLCloudDatabaseManager::uploadFailed(const Error& error, std::function<void(bool)> retry)
{
    if (error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError)) {
        return;
    }
    if (!retry::shouldRetryCloudDatabaseOperation(error)) {
        qCWarning(lcCloudDatabaseManager, "Upload failed: %s", qPrintable(error.debugDescription()));
        return;
    }
    const double seconds = retry::numberOfSecondsBeforeRetry(error);
    const auto delay =
        seconds > 0 ? std::chrono::milliseconds(qint64(seconds * 1000)) : std::chrono::milliseconds(DefaultRetryDelay);
    m_retryTimer = m_clock.schedule(delay, [retry] { retry(true); });
}

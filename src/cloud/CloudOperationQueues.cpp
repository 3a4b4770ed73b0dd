// The coordinator's execution side: the queues every cloud job runs on, offline (both queues
// suspended) and online, the retry timer, the central error policy, the change manager's error
// hand-off, and the subscriptions with the push listener.

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>

using namespace nvl;
using namespace nvl::cloud;

namespace {

bool onMainThread()
{
    auto* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// One direct request to the database (zones, subscriptions), under the watchdog like any job.
class DatabaseStepOperation final : public NVLCloudOperation {
public:
    using Work = std::function<std::optional<Error>(CloudDatabase&)>;

    DatabaseStepOperation(CloudDatabases databases, QString name, Work work, Clock& clock)
        : NVLCloudOperation(databases, nullptr, clock), m_name(std::move(name)), m_work(std::move(work))
    {
    }

    bool excludeFromProgress() const override { return true; }
    bool showInActivityView() const override { return false; }
    QString operationName() const override { return m_name; }

protected:
    void run() override
    {
        auto* database = this->database();
        if (!database) {
            didFailWithError(cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No cloud database is open.")));
            return;
        }
        if (auto failed = performDatabaseCall([&] { return m_work(*database); })) {
            didFailWithError(*failed);
        }
    }

private:
    QString m_name;
    Work m_work;
};

QString networkReasonText(int reason)
{
    switch (reason) {
    case 0:
        return QStringLiteral("No reason available");
    case 1:
        return QStringLiteral("Cellular connection denied");
    case 2:
        return QStringLiteral("Wi-fi disabled");
    case 3:
        return QStringLiteral("Network access disabled");
    case 4:
        return QStringLiteral("Required VPN inactive");
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace

void NVLCloudDatabaseManager::runDatabaseStep(const QString& name,
                                              std::function<std::optional<Error>(CloudDatabase&)> work,
                                              std::function<void(const std::optional<Error>&)> done,
                                              DatabaseScope scope)
{
    auto operation = std::make_shared<DatabaseStepOperation>(databases(), name, std::move(work), m_clock);
    operation->setDatabaseScope(scope);
    prepareOperation(*operation);
    operation->setCloudOperationCompletionBlock(
        [this, done = std::move(done)](const std::optional<Error>& error) { onMain([done, error] { done(error); }); });
    m_utilityQueue.addOperation(operation);
}

// ---- adding and listing

void NVLCloudDatabaseManager::addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation)
{
    if (!operation) {
        return;
    }
    operation->setCloudDebug(m_cloudDebug);
    onMain([this, operation] {
        if (m_delegate) {
            m_delegate->cloudDatabaseManagerDidAddOperation(this, operation);
        }
    });
    (operation->downloadsFiles() ? m_downloadsQueue : m_operationQueue).addOperation(operation);
}

QList<std::shared_ptr<NVLCloudOperation>> NVLCloudDatabaseManager::allCloudOperations() const
{
    QList<std::shared_ptr<NVLCloudOperation>> operations;
    for (const auto* queue : {&m_downloadsQueue, &m_operationQueue}) {
        for (const auto& operation : queue->operations()) {
            auto cloud = std::dynamic_pointer_cast<NVLCloudOperation>(operation);
            if (cloud && !cloud->isFinished() && !cloud->excludeFromProgress()) {
                operations.append(cloud);
            }
        }
    }
    return operations;
}

std::shared_ptr<NVLCloudOperation> NVLCloudDatabaseManager::currentCloudOperation() const
{
    for (const auto& operation : allCloudOperations()) {
        if (operation->isExecuting()) {
            return operation;
        }
    }
    return nullptr;
}

std::shared_ptr<NVLCloudOperation> NVLCloudDatabaseManager::currentDownloadOperation() const
{
    for (const auto& operation : m_downloadsQueue.operations()) {
        auto cloud = std::dynamic_pointer_cast<NVLCloudOperation>(operation);
        if (cloud && cloud->isExecuting() && !cloud->excludeFromProgress()) {
            return cloud;
        }
    }
    return nullptr;
}

bool NVLCloudDatabaseManager::warnBeforeAppTermination() const
{
    const auto operations = m_operationQueue.operations();
    return std::any_of(operations.cbegin(), operations.cend(), [](const auto& operation) {
        return dynamic_cast<NVLModifyCloudRecordsOperation*>(operation.get()) != nullptr;
    });
}

void NVLCloudDatabaseManager::cancelAllOperationsWithCompletionHandler(std::function<void()> completion)
{
    m_utilityQueue.addOperationWithBlock([this, completion = std::move(completion)] {
        for (auto* queue : {&m_operationQueue, &m_downloadsQueue}) {
            // Jobs that never started are dropped now: a suspended queue would hold them until it
            // resumes, and waiting for them offline would never end. Running ones are waited for.
            QList<std::shared_ptr<Operation>> running;
            for (const auto& operation : queue->operations()) {
                operation->cancel();
                if (operation->isExecuting()) {
                    running.append(operation);
                } else if (!operation->isFinished()) {
                    operation->start(); // a cancelled job finishes at once and leaves its queue
                }
            }
            for (const auto& operation : std::as_const(running)) {
                operation->waitUntilFinished();
            }
        }
        if (completion) {
            onMain(completion);
        }
    });
}

// ---- offline and online

void NVLCloudDatabaseManager::disableCloudOperations()
{
    std::scoped_lock lock(m_stateMutex);
    if (m_operationQueue.isSuspended()) {
        return;
    }
    if (m_library && m_library->storeInCloudDatabase()) {
        log(1, QStringLiteral("Disabling cloud operations."));
    }
    for (const auto* queue : {&m_operationQueue, &m_downloadsQueue}) {
        for (const auto& operation : queue->operations()) {
            if (!operation->isCancelled() && dynamic_cast<NVLStoreFullLibraryOperation*>(operation.get())) {
                m_cancelledByGoingOffline.insert(operation.get());
            }
        }
    }
    m_operationQueue.cancelAllOperations();
    m_downloadsQueue.cancelAllOperations();
    m_operationQueue.setSuspended(true);
    m_downloadsQueue.setSuspended(true);
    // Processing stops at once: a change set handed back now waits for the queues.
    onMainThread() ? setShouldProcessChanges(false) : onMain([this] { setShouldProcessChanges(false); });
    postNotification(DidDisableCloudOperationsNotification);
}

void NVLCloudDatabaseManager::enableCloudOperations()
{
    std::scoped_lock lock(m_stateMutex);
    m_retryTimer.cancel();
    if (!m_operationQueue.isSuspended()) {
        return;
    }
    m_operationQueue.setSuspended(false);
    m_downloadsQueue.setSuspended(false);
    if (m_library && m_library->storeInCloudDatabase()) {
        log(1, QStringLiteral("Enabling cloud operations."));
    }
    onMainThread() ? setShouldProcessChanges(true) : onMain([this] { setShouldProcessChanges(true); });
    postNotification(DidEnableCloudOperationsNotification);
}

Result<void> NVLCloudDatabaseManager::enableCloudOperationsOnRequest()
{
    if (!m_networkAvailable) {
        return Unexpected(Error(ErrorDomainName, NoNetworkError,
                                QCoreApplication::translate("NVLCloudDatabaseManager", "No network available.")));
    }
    enableCloudOperations();
    return ok();
}

bool NVLCloudDatabaseManager::wasCancelledByGoingOffline(const void* operation)
{
    std::scoped_lock lock(m_stateMutex);
    return m_cancelledByGoingOffline.remove(operation);
}

bool NVLCloudDatabaseManager::isRetryTimerPending() const
{
    std::scoped_lock lock(m_stateMutex);
    return m_retryTimer.isActive();
}

void NVLCloudDatabaseManager::networkPathDidChange(bool satisfied, int unsatisfiedReason)
{
    const bool wasAvailable = m_networkAvailable.exchange(satisfied);
    if (satisfied) {
        if (!wasAvailable) {
            log(0, QStringLiteral("Network path is satisfied"));
        }
        enableCloudOperations();
        return;
    }
    if (wasAvailable) {
        log(0, QStringLiteral("Network path not satisfied: %1").arg(networkReasonText(unsatisfiedReason)));
    }
    disableCloudOperations();
}

void NVLCloudDatabaseManager::scheduleRetryTimer(double seconds)
{
    std::scoped_lock lock(m_stateMutex);
    if (m_retryTimer.isActive()) {
        return;
    }
    const auto delay =
        seconds > 0 ? std::chrono::milliseconds(qint64(seconds * 1000)) : std::chrono::milliseconds(DefaultRetryDelay);
    auto alive = std::weak_ptr<bool>(m_alive);
    m_retryTimer = m_clock.schedule(delay, [this, alive] {
        if (alive.lock()) {
            enableCloudOperations();
        }
    });
}

// ---- the error policy

void NVLCloudDatabaseManager::handleError(const Error& error, std::function<void()> retry)
{
    if (!onMainThread()) {
        onMain([this, error, retry] { handleError(error, retry); });
        return;
    }
    log(0, QStringLiteral("Handling error: %1").arg(error.debugDescription()));
    if (error.is(cloud::ErrorDomainName, ErrorCode::OperationCancelled) ||
        error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError)) {
        return;
    }
    if (error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::TimedOutError)) {
        log(0, QStringLiteral("Taking iCloud offline: %1").arg(error.debugDescription()));
    }
    if (error.is(cloud::ErrorDomainName, ErrorCode::ZoneNotFound) ||
        error.is(cloud::ErrorDomainName, ErrorCode::UserDeletedZone)) {
        zoneNotFound();
        return;
    }
    if (error.is(NVLFetchRecordChangesOperation::ErrorDomainName,
                 NVLFetchRecordChangesOperation::GenerationChangedError)) {
        libraryGenerationChanged(error);
        return;
    }
    double seconds = retry::numberOfSecondsBeforeRetry(error);
    if (error.domain() == cloud::ErrorDomainName && !retryAfterSeconds(error)) {
        seconds = double(m_configuration.retryDelay.count()) / 1000.0;
    }
    if (retry::shouldRetryCloudDatabaseOperation(error) && seconds != 0) {
        disableCloudOperations();
        scheduleRetryTimer(seconds);
        if (retry) {
            m_operationQueue.addOperationWithBlock([this, retry] { onMain(retry); });
        }
        return;
    }
    if (!m_delegate) {
        return;
    }
    if (retry) {
        log(0, QStringLiteral("Reporting error with retry handler %1").arg(error.debugDescription()));
        m_delegate->cloudDatabaseManagerDidEncounterErrorWithRetry(
            this, error, [this, retry](bool again) { again ? retry() : disableCloudOperations(); });
    } else {
        log(0, QStringLiteral("Reporting error %1").arg(error.debugDescription()));
        m_delegate->cloudDatabaseManagerDidEncounterError(this, error);
    }
}

void NVLCloudDatabaseManager::zoneNotFound()
{
    auto exists = std::make_shared<bool>(false);
    runDatabaseStep(
        QStringLiteral("Checking the library zone"),
        [exists](CloudDatabase& database) { return libraryZoneExists(database, *exists); },
        [this, exists](const std::optional<Error>& error) {
            if (error || *exists) {
                log(0, QStringLiteral("Ignoring zone deleted as it's not our library zone."));
                return;
            }
            log(0, QStringLiteral("Handling library zone deleted."));
            m_tellRemovedRemotely = true;
            removeCloudDataFromLibrary();
        });
}

void NVLCloudDatabaseManager::libraryChangeManagerDidEncounterError(const Error& error,
                                                                    std::function<void(bool)> retryHandler)
{
    log(0, QStringLiteral("Handling save records error: %1").arg(error.debugDescription()));
    const double seconds = retry::numberOfSecondsBeforeRetry(error);
    if (!retry::shouldRetryCloudDatabaseOperation(error) || seconds == 0) {
        handleError(error, [retryHandler] { retryHandler(true); });
        return;
    }
    disableCloudOperations();
    // Processing is off now: the change sets go out again when the queues come back.
    retryHandler(true);
    requeueFetchesAfterUploadFailure();
    scheduleRetryTimer(seconds);
}

void NVLCloudDatabaseManager::requeueFetchesAfterUploadFailure()
{
    // The fetches that waited were cancelled by going offline; they are queued again, the plain
    // fetch of the private database standing for all of them when one was plain.
    QList<std::pair<QString, DatabaseScope>> notified;
    bool plain = false;
    for (const auto& operation : m_operationQueue.operations()) {
        auto* fetch = dynamic_cast<NVLFetchRecordChangesOperation*>(operation.get());
        if (!fetch) {
            continue;
        }
        std::scoped_lock lock(m_stateMutex);
        const auto notification = m_fetchNotificationIDs.value(fetch);
        notification.isEmpty() ? void(plain = true) : notified.append({notification, fetch->databaseScope()});
        fetch->cancel();
    }
    if (plain) {
        fetchRecordChanges(false, false, {}, DatabaseScope::Private);
        return;
    }
    for (const auto& [notificationID, scope] : std::as_const(notified)) {
        fetchRecordChanges(false, false, notificationID, scope);
    }
}

void NVLCloudDatabaseManager::queueUpload(const PendingUpload& changes, int retryAttemptCount,
                                          std::function<void(std::optional<Error>)> completion)
{
    auto context = newContext();
    auto operation =
        NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(databases(), context.get(), changes, m_clock);
    operation->setOwnedContext(std::move(context));
    operation->setRetryAttemptCount(retryAttemptCount);
    prepareOperation(*operation);
    // The change manager is told on the main thread, where it lives. A wait the service asks for
    // suspends the queues first, here, before the queue can start the next job.
    operation->setCloudOperationCompletionBlock([this, completion](const std::optional<Error>& error) {
        if (error && retry::shouldRetryCloudDatabaseOperation(*error) &&
            retry::numberOfSecondsBeforeRetry(*error) != 0) {
            disableCloudOperations();
        }
        onMain([completion, error] { completion(error); });
    });
    addCloudOperation(operation);
}

// ---- subscriptions and pushes

bool NVLCloudDatabaseManager::libraryStoredInCloud() const
{
    return m_library && m_library->isValid() && m_library->storeInCloudDatabase();
}

RecordID NVLCloudDatabaseManager::libraryRecordID() const
{
    return RecordID{QStringLiteral("Library|Library"), mapping::libraryZoneID()};
}

std::optional<std::chrono::steady_clock::time_point> NVLCloudDatabaseManager::libraryRecordStoredSince() const
{
    if (!m_library || !m_library->isValid() || !m_library->firstCloudStoreCompleted() || m_firstUploadRunning) {
        return std::nullopt;
    }
    const auto storedAt = m_libraryRecordStoredAt.load();
    if (storedAt == std::chrono::steady_clock::time_point::max()) {
        return std::nullopt;
    }
    return storedAt;
}

void NVLCloudDatabaseManager::checkForDatabaseSubscriptionInDatabase(DatabaseScope scope)
{
    if (scope == DatabaseScope::Shared && !databases().sharedDatabase) {
        return;
    }
    runDatabaseStep(
        QStringLiteral("Checking the database subscription"),
        [this, scope](CloudDatabase& database) -> std::optional<Error> {
            subscriptions::checkForDatabaseSubscription(database, scope, *this);
            return std::nullopt;
        },
        [](const std::optional<Error>&) {}, scope);
}

void NVLCloudDatabaseManager::checkForLibraryRecordSubscription()
{
    runDatabaseStep(
        QStringLiteral("Checking the library record subscription"),
        [this](CloudDatabase& database) -> std::optional<Error> {
            subscriptions::checkForLibraryRecordSubscription(database, *this);
            return std::nullopt;
        },
        [](const std::optional<Error>&) {});
}

void NVLCloudDatabaseManager::registerForPushNotifications()
{
    m_pushesRegistered = true;
    // After an account change the listeners wait for the new account's database.
    if (m_accountDatabasePending || m_listener || !m_configuration.openNotificationDatabase ||
        !openedPrivateDatabase()) {
        return;
    }
    auto opened = m_configuration.openNotificationDatabase(m_clientIdentifier);
    if (!opened) {
        log(0, QStringLiteral("Cannot listen for cloud notifications: %1").arg(opened.error().debugDescription()));
        return;
    }
    m_notificationDatabase = std::move(*opened);
    auto source =
        NVLCloudNotificationListener::pollingSource(*m_notificationDatabase, m_configuration.notificationPollInterval);
    if (auto* postgres = dynamic_cast<PostgresCloudBackend*>(m_notificationDatabase.get())) {
        // The server wakes the listener; no polling.
        source = [postgres](std::chrono::milliseconds timeout) { return postgres->waitForNotification(timeout); };
    }
    m_listener = std::make_unique<NVLCloudNotificationListener>(source, *m_privateDatabase, *this);
    // A lost connection is tried again as often as the cloud's own retries; the backend reopens it.
    m_listener->errorBackoff = std::min(m_listener->errorBackoff, m_configuration.retryDelay);
    m_listener->registerForPushNotifications();
    // The shared view's notifications are worked out from where the accepted zones stand, this
    // user's own writes included: the fetch they cause finds nothing new and sends nothing back.
    if (auto* shared = databases().sharedDatabase) {
        m_sharedListener = std::make_unique<NVLCloudNotificationListener>(
            NVLCloudNotificationListener::pollingSource(*shared, m_configuration.notificationPollInterval),
            *m_privateDatabase, *this);
        m_sharedListener->registerForPushNotifications();
    }
}

void NVLCloudDatabaseManager::unregisterForPushNotifications()
{
    for (auto* listener : {&m_sharedListener, &m_listener}) {
        if (*listener) {
            (*listener)->stop();
            listener->reset();
        }
    }
    m_notificationDatabase.reset();
}

void NVLCloudDatabaseManager::fetchRecordChanges(const QString& notificationID, DatabaseScope scope)
{
    fetchRecordChanges(false, false, notificationID, scope);
}

void NVLCloudDatabaseManager::cloudDatabaseIsAvailable(bool storedLibraryExists)
{
    if (m_delegate) {
        m_delegate->cloudDatabaseManagerCloudDatabaseIsAvailable(this, storedLibraryExists);
    }
}

void NVLCloudDatabaseManager::databaseRemovedRemotely()
{
    // Follows the removal the notification started; the delegate hears of it at the removal's end.
    m_tellRemovedRemotely = true;
}

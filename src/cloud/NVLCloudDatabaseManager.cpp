/*
 * Joins the parts of cloud sync (queues, fetches, storage, account, uploads, subscriptions) to one
 * another and to the application. The parts call back into this object, which supplies databases,
 * contexts and logging, and passes their news on to the delegate or the notification centre.
 * Loading a library picks the cloud work to start, and closing it stops listeners and jobs before
 * the library pointer is cleared. Errors from worker threads are moved to the main thread, where
 * one policy drops, redirects, retries or reports them.
 */
#include "cloud/NVLCloudDatabaseManager.h"

#include "cloud/CloudRetryPolicy.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCloudDatabaseManager, "nivolo.cloud.manager")

using namespace nvl;
using namespace nvl::cloud;

namespace {

// The account settings are read at each call, not when the opener is made, so a connection opened
// later uses the settings of that moment.
NVLCloudDatabaseManager::DatabaseOpener accountSettingsOpener()
{
    return [](const QString& clientID) -> Result<std::unique_ptr<CloudDatabase>> {
        auto settings = CloudAccount::settings();
        if (!settings) {
            return Unexpected(settings.error());
        }
        return CloudAccount::openPrivateDatabase(*settings, clientID);
    };
}

// The two openers are defaulted together. A configuration that brings its own private opener but
// no notification opener keeps the latter empty, which leaves pushes off.
NVLCloudDatabaseManager::Configuration withDefaultDatabases(NVLCloudDatabaseManager::Configuration configuration)
{
    if (!configuration.openPrivateDatabase) {
        configuration.openPrivateDatabase = accountSettingsOpener();
        configuration.openNotificationDatabase = accountSettingsOpener();
    }
    return configuration;
}

// The first non-empty name wins: configured client, current client, configured device, current
// device.
QString clientIdentifierOf(const NVLCloudDatabaseManager::Configuration& configuration)
{
    auto identifier = configuration.clientIdentifier.isEmpty() ? NVLDevice::currentClientIdentifier()
                                                               : configuration.clientIdentifier;
    if (identifier.isEmpty()) {
        // No container to keep one in: the device still names this client.
        identifier = configuration.deviceIdentifier.isEmpty() ? NVLDevice::currentDeviceIdentifier()
                                                              : configuration.deviceIdentifier;
    }
    return identifier;
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order here, so
// m_configuration has to be declared before the members whose initialisers read it.
NVLCloudDatabaseManager::NVLCloudDatabaseManager(Configuration configuration)
    : m_configuration(withDefaultDatabases(std::move(configuration))),
      m_clientIdentifier(clientIdentifierOf(m_configuration)),
      m_clock(m_configuration.clock ? *m_configuration.clock : Clock::system()),
      m_userDefaults(m_configuration.userDefaults ? *m_configuration.userDefaults
                                                  : UserDefaults::standardUserDefaults()),
      m_notificationCenter(m_configuration.notificationCenter ? *m_configuration.notificationCenter
                                                              : NotificationCenter::defaultCenter()),
      m_queues(*this, m_clock),
      m_fetches(*this, m_queues, m_clock, m_configuration.libraryManager, m_configuration.importManager),
      m_storage(*this, m_queues, m_fetches, m_clock, m_configuration.libraryManager),
      m_account(*this, m_queues, m_userDefaults, m_configuration.openPrivateDatabase, m_clientIdentifier),
      m_uploads(*this, m_queues, m_fetches, m_clock, m_userDefaults,
                {m_configuration.libraryManager, m_configuration.journalFolder})
{
    m_subscriptions = std::make_unique<CloudSubscriptions>(
        CloudSubscriptions::Configuration{
            m_configuration.openNotificationDatabase, m_clientIdentifier, m_configuration.notificationPollInterval,
            m_configuration.retryDelay,
            [this](const QString& name, CloudSubscriptions::DatabaseStep work, DatabaseScope scope) {
                // The step's result is ignored here because the subscription checks report their
                // errors through the delegate's handleError.
                runDatabaseStep(
                    name, std::move(work), [](const std::optional<Error>&) {}, scope);
            },
            [this](int level, const QString& line) { log(level, line); }},
        *this);
    // A negative setting counts as 0. Converted unclamped, -1 would become the largest quint64 and
    // switch on every level. The value is read directly because readCloudDebug would log it as a
    // change.
    m_cloudDebug = quint64(std::max<qint64>(0, m_userDefaults.integerForKey(CloudDebugKey)));
    qCInfo(lcCloudDatabaseManager, "iCloud Logging Level: %lld", qint64(m_cloudDebug));
    m_debugObserver = m_userDefaults.observe(CloudDebugKey, [this](const QVariant&) { readCloudDebug(); });
}

// The alive flag is cleared first, so blocks still waiting on the main queue do nothing when their
// turn comes. The observers, the timer, the listeners and the jobs are then stopped while the
// members they use still exist.
NVLCloudDatabaseManager::~NVLCloudDatabaseManager()
{
    *m_alive = false;
    m_storage.observeLibrarySetting(false);
    m_debugObserver.remove();
    m_queues.cancelRetryTimer();
    unregisterForPushNotifications();
    m_queues.stopAllOperations();
}

QString NVLCloudDatabaseManager::defaultCloudDatabasePath()
{
    return containerDirectory() + QStringLiteral("/CloudRecords.sqlite");
}

QString NVLCloudDatabaseManager::currentDeviceIdentifier() const
{
    return m_configuration.deviceIdentifier.isEmpty() ? NVLDevice::currentDeviceIdentifier()
                                                      : m_configuration.deviceIdentifier;
}

void NVLCloudDatabaseManager::log(int level, const QString& line) const
{
    // Level 0 is logged whatever the setting. With m_cloudDebug at 1, lines of level 0 and 1
    // appear and level 2 is dropped.
    if (level == 0 || m_cloudDebug >= quint64(level)) {
        qCInfo(lcCloudDatabaseManager, "%s", qPrintable(line));
    }
}

void NVLCloudDatabaseManager::readCloudDebug()
{
    const auto level = quint64(std::max<qint64>(0, m_userDefaults.integerForKey(CloudDebugKey)));
    // The comparison follows the clamp, so a change from 0 to -5 is no change and logs nothing.
    if (level != m_cloudDebug) {
        m_cloudDebug = level;
        log(0, QStringLiteral("iCloud Logging Level changed: %1").arg(level));
    }
}

// The block is queued even when the caller is already on the main thread. It holds a weak
// reference to the alive flag, so it is skipped once the flag is false or gone. The manager has to
// be destroyed on the main thread too, or it could go away between the check and the end of the
// block.
void NVLCloudDatabaseManager::onMain(std::function<void()> block) const
{
    auto alive = std::weak_ptr<bool>(m_alive);
    OperationQueue::mainQueue()->addOperationWithBlock([alive, block = std::move(block)] {
        if (auto living = alive.lock(); living && *living) {
            block();
        }
    });
}

void NVLCloudDatabaseManager::postNotification(const QString& name) const
{
    onMain([this, name] { m_notificationCenter.post(name, this); });
}

std::unique_ptr<ManagedObjectContext> NVLCloudDatabaseManager::newContext() const
{
    // Without a library manager there is no store to open a context on, so callers must be ready
    // for null.
    return m_configuration.libraryManager ? m_configuration.libraryManager->newBackgroundContext() : nullptr;
}

void NVLCloudDatabaseManager::prepareOperation(NVLCloudOperation& operation) const
{
    operation.setResponseTimeout(m_configuration.responseTimeout);
}

// ---- library load and close

void NVLCloudDatabaseManager::libraryDidLoad(NVLLibrary* library)
{
    m_library = library;
    m_storage.setCanEnableCloudStorage(true);
    // Operations may still be suspended from before this load, and the work chosen below needs
    // them running.
    if (cloudOperationsAreSuspended()) {
        enableCloudOperations();
    }
    m_storage.observeLibrarySetting(true);
    if (!m_library || !m_library->isValid()) {
        return;
    }
    // The request is removed once it has been carried out, so the next load does not strip the
    // library again.
    if (m_userDefaults.boolForKey(StopUsingCloudOnLibraryLoadKey)) {
        removeCloudDataFromLibrary();
        m_userDefaults.remove(StopUsingCloudOnLibraryLoadKey);
        registerForPushNotifications();
        checkWhetherToUseCloudDatabase();
    } else if (m_library->storeInCloudDatabase()) {
        // Change processing is switched off before the store, fetch or zone check starts.
        setShouldProcessChanges(false);
        // The order matters: an unfinished first store is taken up before the first fetch is
        // considered. A library with its store completed but its fetch not goes to the full fetch,
        // and one with both completed just has its zone checked.
        if (!m_library->firstCloudStoreCompleted()) {
            storeLibraryInCloudDatabase();
        } else if (!m_library->firstCloudFetchCompleted()) {
            m_storage.fetchFullLibraryAfterLibraryRecordCheck();
        } else {
            checkRecordZoneExistsOnLibraryLoad();
        }
    } else {
        registerForPushNotifications();
        checkWhetherToUseCloudDatabase();
    }
}

void NVLCloudDatabaseManager::libraryWillClose()
{
    log(1, QStringLiteral("App quitting"));
    // The sources of new work are shut off first (local changes, the retry timer, the setting's
    // observer, pushes), so that little can be queued while the jobs are being stopped.
    m_uploads.setShouldProcessChanges(false);
    m_queues.cancelRetryTimer();
    m_storage.observeLibrarySetting(false);
    // unregisterForPushNotifications leaves this flag alone, so it is cleared here.
    m_pushesRegistered = false;
    unregisterForPushNotifications();
    // The jobs use the library's store, so none may outlive it: jobs that never started end at
    // once, running ones are cancelled and waited for.
    m_queues.stopAllOperations();
    // The change manager and the library pointer go last, after the wait for running jobs, which
    // may still ask about the library.
    m_uploads.closeChangeManager();
    m_library = nullptr;
}

void NVLCloudDatabaseManager::acceptShare(const QUrl& invitationURL)
{
    // The level is copied so that the step, which runs as a job, need not read the manager from
    // another thread.
    const quint64 debug = m_cloudDebug;
    runDatabaseStep(
        QStringLiteral("Accepting share"),
        [invitationURL, debug](CloudDatabase& database) -> std::optional<Error> {
            // Turns the delegate callback into a return value, which requires acceptShare to have
            // reported its failure by the time it returns. The accepted share is not fetched from
            // inside the step; the completion below does that with a fetch of the shared database.
            struct Outcome final : sharing::SharingDelegate {
                std::optional<Error> error;
                void didEncounterErrorAcceptingShare(const Error& failure, const sharing::ShareInvitation&) override
                {
                    error = failure;
                }
                void fetchAcceptedShare(const sharing::ShareInvitation&) override {}
            } outcome;
            (void)sharing::acceptShare(invitationURL, database, outcome, debug);
            return outcome.error;
        },
        [this, invitationURL](const std::optional<Error>& error) {
            // A failed acceptance goes straight to the delegate with its invitation, bypassing
            // handleError, so it is not retried from here.
            if (error) {
                if (m_delegate) {
                    m_delegate->cloudDatabaseManagerDidEncounterErrorAcceptingShare(this, *error, invitationURL);
                }
                return;
            }
            fetchRecordChanges(false, true, {}, DatabaseScope::Shared);
        });
}

// ---- the queues

void NVLCloudDatabaseManager::runDatabaseStep(const QString& name, CloudOperationQueues::DatabaseStep work,
                                              std::function<void(const std::optional<Error>&)> done,
                                              DatabaseScope scope)
{
    m_queues.runDatabaseStep(databases(), name, std::move(work), std::move(done), scope,
                             m_configuration.responseTimeout);
}

void NVLCloudDatabaseManager::queuesDidAddOperation(const std::shared_ptr<NVLCloudOperation>& operation)
{
    tellDelegate([&](auto& delegate) { delegate.cloudDatabaseManagerDidAddOperation(this, operation); });
}

bool NVLCloudDatabaseManager::logsQueueStateChanges() const
{
    return m_library && m_library->storeInCloudDatabase();
}

void NVLCloudDatabaseManager::queuesDidChangeState(bool online)
{
    postNotification(online ? DidEnableCloudOperationsNotification : DidDisableCloudOperationsNotification);
}

Result<void> NVLCloudDatabaseManager::enableCloudOperationsOnRequest()
{
    // With no network the queues are left as they are and the caller gets the error to show.
    if (!isNetworkAvailable()) {
        return Unexpected(Error(ErrorDomainName, NoNetworkError,
                                QCoreApplication::translate("NVLCloudDatabaseManager", "No network available.")));
    }
    enableCloudOperations();
    return ok();
}

// ---- the error policy

void NVLCloudDatabaseManager::handleError(const Error& error, std::function<void()> retry)
{
    // Subscription checks and jobs may call this from their own threads. The call is repeated on
    // the main thread, so everything below runs there; if the manager is gone by then, the error
    // is dropped.
    if (!CloudOperationQueues::onMainThread()) {
        onMain([this, error, retry] { handleError(error, retry); });
        return;
    }
    log(0, QStringLiteral("Handling error: %1").arg(error.debugDescription()));
    // A cancelled operation was ended on purpose, so it is neither retried nor reported, and its
    // retry is discarded.
    if (error.is(cloud::ErrorDomainName, ErrorCode::OperationCancelled) ||
        error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError)) {
        return;
    }
    if (error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::TimedOutError)) {
        log(0, QStringLiteral("Taking iCloud offline: %1").arg(error.debugDescription()));
    }
    // A missing zone concerns the library's whole presence in the cloud, so the storage part takes
    // over and the retry is not used.
    if (error.is(cloud::ErrorDomainName, ErrorCode::ZoneNotFound) ||
        error.is(cloud::ErrorDomainName, ErrorCode::UserDeletedZone)) {
        m_storage.zoneNotFound();
        return;
    }
    // A changed generation is also left to the storage part, since repeating the same fetch would
    // not settle it.
    if (error.is(NVLFetchRecordChangesOperation::ErrorDomainName,
                 NVLFetchRecordChangesOperation::GenerationChangedError)) {
        m_storage.libraryGenerationChanged(error);
        return;
    }
    double seconds = retry::numberOfSecondsBeforeRetry(error);
    // A cloud error that names no wait of its own gets the configured one: a retryDelay count of
    // 10000 gives 10.0 seconds. This replaces the policy's number, even when that was 0.
    if (error.domain() == cloud::ErrorDomainName && !retryAfterSeconds(error)) {
        seconds = double(m_configuration.retryDelay.count()) / 1000.0;
    }
    // A wait of 0 means no automatic retry, even for a retryable error, and falls through to the
    // report.
    if (retry::shouldRetryCloudDatabaseOperation(error) && seconds != 0) {
        disableCloudOperations();
        m_queues.scheduleRetryTimer(seconds);
        // The retry is queued as an operation after operations were disabled, not called at once,
        // and onMain brings it back to the main thread. The test matters because calling an empty
        // std::function throws.
        if (retry) {
            operationQueue().addOperationWithBlock([this, retry] { onMain(retry); });
        }
        return;
    }
    if (!m_delegate) {
        return;
    }
    // With a retry the delegate decides: true runs it at once on the thread that answers, false
    // takes operations offline.
    if (retry) {
        log(0, QStringLiteral("Reporting error with retry handler %1").arg(error.debugDescription()));
        m_delegate->cloudDatabaseManagerDidEncounterErrorWithRetry(
            this, error, [this, retry](bool again) { again ? retry() : disableCloudOperations(); });
    } else {
        log(0, QStringLiteral("Reporting error %1").arg(error.debugDescription()));
        m_delegate->cloudDatabaseManagerDidEncounterError(this, error);
    }
}

// ---- subscriptions and pushes

bool NVLCloudDatabaseManager::libraryStoredInCloud() const
{
    return m_library && m_library->isValid() && m_library->storeInCloudDatabase();
}

void NVLCloudDatabaseManager::checkForDatabaseSubscriptionInDatabase(DatabaseScope scope)
{
    // The shared database is absent until there is one to open, and then there is nothing to
    // subscribe to.
    if (scope == DatabaseScope::Shared && !databases().sharedDatabase) {
        return;
    }
    m_subscriptions->checkForDatabaseSubscription(scope);
}

void NVLCloudDatabaseManager::registerForPushNotifications()
{
    // Set before the early returns, so the registration stands even when no listener can be
    // started yet.
    m_pushesRegistered = true;
    // After an account change the listeners wait for the new account's database.
    if (m_account.newAccountDatabasePending() || m_subscriptions->isListening() || !m_subscriptions->canListen()) {
        return;
    }
    const auto all = databases();
    // The private database is required, whereas the shared one may be null, in which case no
    // shared listener is made.
    if (all.privateDatabase) {
        m_subscriptions->startListening(*all.privateDatabase, all.sharedDatabase);
    }
}

void NVLCloudDatabaseManager::unregisterForPushNotifications()
{
    m_subscriptions->stopListening();
}

void NVLCloudDatabaseManager::cloudDatabaseIsAvailable(bool storedLibraryExists)
{
    tellDelegate(
        [&](auto& delegate) { delegate.cloudDatabaseManagerCloudDatabaseIsAvailable(this, storedLibraryExists); });
}

// ---- what the parts tell the application

void NVLCloudDatabaseManager::invalidAccountStatus(AccountStatus status, const std::optional<Error>& error,
                                                   std::function<void(bool)> retryHandler)
{
    // The lambda captures the parameters by reference and moves the handler out, so tellDelegate
    // must run it before returning and no more than once.
    tellDelegate([&](auto& delegate) {
        delegate.cloudDatabaseManagerInvalidCloudAccountStatus(this, status, error, std::move(retryHandler));
    });
}

void NVLCloudDatabaseManager::shouldPerformInitialFetch(std::function<void(std::optional<bool> use)> answer)
{
    // With nobody to ask, the answer is still given, as nullopt, so the caller is not left
    // waiting.
    if (!m_delegate) {
        answer(std::nullopt);
        return;
    }
    m_delegate->cloudDatabaseManagerShouldPerformInitialFetch(this, std::move(answer));
}

void NVLCloudDatabaseManager::initialSaveDidFail(const Error& error)
{
    tellDelegate([&](auto& delegate) { delegate.cloudDatabaseManagerInitialSaveDidFail(this, error); });
}

void NVLCloudDatabaseManager::initialFetchWillStart(const std::shared_ptr<NVLCloudOperation>& operation)
{
    tellDelegate([&](auto& delegate) { delegate.cloudDatabaseManagerInitialFetchWillStart(this, operation); });
}

void NVLCloudDatabaseManager::initialFetchDidEnd()
{
    // The delegate hears before the observers do. The notification is posted directly on the
    // calling thread, unlike postNotification, which waits for a turn on the main queue.
    tellDelegate([&](auto& delegate) { delegate.cloudDatabaseManagerInitialFetchDidEnd(this); });
    m_notificationCenter.post(InitialFetchDidEndNotification, this);
}

void NVLCloudDatabaseManager::sharedRecordFetchDidFail(const Error& error, std::function<void(bool)> retryHandler)
{
    // Uses the same delegate call as handleError but skips its policy: no timer is set, and the
    // answer goes to the caller's own handler.
    tellDelegate([&](auto& delegate) {
        delegate.cloudDatabaseManagerDidEncounterErrorWithRetry(this, error, std::move(retryHandler));
    });
}

void NVLCloudDatabaseManager::sharedRecordFetchDidEnd()
{
    m_notificationCenter.post(SharedRecordFetchDidEndNotification, this);
}

void NVLCloudDatabaseManager::libraryDidLeaveCloud(bool removedRemotely)
{
    // Observers are told however the library left the cloud; the delegate hears of it here just
    // when the removal came from elsewhere.
    m_notificationCenter.post(NVLCloudDatabaseManagerDidRemoveLibraryFromCloudNotification, this);
    if (removedRemotely && m_delegate) {
        m_delegate->cloudDatabaseManagerDatabaseRemovedRemotely(this);
    }
}

void NVLCloudDatabaseManager::serverCopyRemains(const Error& error)
{
    tellDelegate([&](auto& delegate) { delegate.cloudDatabaseManagerServerCopyRemains(this, error); });
}

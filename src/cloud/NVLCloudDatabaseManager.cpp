#include "cloud/NVLCloudDatabaseManager.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/cloudkit/SharedCloudDatabase.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCloudDatabaseManager, "nivolo.cloud.manager")

using namespace nvl;
using namespace nvl::cloud;

namespace {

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

} // namespace

std::optional<Error> NVLCloudDatabaseManager::libraryZoneExists(CloudDatabase& database, bool& exists)
{
    auto zones = database.fetchAllZones();
    if (!zones) {
        return zones.error();
    }
    exists = zones->contains(mapping::libraryZoneID());
    return std::nullopt;
}

NVLCloudDatabaseManager::NVLCloudDatabaseManager(Configuration configuration)
    : m_configuration(std::move(configuration)),
      m_clientIdentifier(m_configuration.clientIdentifier.isEmpty() ? NVLDevice::currentClientIdentifier()
                                                                    : m_configuration.clientIdentifier),
      m_clock(m_configuration.clock ? *m_configuration.clock : Clock::system()),
      m_userDefaults(m_configuration.userDefaults ? *m_configuration.userDefaults
                                                  : UserDefaults::standardUserDefaults()),
      m_notificationCenter(m_configuration.notificationCenter ? *m_configuration.notificationCenter
                                                              : NotificationCenter::defaultCenter()),
      m_queues(*this, m_clock),
      m_fetches(*this, m_queues, m_clock, m_configuration.libraryManager, m_configuration.importManager)
{
    if (m_clientIdentifier.isEmpty()) {
        // No container to keep one in: the device still names this client.
        m_clientIdentifier = currentDeviceIdentifier();
    }
    if (!m_configuration.openPrivateDatabase) {
        m_configuration.openPrivateDatabase = accountSettingsOpener();
        m_configuration.openNotificationDatabase = accountSettingsOpener();
    }
    m_subscriptions = std::make_unique<CloudSubscriptions>(
        CloudSubscriptions::Configuration{
            m_configuration.openNotificationDatabase, m_clientIdentifier, m_configuration.notificationPollInterval,
            m_configuration.retryDelay,
            [this](const QString& name, CloudSubscriptions::DatabaseStep work, DatabaseScope scope) {
                runDatabaseStep(
                    name, std::move(work), [](const std::optional<Error>&) {}, scope);
            },
            [this](int level, const QString& line) { log(level, line); }},
        *this);
    m_cloudDebug = quint64(std::max<qint64>(0, m_userDefaults.integerForKey(CloudDebugKey)));
    qCInfo(lcCloudDatabaseManager, "iCloud Logging Level: %lld", qint64(m_cloudDebug));
    m_debugObserver = m_userDefaults.observe(CloudDebugKey, [this](const QVariant&) { readCloudDebug(); });
    auto alive = std::weak_ptr<bool>(m_alive);
    m_accountObserver = NotificationCenter::defaultCenter().addObserver(
        AccountChangedNotification, nullptr, nullptr, [this, alive](const Notification&) {
            if (alive.lock()) {
                onMain([this] { accountChangedNotification(); });
            }
        });
}

NVLCloudDatabaseManager::~NVLCloudDatabaseManager()
{
    *m_alive = false;
    m_settingObserver.remove();
    m_accountObserver.remove();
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
    if (level == 0 || m_cloudDebug >= quint64(level)) {
        qCInfo(lcCloudDatabaseManager, "%s", qPrintable(line));
    }
}

void NVLCloudDatabaseManager::readCloudDebug()
{
    const auto level = quint64(std::max<qint64>(0, m_userDefaults.integerForKey(CloudDebugKey)));
    if (level != m_cloudDebug) {
        m_cloudDebug = level;
        log(0, QStringLiteral("iCloud Logging Level changed: %1").arg(level));
    }
}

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

Result<CloudDatabase*> NVLCloudDatabaseManager::openPrivateDatabaseIfNeeded()
{
    std::scoped_lock lock(m_queues.stateMutex());
    if (!m_privateDatabase) {
        auto opened = m_configuration.openPrivateDatabase(m_clientIdentifier);
        if (!opened) {
            log(0, QStringLiteral("Cannot open the cloud database: %1").arg(opened.error().debugDescription()));
            return Unexpected(opened.error());
        }
        m_privateDatabase = std::move(*opened);
        m_sharedDatabase = std::make_unique<SharedCloudDatabase>(*m_privateDatabase);
    }
    return m_privateDatabase.get();
}

CloudDatabase* NVLCloudDatabaseManager::sharedDatabase() const
{
    std::scoped_lock lock(m_queues.stateMutex());
    return m_sharedDatabase.get();
}

CloudDatabase* NVLCloudDatabaseManager::openedPrivateDatabase()
{
    return openPrivateDatabaseIfNeeded().value_or(nullptr);
}

CloudDatabases NVLCloudDatabaseManager::databases()
{
    std::scoped_lock lock(m_queues.stateMutex());
    auto* privateDatabase = openedPrivateDatabase();
    return CloudDatabases{privateDatabase, privateDatabase ? m_sharedDatabase.get() : nullptr};
}

std::unique_ptr<ManagedObjectContext> NVLCloudDatabaseManager::newContext() const
{
    return m_configuration.libraryManager ? m_configuration.libraryManager->newBackgroundContext() : nullptr;
}

void NVLCloudDatabaseManager::changeLibrary(
    const std::function<void(NVLLibrary& library, ManagedObjectContext& context)>& change)
{
    auto* libraryManager = m_configuration.libraryManager;
    auto context = newContext();
    if (!context || !m_library) {
        return;
    }
    // Whatever the main context holds goes first, so that the two saves never overlap. The
    // change is made on a fresh copy of the library: a main context that has not merged the jobs'
    // saves yet would write over theirs.
    if (auto* main = libraryManager->mainContext(); main->hasChanges()) {
        if (auto saved = main->save(); !saved) {
            log(0, QStringLiteral("Error: %1").arg(saved.error().debugDescription()));
        }
    }
    context->performAndWait([&] {
        auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
            QStringLiteral("Library"), context.get(), QStringLiteral("Library")));
        if (!library) {
            return;
        }
        change(*library, *context);
        if (context->hasChanges()) {
            if (auto saved = context->save(); !saved) {
                log(0, QStringLiteral("Error: %1").arg(saved.error().debugDescription()));
            }
        }
    });
    libraryManager->updatePersistentStoreHistory();
}

bool NVLCloudDatabaseManager::saveChanges(ManagedObjectContext* context, const QString& during) const
{
    if (!context || !context->hasChanges()) {
        return true;
    }
    if (auto saved = context->save(); !saved) {
        log(0, QStringLiteral("Error saving the library %1: %2").arg(during, saved.error().debugDescription()));
        return false;
    }
    return true;
}

void NVLCloudDatabaseManager::prepareOperation(NVLCloudOperation& operation) const
{
    operation.setResponseTimeout(m_configuration.responseTimeout);
}

NVLLibraryChangeManager* NVLCloudDatabaseManager::fetchChangeManager()
{
    changeManager();
    return m_changeManager.get();
}

// ---- library load and close

void NVLCloudDatabaseManager::observeLibrarySetting(bool observe)
{
    if (!observe || !m_library) {
        m_settingObserver.remove();
        return;
    }
    auto alive = std::weak_ptr<bool>(m_alive);
    m_settingObserver = NotificationCenter::defaultCenter().addObserver(
        NVLLibrary::StoreInCloudSettingDidChangeNotification, m_library, nullptr, [this, alive](const Notification&) {
            if (alive.lock()) {
                onMain([this] { libraryStoreInCloudSettingDidChange(); });
            }
        });
}

void NVLCloudDatabaseManager::libraryDidLoad(NVLLibrary* library)
{
    m_library = library;
    m_canEnableCloudStorage = true;
    if (cloudOperationsAreSuspended()) {
        enableCloudOperations();
    }
    observeLibrarySetting(true);
    if (!m_library || !m_library->isValid()) {
        return;
    }
    if (m_userDefaults.boolForKey(StopUsingCloudOnLibraryLoadKey)) {
        removeCloudDataFromLibrary();
        m_userDefaults.remove(StopUsingCloudOnLibraryLoadKey);
        registerForPushNotifications();
        checkWhetherToUseCloudDatabase();
    } else if (m_library->storeInCloudDatabase()) {
        setShouldProcessChanges(false);
        if (!m_library->firstCloudStoreCompleted()) {
            storeLibraryInCloudDatabase();
        } else if (!m_library->firstCloudFetchCompleted()) {
            fetchFullLibraryAfterLibraryRecordCheck();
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
    if (m_changeManager) {
        m_changeManager->setShouldProcessChanges(false);
    }
    m_queues.cancelRetryTimer();
    m_settingObserver.remove();
    m_pushesRegistered = false;
    unregisterForPushNotifications();
    // The jobs use the library's store, so none may outlive it: jobs that never started end at
    // once, running ones are cancelled and waited for.
    m_queues.stopAllOperations();
    m_changeManager.reset();
    m_library = nullptr;
}

LibraryChangeManaging* NVLCloudDatabaseManager::changeManager()
{
    if (m_changeManager) {
        return m_changeManager.get();
    }
    if (!m_library || !m_library->isValid() || !m_library->storeInCloudDatabase() ||
        !m_library->firstCloudFetchCompleted() || !m_configuration.libraryManager || !openedPrivateDatabase()) {
        return nullptr;
    }
    const auto folder = m_configuration.journalFolder.isEmpty()
                            ? ChangeJournal::folderInLibraryPackage(NVLLibraryManager::libraryFileURL().toLocalFile())
                            : m_configuration.journalFolder;
    auto created = NVLLibraryChangeManager::create(
        folder, m_configuration.libraryManager->mainContext(), m_clock,
        [this](const PendingUpload& changes, int retryAttemptCount,
               std::function<void(std::optional<Error>)> completion) {
            queueUpload(changes, retryAttemptCount, std::move(completion));
        },
        !m_userDefaults.boolForKey(NVLLibraryChangeManager::DisableVacuumKey));
    if (!created) {
        log(0, QStringLiteral("Cannot open the change journal: %1").arg(created.error().debugDescription()));
        return nullptr;
    }
    m_changeManager = std::move(*created);
    m_changeManager->setFailureHandler([this](const Error& error, int, std::function<void(bool)> retry) {
        libraryChangeManagerDidEncounterError(error, std::move(retry));
    });
    return m_changeManager.get();
}

void NVLCloudDatabaseManager::setShouldProcessChanges(bool shouldProcess)
{
    // Switching processing off needs no change manager; switching it on makes one when due.
    if (!shouldProcess) {
        if (m_changeManager) {
            m_changeManager->setShouldProcessChanges(false);
        }
        return;
    }
    if (changeManager() && !cloudOperationsAreSuspended()) {
        m_changeManager->setShouldProcessChanges(true);
    }
}

// ---- the account

void NVLCloudDatabaseManager::determineAccountStatus(std::function<void(const Result<AccountStatus>&)> completion)
{
    auto outcome = std::make_shared<Result<AccountStatus>>(AccountStatus::CouldNotDetermine);
    utilityQueue().addOperationWithBlock([this, outcome, completion = std::move(completion)] {
        *outcome = cloud::accountStatus(openPrivateDatabaseIfNeeded());
        onMain([outcome, completion] { completion(*outcome); });
    });
}

void NVLCloudDatabaseManager::checkWhetherToUseCloudDatabase()
{
    if (!m_library || m_library->storeInCloudDatabase() || m_userDefaults.boolForKey(DidCheckForCloudDatabaseKey)) {
        return;
    }
    determineAccountStatus([this](const Result<AccountStatus>& status) {
        if (!status) {
            log(1, QStringLiteral("Error checking account status on first run: %1")
                       .arg(status.error().debugDescription()));
            return;
        }
        log(1, QStringLiteral("Account status on first run: %1").arg(qint64(*status)));
        if (*status != AccountStatus::Available) {
            return;
        }
        log(1, QStringLiteral("Checking for existing record zone."));
        auto exists = std::make_shared<bool>(false);
        runDatabaseStep(
            QStringLiteral("Checking for existing record zone"),
            [exists](CloudDatabase& database) { return libraryZoneExists(database, *exists); },
            [this, exists](const std::optional<Error>& error) {
                firstRunZoneFetched(error ? Result<bool>(Unexpected(*error)) : Result<bool>(*exists));
            });
        checkForLibraryRecordSubscription();
    });
}

void NVLCloudDatabaseManager::firstRunZoneFetched(const Result<bool>& exists)
{
    if (exists && !*exists) {
        if (m_delegate) {
            m_delegate->cloudDatabaseManagerCloudDatabaseIsAvailable(this, false);
        }
    } else if (exists && m_library) {
        const auto answer = m_delegate ? m_delegate->cloudDatabaseManagerShouldPerformInitialFetch(this) : std::nullopt;
        if (answer.value_or(true)) {
            m_library->setStoreInCloudDatabase(true);
        }
    }
    // Settled even after an error, so the question is not asked at every launch.
    m_userDefaults.setValue(DidCheckForCloudDatabaseKey, true);
}

void NVLCloudDatabaseManager::checkRecordZoneExistsOnLibraryLoad()
{
    log(1, QStringLiteral("Checking iCloud account status."));
    determineAccountStatus([this](const Result<AccountStatus>& status) {
        if (!status) {
            log(1, QStringLiteral("Error checking account status: %1").arg(status.error().debugDescription()));
        } else {
            log(1, QStringLiteral("Account status: %1").arg(qint64(*status)));
        }
        if (!status || *status != AccountStatus::Available) {
            if (m_delegate) {
                const auto error = status ? std::nullopt : std::optional<Error>(status.error());
                m_delegate->cloudDatabaseManagerInvalidCloudAccountStatus(
                    this, status.value_or(AccountStatus::CouldNotDetermine), error,
                    [this](bool retry) { retry ? checkRecordZoneExistsOnLibraryLoad() : disableCloudOperations(); });
            }
            return;
        }
        log(1, QStringLiteral("Fetching record zone."));
        auto exists = std::make_shared<bool>(false);
        runDatabaseStep(
            QStringLiteral("Fetching record zone"),
            [exists](CloudDatabase& database) { return libraryZoneExists(database, *exists); },
            [this, exists](const std::optional<Error>& error) {
                const auto failure =
                    error ? error
                          : (*exists ? std::nullopt
                                     : std::optional<Error>(
                                           cloudError(ErrorCode::ZoneNotFound, QStringLiteral("Zone not found."))));
                if (!failure) {
                    zoneProbeSucceeded();
                    return;
                }
                handleError(*failure, [this] {
                    log(1, QStringLiteral("Retrying checkRecordZoneExistsOnLibraryLoad"));
                    checkRecordZoneExistsOnLibraryLoad();
                });
            });
    });
}

void NVLCloudDatabaseManager::zoneProbeSucceeded()
{
    registerForPushNotifications();
    checkForDatabaseSubscriptionInDatabase(DatabaseScope::Private);
    // The shared database keeps its subscriptions with this client, so each launch makes it anew.
    checkForDatabaseSubscriptionInDatabase(DatabaseScope::Shared);
    checkForLibraryRecordSubscription();
    if (m_library && m_library->storeInCloudDatabase()) {
        fetchRecordChanges(true);
    } else {
        const auto answer = m_delegate ? m_delegate->cloudDatabaseManagerShouldPerformInitialFetch(this) : std::nullopt;
        if (answer.value_or(true)) {
            fetchRecordChanges(true);
        }
    }
    setShouldProcessChanges(true);
}

void NVLCloudDatabaseManager::accountChangedNotification()
{
    // The old account's notices are of no use any more; the new account's listeners start once
    // its database is open.
    unregisterForPushNotifications();
    m_accountDatabasePending = true;
    openNewAccountDatabaseWhenUnused();
}

QList<std::shared_ptr<Operation>> NVLCloudDatabaseManager::jobsUsingTheDatabase()
{
    QList<std::shared_ptr<Operation>> users;
    for (auto* queue : {&operationQueue(), &downloadsQueue(), &utilityQueue()}) {
        for (const auto& operation : queue->operations()) {
            if (operation->isFinished()) {
                continue;
            }
            if (operation->isExecuting()) {
                users.append(operation);
                continue;
            }
            // A waiting block looks the database up when it runs; a cancelled job never runs.
            auto* job = dynamic_cast<NVLCloudOperation*>(operation.get());
            if (!job || job->isCancelled()) {
                continue;
            }
            if (queue->isSuspended()) {
                // Queued for the old account and held offline: waiting for it could last until
                // the new account's status, which nobody can check before, brings the queues back.
                job->cancel();
                continue;
            }
            users.append(operation);
        }
    }
    return users;
}

void NVLCloudDatabaseManager::openNewAccountDatabaseWhenUnused()
{
    if (!m_accountDatabasePending) {
        return;
    }
    {
        std::scoped_lock lock(m_queues.stateMutex());
        const auto users = jobsUsingTheDatabase();
        if (!users.isEmpty()) {
            // Looked at again as each of them ends; the jobs queued meanwhile are found then.
            auto alive = std::weak_ptr<bool>(m_alive);
            m_jobsHoldingTheDatabase.removeIf([](const auto& job) { return job.expired(); });
            for (const auto& user : users) {
                const bool watched = std::any_of(m_jobsHoldingTheDatabase.cbegin(), m_jobsHoldingTheDatabase.cend(),
                                                 [&](const auto& job) { return job.lock() == user; });
                if (watched) {
                    continue;
                }
                m_jobsHoldingTheDatabase.append(user);
                QObject::connect(user.get(), &Operation::finishedChanged, [this, alive](bool finished) {
                    if (finished && alive.lock()) {
                        onMain([this] { openNewAccountDatabaseWhenUnused(); });
                    }
                });
                if (user->isFinished()) { // ended before it was watched
                    onMain([this] { openNewAccountDatabaseWhenUnused(); });
                }
            }
            log(1, QStringLiteral("Account changed: waiting for %1 cloud operations.").arg(users.size()));
            return;
        }
        m_accountDatabasePending = false;
        m_jobsHoldingTheDatabase.clear();
        // New settings may name another database.
        m_sharedDatabase.reset();
        m_privateDatabase.reset();
    }
    determineAccountStatus([this](const Result<AccountStatus>& status) {
        if (!status) {
            log(0, QStringLiteral("Error determining account status: %1").arg(status.error().debugDescription()));
            return;
        }
        // The new account's listeners start now, also when its status equals the old one's
        // (another user signed in).
        if (*status == AccountStatus::Available && m_pushesRegistered) {
            registerForPushNotifications();
            // The pushes come through the account's subscriptions, which a new account may lack.
            if (libraryStoredInCloud() && m_library->firstCloudFetchCompleted()) {
                checkForDatabaseSubscriptionInDatabase(DatabaseScope::Private);
                checkForDatabaseSubscriptionInDatabase(DatabaseScope::Shared);
            }
            checkForLibraryRecordSubscription();
        }
        if (*status == m_accountStatus) {
            return;
        }
        m_accountStatus = *status;
        log(0, QStringLiteral("Account status changed: %1").arg(unlocalizedAccountStatus(*status)));
        if (*status == AccountStatus::Available) {
            if (cloudOperationsAreSuspended()) {
                enableCloudOperations();
            }
        } else if (!cloudOperationsAreSuspended()) {
            disableCloudOperations();
        }
    });
}

void NVLCloudDatabaseManager::applicationDidBecomeActive()
{
    if (!m_library || !m_library->storeInCloudDatabase() || !m_library->firstCloudStoreCompleted()) {
        return;
    }
    const auto operations = allCloudOperations();
    if (std::any_of(operations.cbegin(), operations.cend(), [](const auto& operation) {
            return dynamic_cast<NVLFetchRecordChangesOperation*>(operation.get()) != nullptr;
        })) {
        return;
    }
    log(1, QStringLiteral("App did become active"));
    if (cloudOperationsAreSuspended()) {
        log(0, QStringLiteral("Not fetching changes because cloud operations are suspended."));
        return;
    }
    fetchRecordChanges(false);
}

void NVLCloudDatabaseManager::acceptShare(const QUrl& invitationURL)
{
    const quint64 debug = m_cloudDebug;
    runDatabaseStep(
        QStringLiteral("Accepting share"),
        [invitationURL, debug](CloudDatabase& database) -> std::optional<Error> {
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
    utilityQueue().addOperation(operation);
}

void NVLCloudDatabaseManager::addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation)
{
    m_queues.addCloudOperation(operation, m_cloudDebug);
}

void NVLCloudDatabaseManager::queuesDidAddOperation(const std::shared_ptr<NVLCloudOperation>& operation)
{
    if (m_delegate) {
        m_delegate->cloudDatabaseManagerDidAddOperation(this, operation);
    }
}

bool NVLCloudDatabaseManager::logsQueueStateChanges() const
{
    return m_library && m_library->storeInCloudDatabase();
}

void NVLCloudDatabaseManager::queuesDidChangeState(bool online)
{
    postNotification(online ? DidEnableCloudOperationsNotification : DidDisableCloudOperationsNotification);
}

QList<std::shared_ptr<NVLCloudOperation>> NVLCloudDatabaseManager::allCloudOperations() const
{
    return m_queues.allCloudOperations();
}

std::shared_ptr<NVLCloudOperation> NVLCloudDatabaseManager::currentCloudOperation() const
{
    return m_queues.currentCloudOperation();
}

std::shared_ptr<NVLCloudOperation> NVLCloudDatabaseManager::currentDownloadOperation() const
{
    return m_queues.currentDownloadOperation();
}

bool NVLCloudDatabaseManager::warnBeforeAppTermination() const
{
    return m_queues.uploadPending();
}

void NVLCloudDatabaseManager::cancelAllOperationsWithCompletionHandler(std::function<void()> completion)
{
    m_queues.cancelAllOperationsWithCompletionHandler(std::move(completion));
}

void NVLCloudDatabaseManager::disableCloudOperations()
{
    m_queues.disableCloudOperations();
}

void NVLCloudDatabaseManager::enableCloudOperations()
{
    m_queues.enableCloudOperations();
}

Result<void> NVLCloudDatabaseManager::enableCloudOperationsOnRequest()
{
    if (!isNetworkAvailable()) {
        return Unexpected(Error(ErrorDomainName, NoNetworkError,
                                QCoreApplication::translate("NVLCloudDatabaseManager", "No network available.")));
    }
    enableCloudOperations();
    return ok();
}

bool NVLCloudDatabaseManager::isRetryTimerPending() const
{
    return m_queues.isRetryTimerPending();
}

void NVLCloudDatabaseManager::networkPathDidChange(bool satisfied, int unsatisfiedReason)
{
    m_queues.networkPathDidChange(satisfied, unsatisfiedReason);
}

// ---- the error policy

void NVLCloudDatabaseManager::handleError(const Error& error, std::function<void()> retry)
{
    if (!CloudOperationQueues::onMainThread()) {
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
        m_queues.scheduleRetryTimer(seconds);
        if (retry) {
            operationQueue().addOperationWithBlock([this, retry] { onMain(retry); });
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
    m_fetches.requeueFetchesAfterUploadFailure();
    m_queues.scheduleRetryTimer(seconds);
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
    m_subscriptions->checkForDatabaseSubscription(scope);
}

void NVLCloudDatabaseManager::checkForLibraryRecordSubscription()
{
    m_subscriptions->checkForLibraryRecordSubscription();
}

void NVLCloudDatabaseManager::registerForPushNotifications()
{
    m_pushesRegistered = true;
    // After an account change the listeners wait for the new account's database.
    if (m_accountDatabasePending || m_subscriptions->isListening() || !m_subscriptions->canListen()) {
        return;
    }
    const auto all = databases();
    if (all.privateDatabase) {
        m_subscriptions->startListening(*all.privateDatabase, all.sharedDatabase);
    }
}

void NVLCloudDatabaseManager::unregisterForPushNotifications()
{
    m_subscriptions->stopListening();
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

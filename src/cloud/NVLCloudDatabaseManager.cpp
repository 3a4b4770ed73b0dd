#include "cloud/NVLCloudDatabaseManager.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudSharing.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLDevice.h"
#include "model/NVLLibrary.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/cloudkit/SharedCloudDatabase.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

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
                                                              : NotificationCenter::defaultCenter())
{
    if (m_clientIdentifier.isEmpty()) {
        // No container to keep one in: the device still names this client.
        m_clientIdentifier = currentDeviceIdentifier();
    }
    m_operationQueue.setName(QStringLiteral("NVLCloudDatabaseManager operationQueue"));
    m_operationQueue.setMaxConcurrentOperationCount(1);
    m_downloadsQueue.setName(QStringLiteral("NVLCloudDatabaseManager downloadsQueue"));
    m_utilityQueue.setName(QStringLiteral("NVLCloudDatabaseManager utilityQueue"));
    if (!m_configuration.openPrivateDatabase) {
        m_configuration.openPrivateDatabase = accountSettingsOpener();
        m_configuration.openNotificationDatabase = accountSettingsOpener();
    }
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
    m_retryTimer.cancel();
    unregisterForPushNotifications();
    stopAllOperations();
}

void NVLCloudDatabaseManager::stopAllOperations()
{
    for (auto* queue : {&m_operationQueue, &m_downloadsQueue, &m_utilityQueue}) {
        queue->cancelAllOperations();
        queue->setSuspended(false);
    }
    for (auto* queue : {&m_operationQueue, &m_downloadsQueue, &m_utilityQueue}) {
        queue->waitUntilAllOperationsAreFinished();
    }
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
    std::scoped_lock lock(m_stateMutex);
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
    std::scoped_lock lock(m_stateMutex);
    return m_sharedDatabase.get();
}

CloudDatabase* NVLCloudDatabaseManager::openedPrivateDatabase()
{
    return openPrivateDatabaseIfNeeded().value_or(nullptr);
}

CloudDatabases NVLCloudDatabaseManager::databases()
{
    std::scoped_lock lock(m_stateMutex);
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

std::shared_ptr<NVLFetchRecordChangesOperation> NVLCloudDatabaseManager::newFetchOperation(DatabaseScope scope)
{
    auto context = newContext();
    const auto all = databases();
    if (!context || (scope == DatabaseScope::Shared && !all.sharedDatabase)) {
        return nullptr;
    }
    auto operation = std::make_shared<NVLFetchRecordChangesOperation>(all, context.get(), scope, m_clock);
    operation->setOwnedContext(std::move(context));
    prepareOperation(*operation);
    // The change manager, once the library has one, holds the edits not sent yet (at launch, from
    // the last session's journal), which the download merges with; it deletes the records of
    // taken imports.
    changeManager();
    if (m_changeManager) {
        operation->setPendingChangedKeysProvider(m_changeManager->pendingChangedKeysProvider());
    }
    if (m_configuration.importManager) {
        operation->setSharletImportHandlers(m_configuration.importManager, m_changeManager.get());
    }
    return operation;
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
    m_retryTimer.cancel();
    m_settingObserver.remove();
    m_pushesRegistered = false;
    unregisterForPushNotifications();
    // The jobs use the library's store, so none may outlive it: jobs that never started end at
    // once, running ones are cancelled and waited for.
    stopAllOperations();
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
    m_utilityQueue.addOperationWithBlock([this, outcome, completion = std::move(completion)] {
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
    for (auto* queue : {&m_operationQueue, &m_downloadsQueue, &m_utilityQueue}) {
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
        std::scoped_lock lock(m_stateMutex);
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

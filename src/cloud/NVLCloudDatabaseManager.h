#pragma once

#include "cloud/CloudAccountStatus.h"
#include "cloud/CloudChangeFetches.h"
#include "cloud/CloudOperationQueues.h"
#include "cloud/CloudSubscriptions.h"
#include "cloud/NVLCloudDatabaseManagerDelegate.h"
#include "cloud/NVLCloudOperation.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "library/LibraryManagerSeams.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/OperationQueue.h"

#include <functional>
#include <memory>
#include <mutex>

class NVLFetchRecordChangesOperation;
class NVLLibraryImportManager;
class NVLLibraryManager;

namespace nvl {
class NotificationCenter;
class UserDefaults;
namespace cloud {
class SharedCloudDatabase;
} // namespace cloud
} // namespace nvl

// The one object that decides whether the library lives in the cloud and drives every exchange
// with it: the account check and first-run question at load, putting the library into the cloud
// and taking it out, the central error policy and the change manager that turns local saves into
// uploads. It composes the parts that do one job each: the queues every cloud job runs on with
// offline and the retry timer (CloudOperationQueues), the change fetches (CloudChangeFetches) and
// the subscriptions with the push listeners (CloudSubscriptions). It talks back to the
// application through its delegate, on the main thread. Its timers run on the given clock, so
// tests drive them.
class NVLCloudDatabaseManager final : public CloudDatabaseManaging,
                                      public nvl::cloud::subscriptions::SubscriptionDelegate,
                                      private nvl::cloud::CloudOperationQueues::Owner,
                                      private nvl::cloud::CloudChangeFetches::Owner {
public:
    // Opens a connection as the given client (the name under which the database leaves this
    // instance's own changes out of its notifications).
    using DatabaseOpener =
        std::function<nvl::Result<std::unique_ptr<nvl::cloud::CloudDatabase>>(const QString& clientID)>;

    static inline const QString ErrorDomainName = QStringLiteral("NVLCloudDatabaseManagerErrorDomain");
    static constexpr int NoNetworkError = 10001;
    static constexpr std::chrono::seconds DefaultRetryDelay = nvl::cloud::CloudOperationQueues::DefaultRetryDelay;

    static inline const QString DidDisableCloudOperationsNotification =
        QStringLiteral("NVLCloudDatabaseManagerDidDisableCloudOperationsNotification");
    static inline const QString DidEnableCloudOperationsNotification =
        QStringLiteral("NVLCloudDatabaseManagerDidEnableCloudOperationsNotification");
    static inline const QString InitialFetchDidEndNotification =
        QStringLiteral("NVLCloudDatabaseManagerInitialFetchDidEndNotification");
    static inline const QString SharedRecordFetchDidEndNotification =
        QStringLiteral("NVLCloudDatabaseManagerSharedRecordFetchDidEndNotification");
    static inline const QString CloudDebugKey = QStringLiteral("NVLCloudDebug");
    static inline const QString DidCheckForCloudDatabaseKey = QStringLiteral("NVLDidCheckForCloudDatabase");
    static inline const QString StopUsingCloudOnLibraryLoadKey =
        QStringLiteral("NVLCloudDatabaseManangerStopUsingCloudOnLibraryLoad");

    struct Configuration {
        NVLLibraryManager* libraryManager = nullptr;
        nvl::Clock* clock = nullptr;
        // The standard user defaults when null.
        nvl::UserDefaults* userDefaults = nullptr;
        // Where the coordinator's notices go; the default centre when null.
        nvl::NotificationCenter* notificationCenter = nullptr;
        // Opens the user's private database; by default the one the cloud settings
        // ("CloudAccount.ini") name: the SQLite file, or the PostgreSQL server.
        DatabaseOpener openPrivateDatabase;
        // Opens a second connection for the push listener; none leaves pushes off.
        DatabaseOpener openNotificationDatabase;
        // Where the share tool's import records that a download brings go; without one they
        // stay in the cloud.
        NVLLibraryImportManager* importManager = nullptr;
        // The change manager's folder; by default "Library Changes" in the library package.
        QString journalFolder;
        // This machine among the library's devices; NVLDevice's when empty.
        QString deviceIdentifier;
        // This library instance to the record database; NVLDevice's client identifier (one per
        // container) when empty.
        QString clientIdentifier;
        // How long the cloud stays offline after a failure that the server gave no retry-after
        // for (a lost connection, say) before it tries again.
        std::chrono::milliseconds retryDelay = DefaultRetryDelay;
        // The watchdog of every job.
        std::chrono::milliseconds responseTimeout = NVLCloudOperation::DefaultResponseTimeout;
        // How often the push listener looks for notifications on a polled backend.
        std::chrono::milliseconds notificationPollInterval{1000};
    };

    explicit NVLCloudDatabaseManager(Configuration configuration);
    ~NVLCloudDatabaseManager() override;

    void setDelegate(NVLCloudDatabaseManagerDelegate* delegate) { m_delegate = delegate; }
    NVLCloudDatabaseManagerDelegate* delegate() const { return m_delegate; }

    // ---- start-up and account
    void libraryDidLoad(NVLLibrary* library) override;
    void libraryWillClose() override;
    // Made on first use once the library is stored in the cloud and fetched; null otherwise.
    LibraryChangeManaging* changeManager() override;
    NVLLibraryChangeManager* libraryChangeManager() const { return m_changeManager.get(); }
    NVLLibrary* library() const { return m_library; }
    void checkWhetherToUseCloudDatabase();
    void checkRecordZoneExistsOnLibraryLoad();
    void accountChangedNotification();
    void applicationDidBecomeActive();
    nvl::cloud::AccountStatus accountStatus() const { return m_accountStatus; }
    QString localizedAccountStatus() const { return nvl::cloud::localizedAccountStatus(m_accountStatus); }
    bool canEnableCloudStorage() const { return m_canEnableCloudStorage; }
    bool isInitialSaveInProgress() const { return m_initialSaveInProgress; }
    bool isInitialFetchInProgress() const { return m_initialFetchInProgress; }
    quint64 cloudDebug() const override { return m_cloudDebug; }
    const QString& clientIdentifier() const { return m_clientIdentifier; }
    nvl::cloud::CloudDatabase* privateDatabase() const { return m_privateDatabase.get(); }
    // The shares this user accepted, seen through the private database; open with it.
    nvl::cloud::CloudDatabase* sharedDatabase() const;

    // ---- into and out of the cloud
    void storeLibraryInCloudDatabase();
    void saveFullLibraryForNewZone(bool newZone, int retryAttemptCount);
    void saveFullLibrary();
    void fetchFullLibrary();
    void fetchAllSharedRecords();
    void fetchRecordChanges(bool initial);
    void fetchRecordChanges(bool initial, bool toAcceptShare, const QString& notificationID,
                            nvl::cloud::DatabaseScope scope);
    // The participant opened a share invitation: the share is accepted in the user's database
    // and the shared feed fetched; a failure goes to the delegate.
    void acceptShare(const QUrl& invitationURL);
    void removeCloudDataFromLibrary() override { removeCloudDataFromLibraryWithCompletionHandler({}); }
    void removeCloudDataFromLibraryWithCompletionHandler(std::function<void()> completion);
    void clearCloudDataFromLibraryIncludingSharedRecords(bool includingSharedRecords);
    void removeLibraryFromCloud();
    void libraryStoreInCloudSettingDidChange();

    // ---- queues, offline and retries
    void addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation);
    QList<std::shared_ptr<NVLCloudOperation>> allCloudOperations() const;
    std::shared_ptr<NVLCloudOperation> currentCloudOperation() const;
    std::shared_ptr<NVLCloudOperation> currentDownloadOperation() const;
    bool cloudOperationInProgress() const { return currentCloudOperation() != nullptr; }
    void cancelAllOperationsWithCompletionHandler(std::function<void()> completion);
    void disableCloudOperations();
    void enableCloudOperations() override;
    [[nodiscard]] nvl::Result<void> enableCloudOperationsOnRequest();
    bool cloudOperationsAreSuspended() const { return m_queues.cloudOperationsAreSuspended(); }
    bool warnBeforeAppTermination() const;
    void handleError(const nvl::Error& error, std::function<void()> retry) override;
    void libraryChangeManagerDidEncounterError(const nvl::Error& error, std::function<void(bool)> retryHandler);
    // The network monitor's report.
    void networkPathDidChange(bool satisfied, int unsatisfiedReason = 0);
    bool isNetworkAvailable() const { return m_queues.isNetworkAvailable(); }
    bool isRetryTimerPending() const;

    nvl::OperationQueue& operationQueue() { return m_queues.operationQueue(); }
    nvl::OperationQueue& downloadsQueue() { return m_queues.downloadsQueue(); }
    nvl::OperationQueue& utilityQueue() { return m_queues.utilityQueue(); }

    // ---- subscriptions (what the push listener and the subscription checks ask)
    void registerForPushNotifications();
    void checkForDatabaseSubscriptionInDatabase(nvl::cloud::DatabaseScope scope);
    void checkForLibraryRecordSubscription();
    bool queuesSuspended() const override { return cloudOperationsAreSuspended(); }
    bool retryTimerPending() const override { return isRetryTimerPending(); }
    bool libraryStoredInCloud() const override;
    nvl::cloud::RecordID libraryRecordID() const override;
    std::optional<std::chrono::steady_clock::time_point> libraryRecordStoredSince() const override;
    void fetchRecordChanges(const QString& notificationID, nvl::cloud::DatabaseScope scope) override;
    void cloudDatabaseIsAvailable(bool storedLibraryExists) override;
    void databaseRemovedRemotely() override;

    static QString defaultCloudDatabasePath();

private:
    // A step that talks to the database directly, as a job of the utility queue under the
    // watchdog; `done` runs on the main thread with the job's error or the step's own.
    void runDatabaseStep(const QString& name, std::function<std::optional<nvl::Error>(nvl::cloud::CloudDatabase&)> work,
                         std::function<void(const std::optional<nvl::Error>&)> done,
                         nvl::cloud::DatabaseScope scope = nvl::cloud::DatabaseScope::Private);
    [[nodiscard]] nvl::Result<nvl::cloud::CloudDatabase*> openPrivateDatabaseIfNeeded();
    nvl::cloud::CloudDatabase* openedPrivateDatabase();
    static std::optional<nvl::Error> libraryZoneExists(nvl::cloud::CloudDatabase& database, bool& exists);
    nvl::cloud::CloudDatabases databases();
    std::unique_ptr<nvl::ManagedObjectContext> newContext() const;
    void prepareOperation(NVLCloudOperation& operation) const;
    // Saves the context's changes; a failure is logged with what was under way.
    bool saveChanges(nvl::ManagedObjectContext* context, const QString& during) const;
    // What the change fetches ask.
    nvl::cloud::CloudDatabases fetchDatabases() override { return databases(); }
    std::unique_ptr<nvl::ManagedObjectContext> newFetchContext() const override { return newContext(); }
    void prepareFetch(NVLCloudOperation& operation) const override { prepareOperation(operation); }
    NVLLibraryChangeManager* fetchChangeManager() override;
    void addFetch(const std::shared_ptr<NVLCloudOperation>& operation) override { addCloudOperation(operation); }
    // What the queues ask.
    void onMain(std::function<void()> block) const override;
    void log(int level, const QString& line) const override;
    bool logsQueueStateChanges() const override;
    void queuesShouldProcessChanges(bool shouldProcess) override { setShouldProcessChanges(shouldProcess); }
    void queuesDidChangeState(bool online) override;
    void queuesDidAddOperation(const std::shared_ptr<NVLCloudOperation>& operation) override;
    // Changes the library's cloud state in a context of its own, saves, and merges the change into
    // the main context.
    void changeLibrary(const std::function<void(NVLLibrary& library, nvl::ManagedObjectContext& context)>& change);
    void observeLibrarySetting(bool observe);
    void postNotification(const QString& name) const;
    QString currentDeviceIdentifier() const;
    void determineAccountStatus(std::function<void(const nvl::Result<nvl::cloud::AccountStatus>&)> completion);
    void zoneProbeSucceeded();
    // After an account change: once no job uses the old account's database, opens the new one,
    // checks the account on it and starts its listeners.
    void openNewAccountDatabaseWhenUnused();
    // The jobs that hold the open database: running ones, and waiting ones that will run.
    QList<std::shared_ptr<nvl::Operation>> jobsUsingTheDatabase();
    void firstRunZoneFetched(const nvl::Result<bool>& exists);
    void zoneFetchedForFirstUpload(const nvl::Result<bool>& exists, const QString& serverGeneration);
    void prepareLibraryForFullUpload(bool newZone);
    void fullUploadFinished(bool newZone, int retryAttemptCount, const std::optional<nvl::Error>& error,
                            bool cancelledByGoingOffline);
    void saveLibraryRecord(bool newZone);
    // The start of a library uploaded but not downloaded yet: its library record is saved first
    // when the server's copy does not say that the upload completed.
    void fetchFullLibraryAfterLibraryRecordCheck();
    void initialFetchSucceeded();
    void sharedFetchSucceeded();
    void finishRemovingCloudData(std::function<void()> completion);
    void zoneDeletionEnded(const std::optional<nvl::Error>& error);
    void libraryGenerationChanged(const nvl::Error& error);
    void zoneNotFound();
    void queueUpload(const nvl::cloud::PendingUpload& changes, int retryAttemptCount,
                     std::function<void(std::optional<nvl::Error>)> completion);
    void setShouldProcessChanges(bool shouldProcess);
    void readCloudDebug();
    void unregisterForPushNotifications();

    Configuration m_configuration;
    QString m_clientIdentifier;
    nvl::Clock& m_clock;
    nvl::UserDefaults& m_userDefaults;
    nvl::NotificationCenter& m_notificationCenter;
    NVLCloudDatabaseManagerDelegate* m_delegate = nullptr;
    nvl::cloud::CloudOperationQueues m_queues;
    nvl::cloud::CloudChangeFetches m_fetches;
    NVLLibrary* m_library = nullptr;
    std::unique_ptr<nvl::cloud::CloudDatabase> m_privateDatabase;
    // Made and dropped with the private database, which it reads through.
    std::unique_ptr<nvl::cloud::SharedCloudDatabase> m_sharedDatabase;
    // Made with the coordinator; its listeners read through the private database.
    std::unique_ptr<nvl::cloud::CloudSubscriptions> m_subscriptions;
    // The application asked for pushes (and has not closed the library since): an account
    // change starts listeners on the new account's database.
    bool m_pushesRegistered = false;
    // The account changed while jobs used its database: the new account's opens once they end.
    bool m_accountDatabasePending = false;
    QList<std::weak_ptr<nvl::Operation>> m_jobsHoldingTheDatabase;
    std::unique_ptr<NVLLibraryChangeManager> m_changeManager;
    nvl::ObserverToken m_settingObserver;
    nvl::ObserverToken m_accountObserver;
    nvl::ObserverToken m_debugObserver;
    nvl::cloud::AccountStatus m_accountStatus = nvl::cloud::AccountStatus::CouldNotDetermine;
    std::atomic<bool> m_canEnableCloudStorage{false};
    std::atomic<bool> m_initialSaveInProgress{false};
    std::atomic<bool> m_initialFetchInProgress{false};
    // A first upload is on its way; a second request for one waits for its end.
    bool m_firstUploadRunning = false;
    // When the first upload's library record reached the server; the maximum while that upload
    // has not stored it; the clock's start for a record stored before this launch. Set on the
    // job's thread as soon as the save returns, read by the push handling.
    std::atomic<std::chrono::steady_clock::time_point> m_libraryRecordStoredAt{};
    // The removal under way was caused by another machine; the delegate hears of it at its end.
    bool m_tellRemovedRemotely = false;
    quint64 m_cloudDebug = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

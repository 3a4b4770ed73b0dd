#pragma once

#include "cloud/CloudAccountStatus.h"
#include "cloud/CloudChangeFetches.h"
#include "cloud/CloudChangeUploads.h"
#include "cloud/CloudLibraryStorage.h"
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
} // namespace nvl

// The one object that decides whether the library lives in the cloud and drives every exchange
// with it: what happens at the library's load and close, and the central error policy. It composes
// the parts that do one job each: the account and first-run question with the account's databases
// (CloudAccountStatus), moving the library into and out of the cloud (CloudLibraryStorage), the
// queues every cloud job runs on with offline and the retry timer (CloudOperationQueues), the
// change fetches (CloudChangeFetches), the change manager's uploads (CloudChangeUploads) and the
// subscriptions with the push listeners (CloudSubscriptions). It talks back to the application
// through its delegate, on the main thread. Its timers run on the given clock, so tests drive them.
class NVLCloudDatabaseManager final : public CloudDatabaseManaging,
                                      public nvl::cloud::subscriptions::SubscriptionDelegate,
                                      private nvl::cloud::CloudOperationQueues::Owner,
                                      private nvl::cloud::CloudChangeFetches::Owner,
                                      private nvl::cloud::CloudAccountStatus::Owner,
                                      private nvl::cloud::CloudLibraryStorage::Owner,
                                      private nvl::cloud::CloudChangeUploads::Owner {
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
    static inline const QString DidCheckForCloudDatabaseKey =
        nvl::cloud::CloudAccountStatus::DidCheckForCloudDatabaseKey;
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
    LibraryChangeManaging* changeManager() override { return m_uploads.changeManager(); }
    NVLLibraryChangeManager* libraryChangeManager() const { return m_uploads.existingChangeManager(); }
    NVLLibrary* library() const override { return m_library; }
    void checkWhetherToUseCloudDatabase() { m_account.checkWhetherToUseCloudDatabase(); }
    void checkRecordZoneExistsOnLibraryLoad() { m_account.checkRecordZoneExistsOnLibraryLoad(); }
    void accountChangedNotification() { m_account.accountChangedNotification(); }
    void applicationDidBecomeActive() { m_fetches.applicationDidBecomeActive(); }
    nvl::cloud::AccountStatus accountStatus() const { return m_account.status(); }
    QString localizedAccountStatus() const { return nvl::cloud::localizedAccountStatus(accountStatus()); }
    bool canEnableCloudStorage() const { return m_storage.canEnableCloudStorage(); }
    bool isInitialSaveInProgress() const { return m_storage.isInitialSaveInProgress(); }
    bool isInitialFetchInProgress() const { return m_storage.isInitialFetchInProgress(); }
    quint64 cloudDebug() const override { return m_cloudDebug; }
    const QString& clientIdentifier() const { return m_clientIdentifier; }
    nvl::cloud::CloudDatabase* privateDatabase() const { return m_account.privateDatabase(); }
    // The shares this user accepted, seen through the private database; open with it.
    nvl::cloud::CloudDatabase* sharedDatabase() const { return m_account.sharedDatabase(); }

    // ---- into and out of the cloud
    void storeLibraryInCloudDatabase() { m_storage.storeLibraryInCloudDatabase(); }
    void saveFullLibraryForNewZone(bool newZone, int retryAttemptCount)
    {
        m_storage.saveFullLibraryForNewZone(newZone, retryAttemptCount);
    }
    void saveFullLibrary() { m_storage.saveFullLibrary(); }
    void fetchFullLibrary() { m_storage.fetchFullLibrary(); }
    void fetchAllSharedRecords() { m_storage.fetchAllSharedRecords(); }
    void fetchRecordChanges(bool initial) override { m_fetches.fetchRecordChanges(initial); }
    void fetchRecordChanges(bool initial, bool toAcceptShare, const QString& notificationID,
                            nvl::cloud::DatabaseScope scope)
    {
        m_fetches.fetchRecordChanges(initial, toAcceptShare, notificationID, scope);
    }
    // The participant opened a share invitation: the share is accepted in the user's database
    // and the shared feed fetched; a failure goes to the delegate.
    void acceptShare(const QUrl& invitationURL);
    void removeCloudDataFromLibrary() override { removeCloudDataFromLibraryWithCompletionHandler({}); }
    void removeCloudDataFromLibraryWithCompletionHandler(std::function<void()> completion)
    {
        m_storage.removeCloudDataFromLibraryWithCompletionHandler(std::move(completion));
    }
    void clearCloudDataFromLibraryIncludingSharedRecords(bool includingSharedRecords)
    {
        m_storage.clearCloudDataFromLibraryIncludingSharedRecords(includingSharedRecords);
    }
    void removeLibraryFromCloud() { m_storage.removeLibraryFromCloud(); }
    void libraryStoreInCloudSettingDidChange() { m_storage.libraryStoreInCloudSettingDidChange(); }

    // ---- queues, offline and retries
    void addCloudOperation(const std::shared_ptr<NVLCloudOperation>& operation) override
    {
        m_queues.addCloudOperation(operation, m_cloudDebug);
    }
    QList<std::shared_ptr<NVLCloudOperation>> allCloudOperations() const { return m_queues.allCloudOperations(); }
    std::shared_ptr<NVLCloudOperation> currentCloudOperation() const { return m_queues.currentCloudOperation(); }
    std::shared_ptr<NVLCloudOperation> currentDownloadOperation() const { return m_queues.currentDownloadOperation(); }
    bool cloudOperationInProgress() const { return currentCloudOperation() != nullptr; }
    void cancelAllOperationsWithCompletionHandler(std::function<void()> completion)
    {
        m_queues.cancelAllOperationsWithCompletionHandler(std::move(completion));
    }
    void disableCloudOperations() { m_queues.disableCloudOperations(); }
    void enableCloudOperations() override { m_queues.enableCloudOperations(); }
    [[nodiscard]] nvl::Result<void> enableCloudOperationsOnRequest();
    bool cloudOperationsAreSuspended() const { return m_queues.cloudOperationsAreSuspended(); }
    bool warnBeforeAppTermination() const { return m_queues.uploadPending(); }
    void handleError(const nvl::Error& error, std::function<void()> retry) override;
    void libraryChangeManagerDidEncounterError(const nvl::Error& error, std::function<void(bool)> retryHandler)
    {
        m_uploads.libraryChangeManagerDidEncounterError(error, std::move(retryHandler));
    }
    // The network monitor's report.
    void networkPathDidChange(bool satisfied, int unsatisfiedReason = 0)
    {
        m_queues.networkPathDidChange(satisfied, unsatisfiedReason);
    }
    bool isNetworkAvailable() const { return m_queues.isNetworkAvailable(); }
    bool isRetryTimerPending() const { return m_queues.isRetryTimerPending(); }

    nvl::OperationQueue& operationQueue() { return m_queues.operationQueue(); }
    nvl::OperationQueue& downloadsQueue() { return m_queues.downloadsQueue(); }
    nvl::OperationQueue& utilityQueue() { return m_queues.utilityQueue(); }

    // ---- subscriptions (what the push listener and the subscription checks ask)
    void registerForPushNotifications() override;
    void checkForDatabaseSubscriptionInDatabase(nvl::cloud::DatabaseScope scope) override;
    void checkForLibraryRecordSubscription() override { m_subscriptions->checkForLibraryRecordSubscription(); }
    bool queuesSuspended() const override { return cloudOperationsAreSuspended(); }
    bool retryTimerPending() const override { return isRetryTimerPending(); }
    bool libraryStoredInCloud() const override;
    nvl::cloud::RecordID libraryRecordID() const override { return nvl::cloud::CloudLibraryStorage::libraryRecordID(); }
    std::optional<std::chrono::steady_clock::time_point> libraryRecordStoredSince() const override
    {
        return m_storage.libraryRecordStoredSince();
    }
    void fetchRecordChanges(const QString& notificationID, nvl::cloud::DatabaseScope scope) override
    {
        fetchRecordChanges(false, false, notificationID, scope);
    }
    void cloudDatabaseIsAvailable(bool storedLibraryExists) override;
    // Follows the removal the notification started; the delegate hears of it at the removal's end.
    void databaseRemovedRemotely() override { m_storage.databaseRemovedRemotely(); }

    static QString defaultCloudDatabasePath();

private:
    // The parts' common needs.
    void runDatabaseStep(const QString& name, nvl::cloud::CloudOperationQueues::DatabaseStep work,
                         std::function<void(const std::optional<nvl::Error>&)> done,
                         nvl::cloud::DatabaseScope scope = nvl::cloud::DatabaseScope::Private) override;
    nvl::cloud::CloudDatabases databases() override { return m_account.databases(); }
    std::unique_ptr<nvl::ManagedObjectContext> newContext() const override;
    void prepareOperation(NVLCloudOperation& operation) const override;
    QString currentDeviceIdentifier() const override;
    void setShouldProcessChanges(bool shouldProcess) override { m_uploads.setShouldProcessChanges(shouldProcess); }
    bool hasChangeManager() const override { return m_uploads.existingChangeManager() != nullptr; }
    void removeChangeManager() override { m_uploads.removeChangeManager(); }
    bool pushesRegistered() const override { return m_pushesRegistered; }
    void unregisterForPushNotifications() override;
    // What the change fetches ask.
    NVLLibraryChangeManager* fetchChangeManager() override { return m_uploads.changeManager(); }
    // What the queues ask.
    void onMain(std::function<void()> block) const override;
    void log(int level, const QString& line) const override;
    bool logsQueueStateChanges() const override;
    void queuesShouldProcessChanges(bool shouldProcess) override { setShouldProcessChanges(shouldProcess); }
    void queuesDidChangeState(bool online) override;
    void queuesDidAddOperation(const std::shared_ptr<NVLCloudOperation>& operation) override;
    // What the account checks and the moves into and out of the cloud tell the application.
    void invalidAccountStatus(nvl::cloud::AccountStatus status, const std::optional<nvl::Error>& error,
                              std::function<void(bool retry)> retryHandler) override;
    void shouldPerformInitialFetch(std::function<void(std::optional<bool> use)> answer) override;
    void initialSaveDidFail(const nvl::Error& error) override;
    void initialFetchWillStart(const std::shared_ptr<NVLCloudOperation>& operation) override;
    void initialFetchDidEnd() override;
    void sharedRecordFetchDidFail(const nvl::Error& error, std::function<void(bool retry)> retryHandler) override;
    void sharedRecordFetchDidEnd() override;
    void libraryDidLeaveCloud(bool removedRemotely) override;
    void serverCopyRemains(const nvl::Error& error) override;
    // Calls the delegate, when there is one.
    template <class Call>
    void tellDelegate(const Call& call)
    {
        if (m_delegate) {
            call(*m_delegate);
        }
    }
    void postNotification(const QString& name) const;
    void readCloudDebug();

    Configuration m_configuration;
    QString m_clientIdentifier;
    nvl::Clock& m_clock;
    nvl::UserDefaults& m_userDefaults;
    nvl::NotificationCenter& m_notificationCenter;
    NVLCloudDatabaseManagerDelegate* m_delegate = nullptr;
    nvl::cloud::CloudOperationQueues m_queues;
    nvl::cloud::CloudChangeFetches m_fetches;
    nvl::cloud::CloudLibraryStorage m_storage;
    nvl::cloud::CloudAccountStatus m_account;
    nvl::cloud::CloudChangeUploads m_uploads;
    NVLLibrary* m_library = nullptr;
    // Made with the coordinator; its listeners read through the private database.
    std::unique_ptr<nvl::cloud::CloudSubscriptions> m_subscriptions;
    // The application asked for pushes (and has not closed the library since): an account
    // change starts listeners on the new account's database.
    bool m_pushesRegistered = false;
    nvl::ObserverToken m_debugObserver;
    quint64 m_cloudDebug = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

#pragma once

#include "cloud/CloudOperationQueues.h"
#include "platform/cloudkit/CloudAccountSettings.h"
#include "platform/foundation/ObserverToken.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class NVLLibrary;

namespace nvl {
class UserDefaults;
} // namespace nvl

namespace nvl::cloud {

// Whether this machine is signed in to the record database, with the platform's values.
enum class AccountStatus : qint64 {
    CouldNotDetermine = 0,
    Available = 1,
    Restricted = 2,
    NoAccount = 3,
    TemporarilyUnavailable = 4,
};

QString localizedAccountStatus(AccountStatus status);
QString unlocalizedAccountStatus(AccountStatus status);

// "Signed in" means a database is configured and answers with valid credentials: the status of
// opening it and of one cheap request to it (synchronous; for a worker thread). An error that
// says nothing about the account (a fault of the server) comes back as the error.
Result<AccountStatus> accountStatus(const Result<CloudDatabase*>& opened);
// The status an error of the database stands for, if it speaks of the account at all.
std::optional<AccountStatus> accountStatusForError(const Error& error);

// The account and the first-run question of the coordinator: the account's databases, opened on
// first use; whether this machine is signed in, checked at load before a cloud library is used; on
// a first run, whether the cloud holds a library to use here; after an account change, the new
// account's database, opened once no job uses the old one's.
class CloudAccountStatus final {
public:
    using DatabaseOpener = std::function<Result<std::unique_ptr<CloudDatabase>>(const QString& clientID)>;

    static inline const QString DidCheckForCloudDatabaseKey = QStringLiteral("NVLDidCheckForCloudDatabase");

    // What the account checks ask of the coordinator that owns them.
    class Owner : public virtual CoordinatorPartOwner {
    public:
        virtual NVLLibrary* library() const = 0;
        virtual bool libraryStoredInCloud() const = 0;
        virtual void runDatabaseStep(const QString& name, CloudOperationQueues::DatabaseStep work,
                                     std::function<void(const std::optional<Error>&)> done,
                                     DatabaseScope scope = DatabaseScope::Private) = 0;
        // Runs `retry` when the error allows it, after the wait it asks for.
        virtual void handleError(const Error& error, std::function<void()> retry) = 0;
        // What a usable account starts: the push listeners (when the application asked for
        // pushes), the subscriptions, the change fetches and the processing of local changes.
        virtual bool pushesRegistered() const = 0;
        virtual void registerForPushNotifications() = 0;
        virtual void unregisterForPushNotifications() = 0;
        virtual void checkForDatabaseSubscriptionInDatabase(DatabaseScope scope) = 0;
        virtual void checkForLibraryRecordSubscription() = 0;
        virtual void fetchRecordChanges(bool initial) = 0;
        virtual void setShouldProcessChanges(bool shouldProcess) = 0;
        // The application's answers and notices.
        virtual void invalidAccountStatus(AccountStatus status, const std::optional<Error>& error,
                                          std::function<void(bool retry)> retryHandler) = 0;
        // Whether to use a cloud library found while this one is not in the cloud; none: unasked.
        // The answer comes once, possibly later.
        virtual void shouldPerformInitialFetch(std::function<void(std::optional<bool> use)> answer) = 0;
        virtual void cloudDatabaseIsAvailable(bool storedLibraryExists) = 0;
    };

    // The private database opens as the client (the name under which the database leaves this
    // instance's own changes out of its notifications).
    CloudAccountStatus(Owner& owner, CloudOperationQueues& queues, UserDefaults& userDefaults,
                       DatabaseOpener openPrivateDatabase, QString clientIdentifier);
    ~CloudAccountStatus();

    // The private database, opened when none is open (also on a worker thread), and the shares
    // this user accepted, seen through it; under the queues' state lock.
    [[nodiscard]] Result<CloudDatabase*> openPrivateDatabaseIfNeeded();
    CloudDatabases databases();
    CloudDatabase* privateDatabase() const { return m_privateDatabase.get(); }
    CloudDatabase* sharedDatabase() const;

    AccountStatus status() const { return m_status; }
    // On a first run with an account: a library found in the cloud is used here if the
    // application agrees; none found is told. Asked once ("NVLDidCheckForCloudDatabase").
    void checkWhetherToUseCloudDatabase();
    // A library in the cloud at load: with an account and the zone there, the listeners,
    // subscriptions and change fetches start; otherwise the application hears why not.
    void checkRecordZoneExistsOnLibraryLoad();
    void accountChangedNotification();
    // The account changed and its new database is not open yet: listeners wait for it.
    bool newAccountDatabasePending() const { return m_accountDatabasePending; }

private:
    void determineAccountStatus(std::function<void(const Result<AccountStatus>&)> completion);
    // Whether the library zone exists, as a database step; `done` on the main thread.
    void fetchLibraryZone(const QString& name, std::function<void(const Result<bool>&)> done);
    void firstRunZoneFetched(const Result<bool>& exists);
    void zoneProbeSucceeded();
    // Once no job uses the old account's database, opens the new one, checks the account on it
    // and starts its listeners.
    void openNewAccountDatabaseWhenUnused();
    void newAccountStatusDetermined(const Result<AccountStatus>& status);
    // The jobs that hold the open database: running ones, and waiting ones that will run.
    QList<std::shared_ptr<Operation>> jobsUsingTheDatabase();

    Owner& m_owner;
    CloudOperationQueues& m_queues;
    UserDefaults& m_userDefaults;
    DatabaseOpener m_openPrivateDatabase;
    QString m_clientIdentifier;
    std::unique_ptr<CloudDatabase> m_privateDatabase;
    // Made and dropped with the private database, which it reads through.
    std::unique_ptr<CloudDatabase> m_sharedDatabase;
    AccountStatus m_status = AccountStatus::CouldNotDetermine;
    // The account changed while jobs used its database: the new account's opens once they end.
    bool m_accountDatabasePending = false;
    QList<std::weak_ptr<Operation>> m_jobsHoldingTheDatabase;
    ObserverToken m_accountObserver;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace nvl::cloud

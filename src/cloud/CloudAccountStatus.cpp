/*
 * Finds out whether the cloud account can be used, and opens, hands out and replaces the private
 * and shared databases that depend on it. Status checks run on the utility queue and report
 * through the owner's onMain; their results then drive the first-run question, the zone check at
 * load and the reaction to an account change. The two database pointers are guarded by the queues'
 * state mutex and are made and dropped together. After an account change the old databases stay
 * until no job uses them, and only then is the new account's status determined.
 */
#include "cloud/CloudAccountStatus.h"

#include "cloud/CloudLibraryStorage.h"
#include "cloud/CloudRetryPolicy.h"
#include "model/NVLLibrary.h"
#include "platform/cloudkit/SharedCloudDatabase.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QLocale>

namespace nvl::cloud {

namespace {

// QT_TRANSLATE_NOOP marks the text for translation but returns it untranslated, so both functions
// below can share this table. A value outside the enumeration gives null, which they turn into
// "Unknown (n)".
const char* statusText(AccountStatus status)
{
    switch (status) {
    case AccountStatus::CouldNotDetermine:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Could Not Determine");
    case AccountStatus::Available:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Available");
    case AccountStatus::Restricted:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Restricted");
    case AccountStatus::NoAccount:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "No Account");
    case AccountStatus::TemporarilyUnavailable:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Temporarily Unavailable");
    }
    return nullptr;
}

} // namespace

QString localizedAccountStatus(AccountStatus status)
{
    if (const char* text = statusText(status)) {
        return QCoreApplication::translate("NVLCloudDatabaseManager", text);
    }
    return QCoreApplication::translate("NVLCloudDatabaseManager", "Unknown (%1)")
        .arg(QLocale().toString(qint64(status)));
}

// Gives the same text whatever the user's language, which suits the log line in
// newAccountStatusDetermined.
QString unlocalizedAccountStatus(AccountStatus status)
{
    if (const char* text = statusText(status)) {
        return QString::fromLatin1(text);
    }
    return QStringLiteral("Unknown (%1)").arg(qint64(status));
}

// Nullopt means that the error says nothing about the account, and the caller must decide what to
// do with it. Errors of another domain end here at once, because their codes would be compared
// with unrelated numbers.
std::optional<AccountStatus> accountStatusForError(const Error& error)
{
    if (error.domain() != ErrorDomainName) {
        return std::nullopt;
    }
    switch (error.code()) {
    case ErrorCode::NotAuthenticated:
        return AccountStatus::NoAccount;
    case ErrorCode::PermissionFailure:
        return AccountStatus::Restricted;
    default:
        // What is worth retrying is a server that cannot answer now.
        if (retry::shouldRetryCloudDatabaseOperation(error)) {
            return AccountStatus::TemporarilyUnavailable;
        }
        return std::nullopt;
    }
}

// Works in two stages: first whether a database could be opened, then whether it answers a
// request. An opened result holding null is treated as NotAuthenticated and so becomes NoAccount.
// A cloud error that stands for no status is returned as the error itself.
Result<AccountStatus> accountStatus(const Result<CloudDatabase*>& opened)
{
    if (!opened || !*opened) {
        const auto error =
            opened ? cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No cloud database.")) : opened.error();
        if (const auto status = accountStatusForError(error)) {
            return *status;
        }
        // Settings or credentials that cannot be read (a locked keychain) leave nobody signed in.
        if (error.domain() != ErrorDomainName) {
            return AccountStatus::NoAccount;
        }
        return Unexpected(error);
    }
    // Listing the subscriptions reads little and needs valid credentials on every backend.
    auto answered = (*opened)->fetchAllSubscriptions();
    // Only success counts, not the content: an account with no subscriptions at all is Available
    // too.
    if (answered) {
        return AccountStatus::Available;
    }
    if (const auto status = accountStatusForError(answered.error())) {
        return *status;
    }
    // Unlike a failure to open, an error of another domain stays an error here, since the database
    // had been opened and the settings could be read.
    return Unexpected(answered.error());
}

// ---- the account checks

CloudAccountStatus::CloudAccountStatus(Owner& owner, CloudOperationQueues& queues, UserDefaults& userDefaults,
                                       DatabaseOpener openPrivateDatabase, QString clientIdentifier)
    : m_owner(owner), m_queues(queues), m_userDefaults(userDefaults),
      m_openPrivateDatabase(std::move(openPrivateDatabase)), m_clientIdentifier(std::move(clientIdentifier))
{
    // The observer holds a weak reference, so it does not keep m_alive in existence and can tell
    // when this object has gone. The reaction itself is handed to onMain, like the later calls of
    // openNewAccountDatabaseWhenUnused.
    auto alive = std::weak_ptr<bool>(m_alive);
    m_accountObserver = NotificationCenter::defaultCenter().addObserver(
        AccountChangedNotification, nullptr, nullptr, [this, alive](const Notification&) {
            if (alive.lock()) {
                m_owner.onMain([this] { accountChangedNotification(); });
            }
        });
}

CloudAccountStatus::~CloudAccountStatus()
{
    *m_alive = false;
    m_accountObserver.remove();
}

// Opens at the first need and gives the same database afterwards. A failure is logged and leaves
// the pointer empty, so the next call tries again. The returned pointer is borrowed: it ends when
// openNewAccountDatabaseWhenUnused drops the database. The state mutex has to be recursive,
// because databases() calls this while holding it.
Result<CloudDatabase*> CloudAccountStatus::openPrivateDatabaseIfNeeded()
{
    std::scoped_lock lock(m_queues.stateMutex());
    if (!m_privateDatabase) {
        auto opened = m_openPrivateDatabase(m_clientIdentifier);
        if (!opened) {
            m_owner.log(0, QStringLiteral("Cannot open the cloud database: %1").arg(opened.error().debugDescription()));
            return Unexpected(opened.error());
        }
        m_privateDatabase = std::move(*opened);
        // Built on a reference to the private database, so it must be made after it and must not
        // outlive it.
        m_sharedDatabase = std::make_unique<SharedCloudDatabase>(*m_privateDatabase);
    }
    return m_privateDatabase.get();
}

// Null until the private database has been opened; this call does not open it.
CloudDatabase* CloudAccountStatus::sharedDatabase() const
{
    std::scoped_lock lock(m_queues.stateMutex());
    return m_sharedDatabase.get();
}

// Holds the lock over both reads, so the pair belongs to one account even if a change comes in
// between. When opening fails both pointers are null.
CloudDatabases CloudAccountStatus::databases()
{
    std::scoped_lock lock(m_queues.stateMutex());
    auto* privateDatabase = openPrivateDatabaseIfNeeded().value_or(nullptr);
    return CloudDatabases{privateDatabase, privateDatabase ? m_sharedDatabase.get() : nullptr};
}

// Opening and asking may take long, so they run as a block on the utility queue. The shared
// outcome carries the result from there to the completion, and its initial CouldNotDetermine is
// overwritten before the completion is posted.
void CloudAccountStatus::determineAccountStatus(std::function<void(const Result<AccountStatus>&)> completion)
{
    auto outcome = std::make_shared<Result<AccountStatus>>(AccountStatus::CouldNotDetermine);
    m_queues.utilityQueue().addOperationWithBlock([this, outcome, completion = std::move(completion)] {
        *outcome = cloud::accountStatus(openPrivateDatabaseIfNeeded());
        m_owner.onMain([outcome, completion] { completion(*outcome); });
    });
}

// Gives three answers: true or false when the step succeeded, or the step's error. The flag is
// shared because the step writes it and the later callback reads it after this method has
// returned.
void CloudAccountStatus::fetchLibraryZone(const QString& name, std::function<void(const Result<bool>&)> done)
{
    auto exists = std::make_shared<bool>(false);
    m_owner.runDatabaseStep(
        name, [exists](CloudDatabase& database) { return CloudLibraryStorage::libraryZoneExists(database, *exists); },
        [exists, done = std::move(done)](const std::optional<Error>& error) {
            done(error ? Result<bool>(Unexpected(*error)) : Result<bool>(*exists));
        });
}

// ---- the first-run question

void CloudAccountStatus::checkWhetherToUseCloudDatabase()
{
    // Asks only for an open library that is not yet in the cloud, and only while the question is
    // unsettled.
    auto* library = m_owner.library();
    if (!library || library->storeInCloudDatabase() || m_userDefaults.boolForKey(DidCheckForCloudDatabaseKey)) {
        return;
    }
    determineAccountStatus([this](const Result<AccountStatus>& status) {
        if (!status) {
            m_owner.log(1, QStringLiteral("Error checking account status on first run: %1")
                               .arg(status.error().debugDescription()));
            return;
        }
        m_owner.log(1, QStringLiteral("Account status on first run: %1").arg(qint64(*status)));
        // Returns without setting the key, so a user who signs in later is still asked at a
        // following launch. The same holds for the failed check above.
        if (*status != AccountStatus::Available) {
            return;
        }
        m_owner.log(1, QStringLiteral("Checking for existing record zone."));
        fetchLibraryZone(QStringLiteral("Checking for existing record zone"),
                         [this](const Result<bool>& exists) { firstRunZoneFetched(exists); });
        m_owner.checkForLibraryRecordSubscription();
    });
}

// A missing zone is reported to the owner and settles the matter. An existing zone with a library
// open leads to the question, and the key is set only once that is answered. An error, or a
// library closed meanwhile, settles it without a question.
void CloudAccountStatus::firstRunZoneFetched(const Result<bool>& exists)
{
    // Settled even after an error, so the question is not asked at every launch.
    const auto settle = [this] { m_userDefaults.setValue(DidCheckForCloudDatabaseKey, true); };
    if (exists && !*exists) {
        m_owner.cloudDatabaseIsAvailable(false);
    } else if (exists && m_owner.library()) {
        // The settle function is captured by copy, since the answer may come after this method has
        // returned. An empty answer counts as yes.
        m_owner.shouldPerformInitialFetch([this, settle](std::optional<bool> use) {
            // The library may have closed while the question was open.
            if (auto* library = m_owner.library(); library && use.value_or(true)) {
                library->setStoreInCloudDatabase(true);
            }
            settle();
        });
        // Leaves before the settling below; otherwise the key would be set while the question is
        // still open.
        return;
    }
    settle();
}

// ---- the check at load

void CloudAccountStatus::checkRecordZoneExistsOnLibraryLoad()
{
    // Runs in two steps, account then zone, and each failure can start the whole check again
    // through a callback. A retry therefore determines the account status anew and does not resume
    // at the zone.
    m_owner.log(1, QStringLiteral("Checking iCloud account status."));
    determineAccountStatus([this](const Result<AccountStatus>& status) {
        if (!status) {
            m_owner.log(1, QStringLiteral("Error checking account status: %1").arg(status.error().debugDescription()));
        } else {
            m_owner.log(1, QStringLiteral("Account status: %1").arg(qint64(*status)));
        }
        if (!status || *status != AccountStatus::Available) {
            // Empty when the status was determined but is not Available, for example NoAccount;
            // the owner then has the status alone to go by. After a failed check it gets
            // CouldNotDetermine with the error.
            const auto error = status ? std::nullopt : std::optional<Error>(status.error());
            m_owner.invalidAccountStatus(status.value_or(AccountStatus::CouldNotDetermine), error, [this](bool retry) {
                retry ? checkRecordZoneExistsOnLibraryLoad() : m_queues.disableCloudOperations();
            });
            return;
        }
        m_owner.log(1, QStringLiteral("Fetching record zone."));
        fetchLibraryZone(QStringLiteral("Fetching record zone"), [this](const Result<bool>& exists) {
            if (exists && *exists) {
                zoneProbeSucceeded();
                return;
            }
            // A zone that is absent is no error for fetchLibraryZone, so it is turned into
            // ZoneNotFound here and takes the same way through handleError as a real failure.
            const auto failure =
                exists ? cloudError(ErrorCode::ZoneNotFound, QStringLiteral("Zone not found.")) : exists.error();
            m_owner.handleError(failure, [this] {
                m_owner.log(1, QStringLiteral("Retrying checkRecordZoneExistsOnLibraryLoad"));
                checkRecordZoneExistsOnLibraryLoad();
            });
        });
    });
}

// For a library already in the cloud, the fetch is requested before the processing of changes is
// switched on. Otherwise the owner asks first: yes or no answer at all starts a fetch, no skips
// it, and processing is switched on in each case.
void CloudAccountStatus::zoneProbeSucceeded()
{
    m_owner.registerForPushNotifications();
    m_owner.checkForDatabaseSubscriptionInDatabase(DatabaseScope::Private);
    // The shared database keeps its subscriptions with this client, so each launch makes it anew.
    m_owner.checkForDatabaseSubscriptionInDatabase(DatabaseScope::Shared);
    m_owner.checkForLibraryRecordSubscription();
    if (auto* library = m_owner.library(); library && library->storeInCloudDatabase()) {
        m_owner.fetchRecordChanges(true);
        m_owner.setShouldProcessChanges(true);
        return;
    }
    m_owner.shouldPerformInitialFetch([this](std::optional<bool> use) {
        if (use.value_or(true)) {
            m_owner.fetchRecordChanges(true);
        }
        m_owner.setShouldProcessChanges(true);
    });
}

// ---- an account change

void CloudAccountStatus::accountChangedNotification()
{
    // The old account's notices are of no use any more; the new account's listeners start once
    // its database is open.
    m_owner.unregisterForPushNotifications();
    // Stays set until the databases have been dropped. A second account change during the wait
    // sets it again and is covered by the same replacement.
    m_accountDatabasePending = true;
    openNewAccountDatabaseWhenUnused();
}

// Collects the jobs that must end before the databases may go, and as a side effect cancels
// waiting cloud jobs in suspended queues. Its caller holds the state mutex. With one job running,
// one waiting in an active queue and one waiting in a suspended queue, it returns the first two
// and cancels the third.
QList<std::shared_ptr<Operation>> CloudAccountStatus::jobsUsingTheDatabase()
{
    QList<std::shared_ptr<Operation>> users;
    for (auto* queue : {&m_queues.operationQueue(), &m_queues.downloadsQueue(), &m_queues.utilityQueue()}) {
        for (const auto& operation : queue->operations()) {
            if (operation->isFinished()) {
                continue;
            }
            // Tested before cancellation, because a cancelled job that is still running may still
            // be using the database.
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

// Called again whenever a watched job ends, until jobsUsingTheDatabase finds none. With two
// running jobs, the first end finds the other still there and returns; the second end drops the
// databases and asks for the new status. Calls that arrive after that see the flag cleared and do
// nothing.
void CloudAccountStatus::openNewAccountDatabaseWhenUnused()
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
            // The list holds weak references, so watching does not keep a finished job alive.
            // Entries of jobs that are gone are removed before the comparison.
            m_jobsHoldingTheDatabase.removeIf([](const auto& job) { return job.expired(); });
            for (const auto& user : users) {
                // Each end runs this loop again over the remaining jobs; without the check they
                // would be connected once more each time, and one end would trigger several calls.
                const bool watched = std::any_of(m_jobsHoldingTheDatabase.cbegin(), m_jobsHoldingTheDatabase.cend(),
                                                 [&](const auto& job) { return job.lock() == user; });
                if (watched) {
                    continue;
                }
                m_jobsHoldingTheDatabase.append(user);
                // Connected without a receiver object, so the function runs on the thread that
                // emits the signal; onMain takes the work from there.
                QObject::connect(user.get(), &Operation::finishedChanged, [this, alive](bool finished) {
                    if (finished && alive.lock()) {
                        m_owner.onMain([this] { openNewAccountDatabaseWhenUnused(); });
                    }
                });
                if (user->isFinished()) { // ended before it was watched
                    m_owner.onMain([this] { openNewAccountDatabaseWhenUnused(); });
                }
            }
            m_owner.log(1, QStringLiteral("Account changed: waiting for %1 cloud operations.").arg(users.size()));
            return;
        }
        m_accountDatabasePending = false;
        m_jobsHoldingTheDatabase.clear();
        // New settings may name another database.
        m_sharedDatabase.reset();
        // Dropped after the shared database, which holds a reference to it. The next call of
        // openPrivateDatabaseIfNeeded opens the new one.
        m_privateDatabase.reset();
    }
    // Outside the block, so the state mutex is no longer held by it; the check on the utility
    // queue needs that mutex to open the database.
    determineAccountStatus([this](const Result<AccountStatus>& status) { newAccountStatusDetermined(status); });
}

// First restarts the listeners, whatever the old status was, and then adjusts the queues if the
// status differs. A failed check changes neither m_status nor the queues.
void CloudAccountStatus::newAccountStatusDetermined(const Result<AccountStatus>& status)
{
    if (!status) {
        m_owner.log(0, QStringLiteral("Error determining account status: %1").arg(status.error().debugDescription()));
        return;
    }
    // The new account's listeners start now, also when its status equals the old one's (another
    // user signed in).
    if (*status == AccountStatus::Available && m_owner.pushesRegistered()) {
        m_owner.registerForPushNotifications();
        // The pushes come through the account's subscriptions, which a new account may lack.
        if (auto* library = m_owner.library(); m_owner.libraryStoredInCloud() && library->firstCloudFetchCompleted()) {
            m_owner.checkForDatabaseSubscriptionInDatabase(DatabaseScope::Private);
            m_owner.checkForDatabaseSubscriptionInDatabase(DatabaseScope::Shared);
        }
        m_owner.checkForLibraryRecordSubscription();
    }
    // Past this point only a real change is left. From NoAccount to Available resumes suspended
    // queues; from NoAccount to Restricted is logged but leaves them suspended.
    if (*status == m_status) {
        return;
    }
    m_status = *status;
    m_owner.log(0, QStringLiteral("Account status changed: %1").arg(unlocalizedAccountStatus(*status)));
    if (*status == AccountStatus::Available) {
        if (m_queues.cloudOperationsAreSuspended()) {
            m_queues.enableCloudOperations();
        }
    } else if (!m_queues.cloudOperationsAreSuspended()) {
        m_queues.disableCloudOperations();
    }
}

} // namespace nvl::cloud

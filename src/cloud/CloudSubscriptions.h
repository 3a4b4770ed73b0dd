#pragma once

#include "platform/cloudkit/CloudDatabase.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// The subscriptions that tell this machine that the cloud changed, and the notifications that
// arrive for them. The layer delivers a notification as a row (SQLite) or a NOTIFY (PostgreSQL);
// a listener thread takes them and hands them, one by one, to the main thread, where each becomes
// a change fetch of its database or a question about the library record.
namespace nvl::cloud::subscriptions {

inline const QString PrivateDatabaseSubscriptionID = QStringLiteral("NVLPrivateDatabaseSubscription");
inline const QString SharedDatabaseSubscriptionID = QStringLiteral("NVLSharedDatabaseSubscription");
// Watches the library zone for the library record being stored or deleted by another machine.
inline const QString LibraryRecordSubscriptionID = QStringLiteral("NewLibraryStore");
inline const QString FirstCloudStoreCompletedKey = QStringLiteral("firstCloudStoreCompleted");

QString databaseSubscriptionID(DatabaseScope scope);

// One notification as the coordinator sees it.
struct RemoteNotification {
    enum class Type { Query = 1, ReadNotification = 3, Database = 4 };
    enum class QueryReason { None = 0, RecordCreated = 1, RecordUpdated = 2, RecordDeleted = 3 };

    Type type = Type::Database;
    QString notificationID;
    QString subscriptionID;
    DatabaseScope databaseScope = DatabaseScope::Private;
    RecordZoneID zoneID;
    // Query notifications: what happened to the record, and the record when it exists.
    QueryReason queryReason = QueryReason::None;
    RecordID recordID;
    std::optional<Record> record;
    // When the record was looked up: the layer's notice only says that the zone changed, so what
    // the look-up found holds from then on, not from when the change was made.
    std::chrono::steady_clock::time_point checkedAt{};
};

// What the notifications ask of the coordinator. Called on the main thread, except
// handleError, which the subscription checks call on their own thread.
class SubscriptionDelegate {
public:
    virtual ~SubscriptionDelegate() = default;

    virtual quint64 cloudDebug() const { return 0; }
    virtual bool queuesSuspended() const = 0;
    virtual bool retryTimerPending() const = 0;
    virtual void enableCloudOperations() = 0;
    virtual bool libraryStoredInCloud() const = 0;
    virtual RecordID libraryRecordID() const = 0;
    // Since when this library's record has stood in the cloud: none while its cloud store is
    // under way; the clock's start when it was stored before this launch (so by default).
    virtual std::optional<std::chrono::steady_clock::time_point> libraryRecordStoredSince() const
    {
        return std::chrono::steady_clock::time_point{};
    }
    // Queues the change fetch of the database; the download answers it.
    virtual void fetchRecordChanges(const QString& notificationID, DatabaseScope scope) = 0;
    // Another machine has just put its library into the cloud.
    virtual void cloudDatabaseIsAvailable(bool storedLibraryExists) = 0;
    virtual void removeCloudDataFromLibrary() = 0;
    virtual void databaseRemovedRemotely() = 0;
    // Runs `retry` when the error allows it, after the wait it asks for.
    virtual void handleError(const Error& error, std::function<void()> retry) = 0;
};

// The subscription checks; synchronous, for a worker thread. Missing subscriptions are created.
void checkForDatabaseSubscription(CloudDatabase& database, DatabaseScope scope, SubscriptionDelegate& delegate);
void createDatabaseChangesSubscription(CloudDatabase& database, DatabaseScope scope, SubscriptionDelegate& delegate);
void checkForLibraryRecordSubscription(CloudDatabase& privateDatabase, SubscriptionDelegate& delegate);
void createLibraryRecordSubscription(CloudDatabase& privateDatabase);

// The layer's notification as a remote notification; a query notification's record is fetched
// here (so this belongs on the listener's thread, not the main thread).
RemoteNotification remoteNotification(const CloudNotification& notification, const QString& notificationID,
                                      CloudDatabase& privateDatabase, const RecordID& libraryRecordID);

// On the main thread; true when the notification was acted on.
bool handleRemoteNotification(const RemoteNotification& notification, SubscriptionDelegate& delegate);
bool handleDatabaseNotification(const RemoteNotification& notification, SubscriptionDelegate& delegate);
bool handleQueryNotification(const RemoteNotification& notification, SubscriptionDelegate& delegate);

} // namespace nvl::cloud::subscriptions

// Takes the layer's notifications on a thread of its own and delivers each to the delegate on
// the thread this object lives in (the main thread). On PostgreSQL give it a backend of its own:
// a wait for the server's NOTIFY holds that backend's connection.
class NVLCloudNotificationListener final : public QObject {
    Q_OBJECT

public:
    // Waits up to the timeout for the next notification; none when nothing arrived.
    using Source = std::function<nvl::Result<std::optional<nvl::cloud::CloudNotification>>(std::chrono::milliseconds)>;
    // Polls the database's nextNotification at the interval (the SQLite backend's rows).
    static Source pollingSource(nvl::cloud::CloudDatabase& database, std::chrono::milliseconds interval);

    NVLCloudNotificationListener(Source source, nvl::cloud::CloudDatabase& privateDatabase,
                                 nvl::cloud::subscriptions::SubscriptionDelegate& delegate, QObject* parent = nullptr);
    ~NVLCloudNotificationListener() override;

    // The push registration: starts the thread (again after stop()).
    void registerForPushNotifications();
    // Ends the thread; notifications not yet delivered are dropped.
    void stop();
    bool isRunning() const { return m_thread.joinable(); }

    // How long one wait lasts before the thread checks whether it should stop.
    std::chrono::milliseconds waitInterval{500};
    // After a failed wait (server gone), before the next.
    std::chrono::milliseconds errorBackoff{5000};

Q_SIGNALS:
    // After the delegate has handled it, with its answer.
    void notificationHandled(const nvl::cloud::subscriptions::RemoteNotification& notification, bool handled);

private:
    void run();
    void deliver(const nvl::cloud::subscriptions::RemoteNotification& notification);
    bool waitBeforeRetry(std::chrono::milliseconds wait);

    Source m_source;
    nvl::cloud::CloudDatabase& m_privateDatabase;
    nvl::cloud::subscriptions::SubscriptionDelegate& m_delegate;
    nvl::cloud::RecordID m_libraryRecordID;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_stopping = false;
    quint64 m_nextNotificationNumber = 1;
};

namespace nvl::cloud {

// The coordinator's subscriptions: their checks, each a step on the database, and the push
// listeners (the private database's on a connection of its own, the shared view's polled).
class CloudSubscriptions final {
public:
    using DatabaseOpener = std::function<Result<std::unique_ptr<CloudDatabase>>(const QString& clientID)>;
    using DatabaseStep = std::function<std::optional<Error>(CloudDatabase&)>;

    struct Configuration {
        // Opens the listener's own connection; none leaves pushes off.
        DatabaseOpener openNotificationDatabase;
        // The name under which the database leaves this instance's own changes out.
        QString clientIdentifier;
        std::chrono::milliseconds notificationPollInterval{1000};
        // A listener that lost its connection tries again at most this long after.
        std::chrono::milliseconds retryDelay{10000};
        // Runs the step on the scope's database as a job under the watchdog.
        std::function<void(const QString& name, DatabaseStep work, DatabaseScope scope)> runDatabaseStep;
        std::function<void(int level, const QString& line)> log;
    };

    CloudSubscriptions(Configuration configuration, subscriptions::SubscriptionDelegate& delegate);
    ~CloudSubscriptions();

    // Missing subscriptions are made.
    void checkForDatabaseSubscription(DatabaseScope scope);
    void checkForLibraryRecordSubscription();

    // Starts the listeners, unless they run or pushes are off; the shared view gets one when open.
    void startListening(CloudDatabase& privateDatabase, CloudDatabase* sharedDatabase);
    void stopListening();
    bool isListening() const { return m_listener != nullptr; }
    bool canListen() const { return bool(m_configuration.openNotificationDatabase); }

private:
    Configuration m_configuration;
    subscriptions::SubscriptionDelegate& m_delegate;
    std::unique_ptr<CloudDatabase> m_notificationDatabase;
    std::unique_ptr<NVLCloudNotificationListener> m_listener;
    // The shared view has no push of its own: this one polls it.
    std::unique_ptr<NVLCloudNotificationListener> m_sharedListener;
};

} // namespace nvl::cloud

Q_DECLARE_METATYPE(nvl::cloud::subscriptions::RemoteNotification)

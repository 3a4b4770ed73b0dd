/*
 * Keeps the change subscriptions in place on the server and turns the notifications they cause
 * into calls on a SubscriptionDelegate. The check functions list what is saved and create what is
 * absent, handing errors worth repeating to the delegate with a closure that runs the step again.
 * NVLCloudNotificationListener waits on its own thread, looks up the library record there when
 * needed, and posts the result to the thread it lives in, where handleRemoteNotification acts on
 * it. CloudSubscriptions owns the listeners and the database connection they read from, so the
 * listeners have to end before that connection is released.
 */
#include "cloud/CloudSubscriptions.h"

#include "cloud/CloudRetryPolicy.h"
#include "platform/cloudkit/PostgresCloudBackend.h"

#include <QLoggingCategory>
#include <QMetaObject>

Q_LOGGING_CATEGORY(lcCloudSubscriptions, "nivolo.cloud.subscriptions")

using namespace nvl;
using namespace nvl::cloud;
using nvl::cloud::retry::shouldRetryCloudDatabaseOperation;

namespace nvl::cloud::subscriptions {

namespace {

QString scopeWord(DatabaseScope scope)
{
    return scope == DatabaseScope::Private ? QStringLiteral("private") : QStringLiteral("shared");
}

bool isDatabaseSubscription(const Subscription& subscription)
{
    // A subscription without a zone watches the whole database, which is the form
    // createDatabaseChangesSubscription saves.
    return !subscription.zoneID.has_value();
}

// The layer's query subscription: one that watches the library zone; whatever its ID, it tells
// of the library record.
bool isLibraryRecordSubscription(const Subscription& subscription)
{
    return subscription.zoneID && subscription.zoneID->zoneName == QStringLiteral("Nivolo") &&
           subscription.subscriptionID != PrivateDatabaseSubscriptionID &&
           subscription.subscriptionID != SharedDatabaseSubscriptionID;
}

} // namespace

QString databaseSubscriptionID(DatabaseScope scope)
{
    return scope == DatabaseScope::Private ? PrivateDatabaseSubscriptionID : SharedDatabaseSubscriptionID;
}

void checkForDatabaseSubscription(CloudDatabase& database, DatabaseScope scope, SubscriptionDelegate& delegate)
{
    if (delegate.cloudDebug() > 0) {
        qCInfo(lcCloudSubscriptions, "Checking for %s database subscription.", qUtf8Printable(scopeWord(scope)));
    }
    auto subscriptions = database.fetchAllSubscriptions();
    if (!subscriptions) {
        qCWarning(lcCloudSubscriptions, "Error fetching all subscriptions for %s database: %s",
                  qUtf8Printable(scopeWord(scope)), qUtf8Printable(subscriptions.error().debugDescription()));
        // A passing error repeats the whole check, listing included. With any other error the list
        // stays unknown and creation is tried anyway; if that fails too, the delegate hears of it
        // from there.
        if (shouldRetryCloudDatabaseOperation(subscriptions.error())) {
            // The closure holds the database and the delegate by reference, so both must still
            // exist when the delegate runs it.
            delegate.handleError(subscriptions.error(), [&database, scope, &delegate] {
                if (delegate.cloudDebug() > 0) {
                    qCInfo(lcCloudSubscriptions, "Retrying checkForDatabaseSubscriptionInDatabase");
                }
                checkForDatabaseSubscription(database, scope, delegate);
            });
        } else {
            createDatabaseChangesSubscription(database, scope, delegate);
        }
        return;
    }
    const QString subscriptionID = databaseSubscriptionID(scope);
    if (delegate.cloudDebug() > 1) {
        QStringList ids;
        for (const auto& subscription : *subscriptions) {
            ids.append(subscription.subscriptionID);
        }
        qCInfo(lcCloudSubscriptions, "Subscriptions returned for %s database: %s", qUtf8Printable(scopeWord(scope)),
               qUtf8Printable(ids.join(QStringLiteral(", "))));
    }
    for (const auto& subscription : *subscriptions) {
        // Both conditions are needed: a subscription limited to a zone does not count even if it
        // carries the expected ID.
        if (isDatabaseSubscription(subscription) && subscription.subscriptionID == subscriptionID) {
            if (delegate.cloudDebug() > 0) {
                qCInfo(lcCloudSubscriptions, "%s database subscription found.",
                       scope == DatabaseScope::Private ? "Private" : "Shared");
            }
            return;
        }
    }
    createDatabaseChangesSubscription(database, scope, delegate);
}

void createDatabaseChangesSubscription(CloudDatabase& database, DatabaseScope scope, SubscriptionDelegate& delegate)
{
    // The ID is fixed for each scope, which is what lets a later check recognise this
    // subscription.
    auto saved = database.saveSubscription(Subscription{databaseSubscriptionID(scope), std::nullopt});
    if (!saved) {
        qCWarning(lcCloudSubscriptions, "Error saving %s database subscription: %s", qUtf8Printable(scopeWord(scope)),
                  qUtf8Printable(saved.error().debugDescription()));
        // Save errors go to the delegate without a test for whether they are worth repeating, so
        // that choice is the delegate's. A retry repeats the save alone, not the listing.
        delegate.handleError(saved.error(), [&database, scope, &delegate] {
            if (delegate.cloudDebug() > 0) {
                qCInfo(lcCloudSubscriptions, "Retrying createDatabaseChangesSubscriptionInDatabase");
            }
            createDatabaseChangesSubscription(database, scope, delegate);
        });
        return;
    }
    qCInfo(lcCloudSubscriptions, "Saved %s database subscription.", qUtf8Printable(scopeWord(scope)));
}

void checkForLibraryRecordSubscription(CloudDatabase& privateDatabase, SubscriptionDelegate& delegate)
{
    if (delegate.cloudDebug() > 0) {
        qCInfo(lcCloudSubscriptions, "Checking for library record subscription.");
    }
    auto subscriptions = privateDatabase.fetchAllSubscriptions();
    if (!subscriptions) {
        qCWarning(lcCloudSubscriptions, "Error fetching all subscriptions: %s",
                  qUtf8Printable(subscriptions.error().debugDescription()));
        // Follows the same path as the database check: a passing error repeats the listing, a
        // lasting one leads straight to creation.
        if (shouldRetryCloudDatabaseOperation(subscriptions.error())) {
            delegate.handleError(subscriptions.error(), [&privateDatabase, &delegate] {
                if (delegate.cloudDebug() > 0) {
                    qCInfo(lcCloudSubscriptions, "Retrying checkForLibraryRecordSubscription");
                }
                checkForLibraryRecordSubscription(privateDatabase, delegate);
            });
        } else {
            createLibraryRecordSubscription(privateDatabase);
        }
        return;
    }
    for (const auto& subscription : *subscriptions) {
        // The match is by zone and not by the ID this client would save, so a subscription stored
        // under a different ID prevents a second one.
        if (isLibraryRecordSubscription(subscription)) {
            if (delegate.cloudDebug() > 0) {
                qCInfo(lcCloudSubscriptions, "Library subscription found.");
            }
            return;
        }
    }
    createLibraryRecordSubscription(privateDatabase);
}

// Takes no delegate, so a failed save is only logged. The next check that finds no such
// subscription tries again.
void createLibraryRecordSubscription(CloudDatabase& privateDatabase)
{
    auto saved = privateDatabase.saveSubscription(
        Subscription{LibraryRecordSubscriptionID, RecordZoneID{QStringLiteral("Nivolo"), CurrentUserDefaultName}});
    if (!saved) {
        qCWarning(lcCloudSubscriptions, "Error saving library record subscription: %s",
                  qUtf8Printable(saved.error().debugDescription()));
        return;
    }
    qCInfo(lcCloudSubscriptions, "Saved library record subscription.");
}

RemoteNotification remoteNotification(const CloudNotification& notification, const QString& notificationID,
                                      CloudDatabase& privateDatabase, const RecordID& libraryRecordID)
{
    RemoteNotification remote;
    remote.notificationID = notificationID;
    remote.subscriptionID = notification.subscriptionID;
    remote.zoneID = notification.zoneID;
    // Either sign is enough for the shared scope: the shared subscription's ID, or a zone owned by
    // someone else. The scope later tells the delegate which database to fetch from.
    remote.databaseScope = notification.subscriptionID == SharedDatabaseSubscriptionID ||
                                   notification.zoneID.ownerName != CurrentUserDefaultName
                               ? DatabaseScope::Shared
                               : DatabaseScope::Private;
    // Every other ID is labelled a database notification, unknown ones included;
    // handleDatabaseNotification turns those away. They need no request to the server.
    if (notification.subscriptionID != LibraryRecordSubscriptionID) {
        remote.type = RemoteNotification::Type::Database;
        return remote;
    }
    // The layer tells only that the zone changed: the library record itself says whether it was
    // stored (updated) or is gone (deleted). Its creation is not watched.
    remote.type = RemoteNotification::Type::Query;
    remote.recordID = libraryRecordID;
    // Taken before the request, so a record stored while the look-up is under way counts as newer
    // than the answer. handleQueryNotification depends on this order when it weighs a deletion.
    remote.checkedAt = std::chrono::steady_clock::now();
    // Only one field is requested, so the record passed on is partial and its other fields must
    // not be read as missing on the server.
    auto fetched = privateDatabase.fetchRecords({libraryRecordID}, QStringList{FirstCloudStoreCompletedKey});
    std::optional<Error> error;
    if (!fetched) {
        // Failure can come at three levels: the whole request, a reply that leaves this record
        // out, or an error for the record itself. All end up in one variable, so the reason is
        // chosen in one place.
        error = fetched.error();
    } else if (auto found = fetched->constFind(libraryRecordID); found == fetched->constEnd()) {
        error = cloudError(ErrorCode::InternalError, QStringLiteral("The library record was not answered."));
    } else if (!*found) {
        error = found->error();
    } else {
        remote.record = **found;
    }
    if (!error) {
        remote.queryReason = RemoteNotification::QueryReason::RecordUpdated;
    } else if (error->is(ErrorDomainName, ErrorCode::UnknownItem) ||
               error->is(ErrorDomainName, ErrorCode::ZoneNotFound) ||
               error->is(ErrorDomainName, ErrorCode::UserDeletedZone)) {
        // These three codes alone mean that the record is gone, with or without its zone.
        remote.queryReason = RemoteNotification::QueryReason::RecordDeleted;
    } else {
        qCWarning(lcCloudSubscriptions, "Error fetching created library record: %s",
                  qUtf8Printable(error->debugDescription()));
        // A failed look-up, such as one without a network, proves no deletion. Reported as an
        // update without a record, it makes the handler do nothing, whereas a deletion would strip
        // the library of its cloud data.
        remote.queryReason = RemoteNotification::QueryReason::RecordUpdated;
    }
    return remote;
}

bool handleRemoteNotification(const RemoteNotification& notification, SubscriptionDelegate& delegate)
{
    if (delegate.cloudDebug() > 0) {
        qCInfo(lcCloudSubscriptions, "Remote notification received: %s (%s)",
               qUtf8Printable(notification.notificationID), qUtf8Printable(notification.subscriptionID));
    }
    // Suspended queues have two cases. With a retry timer pending they stay suspended and only a
    // database notification is passed on; a query notification returns false. Without a timer
    // nothing else is due to wake them, so this notification does.
    if (delegate.queuesSuspended()) {
        if (delegate.retryTimerPending()) {
            qCInfo(lcCloudSubscriptions, "Not restarting operations because waiting to retry.");
            // The notice is taken from the server now and comes no second time: its fetch waits in
            // the suspended queue, behind the retry, so that what changed meanwhile still arrives.
            return notification.type == RemoteNotification::Type::Database &&
                   handleDatabaseNotification(notification, delegate);
        }
        delegate.enableCloudOperations();
    }
    switch (notification.type) {
    case RemoteNotification::Type::Database:
        return handleDatabaseNotification(notification, delegate);
    case RemoteNotification::Type::Query:
        return handleQueryNotification(notification, delegate);
    case RemoteNotification::Type::ReadNotification:
        qCInfo(lcCloudSubscriptions, "Notification already marked as read: %s",
               qUtf8Printable(notification.notificationID));
        return false;
    }
    return false;
}

bool handleDatabaseNotification(const RemoteNotification& notification, SubscriptionDelegate& delegate)
{
    // The answer tells whether a fetch was requested, not whether it succeeded. A library kept
    // outside the cloud has nothing to fetch into, so this is tested before the ID.
    if (!delegate.libraryStoredInCloud()) {
        qCInfo(lcCloudSubscriptions, "Ignoring notification, not using iCloud");
        return false;
    }
    if (notification.subscriptionID != PrivateDatabaseSubscriptionID &&
        notification.subscriptionID != SharedDatabaseSubscriptionID) {
        if (delegate.cloudDebug() > 0) {
            qCInfo(lcCloudSubscriptions, "Unknown database change notification received: %s",
                   qUtf8Printable(notification.subscriptionID));
        }
        return false;
    }
    if (delegate.cloudDebug() > 0) {
        qCInfo(lcCloudSubscriptions, "Database notification received.");
    }
    // The scope was settled in remoteNotification, so private and shared notifications share this
    // one path.
    delegate.fetchRecordChanges(notification.notificationID, notification.databaseScope);
    return true;
}

bool handleQueryNotification(const RemoteNotification& notification, SubscriptionDelegate& delegate)
{
    if (delegate.cloudDebug() > 0) {
        qCInfo(lcCloudSubscriptions, "Received query note: %s", qUtf8Printable(notification.notificationID));
    }
    switch (notification.queryReason) {
    case RemoteNotification::QueryReason::RecordUpdated:
        // Three things must hold: the record was fetched, its first store is marked complete, and
        // this library is not in the cloud yet. A record whose store is still under way therefore
        // does not announce the database as available.
        if (notification.record && notification.record->value(FirstCloudStoreCompletedKey).toBool() &&
            !delegate.libraryStoredInCloud()) {
            delegate.cloudDatabaseIsAvailable(true);
        }
        return true;
    case RemoteNotification::QueryReason::RecordDeleted:
        // Only the deletion of this library's own record matters, and only while the library is
        // stored in the cloud; otherwise the notification counts as handled with no effect.
        if (notification.recordID == delegate.libraryRecordID() && delegate.libraryStoredInCloud()) {
            // A record missing during this library's own store, or at a look-up made before the
            // store ended, is one not saved yet: the notice is older than the library's upload.
            const auto storedSince = delegate.libraryRecordStoredSince();
            // With the store ended at second 7, a look-up begun at second 5 says nothing about the
            // stored record and is ignored, while one begun at second 9 is believed. No time at
            // all means that the store has not ended.
            if (!storedSince || notification.checkedAt < *storedSince) {
                qCInfo(lcCloudSubscriptions,
                       "Ignoring library record deletion older than the library's cloud store: %s",
                       qUtf8Printable(notification.notificationID));
                return true;
            }
            // The library is detached first, so by the time the removal is announced its cloud
            // data has already been dealt with.
            delegate.removeCloudDataFromLibrary();
            delegate.databaseRemovedRemotely();
        }
        return true;
    case RemoteNotification::QueryReason::RecordCreated:
    case RemoteNotification::QueryReason::None:
        return false;
    }
    return false;
}

} // namespace nvl::cloud::subscriptions

using namespace nvl::cloud::subscriptions;

NVLCloudNotificationListener::Source NVLCloudNotificationListener::pollingSource(CloudDatabase& database,
                                                                                 std::chrono::milliseconds interval)
{
    // Sleeps in small steps so that a stop is seen quickly; the caller's wait bounds the total.
    return [&database, interval](std::chrono::milliseconds timeout) -> Result<std::optional<CloudNotification>> {
        // The deadline is fixed once, so repeated sleeps do not stretch the timeout.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            auto next = database.nextNotification();
            // An error, a notification or the end of the time returns at once. The database is
            // asked before the clock is read, so even a timeout of zero makes one request.
            if (!next || *next || std::chrono::steady_clock::now() >= deadline) {
                return next;
            }
            // Sleeps for the interval or the time left, whichever is shorter. The cast rounds
            // down, so 0.4 ms left would become 0 and spin; the added millisecond makes it a sleep
            // of 1 ms that passes the deadline.
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
                interval,
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()) +
                    std::chrono::milliseconds(1)));
        }
    };
}

NVLCloudNotificationListener::NVLCloudNotificationListener(Source source, CloudDatabase& privateDatabase,
                                                           SubscriptionDelegate& delegate, QObject* parent)
    : QObject(parent), m_source(std::move(source)), m_privateDatabase(privateDatabase), m_delegate(delegate)
{
    // The signal notificationHandled carries this type, and Qt has to know it to queue it to a
    // receiver on another thread.
    qRegisterMetaType<RemoteNotification>();
}

NVLCloudNotificationListener::~NVLCloudNotificationListener()
{
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the program, so it is joined first.
    stop();
}

void NVLCloudNotificationListener::registerForPushNotifications()
{
    qCInfo(lcCloudSubscriptions, "Registering for push notifications.");
    // A joinable thread means that listening has already begun, which makes a second call
    // harmless.
    if (m_thread.joinable()) {
        return;
    }
    // Read here, on the main thread, where the delegate lives.
    m_libraryRecordID = m_delegate.libraryRecordID();
    // Cleared before the thread starts, so that listening can begin again after a stop; run()
    // would otherwise return at once.
    m_stopping = false;
    m_thread = std::thread([this] { run(); });
}

void NVLCloudNotificationListener::stop()
{
    {
        // The flag is atomic, yet it is set under the mutex: set between the waiter's test and its
        // sleep, it would go unnoticed and the wait would last its full time.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // This ends a wait in waitBeforeRetry only. A source call in progress has to return by itself
    // before the join below completes.
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

// True means that the time has passed and the caller may try again; false means a stop. The
// predicate also covers a stop made before the wait began and wake-ups without a cause.
bool NVLCloudNotificationListener::waitBeforeRetry(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, wait, [this] { return m_stopping.load(); });
}

void NVLCloudNotificationListener::run()
{
    while (!m_stopping) {
        auto next = m_source(waitInterval);
        // The source can block for a long time, so the flag is read again before a result leads to
        // a record look-up on the server.
        if (m_stopping) {
            return;
        }
        if (!next) {
            qCWarning(lcCloudSubscriptions, "Cannot receive cloud notifications: %s",
                      qUtf8Printable(next.error().debugDescription()));
            // The pause keeps a source that fails at once from turning this loop into a busy one.
            if (!waitBeforeRetry(errorBackoff)) {
                return;
            }
            continue;
        }
        // No notification within the wait interval is the normal quiet case; going round again is
        // what lets the loop notice a stop.
        if (!*next) {
            continue;
        }
        const QString notificationID = QString::number(m_nextNotificationNumber++);
        // The look-up of the library record blocks, and here it blocks this thread instead of the
        // one the delegate lives on. It uses the record ID copied before the thread started.
        deliver(remoteNotification(**next, notificationID, m_privateDatabase, m_libraryRecordID));
    }
}

void NVLCloudNotificationListener::deliver(const RemoteNotification& notification)
{
    // With this object as context the call runs in its thread, and Qt drops it if the object is
    // destroyed first. The notification is captured by value because the original is gone by then.
    QMetaObject::invokeMethod(
        this,
        [this, notification] {
            const bool handled = handleRemoteNotification(notification, m_delegate);
            // Emitted after the delegate calls, for unhandled notifications too, so a receiver
            // sees their effects already requested.
            Q_EMIT notificationHandled(notification, handled);
        },
        Qt::QueuedConnection);
}

// ---- the coordinator's subscriptions and listeners

namespace nvl::cloud {

CloudSubscriptions::CloudSubscriptions(Configuration configuration, subscriptions::SubscriptionDelegate& delegate)
    : m_configuration(std::move(configuration)), m_delegate(delegate)
{
}

CloudSubscriptions::~CloudSubscriptions()
{
    // Ends the listener threads while the configuration and the delegate reference they depend on
    // are still there.
    stopListening();
}

void CloudSubscriptions::checkForDatabaseSubscription(DatabaseScope scope)
{
    m_configuration.runDatabaseStep(
        QStringLiteral("Checking the database subscription"),
        [this, scope](CloudDatabase& database) -> std::optional<Error> {
            subscriptions::checkForDatabaseSubscription(database, scope, m_delegate);
            // No error is returned because the check already passes its failures to the delegate;
            // returning them too would report them twice.
            return std::nullopt;
        },
        scope);
}

// The library zone belongs to the user, so this step runs in the private scope only, with the same
// rule on errors as the database check.
void CloudSubscriptions::checkForLibraryRecordSubscription()
{
    m_configuration.runDatabaseStep(
        QStringLiteral("Checking the library record subscription"),
        [this](CloudDatabase& database) -> std::optional<Error> {
            subscriptions::checkForLibraryRecordSubscription(database, m_delegate);
            return std::nullopt;
        },
        DatabaseScope::Private);
}

void CloudSubscriptions::startListening(CloudDatabase& privateDatabase, CloudDatabase* sharedDatabase)
{
    // An existing listener makes a repeated start do nothing, so the connection it reads from is
    // not replaced under it.
    if (m_listener || !canListen()) {
        return;
    }
    // The listener waits on a connection of its own, apart from the private database it is given
    // for looking up the library record.
    auto opened = m_configuration.openNotificationDatabase(m_configuration.clientIdentifier);
    if (!opened) {
        m_configuration.log(
            0, QStringLiteral("Cannot listen for cloud notifications: %1").arg(opened.error().debugDescription()));
        return;
    }
    m_notificationDatabase = std::move(*opened);
    // The source keeps a reference into the connection owned by m_notificationDatabase and does
    // not own it, so that member must outlive the listener. The same goes for the raw pointer
    // captured below.
    auto source =
        NVLCloudNotificationListener::pollingSource(*m_notificationDatabase, m_configuration.notificationPollInterval);
    if (auto* postgres = dynamic_cast<PostgresCloudBackend*>(m_notificationDatabase.get())) {
        // The server wakes the listener; no polling.
        source = [postgres](std::chrono::milliseconds timeout) { return postgres->waitForNotification(timeout); };
    }
    m_listener = std::make_unique<NVLCloudNotificationListener>(source, privateDatabase, m_delegate);
    // A lost connection is tried again as often as the cloud's own retries; the backend reopens it.
    m_listener->errorBackoff = std::min(m_listener->errorBackoff, m_configuration.retryDelay);
    // The thread starts here, so errorBackoff had to be set before: the thread reads it without a
    // lock.
    m_listener->registerForPushNotifications();
    // The shared view's notifications are worked out from where the accepted zones stand, this
    // user's own writes included: the fetch they cause finds nothing new and sends nothing back.
    if (sharedDatabase) {
        // The shared view is polled directly on the database passed in, so the caller must keep
        // that one alive until stopListening returns. Library record look-ups still go to the
        // private database.
        m_sharedListener = std::make_unique<NVLCloudNotificationListener>(
            NVLCloudNotificationListener::pollingSource(*sharedDatabase, m_configuration.notificationPollInterval),
            privateDatabase, m_delegate);
        m_sharedListener->registerForPushNotifications();
    }
}

void CloudSubscriptions::stopListening()
{
    // Each listener is stopped, which joins its thread, and then destroyed. Absent ones are
    // skipped, so calling this twice or without a start does no harm.
    for (auto* listener : {&m_sharedListener, &m_listener}) {
        if (*listener) {
            (*listener)->stop();
            listener->reset();
        }
    }
    // Comes last because the main listener's source uses this connection until its thread has been
    // joined.
    m_notificationDatabase.reset();
}

} // namespace nvl::cloud

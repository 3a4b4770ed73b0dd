// Subscriptions, and notifications from one client of the cloud file reaching another.

#include "TestServers.h"
#include "cloud/CloudSubscriptions.h"
#include "platform/cloudkit/FaultInjectingCloudDatabase.h"
#include "platform/cloudkit/PostgresCloudBackend.h"
#include "platform/cloudkit/SqliteCloudBackend.h"

#include "../platform/cloudkit/PostgresTestServer.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;
using namespace nvl::cloud;
using namespace nvl::cloud::subscriptions;
using Type = RemoteNotification::Type;
using Reason = RemoteNotification::QueryReason;

namespace {

// Owner name and zone are the same for each client in these tests, and both clients of a test open
// the cloud as one user, so what one saves in this zone lies where the other's subscriptions look.
const RecordZoneID LibraryZone{QStringLiteral("Nivolo"), CurrentUserDefaultName};
const RecordID LibraryRecordID{QStringLiteral("Library|Library"), LibraryZone};

// Stands in for the coordinator: the plain fields are the answers a test sets up beforehand, the
// lists and the counter record what the code under test asked for. The defaults describe a library
// that is in the cloud with its queues running, so a test only sets what differs.
struct Delegate final : SubscriptionDelegate {
    bool suspended = false;
    bool retryPending = false;
    bool inCloud = true;
    // Stored before this launch unless a test says otherwise.
    std::optional<std::chrono::steady_clock::time_point> storedSince = std::chrono::steady_clock::time_point{};
    // One log for all callbacks except handleError(), in the order they came, so a test can check
    // the sequence (enable before fetch, remove before removedRemotely) and not just the presence
    // of a call.
    QStringList calls;
    // Holds the arguments behind each "fetch" entry in calls. The two lists are cleared
    // separately.
    QList<std::pair<QString, DatabaseScope>> fetches;
    int retries = 0;

    bool queuesSuspended() const override { return suspended; }
    bool retryTimerPending() const override { return retryPending; }
    // Clears the flag as well as logging, so that queuesSuspended() answers false from here on and
    // handling() can check the state left behind.
    void enableCloudOperations() override
    {
        suspended = false;
        calls.append(QStringLiteral("enable"));
    }
    bool libraryStoredInCloud() const override { return inCloud; }
    RecordID libraryRecordID() const override { return LibraryRecordID; }
    // Empty means that the store of the library record has not finished; a time is compared with
    // the notification's checkedAt.
    std::optional<std::chrono::steady_clock::time_point> libraryRecordStoredSince() const override
    {
        return storedSince;
    }
    void fetchRecordChanges(const QString& notificationID, DatabaseScope scope) override
    {
        fetches.append({notificationID, scope});
        calls.append(QStringLiteral("fetch"));
    }
    void cloudDatabaseIsAvailable(bool exists) override
    {
        calls.append(exists ? QStringLiteral("available") : QStringLiteral("unavailable"));
    }
    void removeCloudDataFromLibrary() override { calls.append(QStringLiteral("remove")); }
    void databaseRemovedRemotely() override { calls.append(QStringLiteral("removedRemotely")); }
    // Runs the retry synchronously, so a test can compare results as soon as the check returns.
    // The post-increment lets only the first error of a delegate's life retry: a second one is
    // counted, giving retries == 2, and ends there instead of recursing without end. A test with
    // several error cases therefore needs a new delegate for each.
    void handleError(const Error&, std::function<void()> retry) override
    {
        // Retries once, as the coordinator's timer would after its wait.
        if (retries++ == 0) {
            retry();
        }
    }
};

// Clients of one test pass the same path and user and differ only in the client name. A failure
// ends the program through qFatal(), because QVERIFY expands to a plain return and cannot be used
// in a function that returns a value.
std::unique_ptr<SqliteCloudBackend> openClient(const QString& path, const QString& client,
                                               const QString& user = QStringLiteral("ann"))
{
    auto opened = SqliteCloudBackend::open({path, user, client, {}});
    if (!opened) {
        qFatal("cannot open the cloud file: %s", qPrintable(opened.error().debugDescription()));
    }
    return std::move(*opened);
}

// Sorted so that comparisons do not depend on the order in which a backend lists its
// subscriptions. The list is kept in a local first, since looping over value() of a temporary
// result could outlive that result.
QStringList subscriptionIDs(CloudDatabase& database)
{
    QStringList ids;
    const auto subscriptions = database.fetchAllSubscriptions().value();
    for (const auto& subscription : subscriptions) {
        ids.append(subscription.subscriptionID);
    }
    ids.sort();
    return ids;
}

// The flag is what decides whether an update of this record tells another client that the cloud
// library is ready to use.
Record libraryRecord(bool firstStoreCompleted)
{
    Record record(QStringLiteral("Library"), LibraryRecordID);
    record.setValue(FirstCloudStoreCompletedKey, firstStoreCompleted);
    return record;
}

} // namespace

// The tests go from the parts to the whole: the subscription checks run against a real cloud file,
// then hand-built notifications go straight to handleRemoteNotification(), and last a listener
// carries real notifications from one client's save to the other's delegate. The final test
// replaces the listener's source with a scripted one to reach its error path.
class TestCloudSubscriptions final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. The counter gives every run
    // its own file (cloud-1.sqlite, cloud-2.sqlite and so on), so subscriptions saved by one row
    // cannot satisfy the checks of the next.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("cloud-%1.sqlite").arg(++m_count));
    }

    // The expected column is the full set after both checks ran twice. The first row starts empty
    // and ends with two IDs; the last starts with Other and the library one and ends with three,
    // because Other does not stop the private subscription from being created.
    void subscriptionChecks_data()
    {
        QTest::addColumn<QStringList>("existingDatabase");
        QTest::addColumn<QStringList>("existingZone");
        QTest::addColumn<QStringList>("expected");
        const QString privateID = PrivateDatabaseSubscriptionID;
        const QString libraryID = LibraryRecordSubscriptionID;
        QTest::newRow("none") << QStringList{} << QStringList{} << QStringList{privateID, libraryID};
        QTest::newRow("both present") << QStringList{privateID} << QStringList{libraryID}
                                      << QStringList{privateID, libraryID};
        // A library-zone subscription under another ID counts; a database one under another ID does not.
        QTest::newRow("library under another ID") << QStringList{privateID} << QStringList{QStringLiteral("OldLibrary")}
                                                  << QStringList{privateID, QStringLiteral("OldLibrary")};
        QTest::newRow("database under another ID") << QStringList{QStringLiteral("Other")} << QStringList{libraryID}
                                                   << QStringList{privateID, libraryID, QStringLiteral("Other")};
    }

    void subscriptionChecks()
    {
        QFETCH(QStringList, existingDatabase);
        QFETCH(QStringList, existingZone);
        QFETCH(QStringList, expected);
        auto database = openClient(m_path, QStringLiteral("a"));
        for (const auto& id : existingDatabase) {
            // No zone makes this a subscription to the whole database; the loop below names the
            // library zone instead, and that difference is what the checks go by.
            QVERIFY(database->saveSubscription({id, std::nullopt}));
        }
        for (const auto& id : existingZone) {
            QVERIFY(database->saveSubscription({id, LibraryZone}));
        }
        Delegate delegate;
        checkForDatabaseSubscription(*database, DatabaseScope::Private, delegate);
        checkForLibraryRecordSubscription(*database, delegate);
        // A second round finds them and adds nothing.
        checkForDatabaseSubscription(*database, DatabaseScope::Private, delegate);
        checkForLibraryRecordSubscription(*database, delegate);
        // subscriptionIDs() returns a sorted list, so the row's list has to be sorted too; rows
        // may then name their IDs in whatever order reads best.
        expected.sort();
        QCOMPARE(subscriptionIDs(*database), expected);
        // The delegate would retry a failed look-up and hide it behind a correct final list, so
        // the absence of errors is checked on its own.
        QCOMPARE(delegate.retries, 0);
    }

    void subscriptionCheckErrors()
    {
        auto inner = openClient(m_path, QStringLiteral("a"));
        FaultInjectingCloudDatabase database(*inner);
        using Op = FaultInjectingCloudDatabase::Operation;

        // Retryable: the check goes through the retry handler and then finds nothing and creates.
        Delegate delegate;
        // The fault hits the next subscription operation, here the look-up, and is then used up:
        // the retry's look-up reaches the real file, finds nothing and creates the subscription.
        database.failNext(Op::Subscriptions, cloudError(ErrorCode::NetworkFailure, QStringLiteral("down")));
        checkForDatabaseSubscription(database, DatabaseScope::Shared, delegate);
        QCOMPARE(delegate.retries, 1);
        QCOMPARE(subscriptionIDs(*inner), QStringList{SharedDatabaseSubscriptionID});

        // Not retryable: straight to creating it.
        Delegate other;
        database.failNext(Op::Subscriptions, cloudError(ErrorCode::PermissionFailure, QStringLiteral("no")));
        checkForLibraryRecordSubscription(database, other);
        // Zero shows that this error never went to handleError(). The next line uses contains()
        // because the shared subscription from the first case is still in the file.
        QCOMPARE(other.retries, 0);
        QVERIFY(subscriptionIDs(*inner).contains(LibraryRecordSubscriptionID));

        // A failed database subscription save is always handed on with a retry.
        QVERIFY(inner->deleteSubscription(SharedDatabaseSubscriptionID));
        Delegate saver;
        database.failNext(Op::Subscriptions, cloudError(ErrorCode::QuotaExceeded, QStringLiteral("full")));
        // This call saves without looking first, so the injected fault strikes the save itself.
        createDatabaseChangesSubscription(database, DatabaseScope::Shared, saver);
        QCOMPARE(saver.retries, 1);
        QVERIFY(subscriptionIDs(*inner).contains(SharedDatabaseSubscriptionID));
    }

    // Rows are positional, and six bools stand next to each other: ownRecord, firstStoreCompleted,
    // inCloud, suspended, retryPending, handled. The enums travel as int and are cast back in
    // handling(). firstStoreCompleted matters only in rows with reason updated, since only those
    // get a record attached.
    void handling_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("subscriptionID");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("ownRecord");
        QTest::addColumn<bool>("firstStoreCompleted");
        QTest::addColumn<bool>("inCloud");
        QTest::addColumn<bool>("suspended");
        QTest::addColumn<bool>("retryPending");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QStringList>("calls");
        const int database = int(Type::Database);
        const int query = int(Type::Query);
        const QString privateID = PrivateDatabaseSubscriptionID;
        const QString libraryID = LibraryRecordSubscriptionID;
        const int none = int(Reason::None);
        const int updated = int(Reason::RecordUpdated);
        const int deleted = int(Reason::RecordDeleted);
        QTest::newRow("database change") << database << privateID << none << true << false << true << false << false
                                         << true << QStringList{QStringLiteral("fetch")};
        // The queues must run again before the fetch is asked for, hence the order of the two
        // calls.
        QTest::newRow("suspended: enabled first")
            << database << privateID << none << true << false << true << true << false << true
            << QStringList{QStringLiteral("enable"), QStringLiteral("fetch")};
        // The notice is not delivered again: its fetch waits in the suspended queue behind the retry.
        QTest::newRow("waiting to retry: the fetch waits")
            << database << privateID << none << true << false << true << true << true << true
            << QStringList{QStringLiteral("fetch")};
        // Unlike a database notice, this one is left unhandled while a retry is pending: a
        // deletion must not strip the library's cloud data at that point.
        QTest::newRow("waiting to retry: a library notice waits for the next fetch")
            << query << libraryID << deleted << true << false << true << true << true << false << QStringList{};
        // A library that is not in the cloud has nothing to fetch into, so the notice is left
        // unhandled. Library notices differ: the rows below show them handled with inCloud false,
        // even when no call follows.
        QTest::newRow("not in the cloud")
            << database << privateID << none << true << false << false << false << false << false << QStringList{};
        QTest::newRow("unknown subscription") << database << QStringLiteral("Other") << none << true << false << true
                                              << false << false << false << QStringList{};
        QTest::newRow("read notification") << int(Type::ReadNotification) << privateID << none << true << false << true
                                           << false << false << false << QStringList{};
        QTest::newRow("library stored elsewhere") << query << libraryID << updated << true << true << false << false
                                                  << false << true << QStringList{QStringLiteral("available")};
        // Together with the rows before and after, this pins the condition for "available": the
        // first store is completed and this library is not in the cloud yet. Either one missing
        // gives a handled notice without a call.
        QTest::newRow("library updated, in the cloud already")
            << query << libraryID << updated << true << true << true << false << false << true << QStringList{};
        QTest::newRow("library updated, first store not done")
            << query << libraryID << updated << true << false << false << false << false << true << QStringList{};
        QTest::newRow("library deleted") << query << libraryID << deleted << true << false << true << false << false
                                         << true
                                         << QStringList{QStringLiteral("remove"), QStringLiteral("removedRemotely")};
        // Zone and subscription match, but the record ID is Library|Other, so the deletion
        // concerns a different library and nothing is removed here.
        QTest::newRow("another library record deleted")
            << query << libraryID << deleted << false << false << true << false << false << true << QStringList{};
        QTest::newRow("library deleted, not in the cloud")
            << query << libraryID << deleted << true << false << false << false << false << true << QStringList{};
        // Same setting as "library stored elsewhere" apart from the reason: only updates and
        // deletions of the library record are acted on.
        QTest::newRow("record created") << query << libraryID << int(Reason::RecordCreated) << true << true << false
                                        << false << false << false << QStringList{};
    }

    void handling()
    {
        QFETCH(int, type);
        QFETCH(QString, subscriptionID);
        QFETCH(int, reason);
        QFETCH(bool, ownRecord);
        QFETCH(bool, firstStoreCompleted);
        QFETCH(bool, inCloud);
        QFETCH(bool, suspended);
        QFETCH(bool, retryPending);
        QFETCH(bool, handled);
        QFETCH(QStringList, calls);
        RemoteNotification notification;
        notification.type = Type(type);
        // An arbitrary ID that has to arrive unchanged in the fetch request, checked below.
        notification.notificationID = QStringLiteral("7");
        notification.subscriptionID = subscriptionID;
        notification.zoneID = LibraryZone;
        notification.queryReason = Reason(reason);
        notification.recordID = ownRecord ? LibraryRecordID : RecordID{QStringLiteral("Library|Other"), LibraryZone};
        // Only an update carries the record itself; the other reasons have to be decided from
        // recordID alone.
        if (notification.queryReason == Reason::RecordUpdated) {
            notification.record = libraryRecord(firstStoreCompleted);
        }
        Delegate delegate;
        delegate.inCloud = inCloud;
        delegate.suspended = suspended;
        delegate.retryPending = retryPending;
        QCOMPARE(handleRemoteNotification(notification, delegate), handled);
        QCOMPARE(delegate.calls, calls);
        // Suspension survives only when a retry is pending. Suspended without a retry ends as
        // false because the handler enabled the queues; suspended with a retry stays true.
        QCOMPARE(delegate.suspended, suspended && retryPending);
        // Rows that expect no fetch skip this; whether one was due is already settled by comparing
        // calls.
        if (!delegate.fetches.isEmpty()) {
            QCOMPARE(delegate.fetches.first().first, QStringLiteral("7"));
            QCOMPARE(delegate.fetches.first().second, DatabaseScope::Private);
        }
    }

    // The look-up time is known only once a row runs, so rows carry offsets from it. An offset of
    // -1 puts the store one second before the look-up, which makes a missing record a real
    // deletion; with 1 the look-up simply came too early to see the record.
    void deletionAgainstTheLibrarysStore_data()
    {
        QTest::addColumn<int>("storedSeconds");
        QTest::addColumn<bool>("removed");
        // When the library record was stored, in seconds after the look-up; 0: its store is under way.
        QTest::newRow("stored before this launch") << -1000 << true;
        QTest::newRow("stored before the look-up") << -1 << true;
        QTest::newRow("stored after the look-up") << 1 << false;
        QTest::newRow("store under way") << 0 << false;
    }

    // The layer's notice only says that the library zone changed; a library record missing then
    // is a deletion only when the look-up came after this library's record was stored.
    void deletionAgainstTheLibrarysStore()
    {
        QFETCH(int, storedSeconds);
        QFETCH(bool, removed);
        RemoteNotification notification;
        notification.type = Type::Query;
        notification.subscriptionID = LibraryRecordSubscriptionID;
        notification.zoneID = LibraryZone;
        notification.queryReason = Reason::RecordDeleted;
        notification.recordID = LibraryRecordID;
        notification.checkedAt = std::chrono::steady_clock::now();
        Delegate delegate;
        // The explicit std::optional is needed: nullopt and a bare time point have no common type
        // for the conditional.
        delegate.storedSince = storedSeconds == 0
                                   ? std::nullopt
                                   : std::optional(notification.checkedAt + std::chrono::seconds(storedSeconds));
        // True in all rows, also when nothing is removed: the notice is dealt with, not passed
        // over.
        QVERIFY(handleRemoteNotification(notification, delegate));
        const QStringList removal{QStringLiteral("remove"), QStringLiteral("removedRemotely")};
        QCOMPARE(delegate.calls, removed ? removal : QStringList());
    }

    // A save by one client of the file reaches the other as a fetch request; the library record
    // stored and then deleted by one machine reaches the other as the questions the coordinator asks.
    void twoClientsOneFile()
    {
        auto a = openClient(m_path, QStringLiteral("a"));
        auto b = openClient(m_path, QStringLiteral("b"));
        Delegate delegate;
        // Has to be false for the first half: "available" is only reported to a library outside
        // the cloud, and database notices then cause no fetch.
        delegate.inCloud = false;
        checkForDatabaseSubscription(*b, DatabaseScope::Private, delegate);
        checkForLibraryRecordSubscription(*b, delegate);

        // Declared after b and the delegate it is given, so it is destroyed before either of them.
        // The intervals are set before registerForPushNotifications() starts it.
        NVLCloudNotificationListener listener(
            NVLCloudNotificationListener::pollingSource(*b, std::chrono::milliseconds(5)), *b, delegate);
        listener.waitInterval = std::chrono::milliseconds(50);
        // Counts notices as they are handled, including those that lead to no delegate call, which
        // the delegate's own lists cannot show.
        QSignalSpy handled(&listener, &NVLCloudNotificationListener::notificationHandled);
        listener.registerForPushNotifications();
        QVERIFY(listener.isRunning());

        // A puts the library into the cloud: B, not using the cloud, is told it may.
        QVERIFY(a->saveZone(LibraryZone));
        QVERIFY(a->modifyRecords({{libraryRecord(true)}, {}}));
        QTRY_VERIFY(delegate.calls.contains(QStringLiteral("available")));
        // The zone's and the record's saves each reach B through both subscriptions: all four are
        // handled before B joins, so that a late one is not taken for the item's.
        QTRY_COMPARE(handled.size(), 4);
        QVERIFY(delegate.fetches.isEmpty());

        // B uses the cloud now; A saves an item: one fetch of the private database.
        delegate.inCloud = true;
        // Counting starts again from zero here, so the two notices of the item's save can be
        // waited for below. The delegate's fetches need no clearing, being empty as just checked.
        handled.clear();
        delegate.calls.clear();
        Record item(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|1"), LibraryZone});
        item.setValue(QStringLiteral("title"), QStringLiteral("Hello"));
        QVERIFY(a->modifyRecords({{item}, {}}));
        QTRY_COMPARE(delegate.fetches.size(), 1);
        QCOMPARE(delegate.fetches.first().second, DatabaseScope::Private);
        // Its own saves reach no one: B's save tells B nothing.
        QTRY_COMPARE(handled.size(), 2);
        item.setValue(QStringLiteral("title"), QStringLiteral("Again"));
        // The first value() unwraps the request as a whole, the one on the next line the result
        // for this single record.
        const auto records = b->fetchRecords({item.recordID()}).value();
        auto fetched = records.value(item.recordID()).value();
        fetched.setValue(QStringLiteral("title"), QStringLiteral("From B"));
        QVERIFY(b->modifyRecords({{fetched}, {}}));
        // That something does not happen can only be checked by waiting: 100 ms is twice the
        // listener's wait interval and many times the 5 ms given to the polling source.
        QTest::qWait(100);
        QCOMPARE(delegate.fetches.size(), 1);

        // A deletes the library zone: B removes the cloud data and says so.
        QVERIFY(a->deleteZone(LibraryZone));
        QTRY_VERIFY(delegate.calls.contains(QStringLiteral("removedRemotely")));
        // Checks that the two calls are neighbours in this order: in a log of fetch, remove,
        // removedRemotely the indexes are 1 and 2.
        QCOMPARE(delegate.calls.indexOf(QStringLiteral("remove")) + 1,
                 delegate.calls.indexOf(QStringLiteral("removedRemotely")));

        listener.stop();
        QVERIFY(!listener.isRunning());
    }

    // The same on PostgreSQL, where the server's NOTIFY wakes the listener.
    void twoClientsOnPostgres()
    {
        QString whyNot;
        // Declared before the backends, so the server outlives their connections. When it cannot
        // start, whyNot carries the reason into the macro below.
        auto server = PostgresTestServer::start(&whyNot);
        if (!server) {
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(whyNot));
        }
        // Both clients open as the same user but get an assets directory of their own, named after
        // the client.
        const auto open = [&](const QString& client) {
            auto backend = PostgresCloudBackend::open(server->clientOptions(
                QStringLiteral("alice"), client, m_dir.filePath(client + QStringLiteral("-assets"))));
            if (!backend) {
                qFatal("%s", qPrintable(backend.error().debugDescription()));
            }
            return std::move(*backend);
        };
        auto a = open(QStringLiteral("a"));
        auto b = open(QStringLiteral("b"));
        // Keeps the default of being in the cloud, so A's saves lead to fetches here and not to
        // "available" as in the file test.
        Delegate delegate;
        checkForDatabaseSubscription(*b, DatabaseScope::Private, delegate);
        checkForLibraryRecordSubscription(*b, delegate);
        // Read through A although B saved them: subscriptions belong to the user, not to one
        // client. This list is not sorted here, so it relies on the private ID sorting before the
        // library one.
        QCOMPARE(subscriptionIDs(*a), (QStringList{PrivateDatabaseSubscriptionID, LibraryRecordSubscriptionID}));

        PostgresCloudBackend& waiter = *b;
        // The source is any callable that takes a timeout; this one blocks in the backend until a
        // notification comes or the time is up.
        NVLCloudNotificationListener listener(
            [&waiter](std::chrono::milliseconds timeout) { return waiter.waitForNotification(timeout); }, *b, delegate);
        listener.waitInterval = std::chrono::milliseconds(100);
        listener.registerForPushNotifications();
        QVERIFY(a->saveZone(LibraryZone));
        QVERIFY(a->modifyRecords({{libraryRecord(true)}, {}}));
        // Zone and record saves can each bring a fetch, so only the first one is looked at and
        // their number is left open.
        QTRY_VERIFY(!delegate.fetches.isEmpty());
        QCOMPARE(delegate.fetches.first().second, DatabaseScope::Private);
        QVERIFY(a->deleteZone(LibraryZone));
        QTRY_VERIFY(delegate.calls.contains(QStringLiteral("removedRemotely")));
        listener.stop();
    }

    // A failing source is waited out and does not end the thread; stop() ends it at once.
    void listenerSurvivesErrors()
    {
        auto b = openClient(m_path, QStringLiteral("b"));
        Delegate delegate;
        std::atomic<int> calls = 0;
        NVLCloudNotificationListener listener(
            [&](std::chrono::milliseconds) -> Result<std::optional<CloudNotification>> {
                // Calls one and two see 0 and 1 and fail. The third sees 2, leaves the counter at
                // 3 and so delivers the single notification; later calls report that nothing came.
                if (calls++ < 2) {
                    return Unexpected(cloudError(ErrorCode::NetworkFailure, QStringLiteral("gone")));
                }
                if (calls == 3) {
                    return std::optional<CloudNotification>(
                        CloudNotification{PrivateDatabaseSubscriptionID, LibraryZone});
                }
                return std::optional<CloudNotification>();
            },
            *b, delegate);
        listener.errorBackoff = std::chrono::milliseconds(10);
        listener.registerForPushNotifications();
        // A fetch can only stem from the third call, so seeing one proves that the listener got
        // past both errors.
        QTRY_VERIFY(!delegate.fetches.isEmpty());
        listener.stop();
        QVERIFY(!listener.isRunning());
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_count = 0;
};

// Runs the tests under a QCoreApplication: an event loop for signals and the QTRY macros, with no
// display needed. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestCloudSubscriptions)
#include "tst_cloudsubscriptions.moc"

/*
 * Checks who receives a posted notification, on which thread, and until when. An observer without
 * a queue is called on the posting thread before post returns; one with a queue is called there,
 * and main-queue deliveries from other threads wait for the event loop. A registration lives as
 * long as its ObserverToken, so the tests keep the token in a variable while they post. The
 * callbacks write to locals of the test, which are declared before the token and so outlive the
 * registration.
 */
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QMutex>
#include <QTest>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

using namespace nvl;

namespace {

// filtering() cuts six characters from index 7 out of these names, giving "DidAdd" and "DidEnd". A
// name of another shape would break its expected lists.
const QString DidAdd = QStringLiteral("NVLTestDidAddNotification");
const QString DidEnd = QStringLiteral("NVLTestDidEndNotification");

} // namespace

// Apart from the check of the default center, each slot makes its own center, so no observer
// carries over into the next test.
class TestNotificationCenter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void filtering_data()
    {
        QTest::addColumn<QString>("observedName");
        QTest::addColumn<int>("observedObject"); // 0: any, 1: first poster, 2: second poster
        QTest::addColumn<QStringList>("expected");
        // Every row sees the same posts: DidAdd by 1, DidAdd by 2, DidEnd by 1, DidEnd anonymous.
        QTest::newRow("name, any object") << DidAdd << 0 << QStringList{"DidAdd/1", "DidAdd/2"};
        QTest::newRow("name and object") << DidAdd << 1 << QStringList{"DidAdd/1"};
        // The second poster never posts DidEnd, so name and object each occur but never together.
        QTest::newRow("other object") << DidEnd << 2 << QStringList{};
        // A null name stands for every name, as a null object stands for every poster.
        QTest::newRow("every name of one object") << QString() << 1 << QStringList{"DidAdd/1", "DidEnd/1"};
        QTest::newRow("everything") << QString() << 0 << QStringList{"DidAdd/1", "DidAdd/2", "DidEnd/1", "DidEnd/0"};
    }

    void filtering()
    {
        QFETCH(QString, observedName);
        QFETCH(int, observedObject);
        QFETCH(QStringList, expected);
        NotificationCenter center;
        // Only the addresses serve as identity. Both values are 0, so a center that compared
        // contents would mix the two up.
        const int first = 0;
        const int second = 0;
        // Indexed by the observedObject column; the null at index 0 asks for any poster.
        const void* posters[] = {nullptr, &first, &second};
        QStringList received;
        ObserverToken token =
            center.addObserver(observedName, posters[observedObject], nullptr, [&](const Notification& notification) {
                const int poster = notification.object == &first ? 1 : notification.object == &second ? 2 : 0;
                received.append(notification.name.mid(7, 6) + u'/' + QString::number(poster));
            });
        center.post(DidAdd, &first);
        center.post(DidAdd, &second);
        center.post(DidEnd, &first);
        center.post(DidEnd);
        QCOMPARE(received, expected);
    }

    void synchronousDeliveryOnPostingThread()
    {
        NotificationCenter center;
        std::atomic<bool> onPostingThread{false};
        QVariantMap seenInfo;
        QThread* postingThread = nullptr;
        // The callback reads postingThread without a lock, which works because delivery happens on
        // the very thread that has just set it.
        ObserverToken token = center.addObserver(DidAdd, nullptr, nullptr, [&](const Notification& notification) {
            onPostingThread = QThread::currentThread() == postingThread;
            seenInfo = notification.userInfo;
        });
        std::thread poster([&] {
            postingThread = QThread::currentThread();
            center.post(DidAdd, nullptr, {{QStringLiteral("count"), 3}});
        });
        // After the join the poster's writes are visible here, so seenInfo can be read without a
        // lock.
        poster.join();
        QVERIFY(onPostingThread);
        QCOMPARE(seenInfo.value(QStringLiteral("count")).toInt(), 3);
    }

    void deliveryOnAWorkerQueue()
    {
        NotificationCenter center;
        OperationQueue queue;
        std::atomic<OperationQueue*> deliveredOn{nullptr};
        ObserverToken token = center.addObserver(
            DidAdd, nullptr, &queue, [&](const Notification&) { deliveredOn = OperationQueue::currentQueue(); });
        center.post(DidAdd);
        // Delivery runs as an operation on the queue, so the result can be read only once the
        // queue is empty.
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(deliveredOn.load(), &queue);
    }

    // Posted from a worker, main-queue observers run on the GUI thread in posting order; posted
    // on the GUI thread they run at once.
    void deliveryOnTheMainQueue()
    {
        NotificationCenter center;
        QList<int> received;
        bool allOnMainThread = true;
        ObserverToken token =
            center.addObserver(DidAdd, nullptr, OperationQueue::mainQueue(), [&](const Notification& notification) {
                allOnMainThread = allOnMainThread && QThread::currentThread() == qApp->thread();
                received.append(notification.userInfo.value(QStringLiteral("index")).toInt());
            });
        std::thread poster([&] {
            for (int index = 0; index < 5; ++index)
                center.post(DidAdd, nullptr, {{QStringLiteral("index"), index}});
        });
        poster.join();
        // All five have been posted by now, but join runs no event loop, so none can have arrived.
        QVERIFY(received.isEmpty());
        // This wait runs the event loop, which lets the queued deliveries through.
        QTRY_COMPARE(received.size(), 5);
        QCOMPARE(received, QList<int>({0, 1, 2, 3, 4}));
        QVERIFY(allOnMainThread);

        center.post(DidAdd, nullptr, {{QStringLiteral("index"), 5}});
        // No event loop has run since the post, so the sixth can only have been delivered
        // directly.
        QCOMPARE(received.size(), 6);
    }

    void removalByToken()
    {
        NotificationCenter center;
        int count = 0;
        ObserverToken token = center.addObserver(DidAdd, nullptr, nullptr, [&](const Notification&) { ++count; });
        QVERIFY(token.isActive());
        center.post(DidAdd);
        {
            // The registration moves along with the token. The post before the move and the one
            // inside this block count, giving 2; at the end of the block it is gone, so the third
            // post adds nothing.
            ObserverToken moved = std::move(token);
            QVERIFY(!token.isActive());
            center.post(DidAdd);
        }
        center.post(DidAdd);
        QCOMPARE(count, 2);

        // An observer may remove itself while it is being called.
        ObserverToken selfRemoving;
        // Declared first and assigned afterwards, since the callback needs a reference to the
        // token it removes.
        selfRemoving = center.addObserver(DidAdd, nullptr, nullptr, [&](const Notification&) {
            ++count;
            selfRemoving.remove();
        });
        // The first post raises the count to 3 and ends the registration; the second finds no
        // observer.
        center.post(DidAdd);
        center.post(DidAdd);
        QCOMPARE(count, 3);
    }

    // A delivery already queued for the main queue does not reach an observer removed meanwhile.
    void removalDropsQueuedDeliveries()
    {
        NotificationCenter center;
        int count = 0;
        // Held by pointer so that reset() can end the registration between the post and its
        // delivery.
        auto token = std::make_unique<ObserverToken>(
            center.addObserver(DidAdd, nullptr, OperationQueue::mainQueue(), [&](const Notification&) { ++count; }));
        std::thread poster([&] { center.post(DidAdd); });
        poster.join();
        token.reset();
        bool drained = false;
        // Queued behind the pending delivery. Once this block has run, that delivery has had its
        // turn, so a count of 0 is final and not merely early.
        OperationQueue::mainQueue()->addOperationWithBlock([&drained] { drained = true; });
        QTRY_VERIFY(drained);
        QCOMPARE(count, 0);
    }

    void tokenMayOutliveTheCenter()
    {
        ObserverToken token;
        {
            NotificationCenter center;
            token = center.addObserver(DidAdd, nullptr, nullptr, [](const Notification&) {});
        }
        // The center is already destroyed, so removing must not reach into it.
        token.remove();
        QVERIFY(!token.isActive());
    }

    // Posting on several threads while observers come and go.
    void concurrentPostingAndRegistration()
    {
        NotificationCenter center;
        std::atomic<int> delivered{0};
        std::atomic<bool> stop{false};
        ObserverToken steady =
            center.addObserver(DidAdd, nullptr, nullptr, [&](const Notification&) { delivered.fetch_add(1); });
        std::vector<std::thread> posters;
        for (int thread = 0; thread < 4; ++thread) {
            posters.emplace_back([&] {
                // The check comes after the post, so each of the four threads posts at least once,
                // which gives the minimum of 4 below.
                do {
                    center.post(DidAdd);
                } while (!stop.load());
            });
        }
        // Registrations must overlap the posting, however late the posting threads get to run.
        while (delivered.load() == 0) {
            std::this_thread::yield();
        }
        for (int round = 0; round < 2000; ++round) {
            // Destroyed at the end of each round, so every round both adds and removes an observer
            // while posts are under way.
            ObserverToken transient = center.addObserver(DidAdd, nullptr, nullptr, [](const Notification&) {});
        }
        // Must come before the joins, or the posting loops would never end.
        stop = true;
        for (auto& poster : posters)
            poster.join();
        QVERIFY(delivered.load() >= 4);
    }

    void defaultCenterIsShared()
    {
        QCOMPARE(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
        bool received = false;
        // The shared center outlives this test; the local token takes the callback, and its
        // reference to received, out again.
        ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            DidEnd, nullptr, nullptr, [&received](const Notification&) { received = true; });
        NotificationCenter::defaultCenter().post(DidEnd);
        QVERIFY(received);
    }
};

// Provides a QCoreApplication without a display; its event loop is what the main-queue tests rely
// on.
QTEST_GUILESS_MAIN(TestNotificationCenter)
#include "tst_notificationcenter.moc"

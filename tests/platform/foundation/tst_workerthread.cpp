#include "platform/foundation/WorkerThread.h"

#include <QPointer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

using namespace nvl;

class TestWorkerThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Queued calls to an object moved to the thread run there, one after the other, under its name.
    void eventLoopRunsQueuedCallsOnItsThread()
    {
        // Declared first, so that it is deleted once the thread has ended.
        QObject receiver;
        WorkerThread worker(QStringLiteral("TestLoop"));
        QVERIFY(worker.thread()->isRunning());
        QVERIFY(!worker.isCurrent());
        receiver.moveToThread(worker.thread());

        QThread* ranOn = nullptr;
        QString threadName;
        bool wasCurrent = false;
        QMetaObject::invokeMethod(
            &receiver,
            [&] {
                ranOn = QThread::currentThread();
                threadName = ranOn->objectName();
                wasCurrent = worker.isCurrent();
            },
            Qt::BlockingQueuedConnection);
        QCOMPARE(ranOn, worker.thread());
        QCOMPARE(threadName, QStringLiteral("TestLoop"));
        QVERIFY(wasCurrent);
    }

    // The function runs once on the thread; destruction waits until it has returned.
    void functionRunsOnceAndDestructionJoins()
    {
        std::atomic<int> runs{0};
        std::atomic<bool> stop{false};
        std::atomic<bool> returned{false};
        QThread* ranOn = nullptr;
        QSemaphore started;
        QThread* thread = nullptr;
        {
            WorkerThread worker(QStringLiteral("TestFunction"), [&] {
                ranOn = QThread::currentThread();
                ++runs;
                started.release();
                while (!stop) {
                    QThread::yieldCurrentThread();
                }
                // Still busy after being told to stop: the destructor must wait for this.
                QThread::msleep(20);
                returned = true;
            });
            thread = worker.thread();
            QVERIFY(started.tryAcquire(1, 5000));
            stop = true;
        }
        QVERIFY(returned);
        QCOMPARE(runs.load(), 1);
        QCOMPARE(ranOn, thread);
    }

    // Destroying the thread while its event loop is busy lets the call in progress finish, then joins.
    void destructionWhileRunningWaitsForTheCallInProgress()
    {
        std::atomic<bool> callFinished{false};
        QSemaphore started;
        auto worker = std::make_unique<WorkerThread>(QStringLiteral("TestBusy"));
        QObject receiver;
        receiver.moveToThread(worker->thread());
        QMetaObject::invokeMethod(&receiver, [&] {
            started.release();
            QThread::msleep(20);
            callFinished = true;
        });
        QVERIFY(started.tryAcquire(1, 5000));
        worker.reset();
        QVERIFY(callFinished);
    }

    // A thread destroyed from itself cannot be joined: it ends when the call returns to its loop and
    // is deleted afterwards on the thread that created it.
    void destructionFromItsOwnThreadEndsItLater()
    {
        auto* worker = new WorkerThread(QStringLiteral("TestSelf"));
        QPointer<QThread> thread = worker->thread();
        auto* receiver = new QObject;
        receiver->moveToThread(thread);
        QMetaObject::invokeMethod(receiver, [worker, receiver] {
            delete worker;
            receiver->deleteLater();
        });
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 5000);
    }
};

QTEST_GUILESS_MAIN(TestWorkerThread)
#include "tst_workerthread.moc"

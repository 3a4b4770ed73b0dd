/*
 * Checks how operations and the queues that run them behave: slot limits, dependencies,
 * cancellation, suspension, asynchronous finishing and waiting on the main queue. Small helper
 * operations expose their progress through semaphores and atomics, so a test can hold the work at
 * a known point, look at the queue, and then let it go on. Work reaches a queue as an operation or
 * a block, and the results come back through flags or a locked log that the test reads after
 * waiting. Several tests suspend the queue before adding work, because otherwise a worker could
 * start it before the state is checked.
 */
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <thread>

using namespace nvl;

namespace {

// Runs until the test opens its gate; tells the test when it has started.
class GateOperation final : public Operation {
    Q_OBJECT

public:
    // Keeps references, not copies: the operations of one test count in the same semaphores and
    // atomics, which must therefore outlive them.
    GateOperation(QSemaphore& started, QSemaphore& gate, std::atomic<int>& running, std::atomic<int>& maxRunning)
        : m_started(started), m_gate(gate), m_running(running), m_maxRunning(maxRunning)
    {
    }
    std::atomic<bool> ranMain{false};

protected:
    void main() override
    {
        ranMain = true;
        const int now = ++m_running;
        int previous = m_maxRunning.load();
        // Raises the shared maximum without a lock. When the exchange fails, it loads the current
        // maximum into previous, and the loop tries again only if that is still lower. With now =
        // 3 and previous = 1, a thread that stores 2 first makes the exchange fail; previous
        // becomes 2, and the next try stores 3.
        while (previous < now && !m_maxRunning.compare_exchange_weak(previous, now)) {
        }
        // Comes after the maximum is recorded, so a test that has taken n permits knows that n
        // operations have counted themselves. None of them can count down again before the gate
        // opens.
        m_started.release();
        m_gate.acquire();
        --m_running;
    }

private:
    QSemaphore& m_started;
    QSemaphore& m_gate;
    std::atomic<int>& m_running;
    std::atomic<int>& m_maxRunning;
};

// Stays executing after start() returns until the test completes it.
class AsyncOperation final : public Operation {
    Q_OBJECT

public:
    // Makes the return of start() leave the operation executing; it ends through finish(), which
    // complete() calls.
    bool isAsynchronous() const override { return true; }
    void complete() { finish(); }
    // Set by the last statement of main(). It tells that the body has run, while the operation
    // itself is still unfinished.
    std::atomic<bool> mainReturned{false};

protected:
    void main() override { mainReturned = true; }
};

// Checks cancellation until it sees it.
class CancellableOperation final : public Operation {
    Q_OBJECT

public:
    // Released on entry to main(), so that the test can cancel an operation that is surely
    // executing and not one still waiting.
    QSemaphore started;
    std::atomic<bool> sawCancellation{false};

protected:
    void main() override
    {
        started.release();
        // Cancellation is cooperative: it does not interrupt the thread, so the body has to ask.
        // Without a cancel() this loop never ends.
        while (!isCancelled())
            QThread::yieldCurrentThread();
        sawCancellation = true;
    }
};

// Collects numbers from blocks that may run on different threads. Both methods take the mutex, and
// values() hands out a copy made under it, so a caller can compare the list while others append.
class OrderLog {
public:
    void append(int value)
    {
        QMutexLocker lock(&m_mutex);
        m_values.append(value);
    }
    QList<int> values() const
    {
        QMutexLocker lock(&m_mutex);
        return m_values;
    }

private:
    // Mutable so that the const values() can lock it too.
    mutable QMutex m_mutex;
    QList<int> m_values;
};

} // namespace

// Qt Test calls the private slots one after another. A slot ending in _data fills a table for its
// namesake, which then runs once for each row.
class TestOperationQueue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void concurrencyLimit_data()
    {
        QTest::addColumn<int>("limit");
        QTest::newRow("serial") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    // The queue runs exactly as many operations at a time as it may, and a serial queue runs
    // them in the order they were added.
    void concurrencyLimit()
    {
        QFETCH(int, limit);
        // More than the largest limit, 3, so that in every row some operations have to wait for a
        // slot.
        const int count = 8;
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(limit);
        QSemaphore started;
        QSemaphore gate;
        std::atomic<int> running{0};
        std::atomic<int> maxRunning{0};
        OrderLog order;
        for (int index = 0; index < count; ++index) {
            auto operation = std::make_shared<GateOperation>(started, gate, running, maxRunning);
            // Logs when an operation completes, not when it starts. With one slot the two orders
            // agree, since one operation must end before the next begins.
            operation->setCompletionBlock([&order, index] { order.append(index); });
            queue.addOperation(operation);
        }
        // Running operations still count, and none can finish while the gate is closed, so the
        // number is exact here.
        QCOMPARE(queue.operationCount(), count);
        // Exactly `limit` start; the rest wait for a slot.
        QVERIFY(started.tryAcquire(limit, 10000));
        // Permits add up in the semaphore, so all eight can be given at once, even though later
        // operations have not yet reached the gate.
        for (int released = 0; released < count; ++released)
            gate.release();
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(queue.operationCount(), 0);
        // Both bounds are covered: the permits taken above show that this many were inside main()
        // together, and a higher value would mean that the queue exceeded its limit.
        QCOMPARE(maxRunning.load(), limit);
        // With several slots the threads race to complete, so only the number of entries is
        // certain.
        if (limit == 1)
            QCOMPARE(order.values(), QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));
        else
            QCOMPARE(order.values().size(), count);
    }

    // A dependency in another queue holds its dependent back until it has finished, and a
    // serial queue runs the ready operation added later instead of waiting.
    void dependenciesAcrossQueues()
    {
        OperationQueue first;
        // Keeps the dependency from running until the test has looked at the dependent operation.
        first.setSuspended(true);
        OperationQueue second;
        // With a single slot, a queue that gave it to the blocked operation at its head would
        // never run the independent one, and the wait below would not return.
        second.setMaxConcurrentOperationCount(1);
        OrderLog order;

        auto dependency = BlockOperation::create([&order] { order.append(1); });
        auto dependent = BlockOperation::create([&order] { order.append(2); });
        auto independent = BlockOperation::create([&order] { order.append(3); });
        dependent->addDependency(dependency);
        QVERIFY(!dependent->isReady());
        first.addOperation(dependency);
        second.addOperation(dependent);
        second.addOperation(independent);

        independent->waitUntilFinished();
        QVERIFY(!dependent->isFinished());
        // The operation added second has run first, and the dependent one has left no entry.
        QCOMPARE(order.values(), QList<int>({3}));

        first.setSuspended(false);
        dependent->waitUntilFinished();
        QVERIFY(dependent->isReady());
        // Resuming the first queue runs 1, which makes 2 ready in the other queue, so the log
        // grows from {3} to {3, 1, 2}.
        QCOMPARE(order.values(), QList<int>({3, 1, 2}));
    }

    // A dependency that had finished before it was added does not hold the operation back.
    void finishedDependencyIsNoObstacle()
    {
        OperationQueue queue;
        auto done = BlockOperation::create([] {});
        queue.addOperationAndWaitUntilFinished(done);
        std::atomic<bool> ran{false};
        auto later = BlockOperation::create([&ran] { ran = true; });
        later->addDependency(done);
        // Checked before the operation joins a queue: readiness follows from the dependency's
        // state alone.
        QVERIFY(later->isReady());
        queue.addOperationAndWaitUntilFinished(later);
        QVERIFY(ran);
    }

    // A cancelled operation that never started still has to finish and run its completion block,
    // but without running its body or passing through the executing state.
    void cancelBeforeStart()
    {
        OperationQueue queue;
        queue.setSuspended(true);
        std::atomic<bool> ranMain{false};
        std::atomic<bool> completionSawFinished{false};
        auto operation = BlockOperation::create([&ranMain] { ranMain = true; });
        // A raw pointer, because the operation holds its completion block: a shared pointer
        // captured there would make the operation own itself and never be freed.
        Operation* raw = operation.get();
        // Stores what isFinished() answers inside the block, which shows that the finished state
        // is set before the completion block runs.
        operation->setCompletionBlock([&completionSawFinished, raw] { completionSawFinished = raw->isFinished(); });
        // The spies are attached while the queue is suspended and before the operation is added,
        // so no change can be missed.
        QSignalSpy executingSpy(operation.get(), &Operation::executingChanged);
        QSignalSpy cancelledSpy(operation.get(), &Operation::cancelledChanged);
        QSignalSpy finishedSpy(operation.get(), &Operation::finishedChanged);
        queue.addOperation(operation);

        operation->cancel();
        // The second call changes nothing and must not signal again, hence the count of 1 below.
        operation->cancel();
        QVERIFY(operation->isCancelled());
        QCOMPARE(cancelledSpy.count(), 1);
        QCOMPARE(queue.operationCount(), 1); // a suspended queue starts nothing, not even to finish it

        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(!ranMain);
        QVERIFY(operation->isFinished());
        QVERIFY(!operation->isExecuting());
        QVERIFY(completionSawFinished);
        QCOMPARE(executingSpy.count(), 0);
        QCOMPARE(finishedSpy.count(), 1);
    }

    // Cancelling an operation whose dependency never runs makes it ready, so it leaves the queue.
    void cancelIgnoresDependencies()
    {
        OperationQueue held;
        // Stays suspended to the end of the test, so the dependency cannot finish and release the
        // waiting operation in the ordinary way.
        held.setSuspended(true);
        auto blocker = BlockOperation::create([] {});
        held.addOperation(blocker);

        OperationQueue queue;
        std::atomic<bool> ranMain{false};
        auto waiting = BlockOperation::create([&ranMain] { ranMain = true; });
        waiting->addDependency(blocker);
        queue.addOperation(waiting);
        QVERIFY(!waiting->isReady());
        waiting->cancel();
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(waiting->isFinished());
        QVERIFY(!ranMain);
        // Shows that the cancellation, not a finished dependency, let the operation go.
        QVERIFY(!blocker->isFinished());
    }

    // Cancelling a running operation only informs it; it finishes when its own main() returns.
    void cancelWhileExecuting()
    {
        OperationQueue queue;
        auto operation = std::make_shared<CancellableOperation>();
        QSignalSpy executingSpy(operation.get(), &Operation::executingChanged);
        queue.addOperation(operation);
        QVERIFY(operation->started.tryAcquire(1, 10000));
        QVERIFY(operation->isExecuting());
        operation->cancel();
        operation->waitUntilFinished();
        QVERIFY(operation->sawCancellation);
        QVERIFY(operation->isFinished());
        // One signal for entering the executing state and one for leaving it, with the new state
        // as the first argument.
        QCOMPARE(executingSpy.count(), 2);
        QCOMPARE(executingSpy.at(0).at(0).toBool(), true);
        QCOMPARE(executingSpy.at(1).at(0).toBool(), false);
    }

    void cancelAllAndSuspension()
    {
        OperationQueue queue;
        queue.setSuspended(true);
        QVERIFY(queue.isSuspended());
        std::atomic<int> ran{0};
        for (int index = 0; index < 5; ++index)
            queue.addOperationWithBlock([&ran] { ++ran; });
        QCOMPARE(queue.operationCount(), 5);
        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
        QCOMPARE(ran.load(), 5);

        // The second batch is added while suspended, so that none of its operations can start
        // before they are all cancelled.
        queue.setSuspended(true);
        // Keeps the operations reachable, since their states are read after the queue has finished
        // with them.
        QList<std::shared_ptr<Operation>> added;
        for (int index = 0; index < 5; ++index) {
            added.append(BlockOperation::create([&ran] { ++ran; }));
            queue.addOperation(added.last());
        }
        queue.cancelAllOperations();
        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
        // Still 5 from the first batch: the cancelled blocks added nothing, though their
        // operations finished.
        QCOMPARE(ran.load(), 5);
        for (const auto& operation : std::as_const(added))
            QVERIFY(operation->isFinished() && operation->isCancelled());
    }

    // An asynchronous operation keeps its slot after start() returns, until it finishes.
    void asynchronousOperationHoldsItsSlot()
    {
        OperationQueue queue;
        // A single slot, so the block added next can run only once the asynchronous operation
        // gives it up.
        queue.setMaxConcurrentOperationCount(1);
        auto asynchronous = std::make_shared<AsyncOperation>();
        std::atomic<bool> nextRan{false};
        std::atomic<bool> completed{false};
        asynchronous->setCompletionBlock([&completed] { completed = true; });
        queue.addOperation(asynchronous);
        queue.addOperationWithBlock([&nextRan] { nextRan = true; });

        QTRY_VERIFY(asynchronous->mainReturned);
        QVERIFY(asynchronous->isExecuting());
        QVERIFY(!asynchronous->isFinished());
        // The executing operation and the one waiting behind it.
        QCOMPARE(queue.operationCount(), 2);
        QVERIFY(!nextRan);

        // Finishing from another thread than the one that started it.
        std::thread finisher([&asynchronous] { asynchronous->complete(); });
        finisher.join();
        queue.waitUntilAllOperationsAreFinished();
        QVERIFY(completed);
        QVERIFY(nextRan);
        QVERIFY(!asynchronous->isExecuting());
    }

    // An operation belongs to one queue at a time and runs once. A second add, before or after it
    // has run, is refused with a warning and leaves the first queue's work untouched.
    void addingTwiceIsRefused()
    {
        OperationQueue queue;
        queue.setSuspended(true);
        OperationQueue other;
        std::atomic<int> ran{0};
        auto operation = BlockOperation::create([&ran] { ++ran; });
        queue.addOperation(operation);
        // Has to be set up before the call that warns. It also makes the test fail if the warning
        // never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("in a queue already"));
        other.addOperation(operation);
        QCOMPARE(other.operationCount(), 0);
        queue.setSuspended(false);
        queue.waitUntilAllOperationsAreFinished();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("in a queue already or has started"));
        queue.addOperation(operation);
        QCOMPARE(ran.load(), 1);
    }

    // Starts the operation by hand, without a queue: the blocks run one after another and are done
    // when start() returns. The block given to create() counts as the first of the three.
    void blockOperationRunsBlocksInOrder()
    {
        OrderLog order;
        auto operation = BlockOperation::create([&order] { order.append(1); });
        operation->addExecutionBlock([&order] { order.append(2); });
        operation->addExecutionBlock([&order] { order.append(3); });
        QCOMPARE(operation->executionBlocks().size(), 3);
        operation->start();
        QVERIFY(operation->isFinished());
        QCOMPARE(order.values(), QList<int>({1, 2, 3}));
    }

    // The answer depends on the calling thread: the main queue on the main thread, the running
    // queue inside an operation, and null on a thread that no queue runs.
    void currentQueue()
    {
        QCOMPARE(OperationQueue::currentQueue(), OperationQueue::mainQueue());
        QVERIFY(OperationQueue::mainQueue()->isMainQueue());
        OperationQueue queue;
        std::atomic<OperationQueue*> seen{nullptr};
        queue.addOperationAndWaitUntilFinished(
            BlockOperation::create([&seen] { seen = OperationQueue::currentQueue(); }));
        QCOMPARE(seen.load(), &queue);
        // Starts out non-null, so that the null seen at the end must have been written by the
        // thread.
        std::atomic<OperationQueue*> onPlainThread{&queue};
        std::thread plain([&onPlainThread] { onPlainThread = OperationQueue::currentQueue(); });
        plain.join();
        QCOMPARE(onPlainThread.load(), nullptr);
    }

    // On the GUI thread the main queue's helper runs the block at once, with no event-loop turn.
    void waitOnMainQueueFromMainThreadRunsInline()
    {
        // Serves as a probe: the queued call is delivered as soon as events are processed, so a
        // flag still false shows that no event-loop turn took place.
        bool eventLoopTurned = false;
        QMetaObject::invokeMethod(
            qApp, [&eventLoopTurned] { eventLoopTurned = true; }, Qt::QueuedConnection);
        bool ran = false;
        OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished([&ran] { ran = true; });
        QVERIFY(ran);
        QVERIFY(!eventLoopTurned);

        // An operation too: synchronous ones run inline, asynchronous ones are waited for.
        auto synchronous = BlockOperation::create([&ran] { ran = false; });
        OperationQueue::mainQueue()->addOperationAndWaitUntilFinished(synchronous);
        QVERIFY(synchronous->isFinished());
        QVERIFY(!ran);
        QVERIFY(!eventLoopTurned);

        auto asynchronous = std::make_shared<AsyncOperation>();
        // The timer can fire only if events are processed during the wait below. A wait that
        // simply blocked this thread would never see the operation complete.
        QTimer::singleShot(0, qApp, [asynchronous] { asynchronous->complete(); });
        OperationQueue::mainQueue()->addOperationAndWaitUntilFinished(asynchronous);
        QVERIFY(asynchronous->isFinished());
        QTRY_VERIFY(eventLoopTurned);
    }

    // From a worker the helper returns only after the main queue has run the block.
    void waitOnMainQueueFromWorker()
    {
        OperationQueue queue;
        std::atomic<bool> ranOnMainThread{false};
        std::atomic<int> valueAfterReturn{0};
        std::atomic<bool> done{false};
        queue.addOperationWithBlock([&] {
            // A plain int on the worker's stack, written by the main thread. This works because
            // the helper returns only after the block has run, so the variable still exists and
            // the write comes before the read.
            int value = 0;
            OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished([&] {
                ranOnMainThread = QThread::currentThread() == qApp->thread();
                value = 42;
            });
            valueAfterReturn = value;
            done = true;
        });
        // Polling here also turns the event loop, which lets the main queue run the block that the
        // worker is waiting for.
        QTRY_VERIFY(done);
        QVERIFY(ranOnMainThread);
        QCOMPARE(valueAfterReturn.load(), 42);
        queue.waitUntilAllOperationsAreFinished();
    }

    // The GUI thread waiting for a worker that waits for the GUI thread must not deadlock.
    void mainThreadWaitServicesTheMainQueue()
    {
        std::atomic<bool> blockRan{false};
        {
            // Held by pointer in an inner scope, so that the queue is destroyed before the last
            // check, while blockRan lives on.
            auto queue = std::make_unique<OperationQueue>();
            auto operation = BlockOperation::create([&blockRan] {
                OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(
                    [&blockRan] { blockRan = true; });
            });
            queue->addOperation(operation);
            queue->waitUntilAllOperationsAreFinished();
            QVERIFY(blockRan);

            blockRan = false;
            QSemaphore started;
            queue->addOperationWithBlock([&blockRan, &started] {
                started.release();
                OperationQueue::mainQueue()->addOperationWithBlockAndWaitUntilFinished(
                    [&blockRan] { blockRan = true; });
            });
            // Makes sure the operation is running when the scope ends. One that had not started
            // would be cancelled with the queue, and its block would never run.
            QVERIFY(started.tryAcquire(1, 10000));
            // Destroying the queue waits for the running operation the same way.
        }
        QVERIFY(blockRan);
    }

    // A queue that goes away leaves nothing pending: a waiting operation is cancelled and finished
    // without running its body, even while the queue is suspended. The test keeps its own pointer
    // to read the state afterwards.
    void destroyingQueueCancelsWhatWaits()
    {
        std::atomic<bool> ranMain{false};
        auto operation = BlockOperation::create([&ranMain] { ranMain = true; });
        {
            OperationQueue queue;
            queue.setSuspended(true);
            queue.addOperation(operation);
        }
        QVERIFY(operation->isFinished());
        QVERIFY(operation->isCancelled());
        QVERIFY(!ranMain);
    }

    void mainQueueRunsOnTheEventLoop()
    {
        std::atomic<bool> onMainThread{false};
        std::atomic<bool> done{false};
        std::thread poster([&] {
            OperationQueue::mainQueue()->addOperationWithBlock([&] {
                onMainThread = QThread::currentThread() == qApp->thread();
                done = true;
            });
        });
        // After the join the block is surely queued, yet this thread has not processed events
        // since, so it cannot have run. The polling check that follows turns the loop and runs it.
        poster.join();
        QVERIFY(!done);
        QTRY_VERIFY(done);
        QVERIFY(onMainThread);
    }
};

// Creates a QCoreApplication without a GUI, which supplies the main thread and event loop that the
// main-queue tests rely on.
QTEST_GUILESS_MAIN(TestOperationQueue)
#include "tst_operationqueue.moc"

#include "platform/foundation/OperationGroup.h"

#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <semaphore>
#include <thread>

// One owner's work on a shared queue: its own limit of operations at once, in order; cancelling
// and waiting touch its own operations alone, and an owner that ends its work drops what waits
// and waits only for what runs.
class TestOperationGroup final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsAtMostTheLimitInOrder_data();
    void runsAtMostTheLimitInOrder();
    void cancelDropsWaitingAndWaitsForRunning();
    void doesNotWaitForOthersWork();
    void cancelsOnlyItsOwn();
    void oneAtATimeRunsInOrder();
    void aCancelledWaitingOperationFinishesAtOnce();
    void goingLeavesTheWaitingTheirTurn();
    void anOperationFinishedBeforeItCameIsNotWaitedFor();
};

namespace {

// Blocks that hold until released, counting how many run at once.
class Gate final {
public:
    std::function<void()> block(int index)
    {
        return [this, index] {
            {
                std::unique_lock lock(m_mutex);
                m_started.push_back(index);
                m_maximum = std::max(m_maximum, ++m_running);
                m_changed.notify_all();
                m_changed.wait(lock, [this] { return m_open; });
                --m_running;
            }
            m_finished.fetch_add(1);
        };
    }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitForStarted(int count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return int(m_started.size()) >= count; });
    }
    std::vector<int> started()
    {
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    int maximum()
    {
        std::lock_guard lock(m_mutex);
        return m_maximum;
    }
    int finished() const { return m_finished.load(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_running = 0;
    int m_maximum = 0;
    std::vector<int> m_started;
    std::atomic<int> m_finished{0};
};

} // namespace

void TestOperationGroup::runsAtMostTheLimitInOrder_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("blocks");
    QTest::newRow("one at a time") << 1 << 4;
    QTest::newRow("a few at a time") << 4 << 10;
    QTest::newRow("fewer blocks than the limit") << 4 << 2;
    QTest::newRow("no limit: as many as the queue runs") << int(nvl::OperationGroup::NoLimit) << 6;
}

void TestOperationGroup::runsAtMostTheLimitInOrder()
{
    QFETCH(int, limit);
    QFETCH(int, blocks);
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(16);
    Gate gate;
    const int running = limit == nvl::OperationGroup::NoLimit ? blocks : std::min(limit, blocks);
    {
        nvl::OperationGroup work(queue, limit);
        for (int index = 0; index < blocks; ++index) {
            work.addBlock(gate.block(index));
        }
        QVERIFY(gate.waitForStarted(running));
        // The others wait their turn, even though the queue has room.
        QTest::qWait(50);
        QCOMPARE(int(gate.started().size()), running);
        gate.open();
        QTRY_COMPARE(gate.finished(), blocks);
        work.waitUntilAllFinished();
    }
    QCOMPARE(gate.maximum(), running);
    if (limit == 1) {
        std::vector<int> order(blocks);
        std::iota(order.begin(), order.end(), 0);
        QCOMPARE(gate.started(), order);
    }
}

void TestOperationGroup::cancelDropsWaitingAndWaitsForRunning()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(8);
    Gate gate;
    auto work = std::make_unique<nvl::OperationGroup>(queue, 2);
    for (int index = 0; index < 5; ++index) {
        work->addBlock(gate.block(index));
    }
    QVERIFY(gate.waitForStarted(2));
    // The owner goes while two run: it waits for them, and the three waiting never start.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    work->cancelAndWait();
    work.reset();
    opener.join();
    QCOMPARE(gate.finished(), 2);
    queue.waitUntilAllOperationsAreFinished();
    QCOMPARE(int(gate.started().size()), 2);
}

void TestOperationGroup::doesNotWaitForOthersWork()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    Gate others;
    queue.addOperationWithBlock(others.block(0));
    QVERIFY(others.waitForStarted(1));
    {
        nvl::OperationGroup work(queue, 1);
        std::atomic<bool> ran{false};
        work.addBlock([&ran] { ran = true; });
        QTRY_VERIFY(ran.load());
        // Ending its work returns although another owner's block still runs on the queue.
        work.cancelAndWait();
    }
    QCOMPARE(others.finished(), 0);
    others.open();
    queue.waitUntilAllOperationsAreFinished();
    QCOMPARE(others.finished(), 1);
}

// With the shared queue held up, cancelling the group's work leaves another owner's alone.
void TestOperationGroup::cancelsOnlyItsOwn()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(1);
    std::binary_semaphore release(0);
    queue.addOperationWithBlock([&] { release.acquire(); });
    std::atomic<bool> sheetRan = false;
    std::atomic<bool> otherRan = false;
    nvl::OperationGroup sheet(queue);
    auto sheetWork = nvl::BlockOperation::create([&] { sheetRan = true; });
    sheet.add(sheetWork);
    auto other = nvl::BlockOperation::create([&] { otherRan = true; });
    queue.addOperation(other);
    sheet.cancelAll();
    QVERIFY(sheetWork->isCancelled());
    QVERIFY(!other->isCancelled());
    release.release();
    sheet.waitUntilAllFinished();
    other->waitUntilFinished();
    QVERIFY(!sheetRan);
    QVERIFY(otherRan);
}

// One at a time on a queue that runs many at once: one after the other, in order, operations and
// blocks alike.
void TestOperationGroup::oneAtATimeRunsInOrder()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    nvl::OperationGroup sheet(queue, 1);
    std::mutex mutex;
    QList<int> order;
    std::binary_semaphore release(0);
    sheet.addBlock([&] {
        release.acquire();
        const std::lock_guard lock(mutex);
        order.append(1);
    });
    for (int step = 2; step <= 4; ++step) {
        const auto append = [&, step] {
            const std::lock_guard lock(mutex);
            order.append(step);
        };
        if (step % 2 == 0) {
            sheet.add(nvl::BlockOperation::create(append));
        } else {
            sheet.addBlock(append);
        }
    }
    QTest::qWait(50);
    {
        const std::lock_guard lock(mutex);
        QVERIFY(order.isEmpty());
    }
    release.release();
    sheet.waitUntilAllFinished();
    QCOMPARE(order, (QList<int>{1, 2, 3, 4}));
}

// One that waits its turn, cancelled, finishes without running: its completion runs and whoever
// waits for it goes on, though the one before it still runs.
void TestOperationGroup::aCancelledWaitingOperationFinishesAtOnce()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    nvl::OperationGroup sheet(queue, 1);
    Gate gate;
    sheet.addBlock(gate.block(0));
    QVERIFY(gate.waitForStarted(1));
    std::atomic<bool> ran = false;
    std::atomic<bool> completed = false;
    auto waiting = nvl::BlockOperation::create([&] { ran = true; });
    waiting->setCompletionBlock([&] { completed = true; });
    sheet.add(waiting);
    sheet.cancelAll();
    waiting->waitUntilFinished();
    QVERIFY(completed);
    QVERIFY(!ran);
    QCOMPARE(gate.finished(), 0);
    gate.open();
    sheet.waitUntilAllFinished();
    QCOMPARE(gate.finished(), 1);
}

// The group goes while some wait their turn: they still run, each after the one before.
void TestOperationGroup::goingLeavesTheWaitingTheirTurn()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    Gate gate;
    {
        nvl::OperationGroup sheet(queue, 1);
        for (int index = 0; index < 3; ++index) {
            sheet.addBlock(gate.block(index));
        }
        QVERIFY(gate.waitForStarted(1));
    }
    gate.open();
    QVERIFY(gate.waitForStarted(3));
    queue.waitUntilAllOperationsAreFinished();
    QCOMPARE(gate.finished(), 3);
    QCOMPARE(gate.maximum(), 1);
    QCOMPARE(gate.started(), (std::vector<int>{0, 1, 2}));
}

// Given one that had run already, the group neither runs it again nor waits for it, and the next
// still gets its turn.
void TestOperationGroup::anOperationFinishedBeforeItCameIsNotWaitedFor()
{
    nvl::OperationQueue queue;
    auto done = nvl::BlockOperation::create([] {});
    done->start();
    QVERIFY(done->isFinished());
    nvl::OperationGroup sheet(queue, 1);
    sheet.add(done);
    std::atomic<bool> ran = false;
    sheet.addBlock([&] { ran = true; });
    sheet.waitUntilAllFinished();
    QVERIFY(ran);
}

QTEST_MAIN(TestOperationGroup)
#include "tst_operationgroup.moc"

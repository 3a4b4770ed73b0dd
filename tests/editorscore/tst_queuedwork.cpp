/*
 * Checks how QueuedWork runs blocks on a shared nvl::OperationQueue, by holding the blocks inside
 * a Gate so that their number can be read before any of them finishes. A test queues blocks, waits
 * until the expected count has started, and then opens the gate or lets the QueuedWork go.
 * Destruction is part of what is tested, so the queue and the gate are declared before the
 * QueuedWork and outlive it.
 */
#include "editorscore/QueuedWork.h"

#include "platform/foundation/OperationQueue.h"

#include <QTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <thread>

// One object's work on a shared queue: its own limit of blocks at once, in order, and a going
// owner that drops what waits and waits only for what runs.
class TestQueuedWork final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void runsAtMostTheLimitInOrder_data();
    void runsAtMostTheLimitInOrder();
    void cancelDropsWaitingAndWaitsForRunning();
    void doesNotWaitForOthersWork();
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
                // Both counters change under the mutex, so m_maximum is the exact peak of blocks
                // that were inside at the same time.
                m_maximum = std::max(m_maximum, ++m_running);
                m_changed.notify_all();
                // Waiting releases the mutex, which lets other blocks enter and be counted. Once
                // m_open is set, later blocks pass without stopping.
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
        // Gives up after 5 seconds and returns false, so blocks that never start fail the test
        // instead of hanging it.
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

void TestQueuedWork::runsAtMostTheLimitInOrder_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("blocks");
    QTest::newRow("one at a time") << 1 << 4;
    QTest::newRow("a few at a time") << 4 << 10;
    QTest::newRow("fewer blocks than the limit") << 4 << 2;
    QTest::newRow("no limit below one") << 0 << 3;
}

void TestQueuedWork::runsAtMostTheLimitInOrder()
{
    QFETCH(int, limit);
    QFETCH(int, blocks);
    nvl::OperationQueue queue;
    // 16 is above the highest limit in the rows, 4, so the limit of the work object is what holds
    // blocks back.
    queue.setMaxConcurrentOperationCount(16);
    Gate gate;
    {
        QueuedWork work(queue, limit);
        for (int index = 0; index < blocks; ++index) {
            work.add(gate.block(index));
        }
        // A limit below one counts as one: limit 0 with 3 blocks gives 1, and limit 4 with 2
        // blocks gives 2.
        const int running = std::min(std::max(limit, 1), blocks);
        QVERIFY(gate.waitForStarted(running));
        // The others wait their turn, even though the queue has room.
        QTest::qWait(50);
        QCOMPARE(int(gate.started().size()), running);
        gate.open();
        QTRY_COMPARE(gate.finished(), blocks);
    }
    QCOMPARE(gate.maximum(), std::min(std::max(limit, 1), blocks));
    // Start order is compared only when blocks run singly, because blocks running together may
    // reach the gate's mutex in any order.
    if (limit <= 1) {
        std::vector<int> order(blocks);
        std::iota(order.begin(), order.end(), 0);
        QCOMPARE(gate.started(), order);
    }
}

void TestQueuedWork::cancelDropsWaitingAndWaitsForRunning()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(8);
    Gate gate;
    auto work = std::make_unique<QueuedWork>(queue, 2);
    for (int index = 0; index < 5; ++index) {
        work->add(gate.block(index));
    }
    QVERIFY(gate.waitForStarted(2));
    // The owner goes while two run: it waits for them, and the three waiting never start.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    // This call blocks until the two running blocks end, so the gate has to be opened from another
    // thread.
    work.reset();
    opener.join();
    QCOMPARE(gate.finished(), 2);
    // Drains the queue first, so a waiting block that was wrongly left on it would show up in
    // started().
    queue.waitUntilAllOperationsAreFinished();
    QCOMPARE(int(gate.started().size()), 2);
}

void TestQueuedWork::doesNotWaitForOthersWork()
{
    nvl::OperationQueue queue;
    queue.setMaxConcurrentOperationCount(4);
    Gate others;
    queue.addOperationWithBlock(others.block(0));
    QVERIFY(others.waitForStarted(1));
    {
        QueuedWork work(queue, 1);
        std::atomic<bool> ran{false};
        work.add([&ran] { ran = true; });
        QTRY_VERIFY(ran.load());
        // Going now returns although another object's block still runs on the queue.
    }
    QCOMPARE(others.finished(), 0);
    others.open();
    queue.waitUntilAllOperationsAreFinished();
    QCOMPARE(others.finished(), 1);
}

QTEST_MAIN(TestQueuedWork)
#include "tst_queuedwork.moc"

// A sheet's work on the queue its window shares: cancelling or waiting touches the sheet's own
// operations alone, and serial work runs in the order it was added.
#include "feedsettingscore/SheetOperations.h"
#include "platform/foundation/BlockOperation.h"
#include "platform/foundation/OperationQueue.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <semaphore>

class TestSheetOperations final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // With the shared queue held up, cancelling the sheet's work leaves another pane's alone.
    void cancelsOnlyItsOwn()
    {
        nvl::OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        std::binary_semaphore release(0);
        queue.addOperationWithBlock([&] { release.acquire(); });
        std::atomic<bool> sheetRan = false;
        std::atomic<bool> otherRan = false;
        SheetOperations sheet(queue);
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

    // Serial work on a queue that runs many at once still runs one after the other, in order.
    void serialRunsInOrder()
    {
        nvl::OperationQueue queue;
        queue.setMaxConcurrentOperationCount(4);
        SheetOperations sheet(queue, true);
        std::mutex mutex;
        QList<int> order;
        std::binary_semaphore release(0);
        sheet.addBlock([&] {
            release.acquire();
            const std::lock_guard lock(mutex);
            order.append(1);
        });
        for (int step = 2; step <= 4; ++step) {
            sheet.addBlock([&, step] {
                const std::lock_guard lock(mutex);
                order.append(step);
            });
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
};

QTEST_GUILESS_MAIN(TestSheetOperations)
#include "tst_sheetoperations.moc"

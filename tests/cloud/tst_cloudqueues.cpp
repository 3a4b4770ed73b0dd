// The coordinator's queues when an upload fails while change fetches wait behind it.

#include "CloudInstance.h"

#include "cloud/CloudRecordMapping.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "platform/cloudkit/SqliteCloudBackend.h"

#include <QTest>

using namespace nvl;
using namespace nvl::cloud;

class CloudQueuesTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    ManualClock m_clock{QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC)};

    static QList<NVLFetchRecordChangesOperation*> waitingFetches(NVLCloudDatabaseManager& cloud)
    {
        QList<NVLFetchRecordChangesOperation*> fetches;
        for (const auto& operation : cloud.operationQueue().operations()) {
            auto* fetch = dynamic_cast<NVLFetchRecordChangesOperation*>(operation.get());
            if (fetch && !fetch->isCancelled()) {
                fetches.append(fetch);
            }
        }
        return fetches;
    }

private Q_SLOTS:
    // A retryable upload failure takes the cloud offline; the fetches waiting behind it are
    // cancelled and one fetch of the private database stands for them; the change set goes out
    // when the cloud is back.
    void uploadFailureRequeuesOneFetch()
    {
        const auto path = m_directory.filePath(QStringLiteral("cloud.sqlite"));
        CloudInstance a(
            QStringLiteral("A"), m_clock, [path](const QString& clientID) -> std::unique_ptr<CloudDatabase> {
                auto opened = SqliteCloudBackend::open({path, QStringLiteral("alice"), clientID, RequestLimits{}});
                return opened ? std::move(*opened) : nullptr;
            });
        QVERIFY(a.load());
        auto* feed = a.addFeed(QStringLiteral("Feed"), {QStringLiteral("Item")});
        CloudInstance::pump(m_clock, {&a}, std::chrono::seconds(1));
        a.library()->setStoreInCloudDatabase(true);
        CloudInstance::pump(m_clock, {&a});
        QVERIFY(a.cloud().libraryChangeManager() && a.cloud().libraryChangeManager()->shouldProcessChanges());
        CloudInstance::pump(m_clock, {&a}, std::chrono::seconds(3)); // the first uploads' bookkeeping
        QCOMPARE(a.cloud().operationQueue().operationCount(), 0);

        using Operation = FaultInjectingCloudDatabase::Operation;
        const int fetchesBefore = a.faults().callCount(Operation::FetchDatabaseChanges);
        a.faults().hangNext(Operation::FetchDatabaseChanges, std::chrono::milliseconds(500));
        a.faults().failNext(Operation::ModifyRecords, FaultInjectingCloudDatabase::retryAfterError(5));
        a.cloud().fetchRecordChanges(false);
        QVERIFY(QTest::qWaitFor([&] { return a.cloud().cloudOperationInProgress(); }, 5000));
        a.set(feed, QStringLiteral("name"), QStringLiteral("Renamed"));
        a.save();
        m_clock.advance(NVLLibraryChangeManager::ProcessingDelay); // the upload waits behind the fetch
        a.cloud().fetchRecordChanges(QStringLiteral("N1"), DatabaseScope::Private);
        a.cloud().fetchRecordChanges(QStringLiteral("N2"), DatabaseScope::Private);
        a.cloud().fetchRecordChanges(false);
        // A plain request fetches both databases: the private and the shared one.
        QCOMPARE(waitingFetches(a.cloud()).size(), 6);

        // The queues stop on the upload's thread; the main thread then sets the timer.
        QVERIFY(QTest::qWaitFor([&] { return a.cloud().isRetryTimerPending(); }, 5000));
        QVERIFY(a.cloud().cloudOperationsAreSuspended());
        QCOMPARE(waitingFetches(a.cloud()).size(), 1);

        CloudInstance::pump(m_clock, {&a}, std::chrono::seconds(6));
        QVERIFY(!a.cloud().cloudOperationsAreSuspended());
        QVERIFY(waitingFetches(a.cloud()).isEmpty());
        // The private database was asked twice: by the fetch that ran first and by the one that
        // stands for those cancelled. None started between the upload's failure and going offline.
        QCOMPARE(a.faults().callCount(Operation::FetchDatabaseChanges), fetchesBefore + 2);
        auto reader = SqliteCloudBackend::open({path, QStringLiteral("alice"), QStringLiteral("reader"), {}});
        const RecordID id{QStringLiteral("Feed|") + feed->value(QStringLiteral("identifier")).toString(),
                          mapping::libraryZoneID()};
        QCOMPARE((*reader)->fetchRecords({id})->value(id)->value(QStringLiteral("name")).toString(),
                 QStringLiteral("Renamed"));
    }
};

QTEST_GUILESS_MAIN(CloudQueuesTest)

#include "tst_cloudqueues.moc"

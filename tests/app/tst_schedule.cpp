// The schedule of future items as the application runs it: a script dates an item in a running
// `nivolo` process and the feed goes out into its File Export folder when the item's minute has
// come; a launch with Shift held leaves the stored schedule alone, and the next ordinary launch
// publishes what it missed.
#include "ApplicationLauncher.h"
#include "FolderPublishing.h"
#include "NivoloProcess.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/ManualClock.h"
#include "publishing/NVLPublishingManager.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

class ScheduleTest final : public QObject {
    Q_OBJECT

    ApplicationLauncher m_launcher;

    struct ScheduledFeed {
        QString itemIdentifier;
        QString itemTitle;
    };

    // The library window imports a feed of three published items, which is set to go into the
    // folder as feed.xml and to publish its future items automatically; its first item's
    // identifier and title.
    static ScheduledFeed importScheduledFeed(NVLAppDelegate& delegate, const QString& folder)
    {
        NVLLibraryController* window = delegate.libraryController();
        window->importFeedFiles({QUrl::fromLocalFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"))});
        NVLFeed* feed = window->selectedFeed();
        if (!feed || feed->items().isEmpty()) {
            return {};
        }
        exportFeedToFolder(feed, folder, QUrl(QStringLiteral("https://example.org/harbour/")));
        feed->publishingSettings()->setFutureItemsAction(NVLFeedPublishingSettings::PublishAutomaticallyWhenDue);
        const NVLFeedItem* item = feed->items().first();
        return {item->identifier(), item->title()};
    }

    static QString containerLog()
    {
        QFile log(nvl::containerDirectory() + QStringLiteral("/Logs/Nivolo.log"));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static int nivoloctl(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.start(QStringLiteral(NIVOLOCTL_PATH), arguments);
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (output) {
            *output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        }
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

private Q_SLOTS:
    // `nivoloctl set-properties-on-item` gives an item of the running nivolo a date two seconds
    // ahead: its minute has begun, so the feed goes into the folder five seconds after the call,
    // with the item, and the log tells of the scheduled publish.
    void aScriptsDateIsPublishedInItsMinute()
    {
        QTemporaryDir site;
        ScheduledFeed scheduled;
        {
            auto delegate = m_launcher.launch();
            QVERIFY(delegate);
            scheduled = importScheduledFeed(*delegate, site.path());
            QVERIFY(!scheduled.itemIdentifier.isEmpty());
            QVERIFY(m_launcher.quit(*delegate));
        }
        const QString published = site.filePath(QStringLiteral("feed.xml"));

        QProcess application;
        QVERIFY(startNivoloUntilLoaded(application, QStringLiteral(NIVOLO_EXECUTABLE)));
        const auto end = qScopeGuard([&] { QVERIFY(endNivoloAsLogoutDoes(application)); });
        const QString item = QStringLiteral("item:") + scheduled.itemIdentifier;
        QTRY_COMPARE_WITH_TIMEOUT(nivoloctl({QStringLiteral("get"), item, QStringLiteral("title")}), 0, 20000);
        QVERIFY(!QFile::exists(published));

        const QDateTime date = QDateTime::currentDateTimeUtc().addSecs(2);
        QString answer;
        const int status =
            nivoloctl({QStringLiteral("set-properties-on-item"), QStringLiteral("item=") + scheduled.itemIdentifier,
                       QStringLiteral("pubDate=") + date.toString(Qt::ISODate)},
                      &answer);
        QVERIFY2(status == 0, qPrintable(answer));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(published), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(containerLog().contains(QStringLiteral("Publishing scheduled feed")), 10000);
        QVERIFY2(containerLog().contains(QStringLiteral("Scheduled publish operation for")),
                 qPrintable(containerLog()));
        QFile file(published);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray xml = file.readAll();
        QVERIFY2(xml.contains(scheduled.itemTitle.toUtf8()), xml.constData());
    }

    // An item due in ten minutes, the application quit, an hour gone: a launch with Shift held
    // publishes nothing and keeps the stored schedule; the next ordinary launch publishes the feed
    // five seconds after its start.
    void shiftAtLaunchHoldsTheSchedule()
    {
        QTemporaryDir site;
        const QString published = site.filePath(QStringLiteral("feed.xml"));
        nvl::ManualClock clock(QDateTime::currentDateTimeUtc());
        m_launcher.publishingClock = &clock;
        const auto reset = qScopeGuard([&] {
            m_launcher.publishingClock = nullptr;
            m_launcher.keyboardModifiers = {};
            m_launcher.interaction().alertAnswers.remove(QStringLiteral("quitWhileFeedsScheduledAlert"));
        });
        // "One or more feeds are scheduled to be published.": Quit Anyway.
        m_launcher.interaction().alertAnswers.insert(QStringLiteral("quitWhileFeedsScheduledAlert"), {0, false});
        // The process would have ended with its timers.
        const auto quitRun = [&](NVLAppDelegate& delegate) {
            const bool quit = m_launcher.quit(delegate);
            m_launcher.currentServices().publishingManager().holdSchedule();
            return quit;
        };
        {
            auto delegate = m_launcher.launch();
            QVERIFY(delegate);
            const ScheduledFeed scheduled = importScheduledFeed(*delegate, site.path());
            QVERIFY(!scheduled.itemIdentifier.isEmpty());
            NVLFeedItem* item = delegate->libraryController()->selectedFeed()->items().first();
            item->setPubDate(clock.now().addSecs(600));
            NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
            QTRY_VERIFY(publishing.scheduledFireDateForItem(item->objectID()));
            QVERIFY(quitRun(*delegate));
        }
        clock.advance(1h);

        m_launcher.keyboardModifiers = Qt::ShiftModifier;
        {
            QTest::ignoreMessage(QtInfoMsg, "Shift key held down at startup, will not refresh or schedule feeds");
            auto delegate = m_launcher.launch();
            QVERIFY(delegate);
            NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
            QVERIFY(publishing.isScheduleHeld());
            clock.advance(10s);
            QTest::qWait(200);
            QVERIFY(!publishing.feedsScheduled());
            QVERIFY(!publishing.isPublishOperationInProgress());
            QVERIFY(!QFile::exists(published));
            QVERIFY(quitRun(*delegate));
        }

        m_launcher.keyboardModifiers = {};
        auto delegate = m_launcher.launch();
        QVERIFY(delegate);
        NVLPublishingManager& publishing = m_launcher.currentServices().publishingManager();
        QCOMPARE(publishing.scheduledItemCount(), 1);
        clock.advance(4s);
        QTest::qWait(200);
        QVERIFY(!QFile::exists(published));
        clock.advance(1s);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(published), 20000);
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
        QVERIFY(!publishing.feedsScheduled());
        QVERIFY(quitRun(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runInPrivateFolders<ScheduleTest>(argc, argv);
}

#include "tst_schedule.moc"

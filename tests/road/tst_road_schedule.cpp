#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/ManualClock.h"
#include "publishing/NVLPublishingManager.h"

#include <QDateTimeEdit>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>

using namespace std::chrono_literals;

// A feed that publishes its future items automatically, an item dated a year ahead, and the
// application quit before that minute. Launched an hour after it with Shift held, it publishes
// nothing; the next ordinary launch publishes the missed item five seconds after its start. The
// schedule's clock is the test's.
class RoadScheduleTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

    // Quits as File ▸ Quit does, answering Quit Anyway when asked about the scheduled feeds; the
    // process would have ended with its timers.
    bool quitRun(NVLAppDelegate& delegate, bool asked = false)
    {
        if (asked) {
            QTimer::singleShot(0, [] {
                (void)RoadFinder::answerMessageBox(QStringLiteral("Quit Anyway"),
                                                   QStringLiteral("scheduled to be published"));
            });
        }
        const bool quit = m_application.quit(delegate);
        m_application.launcher().currentServices().publishingManager().holdSchedule();
        return quit;
    }

private Q_SLOTS:
    // | where                                   | typed / chosen                       | readers read             |
    // | first-run sheet ▸ Standard tile         | title, link, description             | channel                  |
    // | Settings ▸ Feed: File Export            | site folder, web address, file name  | the feed at the address  |
    // | Settings ▸ Future items                 | Publish automatically on their date  |                          |
    // | Item ▸ New Item                         | title, link, text; Automatic off,    |                          |
    // |                                         | Date's year up by one; Save to Feed  |                          |
    // | File ▸ Quit Anyway; after the date, a   | Shift held                           | nothing at the address   |
    // |   launch                                |                                      |                          |
    // | File ▸ Quit; an ordinary launch         |                                      | the item, 5 s after it   |
    void shiftAtLaunchHoldsTheSchedule()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("schedule"));
        QVERIFY(site.isValid());
        const QString published = site.folder + QStringLiteral("/feed.xml");
        nvl::ManualClock clock(QDateTime::currentDateTimeUtc());
        m_application.launcher().publishingClock = &clock;
        const auto reset = qScopeGuard([&] {
            m_application.launcher().publishingClock = nullptr;
            m_application.launcher().keyboardModifiers = {};
        });
        QString itemIdentifier;
        QDateTime due;
        {
            auto delegate = m_application.launch();
            QVERIFY(delegate);
            NVLLibraryController* library = delegate->libraryController();
            QWidget* window = m_application.typeFerryTimesWinterItem(library);
            ROAD(window);
            // Automatic off, then from that switch back into the date and up by a year.
            ROAD(RoadFinder::setChecked(QStringLiteral("Automatic"), false, window));
            auto* date = RoadFinder::find<QDateTimeEdit>(QStringLiteral("Date"), window);
            ROAD(date);
            const QDateTime shown = date->dateTime();
            for (const char* keys : {"Shift+Tab", "Home", "Tab", "Tab", "Up"}) {
                ROAD(RoadFinder::press(QKeySequence(QString::fromLatin1(keys)), window));
            }
            QCOMPARE(date->dateTime(), shown.addYears(1));
            ROAD(RoadApplication::saveToFeedAndClose(window));
            ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));
            ROAD(RoadFinder::choose(QStringLiteral("Future items"),
                                    QStringLiteral("Publish automatically on their date"), library));
            NVLFeedItem* item = library->selectedFeed()->items().value(0);
            QVERIFY(item);
            QCOMPARE(item->pubDate().toSecsSinceEpoch(), shown.addYears(1).toSecsSinceEpoch());
            due = item->pubDate();
            itemIdentifier = item->identifier();
            NVLPublishingManager& publishing = m_application.launcher().currentServices().publishingManager();
            QTRY_VERIFY_WITH_TIMEOUT(publishing.scheduledFireDateForItem(item->objectID()), 10000);
            QVERIFY(quitRun(*delegate, true));
        }
        clock.advanceTo(due.addSecs(3600));

        m_application.launcher().keyboardModifiers = Qt::ShiftModifier;
        {
            auto delegate = m_application.launch();
            QVERIFY(delegate);
            NVLPublishingManager& publishing = m_application.launcher().currentServices().publishingManager();
            clock.advance(10s);
            QTest::qWait(500);
            QVERIFY(!publishing.feedsScheduled());
            QVERIFY(!publishing.isPublishOperationInProgress());
            QVERIFY(!QFile::exists(published));
            QVERIFY(quitRun(*delegate));
        }

        m_application.launcher().keyboardModifiers = {};
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        NVLPublishingManager& publishing = m_application.launcher().currentServices().publishingManager();
        clock.advance(5s);
        QVERIFY(m_application.waitForPublishes(60000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(published), 20000);
        QTRY_VERIFY(!publishing.isPublishOperationInProgress());
        auto* item = dynamic_cast<NVLFeedItem*>(NVLLibraryObject::libraryObjectForEntityName(
            NVLFeedItem::entityName(), m_application.launcher().currentManager().mainContext(), itemIdentifier));
        QVERIFY(item);
        RoadChecker checker;
        QVERIFY2(checker.check(
                     site.url + QStringLiteral("/feed.xml"),
                     RoadApplication::ferryTimesExpectation(*item, QStringLiteral("https://ferry.example.org/winter"),
                                                            QStringLiteral("The last ferry leaves at six."))),
                 qPrintable(checker.report()));
        QVERIFY(quitRun(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadScheduleTest>(argc, argv);
}

#include "tst_road_schedule.moc"

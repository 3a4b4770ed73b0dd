#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLAppDelegate.h"
#include "app/NVLItemsController.h"
#include "app/NivoloProcess.h"
#include "itemeditor/NVLItemWindowManager.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"

#include <QDialog>
#include <QFile>
#include <QToolButton>

// A plain RSS feed written to a folder of this computer (File Export), and what a reader finds
// there; then a quit and a relaunch, which bring back the window as it was left.
class RoadRSSTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

    static QByteArray stateFileText()
    {
        QFile file(NVLAppDelegate::restorableStateFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    // | where                                   | typed / chosen                        | readers read | | first-run
    // sheet ▸ Standard tile         | title, link, description              | channel title, link, desc.    | | Item ▸
    // New Item                         | title, link, description              | item title, link, text; guid  | | | |
    // and date as saved             | | Settings ▸ Feed: File Export            | site folder (Choose…), web address,
    // | the feed at the web address   | |                                         | file name | | | toolbar Publish ▸
    // sheet ▸ Publish       |                                       |                               | | item row
    // selected, its window opened;   |                                       | after the relaunch: the feed  | | File ▸
    // Quit Nivolo; nivolo run again    |                                       | and item selected, the item's | | | |
    // window open                   |
    void rssToAFolder()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("rss"));
        QVERIFY(site.isValid());
        QString itemIdentifier;
        {
            auto delegate = m_application.launch();
            QVERIFY(delegate);
            QWidget* library = delegate->libraryController();
            // The cloud's first check settles while the first-run sheet shows; its question waits
            // for the first feed rather than cover the sheet.
            auto* sheet = library->findChild<QDialog*>(QStringLiteral("newFeedSheet"));
            QTRY_VERIFY(sheet && sheet->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(
                nvl::UserDefaults::standardUserDefaults().boolForKey(NVLAppDelegate::DidCheckForCloudDatabaseKey),
                20000);
            QTest::qWait(500);
            QVERIFY(!m_application.cloudQuestionAsked());
            QVERIFY(sheet->isVisible());
            QWidget* window = m_application.typeFerryTimesWinterItem(library);
            ROAD(window);
            ROAD(RoadApplication::saveToFeedAndClose(window));

            ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));
            ROAD(m_application.publishThroughTheSheet(library, 1));

            const NVLFeed* feed = delegate->libraryController()->selectedFeed();
            QVERIFY(feed);
            QCOMPARE(feed->items().size(), 1);
            const NVLFeedItem* item = feed->items().first();
            itemIdentifier = item->identifier();
            const QJsonObject expected =
                RoadApplication::ferryTimesExpectation(*item, QStringLiteral("https://ferry.example.org/winter"),
                                                       QStringLiteral("The last ferry leaves at six."));
            RoadChecker checker;
            QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));

            // The item selected in its list and open in its window when Nivolo quits.
            ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Items"), library)));
            ROAD(RoadFinder::clickItem(QStringLiteral("Winter timetable"), library, 2));
            ROAD(RoadFinder::waitForWindow(QStringLiteral("Winter timetable")));
            ROAD(RoadFinder::chooseMenu({QStringLiteral("File"), QStringLiteral("Quit Nivolo")}, library));
            QTRY_VERIFY_WITH_TIMEOUT(m_application.launcher().hasExited(), 10000);
        }

        // The next nivolo restores the window from the settings on disk and writes it back when it
        // ends: a line it does not know is gone from the file afterwards.
        {
            QFile state(NVLAppDelegate::restorableStateFilePath());
            QVERIFY(state.open(QIODevice::Append));
            state.write("RoadRelaunchMarker=1\n");
        }
        QVERIFY(runNivoloOnce(QStringLiteral(NIVOLO_EXECUTABLE)));
        QVERIFY2(!stateFileText().contains("RoadRelaunchMarker"), stateFileText().constData());

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        NVLLibraryController* library = delegate->libraryController();
        QVERIFY(library->selectedFeed());
        QCOMPARE(library->selectedFeed()->channel()->title(), QStringLiteral("Ferry Times"));
        const QList<NVLFeedItem*> selected = library->itemsController()->selectedItems();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first()->identifier(), itemIdentifier);
        QWidget* window = RoadFinder::waitForWindow(QStringLiteral("Winter timetable"));
        ROAD(window);
        QCOMPARE(delegate->itemWindowManager()->numberOfWindows(), 1);
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+W")), window));
        ROAD(RoadFinder::waitUntilClosed(window));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadRSSTest>(argc, argv);
}

#include "tst_road_rss.moc"

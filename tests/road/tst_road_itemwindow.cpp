#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLAppDelegate.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QLineEdit>

// The item window's own keys on a path to the reader: a mistake in one row taken back with Ctrl+Z
// typed in another, and what the reader finds is the edit as corrected.
class RoadItemWindowTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

private Q_SLOTS:
    // | where                            | typed / chosen                       | readers read         |
    // | first-run sheet ▸ Standard tile  | title, link, description             | channel              |
    // | Item ▸ New Item                  | title, link, description             | item title, text     |
    // | item window ▸ Link               | a wrong link, left with Tab          |                      |
    // | item window ▸ Title              | Ctrl+Z, Ctrl+Shift+Z, Ctrl+Z         | the first link       |
    // | Settings ▸ Feed: File Export     | site folder, web address             | the feed at the URL  |
    void undoFromTheKeysReachesTheReader()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("itemwindow-undo"));
        QVERIFY(site.isValid());
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        QWidget* window = m_application.typeFerryTimesWinterItem(library);
        ROAD(window);
        // A person pauses before the next field: the typing ends with the turn, one undo step.
        QTest::qWait(100);
        ROAD(RoadFinder::type(QStringLiteral("Link"), QStringLiteral("https://ferry.example.org/summer"), window));
        // In the title row, the keys take back the link's edit, not the title's own typing.
        ROAD(RoadFinder::click(QStringLiteral("Title"), window));
        auto* link = RoadFinder::find<QLineEdit>(QStringLiteral("Link"), window);
        ROAD(link);
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+Z")), window));
        QTRY_COMPARE(link->text(), QStringLiteral("https://ferry.example.org/winter"));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+Shift+Z")), window));
        QTRY_COMPARE(link->text(), QStringLiteral("https://ferry.example.org/summer"));
        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+Z")), window));
        QTRY_COMPARE(link->text(), QStringLiteral("https://ferry.example.org/winter"));
        QCOMPARE(RoadFinder::find<QLineEdit>(QStringLiteral("Title"), window)->text(),
                 QStringLiteral("Winter timetable"));
        ROAD(RoadApplication::saveToFeedAndClose(window));

        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));
        ROAD(m_application.publishThroughTheSheet(library, 1));
        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->items().size(), 1);
        const NVLFeedItem* item = feed->items().first();
        const QJsonObject expected = RoadApplication::ferryTimesExpectation(
            *item, QStringLiteral("https://ferry.example.org/winter"), QStringLiteral("The last ferry leaves at six."));
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadItemWindowTest>(argc, argv);
}

#include "tst_road_itemwindow.moc"

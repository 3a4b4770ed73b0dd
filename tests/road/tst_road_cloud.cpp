/*
 * Drives the application through its own windows, from importing a three-item feed file to
 * publishing, and then reads the result back three ways: from the web address, as raw bytes in the
 * site folder, and from the item objects in memory. A single test slot runs every step in
 * sequence, and each relies on the state the last one left: the imported library, then the export
 * target, then the finished cloud pass, then the published file.
 */
#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QFile>
#include <QJsonArray>

// A library put into Cloud Sync after its feed was made: the first upload and the first download
// go over every item, and the feed still publishes as it did.
class RoadCloudTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

    // Link and guid get the same address, so page "tides" becomes the last path segment of both. A
    // guid made anew on import or during the sync would no longer match.
    static QJsonObject expectedItem(const QString& title, const QString& page)
    {
        const QString address = QStringLiteral("https://example.org/harbour/") + page;
        return {{QStringLiteral("title"), title}, {QStringLiteral("link"), address}, {QStringLiteral("guid"), address}};
    }

private Q_SLOTS:
    // | where                                      | typed / chosen                  | readers read              |
    // | first-run sheet ▸ Import Feed File…        | three-items.xml (no sources)    | three items               |
    // | Settings ▸ Feed: File Export               | site folder, web address, name  | the feed at the address   |
    // | Ctrl+, ▸ General ▸ Keep the library in     | Use Cloud Sync                  |                           |
    // |   Cloud Sync                               |                                 |                           |
    // | toolbar Publish ▸ sheet ▸ Publish          |                                 | titles, links, guids; no  |
    // |                                            |                                 | source element            |
    void cloudLibraryStillPublishes()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("cloud"));
        QVERIFY(site.isValid());
        auto delegate = m_application.launch();
        QVERIFY(delegate);
        NVLLibraryController* library = delegate->libraryController();
        {
            // The answer has to be in place before the click that brings the dialog up. The block
            // ends the handle's life once the dialog is answered.
            const auto dialog =
                RoadFinder::answerFileDialog(QStringLiteral(NIVOLO_TEST_DATA_DIR "/app/three-items.xml"));
            ROAD(RoadFinder::click(QStringLiteral("Import Feed File…")));
            ROAD(RoadFinder::waitForAnswer(dialog));
        }
        ROAD(RoadFinder::waitForWindow(QStringLiteral("Harbour Notes — Nivolo")));
        // site.url has no slash at its end: one is added here for the export, and the check below
        // adds its own before feed.xml.
        ROAD(RoadApplication::exportToSiteFolder(library, site.folder, site.url + u'/'));

        ROAD(RoadFinder::press(QKeySequence(QStringLiteral("Ctrl+,")), library));
        QWidget* preferences = RoadFinder::waitForWindow(QStringLiteral("Settings — General"));
        ROAD(preferences);
        ROAD(RoadFinder::click(QStringLiteral("Keep the library in Cloud Sync"), preferences));
        ROAD(RoadFinder::answerMessageBox(QStringLiteral("Use Cloud Sync"), QStringLiteral("start using Cloud Sync")));
        const NVLLibrary* cloudLibrary = m_application.launcher().currentManager().library();
        // All three flags must hold at once within 30 seconds. Publishing sooner would test a
        // library still in the middle of its first pass.
        QTRY_VERIFY_WITH_TIMEOUT(cloudLibrary->firstCloudStoreCompleted() && cloudLibrary->firstCloudFetchCompleted() &&
                                     cloudLibrary->firstSharedRecordFetchCompleted(),
                                 30000);
        ROAD(RoadFinder::press(QKeySequence(Qt::Key_Escape), preferences));
        ROAD(RoadFinder::waitUntilClosed(preferences));

        ROAD(m_application.publishThroughTheSheet(library, 1));
        // The count is stated apart from the list, so an item doubled by the upload or download
        // shows as 4 instead of 3.
        const QJsonObject expected{
            {QStringLiteral("item_count"), 3},
            {QStringLiteral("channel"), QJsonObject{{QStringLiteral("title"), QStringLiteral("Harbour Notes")}}},
            {QStringLiteral("items"),
             QJsonArray{expectedItem(QStringLiteral("Tides for the week"), QStringLiteral("tides")),
                        expectedItem(QStringLiteral("The ferry timetable changes"), QStringLiteral("ferry")),
                        expectedItem(QStringLiteral("Lighthouse open day"), QStringLiteral("lighthouse"))}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        // The expected object has no entry for a source element, so its absence is checked on the
        // file's bytes. Leaving the tag open in the search also catches one with attributes.
        QFile published(site.folder + QStringLiteral("/feed.xml"));
        QVERIFY(published.open(QIODevice::ReadOnly));
        QVERIFY(!published.readAll().contains("<source"));
        // A null name is stricter than an empty one: a round trip that turned "no source" into an
        // empty string fails here, with the item's title as the message.
        for (const NVLFeedItem* item : library->selectedFeed()->items()) {
            QVERIFY2(item->sourceName().isNull(), qPrintable(item->title()));
        }
        // A failed QVERIFY returns from the slot at once, so this quit is reached only when the
        // checks before it have passed.
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadCloudTest>(argc, argv);
}

#include "tst_road_cloud.moc"

#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>

#include <memory>

// A feed published to a new WebDAV server, whose collection is empty: the feed's folder is not
// there yet, and the publish makes it.
class RoadWebDAVTest final : public QObject {
    Q_OBJECT

    // One per path: its Cloud Sync answerer counts the questions of that path only.
    std::unique_ptr<RoadApplication> m_application;
    QTemporaryDir m_files;
    std::unique_ptr<QTemporaryDir> m_home;

private Q_SLOTS:
    // Each path starts as a new user's: no library, the first-run sheet.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        usePrivateFolders(*m_home);
        m_application = std::make_unique<RoadApplication>();
    }

    void feedIntoAnEmptyCollection_data()
    {
        QTest::addColumn<bool>("podcast");
        // A standard feed's server is made with the feed; its fields must reach that object.
        QTest::newRow("standard feed") << false;
        QTest::newRow("podcast") << true;
    }

    // | where                                 | typed / chosen                        | clients read                  |
    // | first-run sheet ▸ Standard or Podcast | (artwork,) title, link, description   | channel title, artwork bytes  |
    // | Item ▸ New Item                       | title                                 | item title; guid              |
    // | Settings ▸ Feed: WebDAV               | an empty collection, user, password   | the feed at podcast/show/ of  |
    // |                                       | kept in the keyring, folder           | the web address               |
    // |                                       | "podcast/show", web address           |                               |
    // | toolbar Publish ▸ sheet               | (the folder made on the server; the   | the artwork in that folder    |
    // |                                       | kept password used, never asked for)  |                               |
    void feedIntoAnEmptyCollection()
    {
        QFETCH(bool, podcast);
        ROAD_REQUIRE_SERVERS({"keychain", "http", "webdav"});
        // The collection is the site's folder, which the HTTP server serves to the clients.
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("webdav"));
        QVERIFY(site.isValid());
        const QString name = QFileInfo(site.folder).fileName();
        QVERIFY(QFile::link(site.folder, qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT") + u'/' + name));
        QVERIFY(QDir(site.folder).isEmpty());

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        const QString artwork = m_files.filePath(QStringLiteral("cover.png"));
        if (podcast) {
            QVERIFY(RoadFiles::makeArtwork(artwork));
            ROAD(m_application->createHarbourNotes(artwork));
        } else {
            ROAD(m_application->createStandardFeed(QStringLiteral("Harbour Notes"),
                                                   QStringLiteral("https://harbour.example.org/"),
                                                   QStringLiteral("Tides, ferries and the harbour.")));
        }
        // The Cloud Sync question comes after the first feed and would take the keyboard.
        QVERIFY(m_application->waitForCloudQuestion());
        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Sourdough starters"));
        ROAD(window);
        ROAD(RoadApplication::saveToFeedAndClose(window));

        ROAD(RoadApplication::setUpFeedServer(
            library, QStringLiteral("WebDAV"),
            {{QStringLiteral("Folder"), QStringLiteral("podcast/show")},
             {QStringLiteral("File name"), QStringLiteral("Harbour_Notes.xml")},
             {QStringLiteral("Address"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + u'/' + name + u'/'},
             {QStringLiteral("User name"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER")},
             {QStringLiteral("Password"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD")},
             {QStringLiteral("Web address"), site.url + u'/'}}));
        // The password is in the keyring: asking for it again is a fault.
        int prompts = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++prompts;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        // The sheet lists the feed (and a podcast's artwork); a show's first publish offers the
        // directory.
        ROAD(m_application->publishThroughTheSheet(library, podcast ? 2 : 1));
        QCOMPARE(prompts, 0);
        if (podcast) {
            ROAD(RoadFinder::answerMessageBox(QStringLiteral("Don't Submit"), QStringLiteral("has been published.")));
        }

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->items().size(), 1);
        const NVLFeedItem* item = feed->items().first();
        QJsonObject channel =
            RoadChecker::channel(QStringLiteral("Harbour Notes"), QStringLiteral("https://harbour.example.org/"),
                                 QStringLiteral("Tides, ferries and the harbour."));
        if (podcast) {
            channel.insert(QStringLiteral("artwork"),
                           QJsonObject{{QStringLiteral("url"), site.url + QStringLiteral("/podcast/show/cover.png")},
                                       {QStringLiteral("sha256"), RoadChecker::sha256OfFile(artwork)}});
        }
        const QJsonObject expected{
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"), channel},
            {QStringLiteral("items"), QJsonArray{QJsonObject{
                                          {QStringLiteral("title"), QStringLiteral("Sourdough starters")},
                                          {QStringLiteral("guid"), item->guid()},
                                      }}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/podcast/show/Harbour_Notes.xml"), expected),
                 qPrintable(checker.report()));
        QVERIFY(m_application->quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadWebDAVTest>(argc, argv);
}

#include "tst_road_webdav.moc"

#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextEdit>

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

    // | where                                 | typed / chosen                        | clients read                  |
    // | first-run sheet ▸ Standard tile       | title, link, description              | channel                       |
    // | Settings ▸ Feed: WebDAV               | collection, user, password typed with | the feed at the web address   |
    // |                                       | "Keep the password in the keyring" off|                               |
    // | toolbar Publish ▸ sheet               | (no password prompt)                  |                               |
    // | Item ▸ New Item; Item ▸ Upload and    | title; tides.pdf, the sheet's OK      | the file on the server, by    |
    // | Insert…                               | (the password this run holds)         | SHA-256; the item's link to it|
    // | toolbar Publish ▸ sheet               |                                       | in its description            |
    void uploadAndInsertWithThePasswordNotKept()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "webdav"});
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("webdavupload"));
        QVERIFY(site.isValid());
        const QString name = QFileInfo(site.folder).fileName();
        QVERIFY(QFile::link(site.folder, qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT") + u'/' + name));
        const QString pdf = m_files.filePath(QStringLiteral("tides.pdf"));
        {
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.4\n% High water 12:04, low water 18:17\n%%EOF\n");
        }

        auto delegate = m_application->launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application->createStandardFeed(QStringLiteral("Ferry Notes"), QStringLiteral("https://ferry.example/"),
                                               QStringLiteral("Crossings and tides.")));
        QVERIFY(m_application->waitForCloudQuestion());
        ROAD(RoadApplication::setUpFeedServer(
            library, QStringLiteral("WebDAV"),
            {{QStringLiteral("File name"), QStringLiteral("feed.xml")},
             {QStringLiteral("Address"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + u'/' + name + u'/'},
             {QStringLiteral("User name"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER")},
             {QStringLiteral("Web address"), site.url + u'/'}}));
        QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
        ROAD(feedSection);
        ROAD(RoadFinder::setChecked(QStringLiteral("Keep the password in the keyring"), false, feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Password"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD"),
                              feedSection));
        int prompts = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++prompts;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        ROAD(m_application->publishThroughTheSheet(library, 1));

        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Winter timetable"));
        ROAD(window);
        ROAD(RoadFinder::click(RoadFinder::find(QStringLiteral("Item Description"), window)));
        const auto dialog = RoadFinder::answerFileDialog(pdf);
        ROAD(RoadFinder::chooseMenu({QStringLiteral("Item"), QStringLiteral("Upload and Insert…")}, window));
        ROAD(RoadFinder::waitForAnswer(dialog));
        QWidget* sheet = RoadFinder::waitForWindowShowing(QStringLiteral("Upload File"));
        ROAD(sheet);
        ROAD(RoadFinder::click(QStringLiteral("OK"), sheet));
        const QString uploaded = site.folder + QStringLiteral("/tides.pdf");
        QVERIFY2(QTest::qWaitFor([&] { return QFileInfo(uploaded).size() == QFileInfo(pdf).size(); }, 20000),
                 "The file never reached the server.");
        QCOMPARE(RoadChecker::sha256OfFile(uploaded), RoadChecker::sha256OfFile(pdf));
        // The link goes in once the upload sheet has ended.
        QWidget* description = RoadFinder::find(QStringLiteral("Item Description"), window);
        ROAD(description);
        const auto shown = [description] {
            if (const auto* rich = qobject_cast<const QTextEdit*>(description)) {
                return rich->toPlainText();
            }
            const auto* plain = qobject_cast<const QPlainTextEdit*>(description);
            return plain ? plain->toPlainText() : QString();
        };
        QVERIFY2(QTest::qWaitFor([&] { return shown().contains(QStringLiteral("tides.pdf")); }, 10000),
                 qPrintable(shown()));
        ROAD(RoadApplication::saveToFeedAndClose(window));
        ROAD(m_application->publishThroughTheSheet(library, 1));
        QCOMPARE(prompts, 0);

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->items().size(), 1);
        const QJsonObject expected{
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Ferry Notes"), QStringLiteral("https://ferry.example/"),
                                  QStringLiteral("Crossings and tides."))},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("title"), QStringLiteral("Winter timetable")},
                 {QStringLiteral("guid"), feed->items().first()->guid()},
                 {QStringLiteral("description_html_contains"),
                  QJsonArray{QStringLiteral("href=\"") + site.url + QStringLiteral("/tides.pdf\"")}},
             }}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application->quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadWebDAVTest>(argc, argv);
}

#include "tst_road_webdav.moc"

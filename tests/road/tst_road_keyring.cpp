#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "feedsettings/framework/NVLFeedSectionView.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

// A secret kept in the keyring is found by the publish whatever was typed after it: a change of
// what names its keyring item (the S3 endpoint, the user name) takes the secret along.
class RoadKeyringTest final : public QObject {
    Q_OBJECT

    // One per path: its Cloud Sync answerer counts the questions of that path only.
    std::unique_ptr<RoadApplication> m_application;
    std::unique_ptr<QTemporaryDir> m_home;

    // Publishes through the toolbar's Publish (the feed has no confirmation) and answers whether
    // it ended without an error and without asking for the secret.
    bool publishWithoutPrompt(QWidget* library)
    {
        int prompts = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++prompts;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        if (!RoadFinder::click(QStringLiteral("Publish"), library) || !m_application->waitForPublishes()) {
            return RoadFinder::fail(QStringLiteral("The publish never ended:\n") + m_application->publishLog());
        }
        if (prompts != 0 || m_application->publishLog().contains(QStringLiteral("ended with error"))) {
            return RoadFinder::fail(QStringLiteral("%1 prompts; the publish log:\n").arg(prompts) +
                                    m_application->publishLog());
        }
        return true;
    }

    bool publishThroughTheSheetWithoutPrompt(QWidget* library)
    {
        int prompts = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++prompts;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        if (!m_application->publishThroughTheSheet(library, 1)) {
            return false;
        }
        return prompts == 0 || RoadFinder::fail(QStringLiteral("The kept password was asked for."));
    }

private Q_SLOTS:
    // Each path starts as a new user's: no library, the first-run sheet.
    void init()
    {
        m_home = std::make_unique<QTemporaryDir>();
        usePrivateFolders(*m_home);
        m_application = std::make_unique<RoadApplication>();
    }

    // | where                                   | typed / chosen                          | readers read         |
    // | first-run sheet ▸ Standard tile         | title, link, description                | channel              |
    // | Settings ▸ Feed: S3                     | access key, secret key kept in the      | the feed at the      |
    // |                                         | keyring, then Options…: custom endpoint | bucket's address     |
    // |                                         | over http; bucket, web address, file    |                      |
    // | toolbar Publish                         | no prompt; again after a relaunch       |                      |
    void secretTypedBeforeTheEndpoint()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "s3"});
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT");
        const QString bucket =
            QStringLiteral("keyring-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QVERIFY(RoadApplication::makeS3Bucket(endpoint, bucket));
        const QString site = QStringLiteral("http://%1/%2").arg(endpoint, bucket);
        const QJsonObject expected{
            {QStringLiteral("item_count"), 0},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Dry Dock"), QStringLiteral("https://drydock.example/"),
                                  QStringLiteral("Hulls out of the water."))},
            {QStringLiteral("items"), QJsonArray{}},
        };
        {
            auto delegate = m_application->launch();
            QVERIFY(delegate);
            QWidget* library = delegate->libraryController();
            ROAD(m_application->createStandardFeed(QStringLiteral("Dry Dock"),
                                                   QStringLiteral("https://drydock.example/"),
                                                   QStringLiteral("Hulls out of the water.")));
            QVERIFY(m_application->waitForCloudQuestion());
            ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library)));
            QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
            ROAD(feedSection);
            ROAD(RoadApplication::setUpS3(feedSection, bucket, true, site + u'/', QStringLiteral("feed.xml"), true));
            ROAD(publishWithoutPrompt(library));
            RoadChecker checker;
            QVERIFY2(checker.check(site + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
            QVERIFY(m_application->quit(*delegate));
        }
        // A new run holds no secret in memory: only the keyring's is there.
        auto delegate = m_application->launch();
        QVERIFY(delegate);
        ROAD(publishWithoutPrompt(delegate->libraryController()));
        QVERIFY(m_application->quit(*delegate));
    }

    // | where                                   | typed / chosen                          | readers read         |
    // | first-run sheet ▸ Standard tile         | title, link, description                | channel              |
    // | Settings ▸ Feed: WebDAV                 | address, user name "dav", password kept | the feed at the web  |
    // |                                         | in the keyring, user name corrected to  | address              |
    // |                                         | the account's; folder, web address      |                      |
    // | toolbar Publish ▸ sheet ▸ Publish       | no prompt; again after a relaunch       |                      |
    void passwordKeptBeforeTheUserNameIsCorrected()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "webdav"});
        // The collection is the site's folder, which the HTTP server serves to the readers.
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("keyring"));
        QVERIFY(site.isValid());
        const QString name = QFileInfo(site.folder).fileName();
        QVERIFY(QFile::link(site.folder, qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT") + u'/' + name));
        const QJsonObject expected{
            {QStringLiteral("item_count"), 0},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Slip Log"), QStringLiteral("https://slip.example/"),
                                  QStringLiteral("Who came in, who went out."))},
            {QStringLiteral("items"), QJsonArray{}},
        };
        const QString feedURL = site.url + QStringLiteral("/log/feed.xml");
        {
            auto delegate = m_application->launch();
            QVERIFY(delegate);
            QWidget* library = delegate->libraryController();
            ROAD(m_application->createStandardFeed(QStringLiteral("Slip Log"), QStringLiteral("https://slip.example/"),
                                                   QStringLiteral("Who came in, who went out.")));
            QVERIFY(m_application->waitForCloudQuestion());
            ROAD(RoadApplication::setUpFeedServer(
                library, QStringLiteral("WebDAV"),
                {{QStringLiteral("Address"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + u'/' + name + u'/'},
                 {QStringLiteral("User name"), QStringLiteral("dav")},
                 {QStringLiteral("Password"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD")},
                 {QStringLiteral("User name"), qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER")},
                 {QStringLiteral("Folder"), QStringLiteral("log")},
                 {QStringLiteral("File name"), QStringLiteral("feed.xml")},
                 {QStringLiteral("Web address"), site.url + u'/'}}));
            ROAD(publishThroughTheSheetWithoutPrompt(library));
            RoadChecker checker;
            QVERIFY2(checker.check(feedURL, expected), qPrintable(checker.report()));
            QVERIFY(m_application->quit(*delegate));
        }
        QVERIFY(QFile::remove(site.folder + QStringLiteral("/log/feed.xml")));
        // A new run holds no password in memory: only the keyring's is there.
        auto delegate = m_application->launch();
        QVERIFY(delegate);
        ROAD(publishThroughTheSheetWithoutPrompt(delegate->libraryController()));
        RoadChecker checker;
        QVERIFY2(checker.check(feedURL, expected), qPrintable(checker.report()));
        QVERIFY(m_application->quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadKeyringTest>(argc, argv);
}

#include "tst_road_keyring.moc"

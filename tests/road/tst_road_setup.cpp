/*
 * Runs one publish scenario twice through the real windows, once for each value of the keep flag.
 * Each pass makes its own bucket on the S3 test server, fills in the Publish Setup sheet, presses
 * Publish and then reads the feed back from its web address. Both passes share one application
 * object, so the second can start from the library the first one left.
 */
#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"

#include <QJsonArray>
#include <QRandomGenerator>

// What is typed in Publish Setup is what the publish uses: an S3 secret key typed there, kept in
// the keyring or only for this run, publishes at once, with no prompt.
class RoadSetupTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;

private Q_SLOTS:
    // Qt Test pairs this with the slot of the same name without "_data" and runs that slot once
    // for each row.
    void secretTypedInPublishSetupPublishes_data()
    {
        QTest::addColumn<bool>("keep");
        QTest::newRow("kept in the keyring") << true;
        QTest::newRow("not kept") << false;
    }

    // | where                                   | typed / chosen                          | readers read         |
    // | first-run sheet ▸ Standard tile         | title, link, description                | channel              |
    // | Feed ▸ Publish Setup… ▸ Feed Settings   | S3: endpoint (Server options), access   |                      |
    // |                                         | key, secret key (kept or not), bucket,  |                      |
    // |                                         | web address, file name; Save            |                      |
    // | toolbar Publish                         | no prompt                               | the feed at the web  |
    // |                                         |                                         | address              |
    void secretTypedInPublishSetupPublishes()
    {
        QFETCH(bool, keep);
        ROAD_REQUIRE_SERVERS({"keychain", "http", "s3"});
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT");
        // The number is padded to eight hex digits, so 48879 gives "setup-0000beef". With a new
        // name for each row, a feed.xml left by the other row can't satisfy the check.
        const QString bucket =
            QStringLiteral("setup-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QVERIFY(RoadApplication::makeS3Bucket(endpoint, bucket));
        // The endpoint comes without a scheme, and the bucket is the first part of the path. There
        // is no slash at the end: the uses below add their own.
        const QString site = QStringLiteral("http://%1/%2").arg(endpoint, bucket);

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        // The welcome window may not come up once a feed exists. The row then goes on with that
        // feed, which is why both rows expect the same channel.
        if (RoadFinder::waitForWindow(QStringLiteral("Welcome to Nivolo"), 2000)) {
            ROAD(m_application.createStandardFeed(QStringLiteral("Slipway Log"),
                                                  QStringLiteral("https://slipway.example/"),
                                                  QStringLiteral("Boats in and out.")));
            QVERIFY(m_application.waitForCloudQuestion());
        }
        ROAD(RoadFinder::chooseMenu({QStringLiteral("Feed"), QStringLiteral("Publish Setup…")}, library));
        QWidget* sheet = RoadFinder::waitForWindow(QStringLiteral("Publish Setup"));
        ROAD(sheet);
        QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed Settings"), sheet);
        ROAD(feedSection);
        ROAD(RoadApplication::setUpS3(feedSection, bucket, keep, site + u'/', QStringLiteral("feed.xml")));
        ROAD(RoadFinder::click(QStringLiteral("Save"), sheet));
        ROAD(RoadFinder::waitUntilClosed(sheet));

        int passwordQuestions = 0;
        // Set up before Publish is clicked, so that an early prompt is counted too. Cancel keeps
        // an unexpected prompt from holding up the run, and the count then fails the test.
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++passwordQuestions;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        ROAD(RoadFinder::click(QStringLiteral("Publish"), library));
        QVERIFY(m_application.waitForPublishes());
        QVERIFY2(!m_application.publishLog().contains(QStringLiteral("ended with error")),
                 qPrintable(m_application.publishLog()));
        QCOMPARE(passwordQuestions, 0);

        // No item was ever added, so the published feed holds its channel and an empty list.
        const QJsonObject expected{
            {QStringLiteral("item_count"), 0},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Slipway Log"), QStringLiteral("https://slipway.example/"),
                                  QStringLiteral("Boats in and out."))},
            {QStringLiteral("items"), QJsonArray{}}};
        RoadChecker checker;
        QVERIFY2(checker.check(site + QStringLiteral("/feed.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadSetupTest>(argc, argv);
}

#include "tst_road_setup.moc"

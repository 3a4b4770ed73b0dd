#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFiles.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

// A podcast published over SFTP, then moved to an S3 bucket in the Settings tab: the next publish
// puts every file in the bucket, and the feed there names the bucket only.
class RoadMoveServerTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;
    QTemporaryDir m_files;

    QString file(const QString& name) const { return m_files.filePath(name); }

    // The bucket, as a person has it before choosing it, made with curl's own signing.
    static bool makeBucket(const QString& bucket)
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sSf"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                    QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"), QStringLiteral("--user"),
                    qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY") + u':' +
                        qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY"),
                    QStringLiteral("-H"),
                    QStringLiteral("x-amz-content-sha256: "
                                   "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"),
                    QStringLiteral("-X"), QStringLiteral("PUT"),
                    QStringLiteral("http://%1/%2").arg(qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"), bucket)});
        return curl.waitForFinished(30000) && curl.exitCode() == 0;
    }

    static QByteArray download(const QString& url)
    {
        QProcess curl;
        curl.start(QStringLiteral("curl"), {QStringLiteral("-sSf"), url});
        return curl.waitForFinished(30000) && curl.exitCode() == 0 ? curl.readAllStandardOutput() : QByteArray();
    }

    QJsonObject expectedShow(const QString& base) const
    {
        QJsonObject channel =
            RoadChecker::channel(QStringLiteral("Harbour Notes"), QStringLiteral("https://harbour.example.org/"),
                                 QStringLiteral("Tides, ferries and the harbour."));
        channel.insert(
            QStringLiteral("artwork"),
            QJsonObject{{QStringLiteral("url"), base + QStringLiteral("/cover.png")},
                        {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(QStringLiteral("cover.png")))}});
        return {
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"), channel},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("title"), QStringLiteral("Spring tides")},
                 {QStringLiteral("enclosure"),
                  QJsonObject{{QStringLiteral("url"), base + QStringLiteral("/one.mp3")},
                              {QStringLiteral("type"), QStringLiteral("audio/mpeg")},
                              {QStringLiteral("length"), QFileInfo(file(QStringLiteral("one.mp3"))).size()},
                              {QStringLiteral("sha256"), RoadChecker::sha256OfFile(file(QStringLiteral("one.mp3")))}}},
             }}},
        };
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        QVERIFY2(MediaFixtures::haveTools(), "ffmpeg and ffprobe are needed (scripts/install-deps.sh)");
    }

    // | where                                  | typed / chosen                          | clients read             |
    // | first-run sheet ▸ Podcast tile         | artwork, title, link, description, ...  | channel title, artwork   |
    // | Item ▸ New Item                        | title, Choose File to Upload… one.mp3   | enclosure                |
    // | Settings ▸ Feed: SFTP; Publish ▸ sheet | address, port, user, password, folder   | the feed over SFTP       |
    // | Settings ▸ Feed: S3                    | access key, secret, bucket, web address | the feed in the bucket:  |
    // | Options… ▸ custom endpoint, no https   | the test store's endpoint               | artwork and enclosure in |
    // | toolbar Publish ▸ sheet: 3 files       |                                         | the bucket, by their SHA |
    void feedMovedFromSFTPToS3()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "sftp", "s3"});
        QVERIFY(RoadFiles::makeShow(QDir(m_files.path())));
        const RoadChecker::Site site = RoadChecker::makeSite(QStringLiteral("move"));
        QVERIFY(site.isValid());
        const QString bucket =
            QStringLiteral("road-move-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QVERIFY(makeBucket(bucket));
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT");
        const QString bucketURL = QStringLiteral("http://%1/%2").arg(endpoint, bucket);

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(m_application.publishShowOverSFTP(library, m_files.path(), site.folder, site.url + u'/'));
        RoadChecker checker;
        QVERIFY2(checker.check(site.url + QStringLiteral("/feed.xml"), expectedShow(site.url)),
                 qPrintable(checker.report()));

        // The same feed moved to the bucket: the store's endpoint first, then the secret, which the
        // keyring keeps under that endpoint.
        ROAD(RoadApplication::setUpFeedServer(
            library, QStringLiteral("S3"),
            {{QStringLiteral("Access key ID"), qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY")},
             {QStringLiteral("Bucket"), bucket}}));
        bool optionsSaved = false;
        const auto options = RoadFinder::whenShown(QStringLiteral("Amazon S3 Server Options"), [&](QWidget* sheet) {
            optionsSaved = RoadFinder::type(QStringLiteral("Custom endpoint"), endpoint, sheet) &&
                           RoadFinder::setChecked(QStringLiteral("Connect with https"), false, sheet) &&
                           RoadFinder::click(QStringLiteral("Save"), sheet);
        });
        QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
        ROAD(feedSection);
        ROAD(RoadFinder::click(QStringLiteral("Options…"), feedSection));
        QTRY_VERIFY_WITH_TIMEOUT(optionsSaved, 10000);
        ROAD(RoadApplication::setUpFeedServer(
            library, QStringLiteral("S3"),
            {{QStringLiteral("Secret access key"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY")},
             {QStringLiteral("Web address"), bucketURL + u'/'}}));

        // Every file goes up again: the sheet lists the feed, the artwork and the audio.
        ROAD(m_application.publishThroughTheSheet(library, 3));
        QVERIFY2(checker.check(bucketURL + QStringLiteral("/feed.xml"), expectedShow(bucketURL)),
                 qPrintable(checker.report()));
        const QByteArray feed = download(bucketURL + QStringLiteral("/feed.xml"));
        QVERIFY(!feed.isEmpty());
        QVERIFY2(!feed.contains(site.url.toUtf8()), "The feed in the bucket still names the SFTP server.");
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadMoveServerTest>(argc, argv);
}

#include "tst_road_moveserver.moc"

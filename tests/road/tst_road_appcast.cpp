#include "RoadApplication.h"
#include "RoadChecker.h"
#include "RoadFinder.h"
#include "RoadTest.h"

#include "app/NVLLibraryController.h"
#include "feedsettings/framework/NVLFeedSectionView.h"
#include "itemeditor/NVLItemWindowController.h"
#include "model/extensions/NVLSparkleItemEnclosure.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QToolButton>

// An appcast as its developer publishes it: the Appcast tile with EdDSA signing, the signing key
// put into the keyring with secret-tool as the user guide says, an update item with its zip file, the
// S3 server and its secret key in the Settings tab; an updater then checks the signature of what
// it downloads.
class RoadAppcastTest final : public QObject {
    Q_OBJECT

    RoadApplication m_application;
    QTemporaryDir m_files;

    QString file(const QString& name) const { return m_files.filePath(name); }

    // Runs a command line tool; its standard output, or empty with a warning when it failed.
    static QByteArray run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.start(program, arguments);
        process.write(input);
        process.closeWriteChannel();
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
            process.exitCode() != 0) {
            qWarning("%s failed: %s", qPrintable(program), process.readAllStandardError().constData());
            return {};
        }
        return process.readAllStandardOutput();
    }

    // A fresh Ed25519 key: its 32-byte seed goes into the keyring as the user guide's command line
    // puts it there; answers the public key's 32 bytes.
    QByteArray storeSigningKey() const
    {
        const QString key = file(QStringLiteral("signing.pem"));
        run(QStringLiteral("openssl"), {QStringLiteral("genpkey"), QStringLiteral("-algorithm"),
                                        QStringLiteral("ed25519"), QStringLiteral("-out"), key});
        const QByteArray privateDER =
            run(QStringLiteral("openssl"), {QStringLiteral("pkey"), QStringLiteral("-in"), key,
                                            QStringLiteral("-outform"), QStringLiteral("DER")});
        const QByteArray publicDER = run(QStringLiteral("openssl"),
                                         {QStringLiteral("pkey"), QStringLiteral("-in"), key, QStringLiteral("-pubout"),
                                          QStringLiteral("-outform"), QStringLiteral("DER")});
        if (privateDER.size() < 32 || publicDER.size() < 32) {
            return {};
        }
        run(QStringLiteral("secret-tool"),
            {QStringLiteral("store"), QStringLiteral("--label=Appcast signing key"), QStringLiteral("xdg:schema"),
             QStringLiteral("com.corvantine.Nivolo.GenericPassword"), QStringLiteral("service"),
             QStringLiteral("https://sparkle-project.org"), QStringLiteral("account"), QStringLiteral("ed25519")},
            privateDER.right(32).toBase64());
        return publicDER.right(32);
    }

    // The bucket, made as its owner makes it in the provider's console.
    static bool makeBucket(const QString& endpoint, const QString& bucket)
    {
        const QString emptyHash = QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex());
        QProcess curl;
        curl.start(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-X"), QStringLiteral("PUT"),
                    QStringLiteral("--aws-sigv4"), QStringLiteral("aws:amz:us-east-1:s3"), QStringLiteral("--user"),
                    qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY") + u':' +
                        qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY"),
                    QStringLiteral("-H"), QStringLiteral("x-amz-content-sha256: ") + emptyHash,
                    QStringLiteral("http://%1/%2").arg(endpoint, bucket)});
        return curl.waitForFinished(30000) && curl.exitCode() == 0;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_files.isValid()); }
    // The signing key has the one name a user's real key has: the keyring ends as it began.
    void cleanupTestCase()
    {
        run(QStringLiteral("secret-tool"),
            {QStringLiteral("clear"), QStringLiteral("xdg:schema"),
             QStringLiteral("com.corvantine.Nivolo.GenericPassword"), QStringLiteral("service"),
             QStringLiteral("https://sparkle-project.org"), QStringLiteral("account"), QStringLiteral("ed25519")});
    }

    // | where                                  | typed / chosen                          | updaters read | | terminal:
    // secret-tool store …          | the Ed25519 seed, base64                |                                | |
    // first-run sheet ▸ Sparkle Appcast tile | title, link, description; EdDSA signing | channel title, link, desc. |
    // | Item ▸ New Item                        | title, Choose File to Upload… update.zip| enclosure URL, type, length,
    // | |                                        |                                         | SHA-256;
    // sparkle:edSignature   | |                                        |                                         |
    // verifies, one changed byte not | | Settings ▸ Feed: S3                    | access key, secret key, endpoint |
    // the feed at the web address    | |                                        | (Options…), bucket (Choose…), web
    // addr. |                                | | toolbar Publish ▸ sheet ▸ Publish       | | |
    void appcastOverS3()
    {
        ROAD_REQUIRE_SERVERS({"keychain", "http", "s3"});
        const QByteArray publicKey = storeSigningKey();
        QVERIFY(!publicKey.isEmpty());
        // An update file whose bytes are its own.
        QByteArray update(200000, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(update.data()), update.size() / 4);
        {
            QFile zip(file(QStringLiteral("TideClock-1.2.zip")));
            QVERIFY(zip.open(QIODevice::WriteOnly));
            zip.write(update);
        }
        const QString endpoint = qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT");
        const QString bucket =
            QStringLiteral("road-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QVERIFY(makeBucket(endpoint, bucket));
        // Updaters read the bucket by its path: "BUCKET.localhost" resolves only in libcurl.
        const QString site = QStringLiteral("http://%1/%2").arg(endpoint, bucket);

        auto delegate = m_application.launch();
        QVERIFY(delegate);
        QWidget* library = delegate->libraryController();
        ROAD(RoadFinder::clickItem(QStringLiteral("Sparkle Appcast")));
        ROAD(RoadFinder::click(QStringLiteral("Choose")));
        ROAD(RoadFinder::type(QStringLiteral("Title"), QStringLiteral("Tide Clock")));
        ROAD(RoadFinder::type(QStringLiteral("Link"), QStringLiteral("https://tideclock.example.org/")));
        ROAD(RoadFinder::type(QStringLiteral("Description"), QStringLiteral("Updates of Tide Clock.")));
        ROAD(RoadFinder::setChecked(QStringLiteral("Sign update files with EdDSA (Ed25519) when they are chosen"),
                                    true));
        ROAD(RoadFinder::click(QStringLiteral("Create")));
        ROAD(RoadFinder::waitForWindow(QStringLiteral("Tide Clock — Nivolo")));

        QWidget* window = RoadApplication::newItem(library, QStringLiteral("Tide Clock 1.2"));
        ROAD(window);
        {
            const auto dialog = RoadFinder::answerFileDialog(file(QStringLiteral("TideClock-1.2.zip")));
            ROAD(RoadFinder::chooseFromPopup(RoadFinder::find(QStringLiteral("Enclosure Commands"), window),
                                             {QStringLiteral("Choose File to Upload…")}));
            ROAD(RoadFinder::waitForAnswer(dialog));
            ROAD(RoadFinder::find(QStringLiteral("TideClock-1.2.zip"), window));
        }
        // The file is probed, then signed on the editor's queue; the form has the signature a
        // moment after the file shows.
        auto* itemWindow = qobject_cast<NVLItemWindowController*>(window);
        QVERIFY(itemWindow);
        QTRY_VERIFY_WITH_TIMEOUT(!itemWindow->item()->enclosure()->sparkleEnclosure()->edDSASignature().isEmpty(),
                                 10000);
        ROAD(RoadApplication::saveToFeedAndClose(window));

        // The S3 server, its endpoint in the options sheet and the bucket from the list it gives.
        ROAD(RoadFinder::click(RoadFinder::find<QToolButton>(QStringLiteral("Settings"), library)));
        QWidget* feedSection = RoadFinder::find<NVLFeedSectionView>(QStringLiteral("Feed"), library);
        ROAD(feedSection);
        ROAD(RoadFinder::choose(QStringLiteral("Protocol"), QStringLiteral("S3"), feedSection));
        ROAD(RoadFinder::click(QStringLiteral("Server options"), feedSection));
        QWidget* options = RoadFinder::waitForWindow(QStringLiteral("Amazon S3 Server Options"));
        ROAD(options);
        ROAD(RoadFinder::type(QStringLiteral("Custom endpoint"), endpoint, options));
        ROAD(RoadFinder::setChecked(QStringLiteral("Connect with https"), false, options));
        ROAD(RoadFinder::click(QStringLiteral("Save"), options));
        ROAD(RoadFinder::waitUntilClosed(options));
        ROAD(RoadFinder::type(QStringLiteral("Access key ID"), qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"),
                              feedSection));
        ROAD(RoadFinder::setChecked(QStringLiteral("Keep the secret key in the keyring"), true, feedSection));
        ROAD(RoadFinder::type(QStringLiteral("Secret access key"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY"),
                              feedSection));
        ROAD(RoadFinder::click(QStringLiteral("Choose the bucket"), feedSection));
        QWidget* chooser = RoadFinder::waitForWindow(QStringLiteral("Choose a Bucket"));
        ROAD(chooser);
        ROAD(RoadFinder::clickItem(bucket, chooser));
        ROAD(RoadFinder::click(QStringLiteral("Choose"), chooser));
        ROAD(RoadFinder::waitUntilClosed(chooser));
        ROAD(RoadFinder::type(QStringLiteral("Web address"), site + u'/', feedSection));
        ROAD(RoadFinder::type(QStringLiteral("File name"), QStringLiteral("appcast.xml"), feedSection));
        ROAD(RoadFinder::setChecked(QStringLiteral("Show confirmation before publishing"), true, library));
        // The secret key typed in the Settings tab is the one the publish uses: no prompt asks for it.
        int passwordQuestions = 0;
        const auto password = RoadFinder::whenShown(QStringLiteral("Password Required"), [&](QWidget* prompt) {
            ++passwordQuestions;
            RoadFinder::click(QStringLiteral("Cancel"), prompt);
        });
        ROAD(m_application.publishThroughTheSheet(library, 2));
        QCOMPARE(passwordQuestions, 0);

        const NVLFeed* feed = delegate->libraryController()->selectedFeed();
        QVERIFY(feed);
        QCOMPARE(feed->items().size(), 1);
        const NVLFeedItem* item = feed->items().first();
        const QJsonObject expected{
            {QStringLiteral("item_count"), 1},
            {QStringLiteral("channel"),
             RoadChecker::channel(QStringLiteral("Tide Clock"), QStringLiteral("https://tideclock.example.org/"),
                                  QStringLiteral("Updates of Tide Clock."))},
            {QStringLiteral("items"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("title"), QStringLiteral("Tide Clock 1.2")},
                 {QStringLiteral("guid"), item->guid()},
                 {QStringLiteral("enclosure"),
                  QJsonObject{
                      {QStringLiteral("url"), site + QStringLiteral("/TideClock-1.2.zip")},
                      {QStringLiteral("type"), QStringLiteral("application/zip")},
                      {QStringLiteral("length"), update.size()},
                      {QStringLiteral("sha256"),
                       QString::fromLatin1(QCryptographicHash::hash(update, QCryptographicHash::Sha256).toHex())}}},
                 {QStringLiteral("appcast"), QJsonObject{{QStringLiteral("ed_signature"), true}}},
             }}},
            {QStringLiteral("appcast"),
             QJsonObject{{QStringLiteral("public_key"), QString::fromLatin1(publicKey.toBase64())}}},
        };
        RoadChecker checker;
        QVERIFY2(checker.check(site + QStringLiteral("/appcast.xml"), expected), qPrintable(checker.report()));
        QVERIFY(m_application.quit(*delegate));
    }
};

int main(int argc, char* argv[])
{
    return runRoadTest<RoadAppcastTest>(argc, argv);
}

#include "tst_road_appcast.moc"

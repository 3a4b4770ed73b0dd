// What the feed-settings panes and sheets decide, as tables without a display.
#include "feedsettingscore/ErrorKeyPaths.h"
#include "feedsettingscore/PublishSetupCheck.h"
#include "feedsettingscore/S3EndpointCleaning.h"
#include "feedsettingscore/ServerViewRules.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <QTest>

using namespace nvl::feedsettings;

class TestFeedSettingsCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void s3EndpointCleaning_data();
    void s3EndpointCleaning();
    void detailsAndOptionsByProtocol();
    void passwordEntry();
    void siteFolderCheck_data();
    void siteFolderCheck();
    void typedPaths();
    void firstErrorBySortedKeys();

private:
    QTemporaryDir m_folder;
};

void TestFeedSettingsCore::s3EndpointCleaning_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("https"); // -1 untouched, 0 off, 1 on
    QTest::newRow("https prefix in upper case, mixed host") << "HTTPS://Minio.Example.ORG"
                                                            << "minio.example.org" << 1;
    QTest::newRow("http prefix turns https off") << "http://localhost:9000"
                                                 << "localhost:9000" << 0;
    QTest::newRow("public endpoint clears") << "S3.AmazonAWS.com"
                                            << "" << -1;
    QTest::newRow("public endpoint with scheme keeps host") << "https://s3.amazonaws.com"
                                                            << "s3.amazonaws.com" << 1;
    QTest::newRow("bare host kept as typed") << "Storage.Example.net:8080"
                                             << "Storage.Example.net:8080" << -1;
    QTest::newRow("empty") << ""
                           << "" << -1;
}

void TestFeedSettingsCore::s3EndpointCleaning()
{
    QFETCH(QString, typed);
    QFETCH(QString, endpoint);
    QFETCH(int, https);
    const CleanedS3Endpoint cleaned = cleanS3Endpoint(typed);
    QCOMPARE(cleaned.endpoint, endpoint);
    QCOMPARE(cleaned.useHTTPS.has_value() ? int(*cleaned.useHTTPS) : -1, https);
}

void TestFeedSettingsCore::detailsAndOptionsByProtocol()
{
    using Kind = ServerDetailsKind;
    using Sheet = ServerOptionsSheet;
    const struct {
        qint64 protocol;
        Kind kind;
        Sheet sheet;
    } table[] = {
        {0, Kind::FTP, Sheet::FTP},         {1, Kind::FTP, Sheet::SFTP},          {2, Kind::FTP, Sheet::FTP},
        {3, Kind::FileExport, Sheet::None}, {4, Kind::AmazonS3, Sheet::AmazonS3}, {5, Kind::WebDAV, Sheet::None},
        {6, Kind::Unknown, Sheet::None},    {42, Kind::Unknown, Sheet::None},     {-1, Kind::Unknown, Sheet::None},
    };
    for (const auto& row : table) {
        QCOMPARE(detailsKindForProtocol(row.protocol), row.kind);
        QCOMPARE(optionsSheetForProtocol(row.protocol), row.sheet);
    }
}

void TestFeedSettingsCore::passwordEntry()
{
    // Only SFTP with keys alone takes no password.
    for (qint64 protocol = 0; protocol <= 6; ++protocol) {
        QVERIFY(canEnterPassword(protocol, false));
        QCOMPARE(canEnterPassword(protocol, true), protocol != 1);
    }
}

void TestFeedSettingsCore::siteFolderCheck_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("the site folder itself") << "site" << true;
    QTest::newRow("a folder inside") << "site/episodes" << true;
    QTest::newRow("deep inside") << "site/episodes/2026" << true;
    QTest::newRow("a sibling sharing the prefix") << "site2" << false;
    QTest::newRow("the parent") << "." << false;
    QTest::newRow("dot-dot out and back in elsewhere") << "site/../site2" << false;
    QTest::newRow("dot-dot that stays") << "site/episodes/.." << true;
    QTest::newRow("a link inside pointing out") << "site/outward" << false;
    QTest::newRow("a link outside pointing in") << "inward" << true;
    QTest::newRow("a folder that does not exist") << "site/missing" << false;
}

void TestFeedSettingsCore::siteFolderCheck()
{
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QVERIFY(m_folder.isValid());
    const QString root = m_folder.path();
    QDir(root).mkpath(QStringLiteral("site/episodes/2026"));
    QDir(root).mkpath(QStringLiteral("site2"));
    QFile::link(root + QStringLiteral("/site2"), root + QStringLiteral("/site/outward"));
    QFile::link(root + QStringLiteral("/site/episodes"), root + QStringLiteral("/inward"));
    QCOMPARE(isInsideSiteFolder(root + QStringLiteral("/site"), root + QLatin1Char('/') + folder), inside);
    // The same with the site folder named through a trailing slash.
    QCOMPARE(isInsideSiteFolder(root + QStringLiteral("/site/"), root + QLatin1Char('/') + folder), inside);
}

void TestFeedSettingsCore::typedPaths()
{
    const struct {
        const char* typed;
        bool folderRefused;
        bool fileNameRefused;
    } table[] = {
        {"podcast", false, false},  {"podcast/episodes", false, true},
        {"../outside", true, true}, {"a/../../b", true, true},
        {"..", true, true},         {"/srv/www", false, true},
        {"feed.xml", false, false}, {"a..b", false, false},
        {"", false, false},
    };
    for (const auto& row : table) {
        const QString typed = QString::fromUtf8(row.typed);
        QVERIFY2(refusalOfTypedServerPath(typed).has_value() == row.folderRefused, row.typed);
        QVERIFY2(refusalOfTypedFileName(typed).has_value() == row.fileNameRefused, row.typed);
    }
}

void TestFeedSettingsCore::firstErrorBySortedKeys()
{
    // Flat: the first key in string order.
    QCOMPARE(firstErrorMessage({{QStringLiteral("userName"), QStringLiteral("No user.")},
                                {QStringLiteral("path"), QStringLiteral("No path.")}}),
             QStringLiteral("No path."));
    // Nested: the settings object's first key, then its own first key.
    const QVariantMap nested{
        {QStringLiteral("webAddress"), QStringLiteral("No web address.")},
        {QStringLiteral("ftpSettings"), QVariantMap{{QStringLiteral("port"), QStringLiteral("Bad port.")},
                                                    {QStringLiteral("address"), QStringLiteral("No address.")}}},
    };
    QCOMPARE(firstErrorMessage(nested), QStringLiteral("No address."));
    QCOMPARE(reportFirstError(nested, QStringLiteral("Feed Settings: %1")),
             QStringLiteral("Feed Settings: No address."));
    QCOMPARE(firstErrorMessage({}), QString());
    // "privateKeyFile" sorts before "publicKeyFile".
    QCOMPARE(firstErrorMessage({{QStringLiteral("publicKeyFile"), QStringLiteral("public")},
                                {QStringLiteral("privateKeyFile"), QStringLiteral("private")}}),
             QStringLiteral("private"));
    QCOMPARE(errorMessageInDictionary(nested, QStringLiteral("ftpSettings.port")), QStringLiteral("Bad port."));
    QCOMPARE(errorMessageInDictionary(nested, QStringLiteral("ftpSettings.missing")), QString());
}

QTEST_GUILESS_MAIN(TestFeedSettingsCore)
#include "tst_feedsettingscore.moc"

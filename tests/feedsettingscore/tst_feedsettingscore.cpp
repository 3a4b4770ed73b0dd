// What the feed-settings panes and sheets decide, as tables without a display.
#include "feedsettingscore/S3EndpointCleaning.h"

#include <QTest>

using namespace nvl::feedsettings;

class TestFeedSettingsCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void s3EndpointCleaning_data();
    void s3EndpointCleaning();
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

QTEST_GUILESS_MAIN(TestFeedSettingsCore)
#include "tst_feedsettingscore.moc"

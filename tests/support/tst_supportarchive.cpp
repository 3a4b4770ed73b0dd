/*
 * Runs a real FTP publish and a real weblog call against test servers, then zips the log folder
 * and reads the publish log back out of the archive. Each test takes its server's address from an
 * environment variable and skips when that is empty. Both hand their fixture's log and folder to
 * one helper, which waits out the asynchronous zip and returns the log's text, or a null string on
 * failure. The text must show the exchange with the password masked.
 */
#include "TestServers.h"
#include "app/ScriptedUserInteraction.h"
#include "appcore/SupportRequest.h"
#include "connections/ConnectionTestFixture.h"
#include "connections/NVLCURLFTPConnection.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "weblog/WeblogClientFixture.h"

#include <QDir>
#include <QProcess>
#include <QTest>

namespace {

// "Publish Log.txt" as the archive holds it.
QString archivedPublishLog(const QString& zip)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, QStringLiteral("Logs/Publish Log.txt")});
    // The wait has to come before the exit code and output are read. A missing entry makes unzip
    // exit with a non-zero code, which ends here as a null string.
    if (!unzip.waitForFinished(20000) || unzip.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(unzip.readAllStandardOutput());
}

} // namespace

class SupportArchiveTest final : public QObject {
    Q_OBJECT

    ScriptedUserInteraction m_interaction;

    // Puts the Logs folder inside the given folder, so the archive's top entry is "Logs/", the
    // prefix archivedPublishLog() asks for.
    QString zipWithLog(NVLPublishLog* log, const QString& folder)
    {
        const QString logs = folder + QStringLiteral("/Logs");
        QDir().mkpath(logs);
        SupportRequest::Configuration configuration;
        configuration.logFolder = logs;
        configuration.publishLog = log;
        SupportRequest request(configuration, m_interaction);
        // The outer optional says whether the callback has come, the inner one what it brought.
        // Empty outside means still waiting; set outside but empty inside means that zipping
        // failed.
        std::optional<std::optional<QString>> zip;
        request.zipLogFiles([&](const std::optional<QString>& made) { zip = made; });
        if (!QTest::qWaitFor([&] { return zip.has_value(); }, 20000) || !*zip) {
            return {};
        }
        return archivedPublishLog(**zip);
    }

private Q_SLOTS:
    void afterAnFTPPublish()
    {
        const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
        if (url.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The FTP test server is not running (scripts/with-test-servers.sh).");
        }
        ConnectionTestFixture fixture;
        QVERIFY(fixture.setUp());
        NVLServer* server = fixture.newServer();
        server->setProtocol(NVLServer::FTPProtocol);
        server->ftpSettings()->setAddress(url.host());
        server->setPort(url.port());
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
        // The same literal is searched for in the archive at the end of the test, so the two must
        // change together.
        server->setPassword(QStringLiteral("ftppass"));
        server->ftpSettings()->setUsePassiveMode(true);
        const QString feed = fixture.writeFile(QStringLiteral("feed.xml"), "<rss/>");
        RecordingConnectionDelegate delegate;
        auto connection = fixture.connect<NVLCURLFTPConnection>(server, delegate);
        QVERIFY(connection);
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(feed, QStringLiteral("support/feed.xml"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(!delegate.error);
        // Polls instead of checking once, as the log line need not be there yet when the delegate
        // hears of the end.
        QTRY_VERIFY(fixture.logText().contains(QStringLiteral("File written successfully")));
        const QString archived = zipWithLog(fixture.log.get(), fixture.directory.path());
        // This check has to stand beside the next one: a null string from a failed zip also lacks
        // the password, and only the masked PASS line proves that a log was read.
        QVERIFY(archived.contains(QStringLiteral("> PASS ********")));
        QVERIFY(!archived.contains(QStringLiteral("ftppass")));
        fixture.tearDown();
    }

    void afterAWeblogCall()
    {
        const QString baseURL = qEnvironmentVariable("NIVOLO_TEST_XMLRPC_URL");
        if (baseURL.isEmpty()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The test weblog is not running (scripts/with-test-servers.sh --only xmlrpc).");
        }
        WeblogClientFixture clients{std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};
        QVERIFY(clients.setUp());
        clients.weblog->setName(QStringLiteral("Test Blog"));
        clients.weblog->setSoftware(NVLWeblog::GenericMetaWeblogSoftware);
        clients.weblog->setSiteURL(QUrl(QStringLiteral("http://blog.example.org")));
        clients.weblog->setEndpointURL(QUrl(baseURL + QStringLiteral("/RPC2")));
        clients.weblog->setBlogID(QStringLiteral("1"));
        clients.weblog->setUserName(QStringLiteral("editor"));
        clients.weblog->setSavePassword(true);
        clients.weblog->setPassword(QStringLiteral("secret"));
        RecordingDelegate delegate;
        auto connection = clients.connect(delegate);
        QVERIFY(connection);
        QVERIFY(connection->getCategories());
        QCOMPARE(delegate.next().name, QStringLiteral("categories"));
        // Keeps the event loop running for 50 ms, so that work still pending after the reply can
        // finish before the log is archived.
        QTest::qWait(50);
        const QString archived = zipWithLog(clients.publishing().log.get(), clients.publishing().directory.path());
        // In an XML-RPC request the password travels as a plain string value, so the mask is
        // looked for inside its element.
        QVERIFY(archived.contains(QStringLiteral("<string>********</string>")));
        QVERIFY(!archived.contains(QStringLiteral("secret")));
        clients.tearDown();
    }
};

QTEST_GUILESS_MAIN(SupportArchiveTest)
#include "tst_supportarchive.moc"

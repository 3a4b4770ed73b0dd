#include "ConnectionTestFixture.h"
#include "FaultProcess.h"
#include "TestServers.h"

#include "connections/NVLAmazonS3Connection.h"
#include "connections/NVLCURLFTPConnection.h"
#include "connections/NVLFileCopyOperation.h"
#include "connections/NVLSecureFTPConnection.h"
#include "connections/NVLWebDAVConnection.h"
#include "model/feed/NVLFeed.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLWebDAVServerSettings.h"

#include "platform/net/HTTPSession.h"
#include "platform/net/URLError.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>

#include <unistd.h>

using namespace std::chrono_literals;

namespace {

class AcceptingDelegate final : public RecordingConnectionDelegate, public NVLSecureFTPConnectionDelegate {
public:
    bool secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection*, const QString&, const QString&,
                                                const QString&) override
    {
        return true;
    }
};

} // namespace

// Publishing and downloading against servers that fail as real ones do: fault servers of the test's own
// (scripts/fault-http-server.py) and a proxy (scripts/fault-tcp-proxy.py) before the sshd and vsftpd of
// scripts/with-test-servers.sh, with time-outs of a second.
class TestConnectionFaults final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;

    static void restart(RecordingConnectionDelegate& delegate)
    {
        delegate.ended = false;
        delegate.events.clear();
        delegate.error.reset();
        delegate.bytes = 0;
        delegate.onProgress = nullptr;
    }

    NVLServer* httpServer(const QString& kind, int port)
    {
        NVLServer* server = m_fixture.newServer();
        if (kind == u"WebDAV") {
            server->setProtocol(NVLServer::WebDAVProtocol);
            server->webDAVSettings()->setAddressURL(QUrl(QStringLiteral("http://127.0.0.1:%1/site").arg(port)));
            server->setUserName(QStringLiteral("user"));
        } else {
            server->setProtocol(NVLServer::AmazonS3Protocol);
            server->amazonS3Settings()->setCustomEndpoint(QStringLiteral("localhost:%1").arg(port));
            server->amazonS3Settings()->setUseHTTPSForEndpoint(false);
            server->amazonS3Settings()->setBucket(QStringLiteral("bucket"));
            server->setUserName(QStringLiteral("AKIDEXAMPLE"));
        }
        server->setPassword(QStringLiteral("secret"));
        return server;
    }

    NVLServer* fileServer(qint64 protocol, int port)
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(protocol);
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        server->setPort(port);
        if (protocol == NVLServer::SFTPProtocol) {
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
            server->setPassword(qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD", QStringLiteral("sshpass1")));
        } else {
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
            server->setPassword(qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD"));
            server->ftpSettings()->setUsePassiveMode(true);
            server->ftpSettings()->setUseEPSV(true);
            server->ftpSettings()->setVerifyPeerCertificate(false);
        }
        return server;
    }

    // With the stall time-out of the faults; the publishes that only set the scene may take longer
    // on a busy machine.
    std::shared_ptr<NVLServerConnection> connect(NVLServer* server, RecordingConnectionDelegate& delegate,
                                                 std::chrono::milliseconds stall = 1s)
    {
        auto connection = NVLServerConnection::connectionForServer(server, m_fixture.log.get());
        if (!connection) {
            return nullptr;
        }
        connection->setDelegate(&delegate);
        if (auto* sftp = dynamic_cast<NVLSecureFTPConnection*>(connection.get())) {
            sftp->setTimeouts(5s, stall);
            sftp->setKnownHostsPath(m_fixture.directory.filePath(QStringLiteral("known_hosts")));
        } else if (auto* ftp = dynamic_cast<NVLCURLFTPConnection*>(connection.get())) {
            ftp->setTimeouts(5s, stall);
        } else if (auto* webDAV = dynamic_cast<NVLWebDAVConnection*>(connection.get())) {
            webDAV->setTimeouts(5s, stall);
        } else if (auto* s3 = dynamic_cast<NVLAmazonS3Connection*>(connection.get())) {
            s3->setTimeouts(5s, stall);
        }
        return connection;
    }

    // The feed file's job: it alone is replaced whole.
    std::shared_ptr<NVLPublishFileUpload> feedJob(const QString& localPath, const QString& pathOnServer)
    {
        auto job = ConnectionTestFixture::job(localPath, pathOnServer);
        job->feedID = m_fixture.context->insertNewObject<NVLFeed>(NVLFeed::entityName())->objectID();
        return job;
    }

    // Where a path on the FTP or SFTP test server is on this computer.
    static QString localPathOnServer(qint64 protocol, const QString& path)
    {
        return (protocol == NVLServer::SFTPProtocol ? qEnvironmentVariable("NIVOLO_TEST_SFTP_HOME")
                                                    : qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT")) +
               QLatin1Char('/') + path;
    }

    static int serverPort(qint64 protocol)
    {
        return protocol == NVLServer::SFTPProtocol ? qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT")
                                                   : QUrl(qEnvironmentVariable("NIVOLO_TEST_FTP_URL")).port();
    }

    static void requireServer(qint64 protocol)
    {
        if (serverPort(protocol) <= 0) {
            NIVOLO_SKIP_WITHOUT_SERVER("The FTP and SFTP test servers are not running (scripts/with-test-servers.sh).");
        }
    }

private Q_SLOTS:
    void init() { QVERIFY(m_fixture.setUp()); }
    void cleanup() { m_fixture.tearDown(); }

    void stallOnReusedConnectionEndsThePublish_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("WebDAV") << QStringLiteral("WebDAV");
        QTest::newRow("S3") << QStringLiteral("S3");
    }

    // The third PUT of a batch goes over the connection the first two used, and the server stops
    // reading it: the stall time-out ends the publish.
    void stallOnReusedConnectionEndsThePublish()
    {
        QFETCH(QString, kind);
        auto server = FaultProcess::start(QStringLiteral("fault-http-server.py"), {QStringLiteral("stall-put:3")});
        QVERIFY(server);
        const QString file =
            m_fixture.writeFile(QStringLiteral("a.bin"), ConnectionTestFixture::patternData(300000, 1));
        RecordingConnectionDelegate delegate;
        auto connection = connect(httpServer(kind, server->port()), delegate);
        QVERIFY(connection);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(file, QStringLiteral("one.bin")),
                                         ConnectionTestFixture::job(file, QStringLiteral("two.bin")),
                                         ConnectionTestFixture::job(file, QStringLiteral("three.bin"))}));
        QVERIFY(delegate.waitForEnd(15000));
        QVERIFY(delegate.error);
        QVERIFY2(delegate.error->is(nvl::ErrorDomain::URL, nvl::URLError::TimedOut),
                 qPrintable(delegate.error->debugDescription()));
        QCOMPARE(delegate.events.filter(QStringLiteral("finish")).size(), 2);
        QVERIFY2(clock.elapsed() < 5000, QByteArray::number(clock.elapsed()));
    }

    void tricklingDownloadEnds_data()
    {
        QTest::addColumn<qint64>("minimumRate");
        QTest::addColumn<int>("overallMilliseconds");
        QTest::newRow("minimum rate") << qint64(100) << 0;
        QTest::newRow("overall time-out") << qint64(0) << 1500;
    }

    // A byte every 0.3 s never stalls a transfer: the minimum rate or the overall time-out ends it.
    void tricklingDownloadEnds()
    {
        QFETCH(qint64, minimumRate);
        QFETCH(int, overallMilliseconds);
        auto server = FaultProcess::start(QStringLiteral("fault-http-server.py"), {QStringLiteral("trickle:0.3")});
        QVERIFY(server);
        nvl::HTTPSessionConfiguration configuration;
        configuration.stallTimeout = 1s;
        configuration.minimumRate = minimumRate;
        configuration.minimumRateWindow = 1s;
        configuration.overallTimeout = std::chrono::milliseconds(overallMilliseconds);
        nvl::HTTPSession session(configuration);
        QElapsedTimer clock;
        clock.start();
        QByteArray body;
        auto response = session.dataForRequest(
            nvl::HTTPRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/feed.xml").arg(server->port()))), body);
        QVERIFY(!response);
        QVERIFY2(response.error().is(nvl::ErrorDomain::URL, nvl::URLError::TimedOut),
                 qPrintable(response.error().debugDescription()));
        QVERIFY2(clock.elapsed() < 4000, QByteArray::number(clock.elapsed()));
    }

    // A refusal names what the status means.
    void refusalSaysWhatTheStatusMeans()
    {
        auto server = FaultProcess::start(QStringLiteral("fault-http-server.py"), {QStringLiteral("status-put:1:507")});
        QVERIFY(server);
        const QString file = m_fixture.writeFile(QStringLiteral("a.bin"), QByteArray(1000, 'a'));
        RecordingConnectionDelegate delegate;
        auto connection = connect(httpServer(QStringLiteral("WebDAV"), server->port()), delegate);
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(file, QStringLiteral("one.bin"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->localizedDescription(), QStringLiteral("Error 507: Insufficient Storage"));
    }

    void cutFeedUploadLeavesThePreviousFeed_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<qsizetype>("size");
        // Large enough that a cut made from this thread when the first megabyte is reported comes
        // while the file still goes up over loopback.
        QTest::newRow("FTP over TLS") << qint64(NVLServer::FTPWithTLSProtocol) << qsizetype(64 << 20);
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol) << qsizetype(8 << 20);
    }

    // Published once; the second publish is ended by the client while the feed file goes up: the server still has the
    // first feed file, byte for byte, and the third publish replaces it.
    void cutFeedUploadLeavesThePreviousFeed()
    {
        QFETCH(qint64, protocol);
        QFETCH(qsizetype, size);
        requireServer(protocol);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QString remote = QStringLiteral("torn-%1/feed.xml").arg(tag);
        QFile::remove(localPathOnServer(protocol, remote));
        const QList<QByteArray> feeds = {ConnectionTestFixture::patternData(size, 1),
                                         ConnectionTestFixture::patternData(size, 2),
                                         ConnectionTestFixture::patternData(size - 1000, 3)};
        QStringList files;
        for (qsizetype index = 0; index < feeds.size(); ++index) {
            files.append(m_fixture.writeFile(QStringLiteral("feed%1.xml").arg(index), feeds.at(index)));
        }
        AcceptingDelegate delegate;
        for (qsizetype index = 0; index < feeds.size(); ++index) {
            restart(delegate);
            // The cut is the client's own cancel, so no publish here needs a short stall time-out; a busy
            // machine's server may pause for a second before the first megabyte.
            auto connection = connect(fileServer(protocol, serverPort(protocol)), delegate, 10s);
            QVERIFY(connection);
            bool cut = false;
            if (index == 1) {
                delegate.onProgress = [&delegate, &cut, target = connection.get()] {
                    if (!cut && delegate.bytes > (1 << 20)) {
                        cut = true;
                        target->cancel();
                    }
                };
            }
            QVERIFY(*connection->writeFiles({feedJob(files.at(index), remote)}));
            QVERIFY(delegate.waitForEnd());
            delegate.onProgress = nullptr;
            if (index == 1) {
                QVERIFY2(cut, qPrintable(delegate.events.join(u',') + u' ' +
                                         (delegate.error ? delegate.error->debugDescription() : QString())));
                QVERIFY2(!delegate.events.contains(QStringLiteral("done")), qPrintable(delegate.events.join(u',')));
            } else {
                QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
            }
            connection.reset();
            QTRY_COMPARE(ConnectionTestFixture::readFile(localPathOnServer(protocol, remote)),
                         feeds.at(index == 1 ? 0 : index));
        }
    }

    void fullServerDiskIsNamed_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("expected");
        QTest::newRow("FTP") << qint64(NVLServer::FTPProtocol) << qEnvironmentVariable("NIVOLO_TEST_FTP_USER")
                             << QStringLiteral("The server replied: 4");
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol) << qEnvironmentVariable("NIVOLO_TEST_SFTP_USER")
                              << QStringLiteral("The server has no space left.");
    }

    // A small tmpfs in the server's folder fills up during an upload: the error says so, or gives the
    // server's own reply, instead of a transport's words for a closed socket.
    void fullServerDiskIsNamed()
    {
        QFETCH(qint64, protocol);
        QFETCH(QString, owner);
        QFETCH(QString, expected);
        requireServer(protocol);
        if (::geteuid() != 0) {
            NIVOLO_SKIP_WITHOUT_SERVER("Needs root for a small tmpfs");
        }
        const QString folder = QStringLiteral("full-%1").arg(protocol);
        const QString mountPoint = localPathOnServer(protocol, folder);
        QVERIFY(QDir().mkpath(mountPoint));
        QVERIFY(QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=512k"), QStringLiteral("tmpfs"), mountPoint}) == 0);
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint}); });
        QVERIFY(QProcess::execute(QStringLiteral("chown"), {owner, mountPoint}) == 0);
        const QString file =
            m_fixture.writeFile(QStringLiteral("big.bin"), ConnectionTestFixture::patternData(2 << 20, 7));
        AcceptingDelegate delegate;
        // The fault here is the disk, not a stall: a busy machine's server may pause for a second.
        auto connection = connect(fileServer(protocol, serverPort(protocol)), delegate, 10s);
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(file, folder + QStringLiteral("/big.bin"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QVERIFY2(delegate.error->localizedDescription().startsWith(expected),
                 qPrintable(delegate.error->debugDescription()));
        connection.reset();
    }

    // A folder destination on a full disk: the error names the cause as the system gives it.
    void fullFolderDiskIsNamed()
    {
        if (::geteuid() != 0) {
            NIVOLO_SKIP_WITHOUT_SERVER("Needs root for a small tmpfs");
        }
        QTemporaryDir mountPoint;
        QVERIFY(mountPoint.isValid());
        QVERIFY(QProcess::execute(QStringLiteral("mount"),
                                  {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                   QStringLiteral("size=512k"), QStringLiteral("tmpfs"), mountPoint.path()}) == 0);
        const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mountPoint.path()}); });
        const QString file =
            m_fixture.writeFile(QStringLiteral("Toaster-1.3.zip"), ConnectionTestFixture::patternData(2 << 20, 9));
        const QString destination = mountPoint.filePath(QStringLiteral("Toaster-1.3.zip"));
        const nvl::Result<quint64> copied = NVLFileCopyOperation::copyFile(file, destination);
        QVERIFY(!copied);
        const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
        QVERIFY2(copied.error().localizedDescription().contains(noSpace),
                 qPrintable(copied.error().debugDescription()));
        // Nothing half-written stays behind.
        QCOMPARE(QDir(mountPoint.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }

    void sftpBatchThroughALineLandsWhole_data()
    {
        QTest::addColumn<int>("delay");
        // The relay that polls in one thread for every connection, and the line that holds each
        // piece for its time; the latency figures of the benchmarks are read through both.
        QTest::newRow("no delay") << 0;
        QTest::newRow("10 ms each way") << 10;
    }

    // A batch through the proxy's line: every file lands byte for byte, the feed file last, whether
    // the pieces pass at once or are held for a round trip of 20 ms.
    void sftpBatchThroughALineLandsWhole()
    {
        QFETCH(int, delay);
        requireServer(NVLServer::SFTPProtocol);
        auto proxy = FaultProcess::start(
            QStringLiteral("fault-tcp-proxy.py"),
            {QString::number(serverPort(NVLServer::SFTPProtocol)), QStringLiteral("delay"), QString::number(delay)});
        QVERIFY(proxy);
        const QString folder = QStringLiteral("line-%1").arg(delay);
        // One byte, less than one write request, several requests with a ragged end; then the feed.
        const QList<qsizetype> sizes = {1, 20000, (3 << 20) + 7, 300000};
        NVLPublishFileUploads jobs;
        QList<QByteArray> contents;
        for (qsizetype index = 0; index < sizes.size(); ++index) {
            contents.append(ConnectionTestFixture::patternData(sizes.at(index), int(index) + 11));
            const QString name = QStringLiteral("file%1.bin").arg(index);
            const QString local = m_fixture.writeFile(name, contents.last());
            const QString remote = folder + QLatin1Char('/') + name;
            QFile::remove(localPathOnServer(NVLServer::SFTPProtocol, remote));
            jobs.append(index + 1 == sizes.size() ? feedJob(local, remote) : ConnectionTestFixture::job(local, remote));
            jobs.last()->createServerPathIfNeccessary = true;
        }
        AcceptingDelegate delegate;
        auto connection = connect(fileServer(NVLServer::SFTPProtocol, proxy->port()), delegate, 10s);
        QVERIFY(connection);
        QVERIFY(*connection->writeFiles(jobs));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        const QStringList finished = delegate.events.filter(QStringLiteral("finish "));
        QCOMPARE(finished.size(), jobs.size());
        QCOMPARE(finished.last(), QStringLiteral("finish ") + jobs.last()->pathOnServer);
        for (qsizetype index = 0; index < jobs.size(); ++index) {
            QCOMPARE(ConnectionTestFixture::readFile(
                         localPathOnServer(NVLServer::SFTPProtocol, jobs.at(index)->pathOnServer)),
                     contents.at(index));
        }
    }

    // The proxy before sshd stops forwarding while the feed file goes up: one stall time-out ends the
    // publish, dropping the connection on this (the GUI) thread does not wait for the server, and the
    // previous feed file stays whole.
    void sftpStallEndsWithOneTimeOut()
    {
        requireServer(NVLServer::SFTPProtocol);
        auto proxy = FaultProcess::start(QStringLiteral("fault-tcp-proxy.py"),
                                         {QString::number(serverPort(NVLServer::SFTPProtocol))});
        QVERIFY(proxy);
        const QString remote = QStringLiteral("stalled/feed.xml");
        const QByteArray first = ConnectionTestFixture::patternData(1 << 20, 4);
        const QString firstFile = m_fixture.writeFile(QStringLiteral("first.xml"), first);
        const QString secondFile =
            m_fixture.writeFile(QStringLiteral("second.xml"), ConnectionTestFixture::patternData(4 << 20, 5));
        AcceptingDelegate delegate;
        {
            auto connection = connect(fileServer(NVLServer::SFTPProtocol, proxy->port()), delegate, 10s);
            QVERIFY(*connection->writeFiles({feedJob(firstFile, remote)}));
            QVERIFY(delegate.waitForEnd());
            QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        }
        QVERIFY(proxy->command("stall-after 2500000"));
        restart(delegate);
        QElapsedTimer sinceLastByte;
        delegate.onProgress = [&sinceLastByte] { sinceLastByte.start(); };
        // Two seconds, so that a login on a busy machine is not taken for the stall.
        auto connection = connect(fileServer(NVLServer::SFTPProtocol, proxy->port()), delegate, 2s);
        QVERIFY(*connection->writeFiles({feedJob(secondFile, remote)}));
        QVERIFY(delegate.waitForEnd(10000));
        QVERIFY(delegate.error);
        QVERIFY(sinceLastByte.isValid());
        QVERIFY2(sinceLastByte.elapsed() < 3800, QByteArray::number(sinceLastByte.elapsed()));
        QElapsedTimer dropping;
        dropping.start();
        connection.reset();
        QVERIFY2(dropping.elapsed() < 500, QByteArray::number(dropping.elapsed()));
        QCOMPARE(ConnectionTestFixture::readFile(localPathOnServer(NVLServer::SFTPProtocol, remote)), first);
    }
};

QTEST_GUILESS_MAIN(TestConnectionFaults)
#include "tst_connectionfaults.moc"

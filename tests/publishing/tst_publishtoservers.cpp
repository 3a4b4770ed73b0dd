/*
 * Publishes one feed twice, first with its settings untouched into a local folder and then to a
 * loopback server, and compares the two file trees. A second test runs a single upload over WebDAV
 * with and without a password. Logins, ports and server folders come from environment variables,
 * and results are read back from the server's folder on disk or, for S3, from the bucket. init()
 * gives a row its own fixture and in-memory keychain, and cleanup() removes both. publish() drives
 * the event loop until an operation ends and leaves judging the outcome to its caller.
 */
#include "PublishedTrees.h"
#include "PublishingTestFixture.h"
#include "TestServers.h"

#include "connections/NVLAmazonS3Signer.h"
#include "connections/NVLSecureFTPConnection.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "publishing/NVLFileUploadOperation.h"

#include "platform/foundation/OperationQueue.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/net/HTTPSession.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QRegularExpression>

// The same feed with its enclosures, published through the real publish operation to each loopback
// server of scripts/with-test-servers.sh, ends with the same files, byte for byte, as a publish to
// a local folder. A protocol whose server is not running is skipped.
using namespace PublishedTrees;

class TestPublishToServers final : public QObject {
    Q_OBJECT

    using Tree = PublishedTrees::Tree;

    // Created in init() and destroyed in cleanup(), so the raw feed and server pointers a test
    // gets through it are for use within one row.
    std::unique_ptr<PublishingTestFixture> m_fixture;

    // Returns the operation whether it succeeded, failed or ran out of time; callers check
    // isFinished() and operationError(). Problems are only logged here because QVERIFY contains a
    // bare return, which does not compile in a function that returns a value.
    std::shared_ptr<NVLPublishOperation> publish(NVLFeed* feed, const QString& password)
    {
        if (auto saved = m_fixture->libraryManager->saveLibrary(); !saved) {
            qWarning() << saved.error().debugDescription();
        }
        NVLServer* server = feed->publishingSettings()->server();
        const NVLPublishFileUploads uploads = m_fixture->publishingManager->publishFileUploadsForFeed(feed);
        QHash<QString, QString> passwords;
        // The reference publish passes an empty password, so its map stays empty instead of
        // holding a blank entry for the server.
        if (!password.isEmpty()) {
            passwords.insert(server->identifier(), password);
        }
        auto operation = m_fixture->publishingManager->publishOperationForFeed(feed, uploads, passwords);
        m_fixture->publishingManager->addPublishOperation(operation);
        // Polls while processing events, so work the operation needs done on this thread can still
        // run. After 60 seconds the wait gives up, and the caller's isFinished() check then fails
        // the test.
        if (!QTest::qWaitFor([&] { return operation->isFinished(); }, 60000)) {
            qWarning() << "The publish did not end.";
        }
        // Events still queued when the operation ends get a turn before the store's history is
        // read.
        QTest::qWait(50);
        m_fixture->libraryManager->updatePersistentStoreHistory();
        return operation;
    }

private Q_SLOTS:
    // The keychain backend is swapped before the fixture is built, so the fixture never starts
    // with the previous backend in place.
    void init()
    {
        // Passwords come with the publish, as the publish sheet hands them over; no keychain holds any.
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        m_fixture = std::make_unique<PublishingTestFixture>();
        m_fixture->setUp();
        QVERIFY(m_fixture->isReady());
    }

    // Undoes init() in reverse: the fixture goes while the in-memory keychain is still current,
    // then the backend is reset.
    void cleanup()
    {
        m_fixture->tearDown();
        m_fixture.reset();
        nvl::Keychain::setCurrentBackend(nullptr);
    }

    // The second column names the variable whose absence skips the row. Both FTP rows share one,
    // as a single server answers plain and TLS connections; SFTP is recognised by its port instead
    // of a URL.
    void publishesTheSameFilesEverywhere_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QString>("variable");
        QTest::newRow("FTP") << qint64(NVLServer::FTPProtocol) << QStringLiteral("NIVOLO_TEST_FTP_URL");
        QTest::newRow("FTP over TLS") << qint64(NVLServer::FTPWithTLSProtocol) << QStringLiteral("NIVOLO_TEST_FTP_URL");
        QTest::newRow("SFTP") << qint64(NVLServer::SFTPProtocol) << QStringLiteral("NIVOLO_TEST_SFTP_PORT");
        QTest::newRow("WebDAV") << qint64(NVLServer::WebDAVProtocol) << QStringLiteral("NIVOLO_TEST_WEBDAV_URL");
        QTest::newRow("Amazon S3") << qint64(NVLServer::AmazonS3Protocol) << QStringLiteral("NIVOLO_TEST_S3_ENDPOINT");
    }

    void publishesTheSameFilesEverywhere()
    {
        QFETCH(qint64, protocol);
        QFETCH(QString, variable);
        // A variable that is set but empty counts as missing too.
        if (qEnvironmentVariableIsEmpty(variable.toLatin1().constData())) {
            NIVOLO_SKIP_WITHOUT_SERVER("That protocol's test server is not running (scripts/with-test-servers.sh).");
        }
        // The reference: the same feed into a local folder.
        NVLFeed* reference = makeFeedWithEnclosures(*m_fixture);
        auto referencePublish = publish(reference, QString());
        QVERIFY(referencePublish->isFinished());
        QVERIFY2(!referencePublish->operationError(), qPrintable(errorText(*referencePublish)));
        const Tree expected = localTree(m_fixture->siteFolder);
        // Two empty trees would compare equal further down, so the reference must first be shown
        // to hold its three files.
        QCOMPARE(expected.size(), 3);

        // Built by the same helper as the reference, so the two feeds differ in their server
        // settings and not in how their content was made.
        NVLFeed* feed = makeFeedWithEnclosures(*m_fixture);
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(protocol);
        const QString name = unique(QStringLiteral("publish"));
        QString password;
        // Filled in by whichever branch configures the protocol and called after the publish. The
        // lambdas capture by value because the folder variables are gone by then.
        std::function<Tree()> remoteTree;
        // SFTP belongs here as well: its address is stored in the FTP settings, while port, user
        // name and path sit on the server object.
        if (protocol == NVLServer::FTPProtocol || protocol == NVLServer::FTPWithTLSProtocol ||
            protocol == NVLServer::SFTPProtocol) {
            if (!server->ftpSettings()) {
                server->setFtpSettings(m_fixture->insert<NVLFTPServerSettings>());
            }
            if (!server->sftpSettings()) {
                server->setSftpSettings(m_fixture->insert<NVLSFTPServerSettings>());
            }
            server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
            QString folder;
            if (protocol == NVLServer::SFTPProtocol) {
                const int port = qEnvironmentVariableIntValue("NIVOLO_TEST_SFTP_PORT");
                server->setPort(port);
                server->setUserName(qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
                password = qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD");
                folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOME"), name);
                // The SFTP path is the very folder that localTree() later reads, since this server
                // is addressed by its real path on disk.
                server->setPath(folder);
                // The server's key is known already, as after a first accepted connection.
                QFile hostKey(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOST_KEY"));
                QVERIFY(hostKey.open(QIODevice::ReadOnly));
                const QList<QByteArray> fields = hostKey.readAll().trimmed().split(' ');
                QFile known(NVLSecureFTPConnection::defaultKnownHostsPath());
                QVERIFY(QDir().mkpath(QFileInfo(known).path()));
                // WriteOnly truncates, so keys left by an earlier run are dropped. The file is
                // closed, and its line flushed, when this branch ends, which is before the publish
                // connects.
                QVERIFY(known.open(QIODevice::WriteOnly));
                known.write("[127.0.0.1]:" + QByteArray::number(port) + ' ' + fields.value(0) + ' ' + fields.value(1) +
                            '\n');
            } else {
                const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
                server->setPort(url.port());
                server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
                password = qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD");
                server->ftpSettings()->setUsePassiveMode(true);
                server->ftpSettings()->setUseEPSV(true);
                // The test server's certificate is self-signed.
                server->ftpSettings()->setVerifyPeerCertificate(false);
                // Here disk and server paths differ: the files land in a folder under the FTP
                // root, which a client sees as "/" plus the name.
                folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT"), name);
                server->setPath(QLatin1Char('/') + name);
            }
            remoteTree = [folder] { return localTree(folder); };
        } else if (protocol == NVLServer::WebDAVProtocol) {
            if (!server->webDAVSettings()) {
                server->setWebDAVSettings(m_fixture->insert<NVLWebDAVServerSettings>());
            }
            const QString folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT"), name);
            server->webDAVSettings()->setAddressURL(
                QUrl(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + QLatin1Char('/') + name));
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER"));
            password = qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD");
            // The address already ends in the folder name, so the path stays empty; repeating the
            // name here would point one level too deep.
            server->setPath(QString());
            remoteTree = [folder] { return localTree(folder); };
        } else {
            if (!server->amazonS3Settings()) {
                server->setAmazonS3Settings(m_fixture->insert<NVLAmazonS3ServerSettings>());
            }
            QByteArray ignored;
            // The bucket has to exist before the publish, so the test creates it and insists on a
            // 200.
            auto created = s3Request("PUT", name, QString(), QString(), ignored);
            QVERIFY(created && created->statusCode == 200);
            NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
            settings->setCustomEndpoint(qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"));
            settings->setUseHTTPSForEndpoint(false);
            settings->setBucket(name);
            // The feed's addresses are the reference's.
            settings->setCustomURL(QUrl(QStringLiteral("https://example.com/")));
            server->setUserName(qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"));
            password = qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY");
            remoteTree = [name] { return bucketTree(name); };
        }

        auto operation = publish(feed, password);
        QVERIFY(operation->isFinished());
        QVERIFY2(!operation->operationError(),
                 qPrintable(errorText(*operation) + QLatin1Char('\n') + m_fixture->logText()));
        const Tree published = remoteTree();
        // File names are compared first, so a missing or extra file shows up as such and not as a
        // difference in content.
        QCOMPARE(published.keys(), expected.keys());
        for (auto file = expected.cbegin(); file != expected.cend(); ++file) {
            QByteArray got = published.value(file.key());
            QByteArray want = file.value();
            // The two publishes happen at different times, so build dates are taken out of XML
            // files on both sides. Other files must match as they are.
            if (file.key().endsWith(u".xml")) {
                got = withoutBuildDates(got);
                want = withoutBuildDates(want);
            }
            QVERIFY2(got == want, qPrintable(file.key() + QLatin1Char('\n') + QString::fromUtf8(got.left(3000))));
        }
        // Needs a password that is not empty, since contains() is true for an empty string.
        QVERIFY(!m_fixture->logText().contains(password));
    }

    // Both rows turn keeping the password off; they differ in whether one is set on the server
    // object at all.
    void aSingleUploadTakesThePasswordThisRunHolds_data()
    {
        QTest::addColumn<bool>("typed");
        QTest::newRow("typed, not kept in the keyring") << true;
        QTest::newRow("none held") << false;
    }

    // Upload and Insert's operation finds its server in a context of its own, whose copy holds no
    // password: the one typed this run goes with it, as with a publish.
    void aSingleUploadTakesThePasswordThisRunHolds()
    {
        QFETCH(bool, typed);
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_WEBDAV_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The WebDAV test server is not running (scripts/with-test-servers.sh).");
        }
        NVLFeed* feed = m_fixture->makeFeed();
        NVLServer* server = feed->publishingSettings()->server();
        server->setProtocol(NVLServer::WebDAVProtocol);
        if (!server->webDAVSettings()) {
            server->setWebDAVSettings(m_fixture->insert<NVLWebDAVServerSettings>());
        }
        const QString name = unique(QStringLiteral("upload"));
        const QString folder = remoteFolder(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT"), name);
        server->webDAVSettings()->setAddressURL(
            QUrl(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL") + QLatin1Char('/') + name));
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER"));
        server->setPath(QString());
        server->setSavePassword(false);
        if (typed) {
            server->setPassword(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD"));
        }
        // Without a save, the operation's own context could not find this server in the store.
        QVERIFY(m_fixture->libraryManager->saveLibrary());
        const QByteArray data("%PDF-1.4 tide table\n");
        const QString path = m_fixture->writeFile(QStringLiteral("files/tides.pdf"), data);
        auto upload = NVLPublishFileUpload::uploadForFile(QUrl::fromLocalFile(path), server, QStringLiteral("files"),
                                                          QStringLiteral("tides.pdf"));
        upload->createServerPathIfNeccessary = true;
        // The operation gets plain pointers to the fixture's library manager and log, so it has to
        // be over before cleanup() destroys them.
        auto operation =
            std::make_shared<NVLFileUploadOperation>(upload, m_fixture->libraryManager.get(), m_fixture->log.get());
        nvl::OperationQueue queue;
        queue.addOperation(operation);
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 30000);
        if (typed) {
            // The conditional keeps the failure message from reading an error that is not there.
            const auto error = operation->operationError();
            QVERIFY2(!error, qPrintable(error ? error->debugDescription() : QString()));
            QCOMPARE(PublishingTestFixture::readFile(folder + QStringLiteral("/files/tides.pdf")), data);
        } else {
            // Without a password the upload must fail with its own error code, tell the user where
            // to enter one, and leave no file behind.
            QVERIFY(operation->operationError());
            QCOMPARE(operation->operationError()->code(), NVLPublishingError::NoPassword);
            const QString said = operation->operationError()->localizedDescription();
            QVERIFY2(said.contains(QStringLiteral("Settings tab")) && said.contains(QStringLiteral("publish")),
                     qPrintable(said));
            QVERIFY(!QFile::exists(folder + QStringLiteral("/files/tides.pdf")));
        }
    }
};

// A QCoreApplication is enough, as the tests need an event loop but no windows.
QTEST_GUILESS_MAIN(TestPublishToServers)
#include "tst_publishtoservers.moc"

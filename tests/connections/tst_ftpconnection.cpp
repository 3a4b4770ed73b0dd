/*
 * Exercises the FTP connection end to end against a live local server, checking both what the
 * delegate was told and what landed on disk. A test builds a server record, opens a connection on
 * it and starts one request. It then waits on the recording delegate, because results and failures
 * arrive there and not from the starting call. The server's root folder is also reachable as a
 * local path, so uploads are read back and listings prepared without going through FTP. The last
 * test differs: it checks URL building and reply parsing and starts no request.
 */
#include "ConnectionTestFixture.h"
#include "TestServers.h"

#include "connections/NVLCURLFTPConnection.h"
#include "connections/NVLFileListEntry.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "platform/keychain/KeychainError.h"

#include <QDateTime>
#include <QTimeZone>

// Runs against the vsftpd of scripts/with-test-servers.sh (FTP and explicit FTPS on one port);
// skips itself when that server is not running.
class TestFTPConnection final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;
    // Local path of the folder the server presents as "/", so the remote path "/made/a/b" is
    // checked at m_root + "/made/a/b". It is empty until init() has read the environment.
    QString m_root;

    // Builds a fresh server record from the environment for the calling test. The defaults give a
    // login that works and accept the test server's self-signed certificate; a test overrides
    // verifyCertificate or password to provoke a failure. A null password is passed on as it is,
    // which the "no password" row relies on.
    NVLServer* server(qint64 protocol, bool verifyCertificate = false,
                      const QString& password = QStringLiteral("ftppass"))
    {
        const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(protocol);
        server->ftpSettings()->setAddress(url.host());
        server->setPort(url.port());
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_FTP_USER"));
        server->setPassword(password);
        server->ftpSettings()->setUsePassiveMode(true);
        server->ftpSettings()->setUseEPSV(true);
        server->ftpSettings()->setVerifyPeerCertificate(verifyCertificate);
        return server;
    }

    // Hides QObject::connect inside this class, so a signal connection written here would have to
    // name QObject explicitly. The tests declare the delegate before the returned pointer, so that
    // the delegate is destroyed after their own reference to the connection.
    std::shared_ptr<NVLCURLFTPConnection> connect(NVLServer* server, RecordingConnectionDelegate& delegate)
    {
        return m_fixture.connect<NVLCURLFTPConnection>(server, delegate);
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so rows do not
    // share fixture state. Files already uploaded below m_root are a separate matter, so tests use
    // folder names of their own.
    void init()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_FTP_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The FTP test server is not running (scripts/with-test-servers.sh).");
        }
        QVERIFY(m_fixture.setUp());
        m_root = qEnvironmentVariable("NIVOLO_TEST_FTP_ROOT");
    }

    void cleanup() { m_fixture.tearDown(); }

    void uploadsBatchOnOneLogin_data()
    {
        // QFETCH and the row operator need the exact column type, hence the qint64 casts on the
        // protocol enumerators.
        QTest::addColumn<qint64>("protocol");
        QTest::newRow("FTP") << qint64(NVLServer::FTPProtocol);
        QTest::newRow("FTP over TLS") << qint64(NVLServer::FTPWithTLSProtocol);
    }

    // Sends two files in one batch, one to an absolute and one to a relative path, and runs once
    // in plain FTP and once over TLS.
    void uploadsBatchOnOneLogin()
    {
        QFETCH(qint64, protocol);
        // The row name becomes the top folder, "FTP over TLS" giving "FTP-over-TLS", so the second
        // row cannot pass on files left by the first.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        const QByteArray feed = ConnectionTestFixture::patternData(1000, 1);
        // 3 * 0x20000 + 17 is 393233 bytes, an odd length that is no multiple of a power-of-two
        // buffer, so a lost or repeated final piece changes the content.
        const QByteArray media = ConnectionTestFixture::patternData(3 * 0x20000 + 17, 2);
        const QString feedPath = m_fixture.writeFile(QStringLiteral("feed.xml"), feed);
        const QString mediaPath = m_fixture.writeFile(QStringLiteral("media.bin"), media);
        const QString relative = tag + QStringLiteral("/site/feed.xml");
        // The space, "#", "?", "%" and accented letter would be misread or cut off in a URL unless
        // escaped. Nothing in the test creates these folders, so the upload itself has to.
        const QString absolute = QLatin1Char('/') + tag + QStringLiteral("/deep/er/épisode 1 #?%.bin");
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(protocol), delegate);
        QVERIFY(connection);
        QVERIFY(*connection->writeFiles(
            {ConnectionTestFixture::job(mediaPath, absolute), ConnectionTestFixture::job(feedPath, relative)}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        // The order matters: jobs run in the order given, one finishing before the next starts,
        // and "done" comes once after the last.
        QCOMPARE(delegate.events,
                 QStringList({QStringLiteral("open"), QStringLiteral("start ") + absolute,
                              QStringLiteral("finish ") + absolute, QStringLiteral("start ") + relative,
                              QStringLiteral("finish ") + relative, QStringLiteral("done")}));
        // 1000 + 393233 = 394233, so bytes reported twice or left out would show here.
        QCOMPARE(delegate.bytes, quint64(feed.size() + media.size()));
        QCOMPARE(ConnectionTestFixture::readFile(m_root + absolute), media);
        // The relative path ends up directly below the root because the login folder is "/", as
        // the next check confirms.
        QCOMPARE(ConnectionTestFixture::readFile(m_root + QLatin1Char('/') + relative), feed);
        QCOMPARE(connection->homeDirectory(), QStringLiteral("/"));
        // Polls because the log text may lag behind the end of the request. The snapshot for the
        // checks below is taken after this line has appeared.
        QTRY_VERIFY(m_fixture.logText().contains(QStringLiteral("File written successfully")));
        const QString log = m_fixture.logText();
        // The command must be logged with its argument masked, and the real password must not
        // occur anywhere else in the log.
        QVERIFY(log.contains(QStringLiteral("> PASS ********")));
        QVERIFY(!log.contains(QStringLiteral("ftppass")));
        // One login serves the home-folder question and the batch.
        QCOMPARE(log.count(QStringLiteral("> USER ")), 1);
        if (protocol == NVLServer::FTPWithTLSProtocol) {
            QVERIFY(log.contains(QStringLiteral("> AUTH ")));
            QVERIFY(log.contains(QStringLiteral("* SSL connection using TLS")));
            // server() leaves certificate checking off by default, and the log has to say so
            // although the connection is encrypted.
            QVERIFY(log.contains(QStringLiteral("not verified")));
        }
    }

    // Prepares a folder directly on disk, lists it over FTP and compares type, size and date. The
    // cases are an old date, an empty file with a non-ASCII name, and a file too big for 32 bits.
    void listingMatchesTheServersFiles()
    {
        const QString folder = m_root + QStringLiteral("/list");
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub folder")));
        const QDateTime old = QDateTime(QDate(2019, 5, 6), QTime(7, 8), QTimeZone::utc());
        const QDateTime recent = QDateTime::currentDateTimeUtc().addDays(-2);
        struct Made {
            QString name;
            qint64 size;
            QDateTime time;
        };
        const QList<Made> made = {{QStringLiteral("old file.mp3"), 12345678, old},
                                  {QStringLiteral("ünï ✓.txt"), 0, recent},
                                  {QStringLiteral("large.bin"), 5'000'000'000LL, recent}};
        for (const Made& item : made) {
            QFile file(folder + QLatin1Char('/') + item.name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Sets the length without writing the contents. The modification time has to be set
            // after this, since resizing would change it again.
            QVERIFY(file.resize(item.size));
            QVERIFY(file.setFileTime(item.time, QFileDevice::FileModificationTime));
        }
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(NVLServer::FTPProtocol), delegate);
        QVERIFY(*connection->listFilesAtPath(QStringLiteral("list")));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(!delegate.error);
        // The request named the relative path "list"; the delegate is given the resolved absolute
        // path.
        QCOMPARE(delegate.listedPath, QStringLiteral("/list"));
        QMap<QString, QVariantMap> byName;
        for (const QVariantMap& entry : delegate.files) {
            byName.insert(entry.value(NVLFileListEntry::FileName).toString(), entry);
        }
        // Three files and one subfolder. Entries such as "." or ".." would raise the count if they
        // were passed through.
        QCOMPARE(byName.size(), 4);
        QCOMPARE(byName.value(QStringLiteral("sub folder")).value(NVLFileListEntry::FileType).toString(),
                 NVLFileType::Directory);
        for (const Made& item : made) {
            const QVariantMap entry = byName.value(item.name);
            QCOMPARE(entry.value(NVLFileListEntry::FileType).toString(), NVLFileType::Regular);
            QCOMPARE(entry.value(NVLFileListEntry::FileSize).toLongLong(), item.size);
            // Old entries show the day, recent ones the minute.
            const QDateTime expected =
                item.time == old
                    ? QDateTime(old.date(), QTime(0, 0), QTimeZone::utc())
                    : QDateTime(item.time.date(), QTime(item.time.time().hour(), item.time.time().minute()),
                                QTimeZone::utc());
            QCOMPARE(entry.value(NVLFileListEntry::DateModified).toDateTime(), expected);
        }
    }

    // Creating "/made/a/b" must also create its missing parents. The request ends by reporting a
    // listing of the new folder, which is why the events show "list" and the file list is empty.
    void createsMissingFolders()
    {
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(NVLServer::FTPWithTLSProtocol), delegate);
        QVERIFY(*connection->createDirectoryAtPath(QStringLiteral("/made/a/b")));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(!delegate.error);
        QCOMPARE(delegate.events, QStringList({QStringLiteral("open"), QStringLiteral("list")}));
        QCOMPARE(delegate.listedPath, QStringLiteral("/made/a/b"));
        QVERIFY(delegate.files.isEmpty());
        QVERIFY(QFileInfo(m_root + QStringLiteral("/made/a/b")).isDir());
    }

    void errorsEndTheRequest_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QString fine = QStringLiteral("errors/file.txt");
        // 67 is libcurl's code for a denied login, and 530 is the server's own reply, which must
        // survive into the message. The last two columns of a row are the expected code and a
        // fragment of the text.
        QTest::newRow("wrong password") << qint64(NVLServer::FTPProtocol) << false << QStringLiteral("wrong") << fine
                                        << NVLCURLErrorDomain << 67 << QStringLiteral("530");
        // This failure carries the publishing domain and not the curl one: the missing password is
        // reported by the application's own check.
        QTest::newRow("no password") << qint64(NVLServer::FTPProtocol) << false << QString() << fine
                                     << NVLPublishingErrorDomain << 10004 << QStringLiteral("No password provided.");
        // The same login succeeds elsewhere with checking off; here verify is true, so the
        // self-signed certificate is refused with libcurl's code 60.
        QTest::newRow("self-signed certificate")
            << qint64(NVLServer::FTPWithTLSProtocol) << true << QStringLiteral("ftppass") << fine << NVLCURLErrorDomain
            << 60 << QStringLiteral("certificate");
        // FTP commands end at a line break, so this path sent unchanged would turn "DELE x" into a
        // command of its own. The path is expected to be refused with an error.
        QTest::newRow("control character") << qint64(NVLServer::FTPProtocol) << false << QStringLiteral("ftppass")
                                           << QStringLiteral("errors/a\r\nDELE x") << NVLPublishingErrorDomain << 10001
                                           << QStringLiteral("control characters");
    }

    void errorsEndTheRequest()
    {
        QFETCH(qint64, protocol);
        QFETCH(bool, verify);
        QFETCH(QString, password);
        QFETCH(QString, remotePath);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, text);
        const QString local = m_fixture.writeFile(QStringLiteral("file.txt"), "data");
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(protocol, verify, password), delegate);
        // Starting succeeds even in the rows with no password or a bad path; the failure is
        // reported through the delegate, so callers cannot rely on the return value alone.
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, remotePath)}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->domain(), domain);
        QCOMPARE(delegate.error->code(), code);
        QVERIFY2(delegate.error->localizedDescription().contains(text),
                 qPrintable(delegate.error->localizedDescription()));
        // A failed request must not also report completion.
        QVERIFY(!delegate.events.contains(QStringLiteral("done")));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/errors/file.txt")));
    }

    // A kept password the keyring cannot give (locked, or no secret service) is the request's
    // failure, not an empty password sent to the server.
    void unreadableKeyringIsTheFailure()
    {
        auto keychain = std::make_shared<nvl::MemoryKeychainBackend>();
        // The backend has to be current before setSavePassword(true), which stores the password
        // there; the item count of 1 confirms it.
        nvl::Keychain::setCurrentBackend(keychain);
        NVLServer* saved = server(NVLServer::FTPProtocol);
        saved->setSavePassword(true);
        QCOMPARE(keychain->items().size(), 1);
        // The record must be saved before the copy is made, as the copy comes from another
        // context.
        QVERIFY(m_fixture.context->save());
        // The password lives in memory only: another context's copy reads the keychain.
        NVLServer* copy = m_fixture.copyBehindLockedKeyring(saved, *keychain);
        QVERIFY(copy);

        const QString local = m_fixture.writeFile(QStringLiteral("file.txt"), "data");
        RecordingConnectionDelegate delegate;
        auto connection = connect(copy, delegate);
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, QStringLiteral("keyring/file.txt"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->domain(), NVLPublishingErrorDomain);
        QCOMPARE(delegate.error->code(), NVLPublishingError::NoPassword);
        // The message has to keep the keyring's own reason, so that a locked keyring is not
        // mistaken for a password that was not entered.
        QVERIFY2(delegate.error->localizedDescription().startsWith(
                     QStringLiteral("Could not read the password from the keyring: The keyring is locked.")),
                 qPrintable(delegate.error->localizedDescription()));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/keyring/file.txt")));
        // Clears the failure again, since this test leaves the backend installed as the current
        // one.
        keychain->setFailure(std::nullopt);
    }

    // The unreadable file sits in the middle of three jobs. The first upload stays on the server,
    // the second ends the batch, and the third must not be attempted.
    void missingLocalFileEndsTheBatch()
    {
        const QString local = m_fixture.writeFile(QStringLiteral("first.txt"), "first");
        const QString missing = m_fixture.directory.filePath(QStringLiteral("missing.txt"));
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(NVLServer::FTPProtocol), delegate);
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, QStringLiteral("batch/first.txt")),
                                         ConnectionTestFixture::job(missing, QStringLiteral("batch/missing.txt")),
                                         ConnectionTestFixture::job(local, QStringLiteral("batch/third.txt"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->code(), NVLPublishingError::LocalFileUnreadable);
        QCOMPARE(delegate.error->localizedDescription(), QStringLiteral("The file ”%1” cannot be found.").arg(missing));
        QCOMPARE(ConnectionTestFixture::readFile(m_root + QStringLiteral("/batch/first.txt")), QByteArray("first"));
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/batch/third.txt")));
    }

    void cancelEndsTheUploadAtOnce()
    {
        // 64 << 20 is 67,108,864 bytes, large enough that the upload should still be running when
        // progress is first reported.
        const QString local =
            m_fixture.writeFile(QStringLiteral("big.bin"), ConnectionTestFixture::patternData(64 << 20, 3));
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(NVLServer::FTPProtocol), delegate);
        delegate.onProgress = [&] {
            delegate.onProgress = nullptr;
            connection->cancel();
        };
        QElapsedTimer timer;
        timer.start();
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, QStringLiteral("cancel/big.bin"))}));
        QVERIFY(delegate.waitForEnd());
        // The limit covers the whole request from start to reported end, so a cancel that waited
        // for a long timeout would fail here.
        QVERIFY(timer.elapsed() < 5000);
        // Cancelling is an ending of its own: "cancel" comes last, with no error, no "finish" for
        // the file and no "done".
        QCOMPARE(delegate.events.last(), QStringLiteral("cancel"));
        QVERIFY(!delegate.error);
        QVERIFY(!delegate.events.contains(QStringLiteral("finish cancel/big.bin")));
        QVERIFY(!delegate.events.contains(QStringLiteral("done")));
    }

    void requestURLs()
    {
        RecordingConnectionDelegate delegate;
        NVLServer* plain = server(NVLServer::FTPProtocol);
        auto connection = connect(plain, delegate);
        const QByteArray base =
            "ftp://127.0.0.1:" + QByteArray::number(QUrl(qEnvironmentVariable("NIVOLO_TEST_FTP_URL")).port());
        QCOMPARE(*connection->URLForPath(QString(), NVLServerConnection::ListingFiles), base + "/");
        // In libcurl's FTP URLs the first slash only separates host and path, so a relative path
        // follows one slash and an absolute path needs two. An empty path therefore means the
        // login folder, and "/" gives "//".
        QCOMPARE(*connection->URLForPath(QStringLiteral("/"), NVLServerConnection::ListingFiles), base + "//");
        // An unescaped "#" would start a fragment and cut the name short, so it becomes %23, while
        // the slash between folders stays as it is.
        QCOMPARE(*connection->URLForPath(QStringLiteral("a b/c#d.xml"), NVLServerConnection::WritingFiles),
                 base + "/a%20b/c%23d.xml");
        // A folder URL gets a closing slash, so libcurl treats "x" as a directory and not as a
        // file name.
        QCOMPARE(*connection->URLForPath(QStringLiteral("/x"), NVLServerConnection::CreatingDirectory), base + "//x/");
        // With several 257 replies the last one counts, so "/b" wins over "/a".
        QCOMPARE(NVLCURLFTPConnection::currentDirectoryInReplies("257 \"/a\" ok\r\n257 \"/b\" created\r\n"),
                 QStringLiteral("/b"));
        // The last reply lacks its closing quote. The result is empty; it does not fall back to
        // the earlier "/a".
        QCOMPARE(NVLCURLFTPConnection::currentDirectoryInReplies("257 \"/a\" ok\r\n257 \"/b created\r\n"), QString());
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFTPConnection)
#include "tst_ftpconnection.moc"

/*
 * Drives NVLSecureFTPConnection against a local SSH server through login, upload, listing, folder
 * creation, refusal and cancelling. A case builds a server record, connects it to a recording
 * delegate, starts a request and waits for its end; the value returned by the request only tells
 * that it started, and the outcome is read from the delegate. Uploaded files are then compared on
 * the server's own disk. The known hosts file is shared by the connections of one case and removed
 * before the next, so the first login of a case normally has to settle the host key.
 */
#include "ConnectionTestFixture.h"
#include "TestServers.h"

#include "connections/NVLFileListEntry.h"
#include "connections/NVLSecureFTPConnection.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "platform/keychain/KeychainError.h"

#include <QCryptographicHash>

namespace {

// Records what the connection reports and answers its host key question with a preset value, so no
// case has to wait for a person.
class SFTPDelegate final : public RecordingConnectionDelegate, public NVLSecureFTPConnectionDelegate {
public:
    // Must be set before the request starts, because the question comes during the login.
    bool acceptHostKey = true;
    // One text per question, as host, key type and fingerprint. The fingerprint stands last so
    // that a test can check it with endsWith(); an empty list proves that the host was already
    // known.
    QStringList hostKeyQuestions;

    bool secureFTPConnectionShouldAcceptHostKey(NVLSecureFTPConnection*, const QString& host, const QString& keyType,
                                                const QString& fingerprint) override
    {
        hostKeyQuestions.append(host + QLatin1Char(' ') + keyType + QLatin1Char(' ') + fingerprint);
        return acceptHostKey;
    }
};

// "SHA256:" and the unpadded Base64 of the SHA-256 of an OpenSSH public key file's key.
QString fingerprintOfPublicKeyFile(const QString& path)
{
    // A public key file holds the type, the Base64 key and a comment, separated by spaces.
    // value(1) gives an empty array when there is no second field, so a broken file ends in a
    // failed comparison and not in a bad index.
    const QList<QByteArray> fields = ConnectionTestFixture::readFile(path).split(' ');
    // The 32 bytes of the hash make 44 Base64 characters, the last of them "=", so 43 remain after
    // the prefix.
    return QStringLiteral("SHA256:") +
           QString::fromLatin1(
               QCryptographicHash::hash(QByteArray::fromBase64(fields.value(1)), QCryptographicHash::Sha256)
                   .toBase64(QByteArray::OmitTrailingEquals));
}

} // namespace

// Runs against the sshd of scripts/with-test-servers.sh; skips itself when that server is not running.
class TestSFTPConnection final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;
    QString m_home;
    QString m_keys;
    // Lies in the fixture's own directory, so the cases neither read nor change the known hosts of
    // whoever runs them.
    QString m_knownHosts;

    // The first argument names an environment variable, not a port; the variable chosen decides
    // which login methods the server offers. An empty key means a login with the password, and any
    // other key makes the password argument unused.
    NVLServer* server(const QByteArray& portVariable, const QString& key = {},
                      const QString& password = QStringLiteral("sshpass1"))
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::SFTPProtocol);
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        server->setPort(qEnvironmentVariableIntValue(portVariable.constData()));
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_SFTP_USER"));
        if (key.isEmpty()) {
            server->setPassword(password);
        } else {
            server->sftpSettings()->setUsePasswordlessSSH(true);
            // "<type> private": the private key file alone, copied away from its public key.
            const QString type = key.section(u' ', 0, 0);
            // "ed25519" gives id_ed25519 in the key folder. "rsa private" also starts from id_rsa,
            // since only the part before the space counts.
            QString privateKey = m_keys + QStringLiteral("/id_") + type;
            // The copy has no .pub file beside it and no public key is set on the server record,
            // so the connection has to manage with the private key alone.
            if (key.endsWith(QStringLiteral(" private"))) {
                privateKey =
                    m_fixture.writeFile(QStringLiteral("alone/key"), ConnectionTestFixture::readFile(privateKey));
                // Limits the copy to its owner, as is usual for a private key file, whatever mode
                // it was written with.
                QFile::setPermissions(privateKey, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            } else {
                server->sftpSettings()->setPublicKeyFile(QUrl::fromLocalFile(privateKey + QStringLiteral(".pub")));
            }
            server->sftpSettings()->setPrivateKeyFile(QUrl::fromLocalFile(privateKey));
        }
        return server;
    }

    // The delegate is passed by reference and must outlive its use by the connection. The cases
    // declare it first, so their handle on the connection is released before the delegate is
    // destroyed.
    std::shared_ptr<NVLSecureFTPConnection> connect(NVLServer* server, SFTPDelegate& delegate)
    {
        auto connection = m_fixture.connect<NVLSecureFTPConnection>(server, delegate);
        if (connection) {
            // The path has to be in place before the first request, since the login is what
            // consults the file.
            connection->setKnownHostsPath(m_knownHosts);
        }
        return connection;
    }

    // Prepares a delegate for a second request on the same connection. Only the end flag, the
    // events and the error are reset; bytes, listed path, files and host key questions keep their
    // values until a later request changes them.
    static void restart(SFTPDelegate& delegate)
    {
        delegate.ended = false;
        delegate.events.clear();
        delegate.error.reset();
    }

private Q_SLOTS:
    void init()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_SFTP_PORT")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The SFTP test server is not running (scripts/with-test-servers.sh).");
        }
        // Must come before the known hosts path is built, which lies in the directory of the
        // fixture.
        QVERIFY(m_fixture.setUp());
        m_home = qEnvironmentVariable("NIVOLO_TEST_SFTP_HOME");
        m_keys = qEnvironmentVariable("NIVOLO_TEST_SFTP_KEYS");
        m_knownHosts = m_fixture.directory.filePath(QStringLiteral("ssh/known_hosts"));
        // Every case meets the server as a stranger.
        QFile::remove(m_knownHosts);
    }

    // Qt Test calls this after a failed case too, so a check that returns early needs no tidying
    // of its own.
    void cleanup() { m_fixture.tearDown(); }

    void logsInUploadsAndLists_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QString>("key");
        // This row and the next use the same password and differ only in the port, so the
        // connection must find the login method by itself.
        QTest::newRow("password") << QByteArray("NIVOLO_TEST_SFTP_PORT") << QString();
        QTest::newRow("keyboard-interactive") << QByteArray("NIVOLO_TEST_SFTP_KBD_PORT") << QString();
        QTest::newRow("ed25519 key") << QByteArray("NIVOLO_TEST_SFTP_KEY_PORT") << QStringLiteral("ed25519");
        QTest::newRow("ecdsa key") << QByteArray("NIVOLO_TEST_SFTP_KEY_PORT") << QStringLiteral("ecdsa");
    }

    void logsInUploadsAndLists()
    {
        QFETCH(QByteArray, port);
        QFETCH(QString, key);
        // Each row works in a folder named after itself, such as "ed25519-key", so the rows don't
        // overwrite each other's files.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
        // Exactly one chunk, and one of several chunks and a rest.
        const QByteArray one = ConnectionTestFixture::patternData(0x20000, 1);
        // 5 times 131072 plus 99 makes 655459 bytes, so the last chunk is a short one.
        const QByteArray many = ConnectionTestFixture::patternData(5 * 0x20000 + 99, 2);
        const QString onePath = m_fixture.writeFile(QStringLiteral("one.bin"), one);
        const QString manyPath = m_fixture.writeFile(QStringLiteral("many.bin"), many);
        // A relative path is resolved against the home folder, and this one also has a space and a
        // non-ASCII letter. The absolute path below must be used as it stands.
        const QString relative = tag + QStringLiteral("/épisode 1.bin");
        const QString absolute = m_home + QLatin1Char('/') + tag + QStringLiteral("/many.bin");
        SFTPDelegate delegate;
        auto connection = connect(server(port, key), delegate);
        QVERIFY(connection);
        // The second job may not create folders, so it relies on the first having made the one
        // they share. Swapping the jobs would make it fail on a fresh server.
        QVERIFY(*connection->writeFiles(
            {ConnectionTestFixture::job(onePath, relative), ConnectionTestFixture::job(manyPath, absolute, false)}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        QCOMPARE(delegate.events.last(), QStringLiteral("done"));
        // Events name the remote path as the job gave it, relative or absolute, in the order of
        // the jobs.
        QCOMPARE(delegate.events.filter(QStringLiteral("finish")),
                 QStringList({QStringLiteral("finish ") + relative, QStringLiteral("finish ") + absolute}));
        // 131072 and 655459 make 786531 bytes: the count covers the whole batch, not the last
        // file.
        QCOMPARE(delegate.bytes, quint64(one.size() + many.size()));
        QCOMPARE(ConnectionTestFixture::readFile(m_home + QLatin1Char('/') + relative), one);
        QCOMPARE(ConnectionTestFixture::readFile(absolute), many);
        // Two files but one question: the batch logs in once.
        QCOMPARE(delegate.hostKeyQuestions.size(), 1);
        QVERIFY(delegate.hostKeyQuestions.first().endsWith(
            fingerprintOfPublicKeyFile(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOST_KEY"))));
        QCOMPARE(connection->homeDirectory(), m_home);

        // The same session lists the folder.
        restart(delegate);
        QVERIFY(*connection->listFilesAtPath(tag));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(!delegate.error);
        // The request gave a relative folder, and the answer reports the absolute one.
        QCOMPARE(delegate.listedPath, m_home + QLatin1Char('/') + tag);
        // The map sorts by name, so the check below doesn't depend on the order in which the
        // server lists. "é" sorts after "m".
        QMap<QString, QVariantMap> byName;
        for (const QVariantMap& entry : delegate.files) {
            byName.insert(entry.value(NVLFileListEntry::FileName).toString(), entry);
        }
        QCOMPARE(byName.keys(), QStringList({QStringLiteral("many.bin"), QStringLiteral("épisode 1.bin")}));
        QCOMPARE(byName.value(QStringLiteral("many.bin")).value(NVLFileListEntry::FileSize).toLongLong(), many.size());
        QCOMPARE(byName.value(QStringLiteral("many.bin")).value(NVLFileListEntry::FileType).toString(),
                 NVLFileType::Regular);

        // A later connection knows the host.
        SFTPDelegate second;
        // This delegate would accept the key as well, so only the empty list of questions shows
        // that the first connection stored it.
        auto again = connect(server(port, key), second);
        // An empty path stands for the home folder.
        QVERIFY(*again->listFilesAtPath(QString()));
        QVERIFY(second.waitForEnd());
        QVERIFY(!second.error);
        QVERIFY(second.hostKeyQuestions.isEmpty());
        QCOMPARE(second.listedPath, m_home);
        // The log must not contain the password, whichever way the login went.
        QVERIFY(!m_fixture.logText().contains(QStringLiteral("sshpass1")));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("port");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("knownHosts"); // 0 none, 1 a changed key for the host
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const QByteArray main("NIVOLO_TEST_SFTP_PORT");
        const QString password = QStringLiteral("sshpass1");
        QTest::newRow("host key not accepted")
            << main << QString() << password << 0 << false << NVLPublishingErrorDomain << 10001
            << QStringLiteral("not known and was not accepted");
        // The delegate would say yes here, yet the login must fail: accepting is for unknown hosts
        // and doesn't override a changed key.
        QTest::newRow("host key changed") << main << QString() << password << 1 << true << NVLPublishingErrorDomain
                                          << 10001 << QStringLiteral("has changed");
        QTest::newRow("wrong password") << main << QString() << QStringLiteral("wrong") << 0 << true
                                        << NVLPublishingErrorDomain << -18 << QStringLiteral("Authentication failed");
        // A missing password has its own code, so it can be told from one the server refused,
        // which gives -18.
        QTest::newRow("no password") << main << QString() << QString() << 0 << true << NVLPublishingErrorDomain << 10004
                                     << QStringLiteral("No password provided.");
        // The password is right but this server takes only keys, so the error must name the
        // methods it offers.
        QTest::newRow("only keys offered")
            << QByteArray("NIVOLO_TEST_SFTP_KEY_PORT") << QString() << password << 0 << true << QStringLiteral("SFTP")
            << 30001 << QStringLiteral("methods: publickey");
        QTest::newRow("RSA key") << QByteArray("NIVOLO_TEST_SFTP_KEY_PORT") << QStringLiteral("rsa") << QString() << 0
                                 << true << NVLPublishingErrorDomain << -18
                                 << QStringLiteral("The server may refuse RSA keys signed with SHA-1; an Ed25519 or "
                                                   "ECDSA key works.");
        // A person often chooses the private key alone.
        QTest::newRow("RSA private key alone")
            << QByteArray("NIVOLO_TEST_SFTP_KEY_PORT") << QStringLiteral("rsa private") << QString() << 0 << true
            << NVLPublishingErrorDomain << -18 << QStringLiteral("RSA keys signed with SHA-1");
    }

    void refusals()
    {
        QFETCH(QByteArray, port);
        QFETCH(QString, key);
        QFETCH(QString, password);
        QFETCH(int, knownHosts);
        QFETCH(bool, accept);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, text);
        if (knownHosts == 1) {
            // The login's own public key serves as the wrong host key: it is well-formed but not
            // the key this server shows.
            const QString otherKey =
                QString::fromLatin1(ConnectionTestFixture::readFile(m_keys + QStringLiteral("/id_ed25519.pub")));
            QDir().mkpath(QFileInfo(m_knownHosts).path());
            QVERIFY(!m_fixture
                         .writeFile(QStringLiteral("ssh/known_hosts"),
                                    QStringLiteral("[127.0.0.1]:%1 %2")
                                        .arg(qEnvironmentVariable(port.constData()), otherKey)
                                        .toUtf8())
                         .isEmpty());
        }
        SFTPDelegate delegate;
        delegate.acceptHostKey = accept;
        auto connection = connect(server(port, key, password), delegate);
        // Starting must succeed even in these cases; the refusal arrives later through the
        // delegate.
        QVERIFY(*connection->listFilesAtPath(QString()));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->domain(), domain);
        QCOMPARE(delegate.error->code(), code);
        // The expected text may stand in the description or in the failure reason, so both are
        // searched as one.
        const QString description = delegate.error->localizedDescription() + delegate.error->localizedFailureReason();
        QVERIFY2(description.contains(text), qPrintable(description));
        QVERIFY(!delegate.events.contains(QStringLiteral("list")));
    }

    // A kept key passphrase the keyring cannot give is the login's failure, not an empty
    // passphrase tried on the key.
    void unreadableKeyringIsTheFailure()
    {
        auto keychain = std::make_shared<nvl::MemoryKeychainBackend>();
        nvl::Keychain::setCurrentBackend(keychain);
        NVLServer* saved = server("NIVOLO_TEST_SFTP_KEY_PORT", QStringLiteral("ed25519"));
        // Set before the passphrase, so that setting the passphrase puts it into the keychain, as
        // the item count below confirms.
        saved->sftpSettings()->setSaveKeysPassphrase(true);
        saved->sftpSettings()->setKeysPassphrase(QStringLiteral("phrase"));
        QCOMPARE(keychain->items().size(), 1);
        QVERIFY(m_fixture.context->save());
        // The passphrase lives in memory only: another context's copy reads the keychain.
        NVLServer* copy = m_fixture.copyBehindLockedKeyring(saved, *keychain);
        QVERIFY(copy);

        SFTPDelegate delegate;
        auto connection = connect(copy, delegate);
        QVERIFY(*connection->listFilesAtPath(QString()));
        QVERIFY(delegate.waitForEnd());
        // The backend works again before the checks, because a failed check returns at once and
        // would leave it locked.
        keychain->setFailure(std::nullopt);
        // The same key logs in without a passphrase in logsInUploadsAndLists(). Trying an empty
        // one would therefore succeed, and only an error shows that it was not tried.
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->domain(), NVLPublishingErrorDomain);
        QCOMPARE(delegate.error->code(), NVLPublishingError::NoPassword);
        QVERIFY2(delegate.error->localizedDescription().startsWith(
                     QStringLiteral("Could not read the SSH key passphrase from the keyring: The keyring is locked.")),
                 qPrintable(delegate.error->localizedDescription()));
        QVERIFY(!delegate.events.contains(QStringLiteral("list")));
    }

    void createsFolders()
    {
        SFTPDelegate delegate;
        auto connection = connect(server("NIVOLO_TEST_SFTP_PORT"), delegate);
        QVERIFY(*connection->createDirectoryAtPath(QStringLiteral("made")));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(!delegate.error);
        // Creating a folder ends like listing it: the new path is reported with no files.
        QCOMPARE(delegate.listedPath, m_home + QStringLiteral("/made"));
        QVERIFY(delegate.files.isEmpty());
        QVERIFY(QFileInfo(m_home + QStringLiteral("/made")).isDir());
        // One level only: a missing parent fails.
        restart(delegate);
        QVERIFY(*connection->createDirectoryAtPath(QStringLiteral("missing/parent")));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->code(), int(2)); // no such file
    }

    void cancelEndsTheUploadAtOnce()
    {
        // 64 MiB are 512 chunks of 0x20000 bytes, enough for the upload to be still running when
        // its first progress is reported.
        const QString local =
            m_fixture.writeFile(QStringLiteral("big.bin"), ConnectionTestFixture::patternData(64 << 20, 3));
        SFTPDelegate delegate;
        auto connection = connect(server("NIVOLO_TEST_SFTP_PORT"), delegate);
        delegate.onProgress = [&] {
            delegate.onProgress = nullptr;
            connection->cancel();
        };
        QElapsedTimer timer;
        timer.start();
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, QStringLiteral("cancel.bin"))}));
        QVERIFY(delegate.waitForEnd());
        // Gives late events time to arrive, so that a "finish" or "done" after the cancel would be
        // caught below.
        QTest::qWait(200);
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(delegate.events.contains(QStringLiteral("cancel")));
        // Cancelling is reported by an event of its own and not as an error.
        QVERIFY(!delegate.error);
        QVERIFY(!delegate.events.contains(QStringLiteral("finish cancel.bin")));
        QVERIFY(!delegate.events.contains(QStringLiteral("done")));
        // The next request connects anew.
        restart(delegate);
        QVERIFY(*connection->listFilesAtPath(QString()));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
    }
};

// Creates a QCoreApplication without a GUI; qWait() above needs its event loop.
QTEST_GUILESS_MAIN(TestSFTPConnection)
#include "tst_sftpconnection.moc"

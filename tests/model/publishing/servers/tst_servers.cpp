/*
 * Runs Qt Test cases against NVLServer and its per-protocol settings objects, using a real SQLite
 * store in a temporary directory and a keychain held in memory. One store is opened for the whole
 * run, while each test row gets a new context and an empty keychain, so saved objects outlive a
 * test but keychain items do not. Many tests are table driven: a _data slot supplies lambdas that
 * configure a server, and the slot of the same name applies them and compares the outcome.
 * Persistence is checked by saving and then loading the object through a second context, so that a
 * value has to come from the store or the keychain and not from memory.
 */
#include "model/NVLLibraryObject.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/keychain/MemoryKeychainBackend.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using namespace nvl;

using ServerSetup = std::function<void(NVLServer*)>;
// QTest::addColumn and QFETCH move column values by metatype, so the function type has to be
// declared before a table can carry it. The macro specializes a Qt template and therefore stands
// at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ServerSetup)

namespace {

// The accented letter takes two bytes in UTF-8, so the 11 characters become 12 bytes. A password
// that is written or read in another encoding fails the comparisons with Secret.toUtf8().
const QString Secret = QStringLiteral("s3cr\u00e9t-pa55");

// Leaves the web address and the password unset. The port stays at what setProtocol gives, 21 or
// 22, so a caller that wants another port has to set it after this call.
void ftpServer(NVLServer* server, qint64 protocol = NVLServer::FTPProtocol)
{
    server->setProtocol(protocol);
    server->ftpSettings()->setAddress(QStringLiteral("ftp.example.com"));
    server->setUserName(QStringLiteral("alice"));
}

// The protocol goes first. A new server is an FTP one, and leaving the FTP family clears the user
// name and the password (see switchingProtocol), so an access key set earlier would be lost.
void s3Server(NVLServer* server)
{
    server->setProtocol(NVLServer::AmazonS3Protocol);
    server->setUserName(QStringLiteral("AKIAEXAMPLE"));
    server->amazonS3Settings()->setBucket(QStringLiteral("podcast"));
}

// The user name follows the protocol for the same reason as in s3Server. The address carries a
// folder path on purpose, because for WebDAV that path is part of what names the keychain item.
void webDAVServer(NVLServer* server)
{
    server->setProtocol(NVLServer::WebDAVProtocol);
    server->webDAVSettings()->setAddressURL(QUrl(QStringLiteral("https://dav.example.com/sites/blog/")));
    server->setUserName(QStringLiteral("bob"));
}

// Every text anywhere in a snapshot, nested dictionaries and lists included.
void collectTexts(const QVariant& value, QStringList& texts)
{
    // Maps and lists are matched by exact type before the string test, so their contents are
    // walked element by element. Results are appended to the caller's list, which lets the
    // recursion gather all levels into one flat list; the caller starts with an empty one.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // Keys count as texts too, so a secret that ended up as a dictionary key would also be
            // found.
            texts.append(it.key());
            collectTexts(it.value(), texts);
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : value.toList()) {
            collectTexts(element, texts);
        }
    } else if (value.canConvert<QString>()) {
        texts.append(value.toString());
    } else if (value.typeId() == QMetaType::QByteArray) {
        texts.append(QString::fromUtf8(value.toByteArray()));
    }
}

} // namespace

class TestServers : public QObject {
    Q_OBJECT

private:
    // Declared first so that it is destroyed last: the directory is deleted only after the context
    // and the store below have let go of the files in it.
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;
    // Replaced before each test row. Server pointers from newServer belong to this context and
    // must not be used once it is reset.
    std::unique_ptr<ManagedObjectContext> m_context;
    // The same object is installed as the current backend of Keychain. The tests keep their own
    // pointer to it to look at the items, count the writes and make it fail.
    std::shared_ptr<MemoryKeychainBackend> m_keychain;

    // The new server exists only in m_context until a save, so another context cannot find it
    // before reloaded has run.
    NVLServer* newServer() { return m_context->insertNewObject<NVLServer>(NVLServer::entityName()); }

    // Each context opens onto the same store and shares nothing else with m_context. This is how a
    // test plays a later run of the program: secrets and unsaved values held in the first context
    // are not there.
    std::unique_ptr<ManagedObjectContext> newContext()
    {
        auto context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStore(m_store);
        return context;
    }

    // The same server as another context sees it after a save: nothing held in memory.
    NVLServer* reloaded(NVLServer* server, ManagedObjectContext* other)
    {
        // The save has to come before the lookup, since the other context finds the object only
        // once the store has it. It is m_context that is saved, so the server passed in must come
        // from there. The pointer returned lives as long as the other context, and it is null when
        // the save, the lookup or the cast fails; callers verify it before use.
        if (!m_context->save()) {
            return nullptr;
        }
        auto object = other->existingObjectWithID(server->objectID());
        return object ? dynamic_cast<NVLServer*>(*object) : nullptr;
    }

    // The servers earlier tests saved would share the keychain items of this one's.
    bool deleteSavedServers()
    {
        // Only the store carries over from test to test. A server left there with the same
        // address, port and account would count as a second user of the item, and the item would
        // then be left in place where a test expects it to move.
        auto servers = m_context->fetch(FetchRequest(NVLServer::entityName()));
        if (!servers) {
            return false;
        }
        for (ManagedObject* object : std::as_const(*servers)) {
            if (!m_context->deleteObject(object)) {
                return false;
            }
        }
        return bool(m_context->save());
    }

    // Makes a small real file, with its parent folders, because key files have to exist before
    // validation accepts them. The same name again truncates and rewrites the file. The answer is
    // an empty string when the file cannot be opened. The QFile closes itself on return, so the
    // content is on disk when the caller uses the path.
    QString file(const QString& name)
    {
        const QString path = m_directory.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile output(path);
        if (!output.open(QIODevice::WriteOnly)) {
            return {};
        }
        output.write("key");
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // The environment is set before the model is loaded and the store is opened, so that code
        // which reads these variables finds the temporary directory from its first use and leaves
        // the user's own data alone.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(QStringLiteral("container")).toUtf8());
        // siteFolderValidation depends on this value: the home trash of a freedesktop system lies
        // in Trash below XDG_DATA_HOME, and that test builds its trash folder at data/Trash/files.
        qputenv("XDG_DATA_HOME", m_directory.filePath(QStringLiteral("data")).toUtf8());
        auto model = NVLLibraryObject::loadLibraryModel();
        QVERIFY(model);
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("Library.sqlite")), *model);
        QVERIFY(store);
        m_store = *store;
    }

    // Qt Test calls this before each row of a table as well as before each plain test, so write
    // counts and item counts start at zero for each row.
    void init()
    {
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        Keychain::setCurrentBackend(m_keychain);
        m_context = newContext();
    }

    void cleanup()
    {
        // The context goes before the backend, so that its servers are gone by the time Keychain
        // loses the backend they write to. Whatever a test did not save disappears here.
        m_context.reset();
        Keychain::setCurrentBackend(nullptr);
    }

    // A copy holds the stored values, not what the getters derive from them or the setters
    // adjust on the way in.
    void copyKeepsStoredValues()
    {
        NVLServer* ftp = newServer();
        ftpServer(ftp);
        ftp->setPort(2121);
        ftp->setPath(QStringLiteral("/feeds"));
        NVLServer* s3 = newServer();
        s3Server(s3);
        // An S3 server answers an empty path and a web address made from the bucket, whatever is
        // stored. A copy made through the getters would lose "/kept" and the media address, which
        // is why the loop compares storedPath and storedWebAddress.
        s3->setPath(QStringLiteral("/kept"));
        s3->setWebAddress(QUrl(QStringLiteral("https://media.example.com/")));

        for (NVLServer* original : {ftp, s3}) {
            auto copied = original->copy();
            QVERIFY(copied);
            auto* copy = dynamic_cast<NVLServer*>(*copied);
            QVERIFY(copy);
            QCOMPARE(copy->protocol(), original->protocol());
            QCOMPARE(copy->port(), original->port());
            QCOMPARE(copy->storedPath(), original->storedPath());
            QCOMPARE(copy->storedWebAddress(), original->storedWebAddress());
            QCOMPARE(copy->URL(), original->URL());
        }
        // The loop only shows that original and copy agree. This line shows that the original
        // really held 2121, so that two servers that both fell back to 21 would not pass.
        QCOMPARE(ftp->port(), qint64(2121));
    }

    void newServerHasStandardPortAndAllSettings()
    {
        NVLServer* server = newServer();
        // No setter has run yet, so these are the values a server is inserted with. Settings
        // objects for all the protocols exist from the start, which is why other tests use
        // ftpSettings() or sftpSettings() without a null check.
        QCOMPARE(server->protocol(), NVLServer::FTPProtocol);
        QCOMPARE(server->port(), 21);
        QVERIFY(server->ftpSettings() && server->sftpSettings() && server->fileExportSettings() &&
                server->amazonS3Settings() && server->webDAVSettings());
        // The back reference has to be in place at once, because settings need their server: a
        // changed WebDAV address or S3 endpoint moves the password that the server keeps.
        QCOMPARE(server->webDAVSettings()->server(), server);
        QCOMPARE(server->amazonS3Settings()->server(), server);
    }

    void protocolTable_data()
    {
        // The rows use plain numbers and not the enum constants, so giving a protocol another
        // number makes this table fail. A port of 0 means that the protocol has no standard port.
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<bool>("ftpCompatible");
        QTest::addColumn<QString>("kind");
        QTest::newRow("FTP") << qint64(0) << qint64(21) << true << QStringLiteral("FTP");
        QTest::newRow("SFTP") << qint64(1) << qint64(22) << true << QStringLiteral("SFTP");
        QTest::newRow("FTP over TLS") << qint64(2) << qint64(21) << true << QStringLiteral("FTP with SSL/TLS");
        QTest::newRow("File Export") << qint64(3) << qint64(0) << false << QStringLiteral("File Export");
        QTest::newRow("S3") << qint64(4) << qint64(0) << false << QStringLiteral("S3");
        QTest::newRow("WebDAV") << qint64(5) << qint64(0) << false << QStringLiteral("WebDAV");
        // A number without a protocol is answered with harmless defaults, port 0, not FTP
        // compatible and an empty name, rather than with an error.
        QTest::newRow("unknown") << qint64(9) << qint64(0) << false << QString();
    }

    void protocolTable()
    {
        QFETCH(qint64, protocol);
        QFETCH(qint64, port);
        QFETCH(bool, ftpCompatible);
        QFETCH(QString, kind);
        QCOMPARE(NVLServer::standardPortForProtocol(protocol), port);
        QCOMPARE(NVLServer::isProtocolFTPCompatible(protocol), ftpCompatible);
        QCOMPARE(NVLServer::localizedKindNameForProtocol(protocol), kind);
    }

    void switchingProtocol_data()
    {
        // The account survives only a change within the FTP family, 0 to 2. A change of protocol
        // also replaces the port by the new standard one: from FTP at 2121 to SFTP gives 22 and
        // keeps "alice", while from FTP to WebDAV gives 0 and clears user name and password.
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<bool>("keepsAccount");
        QTest::newRow("FTP to SFTP") << qint64(0) << qint64(1) << qint64(22) << true;
        QTest::newRow("SFTP to FTP over TLS") << qint64(1) << qint64(2) << qint64(21) << true;
        QTest::newRow("FTP to WebDAV") << qint64(0) << qint64(5) << qint64(0) << false;
        QTest::newRow("S3 to FTP") << qint64(4) << qint64(0) << qint64(21) << false;
        QTest::newRow("WebDAV to S3") << qint64(5) << qint64(4) << qint64(0) << false;
        // Setting the protocol a server already has must change nothing. If it reset the port,
        // 2121 would turn into 21.
        QTest::newRow("same protocol keeps a custom port") << qint64(0) << qint64(0) << qint64(2121) << true;
    }

    void switchingProtocol()
    {
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        QFETCH(qint64, port);
        QFETCH(bool, keepsAccount);
        NVLServer* server = newServer();
        server->setProtocol(from);
        server->setPort(2121);
        server->setUserName(QStringLiteral("alice"));
        // With saving off the password lives only in the object, so the last comparison tests what
        // setProtocol did to that value and not what the keychain might give back.
        server->setSavePassword(false);
        server->setPassword(Secret);
        server->setProtocol(to);
        QCOMPARE(server->port(), port);
        QCOMPARE(server->userName(), keepsAccount ? QStringLiteral("alice") : QString());
        QCOMPARE(server->password(), keepsAccount ? Secret : QString());
    }

    void addresses_data()
    {
        QTest::addColumn<ServerSetup>("setup");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("webAddress");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("displayName");

        // Builds a setup for one row. Protocol and port are captured by value because the function
        // runs later, in addresses(), when this lambda's arguments are gone. The port is set after
        // ftpServer, whose setProtocol would otherwise replace it.
        const auto ftp = [](qint64 protocol, qint64 port) {
            return ServerSetup([protocol, port](NVLServer* server) {
                ftpServer(server, protocol);
                server->setPort(port);
                server->setWebAddress(QUrl(QStringLiteral("https://www.example.com/")));
                server->setPath(QStringLiteral("/htdocs"));
            });
        };
        QTest::newRow("FTP at 21") << ftp(0, 21) << QStringLiteral("ftp://ftp.example.com")
                                   << QStringLiteral("https://www.example.com/") << QStringLiteral("/htdocs")
                                   << QStringLiteral("ftp.example.com (FTP)");
        // The port appears in the address only when it differs from the standard port of the
        // protocol: 21 is dropped for FTP and 22 for SFTP, while 2121 and 990 are shown. The
        // stored path is not part of the URL, and the scheme is ftp for all three protocols of the
        // family.
        QTest::newRow("FTP at 2121") << ftp(0, 2121) << QStringLiteral("ftp://ftp.example.com:2121")
                                     << QStringLiteral("https://www.example.com/") << QStringLiteral("/htdocs")
                                     << QStringLiteral("ftp.example.com (FTP)");
        QTest::newRow("SFTP at 22") << ftp(1, 22) << QStringLiteral("ftp://ftp.example.com")
                                    << QStringLiteral("https://www.example.com/") << QStringLiteral("/htdocs")
                                    << QStringLiteral("ftp.example.com (SFTP)");
        QTest::newRow("FTP over TLS at 990")
            << ftp(2, 990) << QStringLiteral("ftp://ftp.example.com:990") << QStringLiteral("https://www.example.com/")
            << QStringLiteral("/htdocs") << QStringLiteral("ftp.example.com (FTP with SSL/TLS)");

        // The path and the web address set here are bait: an S3 server derives its web address
        // from the bucket settings and answers an empty path, so neither value may show up in the
        // results. The strings are copied into the inner lambda, since the references end with
        // this call.
        const auto s3 = [](const QString& bucket, bool secure, const QString& endpoint, const QString& customURL) {
            return ServerSetup([=](NVLServer* server) {
                server->setProtocol(NVLServer::AmazonS3Protocol);
                server->setPath(QStringLiteral("/ignored"));
                server->setWebAddress(QUrl(QStringLiteral("https://ignored.example.com/")));
                server->amazonS3Settings()->setBucket(bucket);
                server->amazonS3Settings()->setGenerateSecureURLs(secure);
                server->amazonS3Settings()->setCustomEndpoint(endpoint);
                server->amazonS3Settings()->setCustomURL(QUrl(customURL));
            });
        };
        // Over plain http a bucket name without dots becomes part of the host: "podcast" gives
        // podcast.s3.amazonaws.com. The secure form and a dotted name put the bucket in the path
        // instead, as in s3.amazonaws.com/media.example.com, because a wildcard certificate covers
        // only one host label.
        QTest::newRow("S3 virtual-hosted")
            << s3(QStringLiteral("podcast"), false, QString(), QString())
            << QStringLiteral("http://podcast.s3.amazonaws.com") << QStringLiteral("http://podcast.s3.amazonaws.com")
            << QString() << QStringLiteral("podcast (S3)");
        QTest::newRow("S3 secure") << s3(QStringLiteral("podcast"), true, QString(), QString())
                                   << QStringLiteral("https://s3.amazonaws.com/podcast")
                                   << QStringLiteral("https://s3.amazonaws.com/podcast") << QString()
                                   << QStringLiteral("podcast (S3)");
        QTest::newRow("S3 dotted bucket") << s3(QStringLiteral("media.example.com"), false, QString(), QString())
                                          << QStringLiteral("http://s3.amazonaws.com/media.example.com")
                                          << QStringLiteral("http://s3.amazonaws.com/media.example.com") << QString()
                                          << QStringLiteral("media.example.com (S3)");
        // Without a bucket only the endpoint is left. The display name then has nothing before its
        // suffix and starts with a blank, and the row expects exactly that.
        QTest::newRow("S3 no bucket") << s3(QString(), false, QString(), QString())
                                      << QStringLiteral("http://s3.amazonaws.com")
                                      << QStringLiteral("http://s3.amazonaws.com") << QString()
                                      << QStringLiteral(" (S3)");
        // The endpoint may bring its own port, which stays at the end of the host when the bucket
        // is put in front.
        QTest::newRow("S3 custom endpoint")
            << s3(QStringLiteral("podcast"), false, QStringLiteral("s3.local:9000"), QString())
            << QStringLiteral("http://podcast.s3.local:9000") << QStringLiteral("http://podcast.s3.local:9000")
            << QString() << QStringLiteral("podcast (S3)");
        // A custom URL replaces the derived address completely, for URL and web address alike, and
        // keeps its trailing slash. The display name still comes from the bucket.
        QTest::newRow("S3 custom URL") << s3(QStringLiteral("podcast"), false, QString(),
                                             QStringLiteral("https://cdn.example.com/"))
                                       << QStringLiteral("https://cdn.example.com/")
                                       << QStringLiteral("https://cdn.example.com/") << QString()
                                       << QStringLiteral("podcast (S3)");
        // Two hosts are used to tell the sources apart: URL is the DAV address, while the display
        // name takes its host from the web address, blog.example.com.
        QTest::newRow("WebDAV") << ServerSetup([](NVLServer* server) {
            webDAVServer(server);
            server->setWebAddress(QUrl(QStringLiteral("https://blog.example.com/")));
            server->setPath(QStringLiteral("/sites/blog"));
        }) << QStringLiteral("https://dav.example.com/sites/blog/")
                                << QStringLiteral("https://blog.example.com/") << QStringLiteral("/sites/blog")
                                << QStringLiteral("blog.example.com (WebDAV)");
    }

    void addresses()
    {
        QFETCH(ServerSetup, setup);
        QFETCH(QString, url);
        QFETCH(QString, webAddress);
        QFETCH(QString, path);
        QFETCH(QString, displayName);
        NVLServer* server = newServer();
        setup(server);
        QCOMPARE(server->URL().toString(), url);
        QCOMPARE(server->webAddress().toString(), webAddress);
        QCOMPARE(server->path(), path);
        QCOMPARE(server->displayName(), displayName);
        // Reading the property by key has to give the same derived address as calling URL().
        QCOMPARE(server->value(QStringLiteral("URL")).toUrl().toString(), url);
    }

    void fileExportServerUsesTheSiteFolder()
    {
        NVLServer* server = newServer();
        server->setProtocol(NVLServer::FileExportProtocol);
        // A stored path must not show for file export, where path() answers the chosen site
        // folder. The host of the web address supplies the display names.
        server->setPath(QStringLiteral("/stored"));
        server->setWebAddress(QUrl(QStringLiteral("https://site.example.com/")));
        const QString site = m_directory.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(site));
        server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(site));
        QCOMPARE(server->path(), site);
        QCOMPARE(server->URL(), QUrl::fromLocalFile(site));
        QCOMPARE(server->displayName(), QStringLiteral("site.example.com (File Export)"));
        QCOMPARE(server->rootPathDisplayName(), QStringLiteral("site.example.com"));
        // A folder that exists is enough for choosing a path here: there is no account, so neither
        // user name nor password is asked for.
        QVERIFY(server->canChoosePath());
        QVERIFY(!server->isUserNameRequired() && !server->isPasswordRequired());
    }

    void ftpAddressNormalization_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("scheme, blanks, case, slash")
            << QStringLiteral("  FTP://Ftp.Example.COM/ ") << QStringLiteral("ftp.example.com");
        QTest::newRow("sftp") << QStringLiteral("sftp://host.example.com/") << QStringLiteral("host.example.com");
        QTest::newRow("ftps") << QStringLiteral("ftps://host.example.com") << QStringLiteral("host.example.com");
        QTest::newRow("http") << QStringLiteral("HTTP://host.example.com//") << QStringLiteral("host.example.com");
        QTest::newRow("https") << QStringLiteral("https://host.example.com") << QStringLiteral("host.example.com");
        // Slashes and white space are stripped from both ends in any mixture, so the newline,
        // slash and blank at the end all go, as do the tab and slash in front.
        QTest::newRow("no scheme") << QStringLiteral("\t/Host.Example.com\n/ ") << QStringLiteral("host.example.com");
        QTest::newRow("line feed inside") << QStringLiteral("host.\nexample.com") << QStringLiteral("host.example.com");
        QTest::newRow("only the first scheme") << QStringLiteral("ftp://sftp://x") << QStringLiteral("sftp://x");
    }

    void ftpAddressNormalization()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        NVLServer* server = newServer();
        // validateAddress corrects the value in place, so it needs a variable it can write to, and
        // the test reads the corrected address from that variable. The server itself is not given
        // the address here.
        QVariant value(typed);
        QVERIFY(server->ftpSettings()->validateAddress(value));
        QCOMPARE(value.toString(), stored);
    }

    void validatePort_data()
    {
        QTest::addColumn<qint64>("protocol");
        QTest::addColumn<QVariant>("proposed");
        QTest::addColumn<qint64>("port");
        // A port of 0 and a missing port both mean "not given" and are replaced by the standard
        // port, 21 or 22. WebDAV has none, so 0 stays 0. A number that was really given, such as
        // 2121, is left alone.
        QTest::newRow("FTP, 0") << qint64(0) << QVariant(qint64(0)) << qint64(21);
        QTest::newRow("SFTP, none") << qint64(1) << QVariant() << qint64(22);
        QTest::newRow("WebDAV, 0") << qint64(5) << QVariant(qint64(0)) << qint64(0);
        QTest::newRow("FTP, 2121") << qint64(0) << QVariant(qint64(2121)) << qint64(2121);
    }

    void validatePort()
    {
        QFETCH(qint64, protocol);
        QFETCH(QVariant, proposed);
        QFETCH(qint64, port);
        NVLServer* server = newServer();
        server->setProtocol(protocol);
        // The fetched column is a local copy that validatePort overwrites with the port to use.
        // The protocol has to be set before this, because it decides which standard port is filled
        // in.
        QVERIFY(server->validatePort(proposed));
        QCOMPARE(proposed.toLongLong(), port);
    }

    void requirements_data()
    {
        QTest::addColumn<ServerSetup>("setup");
        QTest::addColumn<bool>("webAddressRequired");
        QTest::addColumn<bool>("userNameRequired");
        QTest::addColumn<bool>("passwordRequired");
        QTest::addColumn<bool>("shouldSavePassword");
        QTest::addColumn<bool>("canChoosePath");
        // The expected values follow the order of the columns above: web address, user name and
        // password required, password to be saved, path can be chosen. Choosing a path needs a
        // usable login, so it is false here until the next row supplies the password.
        QTest::newRow("FTP without password")
            << ServerSetup([](NVLServer* s) { ftpServer(s); }) << true << true << true << true << false;
        QTest::newRow("FTP with password") << ServerSetup([](NVLServer* s) {
            ftpServer(s);
            s->setPassword(Secret);
        }) << true << true << true << true << true;
        // Without an address there is nothing to name a keychain item by, so the password is not
        // to be saved even though saving is switched on.
        QTest::newRow("FTP without address") << ServerSetup([](NVLServer* s) {
            ftpServer(s);
            s->ftpSettings()->setAddress(QString());
        }) << true << true << true << false << false;
        QTest::newRow("FTP, not saved") << ServerSetup([](NVLServer* s) {
            ftpServer(s);
            s->setSavePassword(false);
        }) << true << true << true << false
                                        << false;
        // Key login takes the place of the password: none is required or saved, and a path can be
        // chosen without one. No key files are set here, so choosing a path does not depend on
        // them.
        QTest::newRow("SFTP with keys") << ServerSetup([](NVLServer* s) {
            ftpServer(s, NVLServer::SFTPProtocol);
            s->sftpSettings()->setUsePasswordlessSSH(true);
        }) << true << true << false << false
                                        << true;
        QTest::newRow("S3") << ServerSetup([](NVLServer* s) {
            s3Server(s);
            s->setPassword(Secret);
        }) << false << true << true
                            << true << true;
        // A missing bucket prevents choosing a path but not saving the secret, since the S3 item
        // is named by service and access key and not by bucket.
        QTest::newRow("S3 without bucket") << ServerSetup([](NVLServer* s) {
            s3Server(s);
            s->setPassword(Secret);
            s->amazonS3Settings()->setBucket(QString());
        }) << false << true << true << true << false;
        QTest::newRow("WebDAV") << ServerSetup([](NVLServer* s) {
            webDAVServer(s);
            s->setPassword(Secret);
        }) << true << true << true
                                << true << true;
        QTest::newRow("File Export without folder")
            << ServerSetup([](NVLServer* s) { s->setProtocol(NVLServer::FileExportProtocol); }) << true << false
            << false << false << false;
    }

    void requirements()
    {
        QFETCH(ServerSetup, setup);
        NVLServer* server = newServer();
        setup(server);
        // QTEST compares with the named column of the current row directly, which is why only the
        // setup is fetched above.
        QTEST(server->isWebAddressRequired(), "webAddressRequired");
        QTEST(server->isUserNameRequired(), "userNameRequired");
        QTEST(server->isPasswordRequired(), "passwordRequired");
        QTEST(server->shouldSavePassword(), "shouldSavePassword");
        QTEST(server->canChoosePath(), "canChoosePath");
    }

    void validation_data()
    {
        QTest::addColumn<ServerSetup>("setup");
        // The map has the shape of NVLServer::errors(): the server's own messages stand under the
        // attribute name, those of a settings object in a nested map under the name of the
        // relationship. The whole map is compared, so an additional message fails a row just as a
        // missing one does.
        QTest::addColumn<QVariantMap>("errors");
        const QString web = QStringLiteral("webAddress");
        const QString websiteRequired = QStringLiteral("Website is required.");
        const QVariantMap noAddress{{QStringLiteral("address"), QStringLiteral("FTP Address is required.")}};

        QTest::newRow("new FTP server") << ServerSetup([](NVLServer*) {})
                                        << QVariantMap{
                                               {QStringLiteral("userName"), QStringLiteral("User Name is required.")},
                                               {web, websiteRequired},
                                               {QStringLiteral("ftpSettings"), noAddress}};
        // SFTP has no address field of its own. It uses the one in ftpSettings, and the error
        // therefore appears there and not under sftpSettings.
        QTest::newRow("SFTP without address") << ServerSetup([](NVLServer* s) {
            ftpServer(s, NVLServer::SFTPProtocol);
            s->ftpSettings()->setAddress(QString());
            s->setWebAddress(QUrl(QStringLiteral("https://www.example.com/")));
        }) << QVariantMap{{QStringLiteral("ftpSettings"), noAddress}};
        QTest::newRow("SFTP with keys, none chosen")
            << ServerSetup([](NVLServer* s) {
                   ftpServer(s, NVLServer::SFTPProtocol);
                   s->setWebAddress(QUrl(QStringLiteral("https://www.example.com/")));
                   s->sftpSettings()->setUsePasswordlessSSH(true);
               })
            << QVariantMap{
                   {QStringLiteral("sftpSettings"),
                    QVariantMap{
                        {QStringLiteral("privateKeyFile"), QStringLiteral("No SSH Private Key specified.")},
                        {QStringLiteral("publicKeyFile"), QStringLiteral("No SSH Public Key File specified.")}}}};
        // The attribute is still userName, but the message uses the S3 term "Access Key". No
        // website error is expected, since S3 derives that address.
        QTest::newRow("S3 without access key")
            << ServerSetup([](NVLServer* s) { s->setProtocol(NVLServer::AmazonS3Protocol); })
            << QVariantMap{{QStringLiteral("userName"), QStringLiteral("Access Key is required.")}};
        QTest::newRow("WebDAV") << ServerSetup([](NVLServer* s) { s->setProtocol(NVLServer::WebDAVProtocol); })
                                << QVariantMap{{QStringLiteral("userName"), QStringLiteral("User Name is required.")},
                                               {web, websiteRequired}};
        QTest::newRow("File Export without folder")
            << ServerSetup([](NVLServer* s) {
                   s->setProtocol(NVLServer::FileExportProtocol);
                   s->setWebAddress(QUrl(QStringLiteral("https://www.example.com/")));
               })
            << QVariantMap{{QStringLiteral("fileExportSettings"),
                            QVariantMap{{QStringLiteral("pathURL"), QStringLiteral("No Site Folder specified.")}}}};
    }

    void validation()
    {
        QFETCH(ServerSetup, setup);
        QFETCH(QVariantMap, errors);
        NVLServer* server = newServer();
        setup(server);
        // validate() runs first and errors() is read after it. Each row of the table expects at
        // least one error, so both validate() and isValid() have to answer false.
        QCOMPARE(server->validate(), errors.isEmpty());
        QCOMPARE(server->errors(), errors);
        QCOMPARE(server->isValid(), errors.isEmpty());
    }

    // Only a feed's own server that publishes unattended needs its password at hand.
    void passwordIsRequiredForUnattendedFeedPublishing_data()
    {
        QTest::addColumn<ServerSetup>("setup");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<qint64>("futureItemsAction");
        // An empty message means that no password error is expected. The action is 2 for automatic
        // and 0 for manual publishing, as the row names say.
        QTest::addColumn<QString>("message");
        const ServerSetup ftp = [](NVLServer* s) {
            ftpServer(s);
            s->setWebAddress(QUrl(QStringLiteral("https://www.example.com/")));
        };
        const ServerSetup s3 = [](NVLServer* s) { s3Server(s); };
        QTest::newRow("feed, automatic") << ftp << QStringLiteral("feed") << qint64(2)
                                         << QStringLiteral("Password is required.");
        QTest::newRow("feed, S3, automatic")
            << s3 << QStringLiteral("feed") << qint64(2) << QStringLiteral("Secret Key is required.");
        QTest::newRow("feed, manual") << ftp << QStringLiteral("feed") << qint64(0) << QString();
        QTest::newRow("images") << ftp << QStringLiteral("images") << qint64(2) << QString();
    }

    void passwordIsRequiredForUnattendedFeedPublishing()
    {
        QFETCH(ServerSetup, setup);
        QFETCH(QString, owner);
        QFETCH(qint64, futureItemsAction);
        QFETCH(QString, message);
        NVLServer* server = newServer();
        setup(server);
        if (owner == QLatin1StringView("feed")) {
            auto* settings =
                m_context->insertNewObject<NVLFeedPublishingSettings>(NVLFeedPublishingSettings::entityName());
            settings->setFutureItemsAction(futureItemsAction);
            server->setFeedPublishingSettings(settings);
        } else {
            auto* settings =
                m_context->insertNewObject<NVLImagePublishingSettings>(NVLImagePublishingSettings::entityName());
            server->setImagePublishingSettings(settings);
        }
        server->validate();
        // A key that is missing from the map gives an invalid QVariant, whose text is empty. Rows
        // without an expected error therefore pass through the same comparison.
        QCOMPARE(server->errors().value(QStringLiteral("password")).toString(), message);
        // Supplying the password has to remove the error on the next validation. In rows that had
        // none, this checks that the password does not bring one in.
        server->setPassword(Secret);
        server->validate();
        QVERIFY(!server->errors().contains(QStringLiteral("password")));
    }

    void passwordKeychainItems_data()
    {
        QTest::addColumn<ServerSetup>("setup");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("label");
        // The item always names its port, here :21, while the label leaves out a standard port.
        // These exact attributes are what finds a stored password again, so a change to them would
        // leave existing items unreachable.
        QTest::newRow("FTP") << ServerSetup([](NVLServer* s) { ftpServer(s); })
                             << QStringLiteral("ftp://ftp.example.com:21, account \"alice\"")
                             << QStringLiteral("Nivolo: ftp://alice@ftp.example.com");
        // The item keeps the ftp scheme for SFTP, and only port 22 tells it from an FTP item for
        // the same host and account. The label is free to say sftp.
        QTest::newRow("SFTP uses the FTP protocol")
            << ServerSetup([](NVLServer* s) { ftpServer(s, NVLServer::SFTPProtocol); })
            << QStringLiteral("ftp://ftp.example.com:22, account \"alice\"")
            << QStringLiteral("Nivolo: sftp://alice@ftp.example.com");
        QTest::newRow("FTP over TLS at 990") << ServerSetup([](NVLServer* s) {
            ftpServer(s, NVLServer::FTPWithTLSProtocol);
            s->setPort(990);
        }) << QStringLiteral("ftp://ftp.example.com:990, account \"alice\"")
                                             << QStringLiteral("Nivolo: ftps://alice@ftp.example.com:990");
        QTest::newRow("S3") << ServerSetup([](NVLServer* s) { s3Server(s); })
                            << QStringLiteral("service \"Amazon S3\", account \"AKIAEXAMPLE\"")
                            << QStringLiteral("Nivolo: Amazon S3 (AKIAEXAMPLE)");
        // S3 secrets are generic items found by service and account. A custom endpoint takes the
        // place of "Amazon S3" as the service, so the same access key can have a different secret
        // at each endpoint.
        QTest::newRow("S3 at a custom endpoint") << ServerSetup([](NVLServer* s) {
            s3Server(s);
            s->amazonS3Settings()->setCustomEndpoint(QStringLiteral("minio.example.com"));
        }) << QStringLiteral("service \"minio.example.com\", account \"AKIAEXAMPLE\"")
                                                 << QStringLiteral("Nivolo: minio.example.com (AKIAEXAMPLE)");
        // The item is filed under http although the address is https, and it includes the folder
        // path. The label shows the real scheme.
        QTest::newRow("WebDAV") << ServerSetup([](NVLServer* s) { webDAVServer(s); })
                                << QStringLiteral("http://dav.example.com/sites/blog/, account \"bob\"")
                                << QStringLiteral("Nivolo: https://bob@dav.example.com/sites/blog/");
    }

    // The password goes to the keychain item the protocol names and comes back from it in a
    // context that never saw it; the store never holds it.
    void passwordKeychainItems()
    {
        QFETCH(ServerSetup, setup);
        QFETCH(QString, item);
        QFETCH(QString, label);
        NVLServer* server = newServer();
        setup(server);
        server->setPassword(Secret);
        // The setter writes to the keychain at once. Nothing has been saved to the store at this
        // point.
        QCOMPARE(m_keychain->items().size(), 1);
        const KeychainItem stored = m_keychain->items().constFirst();
        QCOMPARE(stored.attributes.description(), item);
        // A keyring manager shows whose item it is; the attributes that find it stay as they were.
        QCOMPARE(stored.attributes.label(), label);
        QCOMPARE(stored.secret, Secret.toUtf8());

        auto other = newContext();
        NVLServer* copy = reloaded(server, other.get());
        QVERIFY(copy);
        // primitiveValue reads the stored attribute without going through the getter. It is
        // checked before password() is called, because that call fetches the secret from the
        // keychain and could leave it in the object.
        QVERIFY(copy->primitiveValue(QStringLiteral("password")).isNull());
        QCOMPARE(copy->password(), Secret);
    }

    void keychainIsWrittenOnlyWhenThePasswordChanges()
    {
        NVLServer* server = newServer();
        ftpServer(server);
        server->setPassword(Secret);
        server->setPassword(Secret);
        // Saving the same password explicitly succeeds but causes no write either: two setter
        // calls and this one add up to a single write. A new password then updates the same item,
        // giving two writes and still one item.
        QVERIFY(server->savePasswordToKeychain(Secret));
        QCOMPARE(m_keychain->writeCount(), 1);
        server->setPassword(QStringLiteral("changed"));
        QCOMPARE(m_keychain->writeCount(), 2);
        QCOMPARE(m_keychain->items().size(), 1);
        QCOMPARE(m_keychain->items().constFirst().secret, QByteArray("changed"));
    }

    void nothingIsWrittenForEmptyOrUnsavedPasswords()
    {
        NVLServer* server = newServer();
        ftpServer(server);
        server->setPassword(QString());
        server->setSavePassword(false);
        server->setPassword(Secret);
        QCOMPARE(server->password(), Secret);
        // The count of writes is checked and not the items, so that a secret which was written and
        // then removed again would be noticed. An empty password is not written even while saving
        // is on.
        QCOMPARE(m_keychain->writeCount(), 0);
    }

    void turningSavePasswordOffRemovesTheSecret()
    {
        NVLServer* server = newServer();
        ftpServer(server);
        server->setPassword(Secret);
        QCOMPARE(m_keychain->items().size(), 1);

        auto other = newContext();
        NVLServer* copy = reloaded(server, other.get());
        QVERIFY(copy);
        // This context has not read the password yet. The setter therefore has to fetch the secret
        // before it deletes the item, or the password would be lost for the rest of the run.
        copy->setSavePassword(false);
        QVERIFY(m_keychain->items().isEmpty());
        // Still known for this run.
        QCOMPARE(copy->password(), Secret);
        // Switching saving back on writes the password from memory, as the keychain no longer has
        // it.
        copy->setSavePassword(true);
        QCOMPARE(m_keychain->items().size(), 1);
        QCOMPARE(m_keychain->items().constFirst().secret, Secret.toUtf8());
    }

    void keptPasswordMovesWithItsItem_data()
    {
        // Each row is played in three steps: the setup names an item, the password is stored under
        // it, and the change then alters one part of that name. The last column is the only item
        // that may be left.
        QTest::addColumn<ServerSetup>("setup");
        QTest::addColumn<ServerSetup>("change");
        QTest::addColumn<QString>("item");
        QTest::newRow("FTP address") << ServerSetup([](NVLServer* s) {
            ftpServer(s);
        }) << ServerSetup([](NVLServer* s) { s->ftpSettings()->setAddress(QStringLiteral("files.example.com")); })
                                     << QStringLiteral("ftp://files.example.com:21, account \"alice\"");
        QTest::newRow("SFTP port") << ServerSetup([](NVLServer* s) { ftpServer(s, NVLServer::SFTPProtocol); })
                                   << ServerSetup([](NVLServer* s) { s->setPort(2222); })
                                   << QStringLiteral("ftp://ftp.example.com:2222, account \"alice\"");
        // Both protocols file their item under ftp, but the switch moves the port from 22 to 21,
        // and that alone makes it a different item.
        QTest::newRow("SFTP to FTP") << ServerSetup([](NVLServer* s) { ftpServer(s, NVLServer::SFTPProtocol); })
                                     << ServerSetup([](NVLServer* s) { s->setProtocol(NVLServer::FTPProtocol); })
                                     << QStringLiteral("ftp://ftp.example.com:21, account \"alice\"");
        QTest::newRow("FTP user name") << ServerSetup([](NVLServer* s) { ftpServer(s); })
                                       << ServerSetup([](NVLServer* s) { s->setUserName(QStringLiteral("alicia")); })
                                       << QStringLiteral("ftp://ftp.example.com:21, account \"alicia\"");
        QTest::newRow("S3 endpoint set after the secret")
            << ServerSetup([](NVLServer* s) { s3Server(s); }) << ServerSetup([](NVLServer* s) {
                   s->amazonS3Settings()->setCustomEndpoint(QStringLiteral("minio.example.com"));
               })
            << QStringLiteral("service \"minio.example.com\", account \"AKIAEXAMPLE\"");
        QTest::newRow("S3 endpoint cleared") << ServerSetup([](NVLServer* s) {
            s3Server(s);
            s->amazonS3Settings()->setCustomEndpoint(QStringLiteral("minio.example.com"));
        }) << ServerSetup([](NVLServer* s) { s->amazonS3Settings()->setCustomEndpoint(QString()); })
                                             << QStringLiteral("service \"Amazon S3\", account \"AKIAEXAMPLE\"");
        // Host, scheme and account stay the same; only the folder changes from blog to news. The
        // path is part of the item's name, so the password has to move all the same.
        QTest::newRow("WebDAV address") << ServerSetup([](NVLServer* s) {
            webDAVServer(s);
        }) << ServerSetup([](NVLServer* s) {
            s->webDAVSettings()->setAddressURL(QUrl(QStringLiteral("https://dav.example.com/sites/news/")));
        }) << QStringLiteral("http://dav.example.com/sites/news/, account \"bob\"");
        QTest::newRow("WebDAV user name corrected")
            << ServerSetup([](NVLServer* s) { webDAVServer(s); })
            << ServerSetup([](NVLServer* s) { s->setUserName(QStringLiteral("robert")); })
            << QStringLiteral("http://dav.example.com/sites/blog/, account \"robert\"");
        // Typed before anything named an item: kept once the address does.
        QTest::newRow("WebDAV password typed before the address") << ServerSetup([](NVLServer* s) {
            s->setProtocol(NVLServer::WebDAVProtocol);
            s->setUserName(QStringLiteral("bob"));
        }) << ServerSetup([](NVLServer* s) {
            s->webDAVSettings()->setAddressURL(QUrl(QStringLiteral("https://dav.example.com/sites/blog/")));
        }) << QStringLiteral("http://dav.example.com/sites/blog/, account \"bob\"");
    }

    // A change of what names the item takes the kept password along: one item, under the new
    // name, found by a context that never saw the password.
    void keptPasswordMovesWithItsItem()
    {
        QFETCH(ServerSetup, setup);
        QFETCH(ServerSetup, change);
        QFETCH(QString, item);
        // Each row saves its server, and a later row can begin with the same item. The row "FTP
        // user name" starts as alice at port 21, which is where "SFTP to FTP" ended. Without this
        // step that older server would hold the item back, and two items would be found instead of
        // one.
        QVERIFY(deleteSavedServers());
        NVLServer* server = newServer();
        setup(server);
        server->setPassword(Secret);
        change(server);
        // The setters that move the item have no result to check, so a failed move would be
        // visible only here.
        QVERIFY(!server->keychainError());
        QCOMPARE(m_keychain->items().size(), 1);
        QCOMPARE(m_keychain->items().constFirst().attributes.description(), item);
        QCOMPARE(m_keychain->items().constFirst().secret, Secret.toUtf8());
        auto other = newContext();
        NVLServer* copy = reloaded(server, other.get());
        QVERIFY(copy);
        QCOMPARE(copy->password(), Secret);
    }

    // A kept password from an earlier run (nothing in memory) moves too; an item another server
    // is named by stays where it is for that server.
    void keptPasswordOfAnEarlierRunMovesAndSharedItemsStay()
    {
        QVERIFY(deleteSavedServers());
        NVLServer* server = newServer();
        ftpServer(server);
        server->setPassword(Secret);
        // The neighbour gets the same host, port and user name but no password of its own, so both
        // servers are named by one and the same item. It has to be in m_context before reloaded
        // saves, so that the other context can find it in the store.
        NVLServer* neighbour = newServer();
        ftpServer(neighbour);
        QCOMPARE(m_keychain->items().size(), 1);
        auto other = newContext();
        NVLServer* copy = reloaded(server, other.get());
        QVERIFY(copy);
        // The copy has never read the password. The move has to fetch it from the old item, write
        // it under "alicia" and then leave the old item alone because of the neighbour, which
        // gives two items.
        copy->setUserName(QStringLiteral("alicia"));
        QCOMPARE(m_keychain->items().size(), 2);
        QCOMPARE(copy->password(), Secret);
        auto found = neighbour->getPasswordFromKeychain();
        // There are two levels to check: the outer result says whether the keychain could be read,
        // the inner optional whether it had an item. Only then may the value be taken out with two
        // dereferences.
        QVERIFY(found && found->has_value());
        QCOMPARE(**found, Secret);
    }

    // A locked or missing keychain: the password stays in memory, the failure is answered, and
    // nothing is kept anywhere else.
    void unusableKeychainKeepsThePasswordInMemoryOnly()
    {
        m_keychain->setFailure(
            KeychainError::make(KeychainError::InteractionNotAllowed, QStringLiteral("The keyring is locked.")));
        NVLServer* server = newServer();
        ftpServer(server);
        server->setPassword(Secret);
        QCOMPARE(server->password(), Secret);
        // The setter above had to fail silently; this call has a result and answers the error. A
        // different password is passed so that there is really something to write.
        auto saved = server->savePasswordToKeychain(QStringLiteral("other"));
        QVERIFY(!saved);
        QCOMPARE(saved.error().code(), KeychainError::InteractionNotAllowed);

        auto other = newContext();
        NVLServer* copy = reloaded(server, other.get());
        QVERIFY(copy);
        // The plain getter turns the failure into an empty password, which looks the same as
        // having none. Callers that need to tell the two apart use getPasswordFromKeychain or
        // readPassword, as the next checks do.
        QCOMPARE(copy->password(), QString());
        auto read = copy->getPasswordFromKeychain();
        QVERIFY(!read);
        QCOMPARE(read.error().code(), KeychainError::InteractionNotAllowed);
        // What a connection reads, so that it can tell the user why there is no password.
        auto readPassword = copy->readPassword();
        QVERIFY(!readPassword);
        QCOMPARE(readPassword.error().code(), KeychainError::InteractionNotAllowed);
        // Once the keychain works again there is still nothing in it: the failed write was not
        // queued to be repeated later.
        m_keychain->setFailure(std::nullopt);
        QVERIFY(m_keychain->items().isEmpty());
    }

    // Setters cannot answer a failed keychain write (or removal): they keep the error for the
    // editor to show, until the next write of the same object succeeds.
    void failedKeychainWritesReachTheCaller_data()
    {
        // The texts steer the test as well as name the rows. The ending " on" or " off" selects
        // the starting point, and "Passphrase" selects the settings object, so a new row has to
        // keep to these forms.
        QTest::addColumn<QString>("write");
        QTest::newRow("password") << "password";
        QTest::newRow("password by key") << "password by key";
        QTest::newRow("keeping the password") << "savePassword on";
        QTest::newRow("no longer keeping the password") << "savePassword off";
        QTest::newRow("passphrase") << "keysPassphrase";
        QTest::newRow("keeping the passphrase") << "saveKeysPassphrase on";
        QTest::newRow("no longer keeping the passphrase") << "saveKeysPassphrase off";
        QTest::newRow("private key file") << "privateKeyFile";
    }

    void failedKeychainWritesReachTheCaller()
    {
        QFETCH(QString, write);
        NVLServer* server = newServer();
        ftpServer(server, NVLServer::SFTPProtocol);
        server->setPassword(Secret);
        NVLSFTPServerSettings* sftp = server->sftpSettings();
        // Key file, saving and passphrase are set in this order so that an item for the passphrase
        // can be named and is wanted by the time the passphrase arrives. Both objects then start
        // without an error, each with a secret already stored.
        sftp->setPrivateKeyFile(QUrl::fromLocalFile(file(QStringLiteral("keys/failing"))));
        sftp->setSaveKeysPassphrase(true);
        sftp->setKeysPassphrase(QStringLiteral("phrase"));
        QVERIFY(!server->keychainError());
        QVERIFY(!sftp->keychainError());

        // Tells which object should report the failure: the SFTP settings for the passphrase and
        // the key file, the server for its password.
        const bool passphrase = write.contains(u"Passphrase") || write == u"privateKeyFile";
        int round = 0;
        // Sets up the write's starting point with a working keychain, then writes through one
        // that is locked or not.
        const auto attempt = [&](bool locked) {
            // Each attempt gets a new text, "value 1" and then "value 2". An unchanged password is
            // not written again, so a repeated value would never reach the locked keychain and no
            // error would arise.
            const QString value = QStringLiteral("value %1").arg(++round);
            // A switch has to be in the opposite position first, or setting it would change
            // nothing and touch no item. This happens while the keychain still works, so the
            // failure can only come from the write being tested.
            if (write.endsWith(u" on")) {
                passphrase ? sftp->setSaveKeysPassphrase(false) : server->setSavePassword(false);
            } else if (write.endsWith(u" off")) {
                passphrase ? sftp->setSaveKeysPassphrase(true) : server->setSavePassword(true);
            }
            if (locked) {
                m_keychain->setFailure(KeychainError::make(KeychainError::InteractionNotAllowed,
                                                           QStringLiteral("The keyring is locked.")));
            }
            if (write == u"password") {
                server->setPassword(value);
            } else if (write == u"password by key") {
                QVERIFY(server->setValue(QStringLiteral("password"), value));
            } else if (write == u"savePassword on" || write == u"savePassword off") {
                server->setSavePassword(write.endsWith(u" on"));
            } else if (write == u"keysPassphrase") {
                sftp->setKeysPassphrase(value);
            } else if (write == u"privateKeyFile") {
                // A new key file is created for each attempt. Choosing it files the passphrase
                // under the new path, which is the keychain write this row is about.
                sftp->setPrivateKeyFile(QUrl::fromLocalFile(file(QStringLiteral("keys/") + value)));
            } else {
                sftp->setSaveKeysPassphrase(write.endsWith(u" on"));
            }
            // The failure is lifted right after the write, so that the error read below is the one
            // the object has kept and the next attempt can prepare its starting point.
            m_keychain->setFailure(std::nullopt);
        };

        attempt(true);
        const std::optional<Error> failed = passphrase ? sftp->keychainError() : server->keychainError();
        QVERIFY(failed);
        QCOMPARE(failed->code(), KeychainError::InteractionNotAllowed);
        // The other object must stay without an error, or the editor would show the failure in the
        // wrong place.
        QVERIFY(!(passphrase ? server->keychainError() : sftp->keychainError()));

        // The same write through a working keychain has to clear the error kept from the first
        // attempt.
        attempt(false);
        QVERIFY(!(passphrase ? sftp->keychainError() : server->keychainError()));
    }

    // Passwords and passphrases never reach the store, snapshots or exports.
    void secretsStayOutOfStoreAndSnapshots()
    {
        NVLServer* server = newServer();
        ftpServer(server, NVLServer::SFTPProtocol);
        server->setPassword(Secret);
        const QString passphrase = QStringLiteral("key-passphrase-\u00fc");
        server->sftpSettings()->setPrivateKeyFile(QUrl::fromLocalFile(file(QStringLiteral("keys/id_ed25519"))));
        server->sftpSettings()->setSaveKeysPassphrase(true);
        server->sftpSettings()->setKeysPassphrase(passphrase);
        // One item for the password and one for the passphrase: both secrets were really stored,
        // so looking for them elsewhere means something.
        QCOMPARE(m_keychain->items().size(), 2);

        for (const bool exportSnapshot : {false, true}) {
            QStringList texts;
            collectTexts(server->snapshotForExport(exportSnapshot), texts);
            // Finding the user name proves that the snapshot was read. On an empty list the two
            // checks below would pass without testing anything.
            QVERIFY(texts.contains(QStringLiteral("alice")));
            QVERIFY(!texts.join(u'\n').contains(Secret));
            QVERIFY(!texts.join(u'\n').contains(passphrase));
        }

        QVERIFY(m_context->save());
        // Context and store are released before the files are read, context first, so that the
        // database is closed and its contents are on disk.
        m_context.reset();
        m_store.reset();
        QByteArray files;
        // The pattern also matches the journal files SQLite keeps beside the database, such as
        // Library.sqlite-wal, where recently written data can be found.
        for (const QString& name : QDir(m_directory.path()).entryList({QStringLiteral("Library.sqlite*")})) {
            QFile store(m_directory.filePath(name));
            QVERIFY(store.open(QIODevice::ReadOnly));
            files += store.readAll();
        }
        // As with the snapshots, the user name shows that saved data is in the bytes read; only
        // then does the absence of the secrets count.
        QVERIFY(files.contains("alice"));
        QVERIFY(!files.contains(Secret.toUtf8()));
        QVERIFY(!files.contains(passphrase.toUtf8()));
        // The store is shared by the tests that follow, so it has to be opened again and put back
        // into m_store before this one ends.
        auto model = NVLLibraryObject::loadLibraryModel();
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("Library.sqlite")), *model);
        QVERIFY(store);
        m_store = *store;
    }

    void bucketChangeClearsTheRegion()
    {
        NVLServer* server = newServer();
        NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
        settings->setBucket(QStringLiteral("podcast"));
        settings->setBucketRegion(QStringLiteral("eu-west-1"));
        // Setting the same bucket again must keep the region, since nothing has changed. Only a
        // different name clears it, because a region belongs to one bucket. The default endpoint
        // is then in force again.
        settings->setBucket(QStringLiteral("podcast"));
        QCOMPARE(settings->bucketRegion(), QStringLiteral("eu-west-1"));
        settings->setBucket(QStringLiteral("other"));
        QVERIFY(settings->bucketRegion().isEmpty());
        QCOMPARE(settings->endpoint(), NVLAmazonS3ServerSettings::defaultEndpoint());
    }

    void sftpPassphraseInTheKeychain()
    {
        NVLServer* server = newServer();
        ftpServer(server, NVLServer::SFTPProtocol);
        NVLSFTPServerSettings* sftp = server->sftpSettings();
        sftp->setUsePasswordlessSSH(true);
        const QString firstKey = file(QStringLiteral("keys/first"));
        sftp->setPrivateKeyFile(QUrl::fromLocalFile(firstKey));
        sftp->setPublicKeyFile(QUrl::fromLocalFile(file(QStringLiteral("keys/first.pub"))));
        QVERIFY(sftp->validate());
        // The passphrase is filed under the plain local path of the private key, so the choice of
        // key file decides which item is looked up.
        QCOMPARE(sftp->privateKeyPasswordIdentifier(), firstKey);
        QVERIFY(sftp->shouldPromptForKeysPassphrase());

        sftp->setKeysPassphrase(QStringLiteral("phrase"));
        QVERIFY(m_keychain->items().isEmpty()); // not to be kept yet
        // A passphrase held in memory is enough to stop the prompt; it does not have to be saved.
        QVERIFY(!sftp->shouldPromptForKeysPassphrase());
        sftp->setSaveKeysPassphrase(true);
        QCOMPARE(m_keychain->items().size(), 1);
        QCOMPARE(m_keychain->items().constFirst().attributes.description(),
                 QStringLiteral("service \"SSH\", account \"%1\"").arg(firstKey));

        // Another key file takes the passphrase along.
        const QString secondKey = file(QStringLiteral("keys/second"));
        sftp->setPrivateKeyFile(QUrl::fromLocalFile(secondKey));
        // Unlike a server password, a passphrase is copied and not moved: the item for the first
        // key stays, as that key still has the same passphrase. The check of the last item relies
        // on the backend listing items in the order they were added.
        QCOMPARE(m_keychain->items().size(), 2);
        QCOMPARE(m_keychain->items().constLast().attributes.service(), QStringLiteral("SSH"));
        QCOMPARE(m_keychain->items().constLast().attributes.account(), secondKey);

        // Read back in another context, with one notification on the main queue.
        auto other = newContext();
        NVLServer* copy = reloaded(server, other.get());
        QVERIFY(copy);
        int notifications = 0;
        const ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            NVLSFTPServerSettings::DidRetrievePasswordNotification, copy->sftpSettings(), nullptr,
            [&notifications](const Notification&) { ++notifications; });
        QCOMPARE(copy->sftpSettings()->keysPassphrase(), QStringLiteral("phrase"));
        // The second read has to be answered without another retrieval, or the count below would
        // become 2.
        QCOMPARE(copy->sftpSettings()->keysPassphrase(), QStringLiteral("phrase"));
        // The getter does not notify its observers during the call. The notification waits in the
        // event loop and arrives with processEvents, so a test without that call would see none.
        QCOMPARE(notifications, 0);
        QCoreApplication::processEvents();
        QCOMPARE(notifications, 1);

        // Not to be kept any longer: gone from the keychain, known for this run.
        copy->sftpSettings()->setSaveKeysPassphrase(false);
        // Only the item of the current key, the second one, is removed. The first key's item stays
        // although it came from the same settings.
        QCOMPARE(m_keychain->items().size(), 1);
        QCOMPARE(m_keychain->items().constFirst().attributes.account(), firstKey);
        QCOMPARE(copy->sftpSettings()->keysPassphrase(), QStringLiteral("phrase"));
    }

    // Key files and site folders from another computer (an imported document, a synced library)
    // do not name local files: they do not resolve, validation says so, and no passphrase is
    // looked up for them.
    void filesChosenElsewhereDoNotResolve_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The file really exists on this computer. A row that fails to resolve therefore does so
        // because of the form of its data and not because the file is missing.
        const QString key = file(QStringLiteral("keys/elsewhere"));
        // The bookmark is made for the existing path but with a device identifier given by hand,
        // so it claims to come from another computer.
        QTest::newRow("other computer") << *NVLSecurityScopedBookmark::bookmarkDataWithURL(QUrl::fromLocalFile(key),
                                                                                           QStringLiteral("0123ABCD"));
        QTest::newRow("bare path") << key.toUtf8();
        QTest::newRow("relative path in bookmark form") << QByteArray(R"({"path":"keys/x","deviceIdentifier":"A"})");
    }

    void filesChosenElsewhereDoNotResolve()
    {
        QFETCH(QByteArray, data);
        NVLServer* server = newServer();
        ftpServer(server, NVLServer::SFTPProtocol);
        NVLSFTPServerSettings* sftp = server->sftpSettings();
        // The passphrase is filed under the very path the data contains. If the settings looked it
        // up by that path without resolving the file first, keysPassphrase() would return "phrase"
        // and the test would fail.
        QVERIFY(m_keychain->addItem(KeychainItemAttributes::genericPassword(
                                        QStringLiteral("SSH"), m_directory.filePath(QStringLiteral("keys/elsewhere"))),
                                    "phrase"));
        sftp->setUsePasswordlessSSH(true);
        sftp->setSaveKeysPassphrase(true);
        // The raw data is set directly, as it would arrive from a document. Setting a URL would
        // describe a local file instead.
        sftp->setPrivateKeyFileData(data);
        sftp->setPublicKeyFileData(data);
        QVERIFY(sftp->privateKeyFileURL().isEmpty());
        QVERIFY(sftp->keysPassphrase().isEmpty());
        QVERIFY(!sftp->validate());
        // Data that is present but does not resolve is reported as "cannot be found", which is a
        // different message from the one for no key chosen at all.
        QCOMPARE(sftp->errors().value(QStringLiteral("privateKeyFile")).toString(),
                 QStringLiteral("SSH Private Key File cannot be found."));

        NVLFileExportServerSettings* site = server->fileExportSettings();
        site->setPathURLData(data);
        QVERIFY(site->sitePathURL().isEmpty());
        // Without a resolved site folder there is nothing to join a path to, so the call has to
        // fail rather than answer a path relative to somewhere else.
        QVERIFY(!site->localPathForPathOnServer(QStringLiteral("feed.xml")));
    }

    void siteFolderValidation()
    {
        NVLServer* server = newServer();
        server->setProtocol(NVLServer::FileExportProtocol);
        NVLFileExportServerSettings* site = server->fileExportSettings();
        const QString folder = m_directory.filePath(QStringLiteral("sites/blog"));
        QVERIFY(QDir().mkpath(folder));
        site->setPathURL(QUrl::fromLocalFile(folder));
        QVERIFY(site->validate());

        const QString trash = m_directory.filePath(QStringLiteral("data/Trash/files"));
        QVERIFY(QDir().mkpath(trash));
        QVERIFY(QDir().rename(folder, trash + QStringLiteral("/blog")));
        // The folder exists and can be reached at its new place, so the error that follows is due
        // to its location in the trash alone.
        site->setPathURL(QUrl::fromLocalFile(trash + QStringLiteral("/blog")));
        QVERIFY(!site->validate());
        QCOMPARE(site->errors().value(QStringLiteral("pathURL")).toString(),
                 QStringLiteral("The Site Folder is in the Trash."));

        QVERIFY(QDir(trash + QStringLiteral("/blog")).removeRecursively());
        // The path was not set again. Validation has to look at the disk each time, as the message
        // changes from "in the Trash" to "cannot be found" only because the folder was deleted.
        QVERIFY(!site->validate());
        QCOMPARE(site->errors().value(QStringLiteral("pathURL")).toString(),
                 QStringLiteral("The Site Folder cannot be found."));
        QVERIFY(!server->canChoosePath());
    }

    void pathsJoinedToTheSiteFolder_data()
    {
        // %SITE% stands for the site folder, which the test creates; it is replaced there before
        // the path is used.
        QTest::addColumn<QString>("pathOnServer");
        QTest::addColumn<QString>("local"); // below the site folder; null when refused
        QTest::newRow("relative") << QStringLiteral("media/ep1.mp3") << QStringLiteral("/media/ep1.mp3");
        QTest::newRow("absolute inside") << QStringLiteral("%SITE%/feed.xml") << QStringLiteral("/feed.xml");
        // Single dots and doubled slashes are harmless and are tidied away: "./a//b.txt" becomes
        // "/a/b.txt" below the site folder.
        QTest::newRow("dots and doubled slashes") << QStringLiteral("./a//b.txt") << QStringLiteral("/a/b.txt");
        QTest::newRow("climbing out") << QStringLiteral("../outside.txt") << QString();
        QTest::newRow("climbing out deeper") << QStringLiteral("a/../../outside.txt") << QString();
        // This path would end inside the folder, at b.txt, and is refused all the same. The rule
        // is that a path with ".." is not accepted, wherever it leads.
        QTest::newRow("climbing inside") << QStringLiteral("a/../b.txt") << QString();
        QTest::newRow("absolute outside") << QStringLiteral("/etc/passwd") << QString();
        QTest::newRow("absolute climbing out") << QStringLiteral("%SITE%/../x") << QString();
        // A plain comparison of prefixes would accept this one, because "export-old/x" begins with
        // "export". The check has to end at a path separator.
        QTest::newRow("sibling with the same prefix") << QStringLiteral("%SITE%-old/x") << QString();
    }

    void pathsJoinedToTheSiteFolder()
    {
        QFETCH(QString, pathOnServer);
        QFETCH(QString, local);
        NVLServer* server = newServer();
        server->setProtocol(NVLServer::FileExportProtocol);
        const QString folder = m_directory.filePath(QStringLiteral("export"));
        QVERIFY(QDir().mkpath(folder));
        server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(folder));
        pathOnServer.replace(QStringLiteral("%SITE%"), folder);
        auto joined = server->fileExportSettings()->localPathForPathOnServer(pathOnServer);
        // Null and not merely empty is the mark for a refused path, matching the QString() in the
        // table.
        if (local.isNull()) {
            QVERIFY(!joined);
            // code() is compared as an int, and QCOMPARE wants the same type on both sides, hence
            // the cast of the enum value.
            QCOMPARE(joined.error().code(), int(NVLFileExportServerSettings::PathOutsideSiteFolderError));
            // The message has to quote the path as it was passed in, after %SITE% was replaced, so
            // that the user can see which file was refused.
            QVERIFY(joined.error().localizedDescription().contains(pathOnServer));
        } else {
            QVERIFY(joined);
            QCOMPARE(*joined, folder + local);
        }
    }
};

// Starts a QCoreApplication without a GUI, so the tests run with no display. An application object
// is still needed, because sftpPassphraseInTheKeychain processes events to receive its
// notification.
QTEST_GUILESS_MAIN(TestServers)
#include "tst_servers.moc"

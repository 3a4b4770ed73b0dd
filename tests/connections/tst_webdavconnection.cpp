/*
 * Checks the WebDAV connection at two levels. Reading multistatus XML and building request URLs
 * work on fixed input, while uploads, listings, folder creation, failures and cancelling go over
 * HTTP to a local server. Those cases start a request, wait for the delegate to see its end, and
 * then compare the recorded events and the log with the files in the server's root folder. That
 * folder is not emptied between cases here, so the names used in one case matter to the others.
 */
#include "ConnectionTestFixture.h"
#include "TestServers.h"

#include "connections/NVLFileListEntry.h"
#include "connections/NVLWebDAVConnection.h"
#include "model/publishing/NVLWebDAVServerSettings.h"

#include <QTimeZone>

// The multistatus reader runs always; the rest against the apache2 of scripts/with-test-servers.sh,
// skipping itself when that server is not running.
class TestWebDAVConnection final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;
    // The served folder as a path on this machine, used to check results without going through the
    // connection under test.
    QString m_root;

    void requireServer()
    {
        if (qEnvironmentVariableIsEmpty("NIVOLO_TEST_WEBDAV_URL")) {
            NIVOLO_SKIP_WITHOUT_SERVER("The WebDAV test server is not running (scripts/with-test-servers.sh).");
        }
    }

    // An empty address means the test server from the environment. A case that sends nothing
    // passes its own address and needs no environment at all.
    NVLServer* server(const QString& password = QStringLiteral("davpass"), const QUrl& address = {})
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::WebDAVProtocol);
        server->webDAVSettings()->setAddressURL(address.isEmpty() ? QUrl(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL"))
                                                                  : address);
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER"));
        server->setPassword(password);
        return server;
    }

    std::shared_ptr<NVLWebDAVConnection> connect(NVLServer* server, RecordingConnectionDelegate& delegate)
    {
        return m_fixture.connect<NVLWebDAVConnection>(server, delegate);
    }

private Q_SLOTS:
    // Doesn't skip when the server is missing, because two of the cases work without one; the
    // others ask for it themselves.
    void init()
    {
        QVERIFY(m_fixture.setUp());
        m_root = qEnvironmentVariable("NIVOLO_TEST_WEBDAV_ROOT");
    }

    void cleanup() { m_fixture.tearDown(); }

    void readsMultistatusAnswers()
    {
        // Paths and absolute URLs, any prefix for "DAV:", the collection itself left out.
        const QByteArray answer =
            "<?xml version=\"1.0\"?><x:multistatus xmlns:x=\"DAV:\" xmlns:o=\"urn:other\">"
            "<x:response><x:href>http://h.example/dav/blog/</x:href><x:propstat><x:prop>"
            "<x:resourcetype><x:collection/></x:resourcetype></x:prop></x:propstat></x:response>"
            "<x:response><x:href>/dav/blog/sub%20folder/</x:href><x:propstat><x:prop>"
            "<x:resourcetype><x:collection/></x:resourcetype><o:getcontentlength>9</o:getcontentlength>"
            "</x:prop></x:propstat></x:response>"
            "<x:response><x:href>http://h.example/dav/blog/%C3%A9pisode%201.mp3</x:href><x:propstat><x:prop>"
            "<x:getcontenttype>audio/mpeg</x:getcontenttype><x:getcontentlength>1234</x:getcontentlength>"
            "<x:getlastmodified>Fri, 18 Dec 2026 11:53:15 GMT</x:getlastmodified>"
            "<x:creationdate>2026-12-18T11:53:15Z</x:creationdate></x:prop></x:propstat></x:response>"
            "</x:multistatus>";
        // The base URL has no slash at its end, while the answer names the same collection with
        // one. They must count as equal, or the folder would appear among its own entries.
        auto entries =
            NVLWebDAVConnection::parseDirectoryListing(answer, QUrl(QStringLiteral("http://h.example/dav/blog")));
        QVERIFY(entries);
        // Three responses give two entries, since the first is the listed collection itself.
        QCOMPARE(entries->size(), 2);
        // The name is the last part of the path, with the closing slash ignored and %20 decoded.
        QCOMPARE(entries->at(0).value(NVLFileListEntry::FileName).toString(), QStringLiteral("sub folder"));
        QCOMPARE(entries->at(0).value(NVLFileListEntry::FileType).toString(), NVLFileType::Directory);
        // The length of 9 belongs to the namespace "urn:other". Matching by local name alone would
        // wrongly give this folder a size.
        QVERIFY(!entries->at(0).contains(NVLFileListEntry::FileSize));
        // %C3%A9 are the two UTF-8 bytes of "é", so decoding must come before reading the text as
        // UTF-8.
        QCOMPARE(entries->at(1).value(NVLFileListEntry::FileName).toString(), QStringLiteral("épisode 1.mp3"));
        QCOMPARE(entries->at(1).value(NVLFileListEntry::FileType).toString(), NVLFileType::Regular);
        QCOMPARE(entries->at(1).value(NVLFileListEntry::FileSize).toLongLong(), 1234);
        QCOMPARE(entries->at(1).value(NVLFileListEntry::DateModified).toDateTime(),
                 QDateTime(QDate(2026, 12, 18), QTime(11, 53, 15), QTimeZone::utc()));
        QVERIFY(entries->at(1).contains(NVLFileListEntry::DateCreated));

        // An answer that can't be read gives no list at all, which callers can tell from the empty
        // list of an empty folder.
        QVERIFY(!NVLWebDAVConnection::parseDirectoryListing("<not xml", QUrl(QStringLiteral("http://h/"))));
        // This XML is well-formed, but its only response holds nothing beyond the href. The whole
        // answer is refused rather than giving an entry without properties.
        QVERIFY(!NVLWebDAVConnection::parseDirectoryListing(
            "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a</D:href></D:response></D:multistatus>",
            QUrl(QStringLiteral("http://h/"))));
    }

    void requestURLs()
    {
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(QStringLiteral("x"), QUrl(QStringLiteral("http://h.example/dav"))), delegate);
        // The base has no closing slash, so plain URL resolution would replace "dav" instead of
        // adding to it.
        QCOMPARE(connection->requestURLFromPath(QStringLiteral("folder"))->toString(),
                 QStringLiteral("http://h.example/dav/folder"));
        // A leading slash still means the server's address and not the root of the host, so both
        // spellings give the same URL.
        QCOMPARE(connection->requestURLFromPath(QStringLiteral("/folder"))->toString(),
                 QStringLiteral("http://h.example/dav/folder"));
        // An empty path gives the address unchanged, with no slash added.
        QCOMPARE(connection->requestURLFromPath(QString())->toString(), QStringLiteral("http://h.example/dav"));
        // "#" and "?" have to be encoded, or they would start a fragment or a query and cut the
        // file name short. The slash between folders stays.
        QCOMPARE(connection->requestURLFromPath(QStringLiteral("a b/c#d?.xml"))->toEncoded(),
                 QByteArray("http://h.example/dav/a%20b/c%23d%3F.xml"));
        // A control character gives no URL instead of an encoded one.
        QVERIFY(!connection->requestURLFromPath(QStringLiteral("a\nb")));
    }

    void uploadsAndLists()
    {
        requireServer();
        const QByteArray feed = ConnectionTestFixture::patternData(2000, 1);
        const QByteArray media = ConnectionTestFixture::patternData(3 << 20, 2);
        const QString feedPath = m_fixture.writeFile(QStringLiteral("feed.xml"), feed);
        const QString mediaPath = m_fixture.writeFile(QStringLiteral("media.bin"), media);
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(), delegate);
        // Two files share the folder "new" and the third goes to the top, its leading slash again
        // meaning the server's address.
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(mediaPath, QStringLiteral("new/épisode 1.bin")),
                                         ConnectionTestFixture::job(feedPath, QStringLiteral("new/feed.xml")),
                                         ConnectionTestFixture::job(feedPath, QStringLiteral("/top.xml"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        QCOMPARE(delegate.events.first(), QStringLiteral("open"));
        QCOMPARE(delegate.events.last(), QStringLiteral("done"));
        QCOMPARE(delegate.events.filter(QStringLiteral("finish")).size(), 3);
        // 3145728 bytes of media and twice 2000 bytes of feed make 3149728, as the feed is sent
        // two times.
        QCOMPARE(delegate.bytes, quint64(media.size() + 2 * feed.size()));
        QCOMPARE(ConnectionTestFixture::readFile(m_root + QStringLiteral("/new/épisode 1.bin")), media);
        QCOMPARE(ConnectionTestFixture::readFile(m_root + QStringLiteral("/new/feed.xml")), feed);
        QCOMPARE(ConnectionTestFixture::readFile(m_root + QStringLiteral("/top.xml")), feed);
        // One folder, one MKCOL.
        QTRY_VERIFY(m_fixture.logText().contains(QStringLiteral("File written successfully")));
        // Read only after the wait above, because the log may be filled later than the batch ends.
        // The second file in "new" must not ask for the folder again.
        QCOMPARE(m_fixture.logText().count(QStringLiteral("MKCOL ")), 1);
        // Covers the whole log of the upload, so the password may not show up in any request
        // written there.
        QVERIFY(!m_fixture.logText().contains(QStringLiteral("davpass")));

        RecordingConnectionDelegate lister;
        auto listing = connect(server(), lister);
        QVERIFY(*listing->listFilesAtPath(QStringLiteral("new")));
        QVERIFY(lister.waitForEnd());
        QVERIFY(!lister.error);
        QMap<QString, QVariantMap> byName;
        for (const QVariantMap& entry : lister.files) {
            byName.insert(entry.value(NVLFileListEntry::FileName).toString(), entry);
        }
        // Sorted by the map and not by the server; "é" comes after "f". The folder "new" itself
        // must not be among the names.
        QCOMPARE(byName.keys(), QStringList({QStringLiteral("feed.xml"), QStringLiteral("épisode 1.bin")}));
        QCOMPARE(byName.value(QStringLiteral("épisode 1.bin")).value(NVLFileListEntry::FileSize).toLongLong(),
                 media.size());

        RecordingConnectionDelegate maker;
        auto making = connect(server(), maker);
        QVERIFY(*making->createDirectoryAtPath(QStringLiteral("made")));
        QVERIFY(maker.waitForEnd());
        QVERIFY(!maker.error);
        // Creating a folder ends with a listing event, the same as a listing request does.
        QCOMPARE(maker.events.last(), QStringLiteral("list"));
        QVERIFY(QFileInfo(m_root + QStringLiteral("/made")).isDir());
    }

    // A new server's collection is empty: every folder between it and the file is made once, top
    // down; without folder creation the server's 409 names the folder it lacks.
    void makesEveryMissingCollection()
    {
        requireServer();
        // The time in the name gives every run a collection that doesn't exist yet. A fixed name
        // would be found on the second run and the MKCOL count below would be wrong.
        const QString name = QStringLiteral("empty-%1").arg(QDateTime::currentMSecsSinceEpoch());
        const QString feedPath = m_fixture.writeFile(QStringLiteral("feed.xml"), "<rss/>");
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(), delegate);
        // The three files need three folders: the new collection, "pod cast" and "season 1". The
        // space also checks that the paths are encoded when the folders are made.
        QVERIFY(*connection->writeFiles(
            {ConnectionTestFixture::job(feedPath, name + QStringLiteral("/pod cast/season 1/feed.xml")),
             ConnectionTestFixture::job(feedPath, name + QStringLiteral("/pod cast/season 1/again.xml")),
             ConnectionTestFixture::job(feedPath, name + QStringLiteral("/pod cast/art.xml"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        QCOMPARE(ConnectionTestFixture::readFile(m_root + u'/' + name + QStringLiteral("/pod cast/season 1/feed.xml")),
                 QByteArray("<rss/>"));
        QVERIFY(QFileInfo::exists(m_root + u'/' + name + QStringLiteral("/pod cast/art.xml")));
        QTRY_VERIFY(m_fixture.logText().count(QStringLiteral("File written successfully")) == 3);
        // One request per folder, although every job may create folders and all three share the
        // upper two.
        QCOMPARE(m_fixture.logText().count(QStringLiteral("MKCOL ")), 3);

        RecordingConnectionDelegate refused;
        auto without = connect(server(), refused);
        // The parent exists by now and only "none" is missing, so the error has one folder to
        // name.
        QVERIFY(*without->writeFiles(
            {ConnectionTestFixture::job(feedPath, name + QStringLiteral("/none/feed.xml"), false)}));
        QVERIFY(refused.waitForEnd());
        QVERIFY(refused.error);
        QCOMPARE(refused.error->code(), 409);
        // The closing quote right after "none" makes sure that the message names the folder and
        // not the file in it.
        QVERIFY2(refused.error->localizedDescription().contains(name + QStringLiteral("/none”")),
                 qPrintable(refused.error->localizedDescription()));
    }

    void errorsEndTheBatch_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("remotePath");
        QTest::addColumn<bool>("createFolders");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        // The refusal comes from the server, so the code is the HTTP status.
        QTest::newRow("wrong password") << QStringLiteral("wrong") << QStringLiteral("e/a.txt") << true
                                        << QStringLiteral("NSURLErrorDomain") << 401;
        // A missing password is the connection's own error, with its own domain, and must not look
        // like a 401.
        QTest::newRow("no password") << QString() << QStringLiteral("e/a.txt") << true << NVLPublishingErrorDomain
                                     << 10004;
        // Folder creation is off, so the server answers 409 for the missing parent. The folder
        // "none" must therefore never be made at the top of the root by another case.
        QTest::newRow("missing folder") << QStringLiteral("davpass") << QStringLiteral("none/deeper/a.txt") << false
                                        << QStringLiteral("NSURLErrorDomain") << 409;
    }

    void errorsEndTheBatch()
    {
        requireServer();
        QFETCH(QString, password);
        QFETCH(QString, remotePath);
        QFETCH(bool, createFolders);
        QFETCH(QString, domain);
        QFETCH(int, code);
        const QString local = m_fixture.writeFile(QStringLiteral("a.txt"), "data");
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(password), delegate);
        // The first job fails in every row. The second needs no folder, so with the right password
        // it would succeed if the batch went on.
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, remotePath, createFolders),
                                         ConnectionTestFixture::job(local, QStringLiteral("after.txt"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        QCOMPARE(delegate.error->domain(), domain);
        QCOMPARE(delegate.error->code(), code);
        QVERIFY(!delegate.events.contains(QStringLiteral("done")));
        // Looks on the disk because a missing event alone wouldn't prove that nothing was sent. No
        // other case may leave a file of this name in the root.
        QVERIFY(!QFileInfo::exists(m_root + QStringLiteral("/after.txt")));
    }

    void cancelEndsTheUploadAtOnce()
    {
        requireServer();
        // 64 MiB keep the upload running long enough for the cancel to arrive in the middle of it.
        const QString local =
            m_fixture.writeFile(QStringLiteral("big.bin"), ConnectionTestFixture::patternData(64 << 20, 3));
        RecordingConnectionDelegate delegate;
        auto connection = connect(server(), delegate);
        delegate.onProgress = [&] {
            delegate.onProgress = nullptr;
            connection->cancel();
        };
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(local, QStringLiteral("cancel.bin"))}));
        QVERIFY(delegate.waitForEnd());
        // Leaves time for a second cancel event or a late error from the aborted request, which
        // the checks below would then catch.
        QTest::qWait(300);
        // Counted rather than searched for, since the end of a cancelled request must not be
        // reported twice.
        QCOMPARE(delegate.events.count(QStringLiteral("cancel")), 1);
        // Aborting a transfer can look like a network failure, and that must not reach the
        // delegate as an error.
        QVERIFY(!delegate.error);
        QVERIFY(!delegate.events.contains(QStringLiteral("done")));
    }
};

// Runs without a GUI; waiting for replies needs the event loop of the QCoreApplication created
// here.
QTEST_GUILESS_MAIN(TestWebDAVConnection)
#include "tst_webdavconnection.moc"

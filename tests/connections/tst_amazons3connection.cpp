/*
 * Tests the Amazon S3 connection in three ways: address building and parsing on fixed text, whole
 * uploads and listings against an S3 server named by environment variables, and uploads to a small
 * local TCP server that misbehaves on purpose. Qt Test runs init and cleanup around each test and
 * each data row, so contexts, keychain and log are new each time. A test makes a server object,
 * gets a connection for it, starts a request and waits for its delegate to hear the end. What
 * arrived on the S3 server is read back with requests signed here, which do not go through the
 * connection being tested.
 */
#include "ConnectionTestFixture.h"
#include "TestServers.h"

#include "connections/NVLAmazonS3Connection.h"
#include "connections/NVLFileListEntry.h"
#include "model/publishing/NVLAmazonS3ServerSettings.h"

#include "platform/net/HTTPSession.h"
#include "platform/net/URLError.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimeZone>

// Hears the bucket list too.
class BucketsDelegate final : public RecordingConnectionDelegate, public NVLAmazonS3ConnectionDelegate {
public:
    QList<QVariantMap> buckets;
    QString region;
    void amazonS3ConnectionDidGetBuckets(NVLAmazonS3Connection*, const QList<QVariantMap>& list) override
    {
        buckets = list;
        // The base class knows nothing of bucket lists, so the end has to be marked here;
        // otherwise waitForEnd would run into its time-out.
        ended = true;
    }
    void amazonS3ConnectionDidRetrieveBucketRegion(NVLAmazonS3Connection*, const QString& name) override
    {
        // Does not set ended: the region is reported on the way, and the request it belongs to
        // still has its own end to report.
        region = name;
    }
};

// Addresses, listing pages and error documents always; the rest against the radosgw of
// scripts/with-test-servers.sh (a real S3 server that checks every signature), skipping itself when
// that server is not running. A small TCP server of the test's own plays a server that fails.
class TestAmazonS3Connection final : public QObject {
    Q_OBJECT

    ConnectionTestFixture m_fixture;

    // An unset variable and an empty one both count as no server.
    static bool haveServer() { return !qEnvironmentVariableIsEmpty("NIVOLO_TEST_S3_ENDPOINT"); }

    static QString uniqueName(const QString& stem)
    {
        // Eight hexadecimal digits, padded with zeros, keep a bucket of this run apart from those
        // of earlier ones: the random value 0xab12 turns "nvl-test" into "nvl-test-0000ab12".
        return QStringLiteral("%1-%2").arg(stem).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    }

    // An empty endpoint stands for Amazon's public one, where the https flag makes no difference;
    // addressesObjects passes false there and still expects https. The user name falls back to a
    // made-up one, so the tests that send nothing also work without the environment variables.
    NVLServer* server(const QString& bucket, const QString& endpoint, const QString& secret, bool https = false)
    {
        NVLServer* server = m_fixture.newServer();
        server->setProtocol(NVLServer::AmazonS3Protocol);
        NVLAmazonS3ServerSettings* settings = server->amazonS3Settings();
        settings->setCustomEndpoint(endpoint);
        settings->setUseHTTPSForEndpoint(https);
        settings->setBucket(bucket);
        server->setUserName(qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY", QStringLiteral("AKIDEXAMPLE")));
        server->setPassword(secret);
        return server;
    }

    NVLServer* testServer(const QString& bucket, const QString& secret = {})
    {
        // An empty secret means the one from the environment, so a test passes its own only when
        // it wants the server to refuse it.
        return server(bucket, qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT"),
                      secret.isEmpty() ? qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY") : secret);
    }

    std::shared_ptr<NVLAmazonS3Connection> connect(NVLServer* server, RecordingConnectionDelegate& delegate)
    {
        return m_fixture.connect<NVLAmazonS3Connection>(server, delegate, std::chrono::seconds(5));
    }

    // A signed request of the test's own, to make buckets and read objects back.
    static nvl::Result<nvl::HTTPResponse> signedRequest(const QByteArray& method, const QUrl& url, QByteArray& body)
    {
        nvl::HTTPRequest request(url);
        request.method = method;
        // The Host header goes into the signature, so it has to match what is sent, port included,
        // as in "localhost:7480". QUrl gives -1 for a port that is not in the address, so the
        // endpoint variable has to name one.
        QByteArray host = url.host().toUtf8() + ':' + QByteArray::number(url.port());
        // The signature carries the current time in UTC, and S3 refuses one too far from its own
        // clock. The headers are therefore made new for each request and cannot be kept for later.
        request.headerFields = NVLAmazonS3Signer::authenticationDetails(
            {{QByteArrayLiteral("Host"), host}}, url, method, {}, QStringLiteral("us-east-1"), false, true,
            {qEnvironmentVariable("NIVOLO_TEST_S3_ACCESS_KEY"), qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY")},
            QDateTime::currentDateTimeUtc());
        nvl::HTTPSession session;
        // The caller's body receives the answer's content, while the status comes back in the
        // result. Callers check both the result and the status before they use the body.
        return session.dataForRequest(request, body);
    }

    static QUrl pathStyleURL(const QString& bucket, const QString& key = {})
    {
        // Bucket and key are percent-encoded first, and fromEncoded takes the text as already
        // encoded, so a "%2B" in it is not encoded a second time. With no key the address ends in
        // "/bucket/" and means the bucket itself.
        return QUrl::fromEncoded("http://" + qEnvironmentVariable("NIVOLO_TEST_S3_ENDPOINT").toUtf8() + '/' +
                                 NVLAmazonS3Signer::pathEncoded(bucket) + '/' + NVLAmazonS3Signer::pathEncoded(key));
    }

    static bool createBucket(const QString& bucket)
    {
        QByteArray body;
        auto response = signedRequest("PUT", pathStyleURL(bucket), body);
        // A request that failed and a status other than 200 both give false, which the callers
        // turn into a failed test.
        return response && response->statusCode == 200;
    }

    static QByteArray object(const QString& bucket, const QString& key)
    {
        QByteArray body;
        auto response = signedRequest("GET", pathStyleURL(bucket, key), body);
        // A marker instead of an empty array, so a missing object cannot pass for an empty one and
        // shows up by name in the failure message.
        return response && response->statusCode == 200 ? body : QByteArray("<missing>");
    }

    static QStringList names(const QList<QVariantMap>& entries)
    {
        QStringList result;
        for (const QVariantMap& entry : entries) {
            // The slash after a directory tells it from a file of the same name, so one list of
            // strings can check both name and type.
            result.append(
                entry.value(NVLFileListEntry::FileName).toString() +
                (entry.value(NVLFileListEntry::FileType) == NVLFileType::Directory ? QStringLiteral("/") : QString()));
        }
        // Sorted by character code, so the result does not depend on the order of the listing.
        // "f4.xml" comes before "feed.xml", and "épisode 1+2.mp3" comes after "sub/"; expected
        // lists have to be written in that order.
        result.sort();
        return result;
    }

private Q_SLOTS:
    // When this check fails, Qt Test does not run the test function itself, so the tests can rely
    // on the context and the log being there.
    void init() { QVERIFY(m_fixture.setUp()); }

    void cleanup() { m_fixture.tearDown(); }

    void addressesObjects()
    {
        // This test only builds addresses and sends nothing, so the bucket names and the secret
        // can be made up.
        RecordingConnectionDelegate delegate;
        // The public endpoint: https always, the regional host of the bucket's region.
        auto publicConnection = connect(server(QStringLiteral("mybucket"), QString(), QStringLiteral("s")), delegate);
        QCOMPARE(publicConnection->scheme(), QStringLiteral("https"));
        // The slash in the key stays a separator, while the space becomes %20, the plus sign %2B
        // and "ü" its two UTF-8 bytes %C3%BC. For us-east-1 the host carries no region; the next
        // check shows eu-west-1 in it.
        QCOMPARE(publicConnection->objectURL(QStringLiteral("a b/c+ü.mp3"), QStringLiteral("us-east-1"))->toEncoded(),
                 QByteArray("https://mybucket.s3.amazonaws.com/a%20b/c%2B%C3%BC.mp3"));
        QCOMPARE(publicConnection->objectURL(QStringLiteral("x"), QStringLiteral("eu-west-1"))->toEncoded(),
                 QByteArray("https://mybucket.s3.eu-west-1.amazonaws.com/x"));
        // A leading slash and the bucket's own name are taken off the front, so this path and the
        // bare "podcasts/a.mp3" below lead to the same object.
        QCOMPARE(publicConnection->keyForPath(QStringLiteral("/mybucket/podcasts/a.mp3")),
                 QStringLiteral("podcasts/a.mp3"));
        QCOMPARE(publicConnection->keyForPath(QStringLiteral("podcasts/a.mp3")), QStringLiteral("podcasts/a.mp3"));
        // A key with a line break gives an error result instead of an address.
        QVERIFY(!publicConnection->objectURL(QStringLiteral("a\r\nb"), QStringLiteral("us-east-1")));

        // A dotted bucket goes in the path, still over https.
        auto dotted = connect(server(QStringLiteral("my.blog.example"), QString(), QStringLiteral("s")), delegate);
        // Amazon's wildcard certificate covers a single label in front of the S3 host.
        // "my.blog.example" would add three, and the host name would not match over https.
        QVERIFY(dotted->usesPathStyle());
        QCOMPARE(dotted->objectURL(QStringLiteral("feed.xml"), QStringLiteral("us-east-1"))->toEncoded(),
                 QByteArray("https://s3.amazonaws.com/my.blog.example/feed.xml"));

        // A custom endpoint keeps its host and port whatever the region, over what its settings say.
        auto custom =
            connect(server(QStringLiteral("bkt"), QStringLiteral("localhost:7480"), QStringLiteral("s")), delegate);
        // server was called without its https flag here; the next connection sets it and gets
        // https, so for a custom endpoint the setting picks the scheme.
        QCOMPARE(custom->scheme(), QStringLiteral("http"));
        QCOMPARE(custom->objectURL(QStringLiteral("k"), QStringLiteral("eu-west-1"))->toEncoded(),
                 QByteArray("http://bkt.localhost:7480/k"));
        auto secure = connect(
            server(QStringLiteral("bkt"), QStringLiteral("s3.example.net"), QStringLiteral("s"), true), delegate);
        QCOMPARE(secure->scheme(), QStringLiteral("https"));
    }

    void readsListingPages()
    {
        // Each entry stands for a case: the listed folder's own object, a file with date and size,
        // a subfolder known both by its object and by a key below it, a key that merely begins
        // with the same letters, a file without a size, and a folder known only from deeper keys.
        const QByteArray page =
            "<?xml version=\"1.0\"?><ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">"
            "<Name>mybucket</Name><Prefix>podcasts</Prefix><IsTruncated>false</IsTruncated>"
            "<Contents><Key>podcasts/</Key><Size>0</Size></Contents>"
            "<Contents><Key>podcasts/a.mp3</Key><LastModified>2026-12-18T11:53:15.000Z</LastModified>"
            "<Size>1234</Size></Contents>"
            "<Contents><Key>podcasts/sub/</Key><Size>0</Size></Contents>"
            "<Contents><Key>podcasts/sub/b.mp3</Key><Size>9</Size></Contents>"
            "<Contents><Key>podcastsX/c.mp3</Key><Size>9</Size></Contents>"
            "<Contents><Key>podcasts/nosize.txt</Key></Contents>"
            "<Contents><Key>podcasts/media/d.mp3</Key><Size>9</Size></Contents>"
            "<Contents><Key>podcasts/media/deeper/e.mp3</Key><Size>9</Size></Contents>"
            "</ListBucketResult>";
        QDomDocument document;
        QVERIFY(document.setContent(page));
        auto entries = NVLAmazonS3Connection::filesFromBucketContents(document);
        QVERIFY(entries);
        // Eight keys become four entries. "podcasts/" is the folder being listed and
        // "podcastsX/c.mp3" lies outside it, so both drop out; the two keys under "sub/" fold into
        // one entry, and so do the two under "media/".
        QCOMPARE(names(*entries), QStringList({QStringLiteral("a.mp3"), QStringLiteral("media/"),
                                               QStringLiteral("nosize.txt"), QStringLiteral("sub/")}));
        // names sorts a list of its own, so the positions used here are those of the returned
        // entries, with "a.mp3" at 0 and "nosize.txt" at 2.
        QCOMPARE(entries->at(0).value(NVLFileListEntry::FileSize).toLongLong(), 1234);
        QCOMPARE(entries->at(0).value(NVLFileListEntry::DateModified).toDateTime(),
                 QDateTime(QDate(2026, 12, 18), QTime(11, 53, 15), QTimeZone::utc()));
        // An entry without a Size element is still listed, and its size reads as 0.
        QCOMPARE(entries->at(2).value(NVLFileListEntry::FileSize).toLongLong(), 0);
    }

    void readsErrorDocuments()
    {
        RecordingConnectionDelegate delegate;
        // checkResponse is called directly with made-up answers, so nothing has to listen on this
        // port.
        auto connection =
            connect(server(QStringLiteral("b"), QStringLiteral("localhost:1"), QStringLiteral("s")), delegate);
        nvl::HTTPResponse response;
        response.statusCode = 403;
        auto document = connection->checkResponse(
            response,
            "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>");
        QVERIFY(!document);
        // With a message in the error document, the error moves to the S3 domain and takes the
        // server's own words. Without one it stays in the URL domain with the status as its code,
        // as the loop below checks.
        QVERIFY(document.error().is(NVAmazonS3ConnectionErrorDomain, NVAmazonS3ConnectionError::ServerError));
        QCOMPARE(document.error().localizedDescription(), QStringLiteral("Access Denied"));
        // A failing status with nothing (or no message) in its body is still an error.
        for (const QByteArray& body : {QByteArray(), QByteArray("<Error><Code>X</Code></Error>"), QByteArray("junk")}) {
            // The bodies are nothing at all, an error document without a message, and text that is
            // not XML. None of them may hide the status or be taken for a success.
            auto status = connection->checkResponse(response, body);
            QVERIFY(!status);
            QVERIFY(status.error().is(nvl::ErrorDomain::URL, 403));
        }
        // Success needs more than the status: an empty body with 200 passes, but an error document
        // with 200 does not, since S3 can find a fault after it has already sent its status line.
        response.statusCode = 200;
        QVERIFY(connection->checkResponse(response, {}));
        QVERIFY(!connection->checkResponse(response, "<Error><Message>late</Message></Error>"));
    }

    // The Content-MD5 of a file, hashed in steps of 4 MiB.
    void hashesFiles_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("md5");
        // The expected value is the Base64 form of the 16 digest bytes, not of their hexadecimal
        // text, as the Content-MD5 header wants it.
        QTest::newRow("empty") << QByteArray() << QByteArray("1B2M2Y8AsgTpgAmY7PhCfg==");
        QTest::newRow("abc") << QByteArray("abc") << QByteArray("kAFQmDzST7DWlj99KOF/cg==");
        // 8,388,611 bytes make two full steps of 4 MiB and a rest of 3 bytes, so a step that is
        // carried over wrongly or a lost rest would change the hash. The expected value is
        // computed in one go.
        const QByteArray large = ConnectionTestFixture::patternData((8 << 20) + 3, 4);
        QTest::newRow("past two steps") << large << QCryptographicHash::hash(large, QCryptographicHash::Md5).toBase64();
    }

    void hashesFiles()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, md5);
        const QString path = m_fixture.writeFile(QStringLiteral("hashed.bin"), data);
        QCOMPARE(NVLAmazonS3Connection::generateMD5SumForFile(path), md5);
        const std::atomic<bool> cancelled{true};
        // The flag is set before the call, so a file with content gives an empty result, while the
        // empty file still gives its hash. An empty result therefore means cancelled or
        // unreadable, not an empty file.
        QCOMPARE(NVLAmazonS3Connection::generateMD5SumForFile(path, &cancelled).isEmpty(), !data.isEmpty());
        QVERIFY(NVLAmazonS3Connection::generateMD5SumForFile(path + QStringLiteral(".missing")).isEmpty());
    }

    void uploadsListsAndReadsBack()
    {
        if (!haveServer()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The S3 test server is not running (scripts/with-test-servers.sh).");
        }
        const QString bucket = uniqueName(QStringLiteral("nvl-test"));
        QVERIFY(createBucket(bucket));
        const QByteArray feed = ConnectionTestFixture::patternData(2000, 1);
        const QByteArray media = ConnectionTestFixture::patternData(3 << 20, 2);
        const QString feedPath = m_fixture.writeFile(QStringLiteral("feed.xml"), feed);
        const QString mediaPath = m_fixture.writeFile(QStringLiteral("media.mp3"), media);
        NVLServer* s3 = testServer(bucket);
        RecordingConnectionDelegate delegate;
        auto connection = connect(s3, delegate);
        // The paths come with and without a leading slash, at several depths, and one has an
        // accent, a space and a plus sign. The checks further down read objects back by their bare
        // keys.
        QStringList jobs = {QStringLiteral("/podcasts/épisode 1+2.mp3"), QStringLiteral("podcasts/feed.xml"),
                            QStringLiteral("/podcasts/sub/deep.xml"), QStringLiteral("/top.xml")};
        for (int index = 0; index < 5; ++index) {
            jobs.append(QStringLiteral("/podcasts/f%1.xml").arg(index));
        }
        NVLPublishFileUploads uploads;
        for (const QString& job : jobs) {
            uploads.append(ConnectionTestFixture::job(job.endsWith(u".mp3") ? mediaPath : feedPath, job));
        }
        // The result only tells whether the upload could be started; how it went is heard through
        // the delegate, so both have to be checked.
        QVERIFY(*connection->writeFiles(uploads));
        QVERIFY(delegate.waitForEnd(60000));
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        // Only the first and last events and the number of finished files are fixed. The order of
        // the files among themselves is left open.
        QCOMPARE(delegate.events.first(), QStringLiteral("open"));
        QCOMPARE(delegate.events.last(), QStringLiteral("done"));
        QCOMPARE(delegate.events.filter(QStringLiteral("finish")).size(), jobs.size());
        // Nine jobs, one of them the .mp3: 3,145,728 bytes of media and eight times 2,000 bytes of
        // feed make 3,161,728. Bytes reported twice or left out would show here.
        QCOMPARE(delegate.bytes, quint64(media.size() + (jobs.size() - 1) * feed.size()));
        // The bytes on the server are the local file's, under keys that name the files as they are.
        QCOMPARE(object(bucket, QStringLiteral("podcasts/épisode 1+2.mp3")), media);
        QCOMPARE(object(bucket, QStringLiteral("podcasts/feed.xml")), feed);
        QCOMPARE(object(bucket, QStringLiteral("top.xml")), feed);
        // The region found is kept for later connections.
        QTRY_VERIFY(!s3->amazonS3Settings()->bucketRegion().isEmpty());
        const QString log = m_fixture.logText();
        // The log may name the requests, but the secret key must not appear in it.
        QVERIFY(log.contains(QStringLiteral("PUT http://")));
        QVERIFY(!log.contains(qEnvironmentVariable("NIVOLO_TEST_S3_SECRET_KEY")));

        // Pages of two keys: every page is read, also those holding only deeper keys.
        RecordingConnectionDelegate lister;
        auto listing = connect(s3, lister);
        listing->setPageSize(2);
        // The path begins with the bucket's name here and without it in the later listings; both
        // forms have to reach the same folder.
        QVERIFY(*listing->listFilesAtPath(QStringLiteral("/") + bucket + QStringLiteral("/podcasts")));
        QVERIFY(lister.waitForEnd());
        QVERIFY2(!lister.error, qPrintable(lister.error ? lister.error->debugDescription() : QString()));
        // "top.xml" lies outside the folder and is missing from the list, and
        // "podcasts/sub/deep.xml" appears only as "sub/".
        QCOMPARE(names(lister.files),
                 QStringList({QStringLiteral("f0.xml"), QStringLiteral("f1.xml"), QStringLiteral("f2.xml"),
                              QStringLiteral("f3.xml"), QStringLiteral("f4.xml"), QStringLiteral("feed.xml"),
                              QStringLiteral("sub/"), QStringLiteral("épisode 1+2.mp3")}));
        for (const QVariantMap& entry : lister.files) {
            // "sub" has no folder object: it is a folder by the key below it.
            if (entry.value(NVLFileListEntry::FileType) == NVLFileType::Directory) {
                continue;
            }
            const bool isMedia = entry.value(NVLFileListEntry::FileName).toString().endsWith(u".mp3");
            QCOMPARE(entry.value(NVLFileListEntry::FileSize).toLongLong(), isMedia ? media.size() : feed.size());
            QVERIFY(entry.value(NVLFileListEntry::DateModified).toDateTime().isValid());
        }
        // Eight keys lie under "podcasts/", so pages of two make four requests, of which the last
        // three carry a token. The check asks for at least three because the log may mention the
        // word more than once for a request.
        QVERIFY(m_fixture.logText().count(QStringLiteral("continuation-token")) >= 3);

        // A folder is an empty object whose key ends in "/"; creating one lists it.
        RecordingConnectionDelegate maker;
        auto folders = connect(s3, maker);
        QVERIFY(*folders->createDirectoryAtPath(QStringLiteral("/podcasts/new folder")));
        QVERIFY(maker.waitForEnd());
        QVERIFY2(!maker.error, qPrintable(maker.error ? maker.error->debugDescription() : QString()));
        // Creating a folder ends with "list" and not with "done", so a caller gets the new
        // folder's content as the answer.
        QCOMPARE(maker.events.last(), QStringLiteral("list"));
        QCOMPARE(maker.listedPath, QStringLiteral("/podcasts/new folder"));
        // The object that stands for the folder must not turn up as a file inside it.
        QVERIFY(maker.files.isEmpty());
        RecordingConnectionDelegate parent;
        auto parentListing = connect(s3, parent);
        QVERIFY(*parentListing->listFilesAtPath(QStringLiteral("/podcasts")));
        QVERIFY(parent.waitForEnd());
        // Seen from the parent, the same object is a directory, which names shows by the slash at
        // the end.
        QVERIFY(names(parent.files).contains(QStringLiteral("new folder/")));
    }

    void listsBuckets()
    {
        if (!haveServer()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The S3 test server is not running (scripts/with-test-servers.sh).");
        }
        const QString bucket = uniqueName(QStringLiteral("nvl-test"));
        QVERIFY(createBucket(bucket));
        BucketsDelegate delegate;
        // Made without the connect helper, so setDelegate is given a BucketsDelegate and not its
        // base type, and the connection keeps its own time-outs. The bucket is empty because the
        // list of buckets does not need one.
        auto connection = std::dynamic_pointer_cast<NVLAmazonS3Connection>(
            NVLServerConnection::connectionForServer(testServer(QString()), m_fixture.log.get()));
        connection->setDelegate(&delegate);
        connection->getBuckets();
        // Asked directly after the call, before events are handled: the flag has to be up at once
        // and down again when the list has arrived.
        QVERIFY(connection->isListingAllBuckets());
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        QVERIFY(!connection->isListingAllBuckets());
        // The account can hold buckets of other runs, so this one is looked up in the list instead
        // of comparing the whole list.
        const auto found =
            std::find_if(delegate.buckets.cbegin(), delegate.buckets.cend(), [&](const QVariantMap& entry) {
                return entry.value(QStringLiteral("name")).toString() == bucket;
            });
        QVERIFY(found != delegate.buckets.cend());
        QVERIFY(found->value(QStringLiteral("dateCreated")).toDateTime().isValid());

        // The region lookup reports what it found.
        BucketsDelegate lister;
        auto listing = std::dynamic_pointer_cast<NVLAmazonS3Connection>(
            NVLServerConnection::connectionForServer(testServer(bucket), m_fixture.log.get()));
        listing->setDelegate(&lister);
        // The server object was given no region and the bucket is new, so the region has to be
        // found first and the list of files is then empty.
        QVERIFY(*listing->listFilesAtPath(QStringLiteral("/")));
        QVERIFY(lister.waitForEnd());
        QVERIFY(!lister.error);
        QVERIFY(lister.files.isEmpty());
        // What the delegate heard and what the connection holds have to be the same region.
        QCOMPARE(lister.region, listing->bucketRegion());
        QVERIFY(!lister.region.isEmpty());
    }

    void addressesDottedBucketsInThePath()
    {
        if (!haveServer()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The S3 test server is not running (scripts/with-test-servers.sh).");
        }
        // The dot in the stem is what counts: uniqueName leaves it in, and a name with a dot
        // switches the connection to addresses with the bucket in the path.
        const QString bucket = uniqueName(QStringLiteral("nvl.dotted"));
        QVERIFY(createBucket(bucket));
        const QByteArray data = ConnectionTestFixture::patternData(70000, 3);
        const QString path = m_fixture.writeFile(QStringLiteral("d.bin"), data);
        RecordingConnectionDelegate delegate;
        auto connection = connect(testServer(bucket), delegate);
        QVERIFY(connection->usesPathStyle());
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(path, QStringLiteral("/site/d.bin"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY2(!delegate.error, qPrintable(delegate.error ? delegate.error->debugDescription() : QString()));
        QCOMPARE(object(bucket, QStringLiteral("site/d.bin")), data);
        // The log shows which form was really sent. With the bucket in the host name,
        // "/bucket/site/d.bin" would not appear in the address.
        QVERIFY(m_fixture.logText().contains(QStringLiteral("/%1/site/d.bin").arg(bucket)));
    }

    void refusesWrongSecret()
    {
        if (!haveServer()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The S3 test server is not running (scripts/with-test-servers.sh).");
        }
        const QString bucket = uniqueName(QStringLiteral("nvl-test"));
        // The bucket is made with the right secret by the test's own request, so the upload is the
        // only step the server can refuse.
        QVERIFY(createBucket(bucket));
        const QString path = m_fixture.writeFile(QStringLiteral("f.xml"), "<rss/>");
        RecordingConnectionDelegate delegate;
        auto connection = connect(testServer(bucket, QStringLiteral("not-the-secret")), delegate);
        // Starting succeeds even with a wrong secret, since it is the server that judges the
        // signature; the refusal comes later, through the delegate.
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(path, QStringLiteral("/f.xml"))}));
        QVERIFY(delegate.waitForEnd());
        QVERIFY(delegate.error);
        // radosgw's SignatureDoesNotMatch document carries no message: the status speaks.
        QVERIFY2(delegate.error->is(nvl::ErrorDomain::URL, 403) ||
                     delegate.error->is(NVAmazonS3ConnectionErrorDomain, NVAmazonS3ConnectionError::ServerError),
                 qPrintable(delegate.error->debugDescription()));
        QVERIFY(!delegate.error->localizedDescription().isEmpty());
        QVERIFY(delegate.events.filter(QStringLiteral("finish")).isEmpty());
        // The secret has to stay out of the log even when it is a wrong one.
        QVERIFY(!m_fixture.logText().contains(QStringLiteral("not-the-secret")));
    }

    void cancelsAtOnce()
    {
        if (!haveServer()) {
            NIVOLO_SKIP_WITHOUT_SERVER("The S3 test server is not running (scripts/with-test-servers.sh).");
        }
        const QString bucket = uniqueName(QStringLiteral("nvl-test"));
        QVERIFY(createBucket(bucket));
        // 64 MiB is large enough for the transfer to be still running when the first progress is
        // reported.
        const QString path =
            m_fixture.writeFile(QStringLiteral("big.bin"), ConnectionTestFixture::patternData(64 << 20, 4));
        RecordingConnectionDelegate delegate;
        auto connection = connect(testServer(bucket), delegate);
        bool cancelled = false;
        // cancel is called from inside the progress callback, so it has to work while the
        // connection is in the middle of telling its delegate. More progress can still be reported
        // after that, and the flag keeps it to a single call.
        delegate.onProgress = [&] {
            if (!cancelled) {
                cancelled = true;
                connection->cancel();
            }
        };
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(path, QStringLiteral("/big.bin"))}));
        QVERIFY(delegate.waitForEnd(30000));
        // Cancelling is not an error: the delegate hears "cancel" as its last event, and error
        // stays unset.
        QCOMPARE(delegate.events.last(), QStringLiteral("cancel"));
        QVERIFY(!delegate.error);
        // Tried repeatedly, because the log line may arrive later than the delegate's event.
        QTRY_VERIFY(m_fixture.logText().contains(QStringLiteral("Upload cancelled.")));
        QVERIFY(delegate.events.filter(QStringLiteral("finish")).isEmpty());
    }

    void failingServer_data()
    {
        QTest::addColumn<QString>("behaviour");
        QTest::addColumn<int>("domainCode");
        // A code of 0 means that an error is expected but its domain and code are left open, as a
        // dropped connection can show up in more than one way.
        QTest::newRow("drops the connection mid-upload") << QStringLiteral("drop") << 0;
        QTest::newRow("failing status, empty body") << QStringLiteral("status") << 500;
        QTest::newRow("stalls") << QStringLiteral("stall") << nvl::URLError::TimedOut;
    }

    // A server that takes the request's head and part of its body, then fails as the row says.
    void failingServer()
    {
        QFETCH(QString, behaviour);
        QFETCH(int, domainCode);
        QTcpServer listener;
        // Without a port number the system picks a free one, which serverPort tells below, so the
        // test does not collide with other servers.
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QList<QTcpSocket*> sockets;
        QObject::connect(&listener, &QTcpServer::newConnection, &listener, [&] {
            QTcpSocket* socket = listener.nextPendingConnection();
            sockets.append(socket);
            // The buffer is shared with the handler below, which holds a copy of the pointer, so
            // it lives on after this function returns and each connection has its own.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, received, behaviour] {
                received->append(socket->readAll());
                // The empty line marks the end of the request's head, so the 500 goes out while
                // the file may still be on its way. The connection has to notice an answer that
                // comes before it has finished sending. The "stall" row matches neither branch:
                // its bytes are read and no answer is written.
                if (behaviour == u"status" && received->contains("\r\n\r\n")) {
                    socket->write("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n"
                                  "Connection: close\r\n\r\n");
                    socket->disconnectFromHost();
                } else if (behaviour == u"drop" && received->size() > 200000) {
                    // More than 200,000 bytes have arrived by then, well past the head and far
                    // short of the 8 MiB file, so the break falls into the body. abort closes at
                    // once without sending what is waiting.
                    socket->abort();
                }
                if (received->size() > 1000000) {
                    received->clear(); // keep the head only as long as needed
                }
            });
        });
        NVLServer* s3 = server(QStringLiteral("bkt"), QStringLiteral("localhost:%1").arg(listener.serverPort()),
                               QStringLiteral("secret"));
        // With the region already known, the connection does not need to ask for it first, and the
        // failure falls on the upload itself.
        s3->amazonS3Settings()->setBucketRegion(QStringLiteral("us-east-1"));
        const QString path =
            m_fixture.writeFile(QStringLiteral("m.bin"), ConnectionTestFixture::patternData(8 << 20, 5));
        RecordingConnectionDelegate delegate;
        auto connection = connect(s3, delegate);
        // Shorter than the limits connect sets, so the stalled row gives up after about a second
        // and a half, well inside the 20 seconds of waitForEnd.
        connection->setTimeouts(std::chrono::seconds(2), std::chrono::milliseconds(1500));
        QVERIFY(*connection->writeFiles({ConnectionTestFixture::job(path, QStringLiteral("/m.bin"))}));
        QVERIFY(delegate.waitForEnd(20000));
        QVERIFY(delegate.error);
        if (domainCode != 0) {
            QVERIFY2(delegate.error->is(nvl::ErrorDomain::URL, domainCode),
                     qPrintable(delegate.error->debugDescription()));
        }
        // A file that did not arrive must be reported neither as finished nor as part of a
        // completed upload, whichever way the server failed.
        QVERIFY(delegate.events.filter(QStringLiteral("finish")).isEmpty());
        QVERIFY(!delegate.events.contains(QStringLiteral("done")));
        // The sockets are children of the listener. Deleting one takes it off its parent's list,
        // so the listener does not delete it again; when a check above returns early, the listener
        // cleans them up.
        qDeleteAll(sockets);
    }
};

QTEST_GUILESS_MAIN(TestAmazonS3Connection)
#include "tst_amazons3connection.moc"

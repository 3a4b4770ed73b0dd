/*
 * Runs the feed operations for downloading, reloading, podcast lookup, enclosure probing and asset
 * fetching against a local HTTP server, and checks their results, errors and saved objects. Tests
 * place files with writeFile() and pick the server's behaviour through the route, such as a
 * redirection, a status code, a stall or a login. download(), reload() and probe() set up an
 * operation, queue it on m_queue, run the event loop until it finishes and return what its block
 * received. inStore() then reads saved state through a separate context. init() builds a fresh
 * store, context and queue, and cleanup() drains the queue before releasing them.
 */
#include "../model/LibraryTestFixture.h"
#include "../platform/media/MediaFixtures.h"
#include "../platform/net/TestHTTPServer.h"
#include "TestServers.h"

#include "retrieval/NVLAuthenticationPanel.h"
#include "retrieval/NVLDownloadFeedOperation.h"
#include "retrieval/NVLFeedAssetsManager.h"
#include "retrieval/NVLFetchEnclosureAttributesOperation.h"
#include "retrieval/NVLFetchFeedAssetsOperation.h"
#include "retrieval/NVLGetApplePodcastFeedURLOperation.h"
#include "retrieval/NVLReloadFeedOperation.h"
#include "retrieval/SiteIconLookup.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"

#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/ObserverToken.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/net/URLError.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

using namespace nvl;
using namespace std::chrono_literals;

namespace {

// One-second timeouts make a dead or silent server fail a test quickly. A test that expects a
// longer silence has to raise stallTimeout itself, as downloadCancelledCallsNoBlock() does.
HTTPSessionConfiguration quickConfiguration(qint64 maximumBodySize = 0)
{
    HTTPSessionConfiguration configuration;
    configuration.connectTimeout = 1s;
    configuration.stallTimeout = 1s;
    configuration.maximumBodySize = maximumBodySize;
    return configuration;
}

// Each string becomes one item, in list order, and serves as both its title and its guid; an empty
// list gives a feed without items. Text goes in unescaped, so callers pass strings free of XML
// markup characters.
QByteArray rss(const QString& title, const QStringList& guids)
{
    QString text = QStringLiteral("<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>%1</title>"
                                  "<link>https://example.com/</link><description>d</description>")
                       .arg(title);
    for (const QString& guid : guids) {
        text += QStringLiteral("<item><title>%1</title><guid>%1</guid></item>").arg(guid);
    }
    return (text + QStringLiteral("</channel></rss>")).toUtf8();
}

// A feed with no entries, enough for the discovery tests, which look at the title to tell which
// document was fetched.
QByteArray atom(const QString& title)
{
    return QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>%1</title><id>urn:x</id>"
                          "<updated>2024-01-01T00:00:00Z</updated></feed>")
        .arg(title)
        .toUtf8();
}

// One solid colour gives bytes that differ between colours, and lets a decoded image be recognised
// by a single pixel.
QByteArray pngImage(const QColor& color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Answers every prompt with one login and counts the prompts.
class TestPanel final : public NVLAuthenticationPanel {
public:
    HTTPCredential answer;
    // When false, the prompt is answered without a credential, which stands for the user pressing
    // Cancel.
    bool accept = true;
    // Keeps the challenges in the order they came, so a test can count prompts and look at the
    // realm or the number of earlier failures.
    QList<HTTPAuthenticationChallenge> asked;

    // Answers before it returns, so the operation gets its login, or the cancellation, within the
    // same call.
    void showPanelWithMessage(const QString& message, const HTTPAuthenticationChallenge& challenge,
                              LoginAnswer answered) override
    {
        Q_UNUSED(message);
        asked.append(challenge);
        answered(accept ? std::optional<HTTPCredential>(answer) : std::nullopt);
    }
};

} // namespace

class TestRetrieval final : public QObject {
    Q_OBJECT

private:
    // Set up once for the whole class; init() asks it for a new store before a test.
    LibraryTestFixture m_fixture;
    std::unique_ptr<TestHTTPServer> m_server;
    // Store, context and queue each lean on the one before: the context is opened on the store,
    // and queued operations work with the context. cleanup() therefore releases them in reverse.
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
    std::unique_ptr<OperationQueue> m_queue;
    // The login prompt handed to the operations.
    NVLAuthenticationPanel* m_panel = nullptr;

    // Runs a download to its end; the result the block got, if it got one.
    std::optional<Result<NVLFeed*>> download(const std::shared_ptr<NVLDownloadFeedOperation>& operation)
    {
        // Stays empty when the block never ran, which callers can tell apart from a block that
        // received an error.
        std::optional<Result<NVLFeed*>> result;
        operation->setSessionConfiguration(quickConfiguration(RetrievalSession::MaximumFeedSize));
        operation->setAuthenticationPanel(m_panel);
        // The block writes into a local of this method, so the wait below has to come before the
        // return.
        operation->setDownloadCompletionBlock([&result](Result<NVLFeed*> feed) { result = std::move(feed); });
        m_queue->addOperation(operation);
        // On failure QTRY_VERIFY executes a bare return, which a function with a return value
        // cannot contain. The lambda gives it a void function to leave; a timeout is recorded as a
        // failure and the method carries on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 20000); }();
        // A block handed to this thread may still be waiting in its event queue when the operation
        // reports that it is finished, so pending events are delivered before the result is read.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        return result;
    }

    // The feed is created in m_context, so the returned pointer is good until cleanup() resets
    // that context.
    std::optional<Result<NVLFeed*>> download(const QUrl& url)
    {
        return download(NVLDownloadFeedOperation::downloadFeedOperationForURL(url, m_context.get()));
    }

    // Two layers: the outer optional is empty if the block never ran, the inner one is empty if
    // the reload succeeded. So "result && !*result" means success, "result && *result" a reported
    // error, and "!result" no call at all.
    std::optional<std::optional<Error>> reload(NVLFeed* feed, const QUrl& url, bool cancelAtOnce = false)
    {
        std::optional<std::optional<Error>> result;
        auto operation = NVLReloadFeedOperation::reloadOperationForFeed(feed, url, m_context.get());
        operation->setSessionConfiguration(quickConfiguration(RetrievalSession::MaximumFeedSize));
        operation->setReloadCompletionBlock([&result](std::optional<Error> error) { result = std::move(error); });
        // Cancelling before the operation is queued makes the outcome independent of how fast the
        // server answers.
        if (cancelAtOnce) {
            operation->cancel();
        }
        m_queue->addOperation(operation);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 20000); }();
        QCoreApplication::processEvents();
        return result;
    }

    // Waits for the finish and for an answer, because a probe calls its block even when cancelled,
    // unlike a download or a reload.
    Result<QVariantMap> probe(const std::shared_ptr<NVLFetchEnclosureAttributesOperation>& operation)
    {
        std::optional<Result<QVariantMap>> result;
        operation->setSessionConfiguration(quickConfiguration());
        operation->setFetchCompletionBlock(
            [&result](Result<QVariantMap> attributes) { result = std::move(attributes); });
        m_queue->addOperation(operation);
        [&] { QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished() && result.has_value(), 30000); }();
        // If the wait timed out, this stand-by error lets the caller's checks fail normally
        // instead of reading an empty optional.
        return result.value_or(Unexpected(Error(QStringLiteral("test"), 1, QStringLiteral("no answer"))));
    }

    // The feed as stored, read in a context of its own.
    template <class Check>
    void inStore(const ManagedObjectID& feedID, Check check)
    {
        // A new context has none of the objects m_context holds in memory, so the check sees what
        // was saved and not unsaved changes.
        auto context = ManagedObjectContext::newBackgroundContext(m_store);
        // Blocks until the check is done, so callers may capture their locals by reference.
        context->performAndWait([&] {
            auto object = context->existingObjectWithID(feedID);
            // The check receives null if the feed is not in the store or the object is of another
            // class.
            check(object ? dynamic_cast<NVLFeed*>(*object) : nullptr);
        });
    }

private Q_SLOTS:
    // If this fails, Qt Test runs none of the class's test functions.
    void initTestCase() { QVERIFY(m_fixture.setUp()); }

    void init()
    {
        m_server = TestHTTPServer::connect();
        // Also skips the tests that never contact the server, since this runs ahead of whichever
        // test comes next.
        if (!m_server) {
            NIVOLO_SKIP_WITHOUT_SERVER("No test HTTP server (run through scripts/with-test-servers.sh)");
        }
        // A new store per test means nothing is left over; downloadFailures() counts on that when
        // it expects zero feeds.
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
        m_context = LibraryTestFixture::newMainContext(m_store);
        m_queue = std::make_unique<OperationQueue>();
    }

    void cleanup()
    {
        // The queue is null when init() stopped before creating it, for instance because there was
        // no server.
        if (m_queue) {
            m_queue->waitUntilAllOperationsAreFinished();
        }
        // What the finished operations posted to this thread is delivered while the context and
        // store it may use still exist.
        QCoreApplication::processEvents();
        m_queue.reset();
        m_context.reset();
        m_store.reset();
        // The panel is a local variable of the test that set it, so the pointer must not carry
        // over into the next test.
        m_panel = nullptr;
    }

    // The three podcast and feed schemes turn into http with host, path and query kept; the https
    // row makes sure an ordinary address is left alone.
    void feedSchemes_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("fetched");
        QTest::newRow("feed") << "feed://example.com/a.xml?x=1"
                              << "http://example.com/a.xml?x=1";
        QTest::newRow("pcast") << "pcast://example.com/a"
                               << "http://example.com/a";
        QTest::newRow("itpc") << "itpc://example.com/a"
                              << "http://example.com/a";
        QTest::newRow("https stays") << "https://example.com/a"
                                     << "https://example.com/a";
    }

    void feedSchemes()
    {
        QFETCH(QString, given);
        QFETCH(QString, fetched);
        QCOMPARE(NVLDownloadFeedOperation::urlWithFeedSchemeRewritten(QUrl(given)).toString(), fetched);
    }

    // Redirected to .../b/feed: the feed keeps that final address and is published as feed.xml.
    void downloadThroughRedirections()
    {
        QVERIFY(m_server->writeFile(QStringLiteral("b/feed"), rss(QStringLiteral("Redirected"), {"1", "2"})));
        const QString route = QStringLiteral("redirect/2/files/") + m_server->relativePath(QStringLiteral("b/feed"));
        auto result = download(m_server->url(route));
        QVERIFY(result);
        // Order matters: the optional must be known to hold something before its Result is looked
        // at, hence the two checks and the double dereference below.
        QVERIFY2(*result, describe(*result).constData());
        NVLFeed* feed = **result;
        // The caller gets a feed in the context it supplied, so it can be used on this thread
        // straight away.
        QCOMPARE(feed->managedObjectContext(), m_context.get());
        QCOMPARE(feed->channel()->title(), QStringLiteral("Redirected"));
        QCOMPARE(feed->settings()->sourceURL(), m_server->fileURL(QStringLiteral("b/feed")));
        QCOMPARE(feed->publishingSettings()->serverFilename(), QStringLiteral("feed.xml"));
        QVERIFY(feed->settings()->dateLastReloaded().isValid());
        QCOMPARE(feed->items().size(), 2);
        // The download does not file the feed anywhere in the folder tree.
        QVERIFY(!feed->parentFolder());
    }

    // An empty title marks a row that must fail with errorCode; rows that succeed carry 0 there.
    void downloadDiscovery_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("expectedTitle"); // empty: an error
        QTest::addColumn<int>("errorCode");
        const QByteArray both = "<html><head><title>Site</title>"
                                "<link rel=\"alternate\" type=\"application/rss+xml\" href=\"feeds/rss.xml\">"
                                "<link rel=\"alternate\" type=\"application/atom+xml\" href=\"feeds/atom.xml\">"
                                "</head><body>x</body></html>";
        // The page lists the RSS link first and the Atom title is still expected, so the type
        // decides and not the position in the page.
        QTest::newRow("atom wins over rss") << both << QStringLiteral("Atom feed") << 0;
        QTest::newRow("rss only") << QByteArray("<html><head><link rel=\"alternate\" type=\"application/rss+xml\" "
                                                "href=\"feeds/rss.xml\"></head></html>")
                                  << QStringLiteral("RSS feed") << 0;
        // Neither link qualifies: "Alternate" differs from "alternate" in case, and the second
        // link has no type. The RSS file does exist on the server, so finding nothing is down to
        // the links.
        QTest::newRow("rel in capitals and no type ignored")
            << QByteArray("<html><head><link rel=\"Alternate\" type=\"application/rss+xml\" href=\"feeds/rss.xml\">"
                          "<link rel=\"alternate\" href=\"feeds/rss.xml\"></head></html>")
            << QString() << NVLDownloadFeedOperationError::NoFeedFound;
        // The linked "feed" is the page itself, so following the link leads back to the same HTML.
        // The limit on discovery steps turns that loop into an error.
        QTest::newRow("page linking to itself")
            << QByteArray("<html><head><link rel=\"alternate\" type=\"application/rss+xml\" href=\"page.html\">"
                          "</head></html>")
            << QString() << NVLDownloadFeedOperationError::TooManyDiscoverySteps;
    }

    void downloadDiscovery()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, expectedTitle);
        QFETCH(int, errorCode);
        QVERIFY(m_server->writeFile(QStringLiteral("site/page.html"), page));
        // Both feeds are written for all rows. "feeds/rss.xml" in site/page.html resolves to
        // site/feeds/rss.xml, which is where they are placed.
        QVERIFY(m_server->writeFile(QStringLiteral("site/feeds/rss.xml"), rss(QStringLiteral("RSS feed"), {})));
        QVERIFY(m_server->writeFile(QStringLiteral("site/feeds/atom.xml"), atom(QStringLiteral("Atom feed"))));
        // Through a redirection, so the links resolve against the page's final address.
        auto result = download(
            m_server->url(QStringLiteral("moved/files/") + m_server->relativePath(QStringLiteral("site/page.html"))));
        QVERIFY(result);
        if (expectedTitle.isEmpty()) {
            QVERIFY(!*result);
            QCOMPARE(result->error().domain(), NVLDownloadFeedOperationErrorDomain);
            QCOMPARE(result->error().code(), errorCode);
            // The wording is checked for this code alone; the other failing row is settled by
            // domain and code.
            if (errorCode == NVLDownloadFeedOperationError::NoFeedFound) {
                QCOMPARE(result->error().localizedDescription(), QStringLiteral("Couldn't find a feed to download."));
            }
            return;
        }
        QVERIFY2(*result, describe(*result).constData());
        QCOMPARE((**result)->channel()->title(), expectedTitle);
    }

    void downloadFailures()
    {
        // An HTTP failure arrives in the URL error domain with the status itself as the code. The
        // enclosure probe reports the same kind of failure differently, see probeOverTheWeb().
        auto notFound = download(m_server->url(QStringLiteral("status/404")));
        QVERIFY(notFound && !*notFound);
        QCOMPARE(notFound->error().domain(), ErrorDomain::URL);
        QCOMPARE(notFound->error().code(), 404);
        QCOMPARE(notFound->error().localizedDescription(), QStringLiteral("Error 404: Not Found"));

        QVERIFY(m_server->writeFile(QStringLiteral("plain.txt"), "no feed here"));
        // A text that is neither a feed nor a page with links must fail; which error it gives is
        // left open here.
        auto notAFeed = download(m_server->fileURL(QStringLiteral("plain.txt")));
        QVERIFY(notAFeed && !*notAFeed);

        QVERIFY(m_server->writeFile(QStringLiteral("big.xml"), rss(QStringLiteral("Big"), {"1", "2", "3"})));
        // Built by hand because download() would set the normal feed limit.
        auto operation = NVLDownloadFeedOperation::downloadFeedOperationForURL(
            m_server->fileURL(QStringLiteral("big.xml")), m_context.get());
        std::optional<Result<NVLFeed*>> capped;
        // The feed written above comes to 273 bytes: 128 up to the description, three items of 43
        // and 16 to close. A limit of 100 is therefore passed during the transfer.
        operation->setSessionConfiguration(quickConfiguration(100));
        operation->setDownloadCompletionBlock([&capped](Result<NVLFeed*> feed) { capped = std::move(feed); });
        m_queue->addOperation(operation);
        // Waits for the block itself, so the Result read next is certain to be there.
        QTRY_VERIFY(capped.has_value());
        QVERIFY(!*capped);
        QCOMPARE(capped->error().code(), URLError::DataLengthExceedsMaximum);

        // Nothing of the failures reached the library.
        auto count = m_context->count(FetchRequest(NVLFeed::entityName()));
        QVERIFY(count);
        QCOMPARE(*count, 0);
    }

    void downloadCancelledCallsNoBlock()
    {
        auto operation = NVLDownloadFeedOperation::downloadFeedOperationForURL(
            m_server->url(QStringLiteral("stall/10")), m_context.get());
        bool called = false;
        HTTPSessionConfiguration configuration = quickConfiguration();
        // Far longer than the time this test waits, so it is the cancellation and not a stall
        // error that ends the operation.
        configuration.stallTimeout = 20s;
        operation->setSessionConfiguration(configuration);
        operation->setDownloadCompletionBlock([&called](Result<NVLFeed*>) { called = true; });
        m_queue->addOperation(operation);
        // Gives the request time to get under way; without the pause the operation might be
        // cancelled while still waiting in the queue.
        QTest::qWait(300);
        operation->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 5000);
        // A block that was wrongly posted would be delivered in this interval, so the check after
        // it also catches a late call.
        QTest::qWait(50);
        QVERIFY(!called);
    }

    void downloadWithLogin()
    {
        QVERIFY(m_server->writeFile(QStringLiteral("private.xml"), rss(QStringLiteral("Private"), {})));
        // The route spells out the login the server will accept, which is the same pair the panel
        // answers with.
        const QString route =
            QStringLiteral("auth/reader/s3cret/") + m_server->relativePath(QStringLiteral("private.xml"));
        TestPanel panel;
        panel.answer = {QStringLiteral("reader"), QStringLiteral("s3cret")};
        // download() passes this pointer on to its operation. The panel lives in this function,
        // and cleanup() clears the pointer.
        m_panel = &panel;
        auto result = download(m_server->url(route));
        QVERIFY(result && *result);
        QCOMPARE(panel.asked.size(), 1);
        QCOMPARE(panel.asked.first().realm, QStringLiteral("Nivolo Test"));

        // A login in the address is tried first, without a prompt; a wrong one then prompts.
        panel.asked.clear();
        // The wrong password from the address uses up the first attempt, so the one prompt that
        // follows already reports one earlier failure.
        QUrl withLogin = m_server->url(route);
        withLogin.setUserName(QStringLiteral("reader"));
        withLogin.setPassword(QStringLiteral("wrong"));
        result = download(withLogin);
        QVERIFY(result && *result);
        QCOMPARE(panel.asked.size(), 1);
        QCOMPARE(panel.asked.first().previousFailureCount, 1);

        // Cancelled by the user: the request's cancellation reaches the block.
        panel.accept = false;
        // The same address succeeded a moment ago, yet the refusal still makes it fail: an
        // accepted login is not reused by the next download.
        result = download(m_server->url(route));
        QVERIFY(result && !*result);
        QCOMPARE(result->error().code(), URLError::Cancelled);
    }

    // A feed reloaded from a changed copy of itself has exactly the changed, new and removed items.
    void reloadFromTheWeb()
    {
        QVERIFY(m_server->writeFile(QStringLiteral("r/feed.xml"), rss(QStringLiteral("Before"), {"1", "2", "3"})));
        auto downloaded = download(m_server->fileURL(QStringLiteral("r/feed.xml")));
        QVERIFY(downloaded && *downloaded);
        NVLFeed* feed = **downloaded;
        // The other context has its own objects, so the feed is looked up there by identifier and
        // not by pointer.
        const ManagedObjectID feedID = feed->objectID();
        QDateTime firstReload;
        // Read from the store to have a saved date to compare with, which relies on the download
        // having saved the feed.
        inStore(feedID, [&](NVLFeed* stored) { firstReload = stored->settings()->dateLastReloaded(); });

        // Against "1, 2, 3" this adds 4, drops 2 and keeps 1 and 3, and it also changes the order,
        // which the stored items must follow.
        QVERIFY(m_server->writeFile(QStringLiteral("r2/feed.xml"), rss(QStringLiteral("After"), {"4", "1", "3"})));
        // The old address now redirects permanently to the new one.
        const QUrl moved =
            m_server->url(QStringLiteral("moved/files/") + m_server->relativePath(QStringLiteral("r2/feed.xml")));
        auto result = reload(feed, moved);
        QVERIFY(result);
        QVERIFY2(!*result, (*result) ? qPrintable((*result)->debugDescription()) : "");
        inStore(feedID, [&](NVLFeed* stored) {
            QVERIFY(stored);
            QCOMPARE(stored->channel()->title(), QStringLiteral("After"));
            QStringList guids;
            for (const NVLFeedItem* item : stored->items()) {
                guids.append(item->guid());
            }
            QCOMPARE(guids, (QStringList{"4", "1", "3"}));
            // After the permanent redirection the feed remembers the address it ended at, not the
            // one it was asked to load.
            QCOMPARE(stored->settings()->sourceURL(), m_server->fileURL(QStringLiteral("r2/feed.xml")));
            // Equality is allowed because two quick reloads can fall within the same clock step.
            QVERIFY(stored->settings()->dateLastReloaded() >= firstReload);
            // Moves the mark forward, so the failing reloads below are compared with this
            // successful one.
            firstReload = stored->settings()->dateLastReloaded();
        });

        // Failures leave the stored feed as it was, the date included.
        for (const QUrl& failing :
             {m_server->url(QStringLiteral("status/500")), m_server->fileURL(QStringLiteral("missing.xml"))}) {
            // Neither a server error nor a missing file may be taken for an empty feed, which
            // would remove the stored items.
            result = reload(feed, failing);
            QVERIFY(result && *result);
        }
        // The third kind of failure: the request succeeds, but the page that arrives is no feed
        // and links to none.
        QVERIFY(m_server->writeFile(QStringLiteral("page.html"), "<html><head></head><body>moved</body></html>"));
        result = reload(feed, m_server->fileURL(QStringLiteral("page.html")));
        QVERIFY(result && *result);
        inStore(feedID, [&](NVLFeed* stored) {
            QCOMPARE(stored->items().size(), 3);
            QCOMPARE(stored->settings()->dateLastReloaded(), firstReload);
        });

        // From a file: the stored source address stays.
        QVERIFY(m_server->writeFile(QStringLiteral("local.xml"), rss(QStringLiteral("Local"), {"1"})));
        result = reload(feed, QUrl::fromLocalFile(m_server->filePath(QStringLiteral("local.xml"))));
        QVERIFY(result && !*result);
        inStore(feedID, [&](NVLFeed* stored) {
            // The file holds item 1 alone, so 4 and 3 are gone: a local reload replaces items just
            // as one from the web does.
            QCOMPARE(stored->items().size(), 1);
            QCOMPARE(stored->settings()->sourceURL(), m_server->fileURL(QStringLiteral("r2/feed.xml")));
        });

        // Cancelled: no block.
        result = reload(feed, m_server->fileURL(QStringLiteral("r2/feed.xml")), true);
        // It is the outer optional that is empty; a block called with an error would have filled
        // it.
        QVERIFY(!result);
    }

    // The answer must contain exactly one result. None, two or unreadable JSON count as a failed
    // lookup, while a single result without a feed address, or with one that does not parse, has
    // its own code.
    void appleLookup_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("feedURL");
        QTest::addColumn<int>("errorCode");
        QTest::newRow("one result")
            << QByteArray("{\"resultCount\":1,\"results\":[{\"feedUrl\":\"https://example.com/feed.xml\"}]}")
            << QStringLiteral("https://example.com/feed.xml") << 0;
        QTest::newRow("no result") << QByteArray("{\"resultCount\":0,\"results\":[]}") << QString()
                                   << NVLGetApplePodcastFeedError::CannotLookUp;
        QTest::newRow("two results")
            << QByteArray("{\"resultCount\":2,\"results\":[{\"feedUrl\":\"a:b\"},{\"feedUrl\":\"c:d\"}]}") << QString()
            << NVLGetApplePodcastFeedError::CannotLookUp;
        QTest::newRow("not JSON") << QByteArray("<html/>") << QString() << NVLGetApplePodcastFeedError::CannotLookUp;
        QTest::newRow("no feedUrl") << QByteArray("{\"resultCount\":1,\"results\":[{\"trackName\":\"x\"}]}")
                                    << QString() << NVLGetApplePodcastFeedError::NoFeedURL;
        QTest::newRow("invalid feedUrl") << QByteArray(
                                                "{\"resultCount\":1,\"results\":[{\"feedUrl\":\"ht tp://%zz\"}]}")
                                         << QString() << NVLGetApplePodcastFeedError::InvalidFeedURL;
    }

    void appleLookup()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, feedURL);
        QFETCH(int, errorCode);
        // The endpoint set below is the "apple" folder, so the operation has to ask for "lookup"
        // beneath it to reach this answer.
        QVERIFY(m_server->writeFile(QStringLiteral("apple/lookup"), answer));
        auto operation = NVLGetApplePodcastFeedURLOperation::getApplePodcastFeedURLOperationForURL(
            QUrl(QStringLiteral("https://podcasts.apple.com/us/podcast/some-show/id1234567")));
        operation->setLookupEndpoint(
            m_server->url(QStringLiteral("files/") + m_server->relativePath(QStringLiteral("apple"))));
        operation->setSessionConfiguration(quickConfiguration());
        std::optional<Result<QUrl>> result;
        // Starts as true, so the test also fails if the block never changes it.
        bool finishedBeforeBlock = true;
        // Captures by reference on purpose: the operation stores this block, and a shared pointer
        // copied into it would keep the operation alive for good.
        operation->setGetURLCompletionBlock([&](Result<QUrl> url) {
            finishedBeforeBlock = operation->isFinished();
            result = std::move(url);
        });
        m_queue->addOperation(operation);
        QTRY_VERIFY(operation->isFinished());
        QVERIFY(result);
        // The block must run before the operation reports that it is finished, so whoever waits
        // for the finish can rely on the result.
        QVERIFY(!finishedBeforeBlock);
        if (errorCode) {
            QVERIFY(!*result);
            QCOMPARE(result->error().domain(), NVLGetApplePodcastFeedErrorDomain);
            QCOMPARE(result->error().code(), errorCode);
        } else {
            QVERIFY(*result);
            QCOMPARE((*result)->toString(), feedURL);
            // The address is also kept on the operation, for callers that wait for it without
            // using a block.
            QCOMPARE(operation->feedURL().toString(), feedURL);
        }
    }

    void appleIdentifiers()
    {
        // The number is taken from the last part of the path, with or without the "id" prefix:
        // "id42" and "42" both give "42".
        QCOMPARE(NVLGetApplePodcastFeedURLOperation::podcastIdentifierFromURL(
                     QUrl(QStringLiteral("https://podcasts.apple.com/us/podcast/x/id42"))),
                 QStringLiteral("42"));
        QCOMPARE(NVLGetApplePodcastFeedURLOperation::podcastIdentifierFromURL(QUrl(QStringLiteral("https://h/x/42"))),
                 QStringLiteral("42"));
        // With no path there is no number to look up, and the block hears about it through a
        // separate error code.
        auto operation = NVLGetApplePodcastFeedURLOperation::getApplePodcastFeedURLOperationForURL(
            QUrl(QStringLiteral("https://h")));
        std::optional<Result<QUrl>> result;
        operation->setGetURLCompletionBlock([&result](Result<QUrl> url) { result = std::move(url); });
        m_queue->addOperation(operation);
        QTRY_VERIFY(operation->isFinished());
        QVERIFY(result && !*result);
        QCOMPARE(result->error().code(), NVLGetApplePodcastFeedError::InvalidApplePodcastsURL);
    }

    void probeOverTheWeb()
    {
        if (!MediaFixtures::haveTools()) {
            QSKIP("ffmpeg is not installed");
        }
        // The folder the server hands out files from, so audio generated here can be fetched at
        // once.
        const QDir folder(m_server->filePath(QString()));
        QVERIFY(MediaFixtures::makeTaggedAudio(folder, QStringLiteral("episode.mp3"), QStringLiteral("libmp3lame")));
        // Expected values come from examining the same file on disk, so the test does not depend
        // on the exact output of the installed encoder.
        const QJsonObject reference = MediaFixtures::probe(m_server->filePath(QStringLiteral("episode.mp3")));
        const qint64 size = QFileInfo(m_server->filePath(QStringLiteral("episode.mp3"))).size();

        // Labelled application/octet-stream behind a redirection: the extension gives the type.
        auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            m_server->url(QStringLiteral("redirect/1/files/") + m_server->relativePath(QStringLiteral("episode.mp3")) +
                          QStringLiteral("?type=application/octet-stream")));
        // Duration and track name are extras that have to be asked for; the second probe below
        // leaves this off and gets no duration.
        operation->setIncludePodcastAttributes(true);
        operation->setFetchChapters(true);
        auto attributes = probe(operation);
        QVERIFY2(attributes, describe(attributes).constData());
        QCOMPARE(attributes->value("type").toString(), QStringLiteral("audio/mpeg"));
        QCOMPARE(attributes->value("length").toLongLong(), size);
        // The address reported is the one after the redirection, with its query kept.
        QCOMPARE(attributes->value("url").toUrl(),
                 m_server->fileURL(QStringLiteral("episode.mp3"), QStringLiteral("type=application/octet-stream")));
        const QJsonObject format = reference.value(QStringLiteral("format")).toObject();
        QCOMPARE(attributes->value("duration").toDouble(),
                 format.value(QStringLiteral("duration")).toString().toDouble());
        QCOMPARE(attributes->value("trackName").toString(),
                 format.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString());
        const QVariantList chapters = attributes->value("chapters").toList();
        const QJsonArray expected = reference.value(QStringLiteral("chapters")).toArray();
        // Must hold before the loop, which uses one index for both lists.
        QCOMPARE(chapters.size(), expected.size());
        for (qsizetype index = 0; index < chapters.size(); ++index) {
            const QVariantMap chapter = chapters[index].toMap();
            const QJsonObject mark = expected[index].toObject();
            QCOMPARE(chapter.value("startTime").toDouble(),
                     mark.value(QStringLiteral("start_time")).toString().toDouble());
            QCOMPARE(chapter.value("title").toString(),
                     mark.value(QStringLiteral("tags")).toObject().value(QStringLiteral("title")).toString());
        }

        // No length from the server: 0.
        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            m_server->fileURL(QStringLiteral("episode.mp3"), QStringLiteral("nolength=1")));
        // This is a new operation in the same variable, so none of the options set on the first
        // one apply.
        attributes = probe(operation);
        QVERIFY(attributes);
        QCOMPARE(attributes->value("length").toLongLong(), 0);
        QVERIFY(!attributes->contains("duration"));

        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            m_server->url(QStringLiteral("status/403")));
        // The HTTP status shows up in the text only: domain and code belong to the probe, whereas
        // a failed download has 404 as its code.
        attributes = probe(operation);
        QVERIFY(!attributes);
        QCOMPARE(attributes.error().domain(), NVLFetchEnclosureAttributesErrorDomain);
        QCOMPARE(attributes.error().code(), NVLFetchEnclosureAttributesError::HTTPStatus);
        QCOMPARE(attributes.error().localizedDescription(), QStringLiteral("Error 403: Forbidden"));
    }

    void probeFiles()
    {
        if (!MediaFixtures::haveTools()) {
            QSKIP("ffmpeg is not installed");
        }
        const QDir folder(m_server->filePath(QString()));
        QVERIFY(
            MediaFixtures::makeTaggedAudio(folder, QStringLiteral("bare.mp3"), QStringLiteral("libmp3lame"), false));
        QFile bare(folder.filePath(QStringLiteral("bare.mp3")));
        QVERIFY(bare.open(QIODevice::ReadOnly));
        const QByteArray picture = pngImage(Qt::red);
        // The chapter tag is put in front of the untagged audio, since an ID3v2 tag is read from
        // the start of a file.
        QVERIFY(m_server->writeFile(
            QStringLiteral("chapters.mp3"),
            MediaFixtures::id3ChapterTag({{0, 2000, "Intro", "https://example.com/1", picture, "image/png"},
                                          {2000, 4000, {}, "https://example.com/untitled", {}, {}},
                                          {4000, 5000, "End", {}, {}, {}}}) +
                bare.readAll()));
        auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            QUrl::fromLocalFile(m_server->filePath(QStringLiteral("chapters.mp3"))));
        operation->setIncludePodcastAttributes(true);
        operation->setFetchChapters(true);
        operation->setIncludeChapterImages(true);
        auto attributes = probe(operation);
        QVERIFY2(attributes, describe(attributes).constData());
        QCOMPARE(attributes->value("type").toString(), QStringLiteral("audio/mpeg"));
        const QVariantList chapters = attributes->value("chapters").toList();
        QCOMPARE(chapters.size(), 2); // the untitled one is dropped
        QCOMPARE(chapters[0].toMap().value("link").toUrl(), QUrl(QStringLiteral("https://example.com/1")));
        // The picture comes back byte for byte, not re-encoded.
        QCOMPARE(chapters[0].toMap().value("imageData").toByteArray(), picture);
        QCOMPARE(chapters[0].toMap().value("imageType").toString(), QStringLiteral("image/png"));
        QCOMPARE(chapters[1].toMap().value("title").toString(), QStringLiteral("End"));
        // A chapter without a picture lacks the key altogether, so code reading the map should
        // test for the key.
        QVERIFY(!chapters[1].toMap().contains("imageData"));

        // A chapter picture that repeats the cover is dropped; another chapter's picture stays.
        const QByteArray cover = pngImage(Qt::yellow);
        // readAll() above left the file at its end; without going back, the second file would
        // consist of a tag with no audio after it.
        bare.seek(0);
        QVERIFY(
            m_server->writeFile(QStringLiteral("covered.mp3"),
                                MediaFixtures::id3ChapterTag({{0, 2000, "Cover again", {}, cover, "image/png"},
                                                              {2000, 5000, "Own picture", {}, picture, "image/png"}},
                                                             cover) +
                                    bare.readAll()));
        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            QUrl::fromLocalFile(m_server->filePath(QStringLiteral("covered.mp3"))));
        operation->setIncludePodcastAttributes(true);
        operation->setFetchChapters(true);
        operation->setIncludeChapterImages(true);
        attributes = probe(operation);
        QVERIFY2(attributes, describe(attributes).constData());
        // The yellow picture is both the cover and the first chapter's image, the red one belongs
        // to the second chapter. The first chapter itself stays in the list and loses just its
        // image.
        const QVariantList covered = attributes->value("chapters").toList();
        QCOMPARE(covered.size(), 2);
        QVERIFY(!covered[0].toMap().contains("imageData"));
        QCOMPARE(covered[1].toMap().value("imageData").toByteArray(), picture);

        // Not media: the basic attributes only.
        QVERIFY(m_server->writeFile(QStringLiteral("paper.pdf"), "%PDF-1.4\n%%EOF\n"));
        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            QUrl::fromLocalFile(m_server->filePath(QStringLiteral("paper.pdf"))));
        operation->setIncludePodcastAttributes(true);
        attributes = probe(operation);
        QVERIFY(attributes);
        // A QVariantMap keeps its keys sorted, so this comparison proves both that the three are
        // there and that nothing else was added.
        QCOMPARE(attributes->keys(), (QStringList{"length", "type", "url"}));
        QCOMPARE(attributes->value("type").toString(), QStringLiteral("application/pdf"));

        // A damaged file is an error, not a crash.
        QVERIFY(m_server->writeFile(QStringLiteral("damaged.mp3"), QByteArray("ID3\x03\x00\x00\x7f\x7f", 8)));
        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            QUrl::fromLocalFile(m_server->filePath(QStringLiteral("damaged.mp3"))));
        operation->setIncludePodcastAttributes(true);
        attributes = probe(operation);
        // Unlike the PDF, a file that passes for audio but cannot be read fails the whole probe,
        // and not even the basic attributes are returned.
        QVERIFY(!attributes);
        QCOMPARE(attributes.error().domain(), NVLFetchEnclosureAttributesErrorDomain);
    }

    void probeCancelAndQueues()
    {
        // Cancelled before it starts: the cancel error.
        auto operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            m_server->url(QStringLiteral("stall/1")));
        // Cancelled before probe() queues it, so the request to the stalling route plays no part
        // in the result.
        operation->cancel();
        auto attributes = probe(operation);
        QVERIFY(!attributes);
        QVERIFY(attributes.error().is(ErrorDomain::Cocoa, CocoaError::UserCancelled));

        // Without a completion queue on a serial queue, the block still runs and the queue moves on.
        OperationQueue serial;
        // With a single slot, a block that had to wait for this same queue would wait behind its
        // own operation, and neither would ever end.
        serial.setMaxConcurrentOperationCount(1);
        QVERIFY(m_server->writeFile(QStringLiteral("x.pdf"), "%PDF"));
        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            m_server->fileURL(QStringLiteral("x.pdf")));
        bool called = false;
        operation->setFetchCompletionBlock([&called](Result<QVariantMap>) { called = true; });
        serial.addOperation(operation);
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 5000);
        // Checked right after the finish with no further wait, so the block must have run by then.
        QVERIFY(called);

        // With the main queue as completion queue, the block runs there.
        operation = NVLFetchEnclosureAttributesOperation::fetchAttributesOperationForURL(
            m_server->fileURL(QStringLiteral("x.pdf")));
        operation->setCompletionQueue(OperationQueue::mainQueue());
        // Stays false both when the block never runs and when it runs on another thread. The wait
        // below keeps this thread's event loop turning while the operation completes.
        bool onMainThread = false;
        operation->setFetchCompletionBlock(
            [&onMainThread](Result<QVariantMap>) { onMainThread = QThread::currentThread() == qApp->thread(); });
        serial.addOperation(operation);
        QTRY_VERIFY_WITH_TIMEOUT(operation->isFinished(), 5000);
        QVERIFY(onMainThread);
    }

    void siteIconLinks()
    {
        // The page sits in /blog/, so "icon-64.png" resolves to /blog/icon-64.png while
        // "/favicon-16.png" resolves to the root of the site.
        const QUrl page(QStringLiteral("https://example.com/blog/post.html"));
        auto icons = SiteIconLookup::iconURLs(
            "<html><head><link rel=\"shortcut icon\" href=\"/favicon-16.png\">"
            "<link rel=\"icon\" sizes=\"32x32 64x64\" href=\"icon-64.png\">"
            "<link rel=\"apple-touch-icon\" href=\"https://cdn.example.com/touch.png\">"
            "<link rel=\"icon\" href=\"data:image/png;base64,AAAA\"><link rel=\"stylesheet\" href=\"s.css\">"
            "</head></html>",
            QString(), page);
        QVERIFY(icons);
        // Best candidate first: the touch icon, then the icon declared up to 64x64, then the one
        // without a size, and last /favicon.ico, which is tried although the page does not mention
        // it. The embedded data: image and the stylesheet are left out.
        QCOMPARE(*icons, (QList<QUrl>{QUrl(QStringLiteral("https://cdn.example.com/touch.png")),
                                      QUrl(QStringLiteral("https://example.com/blog/icon-64.png")),
                                      QUrl(QStringLiteral("https://example.com/favicon-16.png")),
                                      QUrl(QStringLiteral("https://example.com/favicon.ico"))}));
    }

    void feedAssets()
    {
        const QByteArray red = pngImage(Qt::red);
        const QByteArray blue = pngImage(Qt::blue);
        QVERIFY(m_server->writeFile(QStringLiteral("red.png"), red));
        QVERIFY(m_server->writeFile(QStringLiteral("blue.png"), blue));
        QVERIFY(m_server->writeFile(QStringLiteral("site/index.html"),
                                    "<html><head><link rel=\"icon\" href=\"icon.png\"></head><body>hi</body></html>"));
        QVERIFY(m_server->writeFile(QStringLiteral("site/icon.png"), pngImage(Qt::green)));

        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // The extension is switched on before updateForFeedExtensions(), which brings the feed in
        // line with its settings. Attributes still absent after that are inserted by hand below.
        feed->settings()->setUsePodcastsExtension(true);
        feed->updateForFeedExtensions();
        auto* image = m_context->insertNewObject<NVLFeedImage>(NVLFeedImage::entityName());
        feed->channel()->setImage(image);
        image->setUrl(m_server->fileURL(QStringLiteral("red.png")));
        feed->channel()->setLink(m_server->fileURL(QStringLiteral("site/index.html")));
        if (!feed->podcastAttributes()) {
            feed->setPodcastAttributes(
                m_context->insertNewObject<NVLPodcastChannelAttributes>(NVLPodcastChannelAttributes::entityName()));
        }
        const QUrl missing = m_server->url(QStringLiteral("status/404"));
        feed->podcastAttributes()->setImageURL(missing);
        // Placeholder bytes make it visible afterwards whether a failed fetch cleared the cached
        // image or left it in place.
        feed->podcastAttributes()->setCachedImageData("old channel artwork");
        // Two items share one picture, the third repeats the channel's missing address, and the
        // fourth gets a server error.
        const QList<QUrl> itemArtwork = {m_server->fileURL(QStringLiteral("blue.png")),
                                         m_server->fileURL(QStringLiteral("blue.png")), missing,
                                         m_server->url(QStringLiteral("status/500"))};
        for (const QUrl& url : itemArtwork) {
            NVLFeedItem* item = feed->addNewItemAsDraft(false);
            if (!item->podcastAttributes()) {
                item->setPodcastAttributes(
                    m_context->insertNewObject<NVLPodcastItemAttributes>(NVLPodcastItemAttributes::entityName()));
            }
            item->podcastAttributes()->setImageURL(url);
            item->podcastAttributes()->setCachedImageData("old item artwork");
        }
        // The final checks read the feed through a separate context, which finds it only once it
        // is saved.
        QVERIFY(m_context->save());

        // The clock moves only when told to, so the recorded fetch date can be compared exactly
        // with clock.now().
        ManualClock clock;
        auto operation = NVLFetchFeedAssetsOperation::fetchFeedAssetsOperationForFeed(feed, m_context.get(), clock);
        // A new operation for this feed fetches all three kinds of image without further setup.
        QVERIFY(operation->fetchFeedImage() && operation->fetchPodcastImage() && operation->fetchItemPodcastImages());
        operation->setSessionConfiguration(quickConfiguration(RetrievalSession::MaximumImageSize));
        bool ended = false;
        ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            NVLFetchFeedAssetsOperationDidEndNotification, operation.get(), nullptr,
            [&ended](const Notification&) { ended = true; });
        m_queue->addOperation(operation);
        // Waits for the notification and not for isFinished(), since the closing steps, such as
        // recording the date, may come after the finish.
        QTRY_VERIFY_WITH_TIMEOUT(ended, 20000);

        // Red, blue and the 404 fetched once each, and the site icon: four units of work.
        QCOMPARE(operation->progress().totalUnitCount, 5);
        QCOMPARE(operation->progress().completedUnitCount, 5);
        QCOMPARE(feed->settings()->lastDateAssetsFetched(), clock.now());
        // A failure is kept on the object it belongs to, as an Error inside a QVariant. The feed
        // image loaded properly, so its variant stays invalid.
        const QVariant artworkError = feed->podcastAttributes()->imageLoadError();
        QVERIFY(artworkError.canConvert<Error>());
        QCOMPARE(artworkError.value<Error>().domain(), QStringLiteral("NVLPodcastAttributes"));
        QCOMPARE(artworkError.value<Error>().code(), 404);
        QVERIFY(!image->imageLoadError().isValid());

        inStore(feed->objectID(), [&](NVLFeed* stored) {
            QCOMPARE(stored->channel()->image()->cachedImageData(), red);
            QVERIFY(stored->podcastAttributes()->cachedImageData().isEmpty()); // the 404 cleared it
            QCOMPARE(stored->items().size(), 4);
            for (const NVLFeedItem* item : stored->items()) {
                const NVLPodcastItemAttributes* artwork = item->podcastAttributes();
                // The channel's artwork address is the channel's; a 500 keeps what was there.
                const QByteArray expected =
                    artwork->imageURL().fileName() == QLatin1String("blue.png") ? blue : QByteArray("old item artwork");
                QCOMPARE(artwork->cachedImageData(), expected);
            }
            // Compared by a pixel and not by bytes, so the check also holds if the icon was scaled
            // or encoded again before it was stored.
            const QImage icon = QImage::fromData(stored->settings()->cachedIconData(), "PNG");
            QVERIFY(!icon.isNull());
            QCOMPARE(icon.pixelColor(0, 0), QColor(Qt::green));
        });
    }

    void feedAssetsAtStartup()
    {
        // A fixed noon, so the ages below are exact. 25 hours back is -90000 seconds, which gives
        // 11:00 on 9 March; 23 hours back gives 13:00 that day.
        ManualClock clock(QDateTime(QDate(2024, 3, 10), QTime(12, 0), Qt::UTC));
        QList<NVLFeed*> feeds;
        // One feed fetched recently, one fetched too long ago, and one with no date because its
        // assets were never fetched.
        for (const std::optional<int> hoursAgo :
             {std::optional<int>(23), std::optional<int>(25), std::optional<int>()}) {
            auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
            if (hoursAgo) {
                feed->settings()->setLastDateAssetsFetched(clock.now().addSecs(-3600 * *hoursAgo));
            }
            feeds.append(feed);
        }
        QVERIFY(m_context->save());
        NVLFeedAssetsManager manager(m_context.get(), clock);
        QList<const void*> added;
        ObserverToken token = NotificationCenter::defaultCenter().addObserver(
            NVLFeedAssetsManagerDidAddOperationNotification, nullptr, nullptr,
            [&added](const Notification& notification) { added.append(notification.object); });
        // The end steps run on the main queue after the operations finish and read the clock, which
        // lives on this stack: wait for both before it goes.
        int ended = 0;
        ObserverToken endToken =
            NotificationCenter::defaultCenter().addObserver(NVLFetchFeedAssetsOperationDidEndNotification, nullptr,
                                                            nullptr, [&ended](const Notification&) { ++ended; });
        manager.fetchImagesForFeedsAtStartup();
        // Holds right after the call, so the manager queues its operations before it returns.
        QCOMPARE(added.size(), 2);
        QSet<const NVLFeed*> queued;
        // The notification carries an untyped pointer, so this cast depends on the manager posting
        // the operation itself as the object.
        for (const void* object : added) {
            queued.insert(static_cast<const NVLFetchFeedAssetsOperation*>(object)->originalFeed());
        }
        // Compared as sets because the order of queuing does not matter: the 25-hour feed and the
        // one never fetched are due, the 23-hour one is not.
        QCOMPARE(queued, (QSet<const NVLFeed*>{feeds[1], feeds[2]}));
        // Ends the operations first; the next line then runs the event loop until both end
        // notifications have arrived.
        manager.operationQueue()->waitUntilAllOperationsAreFinished();
        QTRY_COMPARE(ended, 2);

        // The same rule without a manager: 23 hours is too soon, 25 hours is due, and so is an
        // invalid date, which stands for never fetched.
        QVERIFY(!NVLFeedAssetsManager::isDue(clock.now().addSecs(-23 * 3600), clock.now()));
        QVERIFY(NVLFeedAssetsManager::isDue(clock.now().addSecs(-25 * 3600), clock.now()));
        QVERIFY(NVLFeedAssetsManager::isDue(QDateTime(), clock.now()));
    }
};

// Images are handled as QImage, which works without a GUI application, so a QCoreApplication is
// enough.
QTEST_GUILESS_MAIN(TestRetrieval)
#include "tst_retrieval.moc"

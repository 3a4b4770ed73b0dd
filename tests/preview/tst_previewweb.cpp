// The preview pane in the real web engine, offscreen: what a description can and cannot do in the
// HTML preview (scripts, meta refresh, file: pictures, links), the overlay, the appcast preview's
// release notes, the error page, the pane's children and the drop on an empty podcast, and the
// pictures for a reviewer. Built twice: as a ui test without servers, and (PREVIEW_WITH_SERVER) as
// an integration test against the loopback HTTP server of scripts/with-test-servers.sh.
#include "TestEditorServices.h"
#include "TestServers.h"
#include "WebEngineTestSetup.h"
#include "app/ScriptedUserInteraction.h"
#include "model/LibraryTestFixture.h"

#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "preview/NVLEmptyFeedViewController.h"
#include "preview/NVLEmptyPodcastViewController.h"
#include "preview/NVLMultipleSelectionPreviewController.h"
#include "preview/NVLNoSelectionViewController.h"
#include "preview/NVLPreviewController.h"
#include "preview/NVLPreviewItemWindows.h"
#include "preview/NVLPreviewWebPage.h"
#include "preview/NVLPreviewWebView.h"
#include "preview/NVLSparklePreviewController.h"
#include "preview/NVLStandardPreviewController.h"
#include "preview/NVLWebViewStatusController.h"
#include "preview/PreviewWebChild.h"
#include "preview/PreviewWebEngine.h"
#include "preview/podcast/NVLEnclosurePreviewController.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDesktopServices>
#include <QFont>
#include <QLoggingCategory>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUuid>
#include <QWebEngineScript>
#include <QtTest>

#include <memory>

namespace {

// The size goes to both the window and the pane, so the pane fills the window and the saved
// pictures have these dimensions.
constexpr int Width = 900;
constexpr int Height = 640;
// A page load takes one to two seconds here on a quiet machine (each origin gets its own renderer
// process) and several times that while the whole suite runs beside it.
constexpr int PageTimeout = 30000;

// Receives what QDesktopServices would give the default browser.
class BrowserRecorder final : public QObject {
    Q_OBJECT

public:
    // Addresses in the order they were handed over. The object lives as long as the test class, so
    // init() empties the list before each test.
    QList<QUrl> urls;

public Q_SLOTS:
    // This must stay a slot taking one QUrl: setUrlHandler() in initTestCase() finds it by the
    // string "open", so a rename compiles but no longer receives anything.
    void open(const QUrl& url) { urls.append(url); }
};

// Handed to the pane as a service, it keeps the requests instead of opening windows, so the drop
// test can check which item was paired with which file.
class RecordingItemWindows final : public NVLPreviewItemWindows {
public:
    // The order of the calls is kept, since the drop test compares entry by entry with the list of
    // dropped files.
    QList<std::pair<NVLFeedItem*, QUrl>> opened;
    void openWindowForItem(NVLFeedItem* item, const QUrl& file) override { opened.append({item, file}); }
};

// The result of a script run in the page's application world (which works with JavaScript off).
QVariant evaluate(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    // The script runs in the renderer process and answers later, while the wait below spins the
    // event loop. A separate flag marks the end because a script may validly yield an empty value.
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& value) {
        result = value;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 5000);
    return result;
}

QString bodyText(QWebEnginePage* page)
{
    // The body can be missing before a document is there, which gives an empty string. innerText
    // holds the rendered text and leaves out the source of script elements. With textContent, the
    // check that "script ran" is absent would find those words in the script itself.
    return evaluate(page, QStringLiteral("document.body ? document.body.innerText : ''")).toString();
}

// The centre of the element with the id, in the view's coordinates.
[[maybe_unused]] QPoint centreOf(QWebEnginePage* page, const QString& id)
{
    // The rectangle is relative to the viewport in CSS pixels. These equal widget pixels because
    // main() fixes the scale at 1. A link at left 8, top 40, 120 wide and 28 high gives (68, 54).
    // A click at that point needs the element to be within the visible part of the page.
    const QVariantList point =
        evaluate(page, QStringLiteral("(function() { var r = document.getElementById('%1').getBoundingClientRect(); "
                                      "return [r.left + r.width / 2, r.top + r.height / 2]; })()")
                           .arg(id))
            .toList();
    // An unknown id makes the script throw, so no two-element list arrives and the null point (0,
    // 0) comes back. Fractions are cut off, not rounded.
    return point.size() == 2 ? QPoint(int(point[0].toDouble()), int(point[1].toDouble())) : QPoint();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, with init() and cleanup()
// around each test. Store, context, window and pane are made anew for each test, while the library
// fixture, the services and the recorders last for the whole run. moc has to see the same
// PREVIEW_WITH_SERVER definition as the compiler, or the slots it lists do not match the class.
class TestPreviewWeb final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
#ifdef PREVIEW_WITH_SERVER
    void metaRefreshNeverNavigates();
    void filePicturesAreBlockedLoopbackPicturesLoad();
    void releaseNotesComeFromTheServerAgainAfterTheCacheIsEmptied();
#else
    void scriptsNeverRun();
    void linkClicksGoToTheBrowserOnlyForWebAddresses();
    void hoveringALinkShowsTheOverlay();
    void aLargePageGoesThroughThePrivateScheme();
    void releaseNotesWithAnotherSchemeShowTheError();
    void aFailedLoadShowsTheErrorPage();
    void theContextMenuIsCutToCopying();
    void colourChangesBuildThePageAgain();
    void theSwitcherShowsTheChildForTheSelection();
    void droppingFilesOnAnEmptyPodcastMakesDrafts();
    void screenshots();
#endif

private:
    NVLFeed* newFeed(bool podcast, bool appcast);
    NVLFeedItem* newItem(NVLFeed* feed, const QString& title, const QString& description);
    // Shows the item in a new pane and waits until its page is loaded and painted.
    NVLPreviewWebView* showInPane(NVLFeedItem* item);
    // The load function is what should cause the page to load. It is called here, not by the
    // caller beforehand, so that its loadFinished cannot be missed.
    bool waitForPage(NVLPreviewWebView* view, const std::function<void()>& load = {});
    QStringList serverRequests();
    void writeServerFile(const QString& name, const QByteArray& data);
    void saveScreenshot(const QString& name, QWidget* widget = nullptr);

    // Set up once in initTestCase(); each init() then asks it for a new store.
    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    // The panes' services outlive the window that holds them.
    ScriptedUserInteraction m_interaction;
    // Built from m_interaction, so it has to be declared after it.
    TestEditorServices m_editorServices{m_interaction};
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child widget, so it must not be deleted here. cleanup() sets it to
    // null once the window is gone.
    NVLPreviewController* m_pane = nullptr;
    RecordingItemWindows m_itemWindows;
    BrowserRecorder m_browser;
    // The address and folder of the test server come from the environment and stay empty in the
    // build without servers.
    QUrl m_server;
    QString m_serverRoot;
    QString m_token;
};

void TestPreviewWeb::initTestCase()
{
    // Only the info level of these categories is silenced; their warnings still reach the test
    // log.
    QLoggingCategory::setFilterRules(
        QStringLiteral("nivolo.model.feed.info=false\nnivolo.preview.info=false\nqt.webenginecontext.info=false"));
    auto setUp = m_library.setUp();
    // The conditional keeps error() from being called on a successful result, since the message
    // may be evaluated even when the check passes.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    // Checked before any page is made: a failure in initTestCase() stops the run with this
    // message, where otherwise each test would wait for its page.
    QVERIFY2(PreviewWebEngine::sandboxRefusal().isEmpty(), "the test's environment leaves the sandbox on as root");
    // Schemes that must not reach the browser are registered as well. If the preview did hand over
    // a file: or javascript: address, it would land in the recorder and fail a comparison instead
    // of starting a program.
    for (const char* scheme : {"http", "https", "mailto", "javascript", "file", "ftp"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &m_browser, "open");
    }
#ifdef PREVIEW_WITH_SERVER
    m_server = QUrl(qEnvironmentVariable("NIVOLO_TEST_HTTP_URL"));
    m_serverRoot = qEnvironmentVariable("NIVOLO_TEST_HTTP_ROOT");
    // Both are needed: the URL goes into the pages under test, and the folder is where
    // writeServerFile() puts what the server hands out.
    if (m_server.isEmpty() || m_serverRoot.isEmpty()) {
        NIVOLO_SKIP_WITHOUT_SERVER("The HTTP server of scripts/with-test-servers.sh is not running.");
    }
#endif
}

void TestPreviewWeb::cleanupTestCase()
{
    // The handlers point at m_browser, so they are removed before it goes away. The list has to
    // match the one in initTestCase().
    for (const char* scheme : {"http", "https", "mailto", "javascript", "file", "ftp"}) {
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
}

void TestPreviewWeb::init()
{
    // The result holds either a store or an error, so it is checked before it is dereferenced. A
    // failed check in init() makes Qt Test leave out the test function itself.
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
    m_window = std::make_unique<QWidget>();
    m_window->resize(Width, Height);
    // Only the item windows are replaced; the other fields keep their defaults.
    NVLPreviewServices services;
    services.itemWindows = &m_itemWindows;
    m_pane = new NVLPreviewController(services, m_editorServices.services(), m_window.get());
    m_pane->setGeometry(0, 0, Width, Height);
    m_window->show();
    // The tests compare painted pictures and send mouse events, so the window has to be really
    // shown before a page is loaded.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Both recorders outlive a test, so entries of the one before must go, or the exact
    // comparisons of lists and counts would fail.
    m_browser.urls.clear();
    m_itemWindows.opened.clear();
    // Each test's own addresses on the shared server.
    m_token = QUuid::createUuid().toString(QUuid::Id128);
}

void TestPreviewWeb::cleanup()
{
    // The order matters: the window takes the pane and its children with it while the feeds and
    // items they show still exist. Then the context goes, and last the store it was made from.
    m_window.reset();
    m_pane = nullptr;
    m_context.reset();
    m_store.reset();
}

NVLFeed* TestPreviewWeb::newFeed(bool podcast, bool appcast)
{
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(podcast);
    feed->settings()->setUseSparkleExtension(appcast);
    // Called after both switches are set, so that it works with the extensions the test asked for.
    feed->updateForFeedExtensions();
    feed->channel()->setTitle(QStringLiteral("Harbour Notes"));
    return feed;
}

NVLFeedItem* TestPreviewWeb::newItem(NVLFeed* feed, const QString& title, const QString& description)
{
    // With false the item is not a draft, unlike the items made by a drop on an empty podcast.
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->setTitle(title);
    item->setDescriptionText(description);
    return item;
}

bool TestPreviewWeb::waitForPage(NVLPreviewWebView* view, const std::function<void()>& load)
{
    // The spy is attached before the load starts, so a page that finishes quickly is still
    // counted. A loadFinished from before the call does not count.
    QSignalSpy finished(view, &QWebEngineView::loadFinished);
    if (load) {
        load();
    }
    // One loadFinished is not enough: an action can start a second load after the first. Requiring
    // isLoading() to be false as well waits for the last one. When the time runs out the caller
    // gets false.
    if (!QTest::qWaitFor([&] { return !finished.isEmpty() && !view->isLoading(); }, PageTimeout)) {
        return false;
    }
    // A finished load is not yet a painted one, so success also needs a picture of the view; a
    // null picture counts as failure.
    return !stablePicture(view, {}, PageTimeout).isNull();
}

NVLPreviewWebView* TestPreviewWeb::showInPane(NVLFeedItem* item)
{
    // The feed comes first because the pane chooses its child from the feed and the selection
    // together. With the feed already in place, setItem() below is the step that loads the page.
    m_pane->setFeed(item->feed());
    bool loaded = false;
    NVLPreviewWebView* view = nullptr;
    // The child is made by the first selection: watch its view from the pane's change.
    QMetaObject::Connection watch = connect(m_pane, &NVLPreviewController::previewChanged, this, [&] {
        // The pane can announce more than one change. The test on view keeps the first web child
        // found and avoids a second connection. Children without a web view, such as the
        // placeholders, fail the cast and are passed over.
        auto* child = qobject_cast<PreviewWebChild*>(m_pane->currentController());
        if (child && !view) {
            view = child->webView();
            connect(view, &QWebEngineView::loadFinished, this, [&] { loaded = true; });
        }
    });
    // If a web child is already showing, setItem() may load into it without announcing a change,
    // so its view is connected here, before the selection.
    auto* child = qobject_cast<PreviewWebChild*>(m_pane->currentController());
    if (child && child->webView()) {
        view = child->webView();
        connect(view, &QWebEngineView::loadFinished, this, [&] { loaded = true; });
    }
    m_pane->setItem(item);
    disconnect(watch);
    // A null view means no web child appeared at all, and this is tested first because the rest
    // uses the view. Callers get nullptr for that, for a timeout and for a page that never
    // settles.
    if (!view || !QTest::qWaitFor([&] { return loaded && !view->isLoading(); }, PageTimeout) ||
        stablePicture(view, {}, PageTimeout).isNull()) {
        return nullptr;
    }
    disconnect(view, &QWebEngineView::loadFinished, this, nullptr);
    return view;
}

QStringList TestPreviewWeb::serverRequests()
{
    // A new manager for each call keeps no earlier answer. The reply is declared after it and so
    // destroyed before it; as a child of the manager, it would otherwise be deleted twice.
    QNetworkAccessManager network;
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(m_server.resolved(QUrl("/requests")))));
    (void)QTest::qWaitFor([&] { return reply->isFinished(); }, 5000);
    return QString::fromUtf8(reply->readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void TestPreviewWeb::writeServerFile(const QString& name, const QByteArray& data)
{
    // What is written here is fetched from the server as /files/ plus the name. The file is closed
    // when the function returns, so its content is complete before a page asks for it.
    QFile file(m_serverRoot + QLatin1Char('/') + name);
    // A failed check in a helper returns from the helper alone; the test is marked as failed, but
    // its function goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

void TestPreviewWeb::saveScreenshot(const QString& name, QWidget* widget)
{
    // Without a widget the whole window is taken, including the bars around the page.
    QWidget* shown = widget ? widget : m_window.get();
    const QImage picture = stablePicture(shown);
    QVERIFY2(!picture.isNull(), qPrintable(name));
    QDir folder(QStringLiteral(NIVOLO_SCREENSHOT_DIR));
    // Creating "." makes the folder itself with its missing parents, and succeeds when it already
    // exists.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(picture.save(folder.filePath(name + QStringLiteral(".png"))));
}

#ifdef PREVIEW_WITH_SERVER

void TestPreviewWeb::metaRefreshNeverNavigates()
{
    // Written as path and query, as the server lists it. The token makes sure a match comes from
    // this test.
    const QString target = QStringLiteral("/status/200?refreshed-") + m_token;
    const QString picture = QStringLiteral("/files/pixel-%1.png").arg(m_token);
    writeServerFile(
        QStringLiteral("pixel-%1.png").arg(m_token),
        QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg=="));
    NVLFeed* feed = newFeed(false, false);
    // The refresh has a delay of 0, so an engine that obeyed it would leave the page right after
    // loading. Both addresses are absolute and on the same server, so the picture's request proves
    // that the server was reachable from the page.
    NVLFeedItem* item =
        newItem(feed, QStringLiteral("Tides"),
                QStringLiteral("<meta http-equiv=\"refresh\" content=\"0; url=%1\"><p>High water at seven.</p>"
                               "<img id=\"p\" src=\"%2\">")
                    .arg(m_server.resolved(QUrl(target)).toString(), m_server.resolved(QUrl(picture)).toString()));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // The page's own picture came from the server, so it asked; the refresh's address never did.
    QTRY_VERIFY(serverRequests().contains(picture));
    // That something does not happen cannot be waited for, so the refresh gets another half second
    // to show up in the list.
    QTest::qWait(500);
    QVERIFY(!serverRequests().contains(target));
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("High water at seven.")));
}

void TestPreviewWeb::filePicturesAreBlockedLoopbackPicturesLoad()
{
    QTemporaryDir local;
    // Both pictures have the same pixels, so only their addresses can make the difference. A
    // loaded picture reports a naturalWidth of 16, a blocked one 0.
    QImage square(16, 16, QImage::Format_RGB32);
    square.fill(Qt::red);
    QVERIFY(square.save(local.filePath(QStringLiteral("local.png"))));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG");
    writeServerFile(QStringLiteral("square-%1.png").arg(m_token), png);
    NVLFeed* feed = newFeed(false, false);
    NVLFeedItem* item =
        newItem(feed, QStringLiteral("Pictures"),
                QStringLiteral("<img id=\"local\" src=\"%1\"><img id=\"remote\" src=\"%2\">")
                    .arg(QUrl::fromLocalFile(local.filePath(QStringLiteral("local.png"))).toString(),
                         m_server.resolved(QUrl(QStringLiteral("/files/square-%1.png").arg(m_token))).toString()));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // The remote picture is checked first, with retries. Once it has loaded, the local one has had
    // its chance too and a single look is enough.
    QTRY_COMPARE(evaluate(view->page(), QStringLiteral("document.getElementById('remote').naturalWidth")).toInt(), 16);
    QCOMPARE(evaluate(view->page(), QStringLiteral("document.getElementById('local').naturalWidth")).toInt(), 0);
}

void TestPreviewWeb::releaseNotesComeFromTheServerAgainAfterTheCacheIsEmptied()
{
    const QString notes = QStringLiteral("notes-%1.html").arg(m_token);
    // The script would change the title if it ran, which shows whether a page fetched from a
    // server is held to the same rule as the template.
    writeServerFile(notes, "<html><body><h1>Version 2.1</h1><p>Faster tides.</p>"
                           "<script>document.title = 'script ran';</script></body></html>");
    const QString path = QStringLiteral("/files/%1?cache=3600").arg(notes);
    // Asks the server afresh on every call and counts exact matches, so the query has to be part
    // of the path.
    const auto askedFor = [&] { return serverRequests().count(path); };
    NVLFeed* feed = newFeed(false, true);
    NVLFeedItem* item = newItem(feed, QStringLiteral("Version 2.1"), QStringLiteral("Not shown"));
    item->sparkleAttributes()->setReleaseNotesLink(m_server.resolved(QUrl(path)));
    // Without a release notes link this item shows its description in the template, which needs
    // nothing from the server.
    NVLFeedItem* other = newItem(feed, QStringLiteral("Version 2.0"), QStringLiteral("<p>The template page.</p>"));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    QCOMPARE(m_pane->currentChild(), PreviewSelection::Child::Appcast);
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("Faster tides.")));
    QVERIFY(view->page()->title() != QStringLiteral("script ran"));
    // The count goes from 1 for the first visit, to still 1 after going away and back, to 2 once
    // the cache is emptied.
    QCOMPARE(askedFor(), 1);
    // Away and back: the page comes from the cache.
    QVERIFY(waitForPage(view, [&] { m_pane->setItem(other); }));
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("The template page.")));
    QVERIFY(waitForPage(view, [&] { m_pane->setItem(item); }));
    QCOMPARE(askedFor(), 1);
    // Emptying the cache makes every pane show its page again, from the server.
    QVERIFY(waitForPage(view, [&] { m_pane->emptyWebCache(); }));
    QTRY_COMPARE(askedFor(), 2);
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("Faster tides.")));
}

#else

void TestPreviewWeb::scriptsNeverRun()
{
    NVLFeed* feed = newFeed(false, false);
    // Two ways to run a script are tried: an inline element that changes the title and the
    // paragraph, and an error handler on a picture whose address leads nowhere. If either ran, the
    // title or the text would differ from what is checked below.
    NVLFeedItem* item = newItem(feed, QStringLiteral("Tides for the week"),
                                QStringLiteral("<p id=\"text\">no script</p><script>document.title = 'script ran'; "
                                               "document.getElementById('text').textContent = 'script ran';</script>"
                                               "<img src=\"x\" onerror=\"document.title = 'handler ran'\">"));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // Neither extension is on, so the standard child has to be the one showing the item.
    QCOMPARE(m_pane->currentChild(), PreviewSelection::Child::Standard);
    const QString text = bodyText(view->page());
    QVERIFY2(text.contains(QStringLiteral("Tides for the week")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("no script")), qPrintable(text));
    QVERIFY(!text.contains(QStringLiteral("script ran")));
    QVERIFY(view->page()->title() != QStringLiteral("script ran"));
    QVERIFY(view->page()->title() != QStringLiteral("handler ran"));
}

void TestPreviewWeb::linkClicksGoToTheBrowserOnlyForWebAddresses()
{
    NVLFeed* feed = newFeed(false, false);
    NVLFeedItem* item = newItem(feed, QStringLiteral("Links"),
                                QStringLiteral("<p style=\"font-size: 24px\"><a id=\"js\" href=\"javascript:"
                                               "document.title='clicked'\">script link</a></p>"
                                               "<p style=\"font-size: 24px\"><a id=\"file\" href=\"file:///etc/"
                                               "passwd\">file link</a></p>"
                                               "<p style=\"font-size: 24px\"><a id=\"web\" href=\"https://example.org/"
                                               "tides\">web link</a></p>"));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // The web view passes its input to an inner widget, its focus proxy. Clicks and moves sent to
    // the view itself would not reach the page.
    QWidget* surface = view->focusProxy();
    QVERIFY(surface);
    // The web link is clicked last on purpose: once its address arrives, the two earlier clicks
    // have been dealt with, and the comparison with a list of exactly one address also shows that
    // they handed nothing over.
    for (const char* id : {"js", "file", "web"}) {
        const QPoint centre = centreOf(view->page(), QString::fromLatin1(id));
        QVERIFY(!centre.isNull());
        QTest::mouseClick(surface, Qt::LeftButton, {}, centre);
    }
    QTRY_COMPARE(m_browser.urls, QList<QUrl>{QUrl(QStringLiteral("https://example.org/tides"))});
    // The page stays as it was.
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("web link")));
    QVERIFY(view->page()->title() != QStringLiteral("clicked"));
}

void TestPreviewWeb::hoveringALinkShowsTheOverlay()
{
    NVLFeed* feed = newFeed(false, false);
    NVLFeedItem* item =
        newItem(feed, QStringLiteral("Hover"),
                QStringLiteral("<p style=\"font-size: 24px\"><a id=\"web\" href=\"https://example.org/ferry\">"
                               "the ferry timetable</a></p>"));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // The status controller belongs to the standard child, so it is fetched after showInPane() has
    // made that child.
    NVLWebViewStatusController* status = m_pane->standardController()->statusController();
    QVERIFY(status);
    QVERIFY(!status->isVisible());
    const QPoint centre = centreOf(view->page(), QStringLiteral("web"));
    QTest::mouseMove(view->focusProxy(), centre);
    QTRY_COMPARE(status->statusText(), QStringLiteral("https://example.org/ferry"));
    QTRY_VERIFY(status->isVisible());
    QVERIFY(status->isShowingText());
    // Leaving the link clears it and fades it out.
    QTest::mouseMove(view->focusProxy(), QPoint(view->width() - 20, 20));
    QTRY_VERIFY(status->statusText().isEmpty());
    QTRY_VERIFY(!status->isVisible());
    // The pointer on the overlay's place: it gets out of the way while a link is hovered.
    status->setStatusText(QStringLiteral("https://example.org/ferry"));
    QTRY_VERIFY(status->isVisible());
    // The pointer position is given directly instead of through a mouse event. The text stays set;
    // isShowingText() changes at once, while the fading takes time and is waited for.
    status->pointerMoved(status->geometry().center());
    QVERIFY(!status->isShowingText());
    QTRY_VERIFY(!status->isVisible());
    status->pointerMoved(QPoint(view->width() - 20, 20));
    QVERIFY(status->isShowingText());
    QTRY_VERIFY(status->isVisible());
    // The enclosure bar shows once the item has an address; pointing at it shows the address as it
    // is published, behind the feed's redirect.
    NVLEnclosurePreviewController* bar = m_pane->standardController()->enclosureBar();
    QVERIFY(!bar->isVisible());
    // The item may not have an enclosure yet. The object has to come from the same context as the
    // item it is attached to.
    NVLItemEnclosure* enclosure = item->enclosure();
    if (!enclosure) {
        enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
        item->setEnclosure(enclosure);
    }
    enclosure->setUrl(QUrl(QStringLiteral("https://example.org/harbour/tides.mp3")), nullptr);
    feed->publishingSettings()->setEnablePodTracRedirects(true);
    QTRY_VERIFY(bar->isVisible());
    // The bar's signals are emitted directly, so the test does not depend on where the link field
    // lies in the bar.
    Q_EMIT bar->mouseDidEnterLinkField(bar);
    QVERIFY2(status->statusText().contains(QStringLiteral("podtrac")), qPrintable(status->statusText()));
    // The redirect goes in front and the scheme of the original address is not repeated, so only
    // host and path are expected at the end.
    QVERIFY(status->statusText().endsWith(QStringLiteral("example.org/harbour/tides.mp3")));
    Q_EMIT bar->mouseDidExitLinkField(bar);
    QVERIFY(status->statusText().isEmpty());
}

void TestPreviewWeb::aLargePageGoesThroughThePrivateScheme()
{
    NVLFeed* feed = newFeed(false, false);
    const QString filler = QStringLiteral("<p>%1</p>").arg(QString(1000, QLatin1Char('x')));
    QString description;
    // Each paragraph has 1007 characters, so 3000 of them make 3,021,000. That is above the 2 MB
    // that QWebEnginePage::setHtml() can take, so the page needs another way into the engine.
    for (int index = 0; index < 3000; ++index) {
        description += filler;
    }
    description += QStringLiteral("<p id=\"end\">the end of a 3 MB page</p>");
    NVLFeedItem* item = newItem(feed, QStringLiteral("Large"), description);
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // The scheme shows which way was taken, and the marker after the filler shows that the page
    // arrived whole.
    QCOMPARE(view->page()->url().scheme(), QStringLiteral("nivolo-preview"));
    QCOMPARE(evaluate(view->page(), QStringLiteral("document.getElementById('end').textContent")).toString(),
             QStringLiteral("the end of a 3 MB page"));
}

void TestPreviewWeb::releaseNotesWithAnotherSchemeShowTheError()
{
    NVLFeed* feed = newFeed(false, true);
    NVLFeedItem* item = newItem(feed, QStringLiteral("Version 2.1"),
                                QStringLiteral("<h2>What’s new in Tide Tables 2.1</h2><ul><li>Faster tides.</li>"
                                               "<li>The ferry timetable for the winter.</li><li>A darker night "
                                               "chart.</li></ul><p><a href=\"notes/2.1.html\">All notes</a></p>"));
    // The trailing slash counts: with it, notes/2.1.html resolves inside tide-tables/; without it,
    // that last part would be replaced.
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.org/tide-tables/")));
    item->sparkleAttributes()->setReleaseNotesLink(QUrl(QStringLiteral("file:///etc/passwd")));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    QCOMPARE(m_pane->currentChild(), PreviewSelection::Child::Appcast);
    // The error text comes in a page of its own, which may follow the first load, so the check is
    // repeated until it appears.
    QTRY_VERIFY(bodyText(view->page()).contains(QStringLiteral("Invalid protocol: file")));
    QVERIFY(bodyText(view->page()).contains(NVLPreviewWebView::errorTitle()));
    // Clearing the address shows the description in the template at once.
    QVERIFY(waitForPage(view, [&] { item->sparkleAttributes()->setReleaseNotesLink(QUrl()); }));
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("Faster tides.")));
    // Relative addresses resolve against the channel link.
    QCOMPARE(evaluate(view->page(), QStringLiteral("document.links[0].href")).toString(),
             QStringLiteral("https://example.org/tide-tables/notes/2.1.html"));
    saveScreenshot(QStringLiteral("preview-appcast"));
    // An edit of the description and a publication of the feed show the notes again.
    QVERIFY(waitForPage(view, [&] { item->setDescriptionText(QStringLiteral("<p>Edited notes.</p>")); }));
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("Edited notes.")));
    QVERIFY(feed->publishingSettings());
    QVERIFY(
        waitForPage(view, [&] { feed->publishingSettings()->setDateLastPublished(QDateTime::currentDateTimeUtc()); }));
    QVERIFY(bodyText(view->page()).contains(QStringLiteral("Edited notes.")));
}

void TestPreviewWeb::aFailedLoadShowsTheErrorPage()
{
    NVLFeed* feed = newFeed(false, true);
    // A port nothing listens on (any more).
    QTcpServer closed;
    // Listening without a port lets the system pick a free one. Closing the server again leaves an
    // address on the loopback interface that refuses connections.
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    // There is no release notes link, and the description is nothing but an address. The appcast
    // preview loads such a description as a page, so the refused connection ends in the error
    // page.
    NVLFeedItem* item =
        newItem(feed, QStringLiteral("Version 2.2"), QStringLiteral("http://127.0.0.1:%1/notes.html").arg(port));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    QTRY_VERIFY(bodyText(view->page()).contains(NVLPreviewWebView::errorTitle()));
    saveScreenshot(QStringLiteral("preview-html-error"));
}

void TestPreviewWeb::theContextMenuIsCutToCopying()
{
    NVLFeed* feed = newFeed(false, true);
    NVLFeedItem* item = newItem(feed, QStringLiteral("Version 2.1"),
                                QStringLiteral("<p style=\"font-size: 24px\"><a id=\"web\" "
                                               "href=\"https://example.org/notes\">All notes</a></p>"));
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, centreOf(view->page(), QStringLiteral("web")));
    // The engine reports the click back from its renderer process before the menu opens, so the
    // popup is waited for.
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QStringList entries;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator() && action->isVisible()) {
            entries.append(action->text());
        }
    }
    // The texts are read from the engine's own actions, so the comparison holds whatever wording
    // or language it uses.
    const QStringList kept{view->pageAction(QWebEnginePage::Copy)->text(),
                           view->pageAction(QWebEnginePage::CopyLinkToClipboard)->text()};
    // Copying the link is required because the click was on one. Plain Copy is allowed but not
    // demanded, as nothing is selected.
    QVERIFY2(entries.contains(kept.last()), qPrintable(entries.join(QLatin1Char('|'))));
    // The appcast preview adds Reload at the end; nothing else of the engine's menu stays.
    QCOMPARE(entries.last(), QStringLiteral("Reload"));
    // The last entry, Reload, was checked above and is left out here.
    for (const QString& entry : entries.mid(0, entries.size() - 1)) {
        QVERIFY2(kept.contains(entry), qPrintable(entry));
    }
    menu->close();
}

void TestPreviewWeb::colourChangesBuildThePageAgain()
{
    NVLFeed* feed = newFeed(false, false);
    NVLPreviewWebView* view = showInPane(newItem(feed, QStringLiteral("Tides"), QStringLiteral("High water.")));
    QVERIFY(view);
    NVLStandardPreviewController* child = m_pane->standardController();
    const QPalette original = QApplication::palette();
    // A failed check returns from the test at once. The palette and the stored setting belong to
    // the whole application, so the guard puts them back on every way out, or later tests would
    // start with them.
    const auto restore = qScopeGuard([&] {
        QApplication::setPalette(original);
        nvl::UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLFeedItemPreviewUseAccentColor"));
    });
    QPalette changed = original;
    // Colours that are easy to recognise in the page source: the highlight has to appear there as
    // rgb(12, 34, 56).
    changed.setColor(QPalette::Highlight, QColor(12, 34, 56));
    changed.setColor(QPalette::WindowText, QColor(65, 43, 21));
    // Nothing but the palette changes, so the new load has to come from the pane's own reaction to
    // it.
    QVERIFY(waitForPage(view, [&] { QApplication::setPalette(changed); }));
    QVERIFY(child->previewHTML().contains(QStringLiteral("color: rgb(12, 34, 56);")));
    // Without the accent colour the title takes the text colour, at once.
    QVERIFY(waitForPage(view, [&] {
        nvl::UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLFeedItemPreviewUseAccentColor"), false);
    }));
    QVERIFY(child->previewHTML().contains(QStringLiteral("color: rgb(65, 43, 21);")));
}

void TestPreviewWeb::theSwitcherShowsTheChildForTheSelection()
{
    using PreviewSelection::Child;
    // A new pane has neither feed nor items, so this is the state it starts in.
    QCOMPARE(m_pane->currentChild(), Child::NoSelection);
    QCOMPARE(m_pane->noSelectionController()->shownText(), QStringLiteral("No Selection"));
    saveScreenshot(QStringLiteral("preview-no-selection"));
    NVLFeed* podcast = newFeed(true, false);
    m_pane->setFeed(podcast);
    QCOMPARE(m_pane->currentChild(), Child::EmptyPodcast);
    saveScreenshot(QStringLiteral("preview-empty-podcast"));
    NVLFeed* plain = newFeed(false, false);
    m_pane->setFeed(plain);
    QCOMPARE(m_pane->currentChild(), Child::EmptyFeed);
    // The pane already shows this feed and is not called again. It has to notice the new items
    // itself, and at once, since the next check does not wait.
    NVLFeedItem* first = newItem(plain, QStringLiteral("Tides"), QStringLiteral("High water at seven."));
    NVLFeedItem* second = newItem(plain, QStringLiteral("Ferry"), QStringLiteral("Winter hours."));
    // The feed's first item ends the empty placeholder.
    QCOMPARE(m_pane->currentChild(), Child::NoSelection);
    // The search flag changes the wording of the placeholder, not which child is shown.
    m_pane->setShowingSearchResults(true);
    QCOMPARE(m_pane->noSelectionController()->shownText(), QStringLiteral("No Items Found"));
    m_pane->setShowingSearchResults(false);
    QCOMPARE(m_pane->noSelectionController()->shownText(), QStringLiteral("No Selection"));
    m_pane->setSelectedItems({first, second});
    QCOMPARE(m_pane->currentChild(), Child::MultipleSelection);
    QCOMPARE(m_pane->multipleSelectionController()->shownText(), QStringLiteral("2 Items Selected"));
    QVERIFY(!m_pane->previewTypeView()->isVisible());
    saveScreenshot(QStringLiteral("preview-multiple-selection"));
    // One item of a podcast: the bar offers the standard and podcast types; choosing the standard
    // one stores it and shows the HTML preview.
    NVLFeedItem* episode = newItem(podcast, QStringLiteral("Episode 12"), QStringLiteral("Notes."));
    m_pane->setFeed(podcast);
    m_pane->setItem(episode);
    QVERIFY(m_pane->previewTypeView()->isVisible());
    QCOMPARE(m_pane->previewTypePopUp()->count(), 2);
    // The value stored with each entry is the preview type: 1 is the standard preview, and 2 is
    // what a podcast starts with.
    QCOMPARE(m_pane->currentPreviewType(), qint64(2));
    const int standard = m_pane->previewTypePopUp()->findData(qint64(1));
    QVERIFY(standard >= 0);
    m_pane->previewTypePopUp()->setCurrentIndex(standard);
    // QComboBox emits activated() for a choice by the user, not for setCurrentIndex(), so the
    // signal is sent by hand to stand for that choice.
    Q_EMIT m_pane->previewTypePopUp()->activated(standard);
    QCOMPARE(podcast->settings()->preferredPreviewType(), qint64(1));
    QCOMPARE(m_pane->currentChild(), Child::Standard);
    // The same selection again changes nothing.
    QSignalSpy changes(m_pane, &NVLPreviewController::previewChanged);
    m_pane->setSelectedItems({episode});
    QVERIFY(changes.isEmpty());
}

void TestPreviewWeb::droppingFilesOnAnEmptyPodcastMakesDrafts()
{
    NVLFeed* podcast = newFeed(true, false);
    m_pane->setFeed(podcast);
    NVLEmptyPodcastViewController* placeholder = m_pane->emptyPodcastController();
    QVERIFY(placeholder);
    QTemporaryDir media;
    QList<QUrl> files;
    for (const char* name : {"one.mp3", "two.m4a", "three.mp3"}) {
        QFile file(media.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3");
        files.append(QUrl::fromLocalFile(file.fileName()));
    }
    // A folder among them refuses the whole drop.
    QVERIFY(!placeholder->acceptsDrop(files + QList<QUrl>{QUrl::fromLocalFile(media.path())}));
    // An address on the web is refused too: a drop takes local files.
    QVERIFY(!placeholder->acceptsDrop({QUrl(QStringLiteral("https://example.org/one.mp3"))}));
    QVERIFY(placeholder->acceptsDrop(files));
    // Through a real drop event.
    auto* data = new QMimeData;
    data->setUrls(files);
    // The events go straight to the placeholder, in the order of a real drag: the enter has to be
    // accepted before a drop makes sense.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(placeholder, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(placeholder, &drop);
    QVERIFY(drop.isAccepted());
    delete data;
    // The drop is handled before sendEvent() returns, so the three items and their windows can be
    // counted without waiting.
    QCOMPARE(podcast->items().size(), qsizetype(3));
    QCOMPARE(m_itemWindows.opened.size(), qsizetype(3));
    for (qsizetype index = 0; index < 3; ++index) {
        // The order of the dropped files is kept: the first window is for one.mp3, the last for
        // three.mp3.
        QCOMPARE(m_itemWindows.opened[index].second, files[index]);
        QVERIFY(m_itemWindows.opened[index].first->isDraft());
        QVERIFY(podcast->items().contains(m_itemWindows.opened[index].first));
    }
}

void TestPreviewWeb::screenshots()
{
    NVLFeed* feed = newFeed(false, false);
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.org/harbour/")));
    NVLFeedItem* item = newItem(
        feed, QStringLiteral("Tides for the week"),
        QStringLiteral("<p>High water at seven, low water just after one. The <em>Marigold</em> comes in on "
                       "Tuesday with the morning tide.</p><ul><li>Monday: 7:02</li><li>Tuesday: 7:48</li></ul>"
                       "<p>See <a id=\"web\" href=\"https://example.org/harbour/tides\">the full table</a>.</p>"));
    item->setLink(QUrl(QStringLiteral("https://example.org/harbour/tides")));
    item->setAuthor(QStringLiteral("harbour@example.org (Harbour Master)"));
    // A fixed date in UTC keeps the picture the same from run to run.
    item->setPubDate(QDateTime(QDate(2026, 12, 7), QTime(8, 0), QTimeZone::utc()));
    auto* enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
    item->setEnclosure(enclosure);
    enclosure->setUrl(QUrl(QStringLiteral("https://example.org/harbour/tide-table.pdf")), nullptr);
    NVLPreviewWebView* view = showInPane(item);
    QVERIFY(view);
    // Hovering the link brings up the overlay, so that it is part of the picture; the wait below
    // keeps the picture from being taken before it shows.
    QTest::mouseMove(view->focusProxy(), centreOf(view->page(), QStringLiteral("web")));
    QTRY_VERIFY(m_pane->standardController()->statusController()->isVisible());
    saveScreenshot(QStringLiteral("preview-html"));
}

#endif

// Written out instead of using a QTEST macro, because the environment and the URL schemes have to
// be set before the application object exists.
int main(int argc, char* argv[])
{
    // Declared first and so removed last, after the test and the application that use the settings
    // in it.
    QTemporaryDir folder;
    useWebEngineTestSettings(folder);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // With a scale of 1, a CSS pixel is a widget pixel, which centreOf() relies on, and the
    // pictures do not depend on the screen.
    qputenv("QT_SCALE_FACTOR", "1");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("TZ", "UTC");
    // Qt WebEngine accepts custom schemes only before the application is created. Without this the
    // large page could not be loaded through its own scheme.
    PreviewWebEngine::registerSchemes();
    QApplication application(argc, argv);
    // A fixed style and font keep the widgets in the pictures from following the desktop's
    // settings.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
    TestPreviewWeb test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_previewweb.moc"

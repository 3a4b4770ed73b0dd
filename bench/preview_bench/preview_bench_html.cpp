// The HTML preview of the Items tab: selecting 100 items in turn until each page's loadFinished,
// against one bare QWebEngineView on the same profile and settings loading the same 100 finished
// pages with setHtml until loadFinished, in the same run. Prints "ratio preview-html VALUE" (the
// medians' ratio of three rounds, each side in turn) and the milliseconds per page. Sets the web
// engine's environment for its own process (the sandbox switch only when it runs as root). Run
// by hand, five times.
#include "../common/BenchEditorServices.h"
#include "../common/TabSwitchBench.h"
#include "../common/WindowBenchSetup.h"

#include "app/NVLItemsController.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "preview/NVLPreviewController.h"
#include "preview/NVLPreviewWebView.h"
#include "preview/NVLStandardPreviewController.h"
#include "preview/PreviewWebEngine.h"
#include "previewcore/ItemPreviewPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <cstdio>
#include <memory>

#include <unistd.h>

using TabSwitchBench::median;
using WindowBenchSetup::waitFor;

namespace {

// Measures what the Items tab's HTML pane adds to a page load, by selecting items in a real items
// controller and loading the same pages into a bare web view. The environment is prepared before
// the application exists, then a scratch library with one feed is built and the finished pages are
// collected in item order. Both views load one page unmeasured. After that timeLoads() times each
// selection and each bare load, and every round adds one total per side for the medians. An
// environment variable adds a breakdown of the pane's time on stderr.
constexpr int ItemCount = 100;
constexpr int Rounds = 3;

// The pages differ only in the episode number and in one link, so every load has nearly the same
// amount of work.
QString description(int index)
{
    return QStringLiteral("<p>Episode %1 of the harbour notes: high water at seven, low water just after one. The "
                          "<em>Marigold</em> comes in on Tuesday with the morning tide.</p><ul><li>Monday: "
                          "7:02</li><li>Tuesday: 7:48</li><li>Wednesday: 8:31</li></ul><p>See <a "
                          "href=\"https://example.org/harbour/tides/%1\">the full table</a> and <a "
                          "href=\"https://example.org/harbour/\">the harbour site</a>.</p>")
        .arg(index);
}

// Milliseconds until every load the step starts has finished.
double timeLoads(QWebEngineView* view, const std::function<void()>& step)
{
    bool finished = false;
    // Connected before the step runs, so that a load that finishes quickly is not missed. The
    // first loadFinished after this point sets the flag. The lambda refers to a local variable,
    // which is why the connection has to be cut before returning.
    const QMetaObject::Connection connection =
        QObject::connect(view, &QWebEngineView::loadFinished, view, [&] { finished = true; });
    QElapsedTimer timer;
    timer.start();
    // The step itself is inside the measured time: for a selection that includes all the work the
    // list and the pane do before the load begins.
    step();
    waitFor([&] { return finished; });
    const double elapsed = timer.nsecsElapsed() / 1e6;
    QObject::disconnect(connection);
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    // Declared first and so destroyed last: the store, the context and the views are gone before
    // the folder is removed.
    QTemporaryDir directory;
    // Chromium does not start as root with its sandbox on.
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // These variables are read as Qt and the web engine start, so they are set before the
    // application is made. Rendering stays in software on both sides.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QT_QUICK_BACKEND", "software");
    qputenv("QT_LOGGING_RULES", "qt.webenginecontext.info=false");
    // Cache, container and configuration all go to the scratch folder, so a run starts without
    // anything left by an earlier one.
    qputenv("XDG_CACHE_HOME", directory.filePath(QStringLiteral("cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", directory.path().toUtf8());
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    qputenv("XDG_CONFIG_HOME", directory.filePath(QStringLiteral("config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Debug, info and warning messages are dropped; critical and fatal ones still reach stderr.
    // The lambda captures nothing, as it must to convert to the plain function pointer Qt takes
    // here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtFatalMsg || type == QtCriticalMsg) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(message));
        }
    });
    // Both this attribute and the custom URL schemes must be set up before the QApplication is
    // constructed; later calls come too late for the web engine.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    PreviewWebEngine::registerSchemes();
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Nivolo"));
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());

    const auto model = NVLLibraryObject::loadLibraryModel().value();
    auto store = nvl::PersistentStore::open(directory.filePath(QStringLiteral("bench.sqlite")), model).value();
    auto context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    context->setPersistentStore(store);
    auto* library = context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
    auto* root = context->insertNewObject<NVLRootFolder>(NVLRootFolder::entityName());
    library->setRootFolder(root);
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->setName(QStringLiteral("Harbour Notes"));
    (void)root->insertChild(feed, 0);
    for (int index = 0; index < ItemCount; ++index) {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Tides for week %1").arg(index));
        item->setLink(QUrl(QStringLiteral("https://example.org/harbour/%1").arg(index)));
        item->setDescriptionText(description(index));
        // Every item has its own date, one day apart: item 0 is from today, item 99 from 99 days
        // ago.
        item->setPubDate(QDateTime::currentDateTimeUtc().addDays(-index));
    }
    (void)context->save();
    const QList<NVLFeedItem*> items = feed->items();

    NVLItemsController list(library, benchEditorServices());
    list.resize(1100, 700);
    list.show();
    list.setSelectedFeed(feed);
    // Built ahead of the timing, in the order of the items. The bare view is therefore timed on
    // loading alone, while the pane is timed on everything a selection sets off.
    QList<QString> pages;
    for (NVLFeedItem* item : items) {
        pages.append(ItemPreviewPage::previewHTML(item));
    }
    QWebEngineView bare;
    // The page uses the pane's profile and is a child of the view, which deletes it. The view also
    // takes the pane's size, so both sides lay out for the same area.
    bare.setPage(new QWebEnginePage(PreviewWebEngine::profile(), &bare));
    bare.resize(list.preview()->size());
    bare.show();

    // The first page of each side starts its renderer: not measured.
    list.selectItems({items.last()});
    // The standard controller may still be null here, so it is tested before its web view is asked
    // for.
    waitFor([&] {
        return list.preview()->standardController() && !list.preview()->standardController()->webView()->isLoading();
    });
    // This pointer serves all the measurements below, which rely on the pane keeping the same web
    // view from item to item.
    NVLPreviewWebView* view = list.preview()->standardController()->webView();
    timeLoads(&bare, [&] { bare.setHtml(pages.last()); });

    // Setting the variable is enough, even to an empty value. The breakdown goes to stderr and
    // leaves the figures on stdout as they are.
    if (qEnvironmentVariableIsSet("PREVIEW_BENCH_STEPS")) {
        QElapsedTimer timer;
        double selecting = 0, building = 0;
        double selectOnly = 0;
        for (NVLFeedItem* item : items) {
            timer.start();
            list.selectItems({item});
            // The timer keeps running, so the second reading below contains this one: it is the
            // selection plus one pass of the event loop.
            selectOnly += timer.nsecsElapsed() / 1e6;
            QCoreApplication::processEvents();
            selecting += timer.nsecsElapsed() / 1e6;
            timer.start();
            (void)ItemPreviewPage::previewHTML(item);
            building += timer.nsecsElapsed() / 1e6;
            // Lets the load end before the next item, so that one item's loading does not run into
            // another's time.
            waitFor([&] { return !view->isLoading(); });
        }
        int started = 0;
        const QMetaObject::Connection counting =
            QObject::connect(view, &QWebEngineView::loadStarted, view, [&started] { ++started; });
        for (NVLFeedItem* item : items) {
            timeLoads(view, [&] { list.selectItems({item}); });
        }
        // A load still running is waited for before the counter is disconnected. A count above 100
        // means that some selections started more than one load.
        waitFor([&] { return !view->isLoading(); });
        QObject::disconnect(counting);
        std::fprintf(stderr, "loads for %d selections: %d\n", ItemCount, started);
        std::fprintf(stderr, "selectItems alone %.2f ms per item\n", selectOnly / ItemCount);
        std::fprintf(stderr, "select (synchronous) %.2f ms, page builder %.2f ms per item\n", selecting / ItemCount,
                     building / ItemCount);
        double direct = 0;
        for (const QString& page : pages) {
            // The finished page goes straight into the pane's own view, which leaves the list, the
            // selection and the page builder out of the time.
            direct += timeLoads(view, [&] { view->loadPageString(page); });
        }
        std::fprintf(stderr, "the pane's view alone: %.2f ms per page\n", direct / ItemCount);
        // A child of the pane, laid over its web view and raised so that it is really visible. As
        // a local of this block it is destroyed before its parent, which then no longer has it as
        // a child to delete.
        QWebEngineView inWindow(list.preview());
        inWindow.setPage(new QWebEnginePage(PreviewWebEngine::profile(), &inWindow));
        inWindow.setGeometry(view->geometry());
        inWindow.show();
        inWindow.raise();
        timeLoads(&inWindow, [&] { inWindow.setHtml(pages.first()); });
        direct = 0;
        for (const QString& page : pages) {
            direct += timeLoads(&inWindow, [&] { inWindow.setHtml(page); });
        }
        std::fprintf(stderr, "a bare view in the window: %.2f ms per page\n", direct / ItemCount);
        // Without updates the pane does not paint, so this shows the cost of selecting without its
        // repaints. The loads are waited for only after the time is taken.
        list.preview()->setUpdatesEnabled(false);
        timer.start();
        for (NVLFeedItem* item : items) {
            list.selectItems({item});
            QCoreApplication::processEvents();
        }
        std::fprintf(stderr, "selecting with the pane frozen: %.2f ms\n", timer.nsecsElapsed() / 1e6 / ItemCount);
        waitFor([&] { return !view->isLoading(); });
        list.preview()->setUpdatesEnabled(true);
        list.preview()->hide();
        timer.start();
        // Ten passes make 1,000 selections, hence the division by both 100 and 10: 500 ms in all
        // is 0.50 ms per selection.
        for (int again = 0; again < 10; ++again) {
            for (NVLFeedItem* item : items) {
                list.selectItems({item});
                QCoreApplication::processEvents();
            }
        }
        std::fprintf(stderr, "selecting with the pane hidden: %.2f ms\n", timer.nsecsElapsed() / 1e6 / ItemCount / 10);
        list.preview()->show();
    }
    QList<double> pane;
    QList<double> plain;
    // The sides alternate within each round, so a slow spell of the machine is likelier to touch
    // both.
    for (int round = 0; round < Rounds; ++round) {
        double total = 0;
        for (NVLFeedItem* item : items) {
            // timeLoads() needs each step to start a load. The warm-up and every pass end on the
            // last item, so the first item of the next pass is a new selection.
            total += timeLoads(view, [&] { list.selectItems({item}); });
        }
        pane.append(total);
        total = 0;
        for (const QString& page : pages) {
            total += timeLoads(&bare, [&] { bare.setHtml(page); });
        }
        plain.append(total);
    }
    // The lists hold totals per round, not per page: totals of 1200, 1500 and 1300 ms have the
    // median 1300, printed as 13.00 ms per page.
    std::printf("ratio preview-html %.3f\n", median(pane) / median(plain));
    std::printf("ms preview-html-per-page %.2f\n", median(pane) / ItemCount);
    std::printf("ms bare-view-per-page %.2f\n", median(plain) / ItemCount);
    return 0;
}

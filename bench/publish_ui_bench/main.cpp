// The publishing windows' speed, medians of five runs with both sides in the same run, each printed
// as "ratio NAME VALUE":
// - publish-sheet-open: opening the publish sheet for a feed of 2,000 items with 500 pending
//   enclosure uploads until it has painted, against building the same upload list headless and
//   showing a dialog of the same size holding an empty table until it has painted;
// - activity-overhead: publishing ten feeds of 50 enclosure files of 1 MB each to local folders
//   with the activity window showing their rows, against the same publishes with no window.
// Run by hand, from a folder on a disk file system (not tmpfs): publish_ui_bench.

#include "app/activity/NVLActivityController.h"
#include "connections/NVLPublishLog.h"
#include "feedsettings/publishing/NVLPublishPanelController.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "publishing/NVLPublishingManager.h"

#include "platform/foundation/UserDefaults.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

double seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

QStringList writeMedia(const QString& folder, int count, int bytes)
{
    QDir().mkpath(folder);
    QStringList paths;
    QByteArray block(bytes, Qt::Uninitialized);
    for (int index = 0; index < count; ++index) {
        const QString path = QStringLiteral("%1/episode-%2.mp3").arg(folder).arg(index);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return {};
        }
        block.fill(char('a' + index % 26));
        file.write(block);
        paths.append(path);
    }
    return paths;
}

// A feed published to the site folder; the first items get the media as enclosures, the rest
// are plain items.
NVLFeed* makeFeed(nvl::ManagedObjectContext* context, const QString& site, const QStringList& media, int items)
{
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->channel()->setTitle(QStringLiteral("Benchmark"));
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/")));
    feed->channel()->setDescriptionText(QStringLiteral("The publishing windows' benchmark."));
    NVLServer* server = feed->publishingSettings()->server();
    if (!server->fileExportSettings()) {
        server->setFileExportSettings(
            context->insertNewObject<NVLFileExportServerSettings>(NVLFileExportServerSettings::entityName()));
    }
    server->setProtocol(NVLServer::FileExportProtocol);
    server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(site));
    server->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
    feed->publishingSettings()->setServerFilename(QStringLiteral("feed.xml"));
    for (int index = 0; index < items; ++index) {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Item %1").arg(index));
        item->setPubDate(QDateTime::currentDateTimeUtc().addDays(-1).addSecs(index));
        if (index >= media.size()) {
            continue;
        }
        if (!item->enclosure()) {
            item->setEnclosure(context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName()));
        }
        if (auto updated = item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(media.at(index)));
            !updated) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(updated.error().debugDescription()));
        }
    }
    return feed;
}

// Shows the dialog on the window and paints it once.
void showAndPaint(QDialog* dialog)
{
    QCoreApplication::processEvents();
    dialog->repaint();
}

double openPublishSheet(NVLPublishingManager& manager, NVLFeed* feed, QWidget* window)
{
    QElapsedTimer timer;
    timer.start();
    auto* sheet = new NVLPublishPanelController(&manager, window);
    sheet->showSheetForFeed(feed, window, nullptr);
    showAndPaint(sheet);
    const double elapsed = seconds(timer);
    sheet->reject();
    delete sheet;
    QCoreApplication::processEvents();
    return elapsed;
}

double openEmptySheet(NVLPublishingManager& manager, NVLFeed* feed, QWidget* window, QSize size)
{
    QElapsedTimer timer;
    timer.start();
    const NVLPublishFileUploads uploads = manager.publishFileUploadsForFeed(feed);
    auto* dialog = new QDialog(window);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QTableView(dialog));
    dialog->resize(size);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    showAndPaint(dialog);
    const double elapsed = seconds(timer);
    (void)uploads;
    dialog->reject();
    delete dialog;
    QCoreApplication::processEvents();
    return elapsed;
}

// Publishes the feeds at once and waits for the last; the event loop runs meanwhile.
double publishAll(NVLLibraryManager& library, NVLPublishingManager& manager, const QList<NVLFeed*>& feeds)
{
    if (auto saved = library.saveLibrary(); !saved) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(saved.error().debugDescription()));
    }
    QElapsedTimer timer;
    timer.start();
    QList<std::shared_ptr<NVLPublishOperation>> operations;
    for (NVLFeed* feed : feeds) {
        operations.append(manager.publishOperationForFeed(feed, manager.publishFileUploadsForFeed(feed)));
        manager.addPublishOperation(operations.last());
    }
    const auto done = [&] {
        return std::all_of(operations.cbegin(), operations.cend(),
                           [](const auto& operation) { return operation->isFinished(); });
    };
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    const double elapsed = seconds(timer);
    for (const auto& operation : std::as_const(operations)) {
        if (auto error = operation->operationError()) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(error->debugDescription()));
        }
    }
    QTest::qWait(20);
    library.updatePersistentStoreHistory();
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir directory(QDir::current().filePath(QStringLiteral("publish_ui_bench-XXXXXX")));
    if (!directory.isValid()) {
        std::fprintf(stderr, "No scratch folder in the current folder.\n");
        return 1;
    }
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());

    NVLLibraryManager::Configuration configuration;
    configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
    NVLLibraryManager library(configuration);
    NVLPublishLog log;
    NVLPublishingManager::Configuration publishing;
    publishing.libraryManager = &library;
    publishing.log = &log;
    auto manager = std::make_shared<NVLPublishingManager>(publishing);
    library.setPublishingManager(manager);
    bool loaded = false;
    library.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) { loaded = bool(result); });
    if (!QTest::qWaitFor([&] { return loaded; }, 60000)) {
        std::fprintf(stderr, "The library did not load.\n");
        return 1;
    }
    QMainWindow window;
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();

    // The sheet: 2,000 items, 500 of them with an enclosure waiting to go up.
    const QStringList small = writeMedia(directory.filePath(QStringLiteral("small")), 500, 4096);
    NVLFeed* big = makeFeed(library.mainContext(), directory.filePath(QStringLiteral("site-sheet")), small, 2000);
    (void)library.saveLibrary();
    QList<double> sheetTimes;
    QList<double> emptyTimes;
    QSize sheetSize;
    {
        NVLPublishPanelController probe(manager.get(), &window);
        probe.showSheetForFeed(big, &window, nullptr);
        showAndPaint(&probe);
        sheetSize = probe.size();
        probe.reject();
    }
    for (int run = 0; run < 5; ++run) {
        sheetTimes.append(openPublishSheet(*manager, big, &window));
        emptyTimes.append(openEmptySheet(*manager, big, &window, sheetSize));
    }
    std::fprintf(stderr, "sheet %.3f s, list and empty sheet %.3f s (medians)\n", median(sheetTimes),
                 median(emptyTimes));
    std::printf("ratio publish-sheet-open %.3f\n", median(sheetTimes) / median(emptyTimes));
    std::fflush(stdout);

    // The activity window: ten feeds of 50 files of 1 MB each, into fresh folders every time.
    const QStringList media = writeMedia(directory.filePath(QStringLiteral("media")), 50, 1024 * 1024);
    QList<double> withWindow;
    QList<double> without;
    for (int run = 0; run < 10; ++run) {
        const bool showing = run % 2 == 0;
        QList<NVLFeed*> feeds;
        for (int index = 0; index < 10; ++index) {
            const QString site = directory.filePath(QStringLiteral("site-%1-%2").arg(run).arg(index));
            QDir().mkpath(site);
            feeds.append(makeFeed(library.mainContext(), site, media, 50));
        }
        std::unique_ptr<NVLActivityController> activity;
        if (showing) {
            activity = std::make_unique<NVLActivityController>(manager.get());
            activity->showWindow();
            QCoreApplication::processEvents();
        }
        (showing ? withWindow : without).append(publishAll(library, *manager, feeds));
        activity.reset();
        for (int index = 0; index < 10; ++index) {
            QDir(directory.filePath(QStringLiteral("site-%1-%2").arg(run).arg(index))).removeRecursively();
        }
    }
    manager->waitUntilIdle();
    std::fprintf(stderr, "publishes with the window %.3f s, without %.3f s (medians)\n", median(withWindow),
                 median(without));
    std::printf("ratio activity-overhead %.3f\n", median(withWindow) / median(without));
    return 0;
}

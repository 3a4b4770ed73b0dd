// The publishing windows' speed, medians of five runs with both sides in the same run, each printed
// as "ratio NAME VALUE":
// - publish-sheet-open: opening the publish sheet for a feed of 2,000 items with 500 pending
//   enclosure uploads until it has painted, against building the same upload list headless and
//   showing a dialog of the same size holding an empty table until it has painted;
// - activity-overhead: publishing ten feeds of 50 enclosure files of 1 MB each to local folders
//   with the activity window showing their rows, against the same publishes with no window;
// - browser-list-ftp, browser-list-sftp, browser-list-webdav: opening the folder browser on a folder
//   of 10,000 files it has not listed before until its table has painted its first screen, against
//   one curl process listing the same folder of the same server;
// - browser-filter: typing a search into the browser's field over those 10,000 entries until the
//   table has repainted, against QString::contains (case-insensitive) over the same display names
//   for each text typed.
// Run by hand, from a folder on a disk file system (not tmpfs): publish_ui_bench. The browser's
// figures need the servers (as root): scripts/with-test-servers.sh --only ftp,sftp,webdav
// publish_ui_bench; the folders of 10,000 files are made on the servers' disks through the
// variables that script exports. Without a server its figure is left out. Arguments name the
// figures to measure (by the start of their names, e.g. "browser"); without any, all are.

#include "app/activity/NVLActivityController.h"
#include "connections/NVLPublishLog.h"
#include "feedsettings/publishing/NVLPublishPanelController.h"
#include "feedsettings/servers/NVLServerBrowserController.h"
#include "feedsettingscore/ServerFilesModel.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLServer.h"
#include "model/publishing/NVLWebDAVServerSettings.h"
#include "publishing/NVLPublishingManager.h"
#include "text/NVLValueTransformers.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/MemoryKeychainBackend.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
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
    // The upload list is part of opening the sheet: the Publish command works it out first.
    auto* sheet = new NVLPublishPanelController(window);
    sheet->showSheetForFeed(feed, manager.publishFileUploadsForFeed(feed), window, nullptr);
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

// The browser's figures: one folder of 10,000 files per server, named as a podcast's site folder
// may hold them (a few kinds, an accented stem, numbers that sort by value).
constexpr int BrowserFileCount = 10000;
const QString BrowserSearch = QStringLiteral("sode 12");

struct BrowsedServer {
    QString name;
    NVLServer* server = nullptr;
    QString program = QStringLiteral("curl");
    QStringList curlArguments;
};

QString browserFileName(int index)
{
    static const QStringList stems = {QStringLiteral("Épisode"), QStringLiteral("Cover"), QStringLiteral("Notes"),
                                      QStringLiteral("Page"), QStringLiteral("Track")};
    static const QStringList extensions = {QStringLiteral("mp3"), QStringLiteral("jpg"), QStringLiteral("txt"),
                                           QStringLiteral("html"), QStringLiteral("m4a")};
    return QStringLiteral("%1 %2.%3").arg(stems.at(index % 5)).arg(index).arg(extensions.at(index % 5));
}

// The folder of files on the server's disk, below root: top/big.
bool writeBrowserFolder(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        return false;
    }
    for (int index = 0; index < BrowserFileCount; ++index) {
        QFile file(folder + u'/' + browserFileName(index));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(QByteArray(index % 512, 'x'));
    }
    return true;
}

// The SHA-256 of the host's public key as curl's --hostpubsha256 takes it (base64, no padding).
QString hostKeySHA256(const QString& publicKeyFile)
{
    QFile file(publicKeyFile);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() < 2) {
        return {};
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArray::fromBase64(fields.at(1)), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::OmitTrailingEquals));
}

// The servers whose variables scripts/with-test-servers.sh exported, each with its folder made.
QList<BrowsedServer> browsedServers(nvl::ManagedObjectContext* context)
{
    QList<BrowsedServer> servers;
    const QString top =
        QStringLiteral("browser-bench-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QString relative = top + QStringLiteral("/big");
    const auto newServer = [context](qint64 protocol, const QString& user, const QString& password,
                                     const QString& path) {
        auto* server = context->insertNewObject<NVLServer>(NVLServer::entityName());
        server->setProtocol(protocol);
        server->setUserName(user);
        server->setPassword(password);
        server->setPath(path);
        return server;
    };
    const auto made = [&](const char* rootVariable) {
        const QString root = qEnvironmentVariable(rootVariable);
        if (root.isEmpty()) {
            return false;
        }
        if (!writeBrowserFolder(root + u'/' + relative)) {
            std::fprintf(stderr, "Could not write the files under %s.\n", qUtf8Printable(root));
            return false;
        }
        return true;
    };
    if (made("NIVOLO_TEST_FTP_ROOT")) {
        const QUrl url(qEnvironmentVariable("NIVOLO_TEST_FTP_URL"));
        const QString user = qEnvironmentVariable("NIVOLO_TEST_FTP_USER");
        const QString password = qEnvironmentVariable("NIVOLO_TEST_FTP_PASSWORD");
        NVLServer* server = newServer(NVLServer::FTPProtocol, user, password, u'/' + relative);
        server->ftpSettings()->setAddress(url.host());
        server->setPort(url.port());
        server->ftpSettings()->setUsePassiveMode(true);
        servers.append({QStringLiteral("ftp"),
                        server,
                        QStringLiteral("curl"),
                        {QStringLiteral("-s"), QStringLiteral("-u"), user + u':' + password,
                         url.toString() + u'/' + relative + u'/'}});
    }
    if (made("NIVOLO_TEST_SFTP_HOME")) {
        const QString port = qEnvironmentVariable("NIVOLO_TEST_SFTP_PORT");
        const QString user = qEnvironmentVariable("NIVOLO_TEST_SFTP_USER");
        const QString password = qEnvironmentVariable("NIVOLO_TEST_SFTP_PASSWORD");
        NVLServer* server = newServer(NVLServer::SFTPProtocol, user, password, relative);
        server->ftpSettings()->setAddress(QStringLiteral("127.0.0.1"));
        server->setPort(port.toInt());
        servers.append(
            {QStringLiteral("sftp"),
             server,
             QStringLiteral("curl"),
             {QStringLiteral("-s"), QStringLiteral("-u"), user + u':' + password, QStringLiteral("--hostpubsha256"),
              hostKeySHA256(qEnvironmentVariable("NIVOLO_TEST_SFTP_HOST_KEY")),
              QStringLiteral("sftp://127.0.0.1:%1/~/%2/").arg(port, relative)}});
    }
    if (made("NIVOLO_TEST_WEBDAV_ROOT")) {
        const QString address = qEnvironmentVariable("NIVOLO_TEST_WEBDAV_URL");
        const QString user = qEnvironmentVariable("NIVOLO_TEST_WEBDAV_USER");
        const QString password = qEnvironmentVariable("NIVOLO_TEST_WEBDAV_PASSWORD");
        NVLServer* server = newServer(NVLServer::WebDAVProtocol, user, password, relative);
        server->webDAVSettings()->setAddressURL(QUrl(address));
        servers.append({QStringLiteral("webdav"),
                        server,
                        QStringLiteral("curl"),
                        {QStringLiteral("-s"), QStringLiteral("-u"), user + u':' + password, QStringLiteral("-X"),
                         QStringLiteral("PROPFIND"), QStringLiteral("-H"), QStringLiteral("Depth: 1"),
                         address + u'/' + relative + u'/'}});
    }
    return servers;
}

// Opens the browser on the server's folder and waits until its table shows the listing and has
// painted; the browse is new, so the folder was never listed by it. -1 when the listing failed.
double openBrowser(NVLServerBrowserController& browser, NVLServer* server, QWidget* window)
{
    NVLServerBrowserViewController* view = browser.browserViewController();
    view->setHostKeyQuestion(
        [](const QString&, const QString&, const QString&, const std::function<void(bool)>& answer) { answer(true); });
    // The sheet ends after this returns (the caller cancels it): the flag outlives the call.
    const auto ended = std::make_shared<bool>(false);
    QElapsedTimer timer;
    timer.start();
    browser.showBrowserSheetForServer(server, {}, window, [ended](int) { *ended = true; });
    while (!*ended && (view->transferInProgress() || view->filesModel()->rowCount() < BrowserFileCount)) {
        if (timer.elapsed() > 60000) {
            return -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (*ended || view->filesTable()->model()->rowCount() != BrowserFileCount) {
        return -1;
    }
    QCoreApplication::processEvents();
    view->filesTable()->viewport()->repaint();
    return seconds(timer);
}

double listWithCurl(const BrowsedServer& browsed)
{
    QProcess curl;
    curl.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    curl.start(browsed.program, browsed.curlArguments);
    if (!curl.waitForFinished(60000) || curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed for %s: %d\n", qUtf8Printable(browsed.name), curl.exitCode());
        return -1;
    }
    return seconds(timer);
}

// Types the search into the browser's field key by key and waits for the table's repaint.
double typeSearch(NVLServerBrowserViewController* view)
{
    view->clearSearch();
    QCoreApplication::processEvents();
    view->filesTable()->viewport()->repaint();
    QElapsedTimer timer;
    timer.start();
    QTest::keyClicks(view->searchField(), BrowserSearch);
    QCoreApplication::processEvents();
    view->filesTable()->viewport()->repaint();
    return seconds(timer);
}

// What the same keystrokes cost with a plain case-insensitive contains over the display names.
double containsSearch(const QStringList& names, qsizetype* matches)
{
    QElapsedTimer timer;
    timer.start();
    for (qsizetype length = 1; length <= BrowserSearch.size(); ++length) {
        const QString typed = BrowserSearch.left(length);
        *matches = std::count_if(names.cbegin(), names.cend(),
                                 [&typed](const QString& name) { return name.contains(typed, Qt::CaseInsensitive); });
    }
    return seconds(timer);
}

// The browser's four figures, for the servers that are running.
void measureBrowser(nvl::ManagedObjectContext* context, QWidget* window)
{
    const QList<BrowsedServer> servers = browsedServers(context);
    if (servers.isEmpty()) {
        std::fprintf(stderr, "No test server for the browser's figures (run under scripts/with-test-servers.sh "
                             "--only ftp,sftp,webdav).\n");
        return;
    }
    bool filtered = false;
    for (const BrowsedServer& browsed : servers) {
        QList<double> browserTimes;
        QList<double> curlTimes;
        // One sheet, made once and shown for each run as its owner does; each showing starts a
        // new browse, which has listed nothing. A first round of each side, not counted, so that
        // neither pays for a cold start.
        NVLServerBrowserController browser(window);
        for (int run = -1; run < 5; ++run) {
            const double browsing = openBrowser(browser, browsed.server, window);
            const double listing = listWithCurl(browsed);
            if (browsing < 0 || listing < 0) {
                std::fprintf(stderr, "The %s listing failed.\n", qUtf8Printable(browsed.name));
                return;
            }
            if (run >= 0) {
                browserTimes.append(browsing);
                curlTimes.append(listing);
            }
            if (!filtered && run == 4) {
                // The search, over the listing shown now.
                filtered = true;
                NVLServerBrowserViewController* view = browser.browserViewController();
                QStringList names;
                for (const NVLServerFile::Pointer& file : view->filesModel()->files()) {
                    names.append(file->displayName());
                }
                QList<double> typing;
                QList<double> contains;
                qsizetype matches = 0;
                for (int search = -1; search < 5; ++search) {
                    const double typed = typeSearch(view);
                    const double plain = containsSearch(names, &matches);
                    if (view->filesTable()->model()->rowCount() != matches) {
                        std::fprintf(stderr, "The search shows %d rows, contains finds %lld.\n",
                                     view->filesTable()->model()->rowCount(), static_cast<long long>(matches));
                    }
                    if (search >= 0) {
                        typing.append(typed);
                        contains.append(plain);
                    }
                }
                std::fprintf(stderr, "browser-filter runs:");
                for (int index = 0; index < 5; ++index) {
                    std::fprintf(stderr, " %.2f", typing.at(index) / contains.at(index));
                }
                std::fprintf(stderr, "; typing %.4f s, contains %.4f s (medians)\n", median(typing), median(contains));
                std::printf("ratio browser-filter %.3f\n", median(typing) / median(contains));
                std::fflush(stdout);
                view->clearSearch();
            }
            browser.browserViewController()->cancelOperation();
            QCoreApplication::processEvents();
        }
        std::fprintf(stderr, "browser-list-%s runs:", qUtf8Printable(browsed.name));
        for (int index = 0; index < 5; ++index) {
            std::fprintf(stderr, " %.2f", browserTimes.at(index) / curlTimes.at(index));
        }
        std::fprintf(stderr, "; browser %.3f s, curl %.3f s (medians)\n", median(browserTimes), median(curlTimes));
        std::printf("ratio browser-list-%s %.3f\n", qUtf8Printable(browsed.name),
                    median(browserTimes) / median(curlTimes));
        std::fflush(stdout);
    }
}

void measurePublishSheet(NVLLibraryManager& library, const std::shared_ptr<NVLPublishingManager>& manager,
                         QMainWindow& window, const QTemporaryDir& directory)
{
    // The sheet: 2,000 items, 500 of them with an enclosure waiting to go up.
    const QStringList small = writeMedia(directory.filePath(QStringLiteral("small")), 500, 4096);
    NVLFeed* big = makeFeed(library.mainContext(), directory.filePath(QStringLiteral("site-sheet")), small, 2000);
    (void)library.saveLibrary();
    QList<double> sheetTimes;
    QList<double> emptyTimes;
    QSize sheetSize;
    {
        NVLPublishPanelController probe(&window);
        probe.showSheetForFeed(big, manager->publishFileUploadsForFeed(big), &window, nullptr);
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
}

void measureActivityOverhead(NVLLibraryManager& library, const std::shared_ptr<NVLPublishingManager>& manager,
                             const QTemporaryDir& directory)
{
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
            activity = std::make_unique<NVLActivityController>(manager.get(), nvl::NotificationCenter::defaultCenter());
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
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const QStringList asked = application.arguments().mid(1);
    const auto wanted = [&asked](const QString& figure) {
        return asked.isEmpty() || std::any_of(asked.cbegin(), asked.cend(),
                                              [&figure](const QString& name) { return figure.startsWith(name); });
    };
    QTemporaryDir directory(QDir::current().filePath(QStringLiteral("publish_ui_bench-XXXXXX")));
    if (!directory.isValid()) {
        std::fprintf(stderr, "No scratch folder in the current folder.\n");
        return 1;
    }
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    NVLValueTransformers::registerValueTransformers(
        {QStringLiteral("displayName"), QStringLiteral("fileSize"), QStringLiteral("dateModified")});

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

    if (wanted(QStringLiteral("publish-sheet-open"))) {
        measurePublishSheet(library, manager, window, directory);
    }
    if (wanted(QStringLiteral("activity-overhead"))) {
        measureActivityOverhead(library, manager, directory);
    }
    if (wanted(QStringLiteral("browser-"))) {
        // Known hosts and passwords stay in the scratch folder and in memory.
        qputenv("XDG_DATA_HOME", directory.filePath(QStringLiteral("data")).toUtf8());
        nvl::Keychain::setCurrentBackend(std::make_shared<nvl::MemoryKeychainBackend>());
        measureBrowser(library.mainContext(), &window);
    }
    return 0;
}

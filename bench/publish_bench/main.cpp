// Publishing a podcast feed to a local folder against `cp --reflink=never` of the same enclosure
// files into an empty folder on the same file system: median of five runs each, printed as
// "ratio publish-folder VALUE"; then a second publish with nothing changed, printed as
// "files second-publish COUNT" (the files it wrote). Run by hand, from a folder on a disk file
// system (not tmpfs): publish_bench [items] [megabytes per file].

#include "connections/NVLPublishLog.h"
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

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

// Compares publishing a feed of enclosure files to a local folder with copying the same files by
// cp. The media are written once, and a library with its publishing manager is loaded in a scratch
// folder under the current one. Each of five runs makes a new feed and an empty site folder, times
// publish() and then copyWithCp(). The first run also publishes its feed again unchanged, to count
// the files that go out. Medians of both sides give the ratio.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    // The list was passed by value, so the caller's order is untouched by the sort. Five runs give
    // index 2, the middle one. The list must not be empty.
    return values.at(values.size() / 2);
}

// Appends the path of each file it has written to paths and stops with false at the first file
// that cannot be opened.
bool writeMedia(const QString& folder, int count, int megabytes, QStringList& paths)
{
    // May stay uninitialized because fill() sets every byte before the block is written.
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (int index = 0; index < count; ++index) {
        const QString path = QStringLiteral("%1/episode-%2.mp3").arg(folder).arg(index);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        for (int part = 0; part < megabytes; ++part) {
            // Each megabyte is one repeated letter, shifted by file and part: the second megabyte
            // of file 3 has (3 + 1) % 26 = 4, an "e". Neighbouring files thus differ.
            block.fill(char('a' + (index + part) % 26));
            file.write(block);
        }
        paths.append(path);
    }
    return true;
}

// Makes a separate feed on each call, set to export to the site folder, with one item per media
// file.
NVLFeed* makeFeed(nvl::ManagedObjectContext* context, const QString& site, const QStringList& media)
{
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->channel()->setTitle(QStringLiteral("Benchmark"));
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/")));
    NVLServer* server = feed->publishingSettings()->server();
    // Settings are created only when the server has none yet; the path below is set on whichever
    // object it then holds.
    if (!server->fileExportSettings()) {
        server->setFileExportSettings(
            context->insertNewObject<NVLFileExportServerSettings>(NVLFileExportServerSettings::entityName()));
    }
    server->setProtocol(NVLServer::FileExportProtocol);
    server->fileExportSettings()->setPathURL(QUrl::fromLocalFile(site));
    server->setWebAddress(QUrl(QStringLiteral("https://example.com/")));
    feed->publishingSettings()->setServerFilename(QStringLiteral("feed.xml"));
    for (const QString& path : media) {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QFileInfo(path).baseName());
        item->setPubDate(QDateTime::currentDateTimeUtc().addDays(-1));
        if (!item->enclosure()) {
            item->setEnclosure(context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName()));
        }
        // A file that cannot be taken as an enclosure is reported and its item stays in the feed.
        if (auto updated = item->enclosure()->updateEnclosureFromFileURL(QUrl::fromLocalFile(path)); !updated) {
            std::fprintf(stderr, "%s\n", qUtf8Printable(updated.error().debugDescription()));
        }
    }
    return feed;
}

// Publishes the feed's next upload list and answers the seconds it took and the files written.
std::pair<double, int> publish(NVLLibraryManager& library, NVLPublishingManager& manager, NVLFeed* feed)
{
    // Saved before the timer starts, so that writing the library is not counted as publishing.
    if (auto saved = library.saveLibrary(); !saved) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(saved.error().debugDescription()));
    }
    QElapsedTimer timer;
    timer.start();
    // Working out the upload list is part of the measured time, as is the publish itself.
    const NVLPublishFileUploads uploads = manager.publishFileUploadsForFeed(feed);
    auto operation = manager.publishOperationForFeed(feed, uploads);
    // A real event loop: the connection's reports hop to it per file.
    QEventLoop loop;
    // Connected before the operation is added, so its end cannot be missed. Quitting a loop that
    // is not yet running does nothing; the queued call is delivered only once the loop runs, so an
    // operation that ends between the check below and exec() still ends the wait.
    QObject::connect(operation.get(), &nvl::Operation::finishedChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    manager.addPublishOperation(operation);
    if (!operation->isFinished()) {
        loop.exec();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (auto error = operation->operationError()) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(error->debugDescription()));
    }
    QTest::qWait(20);
    library.updatePersistentStoreHistory();
    return {seconds, int(operation->uploads().size())};
}

double copyWithCp(const QStringList& media, const QString& target)
{
    // Emptied and made again before the timer starts, so cp writes into an empty folder on each
    // run, as the publish does.
    QDir(target).removeRecursively();
    QDir().mkpath(target);
    QElapsedTimer timer;
    timer.start();
    QProcess cp;
    // With --reflink=never cp copies the data instead of sharing blocks on file systems that
    // could. One process takes all the files, and its start is part of the time.
    cp.start(QStringLiteral("cp"), QStringList{QStringLiteral("--reflink=never")} + media + QStringList{target});
    // -1 waits without a time limit, since large media may take longer than the default 30
    // seconds.
    cp.waitForFinished(-1);
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // Without arguments 500 files of 1 MB are used; "200 4" writes 200 files of 4 MB, 800 MB of
    // media.
    const int items = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 500;
    const int megabytes = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
    // Media, sites and copies all lie below the current folder, so both sides read and write on
    // the same file system.
    QTemporaryDir directory(QDir::current().filePath(QStringLiteral("publish_bench-XXXXXX")));
    if (!directory.isValid()) {
        std::fprintf(stderr, "No scratch folder in the current folder.\n");
        return 1;
    }
    // Set before the library manager is made, so that the library is kept in the scratch folder.
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    const QString mediaFolder = directory.filePath(QStringLiteral("media"));
    QDir().mkpath(mediaFolder);
    QStringList media;
    if (!writeMedia(mediaFolder, items, megabytes, media)) {
        std::fprintf(stderr, "Cannot write the media files.\n");
        return 1;
    }

    NVLLibraryManager::Configuration configuration;
    configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
    NVLLibraryManager library(configuration);
    NVLPublishLog log;
    NVLPublishingManager::Configuration publishing;
    // The manager gets plain pointers to the library and the log, so both must live as long as it
    // uses them.
    publishing.libraryManager = &library;
    publishing.log = &log;
    auto manager = std::make_shared<NVLPublishingManager>(publishing);
    library.setPublishingManager(manager);
    bool loaded = false;
    library.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) { loaded = bool(result); });
    // Runs the event loop until the handler reports success. A failed load leaves the flag false
    // too, so it also ends here after the full minute.
    if (!QTest::qWaitFor([&] { return loaded; }, 60000)) {
        std::fprintf(stderr, "The library did not load.\n");
        return 1;
    }

    QList<double> publishTimes;
    QList<double> copyTimes;
    int secondPublishFiles = 0;
    for (int run = 0; run < 5; ++run) {
        // A new folder and a new feed each time: nothing has been published yet, so every run has
        // all the files to write.
        const QString site = directory.filePath(QStringLiteral("site-%1").arg(run));
        QDir().mkpath(site);
        NVLFeed* feed = makeFeed(library.mainContext(), site, media);
        publishTimes.append(publish(library, *manager, feed).first);
        copyTimes.append(copyWithCp(media, directory.filePath(QStringLiteral("copy"))));
        // Done after the copy, so it does not come between the two timed halves of the run. Only
        // the count is kept and the time is dropped.
        if (run == 0) {
            secondPublishFiles = publish(library, *manager, feed).second;
        }
        // Removed after each run, so the sites do not pile up on the disk.
        QDir(site).removeRecursively();
    }
    manager->waitUntilIdle();
    std::fprintf(stderr, "publish %.3f s, cp %.3f s (medians)\n", median(publishTimes), median(copyTimes));
    // The ratio is taken between the medians, not per run: 0.9 s against 0.6 s prints 1.500, and a
    // value above 1 means publishing was slower than cp.
    std::printf("ratio publish-folder %.3f\n", median(publishTimes) / median(copyTimes));
    std::printf("files second-publish %d\n", secondPublishFiles);
    return 0;
}

// The library snapshot a close writes: its time at 100,000 items against 10,000 (one feed each),
// and closing a library of 10 feeds of 2,000 items against loading it, with nothing changed and
// after one edit; and the snapshot a quit after one change to a feed of 100,000 items writes against
// copying the file it produces. Prints "ratio snapshot-write-100k", "ratio snapshot-scaling",
// "ratio quit" and "ratio quit-after-edit"; run by hand.

#include "library/NVLLibraryBackupManager.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/feed/NVLFeed.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"

#include "../common/LibraryPopulation.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>

using namespace nvl;

namespace {

const QString ModelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");

struct OpenLibrary {
    std::unique_ptr<NVLLibraryManager> manager;
    std::shared_ptr<NVLLibraryBackupManager> backup;
};

OpenLibrary makeManager(UserDefaults& defaults)
{
    NVLLibraryManager::Configuration configuration;
    configuration.userDefaults = &defaults;
    configuration.modelPath = ModelPath;
    OpenLibrary open;
    open.manager = std::make_unique<NVLLibraryManager>(configuration);
    open.backup = std::make_shared<NVLLibraryBackupManager>(*open.manager);
    NVLLibraryManager::Services services;
    services.backupManager = open.backup;
    open.manager->setServices(services);
    return open;
}

bool load(NVLLibraryManager& manager)
{
    std::optional<Result<NVLLibrary*>> outcome;
    manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { outcome = result; });
    while (!outcome) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (!*outcome) {
        std::fprintf(stderr, "Cannot load: %s\n", qUtf8Printable(outcome->error().debugDescription()));
    }
    return outcome->has_value();
}

// Until the snapshot is written, as a quit waits for it.
bool close(NVLLibraryManager& manager)
{
    std::optional<Result<void>> outcome;
    manager.saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { outcome = result; });
    while (!outcome) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return outcome->has_value();
}

// A fresh library in its own container, filled and closed.
bool makeLibrary(const QString& container, int feeds, int items)
{
    qputenv("NIVOLO_CONTAINER_DIR", container.toUtf8());
    UserDefaults defaults(container + QStringLiteral("/defaults.ini"));
    OpenLibrary open = makeManager(defaults);
    return load(*open.manager) && populateLibrary(*open.manager, feeds, items) && close(*open.manager);
}

// Milliseconds to build and write the snapshot of the library in container.
double snapshotMilliseconds(const QString& container)
{
    qputenv("NIVOLO_CONTAINER_DIR", container.toUtf8());
    UserDefaults defaults(container + QStringLiteral("/defaults.ini"));
    OpenLibrary open = makeManager(defaults);
    if (!load(*open.manager)) {
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    std::optional<Result<void>> written;
    open.backup->writeLibrarySnapshot(container + QStringLiteral("/snapshot.plist"),
                                      [&](const Result<void>& result) { written = result; });
    while (!written) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double elapsed = timer.nsecsElapsed() / 1e6;
    close(*open.manager);
    return *written ? elapsed : -1;
}

// Loads the library, makes `edits` edits, and closes it: the load's and the close's milliseconds.
std::pair<double, double> loadAndClose(const QString& container, int edits)
{
    qputenv("NIVOLO_CONTAINER_DIR", container.toUtf8());
    UserDefaults defaults(container + QStringLiteral("/defaults.ini"));
    OpenLibrary open = makeManager(defaults);
    QElapsedTimer timer;
    timer.start();
    if (!load(*open.manager)) {
        return {-1, -1};
    }
    const double loading = timer.nsecsElapsed() / 1e6;
    for (int edit = 0; edit < edits; ++edit) {
        auto feeds = open.manager->mainContext()->fetch(FetchRequest(QStringLiteral("Feed")));
        if (feeds && !feeds->isEmpty()) {
            (void)feeds->first()->setValue(QStringLiteral("name"), QStringLiteral("Renamed %1").arg(edit));
        }
    }
    timer.restart();
    const bool closed = close(*open.manager);
    return {loading, closed ? timer.nsecsElapsed() / 1e6 : -1};
}

// A quit after one change to the feed of a one-feed library: one item's text and the feed's item
// editing mode, as converting the item to rich text stores them. The milliseconds the snapshot the
// close writes takes, and those of copying the file it produced.
std::pair<double, double> snapshotAfterOneChange(const QString& container)
{
    qputenv("NIVOLO_CONTAINER_DIR", container.toUtf8());
    UserDefaults defaults(container + QStringLiteral("/defaults.ini"));
    OpenLibrary open = makeManager(defaults);
    if (!load(*open.manager)) {
        return {-1, -1};
    }
    auto feeds = open.manager->mainContext()->fetch(FetchRequest(QStringLiteral("Feed")));
    if (!feeds || feeds->isEmpty()) {
        return {-1, -1};
    }
    ManagedObject* feed = feeds->first();
    const QList<ManagedObject*> items = feed->value(QStringLiteral("items")).value<QList<ManagedObject*>>();
    ManagedObject* settings = feed->value(QStringLiteral("settings")).value<ManagedObject*>();
    if (items.isEmpty() || !settings) {
        return {-1, -1};
    }
    (void)items.at(items.size() / 2)
        ->setValue(QStringLiteral("descriptionText"), QStringLiteral("<p><b>Rich</b> text now.</p>"));
    (void)settings->setValue(QStringLiteral("itemEditingMode"),
                             settings->value(QStringLiteral("itemEditingMode")).toLongLong() == 0 ? 1 : 0);
    if (!open.manager->saveLibrary()) {
        return {-1, -1};
    }
    QElapsedTimer timer;
    timer.start();
    bool written = false;
    open.backup->createLibrarySnapshot([&] { written = true; });
    while (!written) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double snapshot = timer.nsecsElapsed() / 1e6;
    close(*open.manager);
    const QString path = NVLLibraryBackupManager::snapshotFileURL().toLocalFile();
    const QString copy = container + QStringLiteral("/snapshot-copy.plist");
    QFile::remove(copy);
    timer.restart();
    if (!QFile::copy(path, copy)) {
        return {-1, -1};
    }
    const double copied = timer.nsecsElapsed() / 1e6;
    std::printf("snapshot of one feed of 100000 items after one change: %.1f ms for %.1f MB, copied in %.1f ms\n",
                snapshot, QFileInfo(path).size() / 1e6, copied);
    QFile::remove(copy);
    return {snapshot, copied};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nivolo"));
    QTemporaryDir directory;
    const QString small = directory.filePath(QStringLiteral("small"));
    const QString large = directory.filePath(QStringLiteral("large"));
    const QString quitting = directory.filePath(QStringLiteral("quit"));
    if (!makeLibrary(small, 1, 10000) || !makeLibrary(large, 1, 100000) || !makeLibrary(quitting, 10, 2000)) {
        return 1;
    }
    // The quit after one change, median of five: each starts from the snapshot the one before wrote.
    QList<double> writes;
    QList<double> copies;
    for (int run = 0; run < 5; ++run) {
        const auto [write, copy] = snapshotAfterOneChange(large);
        if (write < 0) {
            return 1;
        }
        writes.append(write);
        copies.append(copy);
    }
    std::sort(writes.begin(), writes.end());
    std::sort(copies.begin(), copies.end());
    std::printf("ratio snapshot-write-100k %.2f\n", writes.at(2) / copies.at(2));

    const double smallSnapshot = snapshotMilliseconds(small);
    const double largeSnapshot = snapshotMilliseconds(large);
    std::printf("snapshot of 10000 items %.1f ms, of 100000 items %.1f ms\n", smallSnapshot, largeSnapshot);
    std::printf("ratio snapshot-scaling %.2f\n", largeSnapshot / smallSnapshot);

    // The first close after the library was made records the snapshot's state; then measure.
    loadAndClose(quitting, 0);
    const auto [loading, closing] = loadAndClose(quitting, 0);
    std::printf("10 x 2000 items: load %.1f ms, close with nothing changed %.1f ms\n", loading, closing);
    std::printf("ratio quit %.2f\n", closing / loading);
    const auto [loadingAgain, closingEdited] = loadAndClose(quitting, 1);
    std::printf("10 x 2000 items: load %.1f ms, close after one edit %.1f ms\n", loadingAgain, closingEdited);
    std::printf("ratio quit-after-edit %.2f\n", closingEdited / loadingAgain);
    return 0;
}

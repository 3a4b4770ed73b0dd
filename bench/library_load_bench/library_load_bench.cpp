// Loads a library of 20 feeds with 5,000 items each, closed as at quit, through the whole load
// sequence and compares the time with reading the same rows through the SQLite C API in the same
// run.
//
//   library_load_bench [feeds] [items per feed]
//
// The load runs in a fresh child process, so that its memory figures are the load's alone. Prints
// "ratio load VALUE" (load time / SQLite time), both times, "memory load-peak-mb" (the child's
// peak), "memory held-mb" (what the child holds after the load over what it held before) and
// "memory populate-kb-per-item" (the peak of making and saving the library, per item).

#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLRootFolder.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include "platform/store/ManagedObjectModel.h"

#include "../common/LibraryPopulation.h"
#include "../common/ResidentMemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <optional>

using namespace nvl;

namespace {

const QString ModelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");

std::unique_ptr<NVLLibraryManager> makeManager(UserDefaults& defaults)
{
    NVLLibraryManager::Configuration configuration;
    configuration.userDefaults = &defaults;
    configuration.modelPath = ModelPath;
    return std::make_unique<NVLLibraryManager>(configuration);
}

Result<NVLLibrary*> load(NVLLibraryManager& manager)
{
    std::optional<Result<NVLLibrary*>> outcome;
    manager.loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { outcome = result; });
    while (!outcome) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return *outcome;
}

// Reads every row and column of the tables the load reads from.
qint64 readWithSqlite(const QString& path, const QStringList& tables, qint64& rows)
{
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(database);
        return -1;
    }
    QElapsedTimer timer;
    timer.start();
    qint64 checksum = 0;
    for (const QString& table : tables) {
        sqlite3_stmt* statement = nullptr;
        const QByteArray sql = QStringLiteral("SELECT * FROM \"%1\"").arg(table).toUtf8();
        if (sqlite3_prepare_v2(database, sql.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            continue;
        }
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int column = 0; column < columns; ++column) {
                switch (sqlite3_column_type(statement, column)) {
                case SQLITE_INTEGER:
                    checksum += sqlite3_column_int64(statement, column);
                    break;
                case SQLITE_FLOAT:
                    checksum += static_cast<qint64>(sqlite3_column_double(statement, column));
                    break;
                case SQLITE_TEXT:
                    checksum += QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                                  sqlite3_column_bytes(statement, column))
                                    .size();
                    break;
                case SQLITE_BLOB:
                    checksum += sqlite3_column_bytes(statement, column);
                    break;
                default:
                    break;
                }
            }
        }
        sqlite3_finalize(statement);
    }
    const qint64 elapsed = timer.nsecsElapsed();
    sqlite3_close(database);
    if (checksum == 42) {
        std::printf(" ");
    }
    return elapsed;
}

// The tables of the entities the load reads: the library, its folders and feeds, the feeds' items
// and the companions the load prefetches.
QStringList loadedTables()
{
    auto model = ManagedObjectModel::fromFile(ModelPath);
    auto store = PersistentStore::open(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile(), *model);
    if (!store) {
        return {};
    }
    const QStringList roots{QStringLiteral("Library"),           QStringLiteral("Device"),
                            QStringLiteral("FolderItem"),        QStringLiteral("FeedItem"),
                            QStringLiteral("FeedSettings"),      QStringLiteral("FeedChannelAttributes"),
                            QStringLiteral("PodcastAttributes"), QStringLiteral("FeedPublishingSettings")};
    QStringList tables;
    for (const auto& table : (*store)->schema().tables()) {
        if (roots.contains(table.root->name())) {
            tables.append(table.name);
        }
    }
    return tables;
}

// The child: loads the library the parent made and measures it.
int measureLoad(const QString& directory)
{
    UserDefaults defaults(QDir(directory).filePath(QStringLiteral("defaults.ini")));
    const double before = residentMegabytes("VmRSS:");
    auto manager = makeManager(defaults);
    QElapsedTimer timer;
    timer.start();
    auto loaded = load(*manager);
    const qint64 loadNanoseconds = timer.nsecsElapsed();
    if (!loaded) {
        std::fprintf(stderr, "Cannot load the library: %s\n", qUtf8Printable(loaded.error().debugDescription()));
        return 1;
    }
    const double peak = residentMegabytes("VmHWM:");
    const double held = residentMegabytes("VmRSS:") - before;

    qint64 rows = 0;
    const qint64 sqliteNanoseconds =
        readWithSqlite(NVLLibraryManager::libraryDatabaseFileURL().toLocalFile(), loadedTables(), rows);
    if (sqliteNanoseconds <= 0) {
        return 1;
    }
    std::printf("%lld rows read by SQLite\n", static_cast<long long>(rows));
    std::printf("load %.1f ms, sqlite %.1f ms\n", loadNanoseconds / 1e6, sqliteNanoseconds / 1e6);
    std::printf("ratio load %.2f\n", static_cast<double>(loadNanoseconds) / static_cast<double>(sqliteNanoseconds));
    std::printf("memory load-peak-mb %.1f (%.1f before the load)\n", peak, before);
    std::printf("memory held-mb %.1f\n", held);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Nivolo"));
    if (argc == 3 && qstrcmp(argv[1], "--load") == 0) {
        return measureLoad(QString::fromLocal8Bit(argv[2]));
    }
    const int feeds = argc > 1 ? QByteArray(argv[1]).toInt() : 20;
    const int itemsPerFeed = argc > 2 ? QByteArray(argv[2]).toInt() : 5000;

    QTemporaryDir directory;
    // The child inherits the container.
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    {
        UserDefaults defaults(directory.filePath(QStringLiteral("defaults.ini")));
        auto manager = makeManager(defaults);
        if (auto loaded = load(*manager); !loaded) {
            std::fprintf(stderr, "Cannot create the library: %s\n", qUtf8Printable(loaded.error().debugDescription()));
            return 1;
        }
        const double before = residentMegabytes("VmRSS:");
        if (!populateLibrary(*manager, feeds, itemsPerFeed)) {
            return 1;
        }
        QCoreApplication::processEvents();
        const double populatePeak = residentMegabytes("VmHWM:") - before;
        std::printf("library: %d feeds x %d items\n", feeds, itemsPerFeed);
        std::printf("memory populate-kb-per-item %.2f\n", populatePeak * 1024.0 / (double(feeds) * itemsPerFeed));
        std::fflush(stdout);
        // Closed as at quit: the load is that of the next start.
        std::optional<Result<void>> closed;
        manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
        while (!closed) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (!*closed) {
            std::fprintf(stderr, "Cannot close the library: %s\n", qUtf8Printable(closed->error().debugDescription()));
            return 1;
        }
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--load"), directory.path()});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit) {
        return 1;
    }
    return child.exitCode();
}

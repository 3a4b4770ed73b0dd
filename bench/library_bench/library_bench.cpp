// Adding an item on top of a feed and validating a feed, at two feed sizes and against plain
// SQLite; adding 1,000 items to a feed in one undo group, against the same without undo; adding
// 4,000 items one by one with a save after each, against the same saved once. Prints
// "ratio NAME VALUE" and "memory NAME MEGABYTES" lines; run by hand.
#include "../common/ResidentMemory.h"

#include "model/NVLLibraryObject.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

struct Library {
    std::shared_ptr<nvl::PersistentStore> store;
    std::unique_ptr<nvl::ManagedObjectContext> context;
    NVLFeed* feed = nullptr;
};

Library makeLibrary(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model, int itemCount)
{
    Library library;
    library.store = nvl::PersistentStore::open(path, model).value();
    library.context =
        std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    library.context->setPersistentStore(library.store);
    library.feed = library.context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    for (int position = 0; position < itemCount; ++position) {
        auto* item = library.context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
        item->setTitle(QStringLiteral("Item %1").arg(position));
        item->setDescriptionText(QStringLiteral("A description of item %1.").arg(position));
        library.feed->addItemsObject(item);
    }
    library.feed->updateItemsOrder();
    if (auto saved = library.context->save(); !saved) {
        qFatal("%s", qPrintable(saved.error().debugDescription()));
    }
    // The log of the first save is copied back before anything is timed: otherwise the store's
    // checkpoint of it falls inside one measurement or the other, as the machine's timing has it.
    sqlite3* database = nullptr;
    sqlite3_open(path.toUtf8().constData(), &database);
    sqlite3_busy_timeout(database, 10000);
    if (sqlite3_exec(database, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr) != SQLITE_OK) {
        qFatal("The log of the new library cannot be copied back: %s", sqlite3_errmsg(database));
    }
    sqlite3_close(database);
    return library;
}

// Best of a few runs, in milliseconds.
template <class Function>
double bestOf(int runs, Function&& function)
{
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        function();
        best = std::min(best, timer.nsecsElapsed() / 1e6);
    }
    return best;
}

double addOnTop(Library& library)
{
    return bestOf(3, [&library] {
        library.feed->addNewItemAsDraft(false);
        (void)library.context->save();
    });
}

double validateFeed(Library& library)
{
    return bestOf(3, [&library] { library.feed->validate(); });
}

double sqliteReorder(const QString& path, int rowCount)
{
    sqlite3* database = nullptr;
    sqlite3_open(path.toUtf8().constData(), &database);
    sqlite3_exec(database, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;", nullptr, nullptr, nullptr);
    sqlite3_exec(database, "CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT, itemOrder INTEGER)", nullptr,
                 nullptr, nullptr);
    sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(database, "INSERT INTO item (title, itemOrder) VALUES (?, ?)", -1, &insert, nullptr);
    for (int row = 0; row < rowCount; ++row) {
        sqlite3_bind_text(insert, 1, "Item", -1, SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, row);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    int shift = 0;
    const double milliseconds = bestOf(3, [database, rowCount, &shift] {
        ++shift;
        sqlite3_exec(database, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* update = nullptr;
        sqlite3_prepare_v2(database, "UPDATE item SET itemOrder = ? WHERE id = ?", -1, &update, nullptr);
        for (int row = 1; row <= rowCount; ++row) {
            sqlite3_bind_int64(update, 1, row + shift);
            sqlite3_bind_int64(update, 2, row);
            sqlite3_step(update);
            sqlite3_reset(update);
        }
        sqlite3_finalize(update);
        sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    });
    sqlite3_close(database);
    return milliseconds;
}

// Adds 1,000 items to a fresh 5,000-item feed in one undo group (or with registration off): the time
// in milliseconds, and the growth of resident memory in MiB.
std::pair<double, double> addThousandItems(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model,
                                           bool registerUndo)
{
    Library library = makeLibrary(path, model, 5000);
    nvl::UndoManager undoManager;
    undoManager.setGroupsByEvent(false);
    library.context->setUndoManager(&undoManager);
    if (!registerUndo) {
        undoManager.disableUndoRegistration();
    }
    const double before = residentMegabytes("VmRSS:");
    QElapsedTimer timer;
    timer.start();
    undoManager.beginUndoGrouping();
    for (int count = 0; count < 1000; ++count) {
        library.feed->addNewItemAsDraft(false);
    }
    undoManager.endUndoGrouping();
    library.context->processPendingChanges();
    const double milliseconds = timer.nsecsElapsed() / 1e6;
    const double grown = residentMegabytes("VmRSS:") - before;
    library.context->setUndoManager(nullptr);
    return {milliseconds, grown};
}

// Adds 4,000 items one at a time on top of a fresh 5,000-item feed, as a person dropping items or a
// script adding them call by call does: with the save the application makes after each addition
// (and the event-loop turn before it), or with one save at the end. Milliseconds, median of five.
double addOneByOne(const QString& directory, const std::shared_ptr<nvl::ManagedObjectModel>& model, bool saveEach)
{
    QList<double> runs;
    for (int run = 0; run < 5; ++run) {
        const QString path = QStringLiteral("%1/one-by-one-%2-%3.sqlite").arg(directory).arg(saveEach).arg(run);
        Library library = makeLibrary(path, model, 5000);
        QElapsedTimer timer;
        timer.start();
        for (int count = 0; count < 4000; ++count) {
            library.feed->addNewItemAsDraft(false);
            if (saveEach) {
                library.context->processPendingChanges();
                (void)library.context->save();
            }
        }
        library.context->processPendingChanges();
        (void)library.context->save();
        runs.append(timer.nsecsElapsed() / 1e6);
        if (library.feed->items().size() != 9000) {
            qFatal("The additions did not all land.");
        }
    }
    std::sort(runs.begin(), runs.end());
    return runs.at(runs.size() / 2);
}

// The figures of additions on top, validation and undo.
void measureAddAndValidate(const QTemporaryDir& directory, const std::shared_ptr<nvl::ManagedObjectModel>& model,
                           QTextStream& out)
{
    Library small = makeLibrary(directory.filePath(QStringLiteral("small.sqlite")), model, 10000);
    Library large = makeLibrary(directory.filePath(QStringLiteral("large.sqlite")), model, 100000);

    const double addSmall = addOnTop(small);
    const double addLarge = addOnTop(large);
    out << "add-on-top 10000 items: " << addSmall << " ms, 100000 items: " << addLarge << " ms\n";
    out << "ratio add-on-top-scaling " << addLarge / addSmall << "\n";

    const double validateSmall = validateFeed(small);
    const double validateLarge = validateFeed(large);
    out << "validate 10000 items: " << validateSmall << " ms, 100000 items: " << validateLarge << " ms\n";
    out << "ratio validate-scaling " << validateLarge / validateSmall << "\n";

    const double sqlite = sqliteReorder(directory.filePath(QStringLiteral("plain.sqlite")), 10000);
    out << "sqlite reorder of 10000 rows: " << sqlite << " ms\n";
    out << "ratio add-on-top-vs-sqlite " << addSmall / sqlite << "\n";

    const auto [withUndo, undoMemory] =
        addThousandItems(directory.filePath(QStringLiteral("undo.sqlite")), model, true);
    const auto [withoutUndo, plainMemory] =
        addThousandItems(directory.filePath(QStringLiteral("plain-adds.sqlite")), model, false);
    out << "add 1000 items to 5000 in one undo group: " << withUndo << " ms (" << undoMemory
        << " MiB more), without undo: " << withoutUndo << " ms (" << plainMemory << " MiB more)\n";
    out << "ratio add-1000-undo " << withUndo / withoutUndo << "\n";
    out << "memory add-1000-undo-mb " << undoMemory << "\n";
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.*.info=false"));
    const auto model = NVLLibraryObject::loadLibraryModel().value();
    QTextStream out(stdout);
    // "library_bench add-4000" measures the one-by-one additions alone.
    if (argc < 2 || QByteArray(argv[1]) != "add-4000") {
        measureAddAndValidate(directory, model, out);
    }
    const double savedEach = addOneByOne(directory.path(), model, true);
    const double savedOnce = addOneByOne(directory.path(), model, false);
    out << "add 4000 items one by one to 5000: " << savedEach << " ms saving each, " << savedOnce
        << " ms saving once\n";
    out << "ratio add-4000-with-saves " << savedEach / savedOnce << "\n";
    return 0;
}

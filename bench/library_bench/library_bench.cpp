// Adding an item on top of a feed and validating a feed, at two feed sizes and against plain
// SQLite; adding 1,000 items to a feed in one undo group, against the same without undo; adding
// 4,000 items one by one with a save after each, against the same saved once, and what SQLite alone
// spends committing the rows of each such addition on its own. Prints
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
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUuid>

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

// SQLite alone writing, for each of 4,000 additions, the rows and history one addition on top of a
// 5,000-item feed saves (the item, its order row and three companions, the feed's row version, one
// transaction and five change rows: the same tables and indexes), committed one by one or all at
// once; milliseconds, medians of five. The saving connection never checkpoints (the store's
// checkpoint thread does that): what is left is the commit's own work.
std::pair<double, double> sqliteAdditionCommits(const QString& directory,
                                                const std::shared_ptr<nvl::ManagedObjectModel>& model)
{
    const QString library = QStringLiteral("%1/floor-library.sqlite").arg(directory);
    qint64 feedKey = 0;
    {
        Library made = makeLibrary(library, model, 5000);
        feedKey = made.feed->objectID().primaryKey();
    }
    const char* statements[] = {
        "INSERT INTO FeedItem_MAIN (Z_ENT, identifier, guid, isDraft, pubDate, feed, Z_ENT_feed) "
        "VALUES ('FeedItem', ?1, ?2, 0, ?3, ?4, 'Feed')",
        "INSERT INTO FeedItem_ORDER (Z_PK, Z_OPT, itemOrder, Z_POS_feed) VALUES (?5, 1, ?6, ?6)",
        "INSERT INTO ItemEnclosure (Z_ENT, Z_OPT, identifier, item) VALUES ('ItemEnclosure', 1, ?1, ?5)",
        "INSERT INTO ItemSettings (Z_ENT, Z_OPT, identifier, item) VALUES ('ItemSettings', 1, ?2, ?5)",
        "INSERT INTO WordPressItemAttributes (Z_ENT, Z_OPT, identifier, item) "
        "VALUES ('WordPressItemAttributes', 1, ?1 || ?2, ?5)",
        "UPDATE FolderItem_ORDER SET Z_OPT = Z_OPT + 1 WHERE Z_PK = ?4",
        "INSERT INTO Z_TRANSACTION (Z_TIMESTAMP, Z_BUNDLEID) VALUES (?3, 'library_bench')",
        "INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, Z_ENTITYPK) "
        "SELECT max(Z_PK), 0, 'FeedItem', ?5 FROM Z_TRANSACTION",
        "INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, Z_ENTITYPK) "
        "SELECT max(Z_PK), 0, 'ItemEnclosure', ?5 FROM Z_TRANSACTION",
        "INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, Z_ENTITYPK) "
        "SELECT max(Z_PK), 0, 'ItemSettings', ?5 FROM Z_TRANSACTION",
        "INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, Z_ENTITYPK) "
        "SELECT max(Z_PK), 0, 'WordPressItemAttributes', ?5 FROM Z_TRANSACTION",
        "INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, Z_ENTITYPK, Z_COLUMNS) "
        "SELECT max(Z_PK), 1, 'Feed', ?4, 'items' FROM Z_TRANSACTION",
    };
    const auto run = [&](int runIndex, bool commitEach) {
        const QString path = QStringLiteral("%1/floor-%2-%3.sqlite").arg(directory).arg(commitEach).arg(runIndex);
        QFile::copy(library, path);
        sqlite3* database = nullptr;
        sqlite3_open(path.toUtf8().constData(), &database);
        sqlite3_exec(database, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0",
                     nullptr, nullptr, nullptr);
        QList<sqlite3_stmt*> prepared;
        for (const char* sql : statements) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
                qFatal("%s: %s", sql, sqlite3_errmsg(database));
            }
            prepared.append(statement);
        }
        QElapsedTimer timer;
        timer.start();
        if (!commitEach) {
            sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        }
        for (int count = 1; count <= 4000; ++count) {
            const QByteArray first = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
            const QByteArray second = QUuid::createUuid().toByteArray(QUuid::WithoutBraces).toUpper();
            qint64 itemKey = 0;
            if (commitEach) {
                sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            }
            for (qsizetype index = 0; index < prepared.size(); ++index) {
                sqlite3_stmt* statement = prepared.at(index);
                const int parameters = sqlite3_bind_parameter_count(statement);
                for (int parameter = 1; parameter <= parameters; ++parameter) {
                    // "?N" is parameter N; the numbers a statement skips have no name.
                    if (!sqlite3_bind_parameter_name(statement, parameter)) {
                        continue;
                    }
                    switch (parameter) {
                    case 1:
                        sqlite3_bind_text(statement, parameter, first.constData(), int(first.size()), SQLITE_STATIC);
                        break;
                    case 2:
                        sqlite3_bind_text(statement, parameter, second.constData(), int(second.size()), SQLITE_STATIC);
                        break;
                    case 3:
                        sqlite3_bind_int64(statement, parameter, QDateTime::currentMSecsSinceEpoch());
                        break;
                    case 4:
                        sqlite3_bind_int64(statement, parameter, feedKey);
                        break;
                    case 5:
                        sqlite3_bind_int64(statement, parameter, itemKey);
                        break;
                    default:
                        sqlite3_bind_int64(statement, parameter, -count);
                    }
                }
                if (sqlite3_step(statement) != SQLITE_DONE) {
                    qFatal("%s", sqlite3_errmsg(database));
                }
                sqlite3_reset(statement);
                // The order row and the companions take the item's key, the first statement's row.
                if (index == 0) {
                    itemKey = sqlite3_last_insert_rowid(database);
                }
            }
            if (commitEach) {
                sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
            }
        }
        if (!commitEach) {
            sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
        }
        const double milliseconds = timer.nsecsElapsed() / 1e6;
        for (sqlite3_stmt* statement : std::as_const(prepared)) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(database);
        return milliseconds;
    };
    QList<double> each;
    QList<double> once;
    for (int runIndex = 0; runIndex < 5; ++runIndex) {
        each.append(run(runIndex, true));
        once.append(run(runIndex, false));
    }
    std::sort(each.begin(), each.end());
    std::sort(once.begin(), once.end());
    return {each.at(2), once.at(2)};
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
    // What a store that added nothing of its own to SQLite's work per save would reach: the saved-once
    // run plus what committing each addition on its own costs SQLite alone.
    const auto [sqliteEach, sqliteOnce] = sqliteAdditionCommits(directory.path(), model);
    out << "sqlite alone, the rows of 4000 additions: " << sqliteEach << " ms committed one by one, " << sqliteOnce
        << " ms in one commit\n";
    out << "ratio add-4000-sqlite-floor " << (savedOnce + sqliteEach - sqliteOnce) / savedOnce << "\n";
    return 0;
}

// Object store against the SQLite C API: inserting, fetching and saving one change with 100,000
// feed items of the library model. Prints "ratio NAME VALUE" per figure; every baseline is
// measured in the same run. Run by hand: store_bench [item count].

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreValue.h"

#include "../common/RawStoreDatabase.h"
#include "../common/ResidentMemory.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using namespace nvl;

namespace {

// Builds one list of item values and sends it down two paths: through a ManagedObjectContext into
// Store.sqlite, and through prepared SQLite statements into Raw.sqlite. The sections of main
// depend on their order: the fetches read what the inserts wrote, and the save test edits objects
// that the large fetch left in its context. Each ratio divides a store time by its baseline,
// except the save ratio, which compares a large context with a small one. At the end the program
// starts itself again with --fetch-memory, so that the memory figure comes from a process that did
// none of the earlier work.
struct ItemValues {
    QString title;
    QString descriptionText;
    QString author;
    QString guid;
    QUrl link;
    QUrl comments;
    QDateTime pubDate;
    bool isDraft = false;
    qint64 itemOrder = 0;
    QString sourceName;
    QString identifier;
};

// Everything derives from the index, so two runs with the same count produce equal values. The
// long description is built once and shared by all items through QString's implicit sharing, which
// keeps the list itself small.
QList<ItemValues> makeValues(int count)
{
    QList<ItemValues> values;
    values.reserve(count);
    const QString description = QString(1500, QLatin1Char('d'));
    for (int index = 0; index < count; ++index) {
        ItemValues item;
        // Index 42 gives "Item 00000042 ", 14 characters, then 46 times the letter t to reach 60.
        // The zero padding keeps titles in index order when sorted as text.
        item.title = QStringLiteral("Item %1 ").arg(index, 8, 10, QLatin1Char('0')).leftJustified(60, QLatin1Char('t'));
        item.descriptionText = description;
        item.author = QStringLiteral("author@example.com");
        item.guid = QStringLiteral("guid-%1").arg(index);
        item.link = QUrl(QStringLiteral("https://example.com/items/%1").arg(index));
        item.comments = QUrl(QStringLiteral("https://example.com/items/%1#comments").arg(index));
        item.pubDate = QDateTime::fromMSecsSinceEpoch(1700000000000LL + index * 1000LL, Qt::UTC);
        // Items 0, 7, 14 and so on are drafts, so the column holds both values.
        item.isDraft = index % 7 == 0;
        item.itemOrder = index;
        item.sourceName = QStringLiteral("Source");
        item.identifier = QStringLiteral("00000000-0000-0000-0000-%1").arg(index, 12, 10, QLatin1Char('0'));
        values.append(item);
    }
    return values;
}

// The same rows through the C API: same pragmas, tables and indexes, one prepared statement per
// table, one transaction.
double rawInsert(const QString& path, const StoreSchema& schema, const QList<ItemValues>& values)
{
    // Opened before the timer starts, so creating the file and its tables is not part of the
    // insert time.
    sqlite3* database = openRawStoreDatabase(path, schema);
    QElapsedTimer timer;
    timer.start();
    // Without an open transaction SQLite would commit after each statement, and the time would
    // mostly measure commits.
    sqlite3_exec(database, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // Rows whose order columns are kept apart go to their main and side tables.
    const auto tableNamed = [&schema](const char* name) {
        for (const StoreSchema::Table& table : schema.tables()) {
            if (table.name == QLatin1String(name)) {
                return table;
            }
        }
        // An unknown name gives an empty table description instead of an error.
        return StoreSchema::Table{};
    };
    const StoreSchema::Table folders = tableNamed("FolderItem");
    const StoreSchema::Table items = tableNamed("FeedItem");
    const auto run = [database](const QString& sql) {
        sqlite3_exec(database, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    };
    // The feed gets the fixed key 1. The item statement below writes 1 into its feed column as a
    // literal, and rawFetch selects by the same key.
    run(QStringLiteral("INSERT INTO %1 (Z_PK, Z_ENT, \"name\") VALUES (1, 'Feed', 'Feed')")
            .arg(StoreSchema::quote(folders.mainName)));
    run(QStringLiteral("INSERT INTO %1 (Z_PK, Z_OPT) VALUES (1, 1)").arg(StoreSchema::quote(folders.sideName)));
    sqlite3_stmt* item = nullptr;
    // Only question marks are numbered, not the literals for Z_ENT and feed. That is why
    // sourceName is parameter 11 and settings is 12 although feed stands between them, and why 18
    // columns need 16 bindings.
    sqlite3_prepare_v2(database,
                       QStringLiteral("INSERT INTO %1 (Z_PK, Z_ENT, \"identifier\", \"title\", \"descriptionText\", "
                                      "\"author\", \"guid\", \"link\", \"comments\", \"pubDate\", \"isDraft\", "
                                      "\"sourceName\", \"feed\", \"settings\", Z_FOLD_title, Z_FOLD_descriptionText, "
                                      "Z_FOLD_author, Z_FOLD_sourceName) VALUES (?, 'FeedItem', ?, ?, ?, ?, ?, "
                                      "?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)")
                           .arg(StoreSchema::quote(items.mainName))
                           .toUtf8()
                           .constData(),
                       -1, &item, nullptr);
    // Holds the second half of an item's row: the order columns, under the same Z_PK as the main
    // row.
    sqlite3_stmt* itemOrder = nullptr;
    sqlite3_prepare_v2(database,
                       QStringLiteral("INSERT INTO %1 (Z_PK, Z_OPT, \"itemOrder\", \"Z_POS_feed\") VALUES (?, 1, ?, ?)")
                           .arg(StoreSchema::quote(items.sideName))
                           .toUtf8()
                           .constData(),
                       -1, &itemOrder, nullptr);
    sqlite3_stmt* settings = nullptr;
    sqlite3_prepare_v2(
        database,
        "INSERT INTO \"ItemSettings\" (Z_PK, Z_ENT, Z_OPT, \"autoGeneratePubDate\", \"item\") VALUES (?, "
        "'ItemSettings', 1, 1, ?)",
        -1, &settings, nullptr);
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call. It is needed because utf8 is
    // destroyed when this lambda returns, before the statement is stepped.
    const auto bindText = [](sqlite3_stmt* statement, int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(statement, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    };
    for (int index = 0; index < values.size(); ++index) {
        const ItemValues& value = values.at(index);
        // Keys start at 1, so index 0 becomes key 1. The item, its side row and its settings row
        // all use this key, so the links between them are known without asking SQLite for the last
        // inserted row.
        const qint64 key = index + 1;
        // A statement that has been stepped must be reset before it accepts new bindings. Old
        // bindings survive a reset, but every parameter is bound again in each pass.
        sqlite3_reset(item);
        sqlite3_bind_int64(item, 1, key);
        bindText(item, 2, value.identifier);
        bindText(item, 3, value.title);
        bindText(item, 4, value.descriptionText);
        bindText(item, 5, value.author);
        bindText(item, 6, value.guid);
        bindText(item, 7, value.link.toString(QUrl::FullyEncoded));
        bindText(item, 8, value.comments.toString(QUrl::FullyEncoded));
        // Dates are stored as whole milliseconds since the epoch, which rawFetch turns back into a
        // QDateTime.
        sqlite3_bind_int64(item, 9, value.pubDate.toMSecsSinceEpoch());
        sqlite3_bind_int64(item, 10, value.isDraft ? 1 : 0);
        bindText(item, 11, value.sourceName);
        sqlite3_bind_int64(item, 12, key);
        // The store keeps a folded copy of each searchable text for insensitive matches: the
        // baseline writes the same columns, folded as the store folds them.
        bindText(item, 13, StoreValue::foldForSearch(value.title));
        bindText(item, 14, StoreValue::foldForSearch(value.descriptionText));
        bindText(item, 15, StoreValue::foldForSearch(value.author));
        bindText(item, 16, StoreValue::foldForSearch(value.sourceName));
        if (sqlite3_step(item) != SQLITE_DONE) {
            std::fprintf(stderr, "raw insert failed: %s\n", sqlite3_errmsg(database));
        }
        sqlite3_reset(itemOrder);
        sqlite3_bind_int64(itemOrder, 1, key);
        sqlite3_bind_int64(itemOrder, 2, value.itemOrder);
        // The item's position within the feed. It equals itemOrder here because makeValues numbers
        // the items in list order.
        sqlite3_bind_int64(itemOrder, 3, index);
        sqlite3_step(itemOrder);
        sqlite3_reset(settings);
        sqlite3_bind_int64(settings, 1, key);
        sqlite3_bind_int64(settings, 2, key);
        sqlite3_step(settings);
    }
    // The commit belongs to the measured time, as the context's save does on the other side.
    // Finalizing and closing come after the clock has been read.
    sqlite3_exec(database, "COMMIT", nullptr, nullptr, nullptr);
    const double elapsed = timer.nsecsElapsed() / 1e6;
    // All statements have to be finalized first, because sqlite3_close refuses to close a
    // connection that still has some.
    sqlite3_finalize(item);
    sqlite3_finalize(itemOrder);
    sqlite3_finalize(settings);
    sqlite3_close(database);
    return elapsed;
}

// Converts each column to a Qt value and keeps all rows until it returns, so the baseline also
// pays for decoding text, URLs and dates and for holding the result. A wrong row count is only
// reported; the time is returned regardless.
double rawFetch(const QString& path, int expected)
{
    sqlite3* database = nullptr;
    sqlite3_open(path.toUtf8().constData(), &database);
    QElapsedTimer timer;
    timer.start();
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(
        database,
        "SELECT Z_PK, Z_ENT, Z_OPT, \"identifier\", \"title\", \"descriptionText\", \"author\", \"guid\", "
        "\"link\", \"comments\", \"pubDate\", \"isDraft\", \"itemOrder\", \"sourceName\", \"feed\", "
        "\"settings\" FROM \"FeedItem\" WHERE \"feed\" = ? ORDER BY \"itemOrder\"",
        -1, &statement, nullptr);
    // Parameters are numbered from 1, whereas the result columns read below are numbered from 0.
    sqlite3_bind_int64(statement, 1, 1);
    QList<QList<QVariant>> rows;
    const auto text = [statement](int column) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QList<QVariant> row;
        row.reserve(16);
        // The column numbers follow the SELECT list, so link is 8, pubDate is 10 and settings is
        // 15. Changing the list means renumbering here.
        row << QVariant(sqlite3_column_int64(statement, 0)) << QVariant(text(1))
            << QVariant(sqlite3_column_int64(statement, 2)) << QVariant(text(3)) << QVariant(text(4))
            << QVariant(text(5)) << QVariant(text(6)) << QVariant(text(7)) << QVariant(QUrl(text(8)))
            << QVariant(QUrl(text(9)))
            << QVariant(QDateTime::fromMSecsSinceEpoch(sqlite3_column_int64(statement, 10), Qt::UTC))
            << QVariant(sqlite3_column_int64(statement, 11) != 0) << QVariant(sqlite3_column_int64(statement, 12))
            << QVariant(text(13)) << QVariant(sqlite3_column_int64(statement, 14))
            << QVariant(sqlite3_column_int64(statement, 15));
        rows.append(row);
    }
    const double elapsed = timer.nsecsElapsed() / 1e6;
    sqlite3_finalize(statement);
    sqlite3_close(database);
    if (rows.size() != expected) {
        std::fprintf(stderr, "raw fetch found %lld rows\n", static_cast<long long>(rows.size()));
    }
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // This branch returns before any benchmark starts, so the child process does not launch
    // another child.
    if (argc == 3 && qstrcmp(argv[1], "--fetch-memory") == 0) {
        // A fresh process: its peak is the context with every item and nothing else.
        auto model =
            ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json"));
        auto store = PersistentStore::open(QString::fromLocal8Bit(argv[2]), model.value());
        // VmRSS is the current size, taken before the context exists. VmHWM, read after the fetch,
        // is the highest size the process has reached, so it also covers memory already released
        // by then.
        const double before = residentMegabytes("VmRSS:");
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(store.value());
        FetchRequest request(QStringLiteral("FeedItem"));
        request.setSortDescriptors({{QStringLiteral("itemOrder"), true}});
        auto items = context.fetch(request);
        std::printf("memory peak-rss-mb %.1f (a fresh process holding %lld items; %.1f MB before the fetch)\n",
                    residentMegabytes("VmHWM:"), static_cast<long long>(items ? items->size() : 0), before);
        return 0;
    }
    // The save test below fetches 1,000 items and edits the one at index 500, so smaller counts
    // are raised to 1,000. Text that is not a number converts to 0 and ends up there too.
    const int count = argc > 1 ? std::max(1000, QString::fromLocal8Bit(argv[1]).toInt()) : 100000;
    QTemporaryDir directory;
    auto model = ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json"));
    if (!model) {
        std::fprintf(stderr, "%s\n", qPrintable(model.error().debugDescription()));
        return 1;
    }
    auto store = PersistentStore::open(directory.filePath(QStringLiteral("Store.sqlite")), *model);
    if (!store) {
        std::fprintf(stderr, "%s\n", qPrintable(store.error().debugDescription()));
        return 1;
    }
    // Built ahead of both inserts, so neither time includes making the values.
    const QList<ItemValues> values = makeValues(count);
    QTextStream out(stdout);

    // insert
    auto background = ManagedObjectContext::newBackgroundContext(*store);
    background->setName(QStringLiteral("NVLBackgroundContext"));
    double storeInsert = 0;
    ManagedObjectID feedID;
    // The block fills storeInsert and feedID by reference, and the code after it reads both, so it
    // must have finished before main goes on.
    background->performAndWait([&] {
        QElapsedTimer timer;
        timer.start();
        ManagedObject* feed = background->insertNewObject(QStringLiteral("Feed")).value();
        (void)feed->setValue(QStringLiteral("name"), QStringLiteral("Feed"));
        // The identifier is kept instead of the object because the fetch runs in another context,
        // after this one has been let go.
        feedID = feed->objectID();
        const EntityDescription& itemEntity = *(*model)->entityNamed(QStringLiteral("FeedItem"));
        // Looked up once by name and then used by index for every item, which keeps the name
        // search out of the loop.
        const int feedIndex = itemEntity.propertyNamed(QStringLiteral("feed"))->index();
        const int settingsIndex = itemEntity.propertyNamed(QStringLiteral("settings"))->index();
        for (const ItemValues& value : values) {
            ManagedObject* item = background->insertNewObject(QStringLiteral("FeedItem")).value();
            (void)item->setValue(QStringLiteral("identifier"), value.identifier);
            (void)item->setValue(QStringLiteral("title"), value.title);
            (void)item->setValue(QStringLiteral("descriptionText"), value.descriptionText);
            (void)item->setValue(QStringLiteral("author"), value.author);
            (void)item->setValue(QStringLiteral("guid"), value.guid);
            (void)item->setValue(QStringLiteral("link"), value.link);
            (void)item->setValue(QStringLiteral("comments"), value.comments);
            (void)item->setValue(QStringLiteral("pubDate"), value.pubDate);
            (void)item->setValue(QStringLiteral("isDraft"), value.isDraft);
            (void)item->setValue(QStringLiteral("itemOrder"), value.itemOrder);
            (void)item->setValue(QStringLiteral("sourceName"), value.sourceName);
            ManagedObject* settings = background->insertNewObject(QStringLiteral("ItemSettings")).value();
            item->setToOneObject(settingsIndex, settings);
            item->setToOneObject(feedIndex, feed);
        }
        // One save writes all objects, the counterpart of the baseline's single transaction. A
        // failure is printed, but the time is still recorded.
        if (auto saved = background->save(); !saved) {
            std::fprintf(stderr, "%s\n", qPrintable(saved.error().debugDescription()));
        }
        storeInsert = timer.nsecsElapsed() / 1e6;
    });
    background.reset();
    // The raw database is created from the store's own schema, so both sides fill the same tables
    // and indexes.
    const double rawInsertTime =
        rawInsert(directory.filePath(QStringLiteral("Raw.sqlite")), (*store)->schema(), values);
    out << "insert: store " << storeInsert << " ms, SQLite " << rawInsertTime << " ms (" << count << " items)\n";
    // Above 1 the store is slower: 3000 ms against 1500 ms gives 2.
    out << "ratio insert " << storeInsert / rawInsertTime << "\n";
    out.flush();

    // fetch
    ManagedObjectContext large(ManagedObjectContext::ConcurrencyType::MainQueue);
    large.setPersistentStore(*store);
    QElapsedTimer timer;
    timer.start();
    FetchRequest request(QStringLiteral("FeedItem"));
    request.setPredicate(Predicate::equal(QStringLiteral("feed"), QVariant::fromValue(feedID)));
    request.setSortDescriptors({{QStringLiteral("itemOrder"), true}});
    auto items = large.fetch(request);
    const double storeFetch = timer.nsecsElapsed() / 1e6;
    const double rawFetchTime = rawFetch(directory.filePath(QStringLiteral("Raw.sqlite")), count);
    out << "fetch: store " << storeFetch << " ms, SQLite " << rawFetchTime << " ms (" << (items ? items->size() : -1)
        << " objects)\n";
    out << "ratio fetch " << storeFetch / rawFetchTime << "\n";
    out.flush();

    // save-one
    const auto saveOne = [&](ManagedObjectContext& context, ManagedObject* object, int round) {
        QElapsedTimer saveTimer;
        saveTimer.start();
        (void)object->setValue(QStringLiteral("title"), QStringLiteral("Changed %1").arg(round));
        (void)context.save();
        return saveTimer.nsecsElapsed() / 1e6;
    };
    ManagedObjectContext small(ManagedObjectContext::ConcurrencyType::MainQueue);
    small.setPersistentStore(*store);
    FetchRequest smallRequest = request;
    // Only the copy is limited, so the small context holds the first 1,000 items of the same query
    // in the same order.
    smallRequest.setFetchLimit(1000);
    auto smallItems = small.fetch(smallRequest);
    // Medians of alternating rounds, so that load on the machine hits both sides alike.
    constexpr int Rounds = 101;
    QList<double> largeTimes;
    QList<double> smallTimes;
    for (int round = 0; round < Rounds; ++round) {
        // With the default count this edits index 50,000 of the large context, while the next line
        // edits index 500 of the small one.
        largeTimes.append(saveOne(large, items->at(count / 2), round));
        smallTimes.append(saveOne(small, smallItems->at(500), round));
    }
    std::sort(largeTimes.begin(), largeTimes.end());
    std::sort(smallTimes.begin(), smallTimes.end());
    const double largeSave = largeTimes.at(Rounds / 2);
    const double smallSave = smallTimes.at(Rounds / 2);
    out << "save-one (median): " << count << "-object context " << largeSave << " ms, 1,000-object context "
        << smallSave << " ms\n";
    // Close to 1 means that saving one change costs the same however many objects the context
    // holds.
    out << "ratio save-one " << largeSave / smallSave << "\n";
    // The child writes to the same standard output, so text still in this buffer would otherwise
    // appear after the child's line.
    out.flush();
    // Waits for the child to end, which keeps the temporary folder in place while the child reads
    // the store. The two arguments and the program name make the argc of 3 tested at the top of
    // main.
    QProcess::execute(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--fetch-memory"), directory.filePath(QStringLiteral("Store.sqlite"))});
    return 0;
}

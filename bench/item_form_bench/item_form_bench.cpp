// The item form's completion list for the author field of an item of a 20,000-item feed with 1 KB
// descriptions, asked in the item window's child context, against SQLite's C API selecting that
// column of the same rows in item order from the same file. Each figure is the median of five
// runs; prints "ratio NAME VALUE" lines. Run by hand.
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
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

// Both the number of items made and the base of the check in main, which expects ItemCount - 1 =
// 19,999 values from either side.
constexpr int ItemCount = 20000;
// An odd count gives the median one true middle run: with 5 values, index 5 / 2 = 2 of the sorted
// list.
constexpr int Runs = 5;

std::unique_ptr<nvl::ManagedObjectContext> newContext(const std::shared_ptr<nvl::PersistentStore>& store)
{
    auto context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    context->setPersistentStore(store);
    return context;
}

void makeLibrary(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model)
{
    // The store and context live only inside this function. The timed functions open the file
    // again, so they see only what the save at the end has written.
    auto store = nvl::PersistentStore::open(path, model).value();
    auto context = newContext(store);
    auto* library = context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
    auto* root = context->insertNewObject<NVLRootFolder>(NVLRootFolder::entityName());
    library->setRootFolder(root);
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->setName(QStringLiteral("Large"));
    (void)root->insertChild(feed, 0);
    const QString description = QString(1024, QLatin1Char('x'));
    for (int position = 0; position < ItemCount; ++position) {
        auto* item = context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
        item->setTitle(QStringLiteral("Item %1").arg(position));
        item->setDescriptionText(description);
        item->setAuthor(QStringLiteral("author%1@example.org").arg(position % 50));
        item->setItemOrder(position);
        feed->addItemsObject(item);
    }
    if (!context->save()) {
        qFatal("The library could not be saved.");
    }
}

double median(QList<double> values)
{
    // The list was passed by value, so sorting leaves the caller's runs in their order. It must
    // not be empty.
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The window's road: a fresh library context, the item in a child context, its completions.
double completions(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model, qsizetype& count)
{
    // A new store and context for every call, so no objects loaded by an earlier run are still
    // registered in the context.
    auto store = nvl::PersistentStore::open(path, model).value();
    auto main = newContext(store);
    nvl::FetchRequest request(NVLFeedItem::entityName());
    // Ascending item order with a limit of one picks the item made at position 0.
    request.setFetchLimit(1);
    request.setSortDescriptors({{QStringLiteral("itemOrder"), true}});
    auto* original = static_cast<NVLFeedItem*>(main->fetch(request).value().first());
    // Declared after main, so it is destroyed first and its parent outlives it.
    nvl::ManagedObjectContext child(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    child.setParentContext(main.get());
    auto* item = static_cast<NVLFeedItem*>(child.existingObjectWithID(original->objectID()).value());
    (void)item->feed();
    // The feed was read once before the clock starts, so whatever that first read costs stays out
    // of the figure.
    QElapsedTimer timer;
    timer.start();
    const auto list = item->completionsForKeyPath(QStringLiteral("author"));
    const double elapsed = double(timer.nsecsElapsed());
    // No list counts as 0, which the check in main then rejects.
    count = list ? list->size() : 0;
    return elapsed;
}

// SQLite's C API: the column of the feed's other rows in item order.
double nativeSelect(const QString& path, qsizetype& count)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    // The file holds one feed, so the feed of whichever row the subquery meets will do. Leaving
    // out key 1 drops one row, as the completions leave out the item being edited.
    const char* sql = "SELECT m.author FROM FeedItem_MAIN m JOIN FeedItem_ORDER o ON o.Z_PK = m.Z_PK "
                      "WHERE m.feed = (SELECT feed FROM FeedItem_MAIN LIMIT 1) AND m.Z_PK != 1 "
                      "ORDER BY o.itemOrder, m.Z_PK";
    QElapsedTimer timer;
    // Preparing, stepping and finalizing are timed; opening and closing the database are not.
    timer.start();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, sql, -1, &statement, nullptr) != SQLITE_OK) {
        qFatal("%s", sqlite3_errmsg(database));
    }
    QStringList values;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // A NULL author gives a null pointer and is skipped, which would lower the count. The text
        // is copied into a QString because SQLite's buffer lasts only until the next step.
        if (const auto* text = sqlite3_column_text(statement, 0)) {
            values.append(QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    const double elapsed = double(timer.nsecsElapsed());
    sqlite3_close(database);
    count = values.size();
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QTemporaryDir directory;
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    const auto model = NVLLibraryObject::loadLibraryModel().value();
    const QString path = directory.filePath(QStringLiteral("large.sqlite"));
    makeLibrary(path, model);

    QList<double> ours;
    QList<double> native;
    // The two sides alternate, so a slow spell of the machine tends to touch both.
    for (int run = 0; run < Runs; ++run) {
        qsizetype listed = 0;
        qsizetype selected = 0;
        ours.append(completions(path, model, listed));
        native.append(nativeSelect(path, selected));
        // Equal counts show that both sides did the same amount of work, and that repeated authors
        // are not merged, as 50 distinct values would fail here.
        if (listed != ItemCount - 1 || selected != ItemCount - 1) {
            qFatal("Completions listed %lld, SQLite selected %lld values.", qint64(listed), qint64(selected));
        }
    }
    QTextStream out(stdout);
    // Both medians are in nanoseconds, so the unit cancels; above 1 the completions are slower
    // than plain SQLite. Dividing by 1e6 below gives milliseconds.
    out << "ratio completions " << median(ours) / median(native) << '\n';
    out << "ms completions " << median(ours) / 1e6 << '\n';
    out << "ms native-select " << median(native) / 1e6 << '\n';
    return 0;
}

// The items list over a feed of 100,000 items: selecting the feed until the list shows its first
// screen, against fetching all of them sorted through the store; and filtering by a word until
// the list is updated, against SQLite's own LIKE over the same columns. Each figure is the median
// of five runs; and each key of a word typed into the search of a 100-item feed until the list has
// painted again; and End pressed in the list of the 100,000-item feed until its last row has painted,
// against selecting the feed. Prints "ratio NAME VALUE" and "ms NAME VALUE" lines. Run by hand.
#include "../common/BenchEditorServices.h"
#include "app/NVLItemsController.h"
#include "appcore/ItemsListModel.h"
#include "appcore/ItemsListQuery.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLRootFolder.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>
#include <QTextStream>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace {

constexpr int ItemCount = 100000;
constexpr int Runs = 5;
const QString Word = QStringLiteral("lighthouse");

struct Library {
    std::shared_ptr<nvl::PersistentStore> store;
    std::unique_ptr<nvl::ManagedObjectContext> context;
    NVLLibrary* library = nullptr;
    NVLFeed* feed = nullptr;
};

std::unique_ptr<nvl::ManagedObjectContext> newContext(const std::shared_ptr<nvl::PersistentStore>& store)
{
    auto context = std::make_unique<nvl::ManagedObjectContext>(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    context->setPersistentStore(store);
    return context;
}

void makeLibrary(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model, int itemCount = ItemCount)
{
    auto store = nvl::PersistentStore::open(path, model).value();
    auto context = newContext(store);
    auto* library = context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
    auto* root = context->insertNewObject<NVLRootFolder>(NVLRootFolder::entityName());
    library->setRootFolder(root);
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->setName(QStringLiteral("Large"));
    (void)root->insertChild(feed, 0);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (int position = 0; position < itemCount; ++position) {
        auto* item = context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
        // One item in a hundred mentions the searched word, in various cases and accents.
        const QString topic = position % 100 == 0 ? QStringLiteral("The Lighthouse keeper") : QStringLiteral("Harbour");
        item->setTitle(QStringLiteral("%1 notes %2").arg(topic).arg(position));
        item->setDescriptionText(QStringLiteral("A description of item %1 in the harbour town.").arg(position));
        item->setAuthor(QStringLiteral("editor@example.org"));
        item->setPubDate(start.addSecs(-60 * position));
        item->setItemOrder(position);
        feed->addItemsObject(item);
    }
    if (!context->save()) {
        qFatal("The library could not be saved.");
    }
}

Library openLibrary(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model)
{
    Library library;
    library.store = nvl::PersistentStore::open(path, model).value();
    library.context = newContext(library.store);
    nvl::FetchRequest request(NVLLibrary::entityName());
    library.library = static_cast<NVLLibrary*>(library.context->fetch(request).value().first());
    library.feed = static_cast<NVLFeed*>(library.library->rootFolder()->orderedChildren().first());
    return library;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// A search is read on a worker: the events go on until its rows are in place.
void waitForRows(const NVLItemsController& list)
{
    while (list.listModel()->isQueryRunning()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// The items list of the window: from selecting the feed until it has painted its first screen.
double selectFeed(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model, const QString& search)
{
    Library library = openLibrary(path, model);
    NVLItemsController list(library.library, benchEditorServices());
    list.resize(900, 800);
    list.show();
    list.setSearchString(search);
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    list.setSelectedFeed(library.feed);
    waitForRows(list);
    if (qEnvironmentVariableIsSet("ITEMS_LIST_BENCH_STEPS")) {
        QTextStream(stderr) << "selected " << timer.nsecsElapsed() / 1e6 << " ms, rows " << list.listModel()->rowCount()
                            << "\n";
    }
    list.listView()->viewport()->repaint();
    QCoreApplication::processEvents();
    const double elapsed = double(timer.nsecsElapsed());
    if (list.listModel()->rowCount() == 0) {
        qFatal("The list showed nothing.");
    }
    return elapsed;
}

// End pressed in the list just shown: from the key until the last row has painted, and the time
// the selection of the feed took before it.
std::pair<double, double> jumpToEnd(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model)
{
    Library library = openLibrary(path, model);
    NVLItemsController list(library.library, benchEditorServices());
    list.resize(900, 800);
    list.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    list.setSelectedFeed(library.feed);
    list.listView()->viewport()->repaint();
    QCoreApplication::processEvents();
    const double select = double(timer.nsecsElapsed());
    QListView* view = list.listView();
    view->setFocus();
    timer.restart();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    view->viewport()->repaint();
    QCoreApplication::processEvents();
    const double end = double(timer.nsecsElapsed());
    const QModelIndex last = view->model()->index(view->model()->rowCount() - 1, 0);
    if (last.row() != ItemCount - 1 || view->currentIndex() != last ||
        !view->viewport()->rect().intersects(view->visualRect(last))) {
        qFatal("End did not show the last item.");
    }
    return {end, select};
}

double fetchAllSorted(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model)
{
    Library library = openLibrary(path, model);
    QElapsedTimer timer;
    timer.start();
    nvl::FetchRequest request(NVLFeedItem::entityName());
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue(library.feed->objectID())));
    request.setSortDescriptors(ItemsListQuery::effectiveItemsSortDescriptors(library.feed));
    const auto items = library.context->fetch(request);
    const double elapsed = double(timer.nsecsElapsed());
    if (!items || items->size() != ItemCount) {
        qFatal("The fetch did not answer every item.");
    }
    return elapsed;
}

// SQLite's own LIKE over the columns the search looks into, for the rows of the feed, counted
// and the first page read, as the list does.
double nativeLike(const QString& path)
{
    sqlite3* database = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr);
    QString table;
    sqlite3_stmt* tables = nullptr;
    sqlite3_prepare_v2(database, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'FeedItem%'", -1,
                       &tables, nullptr);
    while (sqlite3_step(tables) == SQLITE_ROW) {
        const QString name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0)));
        if (table.isEmpty() || name == QLatin1String("FeedItem") || name.endsWith(QLatin1String("_MAIN"))) {
            table = name;
        }
    }
    sqlite3_finalize(tables);
    const QString where = QStringLiteral("title LIKE ?1 OR author LIKE ?1 OR descriptionText LIKE ?1 OR "
                                         "sourceName LIKE ?1");
    const QString count = QStringLiteral("SELECT COUNT(*) FROM \"%1\" WHERE %2").arg(table, where);
    const QString page = QStringLiteral("SELECT * FROM \"%1\" WHERE %2 ORDER BY Z_PK LIMIT 200").arg(table, where);
    QElapsedTimer timer;
    timer.start();
    const QByteArray pattern = (QLatin1Char('%') + Word + QLatin1Char('%')).toUtf8();
    qint64 rows = 0;
    for (const QString& sql : {count, page}) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(database, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
            qFatal("%s", sqlite3_errmsg(database));
        }
        sqlite3_bind_text(statement, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
        }
        sqlite3_finalize(statement);
    }
    const double elapsed = double(timer.nsecsElapsed());
    sqlite3_close(database);
    if (rows == 0) {
        qFatal("The native search found nothing.");
    }
    return elapsed;
}

// Typing the word into the search of the items list of a 100-item feed, a key at a time: the
// milliseconds from each key until the list has painted, median of the keys of five words.
double searchKeys(const QString& path, const std::shared_ptr<nvl::ManagedObjectModel>& model)
{
    Library library = openLibrary(path, model);
    NVLItemsController list(library.library, benchEditorServices());
    list.resize(900, 800);
    list.show();
    list.setSelectedFeed(library.feed);
    QCoreApplication::processEvents();
    QList<double> keys;
    for (int run = 0; run < Runs; ++run) {
        list.setSearchString({});
        waitForRows(list);
        QCoreApplication::processEvents();
        for (qsizetype length = 1; length <= Word.size(); ++length) {
            QElapsedTimer timer;
            timer.start();
            list.setSearchString(Word.left(length));
            waitForRows(list);
            QCoreApplication::processEvents();
            list.listView()->viewport()->repaint();
            keys.append(double(timer.nsecsElapsed()));
        }
        if (list.listModel()->rowCount() == 0) {
            qFatal("The search found nothing.");
        }
    }
    return median(keys);
}

} // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir directory;
    qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
    nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
    const auto model = NVLLibraryObject::loadLibraryModel().value();
    const QString path = directory.filePath(QStringLiteral("large.sqlite"));
    makeLibrary(path, model);

    const QString smallPath = directory.filePath(QStringLiteral("small.sqlite"));
    makeLibrary(smallPath, model, 100);

    QList<double> select;
    QList<double> fetch;
    QList<double> search;
    QList<double> native;
    QList<double> end;
    QList<double> endSelect;
    for (int run = 0; run < Runs; ++run) {
        const auto [jump, selected] = jumpToEnd(path, model);
        end.append(jump);
        endSelect.append(selected);
        select.append(selectFeed(path, model, {}));
        fetch.append(fetchAllSorted(path, model));
        search.append(selectFeed(path, model, Word));
        native.append(nativeLike(path));
    }
    QTextStream out(stdout);
    out << "ratio select-feed " << median(select) / median(fetch) << '\n';
    out << "ratio search " << median(search) / median(native) << '\n';
    out << "ratio jump-to-end " << median(end) / median(endSelect) << '\n';
    out << "ms select-feed " << median(select) / 1e6 << '\n';
    out << "ms jump-to-end " << median(end) / 1e6 << '\n';
    out << "ms fetch-all-sorted " << median(fetch) / 1e6 << '\n';
    out << "ms search " << median(search) / 1e6 << '\n';
    out << "ms native-like " << median(native) / 1e6 << '\n';
    out << "ms search-key-100 " << searchKeys(smallPath, model) / 1e6 << '\n';
    return 0;
}

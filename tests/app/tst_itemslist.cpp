/*
 * Tests the items list, the sidebar, their drags and drops and the texts and pictures of their
 * rows against a real store. Before each test function or data row, init opens a new store with a
 * main context and an empty library; makeFeed then fills it, and most tests save before they build
 * a model. The models are checked through their roles, as a view would read them, and by signal
 * spies that tell precise changes from resets. Dates hang on the fixed Now, so results do not move
 * with the calendar.
 */
#include "../model/LibraryTestFixture.h"
#include "ModelOutline.h"

#include "app/ItemRowDelegate.h"
#include "app/NVLItemsController.h"
#include "appcore/ItemDisplayValues.h"
#include "appcore/ItemsListModel.h"
#include "appcore/ItemsListQuery.h"
#include "appcore/ItemsPasteboard.h"
#include "appcore/SidebarOutlineModel.h"
#include "appcore/SidebarRowValues.h"
#include "cloud/CloudSharing.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLPasteboard.h"
#include "model/NVLRootFolder.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWeblog.h"
#include "model/weblog/NVLWeblogEntry.h"
#include "platform/store/ManagedObjectContext.h"
#include "widgets/DragImages.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QListView>
#include <QLoggingCategory>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <memory>

namespace {

using ItemsListQuery::Filters;

// A Monday at noon in UTC. The expected weekdays, years and day searches below are worked out from
// it, so another value would break many data rows.
const QDateTime Now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), QTimeZone::utc());

// What makeFeed needs for one item. The defaults describe an ordinary item, so a short list such
// as {"a1", "", Now} gives one that is no draft and has been saved once.
struct ItemSpec {
    QString title;
    QString description;
    QDateTime pubDate;
    bool draft = false;
    bool savedOnce = true;
};

// Keeps the order of the list it is given, so comparing the result checks order as well as
// content.
QStringList titles(const QList<NVLFeedItem*>& items)
{
    QStringList result;
    for (const NVLFeedItem* item : items) {
        result.append(item->title());
    }
    return result;
}

// The titles of the rows, headers as "[title]".
QStringList rowTitles(const QAbstractItemModel& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row, 0);
        const QString text = index.data(Qt::DisplayRole).toString();
        result.append(index.data(ItemsListModel::IsHeaderRole).toBool() ? QLatin1Char('[') + text + QLatin1Char(']')
                                                                        : text);
    }
    return result;
}

// A PNG picture of one colour, side pixels square.
QByteArray pngOfSide(int side, const QColor& color)
{
    // The pixels of a new QImage are uninitialised until fill. PNG is lossless, so tests can later
    // compare a drawn pixel with exactly the colour given here.
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

} // namespace

class ItemsListTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first init, which takes its stores from this fixture.
    void initTestCase() { QVERIFY(m_fixture.setUp()); }

    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the objects of another.
    void init()
    {
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
        m_context = LibraryTestFixture::newMainContext(m_store);
        m_library = m_context->insertNewObject<NVLLibrary>(NVLLibrary::entityName());
        // makeFeed hangs its feeds under this root folder, so it has to exist before a test
        // creates one.
        auto* root = m_context->insertNewObject<NVLRootFolder>(NVLRootFolder::entityName());
        m_library->setRootFolder(root);
        QVERIFY(m_context->save());
    }

    void cleanup()
    {
        // The library belongs to the context, so the pointer is dropped first. The context goes
        // next, before the store it works on.
        m_library = nullptr;
        m_context.reset();
        m_store.reset();
    }

    // The list's query compiled to SQL gives what the same predicate gives in memory, for every
    // combination of filters, search text and order.
    void queryAgreesWithMemory_data()
    {
        QTest::addColumn<bool>("showDrafts");
        QTest::addColumn<bool>("errorsOnly");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<QStringList>("expected");

        // The titles in the feed's own order, leaving out "Never saved draft", which no row
        // expects even with drafts shown. The one draft comes first, so all.mid(1) is the list
        // with drafts hidden.
        const QStringList all{"Draft harbour", "Ferry timetable",  "Lighthouse open day", "Café Müller",
                              "100% sure",     "snake_case notes", "snakeXcase notes",    "Ｗｉｄｅ ｆｏｒｍｓ"};
        QTest::newRow("everything, manual order") << true << false << ""
                                                  << "" << true << all;
        QTest::newRow("drafts hidden") << false << false << ""
                                       << "" << true << all.mid(1);
        // By date the items lie 80, 70, 60, 40, 20, 3 and about 1 day before Now, which is almost
        // the reverse of the feed's order. A query that ignored the sort key would fail here.
        QTest::newRow("oldest first") << false << false << ""
                                      << "pubDate" << true
                                      << QStringList{"Ｗｉｄｅ ｆｏｒｍｓ", "snakeXcase notes", "snake_case notes",
                                                     "100% sure",           "Café Müller",      "Ferry timetable",
                                                     "Lighthouse open day"};
        QTest::newRow("newest first, title search") << true << false << "day"
                                                    << "pubDate" << false << QStringList{"Lighthouse open day"};
        QTest::newRow("any key: description") << true << false << "timetable"
                                              << "" << true << QStringList{"Ferry timetable"};
        // The words stand in the other order in the title, so they have to be looked for one by
        // one and not as a phrase.
        QTest::newRow("every word of one key") << true << false << "open lighthouse"
                                               << "" << true << QStringList{"Lighthouse open day"};
        QTest::newRow("case and diacritics ignored") << true << false << "CAFE muller"
                                                     << "title" << true << QStringList{"Café Müller"};
        QTest::newRow("diacritics and case in the search text") << true << false << "MÜLLER cafè"
                                                                << "" << true << QStringList{"Café Müller"};
        QTest::newRow("wide forms in the list") << true << false << "FORMS"
                                                << "" << true << QStringList{"Ｗｉｄｅ ｆｏｒｍｓ"};
        QTest::newRow("wide forms in the search text") << true << false << "ｗｉｄｅ"
                                                       << "" << true << QStringList{"Ｗｉｄｅ ｆｏｒｍｓ"};
        // Folding the wide letters also turns the wide underscore into a plain one. It has to
        // count as a literal after that folding too, or "snakeXcase notes" would match as well.
        QTest::newRow("wide underscore is literal") << true << false << "ＳＮＡＫＥ＿ｃａｓｅ"
                                                    << "" << true << QStringList{"snake_case notes"};
        QTest::newRow("percent is literal") << true << false << "100%"
                                            << "" << true << QStringList{"100% sure"};
        // In SQL LIKE an underscore stands for any one character, so an unescaped "snake_case"
        // would also find "snakeXcase notes" in this same feed.
        QTest::newRow("underscore is literal") << true << false << "snake_case"
                                               << "" << true << QStringList{"snake_case notes"};
        // A search text without a single word restricts nothing: the result is the same as for an
        // empty search.
        QTest::newRow("punctuation only matches all") << false << false << "?!"
                                                      << "" << true << all.mid(1);
        // The text is read as 14 June 2026 and compared with publication dates. The draft lies on
        // 13 June and the never saved one on 15 June, so neither side of the day leaks in.
        QTest::newRow("a day alone") << true << false << "June 14"
                                     << "" << true << QStringList{"Lighthouse open day"};
        QTest::newRow("errors only") << true << true << ""
                                     << "" << true << QStringList{"Ferry timetable"};
        // The filters narrow one another: the only item with errors is the ferry one, which does
        // not contain the word, so nothing is left.
        QTest::newRow("errors only and search") << true << true << "lighthouse"
                                                << "" << true << QStringList{};
    }

    void queryAgreesWithMemory()
    {
        QFETCH(bool, showDrafts);
        QFETCH(bool, errorsOnly);
        QFETCH(QString, search);
        QFETCH(QString, sortKey);
        QFETCH(bool, ascending);
        QFETCH(QStringList, expected);

        // The order here is the feed's order, and the code below relies on it: index 2 has to be
        // "Ferry timetable", the item that is given an error. The second item has
        // draftSavedFirstTime off and must stay out of every result.
        NVLFeed* feed = makeFeed(QStringLiteral("Harbour"),
                                 {{"Draft harbour", "", Now.addDays(-2), true, true},
                                  {"Never saved draft", "", Now, true, false},
                                  {"Ferry timetable", "The timetable changes", Now.addDays(-3)},
                                  {"Lighthouse open day", "Come along", QDateTime(QDate(2026, 6, 14), QTime(9, 0))},
                                  {"Café Müller", "", Now.addDays(-20)},
                                  {"100% sure", "", Now.addDays(-40)},
                                  {"snake_case notes", "", Now.addDays(-60)},
                                  {"snakeXcase notes", "", Now.addDays(-70)},
                                  {"Ｗｉｄｅ ｆｏｒｍｓ", "", Now.addDays(-80)}});
        // Noise that a pasted % or _ would match if it reached SQL as a pattern.
        makeFeed(QStringLiteral("Other"), {{"100 percent sure", "", Now}, {"snakeXcase", "", Now}});
        // An empty key stands for the feed's manual order, in which case the rows expect the items
        // just as listed above.
        feed->settings()->setItemsSortKey(sortKey);
        feed->settings()->setItemsSortAscending(ascending);
        QVERIFY(m_context->save());
        // As validation leaves them: the item entries name their objects.
        NVLFeedItem* ferry = feed->items().at(2);
        feed->setErrors(
            {{QStringLiteral("items"),
              QVariantList{QVariantMap{{QStringLiteral("objectID"), QVariant::fromValue(ferry->objectID())}}}}});

        Filters filters;
        filters.showDrafts = showDrafts;
        filters.showErrorsOnly = errorsOnly;
        filters.searchString = search;
        // The time and zone are passed in rather than read from the machine, so "June 14" resolves
        // to the same year whenever the test runs.
        const nvl::Predicate predicate = ItemsListQuery::predicate(feed, filters, Now, QTimeZone::utc());
        nvl::FetchRequest request(NVLFeedItem::entityName());
        request.setPredicate(predicate);
        // The order is not part of the predicate. It comes from the feed's settings and is handed
        // to the request separately.
        request.setSortDescriptors(ItemsListQuery::effectiveItemsSortDescriptors(feed));
        const auto fetched = m_context->fetch(request);
        // The error may only be read from a failed fetch, and the macro may evaluate its message
        // even on success, hence the condition inside it.
        QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().localizedDescription()));
        QStringList fromStore;
        for (nvl::ManagedObject* object : *fetched) {
            fromStore.append(static_cast<NVLFeedItem*>(object)->title());
        }
        QCOMPARE(fromStore, expected);

        // The same predicate in memory over every item of the library.
        QSet<QString> inMemory;
        // The context has items of both feeds registered, so this also proves that the predicate
        // itself keeps to one feed. Registered objects come in no useful order, which is why
        // titles are collected in a set.
        for (nvl::ManagedObject* object : m_context->registeredObjects()) {
            if (auto* item = dynamic_cast<NVLFeedItem*>(object); item && predicate.evaluate(*item)) {
                inMemory.insert(item->title());
            }
        }
        QCOMPARE(inMemory, QSet<QString>(expected.cbegin(), expected.cend()));
    }

    // A date typed without a year means the last such day; with words beside it, either matches.
    void searchedDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("day");
        // What remains of the text once the found date is cut out, with its spaces kept: "ferry 3
        // March 2024" leaves "ferry " with the trailing space.
        QTest::addColumn<QString>("rest");
        QTest::newRow("month day") << "June 14" << QDate(2026, 6, 14) << "";
        QTest::newRow("day month year") << "ferry 3 March 2024" << QDate(2024, 3, 3) << "ferry ";
        // 24 December 2026 is still ahead of Now, so the year before is taken. 14 June is already
        // past and stays in 2026.
        QTest::newRow("future moved back a year") << "December 24" << QDate(2025, 12, 24) << "";
        QTest::newRow("iso") << "2025-01-31 notes" << QDate(2025, 1, 31) << " notes";
        QTest::newRow("no date") << "lighthouse" << QDate() << "lighthouse";
    }

    void searchedDates()
    {
        QFETCH(QString, text);
        QFETCH(QDate, day);
        QFETCH(QString, rest);
        const auto found = ItemsListQuery::detectDate(text, Now, QTimeZone::utc());
        // An invalid QDate in the data row means that no date may be found at all.
        QCOMPARE(found.has_value(), day.isValid());
        if (found) {
            QCOMPARE(found->date.toTimeZone(QTimeZone::utc()).date(), day);
            // Checks position and length together: removing that span has to leave exactly the
            // expected rest. The copy is needed because remove changes the string it is called on.
            QCOMPARE(QString(text).remove(found->position, found->length), rest);
        }
    }

    // The list follows inserts, removals, moves and saves from another context with precise row
    // changes (never a reset); every row is known at once, its item read with a page around it.
    void itemsModelFollowsChanges()
    {
        QList<ItemSpec> specs;
        for (int i = 0; i < 10; ++i) {
            specs.append({QStringLiteral("Item %1").arg(i), {}, Now.addDays(-i)});
        }
        NVLFeed* feed = makeFeed(QStringLiteral("Paged"), specs);
        QVERIFY(m_context->save());
        ItemsListModel model(m_library);
        model.setClock([] { return Now; });
        // Smaller than the ten rows, so reading them all takes more than one page.
        model.setPageSize(4);
        // Watches the model's signals from here on and fails the test when rows are changed
        // without matching announcements, or when indexes contradict each other.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setQuery(feed, {});
        QCOMPARE(model.rowCount(), 10);
        QCOMPARE(model.totalItemCount(), 10);
        // Created after the first setQuery, so only what the later edits cause is counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);

        // Insert at the top, remove one, move one: rows follow without a reset.
        NVLFeedItem* added = feed->addNewItemAsDraft(false);
        added->setTitle(QStringLiteral("New"));
        // With "New" on top, index 3 is "Item 2", which goes. Index 5 is then "Item 5", since the
        // rows read New, 0, 1, 3, 4, 5.
        feed->removeAndDeleteItems({feed->items().at(3)});
        NVLFeedItem* last = feed->items().at(5);
        feed->removeItemsObject(last);
        // Put back at index 1, which gives New, 5, 0, 1, 3, 4, 6, 7, 8, 9. Taking an item out and
        // inserting it again has to reach the view as a move, which the moves spy confirms.
        feed->insertItemsObject(last, 1);
        feed->updateItemsOrder();
        QVERIFY(m_context->save());
        // Retried because the rows may catch up with the save only once the event loop runs.
        QTRY_COMPARE(rowTitles(model).mid(0, 4), (QStringList{"New", "Item 5", "Item 0", "Item 1"}));
        QCOMPARE(rowTitles(model), titles(feed->items()).mid(0, model.rowCount()));
        QCOMPARE(resets.size(), 0);
        QVERIFY(!moves.isEmpty());

        // A save of a background context, merged into the main one.
        std::unique_ptr<nvl::ManagedObjectContext> background =
            nvl::ManagedObjectContext::newBackgroundContext(m_store);
        // Objects belong to the context that read them, so only the identifier is carried over,
        // and the background context looks up its own copy of the feed.
        const nvl::ManagedObjectID feedID = feed->objectID();
        nvl::SaveNotification saved;
        background->performAndWait([&] {
            auto* otherFeed = static_cast<NVLFeed*>(*background->existingObjectWithID(feedID));
            // Done before the removal so that index 2 is still "Item 0". After "New" is deleted,
            // the renamed item is the second row, behind "Item 5".
            otherFeed->items().at(2)->setTitle(QStringLiteral("Renamed elsewhere"));
            otherFeed->removeAndDeleteItems({otherFeed->items().at(0)});
            otherFeed->updateItemsOrder();
            // The direct connection fills saved during save() itself. As performAndWait blocks
            // until the block is done, the local variable is complete when the merge below reads
            // it.
            connect(
                background.get(), &nvl::ManagedObjectContext::didSave, background.get(),
                [&saved](const nvl::SaveNotification& notification) { saved = notification; }, Qt::DirectConnection);
            QVERIFY(background->save());
        });
        m_context->mergeChangesFromContextDidSave(saved);
        QTRY_COMPARE(rowTitles(model).value(0), QStringLiteral("Item 5"));
        QCOMPARE(rowTitles(model).value(1), QStringLiteral("Renamed elsewhere"));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(model.totalItemCount(), 9);
    }

    // The search of a large feed is read on a worker: meanwhile the model answers with the rows it
    // had, and of queries asked one after another only the last one's rows are ever put in place.
    // A small feed's search is answered at once.
    void newestSearchWins()
    {
        NVLFeed* small = makeFeed(QStringLiteral("Small"), {{"Lighthouse", "", Now}, {"Harbour", "", Now}});
        QList<ItemSpec> specs;
        // Just above the limit, so that a search of this feed goes to the worker. The limit is
        // read from the model, and a new value there keeps the test valid.
        constexpr int Count = int(ItemsListModel::SearchAtOnceLimit) + 10;
        for (int i = 0; i < Count; ++i) {
            // Every tenth title says Lighthouse, while "ferry" appears only in the description of
            // number 7. The three searches below therefore give different lists, and a stale one
            // put in place would be noticed.
            specs.append({i % 10 == 0 ? QStringLiteral("Lighthouse %1").arg(i) : QStringLiteral("Harbour %1").arg(i),
                          i == 7 ? QStringLiteral("The ferry leaves") : QString(), Now.addDays(-i)});
        }
        NVLFeed* feed = makeFeed(QStringLiteral("Searched"), specs);
        QVERIFY(m_context->save());
        ItemsListModel model(m_library);
        model.setClock([] { return Now; });
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        Filters lighthouse;
        lighthouse.searchString = QStringLiteral("lighthouse");
        // Listing the feed without words comes first. The search after it then finds a feed whose
        // rows are already there, and is answered within the call.
        model.setQuery(small, {});
        model.setQuery(small, lighthouse);
        QVERIFY(!model.isQueryRunning());
        QCOMPARE(rowTitles(model), QStringList{"Lighthouse"});

        model.setQuery(feed, {});
        QVERIFY(!model.isQueryRunning());
        const QStringList all = rowTitles(model);
        QCOMPARE(all.size(), Count);

        // Every list the view was handed, from the resets and from the finished queries.
        QList<QStringList> shown;
        // Connected after the full list was set, so shown starts empty and collects only what the
        // searches put in place.
        connect(&model, &QAbstractItemModel::modelReset, &model, [&] { shown.append(rowTitles(model)); });
        QSignalSpy finished(&model, &ItemsListModel::queryFinished);
        Filters filters;
        // Each query is asked while the one before is still being read, which is the situation of
        // someone typing in the search field.
        for (const QString& text : {QStringLiteral("l"), QStringLiteral("light"), QStringLiteral("ferry")}) {
            filters.searchString = text;
            model.setQuery(feed, filters);
            QVERIFY(model.isQueryRunning());
            // The same feed's rows stay, whole and readable, until the search is done.
            QCOMPARE(model.rowCount(), Count);
            QCOMPARE(rowTitles(model), all);
            // The last row's item has to be readable too, so the old rows are still backed by
            // objects and are not just a count.
            QVERIFY(model.itemAtRow(Count - 1));
        }
        QTRY_VERIFY(!model.isQueryRunning());
        QCOMPARE(rowTitles(model), QStringList{"Harbour 7"});
        QCOMPARE(model.totalItemCount(), 1);
        // Nothing that arrives later undoes it.
        QTest::qWait(50);
        // Three queries but one queryFinished and one reset: the two overtaken searches neither
        // announce themselves nor touch the rows.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(shown, QList<QStringList>{QStringList{"Harbour 7"}});

        // A query without words wins over a search still being read.
        filters.searchString = QStringLiteral("lighthouse");
        model.setQuery(feed, filters);
        QVERIFY(model.isQueryRunning());
        // Needs no worker, so it takes effect within the call and the running search is given up.
        model.setQuery(feed, {});
        QVERIFY(!model.isQueryRunning());
        QTest::qWait(50);
        QCOMPARE(rowTitles(model), all);
        // Still one. Neither the abandoned search nor a query answered at once emits
        // queryFinished.
        QCOMPARE(finished.size(), 1);

        // Another feed's rows are not shown as this feed's while its search runs.
        NVLFeed* other = makeFeed(QStringLiteral("Other"), {{"Lighthouse elsewhere", "", Now}});
        QVERIFY(m_context->save());
        // This feed is tiny, but unlike the small one above it was not listed without words first,
        // and its search is not in place when the call returns. Until it is, the model has to be
        // empty and not keep the rows of the feed before.
        model.setQuery(other, filters);
        QCOMPARE(model.rowCount(), 0);
        QTRY_COMPARE(rowTitles(model), QStringList{"Lighthouse elsewhere"});
    }

    // A search read on a worker sees the context's unsaved changes, as the context's own reads do.
    void searchSeesUnsavedChanges_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("renamed to match")
            << "rename" << QStringList{"Lighthouse one", "Lighthouse tour", "Lighthouse two"};
        QTest::newRow("a match deleted") << "delete" << QStringList{"Lighthouse two"};
        QTest::newRow("a match added") << "insert" << QStringList{"Lighthouse new", "Lighthouse one", "Lighthouse two"};
        QTest::newRow("renamed away") << "rename away" << QStringList{"Lighthouse two"};
    }

    void searchSeesUnsavedChanges()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, expected);
        NVLFeed* feed = makeFeed(QStringLiteral("Unsaved"), {{"Lighthouse one", "", Now.addDays(-1)},
                                                             {"Harbour", "", Now.addDays(-2)},
                                                             {"Lighthouse two", "", Now.addDays(-3)}});
        QVERIFY(m_context->save());
        // A list taken before the change, so the indexes below refer to the three items as
        // created, whatever the change does to the feed.
        const QList<NVLFeedItem*> items = feed->items();
        if (change == QLatin1String("rename")) {
            items.at(1)->setTitle(QStringLiteral("Lighthouse tour"));
        } else if (change == QLatin1String("delete")) {
            feed->removeAndDeleteItems({items.at(0)});
        } else if (change == QLatin1String("insert")) {
            NVLFeedItem* added = feed->addNewItemAsDraft(false);
            added->setTitle(QStringLiteral("Lighthouse new"));
        } else {
            items.at(0)->setTitle(QStringLiteral("Harbour again"));
        }
        // Makes the context take note of the edits without saving them. The store still holds the
        // old titles, so a search that read only the store would return the wrong list.
        m_context->processPendingChanges();
        ItemsListModel model(m_library);
        model.setClock([] { return Now; });
        Filters filters;
        filters.searchString = QStringLiteral("lighthouse");
        model.setQuery(feed, filters);
        QTRY_VERIFY(!model.isQueryRunning());
        QStringList found = rowTitles(model);
        // The test is about which items match and not about their order; the expected lists are
        // alphabetical.
        found.sort();
        QCOMPARE(found, expected);
    }

    // A serial podcast with two seasons gets a header before each; one season gets none.
    void seasonSections()
    {
        NVLFeed* feed =
            makeFeed(QStringLiteral("Serial"),
                     {{"S1E1", "", Now.addDays(-10)}, {"S1E2", "", Now.addDays(-9)}, {"S2E1", "", Now.addDays(-2)}});
        feed->settings()->setUsePodcastsExtension(true);
        // Has to follow the switch: once it has run, the podcast attributes of the feed and its
        // items exist and can be filled in.
        feed->updateForFeedExtensions();
        QVERIFY(feed->podcastAttributes());
        feed->podcastAttributes()->setPodcastType(QStringLiteral("serial"));
        const QList<NVLFeedItem*> items = feed->items();
        // Season and episode by position in the feed. The titles repeat the same numbers, but
        // nothing is read from them.
        const QList<std::pair<int, int>> numbers{{1, 1}, {1, 2}, {2, 1}};
        for (int i = 0; i < items.size(); ++i) {
            QVERIFY(items.at(i)->podcastAttributes());
            items.at(i)->podcastAttributes()->setSeason(numbers.at(i).first);
            items.at(i)->podcastAttributes()->setEpisode(numbers.at(i).second);
            items.at(i)->podcastAttributes()->setEpisodeType(QStringLiteral("full"));
        }
        QVERIFY(m_context->save());
        ItemsListModel model(m_library);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setQuery(feed, {});
        // The newest season comes first, while the episodes within a season keep ascending order.
        // Headers take up rows of their own, so three items make five rows.
        QCOMPARE(rowTitles(model), (QStringList{"[Season 2]", "S2E1", "[Season 1]", "S1E1", "S1E2"}));
        // Row 2 is the "Season 1" header, which has no date label. Row 3 is its first episode,
        // labelled with its number because the podcast is serial.
        QCOMPARE(model.index(2).data(ItemsListModel::DateLabelRole).toString(), QString());
        QCOMPARE(model.index(3).data(ItemsListModel::DateLabelRole).toString(), QStringLiteral("Episode 1"));
        QVERIFY(!(model.flags(model.index(0)) & Qt::ItemIsSelectable));

        // Moving the last episode of season 2 into season 1 leaves one season: no headers.
        items.at(2)->podcastAttributes()->setSeason(1);
        items.at(2)->podcastAttributes()->setEpisode(3);
        QVERIFY(m_context->save());
        QTRY_COMPARE(rowTitles(model), (QStringList{"S1E1", "S1E2", "S2E1"}));
    }

    // Header rows and item rows each have one height, measured in the list's font: a larger font
    // gives every row of either kind its larger height at the next layout.
    void rowHeightsFollowTheFont()
    {
        NVLFeed* feed =
            makeFeed(QStringLiteral("Serial"), {{"S1E1", "", Now.addDays(-10)}, {"S2E1", "", Now.addDays(-2)}});
        feed->settings()->setUsePodcastsExtension(true);
        feed->updateForFeedExtensions();
        feed->podcastAttributes()->setPodcastType(QStringLiteral("serial"));
        const QList<NVLFeedItem*> items = feed->items();
        for (int i = 0; i < items.size(); ++i) {
            items.at(i)->podcastAttributes()->setSeason(i + 1);
            items.at(i)->podcastAttributes()->setEpisode(1);
        }
        QVERIFY(m_context->save());
        ItemsListModel model(m_library);
        model.setQuery(feed, {});
        // The height checks depend on this layout: rows 0 and 2 are headers, rows 1 and 3 are
        // items.
        QCOMPARE(rowTitles(model), (QStringList{"[Season 2]", "S2E1", "[Season 1]", "S1E1"}));
        QListView view;
        view.setModel(&model);
        // A view does not take ownership of its delegate, so the delegate gets the view as its
        // parent to be deleted with it.
        view.setItemDelegate(new ItemRowDelegate(&view));
        view.resize(400, 600);
        view.show();
        // Row rectangles are only meaningful once the view has been laid out on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const auto heights = [&view] {
            QList<int> result;
            for (int row = 0; row < view.model()->rowCount(); ++row) {
                // Measured from the view's actual layout and not from the delegate's size hint, so
                // a height kept from the old font would show up here.
                result.append(view.visualRect(view.model()->index(row, 0)).height());
            }
            return result;
        };
        const QList<int> before = heights();
        QCOMPARE(before.at(2), before.at(0));
        QCOMPARE(before.at(3), before.at(1));
        QVERIFY2(before.at(1) > before.at(0), qPrintable(QString::number(before.at(1))));
        QFont larger = view.font();
        larger.setPointSizeF(larger.pointSizeF() * 2);
        view.setFont(larger);
        // Changing the font only schedules a new layout, so the first comparison is retried. The
        // remaining rows are read after it has happened.
        QTRY_VERIFY(heights().at(0) > before.at(0));
        const QList<int> after = heights();
        QCOMPARE(after.at(2), after.at(0));
        QVERIFY2(after.at(1) > before.at(1), qPrintable(QString::number(after.at(1))));
        QCOMPARE(after.at(3), after.at(1));
    }

    // The sidebar mirrors the folder tree through inserts, removals and moves, in this context
    // and from another, and a rename is a data change only.
    void sidebarModelFollowsChanges()
    {
        NVLFolder* root = m_library->rootFolder();
        NVLFeed* a = makeFeed(QStringLiteral("A"), {});
        NVLFeed* b = makeFeed(QStringLiteral("B"), {});
        auto* folder = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
        folder->setName(QStringLiteral("Folder"));
        QVERIFY(root->insertChild(folder, 2));
        QVERIFY(m_context->save());
        SidebarOutlineModel model(m_library);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        // The outline writes a folder's children in brackets after its name; an empty folder shows
        // its name alone.
        QCOMPARE(outline(model), (QStringList{"A", "B", "Folder"}));
        // Folders only group feeds and cannot be selected, while the feeds themselves can.
        QVERIFY(!(model.flags(model.indexForItem(folder)) & Qt::ItemIsSelectable));
        QVERIFY(model.flags(model.indexForItem(a)) & Qt::ItemIsSelectable);

        // Inserting into the folder also takes the feed out of the root, which leaves B and
        // Folder. Moving index 0 to 1 then puts B last, giving "Folder(A)", "B".
        QVERIFY(folder->insertChild(a, 0));
        QVERIFY(root->moveChildAtIndex(0, 1));
        QVERIFY(m_context->save());
        QCOMPARE(outline(model), (QStringList{"Folder(A)", "B"}));

        QVERIFY(model.setData(model.indexForItem(b), QStringLiteral("B renamed"), Qt::EditRole));
        // A name of spaces alone is refused and the earlier one stays, as the outline below shows.
        QVERIFY(!model.setData(model.indexForItem(b), QStringLiteral("   "), Qt::EditRole));
        QVERIFY(m_context->save());
        QCOMPARE(outline(model), (QStringList{"Folder(A)", "B renamed"}));
        QVERIFY(!changed.isEmpty());

        std::unique_ptr<nvl::ManagedObjectContext> background =
            nvl::ManagedObjectContext::newBackgroundContext(m_store);
        const nvl::ManagedObjectID folderID = folder->objectID();
        nvl::SaveNotification saved;
        background->performAndWait([&] {
            auto* otherFolder = static_cast<NVLFolder*>(*background->existingObjectWithID(folderID));
            auto* c = background->insertNewObject<NVLFeed>(NVLFeed::entityName());
            c->setName(QStringLiteral("C"));
            // Index 1 is behind A, the folder's only child so far, hence "Folder(A,C)" after the
            // merge.
            QVERIFY(otherFolder->insertChild(c, 1));
            connect(
                background.get(), &nvl::ManagedObjectContext::didSave, background.get(),
                [&saved](const nvl::SaveNotification& notification) { saved = notification; }, Qt::DirectConnection);
            QVERIFY(background->save());
        });
        // Brings the other context's save into this one. The model listens to this context alone,
        // so it would learn nothing without the merge.
        m_context->mergeChangesFromContextDidSave(saved);
        m_context->processPendingChanges();
        QTRY_COMPARE(outline(model), (QStringList{"Folder(A,C)", "B renamed"}));

        // The folder is first taken out of its parent and then deleted. The feeds inside it
        // disappear from the outline with it.
        QVERIFY(root->removeChildAtIndex(0));
        QVERIFY(m_context->deleteObject(folder));
        QVERIFY(m_context->save());
        QCOMPARE(outline(model), (QStringList{"B renamed"}));
        QCOMPARE(resets.size(), 0);
    }

    // Drags in the sidebar as pasteboards: what each target takes, and what a drop does.
    void sidebarDrops()
    {
        NVLFolder* root = m_library->rootFolder();
        NVLFeed* a = makeFeed(QStringLiteral("A"), {{"a1", "", Now}, {"a2", "", Now}});
        NVLFeed* b = makeFeed(QStringLiteral("B"), {{"b1", "", Now}});
        auto* outer = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
        outer->setName(QStringLiteral("Outer"));
        auto* inner = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
        inner->setName(QStringLiteral("Inner"));
        QVERIFY(root->insertChild(outer, 2));
        QVERIFY(outer->insertChild(inner, 0));
        QVERIFY(m_context->save());
        SidebarOutlineModel model(m_library);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        using Kind = SidebarOutlineModel::DropKind;

        // mimeData hands the object to its caller, so it is held in a unique_ptr here.
        std::unique_ptr<QMimeData> feedDrag(model.mimeData({model.indexForItem(a)}));
        QVERIFY(feedDrag);
        QVERIFY(feedDrag->hasFormat(NVLPasteboard::FeedType));
        // An empty index stands for the root level, so a feed can be dropped there but not onto
        // another feed.
        QCOMPARE(model.dropKind(feedDrag.get(), {}), Kind::MoveFolderItem);
        QCOMPARE(model.dropKind(feedDrag.get(), model.indexForItem(b)), Kind::None);
        // Directly below itself: no change.
        QVERIFY(model.dropMimeData(feedDrag.get(), Qt::MoveAction, 1, 0, {}));
        QCOMPARE(outline(model), (QStringList{"A", "B", "Outer(Inner)"}));
        // Onto a folder row: appended after its last child.
        QVERIFY(model.dropMimeData(feedDrag.get(), Qt::MoveAction, -1, 0, model.indexForItem(outer)));
        QCOMPARE(outline(model), (QStringList{"B", "Outer(Inner,A)"}));
        QCOMPARE(outer->orderedChildren().last(), a);

        std::unique_ptr<QMimeData> folderDrag(model.mimeData({model.indexForItem(outer)}));
        // A folder may go neither onto itself nor into a folder it contains, since the tree would
        // then have a cycle.
        QCOMPARE(model.dropKind(folderDrag.get(), model.indexForItem(outer)), Kind::None);
        QCOMPARE(model.dropKind(folderDrag.get(), model.indexForItem(inner)), Kind::None);
        QCOMPARE(model.dropKind(folderDrag.get(), {}), Kind::MoveFolderItem);

        // Items of A onto A are refused; onto B they are copied to its top in dragged order.
        QMimeData itemsDrag;
        ItemsPasteboard::writeItems(itemsDrag, {a->items().at(1), a->items().at(0)});
        // The pasteboard keeps the dragged order, a2 before a1, although the feed holds them the
        // other way round.
        QCOMPARE(ItemsPasteboard::readItems(itemsDrag, m_context.get()), (QList{a->items().at(1), a->items().at(0)}));
        QCOMPARE(model.dropKind(&itemsDrag, model.indexForItem(a)), Kind::None);
        QCOMPARE(model.dropKind(&itemsDrag, model.indexForItem(outer)), Kind::None);
        // The copies go in front of b1 in dragged order, so B reads a2, a1, b1. A keeps both of
        // its items, which shows that they were copied and not moved.
        QVERIFY(model.dropMimeData(&itemsDrag, Qt::CopyAction, -1, 0, model.indexForItem(b)));
        QCOMPARE(titles(b->items()), (QStringList{"a2", "a1", "b1"}));
        QCOMPARE(titles(a->items()), (QStringList{"a1", "a2"}));

        // One XML file onto a folder imports it at the folder's end; two files or a text file never.
        QTemporaryDir files;
        const QString xml = files.filePath(QStringLiteral("feed.xml"));
        const QString text = files.filePath(QStringLiteral("notes.txt"));
        for (const QString& path : {xml, text}) {
            // Declared inside the loop so that each file is closed, and with that written out,
            // before a drop refers to it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(path == xml ? "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel/></rss>" : "plain");
        }
        QList<std::tuple<QUrl, NVLFolder*, int>> imported;
        // Records the request and imports nothing, so the folder keeps its two children. The index
        // can then be compared with its child count: 2, the place after Inner and A.
        model.setFeedFileImporter([&imported](const QUrl& url, NVLFolder* folder, int index) {
            imported.append({url, folder, index});
            return true;
        });
        QMimeData fileDrop;
        fileDrop.setUrls({QUrl::fromLocalFile(xml)});
        QVERIFY(model.dropMimeData(&fileDrop, Qt::CopyAction, -1, 0, model.indexForItem(outer)));
        QCOMPARE(imported.size(), 1);
        QCOMPARE(std::get<1>(imported.first()), outer);
        QCOMPARE(std::get<2>(imported.first()), int(outer->orderedChildren().size()));
        // Even two valid feed files are refused, so it is the number of files and not their kind
        // that decides here.
        fileDrop.setUrls({QUrl::fromLocalFile(xml), QUrl::fromLocalFile(xml)});
        QCOMPARE(model.dropKind(&fileDrop, {}), Kind::None);
        fileDrop.setUrls({QUrl::fromLocalFile(text)});
        QCOMPARE(model.dropKind(&fileDrop, {}), Kind::None);
    }

    // Drops on the items list: own items reorder, files and web addresses become drafts; folders
    // (alone or beside a file) and a drag of every item are refused.
    void listDrops()
    {
        NVLFeed* feed = makeFeed(QStringLiteral("A"), {{"a1", "", Now}, {"a2", "", Now}, {"a3", "", Now}});
        NVLFeed* other = makeFeed(QStringLiteral("B"), {{"b1", "", Now}});
        QVERIFY(m_context->save());
        using Drop = ItemsPasteboard::ListDrop;
        QMimeData own;
        ItemsPasteboard::writeItems(own, {feed->items().at(0)});
        // The third argument decides whether the feed's own items may be reordered: with false the
        // very same drag is refused.
        QCOMPARE(ItemsPasteboard::listDrop(own, feed, true, m_context.get()), Drop::Reorder);
        QCOMPARE(ItemsPasteboard::listDrop(own, feed, false, m_context.get()), Drop::None);
        QMimeData everything;
        // With every item being dragged there is none left to move them past, so this cannot be a
        // reorder.
        ItemsPasteboard::writeItems(everything, feed->items());
        QCOMPARE(ItemsPasteboard::listDrop(everything, feed, true, m_context.get()), Drop::None);
        QMimeData foreign;
        // The drag comes from another feed, and such items are refused in the list itself. The
        // sidebar is where they can be copied to a feed.
        ItemsPasteboard::writeItems(foreign, other->items());
        QCOMPARE(ItemsPasteboard::listDrop(foreign, feed, true, m_context.get()), Drop::None);

        QTemporaryDir files;
        const QString audio = files.filePath(QStringLiteral("episode.mp3"));
        QFile file(audio);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("ID3");
        // Closed so that the file exists on disk with its content when the drop is examined.
        file.close();
        QMimeData drop;
        drop.setUrls({QUrl::fromLocalFile(audio)});
        QCOMPARE(ItemsPasteboard::listDrop(drop, feed, true, m_context.get()), Drop::Files);
        // One folder spoils the whole drop: the audio file beside it is not accepted on its own.
        drop.setUrls({QUrl::fromLocalFile(audio), QUrl::fromLocalFile(files.path())});
        QCOMPARE(ItemsPasteboard::listDrop(drop, feed, true, m_context.get()), Drop::None);
        // Without a feed to receive it no drop is possible.
        QCOMPARE(ItemsPasteboard::listDrop(drop, nullptr, true, m_context.get()), Drop::None);

        QMimeData web;
        web.setUrls({QUrl(QStringLiteral("https://example.org/post")), QUrl(QStringLiteral("not a url"))});
        // One name per line, in the order of the addresses: the first line belongs to the first
        // address and the second line to the second.
        web.setData(ItemsPasteboard::URLNameType, "A post\nA title only");
        QCOMPARE(ItemsPasteboard::listDrop(web, feed, true, m_context.get()), Drop::WebAddresses);
        const QList<ItemsPasteboard::WebAddress> addresses = ItemsPasteboard::webAddresses(web);
        QCOMPARE(addresses.size(), 2);
        QCOMPARE(addresses.at(0).title, QStringLiteral("A post"));
        QCOMPARE(addresses.at(0).url, QUrl(QStringLiteral("https://example.org/post")));
        QCOMPARE(addresses.at(1).title, QStringLiteral("A title only"));
        // An entry that is no web address is kept with its title and an empty address rather than
        // dropped, so titles and addresses stay in step.
        QVERIFY(addresses.at(1).url.isEmpty());
    }

    void displayValues_data()
    {
        QTest::addColumn<QDateTime>("pubDate");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        const QString british = QStringLiteral("en_GB");
        QTest::newRow("no date") << QDateTime() << british << "--";
        // One hour before noon, so still on the same calendar day.
        QTest::newRow("today") << Now.addSecs(-3600) << british << "Today";
        // Near days go by their weekday: 18 June is the Thursday after Monday the 15th, and three
        // days back is Friday the 12th.
        QTest::newRow("three days ahead: weekday") << Now.addDays(3) << british << "Thursday";
        // Seven days on is a Monday again, so a weekday would be ambiguous and the date is shown
        // instead.
        QTest::newRow("a week ahead: day and month") << Now.addDays(7) << british << "22 June";
        QTest::newRow("three weeks ahead: day and month") << Now.addDays(21) << british << "6 July";
        // The year appears only when it differs from that of Now; 22 June and 6 July above do
        // without it.
        QTest::newRow("a year ahead") << Now.addYears(1) << british << "15 Jun 2027";
        QTest::newRow("three days ago: weekday") << Now.addDays(-3) << british << "Friday";
        QTest::newRow("three weeks ago: day and month") << Now.addDays(-21) << british << "25 May";
        QTest::newRow("last year") << Now.addYears(-1) << british << "15 Jun 2025";
        // Each locale's own order and punctuation.
        QTest::newRow("German day and month") << Now.addDays(-21) << "de_DE"
                                              << "25. Mai";
        QTest::newRow("German last year") << Now.addYears(-1).addDays(-7) << "de_DE"
                                          << "8. Juni 2025";
        QTest::newRow("German weekday") << Now.addDays(-3) << "de_DE"
                                        << "Freitag";
        QTest::newRow("American day and month") << Now.addDays(-21) << "en_US"
                                                << "May 25";
        QTest::newRow("American last year") << Now.addYears(-1) << "en_US"
                                            << "Jun 15, 2025";
    }

    void displayValues()
    {
        QFETCH(QDateTime, pubDate);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // Time, zone and locale are all given here, so neither the machine's clock nor its
        // settings can change the expected text.
        ItemDisplayValues::Context context;
        context.now = Now;
        context.zone = QTimeZone::utc();
        context.locale = QLocale(locale);
        QCOMPARE(ItemDisplayValues::pubDateString(pubDate, context), expected);
    }

    void titlesSummariesAndCounts()
    {
        NVLFeed* feed = makeFeed(
            QStringLiteral("Episodic"),
            {{"  Spaced title  ", "<p>Spaced title</p><p>Second paragraph</p>", Now}, {"Bonus", "", Now.addDays(-30)}});
        // Surrounding spaces are cut from the title that is shown, while the item keeps its title
        // as typed.
        QCOMPARE(ItemDisplayValues::titleForPreview(feed->items().at(0)), QStringLiteral("Spaced title"));
        feed->items().at(0)->setTitle(QStringLiteral("Spaced title"));
        // The description as plain text begins with the title. That repetition is left out and the
        // second paragraph remains.
        QCOMPARE(ItemDisplayValues::summaryForList(feed->items().at(0)), QStringLiteral("Second paragraph"));
        // The list's rows keep their summaries, and each edit of what they are made of shows.
        ItemsListModel model(m_library);
        model.setQuery(feed, {});
        // Asks the model anew at each call. None of the edits below is saved, so a summary the
        // model has kept must be given up as soon as the title or the text changes.
        const auto rowSummary = [&model] { return model.index(0).data(ItemsListModel::SummaryRole).toString(); };
        QCOMPARE(rowSummary(), QStringLiteral("Second paragraph"));
        feed->items().at(0)->setTitle(QStringLiteral("Spaced"));
        // Only as much as the title says is cut: from "Spaced title Second paragraph" the shorter
        // title "Spaced" leaves "title Second paragraph".
        QCOMPARE(rowSummary(), QStringLiteral("title Second paragraph"));
        feed->items().at(0)->setDescriptionText(QStringLiteral("<p>Spaced <b>out</b></p>"));
        QCOMPARE(rowSummary(), QStringLiteral("out"));
        feed->settings()->setUsePodcastsExtension(true);
        feed->updateForFeedExtensions();
        feed->podcastAttributes()->setPodcastType(QStringLiteral("episodic"));
        NVLFeedItem* first = feed->items().at(0);
        // The podcast summary goes before the description and is shown as it is. Emptied again
        // below, it no longer counts.
        first->podcastAttributes()->setSummary(QStringLiteral("The episode's own summary"));
        QCOMPARE(rowSummary(), QStringLiteral("The episode's own summary"));
        first->podcastAttributes()->setSummary(QString());
        first->setTitle(QStringLiteral("Spaced title"));
        first->podcastAttributes()->setEpisode(12);
        // The episode number is put in front of the item's own title. A podcast title set on the
        // item replaces the whole, number included, as the next check shows.
        QCOMPARE(ItemDisplayValues::titleForPreview(first), QStringLiteral("12. Spaced title"));
        first->podcastAttributes()->setTitle(QStringLiteral("Podcast title"));
        QCOMPARE(ItemDisplayValues::titleForPreview(first), QStringLiteral("Podcast title"));
        NVLFeedItem* bonus = feed->items().at(1);
        bonus->podcastAttributes()->setEpisodeType(QStringLiteral("bonus"));
        ItemDisplayValues::Context context;
        context.now = Now;
        context.zone = QTimeZone::utc();
        context.locale = QLocale(QLocale::English, QLocale::UnitedKingdom);
        // In an episodic podcast a bonus item shows its date, here 30 days before Now, followed by
        // its kind. A no-break space keeps the bullet and the word together.
        QCOMPARE(ItemDisplayValues::episodeNumberOrDate(bonus, context), QStringLiteral("16 May •\u00a0Bonus"));
        bonus->podcastAttributes()->setEpisodeType(QStringLiteral("trailer"));
        bonus->podcastAttributes()->setSeason(2);
        // A trailer in an episodic podcast shows its kind alone; the season set just before is
        // ignored until the podcast becomes serial.
        QCOMPARE(ItemDisplayValues::episodeNumberOrDate(bonus, context), QStringLiteral("Trailer"));
        feed->podcastAttributes()->setPodcastType(QStringLiteral("serial"));
        QCOMPARE(ItemDisplayValues::episodeNumberOrDate(bonus, context), QStringLiteral("Season 2"));
        // Zero gives an empty string, so a feed without unpublished items has no number to show.
        QCOMPARE(ItemDisplayValues::unpublishedItemsCountString(0), QString());
        QCOMPARE(ItemDisplayValues::unpublishedItemsCountString(1234, QLocale(QLocale::English)),
                 QStringLiteral("1,234"));
        // The newest item is dated exactly Now, and that does not count as scheduled: a date has
        // to be later.
        QVERIFY(!ItemDisplayValues::containsItemsScheduledToBePublished(feed, context));
    }

    void sectionTitles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("podcast");
        QTest::addColumn<QString>("title");
        // The part before the dash is the season, with 9999 for none. The part after it tells a
        // trailer section, 99, from an ordinary one, 49. Outside podcasts the name is not looked
        // at and the title is "Items".
        QTest::newRow("season") << "0002-49" << true << "Season 2";
        QTest::newRow("season trailer") << "0003-99" << true << "Season 3 Trailer";
        QTest::newRow("no season") << "9999-49" << true << "Episodes";
        QTest::newRow("trailer without season") << "9999-99" << true << "Trailer";
        QTest::newRow("not a podcast") << "0002-49" << false << "Items";
    }

    void sectionTitles()
    {
        QFETCH(QString, name);
        QFETCH(bool, podcast);
        QFETCH(QString, title);
        QCOMPARE(ItemsListQuery::sectionTitle(name, podcast), title);
    }

    // The icon a feed row shows, from the switches, the feed's pictures and the icon view's width.
    void sidebarIcons_data()
    {
        using Kind = SidebarRowValues::IconKind;
        QTest::addColumn<bool>("podcast");
        QTest::addColumn<int>("artworkSide"); // 0: none
        QTest::addColumn<int>("siteIconSide");
        QTest::addColumn<bool>("showSiteIcon");
        QTest::addColumn<bool>("showPodcastIcon");
        QTest::addColumn<int>("iconSide");
        // An int because the enumeration is not registered as a type for test data. The model's
        // role is read as an int as well.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("artwork, podcast icons on")
            << true << 300 << 32 << true << true << 24 << int(Kind::Artwork) << "Icon for “Show”";
        // With podcast icons off the artwork is passed over even though it is there, and the site
        // icon is next in line.
        QTest::newRow("artwork, only site icons on")
            << true << 300 << 32 << true << false << 24 << int(Kind::SiteIcon) << "Icon for “Show”";
        // A picture of 16 pixels would have to be enlarged for a view of 24, so the standard image
        // is taken. The next row shows that an equal width is enough.
        QTest::newRow("site icon narrower than the view")
            << true << 0 << 16 << true << true << 24 << int(Kind::PodcastTemplate) << "Podcast Icon";
        QTest::newRow("site icon as wide as the view")
            << false << 0 << 24 << true << true << 24 << int(Kind::SiteIcon) << "Icon for “Show”";
        QTest::newRow("both switches off")
            << true << 300 << 32 << false << false << 24 << int(Kind::PodcastTemplate) << "Podcast Icon";
        QTest::newRow("plain feed without pictures")
            << false << 0 << 0 << true << true << 16 << int(Kind::FeedTemplate) << "Feed Icon";
    }

    void sidebarIcons()
    {
        QFETCH(bool, podcast);
        QFETCH(int, artworkSide);
        QFETCH(int, siteIconSide);
        QFETCH(bool, showSiteIcon);
        QFETCH(bool, showPodcastIcon);
        QFETCH(int, iconSide);
        QFETCH(int, kind);
        QFETCH(QString, label);
        NVLFeed* feed = makeFeed(QStringLiteral("Show"), {});
        // Only podcast feeds are given podcast attributes. Data rows with artwork therefore have
        // podcast set, as the artwork is stored in those attributes.
        if (podcast) {
            feed->settings()->setUsePodcastsExtension(true);
            feed->updateForFeedExtensions();
            QVERIFY(feed->podcastAttributes());
        }
        QVERIFY(m_context->save());
        SidebarOutlineModel model(m_library);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Set before any picture exists, so the row has to start with the standard image of the
        // feed's kind, whichever switches are on.
        model.setIconOptions(showSiteIcon, showPodcastIcon, iconSide);
        // Used again after the pictures arrive. That works because only the row's data changes and
        // no row is inserted or moved.
        const QModelIndex row = model.indexForItem(feed);
        const int templateKind =
            int(podcast ? SidebarRowValues::IconKind::PodcastTemplate : SidebarRowValues::IconKind::FeedTemplate);
        QCOMPARE(row.data(SidebarOutlineModel::IconKindRole).toInt(), templateKind);

        // The pictures arrive later (a refresh): the row follows.
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        if (artworkSide > 0) {
            feed->podcastAttributes()->setCachedImageData(pngOfSide(artworkSide, Qt::red));
        }
        if (siteIconSide > 0) {
            feed->settings()->setCachedIconData(pngOfSide(siteIconSide, Qt::green));
        }
        QVERIFY(m_context->save());
        if (artworkSide > 0 || siteIconSide > 0) {
            QVERIFY(!changed.isEmpty());
        }
        QCOMPARE(row.data(SidebarOutlineModel::IconKindRole).toInt(), kind);
        QCOMPARE(row.data(Qt::AccessibleDescriptionRole).toString(), label);
        const QIcon icon = row.data(Qt::DecorationRole).value<QIcon>();
        const QImage drawn = icon.pixmap(iconSide, iconSide).toImage();
        QVERIFY(!drawn.isNull());
        // Only real pictures have a known colour to compare; the standard images are just checked
        // to exist.
        if (kind == int(SidebarRowValues::IconKind::Artwork) || kind == int(SidebarRowValues::IconKind::SiteIcon)) {
            // The picture itself, its corners rounded off.
            const QColor colour =
                kind == int(SidebarRowValues::IconKind::Artwork) ? QColor(Qt::red) : QColor(Qt::green);
            QCOMPARE(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), colour);
            // The corner may keep a trace of colour from smoothing, so nearly transparent is
            // enough.
            QVERIFY(drawn.pixelColor(0, 0).alpha() < 64);
        }
    }

    // The marks of a feed row besides its icon: the sharing badge and the error messages.
    void sidebarRowMarks()
    {
        NVLFeed* feed = makeFeed(QStringLiteral("Shared"), {{"One", "Text", Now}});
        QVERIFY(m_context->save());
        SidebarOutlineModel model(m_library);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QModelIndex row = model.indexForItem(feed);
        QCOMPARE(row.data(SidebarOutlineModel::SharingRole).toInt(), int(SidebarRowValues::Sharing::None));
        // An invalid value, as opposed to zero, says that no publishing is under way.
        QVERIFY(!row.data(SidebarOutlineModel::PublishProgressRole).isValid());

        using namespace nvl::cloud::sharing;
        // The zone built here keeps its default owner, which means the user's own share. Only the
        // owner name decides between the two kinds of sharing, as the second record shows.
        feed->setCloudShareData(
            shareRecord(shareZoneID(feed->identifier()), feed->identifier(), feed->name()).encodedSystemFields());
        QVERIFY(m_context->save());
        QCOMPARE(row.data(SidebarOutlineModel::SharingRole).toInt(), int(SidebarRowValues::Sharing::SharedByUser));
        nvl::cloud::RecordZoneID otherZone = shareZoneID(feed->identifier());
        otherZone.ownerName = QStringLiteral("bob");
        feed->setCloudShareData(shareRecord(otherZone, feed->identifier(), feed->name()).encodedSystemFields());
        QVERIFY(m_context->save());
        QCOMPARE(row.data(SidebarOutlineModel::SharingRole).toInt(), int(SidebarRowValues::Sharing::SharedWithUser));
        QVERIFY(row.data(Qt::ToolTipRole).toString().contains(QStringLiteral("Shared with you")));
        // Data that cannot be read as a share counts as not shared. The role is read without a
        // save, so it follows the pending value.
        feed->setCloudShareData("not a share");
        QCOMPARE(row.data(SidebarOutlineModel::SharingRole).toInt(), int(SidebarRowValues::Sharing::None));

        // The feed's own messages (an empty channel has some), and no count while the items are fine.
        feed->validate();
        // Kept as the base line: once an item fails, its message has to be added behind these, and
        // these have to stay the same.
        const QStringList own = row.data(SidebarOutlineModel::ErrorMessagesRole).toStringList();
        QVERIFY(!own.join(QLatin1Char(' ')).contains(QStringLiteral("item")));
        NVLFeedItem* item = feed->items().first();
        // Emptying both title and description makes the item fail validation. It is one item
        // however many fields are wrong, hence "1 item has errors."
        item->setTitle(QString());
        item->setDescriptionText(QString());
        feed->validate();
        const QStringList messages = row.data(SidebarOutlineModel::ErrorMessagesRole).toStringList();
        QCOMPARE(messages, own + QStringList{QStringLiteral("1 item has errors.")});
    }

    // A screen reader hears what the rows show by colour and badge: an item's draft and its errors,
    // a feed's errors; the feed tree's header, which Qt's accessibility lists though it is hidden,
    // is named for what it holds.
    void rowsSayTheirState()
    {
        // The fourth value marks the second item as a draft. It has text like the first, so being
        // a draft is the only state it should announce.
        NVLFeed* feed = makeFeed(QStringLiteral("Harbour"), {{"Fine", "Text", Now}, {"Unsent", "Text", Now, true}});
        QVERIFY(m_context->save());
        ItemsListModel items(m_library);
        items.setQuery(feed, {});
        SidebarOutlineModel sidebar(m_library);
        const QModelIndex feedRow = sidebar.indexForItem(feed);
        QVERIFY(feedRow.data(Qt::AccessibleTextRole).toString().startsWith(QStringLiteral("Feed “Harbour”")));
        // Looks a row up by its title, so the checks do not depend on the order of the list. An
        // unknown title gives an empty text.
        const auto rowText = [&items](const QString& title) {
            for (int row = 0; row < items.rowCount(); ++row) {
                if (items.index(row).data(Qt::DisplayRole).toString() == title) {
                    return items.index(row).data(Qt::AccessibleTextRole).toString();
                }
            }
            return QString();
        };
        QVERIFY2(!rowText(QStringLiteral("Fine")).contains(QStringLiteral("Draft")), qPrintable(rowText("Fine")));
        QVERIFY2(rowText(QStringLiteral("Unsent")).endsWith(QStringLiteral(", Draft")), qPrintable(rowText("Unsent")));

        NVLFeedItem* broken = feed->items().first();
        broken->setTitle(QString());
        broken->setDescriptionText(QString());
        feed->validate();
        QVERIFY(!broken->errors().isEmpty());
        QString brokenText;
        for (int row = 0; row < items.rowCount(); ++row) {
            // The item has lost its title, so rowText cannot find it and the row is recognised by
            // its object instead.
            if (items.index(row).data(ItemsListModel::ObjectRole).value<nvl::ManagedObject*>() == broken) {
                brokenText = items.index(row).data(Qt::AccessibleTextRole).toString();
            }
        }
        QVERIFY2(brokenText.contains(QStringLiteral(", Error: ")), qPrintable(brokenText));
        QVERIFY2(feedRow.data(Qt::AccessibleTextRole).toString().contains(QStringLiteral("has errors")),
                 qPrintable(feedRow.data(Qt::AccessibleTextRole).toString()));

        QTreeView tree;
        tree.setModel(&sidebar);
        tree.setHeaderHidden(true);
        tree.show();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&tree);
        QVERIFY(accessible);
        // The children include header cells as well as rows, so the header is found by its role
        // and not by a fixed position.
        for (int child = 0; child < accessible->childCount(); ++child) {
            QAccessibleInterface* cell = accessible->child(child);
            if (cell->role() == QAccessible::ColumnHeader) {
                QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("Feeds"));
            }
        }
    }

    // When the removal question offers to delete weblog posts, and which posts those are.
    void weblogPostRemoval_data()
    {
        QTest::addColumn<bool>("postsToWeblog");
        QTest::addColumn<QList<bool>>("drafts");
        // Runs parallel to drafts: entry i belongs to item i, and the two lists need the same
        // length.
        QTest::addColumn<QStringList>("postIDs"); // empty: no entry
        QTest::addColumn<bool>("offered");
        QTest::addColumn<QStringList>("deleted");
        QTest::newRow("posted items") << true << QList<bool>{false, false} << QStringList{"5", "6"} << true
                                      << QStringList{"5", "6"};
        // Only posts that exist are listed, but one of them is enough for the question to be
        // asked.
        QTest::newRow("an item never posted is skipped")
            << true << QList<bool>{false, false} << QStringList{"5", ""} << true << QStringList{"5"};
        QTest::newRow("drafts only") << true << QList<bool>{true} << QStringList{""} << false << QStringList{};
        QTest::newRow("a draft among items")
            << true << QList<bool>{true, false} << QStringList{"", "9"} << true << QStringList{"9"};
        // The two answers are independent: the identifiers are still collected when the feed does
        // not post, so the offer has to be checked before they are used.
        QTest::newRow("feed not posting")
            << false << QList<bool>{false} << QStringList{"5"} << false << QStringList{"5"};
    }

    void weblogPostRemoval()
    {
        QFETCH(bool, postsToWeblog);
        QFETCH(QList<bool>, drafts);
        QFETCH(QStringList, postIDs);
        QFETCH(bool, offered);
        QFETCH(QStringList, deleted);
        QList<ItemSpec> specs;
        for (bool draft : drafts) {
            specs.append({QStringLiteral("Item"), QStringLiteral("Text"), Now, draft});
        }
        NVLFeed* feed = makeFeed(QStringLiteral("Blog"), specs);
        feed->publishingSettings()->setPostToWeblog(postsToWeblog);
        const QList<NVLFeedItem*> items = feed->items();
        for (qsizetype i = 0; i < items.size(); ++i) {
            // An empty identifier leaves the item without any weblog entry, which is how one never
            // posted looks.
            if (!postIDs.at(i).isEmpty()) {
                auto* entry = m_context->insertNewObject<NVLWeblogEntry>(NVLWeblogEntry::entityName());
                // The entry is tied to both sides, to the feed's weblog and, two lines below, to
                // the item it was posted from.
                feed->publishingSettings()->weblog()->addEntriesObject(entry);
                entry->setPostID(postIDs.at(i));
                items.at(i)->setWeblogEntry(entry);
            }
        }
        QCOMPARE(NVLItemsController::offersWeblogPostDeletion(feed, items), offered);
        QCOMPARE(NVLItemsController::weblogPostIDs(items), deleted);
    }

    // Which picture an item's drag shows: its artwork, its feed's, the feed's site icon when it is
    // big enough, else the standard image of its feed's kind.
    void dragImageIcons_data()
    {
        using Source = DragImages::IconSource;
        QTest::addColumn<bool>("podcast");
        QTest::addColumn<int>("itemArtworkSide");
        QTest::addColumn<int>("feedArtworkSide");
        QTest::addColumn<int>("siteIconSide");
        QTest::addColumn<int>("source");
        QTest::newRow("the item's artwork") << true << 100 << 300 << 32 << int(Source::ItemArtwork);
        QTest::newRow("the feed's artwork") << true << 0 << 300 << 32 << int(Source::FeedArtwork);
        QTest::newRow("a site icon of 32") << false << 0 << 0 << 32 << int(Source::SiteIcon);
        // The smallest site icon used for a drag is 32 pixels, the height of one entry, so 16
        // falls back to the standard image of a plain feed.
        QTest::newRow("a site icon of 16 is too small") << false << 0 << 0 << 16 << int(Source::FeedImage);
        QTest::newRow("a podcast without pictures") << true << 0 << 0 << 0 << int(Source::PodcastImage);
    }

    void dragImageIcons()
    {
        QFETCH(bool, podcast);
        QFETCH(int, itemArtworkSide);
        QFETCH(int, feedArtworkSide);
        QFETCH(int, siteIconSide);
        QFETCH(int, source);
        NVLFeed* feed = makeFeed(QStringLiteral("Show"), {{"One", "Text", Now}});
        if (podcast) {
            feed->settings()->setUsePodcastsExtension(true);
            feed->updateForFeedExtensions();
        }
        NVLFeedItem* item = feed->items().first();
        // Item artwork is stored in the podcast attributes too, so data rows that give it a size
        // have podcast set.
        if (itemArtworkSide > 0) {
            item->podcastAttributes()->setCachedImageData(pngOfSide(itemArtworkSide, Qt::blue));
        }
        if (feedArtworkSide > 0) {
            feed->podcastAttributes()->setCachedImageData(pngOfSide(feedArtworkSide, Qt::red));
        }
        if (siteIconSide > 0) {
            feed->settings()->setCachedIconData(pngOfSide(siteIconSide, Qt::green));
        }
        QCOMPARE(int(DragImages::dragImageIconSource(item)), source);
        const QImage icon = DragImages::dragImageIcon(item);
        // Whatever the source measures, from 32 to 300 pixels here, the icon comes out in the one
        // size that the stack is laid out for.
        QCOMPARE(icon.size(), QSize(DragImages::IconSide, DragImages::IconSide));
        QVERIFY(icon.pixelColor(16, 16).alpha() == 255);
    }

    // Dragged items stack 37 pixels apart, each 256 by 32; a long drag shows its first few.
    void dragImageStacks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("height");
        QTest::newRow("one") << 1 << 32;
        // Entries of 32 pixels with gaps of 5: three of them take 3 × 37 − 5 = 106, since no gap
        // follows the last.
        QTest::newRow("three") << 3 << 106;
        // The height stops growing at MaximumShown entries, so the remaining ones add nothing to
        // the picture.
        QTest::newRow("many") << 40 << DragImages::MaximumShown * 37 - 5;
    }

    void dragImageStacks()
    {
        QFETCH(int, count);
        QFETCH(int, height);
        QList<DragImages::Entry> entries;
        for (int i = 0; i < count; ++i) {
            entries.append({QImage::fromData(pngOfSide(32, Qt::red)), QStringLiteral("A rather long title %1").arg(i)});
        }
        QPalette palette;
        // A colour set here rather than taken from the desktop, so the label's background can be
        // compared exactly.
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x30, 0x8c, 0xc6));
        const QImage stack = DragImages::stackedImage(entries, QFont(), palette).toImage();
        QCOMPARE(stack.size(), QSize(DragImages::Width, height));
        // The last shown item's icon, and the label beside it on the selection colour.
        const int top = height - DragImages::Height;
        QCOMPARE(stack.pixelColor(16, top + 16), QColor(Qt::red));
        // A few pixels inside the label's left edge, where the background should show and not yet
        // the text.
        QCOMPARE(stack.pixelColor(DragImages::IconSide + DragImages::Spacing + 3, top + 16), QColor(0x30, 0x8c, 0xc6));
        if (count > 1) {
            // Row 34 lies in the gap from 32 to 36, which has to stay transparent so that the
            // entries look separate.
            QCOMPARE(stack.pixelColor(16, DragImages::Height + 2).alpha(), 0); // the gap between two
        }
    }

private:
    // Adds a feed behind the root folder's present children and fills it. It does not save, so a
    // test that needs the store to know the feed saves afterwards. The context owns the feed that
    // is returned.
    NVLFeed* makeFeed(const QString& name, const QList<ItemSpec>& items)
    {
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->setName(name);
        NVLFolder* root = m_library->rootFolder();
        (void)root->insertChild(feed, root->orderedChildren().size());
        // A new item goes to the top of the feed, so the list is walked from its end. For {a1, a2}
        // first a2 is added and then a1 above it, and items() has the order of the list.
        for (qsizetype i = items.size() - 1; i >= 0; --i) {
            const ItemSpec& spec = items.at(i);
            NVLFeedItem* item = feed->addNewItemAsDraft(spec.draft);
            item->setTitle(spec.title);
            item->setDescriptionText(spec.description);
            item->setPubDate(spec.pubDate);
            item->setDraftSavedFirstTime(spec.savedOnce);
        }
        return feed;
    }

    LibraryTestFixture m_fixture;
    // Declared before the context, so that the context is also destroyed first when cleanup has
    // not run.
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    // Not owned: the object lives in m_context and the pointer is only good between init and
    // cleanup.
    NVLLibrary* m_library = nullptr;
};

int main(int argc, char* argv[])
{
    // Set before anything is created, so that informational messages from start-up are silenced
    // too. Warnings and errors still get through.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.*.info=false"));
    // A widget application, since several tests show views and draw pixmaps, and it has to exist
    // before any of them. The result of qExec becomes the exit code, zero when nothing failed.
    QApplication application(argc, argv);
    ItemsListTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_itemslist.moc"

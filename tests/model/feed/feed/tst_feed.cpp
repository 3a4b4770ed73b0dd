/*
 * Exercises feeds and their items against a real store: companions, ordering, limits, extension
 * switches, validation, undo and notifications. QtTest runs init and cleanup around each test
 * function and each data row, so a test works on the store and main context opened for it and
 * leaves no objects to the next one. Tests build a feed with newFeed, change it, save, and compare
 * what is in memory; several then open a second context on the same store, so that the result
 * comes from the saved data rather than from live objects. A recording publishing manager,
 * attached through the library manager or the store's owner services, shows which feeds were
 * recounted or scheduled.
 */
#include "../../LibraryTestFixture.h"

#include "library/NVLLibraryManager.h"
#include "model/LibraryLocations.h"
#include "model/NVLFolder.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLMediaChannelAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexFeedTextEntry.h"
#include "model/extensions/NVLPodcastIndexFunding.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feed/NVLSharedFeedAttributes.h"
#include "model/publishing/NVLPublishingManaging.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using nvl::ManagedObjectContext;

namespace {

// Records what feeds and items ask of the publishing manager.
class RecordingPublishingManager final : public NVLPublishingManaging {
public:
    void updateItemStatusForFeedIfNecessary(NVLFeed* feed) override { recounted.append(feed); }
    void updateScheduleForFeed(NVLFeed* feed) override { scheduled.append(feed); }

    // Both lists keep the order of the calls and repeat a feed asked for twice, so comparing with
    // a list of one feed also proves that there was just one call. The pointers are compared by
    // identity and not owned.
    QList<NVLFeed*> recounted;
    QList<NVLFeed*> scheduled;
};

} // namespace

// The store, the main context, the undo manager and the undoable helper come from the privately
// inherited fixture; the private slots are what QtTest finds and runs, in the order of their
// declaration.
class TestFeed final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void newFeedHasCompanions();
    void newItemsGoOnTopAndAreRenumbered();
    void hasItemsCountsUnsavedChanges();
    void additionsNumberOnlyTheAddedItems_data();
    void additionsNumberOnlyTheAddedItems();
    void itemLimit_data();
    void itemLimit();
    void copyOfItemIndex_data();
    void copyOfItemIndex();
    void extensionSwitchesSetFeedType_data();
    void extensionSwitchesSetFeedType();
    void extensionObjectsFollowSwitches();
    void switchingOffDiscardsExtensionValues();
    void nameFallsBackToChannelTitle();
    void folderMoveTakesSharedAttributesAlong();
    void autosaveFolder_data();
    void autosaveFolder();
    void cachedIconImage_data();
    void cachedIconImage();
    void preferredPreviewType_data();
    void preferredPreviewType();
    void categoryLookup_data();
    void categoryLookup();
    void duplicateGuids();
    void emptyGuidsAreNoDuplicates();
    void copyFromAnotherContextIsRefused();
    void libraryLoadValidatesAndRecountsFeeds();
    void savesValidateAndRecount();
    void checksAfterSavesMatchFullChecks_data();
    void checksAfterSavesMatchFullChecks();
    void patchedItemErrorsMatchFullChecks();
    void batchedChecksMatchFullyLoadedChecks();
    void undoOfDelete();
    void willBeDeletedNotification();

private:
    NVLFeed* newFeed();

    // Set up once in initTestCase and handed to openStore before each test, so it has to outlive
    // every store opened from it.
    LibraryTestFixture m_library;
};

void TestFeed::initTestCase()
{
    // Every validation of an incomplete feed logs its errors.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    // The conditional in the message keeps error() from being called on a successful result,
    // because the message can be evaluated even when the check passes.
    auto setUp = m_library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestFeed::init()
{
    QVERIFY(openStore(m_library));
}

void TestFeed::cleanup()
{
    closeStore();
}

NVLFeed* TestFeed::newFeed()
{
    // The feed is inserted but not saved. Tests that read it through another context, or that look
    // for the effects of a save, have to save m_context first.
    return m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
}

void TestFeed::newFeedHasCompanions()
{
    NVLFeed* feed = newFeed();
    QVERIFY(feed->channel());
    QVERIFY(feed->settings());
    QVERIFY(feed->publishingSettings());
    QVERIFY(feed->itemViewSettings());
    QVERIFY(feed->itemDefaultValues());
    QVERIFY(feed->itemViewSettings()->wordPressAttributes());

    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    // 36 characters are the 32 hex digits and four hyphens of a UUID written without braces. The
    // comparison with toUpper fails on any lowercase digit.
    QCOMPARE(item->guid().size(), 36);
    QCOMPARE(item->guid(), item->guid().toUpper());
    QVERIFY(!item->guidIsPermaLink());
    // The date is taken from the clock during the call, so a difference of up to a minute either
    // way is accepted instead of an exact time.
    QVERIFY(qAbs(item->pubDate().secsTo(QDateTime::currentDateTimeUtc())) < 60);
    QVERIFY(item->enclosure());
    QVERIFY(item->settings());
    QVERIFY(item->settings()->autoGeneratePubDate());
    QVERIFY(item->wordPressAttributes());
    // No extension is switched on for a new feed here, so the podcast and content objects are
    // missing, while the WordPress object is there from the start. extensionObjectsFollowSwitches
    // covers how the missing ones come and go.
    QVERIFY(!item->podcastAttributes());
    QVERIFY(!item->contentAttributes());
    QVERIFY(m_context->save());
}

void TestFeed::newItemsGoOnTopAndAreRenumbered()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* first = feed->addNewItemAsDraft(false);
    NVLFeedItem* second = feed->addNewItemAsDraft(true);
    NVLFeedItem* third = feed->addNewItemAsDraft(false);
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{third, second, first}));
    // Numbered below the items there, which keep theirs.
    QCOMPARE(first->itemOrder(), 0);
    QCOMPARE(second->itemOrder(), -1);
    QCOMPARE(third->itemOrder(), -2);
    QVERIFY(second->isDraft());

    feed->removeAndDeleteItems({second});
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{third, first}));
    // Removing numbers the remaining list by position, unlike adding: with third and first left,
    // first moves from 0 to 1. A test or caller that keeps an item's number across a removal would
    // hold a stale value.
    QCOMPARE(first->itemOrder(), 1);
    QVERIFY(m_context->save());
}

void TestFeed::hasItemsCountsUnsavedChanges()
{
    NVLFeed* feed = newFeed();
    // The second feed gets an item of its own, so an answer that counted items regardless of their
    // feed would show up once the first feed is empty.
    NVLFeed* other = newFeed();
    QVERIFY(!feed->hasItems());
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    other->addNewItemAsDraft(false);
    QVERIFY(feed->hasItems());
    QVERIFY(m_context->save());
    QVERIFY(feed->hasItems());
    feed->removeAndDeleteItems({item});
    // The deletion is still pending and the stored row still exists at this point, so the answer
    // has to take the unsaved deletion into account and not just count rows in the store.
    QVERIFY(!feed->hasItems());
    QVERIFY(other->hasItems());
    QVERIFY(m_context->save());
    QVERIFY(!feed->hasItems());
}

void TestFeed::additionsNumberOnlyTheAddedItems_data()
{
    // Items a, b, c saved with 0, 1, 2; then the additions n1, n2, ... in turn at the positions
    // given (-1: at the end, 0: the New Item path).
    QTest::addColumn<QList<int>>("positions");
    QTest::addColumn<QStringList>("order");
    // The items of before whose number changed.
    QTest::addColumn<QStringList>("renumbered");

    // Each addition takes the number below the lowest one: n1 gets -1, n2 gets -2 and n3 gets -3,
    // so a, b and c keep 0, 1 and 2 and their rows need no change.
    QTest::newRow("top") << QList<int>{0, 0, 0} << QStringList{"n3", "n2", "n1", "a", "b", "c"} << QStringList{};
    QTest::newRow("bottom") << QList<int>{-1, -1} << QStringList{"a", "b", "c", "n1", "n2"} << QStringList{};
    QTest::newRow("top and bottom") << QList<int>{-1, 0} << QStringList{"n2", "a", "b", "c", "n1"} << QStringList{};
    // No room between neighbours numbered 0 and 1: every item is numbered again.
    QTest::newRow("middle") << QList<int>{2} << QStringList{"a", "b", "n1", "c"} << QStringList{"c"};
    // In the row above, n1 goes between b (1) and c (2), where no whole number is free, so c moves
    // up while a and b keep 0 and 1. Here n1 is saved first with -1, then n2 goes between -1 and
    // 0; that pushes a, b and c off their old numbers, and all three count as renumbered.
    QTest::newRow("middle after top") << QList<int>{0, 1} << QStringList{"n1", "n2", "a", "b", "c"}
                                      << QStringList{"a", "b", "c"};
}

void TestFeed::additionsNumberOnlyTheAddedItems()
{
    QFETCH(QList<int>, positions);
    QFETCH(QStringList, order);
    QFETCH(QStringList, renumbered);
    const auto titles = [](const QList<NVLFeedItem*>& items) {
        QStringList result;
        for (const NVLFeedItem* item : items) {
            result.append(item->title());
        }
        return result;
    };

    NVLFeed* feed = newFeed();
    // Numbers by title, taken after the first save. Titles serve as keys because they are unique
    // within the test and can be compared with the expected lists in the data rows.
    QHash<QString, qint64> before;
    for (const QString& title : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        auto* item = m_context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
        item->setTitle(title);
        feed->addItemsObject(item);
    }
    feed->updateItemsOrder();
    QVERIFY(m_context->save());
    for (const NVLFeedItem* item : feed->items()) {
        before.insert(item->title(), item->itemOrder());
    }

    for (qsizetype addition = 0; addition < positions.size(); ++addition) {
        NVLFeedItem* item = nullptr;
        // Position 0 goes through addNewItemAsDraft, which inserts and numbers the item itself.
        // The other positions insert an item by hand and then need updateOrderOfAddedItems, which
        // numbers just the item passed to it where there is room.
        if (positions.at(addition) == 0) {
            item = feed->addNewItemAsDraft(false);
        } else {
            item = m_context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
            const int position = positions.at(addition);
            // A negative position becomes the current size, read before the insertion, so the item
            // lands behind the last one.
            feed->insertItemsObject(item, position < 0 ? feed->items().size() : position);
            feed->updateOrderOfAddedItems({item});
        }
        item->setTitle(QStringLiteral("n%1").arg(addition + 1));
        // Each addition saved, as the application does.
        QVERIFY(m_context->save());
    }
    QCOMPARE(titles(feed->items()), order);

    // The writer, the list in manual order and other machines order the items by their numbers.
    QList<NVLFeedItem*> byNumber = feed->items();
    std::stable_sort(byNumber.begin(), byNumber.end(), [](const NVLFeedItem* left, const NVLFeedItem* right) {
        return left->itemOrder() < right->itemOrder();
    });
    QCOMPARE(titles(byNumber), order);
    QStringList changed;
    for (const NVLFeedItem* item : feed->items()) {
        // The additions are not in before and are skipped, so the list names only those of a, b
        // and c whose number differs from the saved one.
        if (before.contains(item->title()) && before.value(item->title()) != item->itemOrder()) {
            changed.append(item->title());
        }
    }
    QCOMPARE(changed, renumbered);

    // Read back from the file: the list and the numbers in the same order.
    auto reader = LibraryTestFixture::newMainContext(m_store);
    // The reader is a new context on the same store and holds none of the objects changed above,
    // so this fetch shows what the saves wrote. It sorts by the stored numbers, while the reread
    // feed further down checks the order of the relationship itself.
    nvl::FetchRequest request(NVLFeedItem::entityName());
    request.setSortDescriptors({{QStringLiteral("itemOrder"), true}});
    const auto fetched = reader->fetch(request);
    QVERIFY(fetched);
    QStringList stored;
    for (const nvl::ManagedObject* item : *fetched) {
        stored.append(static_cast<const NVLFeedItem*>(item)->title());
    }
    QCOMPARE(stored, order);
    auto* reread = static_cast<NVLFeed*>(reader->existingObjectWithID(feed->objectID()).value());
    QCOMPARE(titles(reread->items()), order);
}

void TestFeed::itemLimit_data()
{
    QTest::addColumn<bool>("limit");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QList<bool>>("drafts");
    QTest::addColumn<QList<int>>("remainingAges");

    // Items are added oldest first; an item's age (in days) is its position in the list.
    QTest::newRow("fourth published item deletes the oldest")
        << true << 3 << QList<bool>{false, false, false, false} << QList<int>{0, 1, 2};
    // The ages are 3 (the draft), 2, 1 and 0. The fourth addition makes three published items, one
    // over the maximum of 2, and the oldest published one, age 2, goes; the older draft stays.
    // Drafts do not count towards the maximum either: if they did, the third addition would
    // already delete age 2 and the fourth age 1.
    QTest::newRow("drafts are never deleted")
        << true << 2 << QList<bool>{true, false, false, false} << QList<int>{0, 1, 3};
    QTest::newRow("a new draft applies no limit")
        << true << 2 << QList<bool>{false, false, true} << QList<int>{0, 1, 2};
    // A maximum of 0 means no limit even with the switch on; taken literally it would empty the
    // feed on each addition.
    QTest::newRow("maximum of 0 deletes nothing")
        << true << 0 << QList<bool>{false, false, false} << QList<int>{0, 1, 2};
    QTest::newRow("limit off") << false << 1 << QList<bool>{false, false, false} << QList<int>{0, 1, 2};
}

void TestFeed::itemLimit()
{
    QFETCH(bool, limit);
    QFETCH(int, maximum);
    QFETCH(QList<bool>, drafts);
    QFETCH(QList<int>, remainingAges);

    NVLFeed* feed = newFeed();
    feed->settings()->setLimitNumberOfItems(limit);
    feed->settings()->setMaxNumberOfItems(maximum);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (qsizetype position = 0; position < drafts.size(); ++position) {
        NVLFeedItem* item = feed->addNewItemAsDraft(drafts.at(position));
        // Re-dated after the limit ran for it; the next addition sees the real ages.
        const int age = int(drafts.size() - 1 - position);
        // The title carries the age, so the survivors can be told apart after the loop. With four
        // items, positions 0 to 3 get the ages 3, 2, 1 and 0.
        item->setTitle(QString::number(age));
        item->setPubDate(now.addDays(-age));
    }
    QList<int> ages;
    for (NVLFeedItem* item : feed->items()) {
        ages.append(item->title().toInt());
    }
    // Sorted so that the comparison is about which items survived and not about their order in the
    // feed.
    std::sort(ages.begin(), ages.end());
    QCOMPARE(ages, remainingAges);
    QVERIFY(m_context->save());
}

void TestFeed::copyOfItemIndex_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("top") << 0 << true;
    QTest::newRow("middle") << 1 << true;
    // The feed holds two items, so 0, 1 and 2 are valid places to insert. An index equal to the
    // size appends; 3 is the first one refused.
    QTest::newRow("end appends") << 2 << true;
    QTest::newRow("beyond the end") << 3 << false;
    QTest::newRow("negative") << -1 << false;
}

void TestFeed::copyOfItemIndex()
{
    QFETCH(int, index);
    QFETCH(bool, accepted);
    NVLFeed* feed = newFeed();
    NVLFeedItem* older = feed->addNewItemAsDraft(false);
    NVLFeedItem* newer = feed->addNewItemAsDraft(false);
    older->setTitle(QStringLiteral("Original"));

    auto copied = feed->addCopyOfItem(older, index);
    QCOMPARE(bool(copied), accepted);
    if (!accepted) {
        QCOMPARE(copied.error().domain(), NVLFeedErrorDomain);
        // A refused copy leaves the list as it was, with no item half inserted.
        QCOMPARE(feed->items(), (QList<NVLFeedItem*>{newer, older}));
        return;
    }
    QCOMPARE(feed->items().size(), 3);
    QCOMPARE(feed->items().at(index), *copied);
    QCOMPARE((*copied)->title(), QStringLiteral("Original"));
    // The copy takes over the title but gets an identifier of its own; with the same one, original
    // and copy could not be told apart by identifier.
    QVERIFY((*copied)->identifier() != older->identifier());
    QVERIFY(m_context->save());
}

void TestFeed::extensionSwitchesSetFeedType_data()
{
    QTest::addColumn<bool>("podcasts");
    QTest::addColumn<bool>("appcast");
    QTest::addColumn<int>("typeAfterUpdate");
    QTest::addColumn<int>("typeFromExtensions");
    // The two columns belong to two calls: updateForFeedExtensions first,
    // updateFeedTypeFromExtensions second. With both switches on podcasts win, giving type 1 after
    // either call.
    QTest::newRow("podcasts and appcast") << true << true << 1 << 1;
    QTest::newRow("appcast only") << false << true << 2 << 2;
    // With no switch on, the first call keeps the podcast type 1 the test started with, and only
    // the explicit second call drops it to 0.
    QTest::newRow("none keeps the type until asked") << false << false << 1 << 0;
}

void TestFeed::extensionSwitchesSetFeedType()
{
    QFETCH(bool, podcasts);
    QFETCH(bool, appcast);
    QFETCH(int, typeAfterUpdate);
    QFETCH(int, typeFromExtensions);
    NVLFeed* feed = newFeed();
    NVLFeedSettings* settings = feed->settings();
    // Starting from the podcast type gives the rows something to change or keep: appcast only has
    // to move from 1 to 2, and the row without switches shows that 1 survives the first update.
    settings->setFeedType(NVLFeedSettings::PodcastFeed);
    settings->setUsePodcastsExtension(podcasts);
    settings->setUseSparkleExtension(appcast);
    feed->updateForFeedExtensions();
    QCOMPARE(settings->feedType(), typeAfterUpdate);
    QCOMPARE(settings->sparkleSettings() != nullptr, appcast);
    feed->updateFeedTypeFromExtensions();
    QCOMPARE(settings->feedType(), typeFromExtensions);
}

void TestFeed::extensionObjectsFollowSwitches()
{
    NVLFeed* feed = newFeed();
    // The item exists before any switch is on, so the checks below show that
    // updateForFeedExtensions also equips items already in the feed and not just later ones.
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    NVLFeedSettings* settings = feed->settings();
    settings->setUsePodcastsExtension(true);
    settings->setUseSparkleExtension(true);
    settings->setUsePodcastIndexExtension(true);
    // The switches are plain settings; the objects on the feed, its items and their enclosures are
    // brought in line by this call, which has to follow every change of a switch.
    feed->updateForFeedExtensions();
    QVERIFY(feed->podcastAttributes());
    QVERIFY(feed->podcastIndexAttributes());
    QVERIFY(item->podcastAttributes());
    QVERIFY(item->contentAttributes());
    QVERIFY(item->sparkleAttributes());
    QVERIFY(item->enclosure()->sparkleEnclosure());
    QVERIFY(feed->itemViewSettings()->enclosure());

    settings->setUsePodcastsExtension(false);
    settings->setUseSparkleExtension(false);
    settings->setUsePodcastIndexExtension(false);
    feed->updateForFeedExtensions();
    QVERIFY(!feed->podcastAttributes());
    QVERIFY(!feed->podcastIndexAttributes());
    QVERIFY(!item->podcastAttributes());
    QVERIFY(!item->contentAttributes());
    QVERIFY(!item->sparkleAttributes());
    // The enclosure itself stays, and only its Sparkle part is removed. The call through
    // enclosure() relies on that.
    QVERIFY(!item->enclosure()->sparkleEnclosure());
    // The view settings never switch a field off.
    QVERIFY(feed->itemViewSettings()->enclosure());
    QVERIFY(m_context->save());
}

void TestFeed::switchingOffDiscardsExtensionValues()
{
    NVLFeed* feed = newFeed();
    NVLFeedSettings* settings = feed->settings();
    // Sets the four switches without applying them; each use is followed by
    // updateForFeedExtensions.
    const auto setSwitches = [settings](bool on) {
        settings->setUsePodcastIndexExtension(on);
        settings->setUsePodloveExtension(on);
        settings->setUseSpotifyExtension(on);
        settings->setUseMediaExtension(on);
    };
    setSwitches(true);
    feed->updateForFeedExtensions();
    QVERIFY(feed->podcastIndexAttributes() && feed->spotifyAttributes() && feed->mediaAttributes());
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    feed->addPodcastIndexFundingObject(
        m_context->insertNewObject<NVLPodcastIndexFunding>(NVLPodcastIndexFunding::entityName()));
    feed->addPodcastIndexTextEntriesObject(
        m_context->insertNewObject<NVLPodcastIndexFeedTextEntry>(NVLPodcastIndexFeedTextEntry::entityName()));
    item->addPodcastChaptersObject(m_context->insertNewObject<NVLPodcastChapter>(NVLPodcastChapter::entityName()));
    item->addPodcastTranscriptsObject(
        m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName()));
    // Saved while the values exist, so that the counts further down show rows removed from the
    // store and not merely insertions that were dropped before reaching it.
    QVERIFY(m_context->save());

    setSwitches(false);
    feed->updateForFeedExtensions();
    QVERIFY(!feed->podcastIndexAttributes() && !feed->spotifyAttributes() && !feed->mediaAttributes());
    QVERIFY(feed->podcastIndexFunding().isEmpty());
    QVERIFY(item->podcastChapters().isEmpty());
    QVERIFY(item->podcastTranscripts().isEmpty());
    QVERIFY(m_context->save());
    // A failed count becomes -1, so an error cannot pass for an empty table. The counts cover the
    // whole store, which catches objects that were detached from the feed or item but not deleted.
    QCOMPARE(m_context->count(NVLPodcastIndexFunding::fetchRequest()).value_or(-1), 0);
    QCOMPARE(m_context->count(NVLPodcastChapter::fetchRequest()).value_or(-1), 0);
    QCOMPARE(m_context->count(NVLPodcastTranscript::fetchRequest()).value_or(-1), 0);
    // The text entries stay, to be written again once the switch is back on.
    QCOMPARE(feed->podcastIndexTextEntries().size(), 1);

    setSwitches(true);
    feed->updateForFeedExtensions();
    QVERIFY(feed->podcastIndexAttributes() && feed->spotifyAttributes() && feed->mediaAttributes());
    QCOMPARE(feed->podcastIndexTextEntries().size(), 1);
    // Switching on again creates new attribute objects, but what was discarded does not come back:
    // the chapter added before the switch-off is gone for good.
    QVERIFY(item->podcastChapters().isEmpty());
    QVERIFY(m_context->save());
}

void TestFeed::nameFallsBackToChannelTitle()
{
    NVLFeed* feed = newFeed();
    feed->channel()->setTitle(QStringLiteral("Channel"));
    QCOMPARE(feed->name(), QStringLiteral("Channel"));
    int changes = 0;
    // The feed's name is observed although the channel's title changes: as long as no name is
    // stored, a new title has to be announced as a change of the name, or views showing the name
    // would go stale. The number of notices is left open; one is enough.
    const auto observation = m_context->observe(feed, QStringLiteral("name"), [&changes] { ++changes; });
    feed->channel()->setTitle(QStringLiteral("Renamed"));
    QCOMPARE(feed->name(), QStringLiteral("Renamed"));
    QVERIFY(changes > 0);
    // A stored name wins over the channel's title from here on.
    feed->setName(QStringLiteral("Stored"));
    QCOMPARE(feed->name(), QStringLiteral("Stored"));
}

void TestFeed::folderMoveTakesSharedAttributesAlong()
{
    NVLFeed* feed = newFeed();
    auto* folder = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
    feed->setParentFolder(folder);
    QCOMPARE(feed->parentFolder(), folder);

    auto* shared = m_context->insertNewObject<NVLSharedFeedAttributes>(NVLSharedFeedAttributes::entityName());
    // The shared attributes are attached while the feed is in the first folder, so the next move
    // has to update both. If the feed moved alone, it and its shared attributes would sit in
    // different folders.
    feed->setSharedFeedAttributes(shared);
    auto* other = m_context->insertNewObject<NVLFolder>(NVLFolder::entityName());
    feed->setParentFolder(other);
    QCOMPARE(feed->parentFolder(), other);
    QCOMPARE(shared->parentFolder(), other);
    QVERIFY(m_context->save());
}

void TestFeed::autosaveFolder_data()
{
    QTest::addColumn<QString>("identifier");
    QTest::addColumn<bool>("usable");
    QTest::newRow("UUID") << QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF") << true;
    QTest::newRow("climbs out of the folder") << QStringLiteral("../../Elsewhere") << false;
    QTest::newRow("absolute path") << QStringLiteral("/tmp") << false;
    // The identifier becomes a path component below the autosave root, so just the plain UUID form
    // is accepted. Even the same UUID in braces is refused, as are relative and absolute paths.
    QTest::newRow("UUID in braces") << QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}") << false;
    QTest::newRow("none") << QString() << false;
}

void TestFeed::autosaveFolder()
{
    QFETCH(QString, identifier);
    QFETCH(bool, usable);
    NVLFeed* feed = newFeed();
    feed->setIdentifier(identifier);
    const QString autosaveRoot = LibraryLocations::autosaveFolderURL().toLocalFile();
    // The listing taken beforehand proves that asking with an unusable identifier creates nothing
    // in the autosave root.
    const QStringList before = QDir(autosaveRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    const QUrl folder = feed->autosaveFolderURL();
    QCOMPARE(folder.isValid(), usable);
    if (!usable) {
        QCOMPARE(QDir(autosaveRoot).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        (void)m_context->deleteObject(feed);
        // Deleting a feed whose identifier gives no autosave folder has to go through as well,
        // although there is nothing to remove for it.
        QVERIFY(m_context->save());
        return;
    }
    QCOMPARE(folder.toLocalFile(), autosaveRoot + QStringLiteral("/") + identifier);
    // Asking for the folder does not make it; creating it does.
    QVERIFY(!QDir(folder.toLocalFile()).exists());
    // Creating returns the same URL that autosaveFolderURL reported before the folder existed, so
    // callers may use either one.
    QCOMPARE(feed->createAutosaveFolder(), folder);
    QVERIFY(QDir(folder.toLocalFile()).exists());
    QCOMPARE(feed->autosaveFolderURL(), folder);

    // Deleting the feed takes its autosave files along.
    QVERIFY(QDir(folder.toLocalFile()).mkpath(QStringLiteral("nested")));
    QVERIFY(m_context->deleteObject(feed));
    QVERIFY(m_context->save());
    // The nested directory created above makes sure that the folder is removed with its contents.
    // The root has to stay, since the autosave folders of other feeds lie in it too.
    QVERIFY(!QDir(folder.toLocalFile()).exists());
    QVERIFY(QDir(autosaveRoot).exists());
}

void TestFeed::cachedIconImage_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("size");
    // The sides differ, so an image returned with width and height swapped would fail the size
    // comparison.
    QImage icon(16, 8, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(icon.save(&buffer, "PNG"));
    QTest::newRow("PNG") << png << QSize(16, 8);
    QTest::newRow("not an image") << QByteArray("<html>not found</html>") << QSize();
    QTest::newRow("no data") << QByteArray() << QSize();
}

void TestFeed::cachedIconImage()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, size);
    NVLFeedSettings* settings = newFeed()->settings();
    settings->setCachedIconData(data);
    const QImage image = settings->cachedIconImage();
    // A null QImage reports a size of 0 by 0, whereas the rows without an image expect the invalid
    // QSize(), which is -1 by -1. Hence the null image is mapped to QSize() first.
    QCOMPARE(image.isNull() ? QSize() : image.size(), size);
    // Decoded once and kept.
    QCOMPARE(settings->cachedIcon().isValid(), !image.isNull());
}

void TestFeed::preferredPreviewType_data()
{
    QTest::addColumn<bool>("podcasts");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<int>("stored");
    // A choice equal to the feed's default is stored as 0, so it keeps following the default: 2 is
    // the default with podcasts on, 1 with podcasts off. Choosing 1 on a podcast feed departs from
    // the default and is stored as 1.
    QTest::newRow("podcast default") << true << 2 << 0;
    QTest::newRow("podcast, standard chosen") << true << 1 << 1;
    QTest::newRow("standard default") << false << 1 << 0;
}

void TestFeed::preferredPreviewType()
{
    QFETCH(bool, podcasts);
    QFETCH(int, chosen);
    QFETCH(int, stored);
    NVLFeedSettings* settings = newFeed()->settings();
    settings->setUsePodcastsExtension(podcasts);
    settings->setPreferredPreviewType(chosen);
    QCOMPARE(settings->preferredPreviewType(), stored);
}

void TestFeed::categoryLookup_data()
{
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("expectedDomain");
    QTest::newRow("any domain") << QString() << QStringLiteral("first");
    QTest::newRow("exact domain") << QStringLiteral("second") << QStringLiteral("second");
    QTest::newRow("unknown domain") << QStringLiteral("third") << QString();
}

void TestFeed::categoryLookup()
{
    QFETCH(QString, domain);
    QFETCH(QString, expectedDomain);
    NVLFeed* feed = newFeed();
    // Both categories have the same name and differ in their domain alone, so the domain decides
    // which one is found.
    for (const QString& categoryDomain : {QStringLiteral("first"), QStringLiteral("second")}) {
        auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
        category->setName(QStringLiteral("news"));
        category->setDomain(categoryDomain);
        feed->addItemCategoriesObject(category);
    }
    QVERIFY(m_context->save());
    // The stored name is "news", so the lookup has to ignore case. An empty domain matches any
    // category and yields the first one added; an unknown domain yields null rather than falling
    // back to a category with the right name.
    NVLCategory* found = feed->itemCategoryWithName(QStringLiteral("News"), domain);
    QCOMPARE(found ? found->domain() : QString(), expectedDomain);
    if (domain.isEmpty()) {
        QVERIFY(found);
    }
}

void TestFeed::duplicateGuids()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* first = feed->addNewItemAsDraft(false);
    NVLFeedItem* second = feed->addNewItemAsDraft(false);
    NVLFeedItem* draft = feed->addNewItemAsDraft(true);
    NVLFeedItem* failingDraft = feed->addNewItemAsDraft(true);
    for (NVLFeedItem* item : {first, second, draft, failingDraft}) {
        item->setTitle(QStringLiteral("Title"));
    }
    // This draft has neither a title nor a description and would fail on its own, but shares its
    // guid with no one. It is there to show that such a draft stays out of the feed's item errors.
    failingDraft->setTitle(QString());
    second->setGuid(first->guid());
    draft->setGuid(QStringLiteral("shared-with-draft"));
    first->setTitle(QStringLiteral("Title"));
    QVERIFY(m_context->save());

    QVERIFY(!feed->validate());
    // The two are first and second, which share a guid. The failing draft is not counted, and the
    // other draft's guid is still unique at this point.
    QCOMPARE(feed->numberOfItemErrors(), 2);
    const QString message = QStringLiteral("Unique ID must be unique in the feed.");
    QCOMPARE(first->errors().value(QStringLiteral("guid")).toString(), message);
    QCOMPARE(second->errors().value(QStringLiteral("guid")).toString(), message);
    // A duplicate guid makes the view show the guid field, so that the error can be seen and
    // corrected; the flag is cleared again at the end of the test.
    QVERIFY(feed->itemViewSettings()->forceGUIDVisibleForError());

    // A draft sharing its guid is listed; a draft that merely fails is not.
    NVLFeedItem* other = feed->addNewItemAsDraft(false);
    other->setTitle(QStringLiteral("Title"));
    other->setGuid(QStringLiteral("shared-with-draft"));
    QVERIFY(m_context->save());
    QVERIFY(!feed->validate());
    // The four are first, second, draft and other. The published item now shares its guid with the
    // draft, which puts both on the list; failingDraft still stays out.
    QCOMPARE(feed->numberOfItemErrors(), 4);

    // A new guid for one side of each pair is enough: first and draft become unique without being
    // touched, and their errors have to go as well.
    second->generateUniqueID();
    other->generateUniqueID();
    QVERIFY(m_context->save());
    feed->validate();
    QCOMPARE(feed->numberOfItemErrors(), 0);
    QVERIFY(!feed->errors().contains(QStringLiteral("items")));
    QVERIFY(!feed->itemViewSettings()->forceGUIDVisibleForError());
}

void TestFeed::emptyGuidsAreNoDuplicates()
{
    NVLFeed* feed = newFeed();
    // Two null and two empty strings, so that either kind would collide with its twin if missing
    // guids were compared like real ones.
    for (const QString& guid : {QString(), QString(), QStringLiteral(""), QStringLiteral("")}) {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Title"));
        item->setGuid(guid);
    }
    // Set by hand so that the validation has to clear it. From its initial state the last check
    // could pass without validate doing anything.
    feed->itemViewSettings()->setForceGUIDVisibleForError(true);
    QVERIFY(m_context->save());
    feed->validate();
    QVERIFY(!feed->errors().contains(QStringLiteral("items")));
    QVERIFY(!feed->itemViewSettings()->forceGUIDVisibleForError());
}

void TestFeed::copyFromAnotherContextIsRefused()
{
    // A second context on the same store. Objects belong to the context that created them, so an
    // item from here must not end up in a relationship of a feed in m_context.
    ManagedObjectContext other(ManagedObjectContext::ConcurrencyType::MainQueue);
    other.setPersistentStore(m_store);
    auto* otherFeed = other.insertNewObject<NVLFeed>(NVLFeed::entityName());
    NVLFeedItem* foreign = otherFeed->addNewItemAsDraft(false);

    NVLFeed* feed = newFeed();
    NVLFeedItem* own = feed->addNewItemAsDraft(false);
    auto copied = feed->addCopyOfItem(foreign, 0);
    QVERIFY(!copied);
    QCOMPARE(copied.error().code(), NVLFeedError::ItemInOtherContext);
    QCOMPARE(feed->items(), QList<NVLFeedItem*>{own});
    QCOMPARE(otherFeed->items(), QList<NVLFeedItem*>{foreign});
    QVERIFY(m_context->save());
    // Both contexts still save, each with its own feed and item, so the refused copy left nothing
    // behind in either.
    QVERIFY(other.save());
}

void TestFeed::libraryLoadValidatesAndRecountsFeeds()
{
    auto recorder = std::make_shared<RecordingPublishingManager>();
    const auto load = [&recorder](NVLLibraryManager& manager) {
        // The recorder has to be in place before loading starts, because the recounts under test
        // happen during the load itself.
        manager.setPublishingManager(recorder);
        bool finished = false;
        bool loaded = false;
        manager.loadLibraryWithCompletionHandler([&](const nvl::Result<NVLLibrary*>& result) {
            finished = true;
            loaded = result.has_value();
        });
        // Loading finishes through the completion handler, so events are processed for up to five
        // seconds until it has run. A handler that reports an error ends the wait at once but
        // still makes the result false.
        return QTest::qWaitFor([&finished] { return finished; }, 5000) && loaded;
    };

    QString feedIdentifier;
    {
        // The inner scope destroys the first manager before the second one loads, so the second
        // reads the feed from the saved library.
        NVLLibraryManager manager;
        QVERIFY(load(manager));
        auto* feed = manager.mainContext()->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLFeedItem* first = feed->addNewItemAsDraft(false);
        NVLFeedItem* second = feed->addNewItemAsDraft(false);
        first->setTitle(QStringLiteral("First"));
        second->setTitle(QStringLiteral("Second"));
        second->setGuid(first->guid());
        QVERIFY(manager.saveLibrary());
        // The identifier is copied out because the feed object does not outlive this manager; it
        // is the key for finding the feed again after the second load.
        feedIdentifier = feed->identifier();
    }
    // Drops what the first load and save recorded, so that the list at the end holds the recounts
    // of the second load alone.
    recorder->recounted.clear();

    NVLLibraryManager manager;
    QVERIFY(load(manager));
    auto* feed = dynamic_cast<NVLFeed*>(
        NVLLibraryObject::libraryObjectForEntityName(NVLFeed::entityName(), manager.mainContext(), feedIdentifier));
    QVERIFY(feed);
    // Loading validated the feed and asked for its unpublished items to be counted.
    QCOMPARE(feed->numberOfItemErrors(), 2);
    QVERIFY(feed->itemViewSettings()->forceGUIDVisibleForError());
    QCOMPARE(recorder->recounted, QList<NVLFeed*>{feed});
}

void TestFeed::savesValidateAndRecount()
{
    auto recorder = std::make_shared<RecordingPublishingManager>();
    // Feeds and items reach the publishing manager through the services of their store. The
    // recorder is attached before the feed is created and detached at the end, before cleanup
    // closes the store.
    m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(nullptr, recorder, nullptr, nullptr,
                                                                   &nvl::UserDefaults::standardUserDefaults()));
    m_context->setName(QStringLiteral("NVLMainContext"));
    NVLFeed* feed = newFeed();
    NVLFeedItem* first = feed->addNewItemAsDraft(false);
    NVLFeedItem* second = feed->addNewItemAsDraft(false);
    first->setTitle(QStringLiteral("First"));
    second->setTitle(QStringLiteral("Second"));
    second->setGuid(first->guid());
    QVERIFY(m_context->save());
    // The save itself validated the feed: no validate call here.
    QCOMPARE(feed->numberOfItemErrors(), 2);
    // Items validate on their own after the same save; they keep the feed's duplicate-guid finding.
    const QString duplicate = QStringLiteral("Unique ID must be unique in the feed.");
    QCOMPARE(first->errors().value(QStringLiteral("guid")).toString(), duplicate);
    QCOMPARE(second->errors().value(QStringLiteral("guid")).toString(), duplicate);

    // One changed item: one recount from its save, nothing from the unchanged feed.
    recorder->recounted.clear();
    second->setTitle(QStringLiteral("Renamed"));
    QVERIFY(m_context->save());
    QCOMPARE(recorder->recounted, QList<NVLFeed*>{feed});
    QCOMPARE(feed->numberOfItemErrors(), 2);

    // A saved feed validates again.
    second->generateUniqueID();
    // The new guid alone changes just the item. Setting the name makes the feed itself part of the
    // save, and that is what makes it check its items again and drop the two errors.
    feed->setName(QStringLiteral("Renamed"));
    QVERIFY(m_context->save());
    QCOMPARE(feed->numberOfItemErrors(), 0);

    // A background save does not validate.
    recorder->recounted.clear();
    auto background = ManagedObjectContext::newBackgroundContext(m_store);
    background->performAndWait([&] {
        // The same item as a separate object in the background context, looked up by its ID, since
        // objects cannot be shared between contexts.
        auto* item = dynamic_cast<NVLFeedItem*>(background->objectWithID(second->objectID()));
        QVERIFY(item);
        // Brings the duplicate guid back, which a validating save would report. That errors()
        // stays empty therefore shows that no validation ran, not that there was nothing to find.
        item->setGuid(first->guid());
        QVERIFY(background->save());
        QVERIFY(item->errors().isEmpty());
    });
    QVERIFY(recorder->recounted.isEmpty());
    m_store->setOwnerServices(nullptr);
}

void TestFeed::checksAfterSavesMatchFullChecks_data()
{
    // The name selects a branch in the test. "none" matches no branch on purpose, so a new row
    // needs its own branch there; without one it would repeat the "none" case and pass.
    QTest::addColumn<QString>("change");
    QTest::newRow("new item only") << "none";
    QTest::newRow("title and description emptied") << "emptied";
    QTest::newRow("author without e-mail address") << "author";
    QTest::newRow("duplicate guid resolved by one side") << "resolved";
    QTest::newRow("guid of an untouched item taken") << "taken";
    QTest::newRow("failing draft published") << "published";
    QTest::newRow("item deleted") << "deleted";
    QTest::newRow("guid taken in a save without the feed") << "taken before";
}

// A save that adds an item on top checks only what it touched; what it finds must be what a full
// check of the feed finds.
void TestFeed::checksAfterSavesMatchFullChecks()
{
    QFETCH(QString, change);
    NVLFeed* feed = newFeed();
    QList<NVLFeedItem*> items;
    for (int position = 0; position < 12; ++position) {
        NVLFeedItem* item = feed->addNewItemAsDraft(position == 5);
        item->setTitle(position == 5 ? QString() : QStringLiteral("Item %1").arg(position));
        // Prepending mirrors the feed, where new items go on top: index 0 is the item added last.
        // The indexes used below count from the top.
        items.prepend(item);
    }
    items.at(2)->setGuid(QStringLiteral("shared"));
    items.at(7)->setGuid(QStringLiteral("shared"));
    items.at(9)->setAuthor(QStringLiteral("nobody"));
    QVERIFY(m_context->save());
    // The three are the items at 2 and 7, which share a guid, and the one at 9, whose author lacks
    // an e-mail address. The draft without a title is not counted.
    QCOMPARE(feed->numberOfItemErrors(), 3);

    if (change == QLatin1String("emptied")) {
        items.at(3)->setTitle(QString());
    } else if (change == QLatin1String("author")) {
        items.at(4)->setAuthor(QStringLiteral("jane"));
    } else if (change == QLatin1String("resolved")) {
        // Only the item at 7 changes, but the one at 2 has to lose its error too, so the check
        // after the save has to look beyond the items it was given.
        items.at(7)->generateUniqueID();
    } else if (change == QLatin1String("taken")) {
        // The reverse case: the item at 11 is untouched and still has to gain an error, because
        // another item now uses its guid.
        items.at(10)->setGuid(items.at(11)->guid());
    } else if (change == QLatin1String("published")) {
        items.at(5)->setIsDraft(false);
    } else if (change == QLatin1String("deleted")) {
        feed->removeAndDeleteItems({items.at(9)});
        // Kept in step with the feed, since the errors of everything left in this list are read
        // after the deletion.
        items.removeAt(9);
    } else if (change == QLatin1String("taken before")) {
        // Only the item is saved, so the feed does not check then; the next save must find it.
        items.at(10)->setGuid(items.at(11)->guid());
        QVERIFY(m_context->save());
    }
    // The addition changes the feed itself, and with that the next save runs the feed's check; a
    // save of changed items alone would leave the feed's errors as they are.
    feed->addNewItemAsDraft(false)->setTitle(QStringLiteral("On top"));
    QVERIFY(m_context->save());

    // The errors of the feed and its items are copied before validate runs, because the full check
    // overwrites them in place.
    const QVariantMap afterSave = feed->errors();
    QList<QVariantMap> itemErrorsAfterSave;
    for (NVLFeedItem* item : std::as_const(items)) {
        itemErrorsAfterSave.append(item->errors());
    }
    feed->validate();
    QCOMPARE(afterSave, feed->errors());
    for (qsizetype position = 0; position < items.size(); ++position) {
        QCOMPARE(itemErrorsAfterSave.at(position), items.at(position)->errors());
    }
}

// Saves that add or change a few items of a feed with many invalid ones patch its list of item
// errors; after each save of a run of them the list must be what a full check of the stored feed
// makes, in the same order.
void TestFeed::patchedItemErrorsMatchFullChecks()
{
    NVLFeed* feed = newFeed();
    for (int position = 0; position < 8; ++position) {
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        // Every third item has neither title nor description.
        if (position % 3 != 0) {
            // Positions 0, 3 and 6 stay without a title. As new items go on top, position 7 is at
            // index 0 and these three are at 7, 4 and 1.
            item->setTitle(QStringLiteral("Item %1").arg(position));
        }
    }
    QVERIFY(m_context->save());
    // Validates the stored feed in a new context, which has no earlier result to build on, so the
    // check covers the whole feed. It sees saved changes alone and has to be called after the
    // save. If the feed cannot be found, the returned map matches no real errors and the
    // comparison fails instead of crashing.
    const auto fullCheckOfStoredFeed = [this, feed] {
        auto reader = LibraryTestFixture::newMainContext(m_store);
        auto* stored = dynamic_cast<NVLFeed*>(reader->objectWithID(feed->objectID()));
        if (!stored) {
            return QVariantMap{{QStringLiteral("missing"), true}};
        }
        (void)stored->validate();
        return stored->errors();
    };
    // Looks up the current list at the time of the call, so an index in a step refers to the feed
    // as the steps before it left it.
    const auto itemAt = [feed](qsizetype position) { return feed->items().at(position); };
    // The steps run in this order on one feed and build on each other; inserting or moving one
    // shifts the indexes in those after it. The name is printed when a step fails.
    const QList<std::pair<const char*, std::function<void()>>> steps = {
        {"invalid item on top", [feed] { feed->addNewItemAsDraft(false); }},
        {"another on top", [feed] { feed->addNewItemAsDraft(false); }},
        {"valid item on top", [feed] { feed->addNewItemAsDraft(false)->setTitle(QStringLiteral("Fine")); }},
        // The feed checks its items on saves that change it: each item change comes with an addition.
        {"invalid item in the middle mended and one added",
         [&] {
             // Position 6 started at index 1, and the three additions before this step moved it to
             // 4, so this is one of the original invalid items.
             itemAt(4)->setTitle(QStringLiteral("Mended"));
             feed->addNewItemAsDraft(false);
         }},
        {"valid item in the middle emptied and one added",
         [&] {
             // Position 5, a valid item, started at index 2 and was moved to 6 by the four
             // additions so far. Its error has to be inserted in the middle of the list, not at an
             // end.
             itemAt(6)->setTitle(QString());
             feed->addNewItemAsDraft(false);
         }},
        {"invalid item's errors changed and one added",
         [&] {
             // Index 0 is the invalid item added at the end of the previous step. It was listed
             // already, so its entry has to be replaced and not added a second time.
             itemAt(0)->setAuthor(QStringLiteral("nobody"));
             feed->addNewItemAsDraft(false)->setTitle(QStringLiteral("Fine too"));
         }},
        {"invalid item deleted", [&] { feed->removeAndDeleteItems({itemAt(1)}); }},
        {"invalid item at the bottom",
         [&] {
             auto* item = m_context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
             feed->insertItemsObject(item, feed->items().size());
             feed->updateOrderOfAddedItems({item});
         }},
        {"bottom item moved on top",
         [&] {
             NVLFeedItem* item = itemAt(feed->items().size() - 1);
             // The item is taken out and put back without being deleted. Renumbering the whole
             // list afterwards makes the stored order agree with the new position, and the entry
             // in the error list has to move along.
             feed->removeItemsObject(item);
             feed->insertItemsObject(item, 0);
             feed->updateItemsOrder();
         }},
        {"invalid item on top after the move", [feed] { feed->addNewItemAsDraft(false); }},
        {"invalid item turned draft and one added",
         [&] {
             // A draft that merely fails is not listed, so this item has to leave the list
             // although its own content did not change.
             itemAt(0)->setIsDraft(true);
             feed->addNewItemAsDraft(false);
         }},
    };
    // Observers of the errors hear of a save exactly when it changed them.
    int errorChanges = 0;
    const auto observation = m_context->observe(feed, QStringLiteral("errors"), [&errorChanges] { ++errorChanges; });
    for (const auto& [name, step] : steps) {
        // Taken before the step, to tell whether the step and its save changed the errors; the
        // counter is reset at the same point so that both cover the same span.
        const QVariantMap beforeSave = feed->errors();
        errorChanges = 0;
        step();
        QVERIFY2(m_context->save(), name);
        const QVariantMap afterSave = feed->errors();
        // Some item is invalid after every step, so the comparison that follows is never between
        // two empty lists.
        QVERIFY2(afterSave.contains(QStringLiteral("items")), name);
        QVERIFY2(afterSave == fullCheckOfStoredFeed(), name);
        QVERIFY2((errorChanges > 0) == (afterSave != beforeSave), name);
    }
}

namespace {

// Every error the feed and its items hold, as one digest.
QByteArray validationDigest(const NVLFeed* feed)
{
    QString text;
    // The temporary QDebug writes into the string and is destroyed at the end of the statement, so
    // the text is complete before it is used.
    QDebug(&text) << feed->errors();
    QStringList itemTexts;
    for (const nvl::ManagedObject* object : feed->toManyObjects(NVLFeed::itemsIndex)) {
        QString itemText;
        // The object ID ties the errors to their item, so the same errors on different items give
        // a different digest. IDs are stable across contexts on one store, which makes digests
        // from two contexts comparable.
        QDebug(&itemText) << object->objectID().uriRepresentation()
                          << static_cast<const NVLFeedItem*>(object)->errors();
        itemTexts.append(itemText);
    }
    // Sorted, so that the digest does not depend on the order in which a context returns the
    // items.
    itemTexts.sort();
    text += itemTexts.join(QLatin1Char('\n'));
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

// The full check reads a large feed's items in batches and lets them go again: the items keep
// their errors, and feed and items end up with the same errors as when every item stays loaded.
void TestFeed::batchedChecksMatchFullyLoadedChecks()
{
    NVLFeed* feed = newFeed();
    QList<NVLFeedItem*> items;
    for (int position = 0; position < 2500; ++position) {
        auto* item = m_context->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
        // The different divisors mix the failures: every 7th item lacks title and description,
        // every 11th has an author without an e-mail address, every 13th repeats a guid and every
        // 17th is a draft. Some items therefore combine several, such as position 77 with the
        // first two.
        const bool failsTitle = position % 7 == 0;
        item->setTitle(failsTitle ? QString() : QStringLiteral("Item %1").arg(position));
        item->setDescriptionText(failsTitle ? QString() : QStringLiteral("About item %1.").arg(position));
        if (position % 11 == 0) {
            item->setAuthor(QStringLiteral("Nobody"));
        }
        // The item takes the guid of the one before it, so 12 and 13 form the first pair. Position
        // 0 is divisible as well but has no predecessor, hence the check for an empty list.
        if (position % 13 == 0 && !items.isEmpty()) {
            item->setGuid(items.last()->guid());
        }
        item->setIsDraft(position % 17 == 0);
        if (position % 5 == 0) {
            item->enclosure()->setLength(position);
        }
        feed->addItemsObject(item);
        items.append(item);
    }
    feed->updateItemsOrder();
    QVERIFY(m_context->save());
    QVERIFY(!feed->validate());

    // Batched: the items start as faults and are faults again afterwards.
    auto batchedContext = LibraryTestFixture::newMainContext(m_store);
    auto* batchedFeed = dynamic_cast<NVLFeed*>(batchedContext->objectWithID(feed->objectID()));
    QVERIFY(batchedFeed);
    QVERIFY(!batchedFeed->validate());
    const QList<nvl::ManagedObject*> batchedItems = batchedFeed->toManyObjects(NVLFeed::itemsIndex);
    QCOMPARE(batchedItems.size(), items.size());
    // Only the items found with a duplicate guid are read once more to be listed.
    for (const nvl::ManagedObject* object : batchedItems) {
        const auto* item = static_cast<const NVLFeedItem*>(object);
        // Reading an item to validate it loads it, so a fault here means that it was let go again
        // afterwards. This has to be checked before the digest below goes through the items.
        QVERIFY2(item->isFault() || item->errors().contains(QStringLiteral("guid")),
                 qPrintable(QString::number(batchedItems.indexOf(object))));
    }
    // Drafts validate on their own saves only: the feed's errors are compared with the first
    // context's, the items' with a context that reads alike.
    QCOMPARE(batchedFeed->errors(), feed->errors());
    const QByteArray batched = validationDigest(batchedFeed);

    // Fully loaded beforehand: the items stay as they were.
    auto loadedContext = LibraryTestFixture::newMainContext(m_store);
    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    // Loads the enclosures together with their items, so that the later check finds both in
    // memory.
    request.setRelationshipKeyPathsForPrefetching({QStringLiteral("enclosure")});
    auto loadedItems = loadedContext->fetch(request);
    QVERIFY(loadedItems);
    QCOMPARE(loadedItems->size(), items.size());
    auto* loadedFeed = dynamic_cast<NVLFeed*>(loadedContext->objectWithID(feed->objectID()));
    QVERIFY(!loadedFeed->validate());
    // The check releases what it loaded itself but leaves alone the items that were loaded before
    // it started, since others may be using them.
    QVERIFY(std::none_of(loadedItems->cbegin(), loadedItems->cend(),
                         [](const nvl::ManagedObject* item) { return item->isFault(); }));
    QCOMPARE(validationDigest(loadedFeed), batched);

    // Letting go of what the batches read is no outside change: the next save checks only the
    // items it changed and takes the kept result of the others as it stands.
    auto* kept = static_cast<NVLFeedItem*>(batchedItems.at(3));
    const QVariantMap marker{{QStringLiteral("marker"), true}};
    // Validation does not produce this entry, so it works as a tracer: a renewed check of the item
    // would overwrite it, and finding it after the save proves that the item was passed over.
    kept->setErrors(marker);
    auto* changed = static_cast<NVLFeedItem*>(batchedItems.at(1));
    changed->setTitle(QString());
    changed->setDescriptionText(QString());
    auto* added = batchedContext->insertNewObject<NVLFeedItem>(NVLFeedItem::entityName());
    added->setTitle(QStringLiteral("Added"));
    // Adding an item changes the feed, without which the save would not run the feed's check and
    // the marker would prove nothing.
    batchedFeed->addItemsObject(added);
    QVERIFY(batchedContext->save());
    QCOMPARE(kept->errors(), marker);
    QVERIFY(changed->errors().contains(QStringLiteral("title")));
    // The two more are changed, now without title and description, and kept, whose marker counts
    // as an error. The added item has a title and does not fail. The feed in the other context
    // serves as the baseline because this save did not touch it.
    QCOMPARE(batchedFeed->numberOfItemErrors(), loadedFeed->numberOfItemErrors() + 2);
}

void TestFeed::undoOfDelete()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* older = feed->addNewItemAsDraft(false);
    NVLFeedItem* newer = feed->addNewItemAsDraft(false);
    QVERIFY(m_context->save());
    // Attached after the first save, so that the undo below takes back the deletion and not the
    // creation of the items.
    m_context->setUndoManager(m_undoManager.get());

    undoable([&] { feed->removeAndDeleteItems({older}); });
    QCOMPARE(feed->items(), QList<NVLFeedItem*>{newer});
    // The deletion is saved before it is undone, so the undo has to bring back an item whose row
    // has already left the store, not merely cancel a pending deletion.
    QVERIFY(m_context->save());

    // A restored item may be scheduled again.
    auto recorder = std::make_shared<RecordingPublishingManager>();
    // Attached just around the undo, so that the recorded call can come from nothing else.
    m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(nullptr, recorder, nullptr, nullptr,
                                                                   &nvl::UserDefaults::standardUserDefaults()));
    m_undoManager->undo();
    m_store->setOwnerServices(nullptr);
    // The item returns to its old place below newer, not to the top where new items go.
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{newer, older}));
    QVERIFY(!older->isDeleted());
    QCOMPARE(recorder->scheduled, QList<NVLFeed*>{feed});
    QVERIFY(m_context->save());
    m_context->setUndoManager(nullptr);
}

void TestFeed::willBeDeletedNotification()
{
    // Addresses are all that is needed: the pointers are compared with the item and not followed.
    QList<const void*> posted;
    const auto token = nvl::NotificationCenter::defaultCenter().addObserver(
        NVLFeedItemWillBeDeletedNotification, nullptr, nullptr,
        [&posted](const nvl::Notification& notification) { posted.append(notification.object); });

    NVLFeed* feed = newFeed();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    QVERIFY(m_context->save());
    feed->removeAndDeleteItems({item});
    // The notification arrives during the removal, before any save, while observers can still let
    // go of the item.
    QCOMPARE(posted, QList<const void*>{item});

    // Background contexts post nothing.
    posted.clear();
    auto background = ManagedObjectContext::newBackgroundContext(m_store);
    background->performAndWait([&background] {
        auto* backgroundFeed = background->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLFeedItem* backgroundItem = backgroundFeed->addNewItemAsDraft(false);
        backgroundFeed->removeAndDeleteItems({backgroundItem});
    });
    // The background feed went through the same removal as above, so the empty list shows that the
    // kind of context makes the difference.
    QVERIFY(posted.isEmpty());
}

// Runs with a QCoreApplication, which is enough here because QImage needs no GUI application. The
// moc output is included below because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestFeed)

#include "tst_feed.moc"

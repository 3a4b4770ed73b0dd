/*
 * Builds small feeds in a library store, passes feed, selection and search flag to
 * PreviewSelection::state, and compares the fields of the returned state. The library is set up
 * once in initTestCase; if that fails, Qt Test runs none of the tests. Every table row and the
 * second test then ask it for a new store and main context of their own. The second test also
 * passes the state on to previewTypeEntries and checks which choices are worth storing.
 */
#include "model/LibraryTestFixture.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "platform/store/ManagedObjectContext.h"
#include "previewcore/PreviewSelection.h"

#include <QLoggingCategory>
#include <QtTest>

using PreviewSelection::Child;

// The preview pane's child and preview-type bar for each kind of feed, selection and search.
class TestPreviewSelection final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void states_data();
    void states();
    void choosingAPreviewType();

private:
    LibraryTestFixture m_library;
};

void TestPreviewSelection::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // QVERIFY2 evaluates its message even when the check passes, so the error is read only if
    // there is one.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

// The first seven columns are the input and the last six the expected state. The numbers carry an
// explicit qint64 because Qt Test requires a value to have exactly its column's type; a plain 0
// would be an int.
void TestPreviewSelection::states_data()
{
    QTest::addColumn<bool>("hasFeed");
    QTest::addColumn<bool>("podcast");
    QTest::addColumn<bool>("appcast");
    QTest::addColumn<qint64>("preferred");
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("selected");
    QTest::addColumn<bool>("searching");
    QTest::addColumn<Child>("child");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("bar");
    QTest::addColumn<bool>("podcastOption");
    QTest::addColumn<bool>("appcastOption");
    QTest::addColumn<qint64>("current");

    QTest::newRow("no feed") << false << false << false << qint64(0) << 0 << 0 << false << Child::NoSelection << ""
                             << false << true << true << qint64(0);
    // The feed has two items and none is selected, as in the next row; the search flag alone
    // brings up the message.
    QTest::newRow("no match while searching")
        << true << false << false << qint64(0) << 2 << 0 << true << Child::NoSelection << "No Items Found" << false
        << true << true << qint64(0);
    QTest::newRow("nothing selected") << true << false << false << qint64(0) << 2 << 0 << false << Child::NoSelection
                                      << "" << false << true << true << qint64(0);
    QTest::newRow("empty feed") << true << false << false << qint64(0) << 0 << 0 << false << Child::EmptyFeed << ""
                                << false << true << true << qint64(0);
    QTest::newRow("empty podcast") << true << true << false << qint64(0) << 0 << 0 << false << Child::EmptyPodcast << ""
                                   << false << true << true << qint64(0);
    // A single item of a feed without extensions has just one way to be shown, so the bar is
    // hidden and both options are off.
    QTest::newRow("one plain item") << true << false << false << qint64(0) << 1 << 1 << false << Child::Standard << ""
                                    << false << false << false << qint64(1);
    QTest::newRow("one episode") << true << true << false << qint64(0) << 1 << 1 << false << Child::Podcast << ""
                                 << true << true << false << qint64(2);
    // The stored preference 1 beats the podcast type 2 of the row above, yet the bar and the
    // podcast option stay, so the user can switch back.
    QTest::newRow("episode as page") << true << true << false << qint64(1) << 1 << 1 << false << Child::Standard << ""
                                     << true << true << false << qint64(1);
    QTest::newRow("appcast item") << true << false << true << qint64(0) << 1 << 1 << false << Child::Appcast << ""
                                  << true << false << true << qint64(3);
    // Three items with two selected: the bar is hidden, both options are on, and the current type
    // is 2 although the appcast extension is on too.
    QTest::newRow("two items") << true << true << true << qint64(0) << 3 << 2 << false << Child::MultipleSelection << ""
                               << false << true << true << qint64(2);
}

void TestPreviewSelection::states()
{
    QFETCH(bool, hasFeed);
    QFETCH(bool, podcast);
    QFETCH(bool, appcast);
    QFETCH(qint64, preferred);
    QFETCH(int, items);
    QFETCH(int, selected);
    QFETCH(bool, searching);
    auto store = m_library.newStore();
    QVERIFY(store);
    // Declared after the store it refers to, so the context is destroyed first.
    auto context = LibraryTestFixture::newMainContext(*store);
    // For the row without a feed this stays null and the selection empty, and state() has to
    // accept both.
    NVLFeed* feed = nullptr;
    QList<NVLFeedItem*> selection;
    if (hasFeed) {
        feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        feed->settings()->setUsePodcastsExtension(podcast);
        feed->settings()->setUseSparkleExtension(appcast);
        feed->settings()->setPreferredPreviewType(preferred);
        // Called once all three settings are written, and before any item is added, so that it
        // works from the row's values.
        feed->updateForFeedExtensions();
        for (int index = 0; index < items; ++index) {
            NVLFeedItem* item = feed->addNewItemAsDraft(false);
            // Selects the leading items: with items 3 and selected 2, indexes 0 and 1 are taken
            // and the third stays unselected.
            if (index < selected) {
                selection.append(item);
            }
        }
    }
    const PreviewSelection::State state = PreviewSelection::state(feed, selection, searching);
    // QTEST compares with the named column of the current row, which is why the expected values
    // are not fetched above.
    QTEST(state.child, "child");
    QTEST(state.noSelectionMessage, "message");
    QTEST(state.showPreviewTypeView, "bar");
    QTEST(state.showPodcastOption, "podcastOption");
    QTEST(state.showAppcastOption, "appcastOption");
    QTEST(state.currentPreviewType, "current");
}

// The pop-up's entries follow the options, and a choice stores only what changes the shown type.
void TestPreviewSelection::choosingAPreviewType()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    auto context = LibraryTestFixture::newMainContext(*store);
    auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* episode = feed->addNewItemAsDraft(false);
    const PreviewSelection::State state = PreviewSelection::state(feed, {episode}, false);
    QList<qint64> types;
    for (const PreviewSelection::PreviewTypeEntry& entry : PreviewSelection::previewTypeEntries(state)) {
        types.append(entry.type);
    }
    // Only the podcast extension is on, so type 3, the appcast one, is not offered.
    QCOMPARE(types, (QList<qint64>{1, 2}));
    // The episode already shows as type 2 without a stored preference, so choosing 2 changes
    // nothing and nothing is to be stored. Choosing 1 does change it, and with no items there is
    // nothing to store it on.
    QCOMPARE(PreviewSelection::preferredPreviewTypeToStore({episode}, 2), std::nullopt);
    QCOMPARE(PreviewSelection::preferredPreviewTypeToStore({episode}, 1), std::optional<qint64>(1));
    QCOMPARE(PreviewSelection::preferredPreviewTypeToStore({}, 1), std::nullopt);
    // Several items: every type is on offer.
    NVLFeedItem* second = feed->addNewItemAsDraft(false);
    // The feed still has only the podcast extension; the third entry comes from selecting two
    // items, which turns both options on.
    QCOMPARE(PreviewSelection::previewTypeEntries(PreviewSelection::state(feed, {episode, second}, false)).size(), 3);
}

// Starts a core application without a GUI, so the test needs no display.
QTEST_GUILESS_MAIN(TestPreviewSelection)
#include "tst_previewselection.moc"

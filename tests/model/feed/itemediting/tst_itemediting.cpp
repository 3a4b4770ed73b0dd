/*
 * Sets up a feed with a few items, changes its switches, errors or fields, and checks which rows
 * an item wants shown and which completions it offers. UndoableStoreFixture supplies m_context and
 * opens and closes the store around each test. A row's visibility is worked out from the feed's
 * item view settings, the feed's own settings and the item's errors, so the visibility tests first
 * switch off whatever else could show the row. Completions are gathered from the feed's other
 * items, including edits not yet saved, and for links from the channel as well.
 */
#include "../../LibraryTestFixture.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/publishing/NVLPodcastTranscriptUpload.h"

#include "platform/store/ManagedObjectContext.h"

#include <QLoggingCategory>
#include <QTest>

// What the item editor asks of an item: which rows its form shows and what its fields complete.
class TestItemEditing final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void visibilityKeys_data();
    void visibilityKeys();
    void anErrorSetByValidationShowsItsRow();
    void podcastFlagsFollowTheirErrors();
    void transcriptUploadsContainFileURL();
    void completions_data();
    void completions();
    void completionsSeeAnotherItemsUnsavedEditThroughTheChild();

private:
    // The items are owned by the feed's context and reached through feed->items(). The extension
    // settings are left as they come, so a test that needs one switches it on and updates the feed
    // itself.
    NVLFeed* newFeedWithItems(int count);

    LibraryTestFixture m_library;
};

void TestItemEditing::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestItemEditing::init()
{
    QVERIFY(openStore(m_library));
}

void TestItemEditing::cleanup()
{
    closeStore();
}

NVLFeed* TestItemEditing::newFeedWithItems(int count)
{
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    for (int index = 0; index < count; ++index) {
        feed->addNewItemAsDraft(false);
    }
    return feed;
}

void TestItemEditing::visibilityKeys_data()
{
    // Item view settings switched on, feed settings switched on, errors (key → message): the key
    // read, and what it answers.
    QTest::addColumn<QStringList>("viewSettings");
    QTest::addColumn<QStringList>("feedSettings");
    QTest::addColumn<QVariantMap>("errors");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("shown");

    const QVariantMap none;
    // Makes a map with one entry. The message is the same in all these rows, so only the key
    // decides the outcome.
    const auto error = [](const char* key) { return QVariantMap{{QLatin1String(key), QStringLiteral("Wrong.")}}; };
    QTest::newRow("author off") << QStringList() << QStringList() << none << "showAuthor" << false;
    QTest::newRow("author on") << QStringList{"author"} << QStringList() << none << "showAuthor" << true;
    // An error brings its row into view even when the switch is off, so that the user can see what
    // is wrong.
    QTest::newRow("author error, switch off")
        << QStringList() << QStringList() << error("author") << "showAuthor" << true;
    QTest::newRow("title warns if empty")
        << QStringList() << QStringList{"warnIfTitleEmpty"} << none << "showTitle" << true;
    QTest::newRow("link warns if empty") << QStringList() << QStringList{"warnIfLinkEmpty"} << none << "showLink"
                                         << true;
    // Each warning shows its own row only: the one for an empty title does not bring up the link.
    QTest::newRow("link, title's warning")
        << QStringList() << QStringList{"warnIfTitleEmpty"} << none << "showLink" << false;
    // The source row covers two fields, so an error under either key has to show it.
    QTest::newRow("source error under sourceURL only")
        << QStringList() << QStringList() << error("sourceURL") << "showSource" << true;
    QTest::newRow("source error under sourceName")
        << QStringList() << QStringList() << error("sourceName") << "showSource" << true;
    // The exception among these rows: an error on the categories does not show them.
    QTest::newRow("categories ignore their error")
        << QStringList() << QStringList() << error("categories") << "showCategories" << false;
    // This flag is set on the view settings and not in the item's errors, so the item shows its
    // guid without having an error itself.
    QTest::newRow("guid forced by the feed's duplicates")
        << QStringList{"forceGUIDVisibleForError"} << QStringList() << none << "showGuid" << true;
    QTest::newRow("guid error") << QStringList() << QStringList() << error("guid") << "showGuid" << true;
    QTest::newRow("pubDate error") << QStringList() << QStringList() << error("pubDate") << "showPubDate" << true;
    QTest::newRow("comments on") << QStringList{"comments"} << QStringList() << none << "showComments" << true;
    // The row's own switch is not enough here; the feed has to use the extension too, as the next
    // row does.
    QTest::newRow("transcripts without Podcast Index")
        << QStringList{"podcastIndexAttributes.transcripts"} << QStringList() << none << "showTranscripts" << false;
    QTest::newRow("transcripts with Podcast Index")
        << QStringList{"podcastIndexAttributes.transcripts"} << QStringList{"usePodcastIndexExtension"} << none
        << "showTranscripts" << true;
}

void TestItemEditing::visibilityKeys()
{
    QFETCH(QStringList, viewSettings);
    QFETCH(QStringList, feedSettings);
    QFETCH(QVariantMap, errors);
    QFETCH(QString, key);
    QFETCH(bool, shown);

    NVLFeed* feed = newFeedWithItems(1);
    // Switched on, updated and switched off again, so that the nested podcastIndexAttributes
    // settings exist for the key paths below while the extension itself starts out off.
    feed->settings()->setUsePodcastIndexExtension(true);
    feed->updateForFeedExtensions();
    feed->settings()->setUsePodcastIndexExtension(false);
    NVLItemViewSettings* view = feed->itemViewSettings();
    // Each of these switches is cleared, so a row cannot be shown merely because of its default.
    // The two warnings below are cleared for the same reason.
    for (const char* field : {"title", "link", "pubDate", "author", "categories", "comments", "guid", "source"}) {
        QVERIFY(view->setValue(QLatin1String(field), false));
    }
    feed->settings()->setWarnIfTitleEmpty(false);
    feed->settings()->setWarnIfLinkEmpty(false);
    for (const QString& keyPath : std::as_const(viewSettings)) {
        // For "podcastIndexAttributes.transcripts" the dot is at 22: the first 22 characters name
        // the holder and "transcripts" the field. For "author" the result is -1, so the holder is
        // the view itself and mid(0) keeps the whole key.
        const qsizetype dot = keyPath.lastIndexOf(QLatin1Char('.'));
        auto* holder = dot < 0 ? view : view->value(keyPath.left(dot)).value<nvl::ManagedObject*>();
        QVERIFY2(holder, qPrintable(keyPath));
        QVERIFY(holder->setValue(keyPath.mid(dot + 1), true));
    }
    // Runs after the clearing above, otherwise the warnings a row asks for would be switched off
    // again.
    for (const QString& setting : std::as_const(feedSettings)) {
        QVERIFY(feed->settings()->setValue(setting, true));
    }
    NVLFeedItem* item = feed->items().first();
    item->setErrors(errors);
    QCOMPARE(item->value(key).toBool(), shown);
}

void TestItemEditing::anErrorSetByValidationShowsItsRow()
{
    NVLFeed* feed = newFeedWithItems(1);
    // With the switch off, only an error can show the row.
    feed->itemViewSettings()->setSource(false);
    NVLFeedItem* item = feed->items().first();
    // Validating once before observing gives a known start: no source error and a hidden row.
    item->validate();
    QVERIFY(!item->showSource());
    int notices = 0;
    const auto observation = m_context->observe(item, QStringLiteral("showSource"), [&] { ++notices; });
    // A source name without its address is an error under "sourceURL".
    item->setSourceName(QStringLiteral("Elsewhere"));
    item->validate();
    // On failure the message lists the keys that do have errors.
    QVERIFY2(item->errors().contains(QStringLiteral("sourceURL")), qPrintable(item->errors().keys().join(',')));
    QVERIFY(item->showSource());
    QVERIFY(notices > 0);
    // Counting starts again, so the last check proves a notice for the row's disappearance and not
    // just for its appearance.
    notices = 0;
    item->setSourceName(QString());
    item->validate();
    QVERIFY(!item->showSource());
    QVERIFY(notices > 0);
}

void TestItemEditing::podcastFlagsFollowTheirErrors()
{
    NVLFeed* feed = newFeedWithItems(1);
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->items().first();
    auto* podcast = item->podcastAttributes();
    QVERIFY(podcast);
    // The switch for the subtitle is held by a nested object of the view settings, fetched here by
    // key.
    QVERIFY(feed->itemViewSettings()
                ->value(QStringLiteral("podcastAttributes"))
                .value<nvl::ManagedObject*>()
                ->setValue(QStringLiteral("subtitle"), false));
    QVERIFY(!podcast->showSubtitle());
    int notices = 0;
    // The observer watches the item through a key path, while the change is made on the attributes
    // object, so the notice has to travel from one to the other.
    const auto observation =
        m_context->observe(item, QStringLiteral("podcastAttributes.showSubtitle"), [&] { ++notices; });
    podcast->setErrors({{QStringLiteral("subtitle"), QStringLiteral("Too long.")}});
    QVERIFY(podcast->showSubtitle());
    // Exactly one: setting the errors once must not announce the flag twice.
    QCOMPARE(notices, 1);
}

void TestItemEditing::transcriptUploadsContainFileURL()
{
    NVLFeed* feed = newFeedWithItems(1);
    feed->settings()->setUsePodcastIndexExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->items().first();
    // An item without transcripts answers no.
    QVERIFY(!item->transcriptUploadsContainFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.vtt"))));

    auto* remote = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
    // The path is the same as the one asked for, but this transcript has no upload. Only files
    // waiting in uploads are compared, not a transcript's own address.
    remote->setUrl(QUrl(QStringLiteral("https://example.com/tmp/a.vtt")));
    item->addPodcastTranscriptsObject(remote);
    QVERIFY(!item->transcriptUploadsContainFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.vtt"))));

    auto* local = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
    auto* upload = m_context->insertNewObject<NVLPodcastTranscriptUpload>(NVLPodcastTranscriptUpload::entityName());
    upload->setFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a.vtt")));
    local->setUpload(upload);
    item->addPodcastTranscriptsObject(local);
    // The same path under another host or with a query still matches.
    QVERIFY(item->transcriptUploadsContainFileURL(QUrl(QStringLiteral("file://localhost/tmp/a.vtt?x=1"))));
    // The upload is still there, so this answer shows that the path itself is compared and not
    // just the presence of a file.
    QVERIFY(!item->transcriptUploadsContainFileURL(QUrl::fromLocalFile(QStringLiteral("/tmp/b.vtt"))));
}

void TestItemEditing::completions_data()
{
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QStringList>("expected");
    // Items 0..4 in item order; the asking item is item 1 (left out).
    QTest::newRow("strings, duplicates kept, nulls dropped") << "author" << true << QStringList{"Ann", "Bo", "Ann"};
    // Only items 0 and 2 get a link in the test, so the list is theirs in item order, followed by
    // the channel's.
    QTest::newRow("addresses, the channel's link last")
        << "link" << true
        << QStringList{"https://example.com/0", "https://example.com/2", "https://example.com/channel"};
    QTest::newRow("a date offers nothing") << "pubDate" << false << QStringList();
    QTest::newRow("an unknown key offers nothing") << "noSuchKey" << false << QStringList();
}

void TestItemEditing::completions()
{
    QFETCH(QString, keyPath);
    QFETCH(bool, answers);
    QFETCH(QStringList, expected);

    NVLFeed* feed = newFeedWithItems(5);
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/channel")));
    const QList<NVLFeedItem*> items = feed->items();
    const QStringList authors{"Ann", "Me", "Bo", QString(), "Ann"};
    for (int index = 0; index < items.size(); ++index) {
        // The order is written explicitly because the expected lists depend on it.
        items.at(index)->setItemOrder(index);
        items.at(index)->setAuthor(authors.at(index));
        if (index == 0 || index == 2) {
            items.at(index)->setLink(QUrl(QStringLiteral("https://example.com/%1").arg(index)));
        }
    }
    QVERIFY(m_context->save());
    const auto completions = items.at(1)->completionsForKeyPath(keyPath);
    // No offer at all is an empty optional, which differs from an offer with an empty list, so
    // presence is checked before the contents.
    QCOMPARE(completions.has_value(), answers);
    if (answers) {
        QCOMPARE(*completions, expected);
    }
}

void TestItemEditing::completionsSeeAnotherItemsUnsavedEditThroughTheChild()
{
    NVLFeed* feed = newFeedWithItems(3);
    const QList<NVLFeedItem*> items = feed->items();
    for (int index = 0; index < items.size(); ++index) {
        items.at(index)->setItemOrder(index);
        items.at(index)->setAuthor(QStringLiteral("Author %1").arg(index));
    }
    // Saved first, so that the edits made from here on are the only unsaved ones.
    QVERIFY(m_context->save());
    // An edit in the library's context not saved yet, and one in the window's own context.
    items.at(2)->setAuthor(QStringLiteral("Edited in the library"));
    // A local object, so it is gone before cleanup closes the store and the parent context it
    // refers to.
    nvl::ManagedObjectContext child(nvl::ManagedObjectContext::ConcurrencyType::MainQueue);
    child.setParentContext(m_context.get());
    // The child context needs its own objects, so they are looked up by ID and not taken from the
    // parent's list. The cast is unchecked and relies on the ID being that of an item.
    auto* edited = static_cast<NVLFeedItem*>(child.objectWithID(items.at(1)->objectID()));
    auto* other = static_cast<NVLFeedItem*>(child.objectWithID(items.at(0)->objectID()));
    other->setAuthor(QStringLiteral("Edited in the window"));
    // Item 0 comes with the child's own edit and item 2 with the parent's unsaved one. The saved
    // "Author 0" and "Author 2" must not appear.
    QCOMPARE(edited->completionsForKeyPath(QStringLiteral("author")),
             std::optional<QStringList>(QStringList{"Edited in the window", "Edited in the library"}));
    // The item itself is left out whatever it holds.
    edited->setAuthor(QStringLiteral("Mine"));
    // Still the two other items: the asking item's own unsaved value does not add a third.
    QCOMPARE(edited->completionsForKeyPath(QStringLiteral("author"))->size(), 2);
}

// No fonts or images are used here, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestItemEditing)
#include "tst_itemediting.moc"

/*
 * Exercises feed items and their links to the feed, its template and its settings, in a store that
 * is opened for each test and closed after it. Most tests create a feed, switch on extensions,
 * call updateForFeedExtensions(), and only then add items, because new items take their extension
 * objects and template values from the feed. Undo tests save their starting state first, make one
 * change through undoable(), and compare the object graph after undo and redo. Later tests cover
 * the item limit, the deletion notification, pasteboard references and the publishing status. The
 * store, context and undo manager come from the fixture base, while the library set-up is shared
 * by the whole run.
 */
#include "../../LibraryTestFixture.h"

#include "model/NVLLibraryObject.h"
#include "model/NVLPasteboard.h"
#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemDefaultValues.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLMediaItemDefaultValues.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSparkleItemAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/weblog/NVLWordPressItemAttributes.h"
#include "model/weblog/NVLWordPressItemDefaultValues.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QLoggingCategory>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using nvl::ManagedObjectContext;

namespace {

// Both keys live in the standard user defaults, outside the store, so a fresh store does not reset
// them. validationMessages() writes this one, newItemOnTop() the next, and cleanup() removes both.
const QString StrictValidationKey = QStringLiteral("NVLPodcastsUseStrictValidation");
const QString AutomaticPublicationDateKey = QStringLiteral("NVLFeedItemAutomaticPublicationDate");

// Which of an item's extension objects exist, as one comparable value.
QStringList extensionObjects(const NVLFeedItem* item)
{
    // The order of these checks is part of the result. QStringList compares element by element, so
    // the lists in newItemOnTop_data() have to name the objects in the same order.
    QStringList present;
    if (item->podcastAttributes()) {
        present.append(QStringLiteral("podcast"));
    }
    if (item->contentAttributes()) {
        present.append(QStringLiteral("content"));
    }
    if (item->sparkleAttributes()) {
        present.append(QStringLiteral("appcast"));
    }
    // This object hangs off the enclosure, not the item, so the enclosure has to be tested for
    // null first.
    if (item->enclosure() && item->enclosure()->sparkleEnclosure()) {
        present.append(QStringLiteral("appcast enclosure"));
    }
    if (item->mediaAttributes()) {
        present.append(QStringLiteral("media"));
    }
    if (item->dublinCoreAttributes()) {
        present.append(QStringLiteral("dublin core"));
    }
    return present;
}

} // namespace

// QObject has to be the first base for moc. Qt Test runs the private slots as tests in the order
// they are declared, apart from the reserved names initTestCase, init and cleanup. A slot ending
// in _data is not run as a test but supplies the rows for the slot of the same name without the
// suffix.
class TestFeedItem final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void validationMessages_data();
    void validationMessages();

    void setTitleUndoAndRedo();
    void categoryUndoAndRedo_data();
    void categoryUndoAndRedo();
    void addedTranscriptUndoAndRedo();
    void removedTranscriptComesBackEqual();
    void deletionUndoRestoresItemInPlace_data();
    void deletionUndoRestoresItemInPlace();

    void newItemOnTop_data();
    void newItemOnTop();
    void defaultValuesNeverReplaceOwnValues();
    void limitThatRemovesTheNewItemLeavesNoOrphans();

    void willBeDeletedNotification_data();
    void willBeDeletedNotification();

    void pasteboardReference();
    void publishingStatusReadsTheFeed();

private:
    // Kept out of the slots section, otherwise Qt Test would run it as a test.
    NVLFeed* newFeed();

    LibraryTestFixture m_library;
};

void TestFeedItem::initTestCase()
{
    // Every validation of an incomplete feed logs its errors.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // The error is read only when set-up failed. On success there is no error to describe, so the
    // message is an empty string.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

// Runs before each test and before each row of a data-driven test, so no row sees objects left by
// another. If the check fails, Qt Test skips the test body.
void TestFeedItem::init()
{
    QVERIFY(openStore(m_library));
}

// Qt Test calls this even when a check has made the test return early, which is why the defaults
// are removed here and not at the end of the tests that set them.
void TestFeedItem::cleanup()
{
    closeStore();
    nvl::UserDefaults::standardUserDefaults().remove(StrictValidationKey);
    nvl::UserDefaults::standardUserDefaults().remove(AutomaticPublicationDateKey);
}

NVLFeed* TestFeedItem::newFeed()
{
    return m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
}

// Each row streams its values in the order of the columns below, and each value must have exactly
// the column's type. That is why empty values are passed as the typed constants none and noURL.
// The expected map holds one message per faulty property, keyed by the property's name; an empty
// map means the item is valid.
void TestFeedItem::validationMessages_data()
{
    QTest::addColumn<bool>("podcasts");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("sourceName");
    QTest::addColumn<QUrl>("sourceURL");
    QTest::addColumn<bool>("permaLink");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QVariantMap>("expected");

    const QString title = QStringLiteral("Title");
    const QString description = QStringLiteral("<p>Text</p>");
    const QString uuid = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QUrl noURL;
    const QString none;
    // Builds the expected map for a row with a single fault. The whole map is compared, so such a
    // row also proves that no other property was reported.
    const auto only = [](const char* key, const char* message) {
        return QVariantMap{{QString::fromLatin1(key), QString::fromLatin1(message)}};
    };

    QTest::newRow("complete item") << false << false << title << description << none << none << noURL << false << uuid
                                   << QVariantMap();
    // Outside podcasts a description can stand in for the title. The podcast row further down uses
    // the same two values and expects an error.
    QTest::newRow("description without title")
        << false << false << none << description << none << none << noURL << false << uuid << QVariantMap();
    QTest::newRow("neither title nor description")
        << false << false << none << none << none << none << noURL << false << uuid
        << only("title", "Either Title or Description must be specified.");
    QTest::newRow("podcast item needs a title even with a description")
        << true << false << none << description << none << none << noURL << false << uuid
        << only("title", "Title is required.");
    QTest::newRow("author without e-mail address")
        << false << false << title << none << QStringLiteral("jane") << none << noURL << false << uuid
        << only("author", "Author does not contain an email address.");
    QTest::newRow("author with address and name")
        << false << false << title << none << QStringLiteral("jane@example.com (Jane Doe)") << none << noURL << false
        << uuid << QVariantMap();
    QTest::newRow("source name without URL") << false << false << title << none << none << QStringLiteral("Origin")
                                             << noURL << false << uuid << only("sourceURL", "Source URL is required.");
    QTest::newRow("source name with URL")
        << false << false << title << none << none << QStringLiteral("Origin")
        << QUrl(QStringLiteral("https://example.com/feed")) << false << uuid << QVariantMap();
    // The scheme is in capitals to show that the test for a URL ignores case.
    QTest::newRow("permanent link in capitals") << false << false << title << none << none << none << noURL << true
                                                << QStringLiteral("HTTPS://EXAMPLE.COM/1") << QVariantMap();
    QTest::newRow("permanent link that is a UUID")
        << false << false << title << none << none << none << noURL << true << uuid
        << only("guid", "When PermaLink is enabled, Unique ID must be a URL.");
    // This row and the next enclose the limit: 4001 characters give an error that quotes the
    // actual length, 4000 give none. The two rows after them drop strict mode and the podcast
    // extension in turn and let 9000 characters pass, so the limit applies only when both are on.
    QTest::newRow("strict: 4001-character podcast description")
        << true << true << title << QString(4001, QLatin1Char('d')) << none << none << noURL << false << uuid
        << only("descriptionText", "Description is too long (4001 characters). The maximum length is 4000 characters.");
    QTest::newRow("strict: 4000-character podcast description")
        << true << true << title << QString(4000, QLatin1Char('d')) << none << none << noURL << false << uuid
        << QVariantMap();
    QTest::newRow("lenient: long podcast description") << true << false << title << QString(9000, QLatin1Char('d'))
                                                       << none << none << noURL << false << uuid << QVariantMap();
    QTest::newRow("strict: long description outside podcasts")
        << false << true << title << QString(9000, QLatin1Char('d')) << none << none << noURL << false << uuid
        << QVariantMap();
    // Validation does not stop at the first fault: all four messages have to be in the map after
    // one call.
    QTest::newRow("several faults at once")
        << false << false << none << none << QStringLiteral("jane") << QStringLiteral("Origin") << noURL << true << uuid
        << QVariantMap{{QStringLiteral("title"), QStringLiteral("Either Title or Description must be specified.")},
                       {QStringLiteral("author"), QStringLiteral("Author does not contain an email address.")},
                       {QStringLiteral("sourceURL"), QStringLiteral("Source URL is required.")},
                       {QStringLiteral("guid"), QStringLiteral("When PermaLink is enabled, Unique ID must be a URL.")}};
}

// Builds one item from the row, validates it, and checks the return value, the messages and
// isValid() against the same expected map. It then turns the item into a draft to separate the
// item's own validation from the feed's.
void TestFeedItem::validationMessages()
{
    QFETCH(bool, podcasts);
    QFETCH(bool, strict);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, author);
    QFETCH(QString, sourceName);
    QFETCH(QUrl, sourceURL);
    QFETCH(bool, permaLink);
    QFETCH(QString, guid);
    QFETCH(QVariantMap, expected);

    nvl::UserDefaults::standardUserDefaults().setValue(StrictValidationKey, strict);
    NVLFeed* feed = newFeed();
    feed->settings()->setUsePodcastsExtension(podcasts);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->setTitle(title);
    item->setDescriptionText(description);
    item->setAuthor(author);
    item->setSourceName(sourceName);
    item->setSourceURL(sourceURL);
    // A new item already has a generated guid. The row's value replaces it, so the permanent link
    // rows work with known text.
    item->setGuid(guid);
    item->setGuidIsPermaLink(permaLink);
    // A complete enclosure, so that strict podcast validation finds nothing missing there.
    item->enclosure()->setUrl(QUrl(QStringLiteral("http://example.com/episode.mp3")));
    item->enclosure()->setType(QStringLiteral("audio/mpeg"));
    item->enclosure()->setLength(1024);

    // validate() comes first, so that the messages and the valid flag read below are those of the
    // values just set.
    QCOMPARE(item->validate(), expected.isEmpty());
    QCOMPARE(item->errors(), expected);
    QCOMPARE(item->isValid(), expected.isEmpty());

    // Drafts validate the same way; only the feed leaves them out.
    item->setIsDraft(true);
    QCOMPARE(item->validate(), expected.isEmpty());
    // The feed is incomplete and may have errors of its own, so its return value is not tested.
    // Only the "items" entry matters, and it must be missing even in rows where the item is
    // invalid, because the item is now a draft.
    feed->validate();
    QVERIFY(!feed->errors().contains(QStringLiteral("items")));
}

// The undo manager is passed to the setter and is also attached to the context, so one change
// could be recorded twice. A single undo must restore the title and leave nothing further to undo.
void TestFeedItem::setTitleUndoAndRedo()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->setTitle(QStringLiteral("Before"));
    QVERIFY(m_context->save());
    // The editor's undo manager is also the context's: the change must be undone exactly once.
    m_context->setUndoManager(m_undoManager.get());

    // Setting the title it already has must not register an undo step, or the user would get an
    // undo that changes nothing.
    undoable([&] { item->setTitle(QStringLiteral("Before"), m_undoManager.get()); });
    QVERIFY(!m_undoManager->canUndo());

    undoable([&] { item->setTitle(QStringLiteral("After"), m_undoManager.get()); });
    QCOMPARE(item->title(), QStringLiteral("After"));
    m_undoManager->undo();
    QCOMPARE(item->title(), QStringLiteral("Before"));
    QVERIFY(!m_undoManager->canUndo());
    m_undoManager->redo();
    QCOMPARE(item->title(), QStringLiteral("After"));
    QVERIFY(!m_undoManager->canRedo());
    m_undoManager->undo();
    QCOMPARE(item->title(), QStringLiteral("Before"));
    QVERIFY(m_context->save());
    m_context->setUndoManager(nullptr);
}

void TestFeedItem::categoryUndoAndRedo_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("add") << true;
    QTest::newRow("remove") << false;
}

// Adds or removes the second of two categories and compares whole lists, so undo and redo have to
// restore the order as well as the members. In the "add" row the list goes from first to first and
// second; the "remove" row goes the other way.
void TestFeedItem::categoryUndoAndRedo()
{
    QFETCH(bool, adding);
    NVLFeed* feed = newFeed();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    QList<NVLCategory*> categories;
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
        auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
        category->setName(name);
        feed->addItemCategoriesObject(category);
        categories.append(category);
    }
    item->addCategoriesObject(categories.at(0));
    // For removal the item starts with both categories. For adding it starts with one, so undo
    // must return to a list that is not empty.
    if (!adding) {
        item->addCategoriesObject(categories.at(1));
    }
    // Saving and only then attaching the undo manager keeps the set-up out of the undo stack.
    // Otherwise the canUndo() check after the single undo would not hold.
    QVERIFY(m_context->save());
    m_context->setUndoManager(m_undoManager.get());

    const QList<NVLCategory*> before = item->categories();
    undoable([&] {
        if (adding) {
            item->addCategoriesObject(categories.at(1), m_undoManager.get());
        } else {
            item->removeCategoriesObject(categories.at(1), m_undoManager.get());
        }
    });
    const QList<NVLCategory*> after = item->categories();
    QCOMPARE(after.contains(categories.at(1)), adding);

    m_undoManager->undo();
    QCOMPARE(item->categories(), before);
    QVERIFY(!m_undoManager->canUndo());
    m_undoManager->redo();
    QCOMPARE(item->categories(), after);
    // The category stays in the feed's pool either way.
    QCOMPARE(feed->itemCategories().size(), 2);
    QVERIFY(!categories.at(1)->isDeleted());
    QVERIFY(m_context->save());
    m_context->setUndoManager(nullptr);
}

// Unlike the tests around it, this one does not attach the undo manager to the context, so it
// covers the manager passed to the call by itself.
void TestFeedItem::addedTranscriptUndoAndRedo()
{
    NVLFeed* feed = newFeed();
    feed->settings()->setUsePodcastIndexExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    auto* transcript = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
    transcript->setUrl(QUrl(QStringLiteral("https://example.com/1.vtt")));

    undoable([&] { item->addPodcastTranscriptsObject(transcript, m_undoManager.get()); });
    QCOMPARE(item->podcastTranscripts(), QList<NVLPodcastTranscript*>{transcript});
    m_undoManager->undo();
    QVERIFY(item->podcastTranscripts().isEmpty());
    m_undoManager->redo();
    QCOMPARE(item->podcastTranscripts().size(), 1);
    // The check after redo reads the URL and does not compare pointers, so it leaves open whether
    // the same transcript object returns.
    QCOMPARE(item->podcastTranscripts().first()->url(), QUrl(QStringLiteral("https://example.com/1.vtt")));
    QVERIFY(m_context->save());
}

// Removing a transcript from its item also deletes the object. Undo therefore has to put a new
// transcript with the same values at the old position, and redo has to delete that new one, not
// the one deleted first.
void TestFeedItem::removedTranscriptComesBackEqual()
{
    NVLFeed* feed = newFeed();
    feed->settings()->setUsePodcastIndexExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    QList<NVLPodcastTranscript*> transcripts;
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("de")}) {
        auto* transcript = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        transcript->setUrl(QUrl(QStringLiteral("https://example.com/%1.vtt").arg(language)));
        transcript->setType(QStringLiteral("text/vtt"));
        transcript->setLanguage(language);
        transcript->setRel(QStringLiteral("captions"));
        item->addPodcastTranscriptsObject(transcript);
        transcripts.append(transcript);
    }
    QVERIFY(m_context->save());
    m_context->setUndoManager(m_undoManager.get());
    NVLPodcastTranscript* removed = transcripts.at(1);

    undoable([&] { item->removePodcastTranscriptsObject(removed, m_undoManager.get()); });
    QCOMPARE(item->podcastTranscripts(), QList<NVLPodcastTranscript*>{transcripts.at(0)});
    QVERIFY(removed->isDeleted());

    m_undoManager->undo();
    QVERIFY(!m_undoManager->canUndo());
    // The removed transcript was the second, so its replacement is expected at index 1 and not
    // just somewhere in the list.
    QCOMPARE(item->podcastTranscripts().size(), 2);
    NVLPodcastTranscript* restored = item->podcastTranscripts().at(1);
    // An equal transcript, not the deleted object brought back.
    QVERIFY(restored != removed);
    QVERIFY(removed->isDeleted());
    QCOMPARE(restored->url(), QUrl(QStringLiteral("https://example.com/de.vtt")));
    QCOMPARE(restored->type(), QStringLiteral("text/vtt"));
    QCOMPARE(restored->language(), QStringLiteral("de"));
    QCOMPARE(restored->rel(), QStringLiteral("captions"));
    QCOMPARE(restored->item(), item);

    m_undoManager->redo();
    QCOMPARE(item->podcastTranscripts(), QList<NVLPodcastTranscript*>{transcripts.at(0)});
    QVERIFY(restored->isDeleted());
    QVERIFY(m_context->save());
    nvl::FetchRequest request = NVLPodcastTranscript::fetchRequest();
    // Two transcripts were saved and one is left, so neither the deleted original nor its deleted
    // replacement remains. A failed count becomes -1, which can never equal the expected number.
    QCOMPARE(m_context->count(request).value_or(-1), 1);
    m_context->setUndoManager(nullptr);
}

void TestFeedItem::deletionUndoRestoresItemInPlace_data()
{
    QTest::addColumn<bool>("savedBeforeUndo");
    QTest::newRow("undo before the save") << false;
    QTest::newRow("undo after the deletion was saved") << true;
}

// Deletes the middle one of three items, so that undo has a position to restore and not just an
// end of the list. In contrast to transcripts, undo must bring back the very same objects: the
// item, its enclosure, its settings and its podcast attributes. The second row saves the deletion
// first, so undo has to work after the item has left the store too.
void TestFeedItem::deletionUndoRestoresItemInPlace()
{
    QFETCH(bool, savedBeforeUndo);
    NVLFeed* feed = newFeed();
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    // New items go on top, so the three created here are listed in reverse: newest, middle,
    // oldest.
    NVLFeedItem* oldest = feed->addNewItemAsDraft(false);
    NVLFeedItem* middle = feed->addNewItemAsDraft(false);
    NVLFeedItem* newest = feed->addNewItemAsDraft(false);
    auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
    category->setName(QStringLiteral("News"));
    feed->addItemCategoriesObject(category);
    middle->addCategoriesObject(category);
    middle->setTitle(QStringLiteral("Middle"));
    QVERIFY(m_context->save());
    // These pointers are kept to compare identity after undo. An equal copy would fail the checks
    // below.
    NVLItemEnclosure* enclosure = middle->enclosure();
    NVLItemSettings* settings = middle->settings();
    NVLPodcastItemAttributes* podcast = middle->podcastAttributes();
    QVERIFY(enclosure && settings && podcast && middle->contentAttributes() && middle->wordPressAttributes());
    m_context->setUndoManager(m_undoManager.get());

    // No undo manager is passed here. The one attached to the context has to record the deletion,
    // including the dependent objects and the link to the category.
    undoable([&] { feed->removeAndDeleteItems({middle}); });
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{newest, oldest}));
    // The remaining items are renumbered without a gap: oldest moves up to position 1 behind
    // newest. After undo, position 1 belongs to middle again.
    QCOMPARE(oldest->itemOrder(), 1);
    QVERIFY(enclosure->isDeleted() && settings->isDeleted() && podcast->isDeleted());
    QVERIFY(category->items().isEmpty());
    if (savedBeforeUndo) {
        QVERIFY(m_context->save());
    }

    m_undoManager->undo();
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{newest, middle, oldest}));
    QCOMPARE(middle->itemOrder(), 1);
    QVERIFY(!middle->isDeleted());
    QCOMPARE(middle->title(), QStringLiteral("Middle"));
    QCOMPARE(middle->enclosure(), enclosure);
    QCOMPARE(middle->settings(), settings);
    QCOMPARE(middle->podcastAttributes(), podcast);
    QVERIFY(middle->contentAttributes());
    QVERIFY(middle->wordPressAttributes());
    QCOMPARE(middle->categories(), QList<NVLCategory*>{category});
    QVERIFY(m_context->save());
    {
        // What was stored: the item back in its place, with its category on both sides.
        ManagedObjectContext stored(ManagedObjectContext::ConcurrencyType::MainQueue);
        // A second context on the same store shows what was written, since m_context could answer
        // from the objects it holds in memory.
        stored.setPersistentStore(m_store);
        // A failed lookup and an object of the wrong class both end up as a null pointer, which
        // the check below catches.
        auto* storedFeed = dynamic_cast<NVLFeed*>(stored.existingObjectWithID(feed->objectID()).value_or(nullptr));
        auto* storedCategory =
            dynamic_cast<NVLCategory*>(stored.existingObjectWithID(category->objectID()).value_or(nullptr));
        QVERIFY(storedFeed && storedCategory);
        QCOMPARE(storedFeed->items().size(), 3);
        QCOMPARE(storedFeed->items().at(1)->objectID(), middle->objectID());
        QVERIFY(storedFeed->items().at(1)->enclosure());
        QCOMPARE(storedCategory->items().size(), 1);
    }
    QCOMPARE(category->items(), QList<NVLFeedItem*>{middle});

    m_undoManager->redo();
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{newest, oldest}));
    QVERIFY(middle->isDeleted());
    QVERIFY(m_context->save());
    // After the redo and the save, two items and two enclosures are left, so the deleted item took
    // its enclosure with it.
    QCOMPARE(m_context->count(NVLFeedItem::fetchRequest()).value_or(-1), 2);
    QCOMPARE(m_context->count(NVLItemEnclosure::fetchRequest()).value_or(-1), 2);
    m_context->setUndoManager(nullptr);
}

void TestFeedItem::newItemOnTop_data()
{
    QTest::addColumn<bool>("draft");
    QTest::addColumn<bool>("automaticDate");
    QTest::addColumn<bool>("podcasts");
    QTest::addColumn<bool>("appcast");
    QTest::addColumn<bool>("media");
    QTest::addColumn<bool>("dublinCore");
    QTest::addColumn<QStringList>("objects");

    // The last column lists what extensionObjects() must return. The podcast switch creates two
    // objects, the appcast switch one on the item and one on its enclosure, and media and Dublin
    // Core one each, which makes six in the row with everything on.
    QTest::newRow("plain RSS") << false << true << false << false << false << false << QStringList();
    QTest::newRow("draft, manual date") << true << false << false << false << false << false << QStringList();
    QTest::newRow("podcast") << false << true << true << false << false << false
                             << QStringList{QStringLiteral("podcast"), QStringLiteral("content")};
    QTest::newRow("appcast") << false << true << false << true << false << false
                             << QStringList{QStringLiteral("appcast"), QStringLiteral("appcast enclosure")};
    QTest::newRow("media and Dublin Core") << false << false << false << false << true << true
                                           << QStringList{QStringLiteral("media"), QStringLiteral("dublin core")};
    QTest::newRow("everything") << true << true << true << true << true << true
                                << QStringList{QStringLiteral("podcast"), QStringLiteral("content"),
                                               QStringLiteral("appcast"), QStringLiteral("appcast enclosure"),
                                               QStringLiteral("media"),   QStringLiteral("dublin core")};
}

// Covers all that a new item receives: its place at the top, the draft flag, the automatic date
// setting from the user defaults, the extension objects the feed has switched on, and the
// template's values including its category.
void TestFeedItem::newItemOnTop()
{
    QFETCH(bool, draft);
    QFETCH(bool, automaticDate);
    QFETCH(bool, podcasts);
    QFETCH(bool, appcast);
    QFETCH(bool, media);
    QFETCH(bool, dublinCore);
    QFETCH(QStringList, objects);

    nvl::UserDefaults::standardUserDefaults().setValue(AutomaticPublicationDateKey, automaticDate);
    NVLFeed* feed = newFeed();
    NVLFeedSettings* switches = feed->settings();
    switches->setUsePodcastsExtension(podcasts);
    switches->setUseSparkleExtension(appcast);
    switches->setUseMediaExtension(media);
    switches->setUseDublinCoreExtension(dublinCore);
    feed->updateForFeedExtensions();

    NVLItemDefaultValues* template_ = feed->itemDefaultValues();
    template_->setTitle(QStringLiteral("Template title"));
    template_->setAuthor(QStringLiteral("jane@example.com (Jane)"));
    template_->setLink(QUrl(QStringLiteral("https://example.com/")));
    auto* category = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
    category->setName(QStringLiteral("Template"));
    feed->addItemCategoriesObject(category);
    template_->addCategoriesObject(category);
    // The template has Dublin Core, media and WordPress attributes in every row, whatever the
    // switches say. Only the item's Dublin Core and media attributes depend on the feed's
    // extensions.
    template_->dublinCoreAttributes()->setCreator(QStringLiteral("Template creator"));
    template_->mediaAttributes()->setThumbnailURL(QUrl(QStringLiteral("https://example.com/thumb.png")));
    template_->wordPressAttributes()->setTagNames(QStringLiteral("one two"));

    NVLFeedItem* existing = feed->addNewItemAsDraft(false);
    NVLFeedItem* item = feed->addNewItemAsDraft(draft);
    QCOMPARE(feed->items(), (QList<NVLFeedItem*>{item, existing}));
    QCOMPARE(existing->itemOrder(), 0);
    // A new item is placed on top by taking a number below the first one, here -1 below 0, while
    // the existing item keeps its number.
    QCOMPARE(item->itemOrder(), -1);
    QCOMPARE(item->isDraft(), draft);
    QCOMPARE(item->settings()->autoGeneratePubDate(), automaticDate);

    QVERIFY(item->enclosure());
    QVERIFY(item->wordPressAttributes());
    QCOMPARE(extensionObjects(item), objects);

    QCOMPARE(item->title(), QStringLiteral("Template title"));
    QCOMPARE(item->author(), QStringLiteral("jane@example.com (Jane)"));
    QCOMPARE(item->link(), QUrl(QStringLiteral("https://example.com/")));
    QCOMPARE(item->categories(), QList<NVLCategory*>{category});
    QCOMPARE(item->wordPressAttributes()->tagNames(), QStringLiteral("one two"));
    // Null in the rows without this extension. Whether that is right was already settled by the
    // comparison of extensionObjects(), so here only an object that exists is checked.
    if (NVLDublinCoreItemAttributes* dublin = item->dublinCoreAttributes()) {
        QCOMPARE(dublin->creator(), QStringLiteral("Template creator"));
    }
    if (NVLMediaItemAttributes* mediaAttributes = item->mediaAttributes()) {
        QCOMPARE(mediaAttributes->thumbnailURL(), QUrl(QStringLiteral("https://example.com/thumb.png")));
    }
    // The item gets its own guid, never the template's or its neighbour's.
    QCOMPARE(item->guid().size(), 36);
    QVERIFY(item->guid() != existing->guid());

    QVERIFY(m_context->save());
}

void TestFeedItem::defaultValuesNeverReplaceOwnValues()
{
    NVLFeed* feed = newFeed();
    feed->settings()->setUseDublinCoreExtension(true);
    feed->updateForFeedExtensions();
    NVLItemDefaultValues* template_ = feed->itemDefaultValues();
    template_->setTitle(QStringLiteral("Template title"));
    template_->setDescriptionText(QStringLiteral("Template text"));
    template_->dublinCoreAttributes()->setCreator(QStringLiteral("Template creator"));
    auto* templateCategory = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
    template_->addCategoriesObject(templateCategory);

    // Adding the item already copies the template's values. The setters below overwrite them, so
    // that the later call meets an item with its own title, creator and category.
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    auto* ownCategory = m_context->insertNewObject<NVLCategory>(NVLCategory::entityName());
    item->setCategories({ownCategory});
    item->setTitle(QStringLiteral("Own title"));
    // The one value left empty. It shows that populateWithDefaultValues() does fill gaps and that
    // the other values are not kept merely because nothing was copied.
    item->setDescriptionText(QString());
    item->dublinCoreAttributes()->setCreator(QStringLiteral("Own creator"));

    item->populateWithDefaultValues();
    QCOMPARE(item->title(), QStringLiteral("Own title"));
    QCOMPARE(item->descriptionText(), QStringLiteral("Template text"));
    QCOMPARE(item->dublinCoreAttributes()->creator(), QStringLiteral("Own creator"));
    // Categories are not merged: an item that has any of its own gets none from the template.
    QCOMPARE(item->categories(), QList<NVLCategory*>{ownCategory});
    // The template is read, never changed.
    QCOMPARE(template_->categories(), QList<NVLCategory*>{templateCategory});
    QVERIFY(m_context->save());
}

// With a limit of one item, adding a second makes the feed delete one of them at once, and here
// that is the item just being added. The caller still gets a pointer back, but to a deleted
// object, and the extension objects made for it must go too.
void TestFeedItem::limitThatRemovesTheNewItemLeavesNoOrphans()
{
    NVLFeed* feed = newFeed();
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    NVLFeedItem* future = feed->addNewItemAsDraft(false);
    future->setPubDate(QDateTime::currentDateTimeUtc().addDays(2));
    // The limit is switched on only after the first item exists, so that the next addition is what
    // triggers the removal.
    feed->settings()->setLimitNumberOfItems(true);
    feed->settings()->setMaxNumberOfItems(1);

    // The new item is dated now, older than the one kept, so the limit takes the new item.
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    QVERIFY(item->isDeleted());
    QCOMPARE(feed->items(), QList<NVLFeedItem*>{future});
    QVERIFY(m_context->save());
    QCOMPARE(m_context->count(NVLFeedItem::fetchRequest()).value_or(-1), 1);
    // The one podcast object and the one content object left belong to the item that was kept.
    QCOMPARE(m_context->count(NVLPodcastItemAttributes::fetchRequest()).value_or(-1), 1);
    QCOMPARE(m_context->count(NVLContentItemAttributes::fetchRequest()).value_or(-1), 1);
}

void TestFeedItem::willBeDeletedNotification_data()
{
    QTest::addColumn<bool>("mainQueue");
    QTest::addColumn<bool>("throughFeed");
    QTest::newRow("main queue, removed by the feed") << true << true;
    QTest::newRow("main queue, deleted directly") << true << false;
    QTest::newRow("private queue, removed by the feed") << false << true;
    QTest::newRow("private queue, deleted directly") << false << false;
}

// Deletes one of two items, through the feed or directly, on the main or a private queue context.
// The notification is expected exactly once for the deleted item on the main queue, and not at all
// on a private queue.
void TestFeedItem::willBeDeletedNotification()
{
    QFETCH(bool, mainQueue);
    QFETCH(bool, throughFeed);

    // Holds bare addresses that are only compared and never followed, as the items may be gone by
    // the time of the comparison.
    QList<const void*> posted;
    const auto token = nvl::NotificationCenter::defaultCenter().addObserver(
        NVLFeedItemWillBeDeletedNotification, nullptr, nullptr,
        [&posted](const nvl::Notification& notification) { posted.append(notification.object); });

    std::unique_ptr<ManagedObjectContext> background;
    ManagedObjectContext* context = m_context.get();
    // The background context is owned outside this block, so it outlives the work done on it
    // below.
    if (!mainQueue) {
        background = ManagedObjectContext::newBackgroundContext(m_store);
        context = background.get();
    }
    const void* deletedItem = nullptr;
    const void* keptItem = nullptr;
    // The work has to run on the context's own queue. A failed check inside the lambda returns
    // from the lambda only, and the comparison after it still runs.
    context->performAndWait([&] {
        auto* feed = context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        NVLFeedItem* kept = feed->addNewItemAsDraft(false);
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        QVERIFY(context->save());
        deletedItem = item;
        keptItem = kept;
        if (throughFeed) {
            feed->removeAndDeleteItems({item});
        } else {
            QVERIFY(context->deleteObject(item));
        }
        QVERIFY(context->save());
    });
    // Comparing the whole list also catches a second posting for the same item, for example one
    // from the deletion and another from the save.
    QCOMPARE(posted, mainQueue ? QList<const void*>{deletedItem} : QList<const void*>{});
    QVERIFY(!posted.contains(keptItem));
}

void TestFeedItem::pasteboardReference()
{
    NVLFeed* feed = newFeed();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    QVERIFY(m_context->save());

    QCOMPARE(item->writableTypesForPasteboard(), QStringList{NVLPasteboard::ItemType});
    // What goes on the pasteboard is the URI of the item's object ID, not its content, so reading
    // it back means looking the item up in a context.
    QCOMPARE(item->pasteboardPropertyListForType(NVLPasteboard::ItemType), item->objectID().uriRepresentation());
    // An item offers itself only as the item type; asking for the feed type gives an empty string.
    QVERIFY(item->pasteboardPropertyListForType(NVLPasteboard::FeedType).isEmpty());

    QMimeData mimeData;
    item->writeToPasteboard(mimeData);
    QCOMPARE(NVLFeedItem::readableTypesForPasteboard(mimeData), QStringList{NVLPasteboard::ItemType});
    const QString propertyList = QString::fromUtf8(mimeData.data(NVLPasteboard::ItemType));
    // The stored item itself, never a new object.
    QCOMPARE(NVLFeedItem::fromPasteboardPropertyList(propertyList, NVLPasteboard::ItemType, m_context.get()), item);
    QCOMPARE(m_context->count(NVLFeedItem::fetchRequest()).value_or(-1), 1);

    // The type has to match as well: the reference that has just led to the item gives null when
    // presented as a feed.
    QVERIFY(!NVLFeedItem::fromPasteboardPropertyList(propertyList, NVLPasteboard::FeedType, m_context.get()));
    // A reference to the feed is no item.
    QVERIFY(!NVLFeedItem::fromPasteboardPropertyList(feed->objectID().uriRepresentation(), NVLPasteboard::ItemType,
                                                     m_context.get()));
    QVERIFY(!NVLFeedItem::fromPasteboardPropertyList(QStringLiteral("not a reference"), NVLPasteboard::ItemType,
                                                     m_context.get()));

    // An item deleted meanwhile yields nothing.
    feed->removeAndDeleteItems({item});
    QVERIFY(m_context->save());
    // The reference text is unchanged and still well formed, but its object is gone, so the lookup
    // returns null.
    QVERIFY(!NVLFeedItem::fromPasteboardPropertyList(propertyList, NVLPasteboard::ItemType, m_context.get()));
}

void TestFeedItem::publishingStatusReadsTheFeed()
{
    // All dates are set relative to this fixed moment, which is also passed to each query, so the
    // results do not depend on the clock.
    const QDateTime now(QDate(2025, 6, 3), QTime(12, 0, 0), Qt::UTC);
    NVLFeed* feed = newFeed();
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    item->setPubDate(now.addDays(-2));
    item->setDateLastEdited(now.addDays(-2));
    // The item was edited and the feed has no publication date yet, so the item is due, which is
    // status 1.
    QCOMPARE(item->publishingStatus(now), quint64(1));

    int changes = 0;
    // Counts the reports of a change to the status. The status depends on dates kept in the feed's
    // settings objects, so changes made there have to reach observers of the item.
    const auto observation = m_context->observe(item, QStringLiteral("publishingStatus"), [&changes] { ++changes; });
    feed->publishingSettings()->setDateLastPublished(now.addDays(-1));
    QCOMPARE(item->publishingStatus(now), quint64(0));
    QCOMPARE(changes, 1);

    // A reload newer than the edit keeps it published; an edit after both makes it due again.
    feed->settings()->setDateLastReloaded(now.addSecs(-3600));
    item->setDateLastEdited(now.addSecs(-60));
    // The later of the two feed dates is the reload an hour ago. The edit was one minute ago and
    // therefore after it, so the item is due again.
    QCOMPARE(item->publishingStatus(now), quint64(1));
    // One report for the publication date, one for the reload and one for the edit. The reload is
    // reported although it leaves the status at 0, so a report means that an input changed, not
    // necessarily the result.
    QCOMPARE(changes, 3);

    // Held back and scheduled: a future date makes the edited item scheduled and keeps it out
    // of a feed written now.
    feed->publishingSettings()->setFutureItemsAction(2);
    item->setPubDate(now.addSecs(2 * 3600));
    QCOMPARE(item->publishingStatus(now), quint64(2));
    QVERIFY(!item->shouldPublishOnDate(now.addSecs(60)));
    // The boundary is included: an item dated two hours from now may be published at exactly that
    // moment.
    QVERIFY(item->shouldPublishOnDate(now.addSecs(2 * 3600)));
    // The new action and the new date bring at least two more reports. The exact number is left
    // open.
    QVERIFY(changes >= 5);

    item->setIsDraft(true);
    QCOMPARE(item->publishingStatus(now), quint64(0));
    // One day from now is well past the item's date, so it is the draft flag alone that keeps it
    // out.
    QVERIFY(!item->shouldPublishOnDate(now.addDays(1)));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// after it because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestFeedItem)

#include "tst_feeditem.moc"

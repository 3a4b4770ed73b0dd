// Episodes of a podcast: automatic season and episode numbers, the section key and the serial
// order built on it, and the undoable edits of the item editor.

#include "../../LibraryTestFixture.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemDefaultValues.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"

#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLoggingCategory>
#include <QTest>
#include <QTimeZone>

#include <functional>

using nvl::ManagedObjectContext;

namespace {

// Puts season and episode into one string so that a single comparison checks both: season 2,
// episode 8 gives "S2E8", and an item without numbers gives "S0E0". The attributes are used
// without a null check, so the item must belong to a feed with the podcast extension in use.
QString numbers(const NVLFeedItem* item)
{
    const NVLPodcastItemAttributes* attributes = item->podcastAttributes();
    return QStringLiteral("S%1E%2").arg(attributes->season()).arg(attributes->episode());
}

} // namespace

// The library is set up once, while each test gets its own store from init(). The private base
// supplies that store's m_context and m_undoManager and the undoable() helper; a test attaches the
// undo manager itself, once its starting data is in place.
class TestPodcastEpisodes final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void episodicNumbering();
    void serialNumbering();
    void sectionKeys_data();
    void sectionKeys();
    void trailerKeyFollowsTheShowOnTheNextChange();
    void serialOrder();
    void undoableSetters();
    void removedArtworkUploadComesBackEqual();

private:
    NVLFeed* newPodcastFeed(const QString& showType = QString());
    NVLFeedItem* newItem(NVLFeed* feed, qint64 season, qint64 episode, const QString& type = QString(), int day = 1);

    LibraryTestFixture m_library;
};

void TestPodcastEpisodes::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // The message may be evaluated even when the check passes, so error() is asked for only on a
    // failed result.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

void TestPodcastEpisodes::init()
{
    QVERIFY(openStore(m_library));
}

void TestPodcastEpisodes::cleanup()
{
    closeStore();
}

// Without an argument the show type stays a null string, so the show counts as neither episodic
// nor serial until a test sets one.
NVLFeed* TestPodcastEpisodes::newPodcastFeed(const QString& showType)
{
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    // Keep this order: the extension is switched on, the feed is brought in line with its
    // settings, and only then is podcastAttributes() used, without a null check.
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    feed->channel()->setLink(QUrl(QStringLiteral("https://show.example/")));
    feed->podcastAttributes()->setPodcastType(showType);
    return feed;
}

// The feed creates the item, so automatic numbering runs first and the setters then replace its
// result. Passing 0 therefore really leaves a season or episode without a number, even in a serial
// show.
NVLFeedItem* TestPodcastEpisodes::newItem(NVLFeed* feed, qint64 season, qint64 episode, const QString& type, int day)
{
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    // Items differ only in the day unless a test asks for more, so the date can decide the order
    // between otherwise equal episodes.
    item->setPubDate(QDateTime(QDate(2025, 1, day), QTime(9, 0), QTimeZone::utc()));
    NVLPodcastItemAttributes* attributes = item->podcastAttributes();
    attributes->setSeason(season);
    attributes->setEpisode(episode);
    attributes->setEpisodeType(type);
    return item;
}

void TestPodcastEpisodes::episodicNumbering()
{
    NVLFeed* feed = newPodcastFeed(QStringLiteral("episodic"));
    NVLPodcastItemDefaultValues* defaults = feed->itemDefaultValues()->podcastAttributes();
    defaults->setAuthor(QStringLiteral("Host"));
    defaults->setEpisodeType(QStringLiteral("full"));

    // Nothing is numbered yet: new episodes stay unnumbered, with the defaults.
    NVLFeedItem* first = feed->addNewItemAsDraft(false);
    QCOMPARE(numbers(first), QStringLiteral("S0E0"));
    QCOMPARE(first->podcastAttributes()->author(), QStringLiteral("Host"));
    QCOMPARE(first->podcastAttributes()->episodeType(), QStringLiteral("full"));
    // The first, unnumbered episode must not start a count: the second one is S0E0 as well, not
    // S0E1.
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S0E0"));

    // The highest season decides and then the highest episode within it. With S2E7 and S1E30
    // present the next number is S2E8; the larger episode number of the older season does not
    // matter.
    first->podcastAttributes()->setSeason(2);
    first->podcastAttributes()->setEpisode(7);
    newItem(feed, 1, 30);
    // From the store as well as from unsaved changes.
    QVERIFY(m_context->save());
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S2E8"));
    // The S2E8 made one line earlier is not saved yet, so S2E9 can only come from looking at the
    // pending changes too.
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S2E9"));

    // Another show's episodes, saved or not, number nothing here.
    NVLFeed* other = newPodcastFeed(QStringLiteral("episodic"));
    // The other show gets a stored S9E90 and, after the save, a pending S12E5. Neither may leak:
    // the empty show stays at S0E0 and the first show goes on from S2E9 to S2E10. The other show
    // itself continues its highest season, the pending one, with S12E6.
    newItem(other, 9, 90);
    QVERIFY(m_context->save());
    newItem(other, 12, 5);
    NVLFeed* unnumbered = newPodcastFeed(QStringLiteral("episodic"));
    QCOMPARE(numbers(unnumbered->addNewItemAsDraft(false)), QStringLiteral("S0E0"));
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S2E10"));
    QCOMPARE(numbers(other->addNewItemAsDraft(false)), QStringLiteral("S12E6"));

    // A new episode that its window never saved (still open, or left behind by a crash) holds no
    // number, stored or not; a draft once saved holds its own.
    NVLFeedItem* unsaved = feed->addNewItemAsDraft(true);
    // S2E11 follows S2E10, but this draft's window has never saved it. Writing it to the store
    // with the context changes nothing about that, so the next draft is offered S2E11 again.
    QCOMPARE(numbers(unsaved), QStringLiteral("S2E11"));
    QVERIFY(m_context->save());
    QCOMPARE(numbers(feed->addNewItemAsDraft(true)), QStringLiteral("S2E11"));
    // This flag, not the presence in the store, makes the draft's number count. From here on S2E11
    // is taken and the next draft gets S2E12.
    unsaved->setDraftSavedFirstTime(true);
    QVERIFY(m_context->save());
    QCOMPARE(numbers(feed->addNewItemAsDraft(true)), QStringLiteral("S2E12"));
}

void TestPodcastEpisodes::serialNumbering()
{
    NVLFeed* feed = newPodcastFeed(QStringLiteral("serial"));
    // Unlike an episodic show, a serial one numbers its very first episode, and the second follows
    // as S1E2.
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S1E1"));
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S1E2"));
    // A season without episode numbers yet starts at 1.
    newItem(feed, 3, 0);
    // The helper's item was numbered S1E3 on creation and then set to season 3, episode 0. Season
    // 3 is now the highest and its highest episode is 0, so the next one is S3E1.
    QCOMPARE(numbers(feed->addNewItemAsDraft(false)), QStringLiteral("S3E1"));
}

void TestPodcastEpisodes::sectionKeys_data()
{
    // A key is the season padded to four digits, a dash and a two-digit suffix. No season becomes
    // 9999, which sorts above the numbered seasons in these rows, and the suffix is 99 for a
    // trailer of a serial show and 49 otherwise.
    QTest::addColumn<QString>("showType");
    QTest::addColumn<qint64>("season");
    QTest::addColumn<QString>("episodeType");
    QTest::addColumn<QString>("key");

    QTest::newRow("season 2") << "episodic" << qint64(2) << "full"
                              << "0002-49";
    QTest::newRow("serial trailer of season 1") << "serial" << qint64(1) << "trailer"
                                                << "0001-99";
    QTest::newRow("no season") << "serial" << qint64(0) << ""
                               << "9999-49";
    // The same season and type as the serial trailer above, but the show is episodic, so the
    // trailer gets no place of its own.
    QTest::newRow("episodic trailer") << "episodic" << qint64(1) << "trailer"
                                      << "0001-49";
    // In a serial show only the trailer is raised; a bonus episode keeps 49. The two-digit season
    // also shows the padding: 12 becomes 0012.
    QTest::newRow("serial bonus") << "serial" << qint64(12) << "bonus"
                                  << "0012-49";
}

void TestPodcastEpisodes::sectionKeys()
{
    QFETCH(QString, showType);
    QFETCH(qint64, season);
    QFETCH(QString, episodeType);
    QFETCH(QString, key);
    NVLFeedItem* item = newItem(newPodcastFeed(showType), season, 0, episodeType);
    QCOMPARE(item->podcastAttributes()->sectionInfo(), key);
}

void TestPodcastEpisodes::trailerKeyFollowsTheShowOnTheNextChange()
{
    // The show has no type at first, so its trailer gets the ordinary suffix 49.
    NVLFeed* feed = newPodcastFeed();
    NVLPodcastItemAttributes* trailer = newItem(feed, 1, 0, QStringLiteral("trailer"))->podcastAttributes();
    QCOMPARE(trailer->sectionInfo(), QStringLiteral("0001-49"));
    feed->podcastAttributes()->setPodcastType(QStringLiteral("serial"));
    // The key is kept with the item and not worked out on reading: making the show serial leaves
    // the old key in place.
    QCOMPARE(trailer->sectionInfo(), QStringLiteral("0001-49"));
    // The episode number is no part of the key, yet setting it renews the key, which now sees the
    // serial show and ends in 99.
    trailer->setEpisode(3);
    QCOMPARE(trailer->sectionInfo(), QStringLiteral("0001-99"));
}

// Items without season first, then seasons from the highest down; within a season the trailers
// first, then by episode type descending, episode number and date.
void TestPodcastEpisodes::serialOrder()
{
    NVLFeed* feed = newPodcastFeed(QStringLiteral("serial"));
    // Maps the object pointers to readable names. This works because the fetch below, in the same
    // context, returns the same objects; a foreign pointer would give an empty name and fail the
    // comparison.
    QHash<NVLFeedItem*, QString> names;
    names.insert(newItem(feed, 1, 2, QStringLiteral("full"), 5), QStringLiteral("s1e2"));
    names.insert(newItem(feed, 1, 1, QStringLiteral("full"), 6), QStringLiteral("s1e1"));
    names.insert(newItem(feed, 1, 0, QStringLiteral("bonus"), 2), QStringLiteral("s1 bonus"));
    names.insert(newItem(feed, 2, 1, QStringLiteral("full"), 3), QStringLiteral("s2e1"));
    names.insert(newItem(feed, 2, 0, QStringLiteral("trailer"), 4), QStringLiteral("s2 trailer"));
    names.insert(newItem(feed, 0, 0, QStringLiteral("full"), 1), QStringLiteral("unnumbered"));
    names.insert(newItem(feed, 1, 1, QStringLiteral("full"), 7), QStringLiteral("s1e1 later"));
    QVERIFY(m_context->save());

    nvl::FetchRequest request = NVLFeedItem::fetchRequest();
    // The value is wrapped as a pointer to the base class, so the variant holds a ManagedObject*
    // and not an NVLFeed*.
    request.setPredicate(nvl::Predicate::equal(QStringLiteral("feed"), QVariant::fromValue<nvl::ManagedObject*>(feed)));
    request.setSortDescriptors(NVLPodcastChannelAttributes::serialPodcastItemsSortDescriptors());
    const auto items = m_context->fetch(request);
    QVERIFY(items);
    QStringList order;
    for (nvl::ManagedObject* item : *items) {
        // The cast holds because the request was made by NVLFeedItem for its own entity.
        order.append(names.value(static_cast<NVLFeedItem*>(item)));
    }
    // By descending key: 9999-49, 0002-99, 0002-49, then four items sharing 0001-49. Among those
    // "full" comes before "bonus", episode 1 before 2, and day 6 before day 7. Episode 2 has the
    // earliest date of the full ones, day 5, and still comes last of them, since the number
    // outranks the date.
    QCOMPARE(order, (QStringList{QStringLiteral("unnumbered"), QStringLiteral("s2 trailer"), QStringLiteral("s2e1"),
                                 QStringLiteral("s1e1"), QStringLiteral("s1e1 later"), QStringLiteral("s1e2"),
                                 QStringLiteral("s1 bonus")}));
}

void TestPodcastEpisodes::undoableSetters()
{
    NVLPodcastItemAttributes* attributes = newItem(newPodcastFeed(), 1, 1)->podcastAttributes();
    QVERIFY(m_context->save());
    // Attached only after the item is built and saved, so undo stops at this starting state and
    // does not take the item apart.
    m_context->setUndoManager(m_undoManager.get());
    nvl::UndoManager* undo = m_undoManager.get();

    // Joins the four edited values into one string, so undo and redo are checked for all of them
    // at once. A true flag is printed as 1.
    const auto state = [attributes] {
        return QStringLiteral("%1|%2|%3|%4")
            .arg(attributes->duration())
            .arg(attributes->episodeType(), attributes->advisory())
            .arg(attributes->isCloseCaptioned());
    };
    const QString before = state();
    // Four setters in one block must form one undo step: the single undo below restores them all
    // and leaves nothing more to undo.
    undoable([&] {
        attributes->setDuration(600, undo);
        attributes->setEpisodeType(QStringLiteral("bonus"), undo);
        attributes->setAdvisory(QStringLiteral("explicit"), undo);
        attributes->setIsCloseCaptioned(true, undo);
    });
    const QString after = state();
    QCOMPARE(after, QStringLiteral("600|bonus|explicit|1"));
    // A bonus episode keeps the suffix 49, so the key stays as it was for season 1.
    QCOMPARE(attributes->sectionInfo(), QStringLiteral("0001-49"));

    m_undoManager->undo();
    QCOMPARE(state(), before);
    QVERIFY(!m_undoManager->canUndo());
    m_undoManager->redo();
    QCOMPARE(state(), after);

    // An equal value is no change and no undo step.
    undoable([&] { attributes->setEpisodeType(QStringLiteral("bonus"), undo); });
    // Had the equal value registered a step, this undo would have used it up and the state would
    // still be the edited one. Reaching the first state shows that the earlier block was the
    // latest step.
    m_undoManager->undo();
    QCOMPARE(state(), before);
}

void TestPodcastEpisodes::removedArtworkUploadComesBackEqual()
{
    NVLPodcastItemAttributes* attributes = newItem(newPodcastFeed(), 1, 1)->podcastAttributes();
    QImage image(1400, 1400, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    const QString path = m_library.filePath(QStringLiteral("episode-art.jpg"));
    QVERIFY(image.save(path, "JPEG", 40));
    // One call has to provide the upload object, the image URL and the cached image data; each is
    // checked or kept for the comparison after undo.
    QVERIFY(attributes->updateImageFromFileURL(QUrl::fromLocalFile(path)));
    NVLPodcastItemImageUpload* upload = attributes->imageUpload();
    QVERIFY(upload);
    const QUrl artworkURL = attributes->imageURL();
    QVERIFY(!artworkURL.isEmpty());
    const QByteArray data = attributes->cachedImageData();
    // Saved before the undo manager is attached, so the removal is the only recorded step.
    QVERIFY(m_context->save());
    m_context->setUndoManager(m_undoManager.get());

    undoable([&] { attributes->removeImageUploadWithUndoManager(m_undoManager.get()); });
    // The removal must clear everything that came with the image: the upload is deleted, and the
    // URL, the cached data and the cached image are gone too. The old object is still asked here
    // because the deletion has not been saved.
    QVERIFY(upload->isDeleted());
    QVERIFY(!attributes->imageUpload());
    QVERIFY(attributes->imageURL().isEmpty());
    QVERIFY(attributes->cachedImageData().isEmpty());
    QVERIFY(!attributes->cachedImage().isValid());

    m_undoManager->undo();
    NVLPodcastItemImageUpload* restored = attributes->imageUpload();
    QVERIFY(restored);
    // An equal upload, not the deleted object brought back.
    QVERIFY(restored != upload);
    QCOMPARE(restored->localFileURL(), QUrl::fromLocalFile(path));
    QVERIFY(restored->uploadNextTime());
    QCOMPARE(attributes->imageURL(), artworkURL);
    QCOMPARE(attributes->cachedImageData(), data);
    // The cached image is a variant holding a QImage; above, after the removal, the same variant
    // was invalid.
    QCOMPARE(attributes->cachedImage().value<QImage>().size(), QSize(1400, 1400));

    // Redo has to act on the rebuilt upload, since the object first removed is no longer the one
    // attached. The save at the end checks that the context can still be stored after remove, undo
    // and redo.
    m_undoManager->redo();
    QVERIFY(!attributes->imageUpload());
    QVERIFY(attributes->imageURL().isEmpty());
    QVERIFY(m_context->save());
}

// The moc include has to follow, because the class with Q_OBJECT is defined in this source file
// and not in a header.
QTEST_MAIN(TestPodcastEpisodes)
#include "tst_podcastepisodes.moc"

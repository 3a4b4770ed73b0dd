// The Apple Podcasts elements of channels and items: reading (from whole feed documents, so that
// the reader's dispatch is part of the test), writing, the golden document both ways, validation
// and the podcast categories with their template list.

#include "../../LibraryTestFixture.h"

#include "model/ApplicationExtensions.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastItemViewSettings.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLPodcastItemImageUpload.h"
#include "model/publishing/NVLServer.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

#include <QFile>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTest>
#include <QTimeZone>

using nvl::ManagedObjectContext;

namespace {

// NIVOLO_TEST_DATA_DIR must expand to a string literal, since it is joined to the rest of the path
// by literal concatenation. This folder holds the input documents.
const QString ReadFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/read/");
// The expected output, compared as text by goldenDocumentBothWays, which can also rewrite it.
const QString WrittenFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/written/");
// The user default that turns on the stricter checks. Tests that set it leave it set, and
// cleanup() removes it again.
const QString StrictValidationKey = QStringLiteral("NVLPodcastsUseStrictValidation");

// A file that cannot be opened gives an empty array, just as an empty file does. A wrong path
// therefore shows up only later, for example as a mismatch with the golden text.
QByteArray fileContents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A feed document with the itunes declaration, the channel's extra content and one item's content.
QByteArray document(const QString& channel, const QString& item = QString())
{
    // The two-argument form of arg() fills both places in one pass, so a "%2" inside the channel
    // text would not be replaced by the item text. The channel content comes before the single
    // item, and the itunes prefix is declared on the root, so rows can use it without declaring
    // it.
    return QStringLiteral("<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">"
                          "<channel><title>T</title><link>https://example.com/</link><description>D</description>"
                          "%1<item><title>I</title>%2</item></channel></rss>")
        .arg(channel, item)
        .toUtf8();
}

// The generator element names this build's version and system; the expected file does not.
QString withStableGenerator(const QByteArray& data)
{
    // Only the version string is replaced. The rest of the generator element is still compared,
    // and the expected file must hold this exact placeholder.
    return QString::fromUtf8(data).replace(ApplicationExtensions::versionString(), QStringLiteral("Nivolo (version)"));
}

// Turns a value of any type into text, so that one string column can hold the expected result of
// every row. An invalid variant becomes "nil", which keeps it apart from an empty string;
// itemReading relies on that difference, while channelReading folds the two together.
QString asText(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::QUrl) {
        return value.toUrl().toString();
    }
    if (value.metaType().id() == QMetaType::Bool) {
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    }
    return value.isValid() ? value.toString() : QStringLiteral("nil");
}

// The children an object appended to an empty element, one XML string each.
QStringList writtenChildren(NVLXMLReadingWriting& object)
{
    // The parent exists only to collect what the object appends. Since the children are listed in
    // document order, comparing the result checks the order of the elements as well as their
    // content.
    nvl::XMLElement element = nvl::XMLElement::create(QStringLiteral("parent"));
    object.writeToElement(element);
    QStringList children;
    for (const nvl::XMLElement& child : element.elements()) {
        children.append(child.XMLString());
    }
    return children;
}

// Writes a category tree on one line by calling itself for the subcategories: " > " leads down a
// level and " | " separates siblings. Arts with the single subcategory Food gives "Arts > Food";
// with Books added it would give "Arts > Food | Books". No categories give an empty string, which
// also ends the recursion.
QString categoryTree(const QList<NVLPodcastCategory*>& categories)
{
    QStringList parts;
    for (const NVLPodcastCategory* category : categories) {
        const QString below = categoryTree(category->subcategories());
        parts.append(below.isEmpty() ? category->text() : category->text() + QStringLiteral(" > ") + below);
    }
    return parts.join(QStringLiteral(" | "));
}

} // namespace

// The test functions share one library fixture for the whole run, but each call of a test
// function, and so each data row, gets its own store and context from init(). Functions whose
// names end in _data supply the rows for the test of the same name. Pointers to library objects
// must not be kept from one test to the next, because cleanup() takes the context away.
class TestPodcastElements final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void goldenDocumentBothWays();
    void copiesKeepEveryElement();
    void channelReading_data();
    void channelReading();
    void itemReading_data();
    void itemReading();
    void readingSwitchesOnViewSettings();
    void writing();
    void channelValidation_data();
    void channelValidation();
    void itemValidationIncludesTheUpload();
    void visibilityFlags();
    void reloadResetsAndDropsCategories();
    void templateList();
    void categoryReading_data();
    void categoryReading();

private:
    NVLFeed* readFeed(const QByteArray& data);
    NVLFeed* newPodcastFeed();

    // Set up once in initTestCase(); it hands out the stores and the paths of test files. It is
    // declared first so that it is destroyed after the store and the context.
    LibraryTestFixture m_library;
    // Declared before the context, so that even without cleanup() the context would be destroyed
    // first.
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
};

void TestPodcastElements::initTestCase()
{
    // Silences the informational messages of feed reading, which would otherwise fill the test
    // log. Warnings still come through.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // The conditional keeps error() from being called on a result that succeeded.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    // The validation messages contain grouped numbers such as "4,001 characters". A fixed locale
    // makes the expected texts match on a machine set to another region.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

// Qt Test calls this before every test function and again before every data row, so rows cannot
// see each other's objects. If a check here fails, the test function itself is not run.
void TestPodcastElements::init()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
}

// Runs after a failed test too, so no test has to tidy up before an early return from QVERIFY.
void TestPodcastElements::cleanup()
{
    // The context works on the store, so it goes first.
    m_context.reset();
    m_store.reset();
    // User defaults outlive the context. Without this line, a strict row would change the
    // validation results of the tests that follow.
    nvl::UserDefaults::standardUserDefaults().remove(StrictValidationKey);
}

// Reads a document into the current context. An error is logged and turned into a null pointer,
// because the caller has to stop the test: each caller checks the result with QVERIFY before using
// it.
NVLFeed* TestPodcastElements::readFeed(const QByteArray& data)
{
    auto feed = NVLFeedXMLReader::feedWithData(data, m_context.get());
    if (!feed) {
        qWarning() << feed.error().debugDescription();
        return nullptr;
    }
    return *feed;
}

// Makes an empty feed that is ready for podcast work. The switch is set before
// updateForFeedExtensions() so that the update finds the extension on; callers use
// podcastAttributes() straight afterwards.
NVLFeed* TestPodcastElements::newPodcastFeed()
{
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    feed->settings()->setUsePodcastsExtension(true);
    feed->updateForFeedExtensions();
    return feed;
}

// A feed with every itunes element read and written gives the golden document; that document read
// and written again gives itself.
void TestPodcastElements::goldenDocumentBothWays()
{
    NVLFeedXMLWriter::Options options;
    options.formatted = true;
    // A fixed moment keeps dates in the output from changing between runs.
    options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
    // The clock is a static setting of the class, so it is replaced for the whole process. The
    // lambda holds its own copy of the date and does not depend on the options object.
    NVLFeedChannelAttributes::setCurrentDateProvider([date = options.date] { return date; });
    // QVERIFY and QCOMPARE leave the function when they fail. The guard puts the real clock back
    // on those paths too, which a call at the end of the function would not do.
    const auto restoreClock = qScopeGuard([] { NVLFeedChannelAttributes::setCurrentDateProvider(nullptr); });

    NVLFeed* feed = readFeed(fileContents(ReadFolder + QStringLiteral("podcast-itunes.xml")));
    QVERIFY(feed);
    auto written = NVLFeedXMLWriter::data(*feed, options);
    QVERIFY(written);
    const QString expectedPath = WrittenFolder + QStringLiteral("podcast-itunes.xml");
    // With this variable set, the expected file is replaced by the present output before the
    // comparison below. Such a run cannot detect a changed document, so the difference in the file
    // has to be looked at by hand. The output file closes at the end of the block, which makes the
    // text complete before it is read back.
    if (qEnvironmentVariableIsSet("NIVOLO_WRITE_EXPECTED_DUMPS")) {
        QFile out(expectedPath);
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(withStableGenerator(*written).toUtf8());
    }
    QCOMPARE(withStableGenerator(*written), QString::fromUtf8(fileContents(expectedPath)));

    // The second pass starts from the raw output, not from the text with the replaced version.
    // Both outputs come from the same build, so they can be compared as they are.
    NVLFeed* reread = readFeed(*written);
    QVERIFY(reread);
    auto again = NVLFeedXMLWriter::data(*reread, options);
    QVERIFY(again);
    QCOMPARE(QString::fromUtf8(*again), QString::fromUtf8(*written));
}

// The podcast objects are library objects like the others: a deep copy of the feed, and a feed
// restored from its snapshot, write the same document.
void TestPodcastElements::copiesKeepEveryElement()
{
    NVLFeedXMLWriter::Options options;
    // The date and the clock are fixed as in the golden test. The three documents written here are
    // compared only with each other, so they need no formatting and no replaced version.
    options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
    NVLFeedChannelAttributes::setCurrentDateProvider([date = options.date] { return date; });
    const auto restoreClock = qScopeGuard([] { NVLFeedChannelAttributes::setCurrentDateProvider(nullptr); });

    NVLFeed* feed = readFeed(fileContents(ReadFolder + QStringLiteral("podcast-itunes.xml")));
    QVERIFY(feed);
    QVERIFY(m_context->save());
    const auto original = NVLFeedXMLWriter::data(*feed, options);
    QVERIFY(original);

    auto copied = feed->copy();
    QVERIFY(copied);
    // copy() returns a more general type. The object copied is a feed, so the cast back to a feed
    // holds.
    auto* copy = static_cast<NVLFeed*>(*copied);
    // Equal documents alone would not prove a deep copy: a copy that shared the original's podcast
    // attributes would write the same text. The pointers have to differ.
    QVERIFY(copy->podcastAttributes() != feed->podcastAttributes());
    QCOMPARE(categoryTree(copy->podcastAttributes()->categories()), QStringLiteral("Society & Culture > Documentary"));
    const auto fromCopy = NVLFeedXMLWriter::data(*copy, options);
    QVERIFY(fromCopy);
    QCOMPARE(QString::fromUtf8(*fromCopy), QString::fromUtf8(*original));

    // The snapshot is restored into a newly inserted feed, so whatever this feed writes must have
    // come from the snapshot.
    auto* restored = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    restored->restoreFromAutosaveSnapshot(feed->snapshot());
    const auto fromSnapshot = NVLFeedXMLWriter::data(*restored, options);
    QVERIFY(fromSnapshot);
    QCOMPARE(QString::fromUtf8(*fromSnapshot), QString::fromUtf8(*original));
    // The copy and the restored feed are in the context by now, so this also checks that they can
    // be saved next to the original.
    QVERIFY(m_context->save());
}

// Each row gives channel content, the key to ask the podcast attributes for, and the value as
// asText() writes it. An empty expected text stands for an empty or an unset value.
void TestPodcastElements::channelReading_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("expected");

    QTest::newRow("explicit Yes") << "<itunes:explicit>Yes</itunes:explicit>"
                                  << "advisory"
                                  << "explicit";
    QTest::newRow("explicit TRUE") << "<itunes:explicit>TRUE</itunes:explicit>"
                                   << "advisory"
                                   << "explicit";
    QTest::newRow("explicit Clean") << "<itunes:explicit>Clean</itunes:explicit>"
                                    << "advisory"
                                    << "clean";
    QTest::newRow("explicit false") << "<itunes:explicit>false</itunes:explicit>"
                                    << "advisory"
                                    << "clean";
    // The first element sets "explicit", so the row shows that "No" replaces an earlier value.
    // With "No" alone, it would not show that the later element wins.
    QTest::newRow("explicit no is clean")
        << "<itunes:explicit>yes</itunes:explicit><itunes:explicit>No</itunes:explicit>"
        << "advisory"
        << "clean";
    // An unknown word does not leave the earlier "explicit" standing; it resets the advisory to
    // nothing.
    QTest::newRow("explicit of another word clears it")
        << "<itunes:explicit>yes</itunes:explicit><itunes:explicit>maybe</itunes:explicit>"
        << "advisory"
        << "";
    QTest::newRow("block YES") << "<itunes:block>YES</itunes:block>"
                               << "block"
                               << "true";
    // Unlike explicit, which takes "true" as well as "yes", block is turned on by "yes" alone, in
    // any of the letter cases tested.
    QTest::newRow("block true is not yes") << "<itunes:block>true</itunes:block>"
                                           << "block"
                                           << "false";
    // A line break and the spaces around it shrink to a single space, for both kinds of line
    // ending, and the ends are trimmed.
    QTest::newRow("author lines folded") << "<itunes:author>  Ann\n  and\r\nBo </itunes:author>"
                                         << "author"
                                         << "Ann and Bo";
    // White space around the address is removed before it becomes a URL; otherwise the space and
    // the line break would end up in it.
    QTest::newRow("image href") << "<itunes:image href=\" https://a.example/x.jpg\n\"/>"
                                << "imageURL"
                                << "https://a.example/x.jpg";
    QTest::newRow("link href sets the artwork") << "<itunes:link href=\"https://a.example/y.png\"/>"
                                                << "imageURL"
                                                << "https://a.example/y.png";
    // A missing href is no error for the reader. The artwork address just stays empty.
    QTest::newRow("image without href") << "<itunes:image/>"
                                        << "imageURL"
                                        << "";
    QTest::newRow("complete YES") << "<itunes:complete>YES</itunes:complete>"
                                  << "complete"
                                  << "true";
    QTest::newRow("complete true is not yes") << "<itunes:complete>true</itunes:complete>"
                                              << "complete"
                                              << "false";
    // The unknown element between name and email must be skipped without ending the reading of the
    // owner, or the email would be lost.
    QTest::newRow("owner") << "<itunes:owner><itunes:name>N</itunes:name><other>x</other>"
                              "<itunes:email>n@example.com</itunes:email></itunes:owner>"
                           << "ownerEmail"
                           << "n@example.com";
    QTest::newRow("new feed URL") << "<itunes:new-feed-url>https://new.example/feed</itunes:new-feed-url>"
                                  << "podcastNewFeedURL"
                                  << "https://new.example/feed";
    QTest::newRow("show type") << "<itunes:type>serial</itunes:type>"
                               << "serialPodcast"
                               << "true";
    // With no type element the show counts as episodic, so code that asks for the type need not
    // treat a missing one separately.
    QTest::newRow("no show type is episodic") << ""
                                              << "episodicPodcast"
                                              << "true";
    // channelReading() puts its own keywords element, "k", in front of every row. This row
    // therefore has two, and expects the later one.
    QTest::newRow("keywords, the last one kept") << "<itunes:keywords>a, b</itunes:keywords>"
                                                 << "keywords"
                                                 << "a, b";
    QTest::newRow("title is read on the channel too") << "<itunes:title>Show</itunes:title>"
                                                      << "title"
                                                      << "Show";
    QTest::newRow("unknown element ignored") << "<itunes:mystery>x</itunes:mystery>"
                                             << "title"
                                             << "";
}

void TestPodcastElements::channelReading()
{
    QFETCH(QString, channel);
    QFETCH(QString, keyPath);
    QFETCH(QString, expected);
    // An element that makes the podcast attributes whatever the row reads.
    NVLFeed* feed = readFeed(document(QStringLiteral("<itunes:keywords>k</itunes:keywords>") + channel));
    QVERIFY(feed);
    // Nothing in this test sets the switch. Reading itunes elements has to turn the extension on
    // by itself.
    QVERIFY(feed->settings()->usePodcastsExtension());
    NVLPodcastChannelAttributes* attributes = feed->podcastAttributes();
    QVERIFY(attributes);
    // Some keys give an invalid value when nothing was read and others an empty string. Both count
    // as empty here, so the rows need not know which one applies.
    const QString value = asText(attributes->value(keyPath));
    QCOMPARE(value == QLatin1StringView("nil") ? QString() : value, expected);
}

// The rows work as in channelReading_data(), but for the content of the item. A number that is
// refused is expected as "0", the same as one that was never given.
void TestPodcastElements::itemReading_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<QString>("expected");

    // 1 × 3600 + 2 × 60 + 3 = 3723 seconds. The next two rows reach the same number from the other
    // accepted forms.
    QTest::newRow("duration h:m:s") << "<itunes:duration>1:02:03</itunes:duration>"
                                    << "duration"
                                    << "3723";
    // The minutes may go past 59 when there is no hour part: 62 × 60 + 3 = 3723.
    QTest::newRow("duration m:s") << "<itunes:duration>62:03</itunes:duration>"
                                  << "duration"
                                  << "3723";
    QTest::newRow("duration seconds") << "<itunes:duration>3723</itunes:duration>"
                                      << "duration"
                                      << "3723";
    // 41 × 60 + 12 = 2472. The half second is dropped rather than rounded up to 2473, and the
    // spaces around the text are ignored.
    QTest::newRow("duration with fraction") << "<itunes:duration> 00:41:12.5 </itunes:duration>"
                                            << "duration"
                                            << "2472";
    QTest::newRow("duration with four parts kept out") << "<itunes:duration>1:2:3:4</itunes:duration>"
                                                       << "duration"
                                                       << "0";
    // The whole text has to be a duration. Reading just the leading number would give 45 seconds
    // for an episode of 45 minutes.
    QTest::newRow("duration with a unit kept out") << "<itunes:duration>45 min</itunes:duration>"
                                                   << "duration"
                                                   << "0";
    QTest::newRow("negative duration kept out") << "<itunes:duration>-20</itunes:duration>"
                                                << "duration"
                                                << "0";
    QTest::newRow("season") << "<itunes:season> 3 </itunes:season>"
                            << "season"
                            << "3";
    // As with durations, a leading digit is not enough: "3b" must not be taken for season 3.
    QTest::newRow("season with letters kept out") << "<itunes:season>3b</itunes:season>"
                                                  << "season"
                                                  << "0";
    // The number has twenty digits and is larger than 18446744073709551615, the largest unsigned
    // 64-bit value. It must be refused, not wrapped round or cut to the limit.
    QTest::newRow("season past 64 bits kept out") << "<itunes:season>99999999999999999999</itunes:season>"
                                                  << "season"
                                                  << "0";
    QTest::newRow("episode") << "<itunes:episode>12</itunes:episode>"
                             << "episode"
                             << "12";
    // Refusing the sign matters for unsigned storage, where -1 would turn into a huge episode
    // number.
    QTest::newRow("negative episode kept out") << "<itunes:episode>-1</itunes:episode>"
                                               << "episode"
                                               << "0";
    QTest::newRow("empty episode type is full") << "<itunes:episodeType></itunes:episodeType>"
                                                << "episodeType"
                                                << "full";
    QTest::newRow("trailer") << "<itunes:episodeType>trailer</itunes:episodeType>"
                             << "trailer"
                             << "true";
    QTest::newRow("closed captions yes") << "<itunes:isCloseCaptioned>yes</itunes:isCloseCaptioned>"
                                         << "isCloseCaptioned"
                                         << "true";
    // Two element names lead to the same property. Reading accepts both, while writing() expects
    // only the name in this row.
    QTest::newRow("closed captions, Apple's name") << "<itunes:isClosedCaptioned>Yes</itunes:isClosedCaptioned>"
                                                   << "isCloseCaptioned"
                                                   << "true";
    QTest::newRow("closed captions no") << "<itunes:isClosedCaptioned>no</itunes:isClosedCaptioned>"
                                        << "isCloseCaptioned"
                                        << "false";
    QTest::newRow("item title") << "<itunes:title>Episode title</itunes:title>"
                                << "title"
                                << "Episode title";
}

void TestPodcastElements::itemReading()
{
    QFETCH(QString, item);
    QFETCH(QString, keyPath);
    QFETCH(QString, expected);
    // The author gives the channel podcast content of its own, so that the podcast attributes do
    // not depend on what the row's item holds.
    NVLFeed* feed = readFeed(document(QStringLiteral("<itunes:author>A</itunes:author>"), item));
    QVERIFY(feed);
    QCOMPARE(feed->items().size(), 1);
    NVLPodcastItemAttributes* attributes = feed->items().first()->podcastAttributes();
    QVERIFY(attributes);
    // Here "nil" is not folded into an empty string, so a refused number has to be a real 0 and
    // not an invalid value.
    QCOMPARE(asText(attributes->value(keyPath)), expected);
}

void TestPodcastElements::readingSwitchesOnViewSettings()
{
    // Lists the podcast fields whose view setting is on, in the order of the keys below, joined by
    // spaces. The expected texts have to follow that order, and a setting that is missing from the
    // list is not checked.
    const auto flags = [](NVLFeed* feed) {
        const NVLPodcastItemViewSettings* settings = feed->itemViewSettings()->podcastAttributes();
        QStringList on;
        for (const char* key :
             {"advisory", "author", "duration", "episodeType", "isCloseCaptioned", "subtitle", "summary", "title"}) {
            if (settings->value(QString::fromLatin1(key)).toBool()) {
                on.append(QString::fromLatin1(key));
            }
        }
        return on.join(u' ');
    };
    // These elements are present but carry nothing worth showing: an empty type, an unknown
    // advisory word and a block of "no". A duration is read as well, yet it does not switch its
    // field on.
    NVLFeed* feed = readFeed(
        document(QStringLiteral("<itunes:author>A</itunes:author>"),
                 QStringLiteral(
                     "<itunes:episodeType/><itunes:explicit>maybe</itunes:explicit><itunes:duration>3</itunes:duration>"
                     "<itunes:block>no</itunes:block>")));
    QVERIFY(feed);
    QCOMPARE(flags(feed), QString());
    // A channel author alone does not bring up the legacy fields; the channel summary in the next
    // feed does.
    QVERIFY(!feed->channel()->viewSettings()->showPodcastsLegacy());

    feed = readFeed(
        document(QStringLiteral("<itunes:summary>S</itunes:summary>"),
                 QStringLiteral("<itunes:episodeType>bonus</itunes:episodeType><itunes:block>yes</itunes:block>"
                                "<itunes:subtitle>s</itunes:subtitle><itunes:author>a</itunes:author>")));
    QVERIFY(feed);
    // The item has no explicit element, so the advisory field comes on because of its block of
    // "yes". The channel's summary does not switch on the summary field of the items.
    QCOMPARE(flags(feed), QStringLiteral("advisory author episodeType subtitle"));
    QVERIFY(feed->channel()->viewSettings()->showPodcastsLegacy());

    // A serial show makes its episodes show type, numbers and title.
    feed = readFeed(document(QStringLiteral("<itunes:type>serial</itunes:type>")));
    QVERIFY(feed);
    QCOMPARE(flags(feed), QStringLiteral("episodeType title"));
}

void TestPodcastElements::writing()
{
    NVLFeed* feed = newPodcastFeed();
    NVLPodcastChannelAttributes* channel = feed->podcastAttributes();
    // Reading takes a title on the channel too, but writing leaves it out, so it must be absent
    // from the list below.
    channel->setTitle(QStringLiteral("Not written for the channel"));
    channel->setAdvisory(NVLPodcastAttributes::AdvisoryClean);
    // An owner with just one of the two parts is still written, holding that part alone and no
    // empty email element.
    channel->setOwnerName(QStringLiteral("Only a name"));
    channel->setComplete(true);
    channel->setPodcastNewFeedURL(QUrl(QStringLiteral("https://new.example/feed?a=b c")));
    // The elements come in the writer's own order, not in the order of the setters: complete was
    // set before the new feed URL but is written after it. A clean advisory becomes "false", and
    // the space in the URL is percent-encoded.
    QCOMPARE(writtenChildren(*channel),
             (QStringList{QStringLiteral("<itunes:explicit>false</itunes:explicit>"),
                          QStringLiteral("<itunes:owner><itunes:name>Only a name</itunes:name></itunes:owner>"),
                          QStringLiteral("<itunes:new-feed-url>https://new.example/feed?a=b%20c</itunes:new-feed-url>"),
                          QStringLiteral("<itunes:complete>Yes</itunes:complete>")}));

    NVLPodcastItemAttributes* item = feed->addNewItemAsDraft(false)->podcastAttributes();
    // An untouched item writes nothing at all: zero numbers, false flags and empty texts must not
    // turn into elements.
    QCOMPARE(writtenChildren(*item), QStringList());
    item->setEpisode(5);
    item->setDuration(3723);
    item->setAdvisory(NVLPodcastAttributes::AdvisoryExplicit);
    item->setBlock(true);
    item->setIsCloseCaptioned(true);
    item->setTitle(QStringLiteral("Five"));
    item->setAuthor(QStringLiteral("A & B"));
    // Again the order is the writer's, with the duration ahead of the episode although it was set
    // later. The season was never set and stays out. The ampersand is escaped once, by the XML
    // element.
    QCOMPARE(writtenChildren(*item),
             (QStringList{QStringLiteral("<itunes:author>A &amp; B</itunes:author>"),
                          QStringLiteral("<itunes:explicit>true</itunes:explicit>"),
                          QStringLiteral("<itunes:block>Yes</itunes:block>"),
                          QStringLiteral("<itunes:duration>3723</itunes:duration>"),
                          QStringLiteral("<itunes:episode>5</itunes:episode>"),
                          QStringLiteral("<itunes:title>Five</itunes:title>"),
                          QStringLiteral("<itunes:isClosedCaptioned>Yes</itunes:isClosedCaptioned>")}));
}

// Each row starts from values that pass and changes only what it tests, so an unexpected error
// points to that change. The expected map holds one message per key and is compared as a whole; an
// empty map means that validation succeeds.
void TestPodcastElements::channelValidation_data()
{
    QTest::addColumn<bool>("strict");
    // Values set on the channel's podcast attributes; "category" names the category.
    QTest::addColumn<QVariantMap>("values");
    QTest::addColumn<QVariantMap>("expected");

    const QVariantMap valid{{QStringLiteral("imageURL"), QUrl(QStringLiteral("https://a.example/art.jpg"))},
                            {QStringLiteral("category"), QStringLiteral("Arts")},
                            {QStringLiteral("advisory"), QStringLiteral("clean")}};
    // Works on a copy of the valid values. insert() replaces an existing key, so a row removes a
    // required value by giving an empty one.
    const auto with = [&valid](std::initializer_list<std::pair<QString, QVariant>> changes) {
        QVariantMap values = valid;
        for (const auto& [key, value] : changes) {
            values.insert(key, value);
        }
        return values;
    };
    const auto only = [](const char* key, const QString& message) {
        return QVariantMap{{QString::fromLatin1(key), message}};
    };
    // 300 characters are past the 255 allowed for titles and keywords, but they count only under
    // strict validation.
    const QString longText(300, u'x');

    QTest::newRow("valid") << false << valid << QVariantMap();
    QTest::newRow("artwork required without strict validation")
        << false << with({{QStringLiteral("imageURL"), QUrl()}})
        << only("imageURL", QStringLiteral("Artwork is required."));
    QTest::newRow("artwork must be JPEG or PNG")
        << false << with({{QStringLiteral("imageURL"), QUrl(QStringLiteral("https://a.example/art.gif"))}})
        << only("imageURL", QStringLiteral("The image must be a JPG or PNG image."));
    // The row sets "category", a key that channelValidation() handles itself, while the error
    // appears under "categories", the property of the attributes.
    QTest::newRow("category required")
        << false << with({{QStringLiteral("category"), QString()}})
        << only("categories", QStringLiteral("Category is required. Choose an appropriate category for this podcast."));
    // The name is filled in as well; without it the row would run into the rule that an email
    // needs a name.
    QTest::newRow("owner email without address")
        << false
        << with({{QStringLiteral("ownerName"), QStringLiteral("N")},
                 {QStringLiteral("ownerEmail"), QStringLiteral("n at example")}})
        << only("ownerEmail", QStringLiteral("Owner Email does not contain an email address."));
    QTest::newRow("owner email without name")
        << false << with({{QStringLiteral("ownerEmail"), QStringLiteral("n@example.com")}})
        << only("ownerName", QStringLiteral("Owner Email is specified, but Owner Name is not. Enter the name of the "
                                            "podcast owner."));
    QTest::newRow("owner name without email")
        << false << with({{QStringLiteral("ownerName"), QStringLiteral("N")}})
        << only("ownerEmail", QStringLiteral("Owner Name is specified, but Owner Email is not. Enter the email address "
                                             "of the podcast owner."));
    // The text "feed URL" is a marker. The address is known only once the feed exists, so
    // channelValidation() puts the real one in its place.
    QTest::newRow("new feed URL equal to the feed URL, not strict")
        << false << with({{QStringLiteral("podcastNewFeedURL"), QStringLiteral("feed URL")}}) << QVariantMap();
    QTest::newRow("new feed URL equal to the feed URL, strict")
        << true << with({{QStringLiteral("podcastNewFeedURL"), QStringLiteral("feed URL")}})
        << only("podcastNewFeedURL", QStringLiteral("New Feed URL matches the current Feed URL. This can cause issues "
                                                    "with some podcast clients."));
    QTest::newRow("advisory required when strict") << true << with({{QStringLiteral("advisory"), QString()}})
                                                   << only("advisory", QStringLiteral("Advisory is required."));
    QTest::newRow("long texts pass without strict validation")
        << false << with({{QStringLiteral("title"), longText}, {QStringLiteral("summary"), QString(5000, u's')}})
        << QVariantMap();
    // Both messages are expected together, so validation must go on after the first field that
    // fails.
    QTest::newRow("strict: 300-character title and keywords")
        << true << with({{QStringLiteral("title"), longText}, {QStringLiteral("keywords"), longText}})
        << QVariantMap{
               {QStringLiteral("title"),
                QStringLiteral("Title is too long (300 characters). The maximum length is 255 characters.")},
               {QStringLiteral("keywords"),
                QStringLiteral("Keywords is too long (300 characters). The maximum length is 255 characters.")}};
    // One character over the limit of 4,000. The comma in the message comes from the locale set in
    // initTestCase().
    QTest::newRow("strict: 4001-character summary")
        << true << with({{QStringLiteral("summary"), QString(4001, u's')}})
        << only("summary",
                QStringLiteral("Summary is too long (4,001 characters). The maximum length is 4,000 characters."));
}

void TestPodcastElements::channelValidation()
{
    QFETCH(bool, strict);
    QFETCH(QVariantMap, values);
    QFETCH(QVariantMap, expected);
    // Has to be in place before validate() is called below, because the setting decides which
    // rules apply.
    nvl::UserDefaults::standardUserDefaults().setValue(StrictValidationKey, strict);

    NVLFeed* feed = newPodcastFeed();
    NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    // The feed URL is built from the server's web address and the file name. Without both, the
    // rows with the "feed URL" marker might compare two empty addresses.
    publishing->server()->setWebAddress(QUrl(QStringLiteral("https://show.example/")));
    publishing->setServerFilename(QStringLiteral("feed.xml"));
    QVERIFY(!publishing->feedURL().isEmpty());

    NVLPodcastChannelAttributes* attributes = feed->podcastAttributes();
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry) {
        if (entry.key() == QLatin1StringView("category")) {
            // An empty text means that no category is made at all. Adding one without a name would
            // test something else.
            if (!entry.value().toString().isEmpty()) {
                auto* category = m_context->insertNewObject<NVLPodcastCategory>(NVLPodcastCategory::entityName());
                category->setText(entry.value().toString());
                attributes->addCategoriesObject(category);
            }
        } else if (entry.value() == QStringLiteral("feed URL")) {
            QVERIFY(attributes->setValue(entry.key(), publishing->feedURL()));
        } else {
            // The result is checked so that a value the attributes do not accept fails here, and
            // not later as a confusing validation result.
            QVERIFY(attributes->setValue(entry.key(), entry.value()));
        }
    }
    // The return value and the error map must agree: true exactly when there is no error.
    // validate() comes first, since it is the step that works out the errors read next.
    QCOMPARE(attributes->validate(), expected.isEmpty());
    QCOMPARE(attributes->errors(), expected);
    QCOMPARE(attributes->showImageURLError(), expected.contains(QStringLiteral("imageURL")));
}

// An episode whose pending artwork file has gone fails with the upload's own messages.
void TestPodcastElements::itemValidationIncludesTheUpload()
{
    NVLPodcastItemAttributes* attributes = newPodcastFeed()->addNewItemAsDraft(false)->podcastAttributes();
    // The new item is valid at first, so the failure further down can only come from the upload.
    QVERIFY(attributes->validate());
    auto* upload = m_context->insertNewObject<NVLPodcastItemImageUpload>(NVLPodcastItemImageUpload::entityName());
    attributes->setImageUpload(upload);
    // Nothing in this test creates the file, so the path leads nowhere. The upload is then marked
    // as due, which makes it the pending one.
    upload->setFileURL(QUrl::fromLocalFile(m_library.filePath(QStringLiteral("gone.jpg"))));
    upload->setUploadNextTime(true);
    QVERIFY(!attributes->validate());
    QVERIFY(!upload->errors().isEmpty());
    // The upload's whole error map is nested under one key of the item's map, so its messages
    // arrive unchanged.
    QCOMPARE(attributes->errors().value(QStringLiteral("imageUpload")).toMap(), upload->errors());
}

void TestPodcastElements::visibilityFlags()
{
    // The feed is put together by hand instead of with newPodcastFeed(), because the extension has
    // to be off at first. That is why the item's podcast attributes are inserted and attached here
    // too.
    auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    auto* attributes = m_context->insertNewObject<NVLPodcastItemAttributes>(NVLPodcastItemAttributes::entityName());
    item->setPodcastAttributes(attributes);
    NVLPodcastItemViewSettings* settings = feed->itemViewSettings()->podcastAttributes();
    // The view setting belongs to the feed's items as a group, while the flags asked below belong
    // to the attributes of one item.
    settings->setDuration(true);
    // Off with the switch, whatever the settings say.
    QVERIFY(!attributes->showDuration());
    feed->settings()->setUsePodcastsExtension(true);
    QVERIFY(attributes->showDuration());
    // The same flag must be reachable by its key, for code that looks values up by name.
    QCOMPARE(attributes->value(QStringLiteral("showDuration")), QVariant(true));
    QVERIFY(!attributes->showSummary());
    QVERIFY(!attributes->showTextSwitcher());
    // A field with an error is shown.
    attributes->setSummary(QString(4001, u's'));
    // A summary of 4,001 characters is an error only under strict validation, so this must come
    // before validate().
    nvl::UserDefaults::standardUserDefaults().setValue(StrictValidationKey, true);
    QVERIFY(!attributes->validate());
    // The summary setting was never switched on, so the error alone is what shows the field. The
    // text switcher follows it.
    QVERIFY(attributes->showSummary());
    QVERIFY(attributes->showTextSwitcher());
    // An error shows its own field and not the others: the title has neither an error nor a
    // setting that is on.
    QVERIFY(!attributes->showTitle());
}

void TestPodcastElements::reloadResetsAndDropsCategories()
{
    NVLFeed* feed = readFeed(fileContents(ReadFolder + QStringLiteral("podcast-itunes.xml")));
    QVERIFY(feed);
    NVLPodcastChannelAttributes* attributes = feed->podcastAttributes();
    QCOMPARE(categoryTree(attributes->categories()), QStringLiteral("Society & Culture > Documentary"));
    // The pointers are collected before the reload, which empties the list they come from.
    const QList<NVLPodcastCategory*> categories{attributes->categories().first(),
                                                attributes->categories().first()->subcategories().first()};
    attributes->prepareForReload();
    QVERIFY(attributes->categories().isEmpty());
    for (const NVLPodcastCategory* category : categories) {
        // Leaving the channel's list is not enough. The category and its subcategory must both be
        // deleted, or each reload would leave unattached objects in the store.
        QVERIFY(category->isDeleted());
    }
    QVERIFY(attributes->author().isEmpty());
    QVERIFY(!attributes->complete());
    QVERIFY(attributes->podcastType().isEmpty());
}

// The template list has the shape the chooser relies on, and look-ups are exact.
void TestPodcastElements::templateList()
{
    const QVariantList categories = NVLPodcastCategory::templateCategories();
    // A lower bound, so that categories can be added to the list without a change here.
    QVERIFY(categories.size() >= 19);
    QSet<QString> names;
    for (const QVariant& entry : categories) {
        const QVariantMap category = entry.toMap();
        const QString text = category.value(QStringLiteral("text")).toString();
        QVERIFY(!text.isEmpty());
        // Look-ups go by text, so two top-level categories with the same text could not be told
        // apart. The text is passed along to name the double in the failure message.
        QVERIFY2(!names.contains(text), qPrintable(text));
        names.insert(text);
        for (const QVariant& sub : category.value(QStringLiteral("subcategories")).toList()) {
            QVERIFY(!sub.toMap().value(QStringLiteral("text")).toString().isEmpty());
        }
    }
    QCOMPARE(NVLPodcastCategory::templateCategoryWithText(QStringLiteral("Technology")).value(QStringLiteral("text")),
             QVariant(QStringLiteral("Technology")));
    QVERIFY(NVLPodcastCategory::templateCategoryWithText(QStringLiteral("technology")).isEmpty());
    // Documentary exists, but as a subcategory of Society & Culture. The look-up covers top-level
    // categories only.
    QVERIFY(NVLPodcastCategory::templateCategoryWithText(QStringLiteral("Documentary")).isEmpty());
    // In English the localized text is the same as the text stored in the feed.
    QCOMPARE(NVLPodcastCategory::localizedTextForText(QStringLiteral("Kids & Family")),
             QStringLiteral("Kids & Family"));
}

// Each row gives category elements, the tree expected after reading, and the XML expected when
// that tree is written again. Together they fix the limit of one top-level category with at most
// one subcategory.
void TestPodcastElements::categoryReading_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<QString>("written");

    QTest::newRow("subcategory kept, second dropped")
        << "<itunes:category text=\"Arts\"><itunes:category text=\"Food\"/><itunes:category text=\"Books\"/>"
           "</itunes:category>"
        << "Arts > Food"
        << "<itunes:category text=\"Arts\"><itunes:category text=\"Food\"/></itunes:category>";
    // Golf does not belong to Arts. Its rejection must not use up the single place for a
    // subcategory, so Design, which comes later, is kept.
    QTest::newRow("another category's subcategory dropped")
        << "<itunes:category text=\"Arts\"><itunes:category text=\"Golf\"/><itunes:category text=\"Design\"/>"
           "</itunes:category>"
        << "Arts > Design"
        << "<itunes:category text=\"Arts\"><itunes:category text=\"Design\"/></itunes:category>";
    // The same holds at the top level: the misspelt "arts" is passed over and the next valid
    // category takes the place.
    QTest::newRow("letter case differs: rejected, next kept")
        << "<itunes:category text=\"arts\"/><itunes:category text=\"Comedy\"/>"
        << "Comedy"
        << "<itunes:category text=\"Comedy\"/>";
    // The third level is dropped without affecting the two above it.
    QTest::newRow("three levels read down to two")
        << "<itunes:category text=\"Sports\"><itunes:category text=\"Soccer\"><itunes:category text=\"Golf\"/>"
           "</itunes:category></itunes:category>"
        << "Sports > Soccer"
        << "<itunes:category text=\"Sports\"><itunes:category text=\"Soccer\"/></itunes:category>";
    QTest::newRow("one top-level category") << "<itunes:category text=\"News\"/><itunes:category text=\"History\"/>"
                                            << "News"
                                            << "<itunes:category text=\"News\"/>";
    QTest::newRow("unknown only") << "<itunes:category text=\"Nothing\"/>"
                                  << ""
                                  << "";
}

void TestPodcastElements::categoryReading()
{
    QFETCH(QString, channel);
    QFETCH(QString, tree);
    QFETCH(QString, written);
    NVLFeed* feed = readFeed(document(channel));
    QVERIFY(feed);
    NVLPodcastChannelAttributes* attributes = feed->podcastAttributes();
    QCOMPARE(categoryTree(attributes->categories()), tree);
    QString categories;
    for (NVLPodcastCategory* category : attributes->categories()) {
        // Depth counts from 1 at the top level, so a subcategory has depth 2. The type is spelled
        // out because QCOMPARE needs both sides to be of the same type.
        QCOMPARE(category->depth(), quint64(1));
        for (const NVLPodcastCategory* subcategory : category->subcategories()) {
            QCOMPARE(subcategory->depth(), quint64(2));
        }
        // A category writes its own element with its subcategories inside, so one call for each
        // top-level category covers the whole tree.
        categories += writtenChildren(*category).join(QString());
    }
    QCOMPARE(categories, written);
    // Refused categories leave nothing behind.
    auto all = m_context->fetch(NVLPodcastCategory::fetchRequest());
    QVERIFY(all);
    // Works out the number of objects from the expected tree. Each ">" adds one to the first
    // category, so "Arts > Food" means two objects and "News" one. An empty tree needs its own
    // case, since the sum would give 1. The count holds only because the rows have no siblings.
    QCOMPARE(all->size(), qsizetype(tree.isEmpty() ? 0 : tree.count(u'>') + 1));

    // An element without a text attribute is refused with an error of the category's own domain,
    // not with an empty category.
    const auto refused = NVLPodcastCategory::categoryFromXMLElement(
        nvl::XMLElement::create(QStringLiteral("itunes:category")), m_context.get());
    QVERIFY(!refused);
    QCOMPARE(refused.error().domain(), QStringLiteral("NVLPodcastCategoryErrorDomain"));
    QCOMPARE(refused.error().code(), 10001);
}

// The test class is declared in this source file, so the generated meta-object code has to be
// included after it; without the include the program would not link.
QTEST_MAIN(TestPodcastElements)
#include "tst_podcastelements.moc"

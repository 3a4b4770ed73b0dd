/*
 * Tests the rules behind the podcast episode page as plain function calls, with no window and no
 * media player. The warnings and facts read a feed item, so init builds a new store, context and
 * podcast feed for each row and newEpisode adds an item to it. The playback tests turn player
 * states and URLs into button texts and yes or no answers. The chapter tests build media metadata
 * by hand, turn it into chapters with chaptersFromMetadata and then check the ranges or search
 * them by time.
 */
#include "model/LibraryTestFixture.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemEnclosure.h"
#include "platform/media/MediaMetadata.h"
#include "platform/store/ManagedObjectContext.h"
#include "previewcore/NVLPodcastPreviewChapter.h"
#include "previewcore/PodcastEpisodePage.h"
#include "previewcore/PodcastPlayback.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using PodcastEpisodePage::Warnings;
using PodcastPlayback::MediaStatus;
using PodcastPlayback::PlaybackState;
using PodcastPlayback::TimeControlStatus;

// The podcast episode page's decisions: its warnings, facts and grid height, the play button's
// titles, what may reach the player, and the chapters (their ranges, the search for the one
// playing, their start times and the list's height).
class TestPodcastEpisodePage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void warnings_data();
    void warnings();
    void facts_data();
    void facts();
    void gridHeight_data();
    void gridHeight();
    void playButton_data();
    void playButton();
    void playableSources();
    void chaptersFromMetadata();
    void chapterAtTime_data();
    void chapterAtTime();
    void timeStrings_data();
    void timeStrings();
    void chapterListHeight_data();
    void chapterListHeight();

private:
    NVLFeedItem* newEpisode();

    LibraryTestFixture m_library;
    std::shared_ptr<nvl::PersistentStore> m_store;
    // Holds the feed, items, enclosures and transcripts that a test makes. It works on m_store, so
    // cleanup releases it before the store.
    std::unique_ptr<nvl::ManagedObjectContext> m_context;
    NVLFeed* m_feed = nullptr;
};

void TestPodcastEpisodePage::initTestCase()
{
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    // Lengths and dates are worded by locale; without a fixed default, texts such as "1 hour, 2
    // minutes" would change with the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    auto setUp = m_library.setUp();
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
}

// The podcasts setting must be on before updateForFeedExtensions is called. The facts test then
// uses the feed's podcast attributes without a null check.
void TestPodcastEpisodePage::init()
{
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    m_context = LibraryTestFixture::newMainContext(m_store);
    m_feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
    m_feed->settings()->setUsePodcastsExtension(true);
    m_feed->updateForFeedExtensions();
}

void TestPodcastEpisodePage::cleanup()
{
    m_feed = nullptr;
    m_context.reset();
    m_store.reset();
}

// Relies on init having switched the podcasts extension on for the feed. The item's own update has
// to follow, since callers go straight to its podcast attributes.
NVLFeedItem* TestPodcastEpisodePage::newEpisode()
{
    NVLFeedItem* item = m_feed->addNewItemAsDraft(false);
    item->updateForFeedExtensions();
    return item;
}

void TestPodcastEpisodePage::warnings_data()
{
    // The first four columns are put on the item, the last four are compared with the returned
    // warnings.
    QTest::addColumn<bool>("blocked");
    QTest::addColumn<QString>("enclosureURL");
    QTest::addColumn<QString>("enclosureType");
    QTest::addColumn<QStringList>("transcriptTypes");
    QTest::addColumn<bool>("blockedWarning");
    QTest::addColumn<bool>("noEnclosure");
    QTest::addColumn<bool>("invalidEnclosure");
    QTest::addColumn<QString>("transcriptsMessage");

    const QString mp3 = QStringLiteral("https://example.com/e.mp3");
    const QString mpeg = QStringLiteral("audio/mpeg");
    const QString vtt = QStringLiteral("text/vtt");
    const QString plain = QStringLiteral("text/plain");
    QTest::newRow("valid episode") << false << mp3 << mpeg << QStringList() << false << false << false << "";
    QTest::newRow("blocked") << true << mp3 << mpeg << QStringList() << true << false << false << "";
    // With both URL and type empty the test creates no enclosure object. The missing enclosure is
    // then the only warning, so the user is not told about one problem twice.
    QTest::newRow("no enclosure URL, not also invalid") << false << ""
                                                        << "" << QStringList() << false << true << false << "";
    // An empty type is no error here; the URL's mp3 ending is all this row offers as a sign of the
    // format.
    QTest::newRow("MP3 with the type left empty")
        << false << mp3 << "" << QStringList() << false << false << false << "";
    QTest::newRow("WAV enclosure") << false << "https://example.com/e.wav"
                                   << "audio/wav" << QStringList() << false << false << true << "";
    // The message depends on how many transcripts fail out of how many there are: one of one
    // speaks of "the transcript", one of two says "some", and two of two says "none". No failing
    // transcript gives an empty message.
    QTest::newRow("one plain-text transcript") << false << mp3 << mpeg << QStringList{plain} << false << false << false
                                               << "The transcript is incompatible with Apple Podcasts.";
    QTest::newRow("one of two invalid") << false << mp3 << mpeg << QStringList{vtt, plain} << false << false << false
                                        << "Some transcripts are incompatible with Apple Podcasts.";
    QTest::newRow("two invalid") << false << mp3 << mpeg << QStringList{plain, QStringLiteral("text/html")} << false
                                 << false << false
                                 << "None of the specified transcripts are compatible with Apple Podcasts.";
    QTest::newRow("subrip and srt are valid")
        << false << mp3 << mpeg
        << QStringList{QStringLiteral("application/x-subrip"), QStringLiteral("application/srt")} << false << false
        << false << "";
}

void TestPodcastEpisodePage::warnings()
{
    QFETCH(bool, blocked);
    QFETCH(QString, enclosureURL);
    QFETCH(QString, enclosureType);
    QFETCH(QStringList, transcriptTypes);
    NVLFeedItem* item = newEpisode();
    item->podcastAttributes()->setBlock(blocked);
    // An enclosure is made as soon as either value is given; otherwise the item keeps none.
    if (!enclosureURL.isEmpty() || !enclosureType.isEmpty()) {
        auto* enclosure = m_context->insertNewObject<NVLItemEnclosure>(NVLItemEnclosure::entityName());
        item->setEnclosure(enclosure);
        enclosure->setUrl(QUrl(enclosureURL));
        enclosure->setType(enclosureType);
    }
    for (const QString& type : transcriptTypes) {
        auto* transcript = m_context->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        item->addPodcastTranscriptsObject(transcript);
        // The transcripts share one address, so only their types can decide the outcome.
        transcript->setUrl(QUrl(QStringLiteral("https://example.com/t")));
        transcript->setType(type);
    }
    const Warnings warnings = PodcastEpisodePage::warnings(item);
    // QTEST compares with the named column of the current row. It returns on the first mismatch,
    // so later fields go unchecked in that row.
    QTEST(warnings.blocked, "blockedWarning");
    QTEST(warnings.noEnclosure, "noEnclosure");
    QTEST(warnings.invalidEnclosure, "invalidEnclosure");
    QTEST(warnings.transcriptsMessage, "transcriptsMessage");
}

void TestPodcastEpisodePage::facts_data()
{
    QTest::addColumn<bool>("dated");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("advisory");
    QTest::addColumn<QStringList>("facts");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("rating");
    // The show stands in every row's list, whereas a missing date, a zero duration and an empty
    // advisory each remove their fact.
    QTest::newRow("only the show") << false << qint64(0) << "" << QStringList{"Show"} << ""
                                   << "";
    // Under a minute the seconds are the whole length, so they are shown.
    QTest::newRow("seconds only up to a minute")
        << true << qint64(45) << "" << QStringList{"Show", "Published", "Length"} << "45 seconds"
        << "";
    // 3725 seconds are 3600 + 2 × 60 + 5, that is 1 hour, 2 minutes and 5 seconds, and the last 5
    // are left out.
    QTest::newRow("hours and minutes, seconds dropped")
        << false << qint64(3725) << "explicit" << QStringList{"Show", "Length", "Rating"} << "1 hour, 2 minutes"
        << "Explicit";
    QTest::newRow("clean rating") << true << qint64(0) << "clean" << QStringList{"Show", "Published", "Rating"} << ""
                                  << "Clean";
}

void TestPodcastEpisodePage::facts()
{
    QFETCH(bool, dated);
    QFETCH(qint64, duration);
    QFETCH(QString, advisory);
    NVLFeedItem* item = newEpisode();
    // An invalid QDateTime stands for an item without a date.
    item->setPubDate(dated ? QDateTime(QDate(2026, 3, 2), QTime(15, 4), Qt::UTC) : QDateTime());
    item->podcastAttributes()->setDuration(duration);
    item->podcastAttributes()->setAdvisory(advisory);
    // The show's name is set on the feed's podcast attributes, and the fact must take it from
    // there.
    m_feed->podcastAttributes()->setTitle(QStringLiteral("The Show"));
    QTEST(PodcastEpisodePage::visibleFactIdentifiers(item), "facts");
    QTEST(PodcastEpisodePage::factValue(item, PodcastEpisodePage::LengthFact), "length");
    QTEST(PodcastEpisodePage::factValue(item, PodcastEpisodePage::RatingFact), "rating");
    QCOMPARE(PodcastEpisodePage::factValue(item, PodcastEpisodePage::ShowFact), QStringLiteral("The Show"));
    const QString published = PodcastEpisodePage::factValue(item, PodcastEpisodePage::PublishedFact);
    // Checks both ways: the year must appear when the item is dated and must not when it is
    // undated. The rest of the date's format is left open.
    QCOMPARE(published.contains(QStringLiteral("2026")), dated);
    QCOMPARE(PodcastEpisodePage::factTitle(QStringLiteral("Length")), QStringLiteral("Length"));
    // An unknown identifier gives an empty title, not the identifier itself.
    QVERIFY(PodcastEpisodePage::factTitle(QStringLiteral("Other")).isEmpty());
}

void TestPodcastEpisodePage::gridHeight_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("minimumWidth");
    QTest::addColumn<double>("maximumWidth");
    QTest::addColumn<double>("itemHeight");
    QTest::addColumn<int>("facts");
    QTest::addColumn<int>("height");
    // The height is a whole number, and 44.5 must come out as 45 so that the row is not cut off.
    QTest::newRow("one fact, one row") << 600.0 << 120.0 << 160.0 << 44.5 << 1 << 45;
    // The expected 88 is two rows of 44, three facts and then one. Dividing 500 by the minimum
    // width alone would give four columns and a single row.
    QTest::newRow("four facts in three columns") << 500.0 << 120.0 << 160.0 << 44.0 << 4 << 88;
    // Four items fit here even at their maximum width, since 4 × 160 is 640.
    QTest::newRow("four facts fit one row") << 700.0 << 120.0 << 160.0 << 44.0 << 4 << 44;
    // The column count never falls below one, so three facts take three rows: 3 × 44 is 132.
    QTest::newRow("narrower than one item keeps one column") << 100.0 << 120.0 << 160.0 << 44.0 << 3 << 132;
    // A width of zero is treated like one that is too narrow: one column, two rows, 88.
    QTest::newRow("no scroll view: zero width") << 0.0 << 120.0 << 160.0 << 44.0 << 2 << 88;
}

void TestPodcastEpisodePage::gridHeight()
{
    QFETCH(double, width);
    QFETCH(double, minimumWidth);
    QFETCH(double, maximumWidth);
    QFETCH(double, itemHeight);
    QFETCH(int, facts);
    QTEST(PodcastEpisodePage::factsGridHeight(width, minimumWidth, maximumWidth, itemHeight, facts), "height");
}

void TestPodcastEpisodePage::playButton_data()
{
    QTest::addColumn<bool>("hasPlayer");
    // The enum values travel as int and are cast back in playButton.
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("position");
    // From here on the columns are results. The time control follows from state and status; the
    // button's state, title and label follow from the time control.
    QTest::addColumn<int>("timeControl");
    QTest::addColumn<int>("buttonState");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("label");
    using namespace PodcastPlayback;
    // Without a player the button offers Play and is off.
    QTest::newRow("no player") << false << int(StoppedState) << int(NoMedia) << qint64(0) << int(Paused) << 0 << "Play"
                               << "Play";
    // Waiting for data after a press already counts as on, and title and label both say so.
    // Buffering and stalled media are treated the same, whatever the position.
    QTest::newRow("loading after play") << true << int(PlayingState) << int(LoadingMedia) << qint64(0)
                                        << int(WaitingToPlayAtSpecifiedRate) << 1 << "Loading…"
                                        << "Loading…";
    QTest::newRow("buffering") << true << int(PlayingState) << int(BufferingMedia) << qint64(5000)
                               << int(WaitingToPlayAtSpecifiedRate) << 1 << "Loading…"
                               << "Loading…";
    QTest::newRow("stalled") << true << int(PlayingState) << int(StalledMedia) << qint64(5000)
                             << int(WaitingToPlayAtSpecifiedRate) << 1 << "Loading…"
                             << "Loading…";
    // Title and label part here: the title names what a press will do, the label what is going on.
    QTest::newRow("playing") << true << int(PlayingState) << int(BufferedMedia) << qint64(300) << int(Playing) << 1
                             << "Pause"
                             << "Playing";
    // A position above zero turns the title into Resume. The label is worked out without the
    // position and stays Play.
    QTest::newRow("paused midway") << true << int(PausedState) << int(BufferedMedia) << qint64(1200) << int(Paused) << 0
                                   << "Resume"
                                   << "Play";
    QTest::newRow("loaded at zero") << true << int(StoppedState) << int(LoadedMedia) << qint64(0) << int(Paused) << 0
                                    << "Play"
                                    << "Play";
    // The position is back at zero after the end, so the title is Play and not Resume.
    QTest::newRow("played to the end") << true << int(StoppedState) << int(EndOfMedia) << qint64(0) << int(Paused) << 0
                                       << "Play"
                                       << "Play";
    // The media status outweighs the player's state: broken media counts as paused even while the
    // player reports playing.
    QTest::newRow("invalid media") << true << int(PlayingState) << int(InvalidMedia) << qint64(0) << int(Paused) << 0
                                   << "Play"
                                   << "Play";
}

void TestPodcastEpisodePage::playButton()
{
    QFETCH(bool, hasPlayer);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(qint64, position);
    // The derived value, not the raw state, is handed to the three button functions below, so this
    // test follows the whole chain from player to text.
    const TimeControlStatus timeControl =
        PodcastPlayback::timeControlStatus(static_cast<PlaybackState>(state), static_cast<MediaStatus>(status));
    QTEST(int(timeControl), "timeControl");
    QTEST(PodcastPlayback::playButtonState(hasPlayer, timeControl), "buttonState");
    QTEST(PodcastPlayback::playButtonTitle(hasPlayer, timeControl, position), "title");
    QTEST(PodcastPlayback::playButtonLabel(hasPlayer, timeControl), "label");
}

void TestPodcastEpisodePage::playableSources()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("episode.mp3"));
    QFile media(file);
    QVERIFY(media.open(QIODevice::WriteOnly));
    // A few bytes are enough to make a regular file that exists; the extension alone would not do,
    // as the missing file below shows.
    media.write("ID3");
    media.close();
    // A named pipe has a media file's name but is not a regular file, and opening one to read can
    // block until something writes to it.
    const QString fifo = folder.filePath(QStringLiteral("fifo.mp3"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QVERIFY(PodcastPlayback::isPlayableSource(QUrl::fromLocalFile(file)));
    QVERIFY(PodcastPlayback::isPlayableSource(QUrl(QStringLiteral("https://example.com/e.mp3"))));
    // QUrl lowers the scheme when it parses, so capitals make no difference.
    QVERIFY(PodcastPlayback::isPlayableSource(QUrl(QStringLiteral("HTTP://example.com/e.mp3"))));
    // A local path must lead to an existing regular file, which rules out the folder, the pipe and
    // the missing file.
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl::fromLocalFile(folder.path())));
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl::fromLocalFile(fifo)));
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl::fromLocalFile(folder.filePath(QStringLiteral("missing.mp3")))));
    // Remote sources are limited to http and https, and they need a host: the URL with three
    // slashes has none.
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl(QStringLiteral("ftp://example.com/e.mp3"))));
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl(QStringLiteral("rtsp://example.com/e"))));
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl(QStringLiteral("https:///e.mp3"))));
    QVERIFY(!PodcastPlayback::isPlayableSource(QUrl()));
}

void TestPodcastEpisodePage::chaptersFromMetadata()
{
    // The sides differ, so a swapped width and height would show in the size check.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly));
    QVERIFY(picture.save(&buffer, "PNG"));
    nvl::MediaMetadata metadata;
    metadata.duration = 100;
    metadata.chapters = {
        {0, QStringLiteral("Intro"), QStringLiteral("https://example.com/intro"), {png, QStringLiteral("image/png")}},
        // A mark without title (a title that was only a link) makes no chapter but ends the one before.
        {10, QString(), QStringLiteral("https://example.com/href"), {}},
        {20, QStringLiteral("Middle"), QString(), {QByteArray("not an image"), QStringLiteral("image/png")}},
        {60, QStringLiteral("End"), QString(), {}},
    };
    // The flag decides whether the pictures are decoded.
    const QList<NVLPodcastPreviewChapter> chapters = NVLPodcastPreviewChapter::chaptersFromMetadata(metadata, true);
    QCOMPARE(chapters.size(), 3);
    QCOMPARE(chapters.at(0).title, QStringLiteral("Intro"));
    // A range is a start and a length, not a start and an end. Intro runs from 0 to the untitled
    // mark at 10, Middle from 20 to 60 and so lasts 40, and End lasts from 60 to the media's end
    // at 100.
    QCOMPARE(chapters.at(0).timeRange, (NVLPodcastPreviewChapter::TimeRange{0, 10}));
    QCOMPARE(chapters.at(0).link, QUrl(QStringLiteral("https://example.com/intro")));
    QCOMPARE(chapters.at(0).image.size(), QSize(4, 3));
    QCOMPARE(chapters.at(1).timeRange, (NVLPodcastPreviewChapter::TimeRange{20, 40}));
    QVERIFY(chapters.at(1).link.isEmpty());
    // Bytes that do not decode leave a null image, and the chapter itself is kept.
    QVERIFY(chapters.at(1).image.isNull());
    QCOMPARE(chapters.at(2).timeRange, (NVLPodcastPreviewChapter::TimeRange{60, 40}));

    const QList<NVLPodcastPreviewChapter> withoutImages =
        NVLPodcastPreviewChapter::chaptersFromMetadata(metadata, false);
    QCOMPARE(withoutImages.size(), 3);
    // The first chapter has a readable picture, so a null image here comes from the flag alone.
    QVERIFY(withoutImages.at(0).image.isNull());

    // Frames written in reverse come out by start.
    std::reverse(metadata.chapters.begin(), metadata.chapters.end());
    // The lengths depend on the next start, so the marks have to be in order before the ranges are
    // worked out; otherwise Intro would not end at 10.
    const QList<NVLPodcastPreviewChapter> sorted = NVLPodcastPreviewChapter::chaptersFromMetadata(metadata, false);
    QCOMPARE(sorted.size(), 3);
    QCOMPARE(sorted.at(0).title, QStringLiteral("Intro"));
    QCOMPARE(sorted.at(0).timeRange, (NVLPodcastPreviewChapter::TimeRange{0, 10}));
    QCOMPARE(sorted.at(2).title, QStringLiteral("End"));

    // Without a known length the last chapter lasts on.
    metadata.duration = 0;
    const QList<NVLPodcastPreviewChapter> open = NVLPodcastPreviewChapter::chaptersFromMetadata(metadata, false);
    // A duration of zero means unknown, and the last range must then have no end that a long
    // recording could reach.
    QVERIFY(open.last().timeRange.containsTime(1e9));
}

void TestPodcastEpisodePage::chapterAtTime_data()
{
    QTest::addColumn<QList<double>>("starts");
    QTest::addColumn<double>("duration");
    QTest::addColumn<double>("time");
    QTest::addColumn<int>("index");
    const QList<double> three{5, 20, 40};
    // Minus one means that no chapter is playing, which is possible before the first start, from
    // the end of the media on, and with an empty list.
    QTest::newRow("before the first") << three << 60.0 << 4.9 << -1;
    // A range includes its start and leaves out its end, so at exactly 20 the second chapter has
    // taken over from the first.
    QTest::newRow("at a start") << three << 60.0 << 20.0 << 1;
    QTest::newRow("just before a start") << three << 60.0 << 19.999 << 0;
    QTest::newRow("in the last") << three << 60.0 << 59.0 << 2;
    // The last chapter runs from 40 for 20 seconds, so 60 is already outside.
    QTest::newRow("past the end") << three << 60.0 << 60.0 << -1;
    QTest::newRow("no chapters") << QList<double>() << 60.0 << 3.0 << -1;
    // The first of the two chapters at 10 ends where it starts, so its empty range holds no time.
    // The one at index 2 lasts from 10 to 30 and is found.
    QTest::newRow("two at one start: the second") << QList<double>{0, 10, 10, 30} << 60.0 << 10.0 << 2;
    QList<double> many;
    // The starts are 0, 3, 6 and so on up to 2997. The time 1500.5 falls between 1500 and 1503,
    // which is index 500.
    for (int index = 0; index < 1000; ++index) {
        many.append(index * 3.0);
    }
    QTest::newRow("a thousand chapters") << many << 3000.0 << 1500.5 << 500;
}

void TestPodcastEpisodePage::chapterAtTime()
{
    QFETCH(QList<double>, starts);
    QFETCH(double, duration);
    QFETCH(double, time);
    nvl::MediaMetadata metadata;
    metadata.duration = duration;
    for (double start : starts) {
        // Each mark needs a title, since one without a title makes no chapter and would shift the
        // indexes the rows expect.
        metadata.chapters.append({start, QStringLiteral("Chapter %1").arg(start), QString(), {}});
    }
    const QList<NVLPodcastPreviewChapter> chapters = NVLPodcastPreviewChapter::chaptersFromMetadata(metadata, false);
    const int index = NVLPodcastPreviewChapter::indexOfChapterAtTime(chapters, time);
    QTEST(index, "index");
    // The same as the first chapter, in order, whose range holds the time.
    int linear = -1;
    for (qsizetype candidate = 0; candidate < chapters.size() && linear < 0; ++candidate) {
        if (chapters.at(candidate).timeRange.containsTime(time)) {
            linear = static_cast<int>(candidate);
        }
    }
    // The expected indexes are written by hand, so the plain scan serves as a second, independent
    // answer. A change to the search has to keep agreeing with the ranges themselves.
    QCOMPARE(index, linear);
}

void TestPodcastEpisodePage::timeStrings_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "00:00";
    // Fractions are cut, not rounded; rounding would show 01:00 before the minute is over.
    QTest::newRow("59.9 s") << 59.9 << "00:59";
    QTest::newRow("4 min 7 s") << 247.0 << "04:07";
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds. The hour appears only when there is one
    // and has no leading zero, while minutes and seconds have two digits.
    QTest::newRow("3725.9 s") << 3725.9 << "1:02:05";
    QTest::newRow("ten hours") << 36000.0 << "10:00:00";
}

void TestPodcastEpisodePage::timeStrings()
{
    QFETCH(double, seconds);
    NVLPodcastPreviewChapter chapter;
    // The text is made from the start alone, so the rest of the chapter can keep its defaults.
    chapter.timeRange.start = seconds;
    QTEST(chapter.timeString(), "text");
}

void TestPodcastEpisodePage::chapterListHeight_data()
{
    QTest::addColumn<double>("maxHeight");
    QTest::addColumn<int>("chapters");
    QTest::addColumn<double>("rowHeight");
    QTest::addColumn<double>("height");
    // The height is the number of rows shown times the row height, plus 20: 5 × 24 + 20 is 140.
    QTest::newRow("all fit") << 300.0 << 5 << 24.0 << 140.0;
    // 300 / 24 is 12.5, so 12 of the 40 rows are shown and the height is 308. The maximum limits
    // the rows and not the total, which can exceed it because of the added 20.
    QTest::newRow("floor(300 / 24) rows") << 300.0 << 40 << 24.0 << 24.0 * 12 + 20;
    QTest::newRow("a single chapter, one row") << 300.0 << 1 << 24.0 << 44.0;
    // 10 / 24 gives no full row, which is raised to one: 24 + 20 is 44.
    QTest::newRow("lower than a row still one row") << 10.0 << 5 << 24.0 << 44.0;
    // Without a maximum the function returns no value, which the test writes as minus one.
    QTest::newRow("no maximum keeps the height") << 0.0 << 5 << 24.0 << -1.0;
}

void TestPodcastEpisodePage::chapterListHeight()
{
    QFETCH(double, maxHeight);
    QFETCH(int, chapters);
    QFETCH(double, rowHeight);
    QFETCH(double, height);
    const std::optional<double> result = NVLPodcastPreviewChapter::chapterListHeight(maxHeight, chapters, rowHeight);
    // No real height is negative, so minus one cannot be mistaken for a result.
    QCOMPARE(result.value_or(-1.0), height);
}

// A core application is enough, because QImage reads and writes PNG data without a GUI
// application. The test can therefore run without a display.
QTEST_GUILESS_MAIN(TestPodcastEpisodePage)
#include "tst_podcastepisodepage.moc"

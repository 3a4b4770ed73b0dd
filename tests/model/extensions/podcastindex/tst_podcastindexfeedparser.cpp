// Feeds we write with chapters, transcripts and the Podcast Index and Spotify channel elements are
// read by python3-feedparser, and the values it reports are the values of our objects. (feedparser
// drops the text of podcast:locked, podcast:funding and podcast:txt; the golden files cover those.)

#include "../../FeedparserPython.h"
#include "PodcastIndexTestSupport.h"

#include "model/extensions/NVLPodcastChapter.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/extensions/NVLPodcastTranscript.h"
#include "model/extensions/NVLSpotifyChannelAttributes.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

using namespace PodcastIndexTestSupport;

namespace {

// NIVOLO_SOURCE_DIR is a string literal given by the build and joined to the path at compile time,
// so the script is found whatever directory the test runs from.
const QString ViewScript =
    QStringLiteral(NIVOLO_SOURCE_DIR "/tests/model/extensions/podcastindex/feedparser_podcast_view.py");
const QString Fixture = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/podcastindex/chapters-transcripts-funding.xml");

// The feedparser side of a comparison is an empty string when a value is missing, so an empty URL
// has to come out empty too. Other addresses are compared in their percent-encoded form, as text,
// not as parsed URLs.
QString absolute(const QUrl& url)
{
    return url.isEmpty() ? QString() : url.toString(QUrl::FullyEncoded);
}

} // namespace

// One test function carries the whole check: read the fixture, add an item with pending uploads,
// write the feed to a file, let the Python script turn that file into JSON, then compare the JSON
// with the objects still in memory. The expected values come from those objects, so there is no
// golden file to keep up to date here.
class TestPodcastIndexFeedparser : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Filled by initTestCase. When it stays empty the test functions are skipped, so
    // feedparserView can rely on it.
    QString m_python;

    QJsonObject feedparserView(const QString& path)
    {
        return FeedparserPython::viewOfDocument(m_python, ViewScript, path);
    }

    // A feed built here with what the fixture lacks: a pending chapter picture and a pending local
    // transcript, whose server addresses are what the document must name.
    void addPendingUploads(NVLFeed* feed)
    {
        // Added as no draft, because the test expects as many entries in the document as the feed
        // has items. The title must differ from the other items' titles, since entries are matched
        // to items by title.
        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        item->setTitle(QStringLiteral("Episode 3: Pending uploads"));
        item->setPubDate(QDateTime(QDate(2025, 6, 1), QTime(8, 0), QTimeZone::utc()));
        QByteArray jpeg;
        {
            // The picture is encoded in its own scope so that the buffer is gone before its bytes
            // are handed on.
            QImage picture(32, 32, QImage::Format_RGB32);
            picture.fill(Qt::darkYellow);
            QBuffer buffer(&jpeg);
            buffer.open(QIODevice::WriteOnly);
            QVERIFY(picture.save(&buffer, "JPEG"));
        }
        // The later chapter comes first on purpose: 3725.5 seconds is 1:02:05.5, after the one at
        // 0.25, so the order in the document has to come from sorting. The ampersands in title and
        // link show that escaping survives the round trip, and the second chapter has no link or
        // picture, so missing values are compared as well.
        item->processChaptersFromFetchedAttributes(
            {{QStringLiteral("chapters"),
              QVariantList{QVariantMap{{QStringLiteral("startTime"), 3725.5},
                                       {QStringLiteral("title"), QStringLiteral("Picture & link")},
                                       {QStringLiteral("link"), QUrl(QStringLiteral("https://example.org/a?b=1&c=2"))},
                                       {QStringLiteral("imageData"), jpeg},
                                       {QStringLiteral("imageType"), QStringLiteral("image/jpeg")}},
                           QVariantMap{{QStringLiteral("startTime"), 0.25},
                                       {QStringLiteral("title"), QStringLiteral("Cold open")}}}}});
        const QString transcriptPath = m_fixture.filePath(QStringLiteral("Episode 3.vtt"));
        QFile transcriptFile(transcriptPath);
        QVERIFY(transcriptFile.open(QIODevice::WriteOnly));
        transcriptFile.write("WEBVTT\n");
        transcriptFile.close();
        auto* transcript =
            item->managedObjectContext()->insertNewObject<NVLPodcastTranscript>(NVLPodcastTranscript::entityName());
        // The transcript joins the item before it takes the file over, because the server address
        // of its upload follows the site of the item's feed.
        item->addPodcastTranscriptsObject(transcript);
        QVERIFY(transcript->updateTranscriptFromFileURL(QUrl::fromLocalFile(transcriptPath)));
        transcript->setLanguage(QStringLiteral("en-GB"));
        // The captions flag sets the relation, which compareItem later checks through rel().
        transcript->setCaption(true);
    }

    // A failed check returns from this function only, so the caller has to ask currentTestFailed()
    // after each call.
    static void compareItem(const NVLFeedItem* item, const QJsonObject& entry)
    {
        QList<NVLPodcastChapter*> chapters = item->podcastChapters();
        // Untitled chapters are not expected in the document. If one were reported after all, the
        // counts below would differ.
        chapters.removeIf([](const NVLPodcastChapter* chapter) { return chapter->title().isEmpty(); });
        // The expected order is by start time, then by title for chapters that start together. For
        // the item built above that gives "Cold open" at 0.25 before "Picture & link" at 3725.5.
        std::stable_sort(chapters.begin(), chapters.end(), [](const auto* left, const auto* right) {
            return std::pair(left->startTime(), left->title()) < std::pair(right->startTime(), right->title());
        });
        const QJsonArray seen = entry.value(QStringLiteral("chapters")).toArray();
        // Comparing the counts first keeps chapters.at(index) in range in the loop.
        QCOMPARE(seen.size(), chapters.size());
        for (qsizetype index = 0; index < seen.size(); ++index) {
            const QJsonObject chapter = seen.at(index).toObject();
            const NVLPodcastChapter* ours = chapters.at(index);
            // The document is expected to hold times to the millisecond, so our value is rounded
            // the same way before comparing: 12.3456 becomes 12346 / 1000 = 12.346, while 3725.5
            // stays as it is.
            QCOMPARE(NVLPodcastChapter::startTimeFromString(chapter.value(QStringLiteral("start")).toString()),
                     std::nearbyint(ours->startTime() * 1000) / 1000);
            QCOMPARE(chapter.value(QStringLiteral("title")).toString(), ours->title());
            QCOMPARE(chapter.value(QStringLiteral("href")).toString(), absolute(ours->link()));
            QCOMPARE(chapter.value(QStringLiteral("image")).toString(), absolute(ours->imageURL()));
        }
        // feedparser keeps the last transcript of an item.
        const QJsonObject transcript = entry.value(QStringLiteral("transcript")).toObject();
        const QList<NVLPodcastTranscript*> transcripts = item->podcastTranscripts();
        // An item without transcripts must have none reported either. A missing JSON object yields
        // an empty url here.
        if (transcripts.isEmpty()) {
            QCOMPARE(transcript.value(QStringLiteral("url")).toString(), QString());
            return;
        }
        const NVLPodcastTranscript* last = transcripts.last();
        // urlToPublish() and not url(), because a transcript with a waiting upload is published
        // under the upload's server address.
        QCOMPARE(transcript.value(QStringLiteral("url")).toString(), absolute(last->urlToPublish()));
        QCOMPARE(transcript.value(QStringLiteral("type")).toString(), last->type());
        QCOMPARE(transcript.value(QStringLiteral("language")).toString(), last->language());
        QCOMPARE(transcript.value(QStringLiteral("rel")).toString(), last->rel());
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_python = FeedparserPython::interpreter();
        if (m_python.isEmpty()) {
            // Skipping in initTestCase skips the test functions of the class too, so a machine
            // without feedparser reports a skip and not a failure.
            QSKIP("python3 with feedparser (Debian package python3-feedparser) is not installed");
        }
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        // The message may be built even when the check passes, so error() is asked for only when
        // there is an error.
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    }

    void feedparserSeesTheValuesWeWrote()
    {
        auto store = m_fixture.newStore();
        QVERIFY(store);
        // Declared after the store, so the context is released before the store it works on.
        const auto context = LibraryTestFixture::newMainContext(*store);
        auto feed = NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(Fixture), context.get());
        QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
        addPendingUploads(*feed);
        // The checks inside addPendingUploads leave only that function. Without this test a
        // half-built item would be written and compared.
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString path = m_fixture.filePath(QStringLiteral("written.xml"));
        NVLFeedXMLWriter::Options options;
        options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
        QVERIFY(NVLFeedXMLWriter::writeToURL(**feed, QUrl::fromLocalFile(path), options));

        const QJsonObject view = feedparserView(path);
        // An empty view means that the script gave no usable answer, which has to fail here and
        // not as a row of confusing differences below.
        QVERIFY(!view.isEmpty());
        QCOMPARE(view.value(QStringLiteral("podcast_guid")).toString(), (*feed)->podcastIndexAttributes()->guid());
        QCOMPARE(view.value(QStringLiteral("spotify_countryoforigin")).toString(),
                 (*feed)->spotifyAttributes()->countryOfOrigin());
        // The script reports the count as text, so ours is turned into text as well.
        QCOMPARE(view.value(QStringLiteral("spotify_limit")).toString(),
                 QString::number((*feed)->spotifyAttributes()->recentCount()));

        const QJsonArray entries = view.value(QStringLiteral("entries")).toArray();
        QCOMPARE(entries.size(), (*feed)->items().size());
        for (const QJsonValue& value : entries) {
            const QJsonObject entry = value.toObject();
            const QString title = entry.value(QStringLiteral("title")).toString();
            const QList<NVLFeedItem*> items = (*feed)->items();
            // Entries are looked up by title, so their order in the document does not matter. Two
            // items with the same title would both be compared with the first one.
            const auto found = std::find_if(items.begin(), items.end(),
                                            [&title](const NVLFeedItem* item) { return item->title() == title; });
            QVERIFY2(found != items.end(), qPrintable(title));
            compareItem(*found, entry);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }
};

// QImage works without a QGuiApplication, so the JPEG can be made in a program that needs no
// display.
QTEST_GUILESS_MAIN(TestPodcastIndexFeedparser)
#include "tst_podcastindexfeedparser.moc"

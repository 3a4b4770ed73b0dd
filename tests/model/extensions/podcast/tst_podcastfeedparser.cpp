// Podcast feeds we write are read by another implementation, python3-feedparser, and the Apple
// Podcasts values it reports equal the values our objects wrote.

#include "../../FeedparserPython.h"
#include "../../LibraryTestFixture.h"

#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

using namespace nvl;

namespace {

// The directory comes from the build as a string literal and is joined to the rest at compile
// time, so the macro must expand to a quoted string.
const QString ReadFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/read/");
const QString ViewScript =
    QStringLiteral(NIVOLO_SOURCE_DIR "/tests/model/extensions/podcast/podcast_feedparser_view.py");
using FeedparserPython::ScriptTimeoutMilliseconds;

// An empty text leaves its key out, so unset and empty values look alike in the view. The check
// for unexpected keys relies on such a key being absent.
void insertText(QJsonObject& view, const QString& key, const QString& text)
{
    if (!text.isEmpty()) {
        view.insert(key, text);
    }
}

// Shared by the show and its episodes; only the prefix tells them apart, "feed." or "item[guid].".
// Unlike the texts, the block flag is inserted in both cases.
void insertShared(QJsonObject& view, const QString& prefix, const NVLPodcastAttributes& attributes)
{
    insertText(view, prefix + QStringLiteral("subtitle"), attributes.subtitle());
    insertText(view, prefix + QStringLiteral("summary"), attributes.summary());
    insertText(view, prefix + QStringLiteral("image"), attributes.imageURL().toString(QUrl::FullyEncoded));
    // feedparser reports 1 for "Yes" and 0 without the element.
    view.insert(prefix + QStringLiteral("itunes_block"),
                attributes.block() ? QStringLiteral("1") : QStringLiteral("0"));
}

// What the objects wrote, in the shape of the script's view.
QJsonObject writtenValues(NVLFeed& feed)
{
    QJsonObject view;
    const NVLPodcastChannelAttributes* channel = feed.podcastAttributes();
    insertShared(view, QStringLiteral("feed."), *channel);
    // Owner name and address are expected only as a pair. With just one of them set neither key is
    // inserted, and one reported by the script would then fail as not written.
    if (!channel->ownerName().isEmpty() && !channel->ownerEmail().isEmpty()) {
        view.insert(QStringLiteral("feed.owner_name"), channel->ownerName());
        view.insert(QStringLiteral("feed.owner_email"), channel->ownerEmail());
    }
    // The terms are compared as one joined string, so their order counts: keywords first, then
    // each category directly followed by its subcategories. Keywords "a, b" and a category X with
    // the subcategory Y give "a|b|X|Y".
    QStringList terms;
    for (const QString& keyword : channel->keywords().split(u',', Qt::SkipEmptyParts)) {
        // Splitting drops only parts that are entirely empty. In "a, ,b" the middle part is a
        // space, which has to be trimmed away here.
        if (!keyword.trimmed().isEmpty()) {
            terms.append(keyword.trimmed());
        }
    }
    for (const NVLPodcastCategory* category : channel->categories()) {
        terms.append(category->text());
        for (const NVLPodcastCategory* subcategory : category->subcategories()) {
            terms.append(subcategory->text());
        }
    }
    insertText(view, QStringLiteral("feed.itunes_terms"), terms.join(u'|'));
    insertText(view, QStringLiteral("feed.itunes_new-feed-url"),
               channel->podcastNewFeedURL().toString(QUrl::FullyEncoded));
    insertText(view, QStringLiteral("feed.itunes_complete"), channel->complete() ? QStringLiteral("Yes") : QString());
    insertText(view, QStringLiteral("feed.itunes_type"), channel->podcastType());

    for (const NVLFeedItem* item : feed.items()) {
        const NVLPodcastItemAttributes* attributes = item->podcastAttributes();
        // The guid identifies the item in both views, so guids must be unique within a document:
        // inserting an existing key replaces its value.
        const QString prefix = QStringLiteral("item[%1].").arg(item->guid());
        insertShared(view, prefix, *attributes);
        insertText(view, prefix + QStringLiteral("author"), attributes->author());
        // Zero means not set for duration, season and episode, so no key is expected, rather than
        // "0".
        if (attributes->duration() > 0) {
            view.insert(prefix + QStringLiteral("itunes_duration"), QString::number(attributes->duration()));
        }
        if (attributes->season() > 0) {
            view.insert(prefix + QStringLiteral("itunes_season"), QString::number(attributes->season()));
        }
        if (attributes->episode() > 0) {
            view.insert(prefix + QStringLiteral("itunes_episode"), QString::number(attributes->episode()));
        }
        insertText(view, prefix + QStringLiteral("itunes_episodetype"), attributes->episodeType());
        insertText(view, prefix + QStringLiteral("itunes_title"), attributes->title());
        insertText(view, prefix + QStringLiteral("itunes_isclosedcaptioned"),
                   attributes->isCloseCaptioned() ? QStringLiteral("Yes") : QString());
    }
    return view;
}

} // namespace

// The store is opened once and shared by the data rows, while each row reads its document into a
// context of its own.
class TestPodcastFeedparser final : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    QString m_python;
    std::shared_ptr<PersistentStore> m_store;

private Q_SLOTS:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
        m_python = FeedparserPython::interpreter();
        // Skipping in initTestCase() skips the test functions as well, so a machine without the
        // module reports a skip and not a failure. It happens before any library or store is made.
        if (m_python.isEmpty()) {
            QSKIP("python3 with feedparser (Debian package python3-feedparser) is not installed");
        }
        // Must come before the library is set up, so that standard paths asked for from then on
        // lie in the test locations and not in the user's own folders.
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
    }

    void feedparserSeesWhatWeWrote_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("every itunes element") << QStringLiteral("podcast-itunes.xml");
        QTest::newRow("podcast with a few itunes elements") << QStringLiteral("podcast-rss2.xml");
    }

    // Reads a document into objects, writes them out again and compares in both directions: what
    // the objects hold must be reported by the script, and the itunes and owner values it reports
    // must come from the objects.
    void feedparserSeesWhatWeWrote()
    {
        QFETCH(QString, document);
        const auto context = LibraryTestFixture::newMainContext(m_store);
        // The name contains the document's, for example podcast-itunes.xml.written.xml, so the
        // rows do not overwrite each other's output.
        const QString writtenPath = m_fixture.filePath(document + QStringLiteral(".written.xml"));
        QJsonObject expected;
        // A failed check inside the lambda returns only from the lambda, and the test function
        // itself runs on with an empty view.
        context->performAndWait([&] {
            auto feed = NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(ReadFolder + document), context.get());
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            NVLFeedXMLWriter::Options options;
            // A fixed date keeps the writer's input the same in every run.
            options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
            QVERIFY(NVLFeedXMLWriter::writeToURL(**feed, QUrl::fromLocalFile(writtenPath), options));
            // Taken from the objects and not from the written file, so a value the writer drops
            // shows up as a difference.
            expected = writtenValues(**feed);
        });
        // The block flag is inserted for every feed, so its absence means the lambda above
        // returned early. Stopping here avoids comparing an empty view, which the first loop would
        // pass.
        QVERIFY(expected.contains(QStringLiteral("feed.itunes_block")));

        QProcess script;
        script.start(m_python, {ViewScript, writtenPath});
        // This also fails when the interpreter cannot be started, not only when time runs out.
        QVERIFY(script.waitForFinished(ScriptTimeoutMilliseconds));
        // An exit code means something only after a normal exit, so both are checked; the script's
        // error output becomes the failure message.
        QVERIFY2(script.exitStatus() == QProcess::NormalExit && script.exitCode() == 0,
                 script.readAllStandardError().constData());
        // Output that is not JSON gives an empty object. Every key then reads as "0" in the loop
        // below, and any expected value other than that fails.
        const QJsonObject seen = QJsonDocument::fromJson(script.readAllStandardOutput()).object();
        for (auto entry = expected.constBegin(); entry != expected.constEnd(); ++entry) {
            const QString key = entry.key();
            // feedparser leaves out an absent block flag rather than reporting 0.
            const QString value = seen.value(key).toString(QStringLiteral("0"));
            QVERIFY2(
                value == entry.value().toString(),
                qPrintable(QStringLiteral("%1: feedparser %2, written %3").arg(key, value, entry.value().toString())));
        }
        // Values only the itunes elements give must have been written; feedparser fills subtitles,
        // summaries and images from the RSS elements as well.
        for (auto entry = seen.constBegin(); entry != seen.constEnd(); ++entry) {
            const QString key = entry.key();
            // The leading dot anchors the name right after the prefix. A reported
            // "feed.itunes_type" that the objects did not hold fails here, while an extra
            // "feed.image" is let through.
            if (key.contains(QStringLiteral(".itunes_")) || key.contains(QStringLiteral(".owner_"))) {
                QVERIFY2(expected.contains(key), qPrintable(QStringLiteral("not written: ") + key));
            }
        }
    }
};

// The GUI-less main is enough, as the test needs only files, the store and a child process, so it
// runs without a display.
QTEST_GUILESS_MAIN(TestPodcastFeedparser)
#include "tst_podcastfeedparser.moc"

// Golden files both ways for the chapter, transcript, Podcast Index and Spotify elements: a feed
// document in, our objects (their dump) out; our objects in, our document out; and the document
// we wrote reads back as the same objects.
//
// NIVOLO_UPDATE_GOLDEN_FILES=1 rewrites the expected files.

#include "PodcastIndexDump.h"
#include "PodcastIndexTestSupport.h"

#include "model/ApplicationExtensions.h"
#include "model/feed/NVLFeedDocument.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <ctime>

namespace {

// Ends with a slash, because file names are appended to it directly.
const QString Folder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/podcastindex/");
// One fixed moment serves as the writer's date and as the model's current date, so the written
// documents do not change with the clock.
const QDateTime WritingDate(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());

// Compares byte for byte and prints the actual bytes when they differ. In update mode nothing is
// compared: the result says only whether the file was written completely, so changed golden files
// have to be read before they are kept.
bool matchesGoldenFile(const QString& name, const QByteArray& actual)
{
    QFile expected(Folder + name);
    if (qEnvironmentVariableIsSet("NIVOLO_UPDATE_GOLDEN_FILES")) {
        return expected.open(QIODevice::WriteOnly) && expected.write(actual) == actual.size();
    }
    if (!expected.open(QIODevice::ReadOnly)) {
        qWarning() << "No golden file" << expected.fileName();
        return false;
    }
    const QByteArray golden = expected.readAll();
    if (golden != actual) {
        qWarning().noquote() << "Differs from" << name << ":\n" << actual;
        return false;
    }
    return true;
}

} // namespace

// Each test function starts from readDocument in a fresh store. The dump, a text form of the
// feed's objects, is the measure of equality: two feeds count as the same when their dumps are the
// same, even if they live in different contexts.
class TestPodcastIndexGolden : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Made in init() and dropped in cleanup(), so a feed returned by readDocument must not be used
    // beyond its test function.
    std::unique_ptr<nvl::ManagedObjectContext> m_context;

    // The document of the folder read into a new feed of this test function's context.
    NVLFeed* readDocument(const QString& name)
    {
        // A failed read prints the error and gives null, so callers check the pointer before using
        // it.
        auto feed = NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(Folder + name + QStringLiteral(".xml")),
                                                        m_context.get());
        if (!feed) {
            qWarning().noquote() << feed.error().debugDescription();
            return nullptr;
        }
        return *feed;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Set before any date is handled, so that conversions to local time give the same text on
        // every machine. tzset() makes the C library take up the new value.
        qputenv("TZ", "UTC");
        tzset();
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
        // The provider is static and stays in place for the rest of the process, so all test
        // functions see the same current date.
        NVLFeedChannelAttributes::setCurrentDateProvider([] { return WritingDate; });
    }

    void init()
    {
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_context = LibraryTestFixture::newMainContext(*store);
    }

    void cleanup() { m_context.reset(); }

    void documentsReadAndWriteAsExpected_data()
    {
        // A row names a set of files by their common stem: the .xml that is read, the .dump and
        // the .written.xml that are expected. A new row needs all three, and update mode can make
        // the last two.
        QTest::addColumn<QString>("document");
        QTest::newRow("chapters, transcripts, funding") << "chapters-transcripts-funding";
    }

    void documentsReadAndWriteAsExpected()
    {
        QFETCH(QString, document);
        NVLFeed* feed = readDocument(document);
        QVERIFY(feed != nullptr);
        // Taken before anything is written, because the same text is compared again with the feed
        // read back at the end.
        const QString dump = PodcastIndexDump::dumpFeed(*feed);
        QVERIFY(matchesGoldenFile(document + QStringLiteral(".dump"), dump.toUtf8()));

        NVLFeedXMLWriter::Options options;
        options.date = WritingDate;
        options.formatted = true;
        auto written = NVLFeedXMLWriter::data(*feed, options);
        QVERIFY(written);
        // The version text changes from build to build, so a fixed text stands in for it in the
        // golden file. The replacement works on a copy, and the bytes read back below are the ones
        // really written.
        const QByteArray stable =
            QByteArray(*written).replace(ApplicationExtensions::versionString().toUtf8(), "Nivolo (version)");
        QVERIFY(matchesGoldenFile(document + QStringLiteral(".written.xml"), stable));

        // Our document reads back as the same objects.
        auto reread = NVLFeedXMLReader::feedWithData(*written, m_context.get());
        QVERIFY(reread);
        QCOMPARE(PodcastIndexDump::dumpFeed(**reread), dump);
    }

    // The exported feed document is a snapshot of a deep copy: chapters, transcripts, funding,
    // text records and the Spotify and Podcast Index objects travel with the feed.
    void exportedDocumentsKeepTheElements()
    {
        NVLFeed* feed = readDocument(QStringLiteral("chapters-transcripts-funding"));
        QVERIFY(feed != nullptr);
        QVERIFY(m_context->save());
        const QUrl documentURL = QUrl::fromLocalFile(m_fixture.filePath(QStringLiteral("exported.nvlfeed")));
        auto written = NVLFeedDocument::write(*feed, documentURL);
        QVERIFY2(written, qPrintable(written ? QString() : written.error().debugDescription()));

        // The import goes into a second store, so the imported feed cannot share objects with the
        // original. What its dump shows must have come through the document.
        auto otherStore = m_fixture.newStore();
        QVERIFY(otherStore);
        const auto otherContext = LibraryTestFixture::newMainContext(*otherStore);
        auto imported = NVLFeedDocument::read(documentURL, otherContext.get());
        QVERIFY2(imported, qPrintable(imported ? QString() : imported.error().debugDescription()));
        QCOMPARE(PodcastIndexDump::dumpFeed(**imported), PodcastIndexDump::dumpFeed(*feed));
    }

    void switchedOffVocabulariesAreNotWritten()
    {
        NVLFeed* feed = readDocument(QStringLiteral("chapters-transcripts-funding"));
        QVERIFY(feed != nullptr);
        NVLFeedSettings* settings = feed->settings();
        // The fixture has elements of these vocabularies, so their absence below comes from the
        // settings and not from an empty feed.
        settings->setUsePodloveExtension(false);
        settings->setUsePodcastIndexExtension(false);
        settings->setUseSpotifyExtension(false);
        NVLFeedXMLWriter::Options options;
        options.date = WritingDate;
        auto written = NVLFeedXMLWriter::data(*feed, options);
        QVERIFY(written);
        // The namespace declarations need entries of their own: the text xmlns:podcast= does not
        // contain "podcast:" with its colon, so a leftover declaration would otherwise go
        // unnoticed. The search covers the whole document, text included.
        for (const char* prefix : {"psc:", "podcast:", "spotify:", "xmlns:psc", "xmlns:podcast", "xmlns:spotify"}) {
            QVERIFY2(!written->contains(prefix), prefix);
        }
    }
};

QTEST_GUILESS_MAIN(TestPodcastIndexGolden)
#include "tst_podcastindexgolden.moc"

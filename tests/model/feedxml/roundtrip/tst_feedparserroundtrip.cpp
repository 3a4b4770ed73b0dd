// Feeds read by our reader and written again by our writer must read the same in another
// implementation: python3-feedparser sees the same titles, links, dates, descriptions and
// enclosures in the original and in the written document.

#include "../../FeedparserPython.h"
#include "../../LibraryTestFixture.h"

#include "model/feed/NVLFeed.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

using namespace nvl;

namespace {

const QString FaultsFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/faults/");
const QString ViewScript = QStringLiteral(NIVOLO_SOURCE_DIR "/tests/model/feedxml/roundtrip/feedparser_view.py");
QString entryText(const QJsonObject& entry)
{
    return QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
}

// The entry with the enclosure types it leaves out taken from the written entry: RSS requires a
// type, and the reader gives an enclosure without one the type its file name tells. One whose
// file name tells none is left out, never written with an empty type.
QJsonObject withTypesFilledFrom(QJsonObject entry, const QJsonObject& written)
{
    QJsonArray enclosures;
    const QJsonArray writtenEnclosures = written.value(QStringLiteral("enclosures")).toArray();
    for (const QJsonValue& value : entry.value(QStringLiteral("enclosures")).toArray()) {
        QJsonObject enclosure = value.toObject();
        if (enclosure.value(QStringLiteral("type")).toString().isEmpty()) {
            const auto writtenOne = std::find_if(writtenEnclosures.cbegin(), writtenEnclosures.cend(),
                                                 [&enclosure](const QJsonValue& candidate) {
                                                     return candidate.toObject().value(QStringLiteral("href")) ==
                                                            enclosure.value(QStringLiteral("href"));
                                                 });
            if (writtenOne == writtenEnclosures.cend()) {
                continue;
            }
            enclosure.insert(QStringLiteral("type"), writtenOne->toObject().value(QStringLiteral("type")));
        }
        enclosures.append(enclosure);
    }
    entry.insert(QStringLiteral("enclosures"), enclosures);
    return entry;
}

} // namespace

class TestFeedparserRoundTrip : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    QString m_python;
    std::shared_ptr<PersistentStore> m_store;

    // What feedparser reads from the document at the path; an empty object when the script failed.
    QJsonObject feedparserView(const QString& path)
    {
        return FeedparserPython::viewOfDocument(m_python, ViewScript, path);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_python = FeedparserPython::interpreter();
        if (m_python.isEmpty()) {
            QSKIP("python3 with feedparser (Debian package python3-feedparser) is not installed");
        }
        QStandardPaths::setTestModeEnabled(true);
        auto setUp = m_fixture.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
    }

    void feedparserReadsTheSameAfterARoundTrip_data()
    {
        QTest::addColumn<QString>("document");
        for (const char* name :
             {"html-named-entities.xml", "atom-content-types.xml", "two-digit-years.xml", "before-gregorian-reform.xml",
              "dates-with-white-space.xml", "atom-dates-with-white-space.xml", "urls-needing-escapes.xml",
              "atom-link-without-type.xml", "atom-updated-only.xml", "rss1-dublin-core-dates.rdf",
              "atom-summary-only.xml", "atom-enclosure-without-length.xml", "guid-without-ispermalink.xml",
              // Podcast feeds as they are in the wild. Two fixtures of the reader's table are left
              // out: feedparser reads no negative chapter start (chapter-before-the-beginning.xml),
              // and it lists both enclosures of appcast-enclosure-reread.xml, where an item keeps one.
              "explicit-no.xml", "content-encoded-empty.xml", "closed-captioned.xml", "episode-without-season.xml",
              "chapters-declared-on-the-element.xml", "podcast-elements-under-another-prefix.xml",
              "dates-without-weekday-or-seconds.xml", "enclosure-without-type.xml", "measurement-prefix.xml",
              "owner-with-only-a-name.xml", "chapter-start-times.xml", "enclosure-type-not-told.xml",
              "enclosure-downloads.xml", "atom-locked-podcast.xml"}) {
            QTest::newRow(name) << QString::fromLatin1(name);
        }
    }

    void feedparserReadsTheSameAfterARoundTrip()
    {
        QFETCH(QString, document);
        const QJsonObject before = feedparserView(FaultsFolder + document);
        QVERIFY(!before.isEmpty());

        const auto context = LibraryTestFixture::newMainContext(m_store);
        const QString writtenPath = m_fixture.filePath(document + QStringLiteral(".written.xml"));
        context->performAndWait([&] {
            auto feed =
                NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(FaultsFolder + document), context.get());
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            NVLFeedXMLWriter::Options options;
            options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
            QVERIFY(NVLFeedXMLWriter::writeToURL(**feed, QUrl::fromLocalFile(writtenPath), options));
        });
        const QJsonObject after = feedparserView(writtenPath);
        QVERIFY(!after.isEmpty());

        for (const char* key : {"title", "link", "explicit", "owner"}) {
            QCOMPARE(entryText(QJsonObject{{QString::fromLatin1(key), after.value(QLatin1StringView(key))}}),
                     entryText(QJsonObject{{QString::fromLatin1(key), before.value(QLatin1StringView(key))}}));
        }
        const QJsonArray entriesBefore = before.value(QStringLiteral("entries")).toArray();
        const QJsonArray entriesAfter = after.value(QStringLiteral("entries")).toArray();
        QCOMPARE(entriesAfter.size(), entriesBefore.size());
        for (qsizetype index = 0; index < entriesBefore.size(); ++index) {
            const QJsonObject entryAfter = entriesAfter.at(index).toObject();
            QCOMPARE(entryText(entryAfter),
                     entryText(withTypesFilledFrom(entriesBefore.at(index).toObject(), entryAfter)));
        }
    }
};

QTEST_GUILESS_MAIN(TestFeedparserRoundTrip)
#include "tst_feedparserroundtrip.moc"

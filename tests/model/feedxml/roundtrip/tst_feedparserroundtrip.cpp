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

using namespace nvl;

namespace {

const QString FaultsFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/faults/");
const QString ViewScript = QStringLiteral(NIVOLO_SOURCE_DIR "/tests/model/feedxml/roundtrip/feedparser_view.py");
QString entryText(const QJsonObject& entry)
{
    return QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact));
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
              "atom-summary-only.xml", "atom-enclosure-without-length.xml", "guid-without-ispermalink.xml"}) {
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

        QCOMPARE(after.value(QStringLiteral("title")).toString(), before.value(QStringLiteral("title")).toString());
        QCOMPARE(after.value(QStringLiteral("link")).toString(), before.value(QStringLiteral("link")).toString());
        const QJsonArray entriesBefore = before.value(QStringLiteral("entries")).toArray();
        const QJsonArray entriesAfter = after.value(QStringLiteral("entries")).toArray();
        QCOMPARE(entriesAfter.size(), entriesBefore.size());
        for (qsizetype index = 0; index < entriesBefore.size(); ++index) {
            QCOMPARE(entryText(entriesAfter.at(index).toObject()), entryText(entriesBefore.at(index).toObject()));
        }
    }
};

QTEST_GUILESS_MAIN(TestFeedparserRoundTrip)
#include "tst_feedparserroundtrip.moc"

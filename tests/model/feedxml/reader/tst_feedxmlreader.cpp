/*
 * Checks the feed reader by turning RSS 2.0, RSS 1.0 and Atom documents into objects of a managed
 * object context and comparing what comes out with expected text, single values or errors. One
 * store is opened for the whole run, and a fresh context on it is made before each data row, so a
 * row starts with nothing inserted. The work runs inside performAndWait() on that context. Helpers
 * in the unnamed namespace turn values into text: dumpFeed() for whole documents compared with
 * stored dumps, valueAtPath() for one value at a key path. Several tests also write the feed with
 * NVLFeedXMLWriter and read the result again, to see that nothing changes on the way.
 */
#include "model/NVLLibraryObject.h"
#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLPodcastCategory.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLItemViewSettings.h"
#include "model/feedxml/NVLFeedItemXMLReader.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/xml/XMLDocument.h"
#include "platform/xml/XMLError.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <algorithm>

using namespace nvl;

namespace {

// The data directory must be a string literal macro, since it is joined here with the literal
// after it at compile time. File names are appended directly, so the closing slash is needed.
const QString ReadFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/read/");

// Matches upper-case hexadecimal only and the whole string, so a lower-case identifier such as
// 0f5c2b1e-7a4d-5e3b-9c8a-1d2e3f4a5b6c stays readable in a dump. A document that brings its own
// identifier in the upper-case form is masked like a generated one.
const QRegularExpression
    GeneratedGuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

// Gives an empty array when the file can't be opened, without a message of its own. In
// readFailures() that still shows: a lost fixture arrives as empty data and gives a parse error,
// while its row expects an error of NVLFeedErrorDomain.
QByteArray fixture(const QString& name)
{
    QFile file(ReadFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Lets the tests hand one item or entry to the reader without a document around it. Text that does
// not parse gives a default XMLElement instead of a failure here, so a row's text must be well
// formed by itself: prefixes have to be declared inside it.
XMLElement parseElement(const QString& text)
{
    auto document = XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : XMLElement();
}

// Values in the dump: one line each, nil for no value, dates in UTC. A date within a few minutes
// of the test run is the "now" a new item starts with.
QString dumpValue(const QVariant& value, const QDateTime& testStart)
{
    // Covers variants without a value and null pointers. Since Qt 6 a variant holding a null
    // string or an invalid date does not count as null, which is why the string and date cases
    // below test again.
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("nil");
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
        // A null string and an empty one stay apart in the dump: the first prints nil, the second
        // a pair of quotes.
        if (value.toString().isNull()) {
            return QStringLiteral("nil");
        }
        // Unique identifiers made for items without one differ on every run.
        if (GeneratedGuid.match(value.toString()).hasMatch()) {
            return QStringLiteral("<generated>");
        }
        // Backslashes are doubled before line breaks are replaced. The other way round, the
        // backslash put in for a line break would be doubled too, and a break would look the same
        // as a backslash followed by the letter n in the source text. Escaping the breaks keeps
        // each value on one line, so a difference between two dumps points at one key.
        return u'"' + value.toString().replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n")) +
               u'"';
    case QMetaType::QUrl:
        return value.toUrl().isEmpty() ? QStringLiteral("nil") : value.toUrl().toString(QUrl::FullyEncoded);
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            return QStringLiteral("nil");
        }
        // The distance counts in both directions: 299 seconds from the start prints the
        // placeholder, 300 seconds prints the date. secsTo() answers 0 when one side is invalid,
        // so with an empty start any valid date would print as now. The callers that pass {} for
        // the start therefore hand over strings and URLs, not dates.
        if (qAbs(date.secsTo(testStart)) < 300) {
            return QStringLiteral("<now>");
        }
        return date.toUTC().toString(Qt::ISODate);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        // A key path that ends at a related object, such as podcastAttributes, prints only whether
        // the object is there. Its contents need key paths of their own. Other types, numbers
        // among them, fall through to their plain string form.
        if (value.canConvert<ManagedObject*>()) {
            return value.value<ManagedObject*>() ? QStringLiteral("present") : QStringLiteral("nil");
        }
        return value.toString();
    }
}

// Appends one line per key path in the order given. The stored dumps contain these lines as they
// are, so adding, removing or moving a key path changes the expected text of each document in
// readDocuments().
void dumpKeys(QStringList& lines, const ManagedObject* object, const QStringList& keyPaths, const QDateTime& testStart,
              const QString& indent)
{
    for (const QString& keyPath : keyPaths) {
        lines.append(indent + keyPath + QStringLiteral(": ") + dumpValue(object->value(keyPath), testStart));
    }
}

// Name and domain in the quoted form of dumpValue(), for instance "News"|"d", or "News"|nil for a
// category without a domain. Both are strings, so the empty start date has no effect.
QString categoryText(const NVLCategory* category)
{
    return dumpValue(category->name(), {}) + u'|' + dumpValue(category->domain(), {});
}

// A stable text form of what the reader made of a document.
QString dumpFeed(NVLFeed* feed, const QDateTime& testStart)
{
    // The text has a fixed sequence: the feed's own keys, stylesheets, hubs, channel categories,
    // the pool of item categories, then the items with their categories. Everything except the
    // pool keeps the order the model returns, so a change of order in the reader shows up as a
    // difference. After a change to this layout the stored dumps have to be written anew, see
    // readDocuments().
    QStringList lines;
    lines.append(QStringLiteral("feed"));
    dumpKeys(lines, feed,
             {QStringLiteral("settings.feedType"),
              QStringLiteral("settings.usePodcastsExtension"),
              QStringLiteral("settings.useSparkleExtension"),
              QStringLiteral("settings.useDublinCoreExtension"),
              QStringLiteral("settings.useMediaExtension"),
              QStringLiteral("settings.useSpotifyExtension"),
              QStringLiteral("settings.usePodloveExtension"),
              QStringLiteral("settings.usePodcastIndexExtension"),
              QStringLiteral("settings.sourceURL"),
              QStringLiteral("channel.version"),
              QStringLiteral("channel.title"),
              QStringLiteral("channel.link"),
              QStringLiteral("channel.descriptionText"),
              QStringLiteral("channel.language"),
              QStringLiteral("channel.copyright"),
              QStringLiteral("channel.managingEditor"),
              QStringLiteral("channel.pubDate"),
              QStringLiteral("channel.image.url"),
              QStringLiteral("channel.viewSettings.showStylesheets"),
              QStringLiteral("channel.viewSettings.showCategories"),
              QStringLiteral("channel.viewSettings.showPodcastIndexFunding"),
              QStringLiteral("channel.viewSettings.showPodcastIndexTextEntries"),
              QStringLiteral("itemViewSettings.source"),
              QStringLiteral("itemViewSettings.enclosure"),
              QStringLiteral("podcastAttributes"),
              QStringLiteral("mediaAttributes"),
              QStringLiteral("mediaAttributes.allowedCountries"),
              QStringLiteral("spotifyAttributes"),
              QStringLiteral("podcastIndexAttributes")},
             testStart, QStringLiteral("  "));
    for (const NVLFeedXMLStylesheet* stylesheet : feed->stylesheets()) {
        lines.append(QStringLiteral("  stylesheet: ") + dumpValue(stylesheet->type(), {}) + u'|' +
                     dumpValue(stylesheet->href(), {}) + u'|' + dumpValue(stylesheet->media(), {}));
    }
    // The publishing settings and the channel are used without a null check, here and in the next
    // loop, so the feed handed in must have both. The media, podcast and similar extension objects
    // are read through key paths instead, because a feed may lack them.
    for (const NVLWebSubHub* hub : feed->publishingSettings()->webSubHubs()) {
        lines.append(QStringLiteral("  hub: ") + dumpValue(hub->url(), {}));
    }
    for (const NVLCategory* category : feed->channel()->categories()) {
        lines.append(QStringLiteral("  channel category: ") + categoryText(category));
    }
    // The pool is collected apart and sorted as text, which makes the dump independent of the
    // order in which the feed hands out its item categories. A category used by several items
    // appears once here and again under each of these items.
    QStringList pool;
    for (const NVLCategory* category : feed->itemCategories()) {
        pool.append(QStringLiteral("  item category: ") + categoryText(category));
    }
    pool.sort();
    lines.append(pool);
    for (NVLFeedItem* item : feed->items()) {
        // An unindented line opens each item, and the item's keys and categories follow with an
        // indent. The itemOrder key comes first, so an item at the wrong position is visible at
        // the top of its block.
        lines.append(QStringLiteral("item"));
        dumpKeys(lines, item,
                 {QStringLiteral("itemOrder"), QStringLiteral("title"), QStringLiteral("link"),
                  QStringLiteral("comments"), QStringLiteral("author"), QStringLiteral("guid"),
                  QStringLiteral("guidIsPermaLink"), QStringLiteral("pubDate"), QStringLiteral("descriptionText"),
                  QStringLiteral("sourceName"), QStringLiteral("sourceURL"), QStringLiteral("enclosure.url"),
                  QStringLiteral("enclosure.type"), QStringLiteral("enclosure.length"),
                  QStringLiteral("contentAttributes.encoded"), QStringLiteral("dublinCoreAttributes.creator"),
                  QStringLiteral("mediaAttributes.thumbnailURL"), QStringLiteral("podcastAttributes"),
                  QStringLiteral("sparkleAttributes")},
                 testStart, QStringLiteral("  "));
        for (const NVLCategory* category : item->categories()) {
            lines.append(QStringLiteral("  category: ") + categoryText(category));
        }
    }
    return lines.join(u'\n') + u'\n';
}

// The documents here are checked for single values or identifiers, also after being written and
// read again. They have no dump beside them, unlike the ones in ReadFolder.
const QString FaultsFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/faults/");

// A value as text for comparing: URLs encoded, dates in UTC, "nil" for none.
QString comparableText(const QVariant& value)
{
    // Unlike dumpValue(), this puts no quotes around strings, escapes nothing and masks neither
    // generated identifiers nor the current time, so rows can state the plain value. A null string
    // comes out empty and equals an expected QString(), while a variant without a value, an empty
    // URL or an invalid date gives nil. A date of 14:05:09 at +02:00 on 3 June 2025 reads
    // 2025-06-03T12:05:09Z.
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("nil");
    }
    switch (value.metaType().id()) {
    case QMetaType::QUrl:
        return value.toUrl().isEmpty() ? QStringLiteral("nil") : value.toUrl().toString(QUrl::FullyEncoded);
    case QMetaType::QDateTime:
        return value.toDateTime().isValid() ? value.toDateTime().toUTC().toString(Qt::ISODate) : QStringLiteral("nil");
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

// The value at a key path of the feed, or of one of its items: "items[1].enclosure.url".
QString valueAtPath(NVLFeed* feed, const QString& keyPath)
{
    // Splits an item path into the index and the rest: items[1].enclosure.url gives 1 and
    // enclosure.url, and the rest is looked up on that item. The index counts from 0. A path
    // without this beginning goes to the feed at the end of the method. The expression is static,
    // so it is compiled once for all rows.
    static const QRegularExpression ItemPath(QStringLiteral("^items\\[(\\d+)\\]\\.(.+)$"));
    if (const QRegularExpressionMatch match = ItemPath.match(keyPath); match.hasMatch()) {
        const QList<NVLFeedItem*> items = feed->items();
        const qsizetype index = match.captured(1).toLongLong();
        // An index past the end gives a text that no row expects, so the comparison fails with a
        // readable message instead of stopping the program at QList::at(). The index can't be
        // negative, since the expression accepts digits only.
        if (index >= items.size()) {
            return QStringLiteral("no item");
        }
        // The item's chapter starts in seconds, earliest first ("chapterStarts").
        if (match.captured(2) == QLatin1StringView("chapterStarts")) {
            // Starts are sorted as numbers before they become text. Sorted as text, 300 would come
            // before 70.44.
            QList<double> starts;
            for (const NVLPodcastChapter* chapter : items.at(index)->podcastChapters()) {
                starts.append(chapter->startTime());
            }
            std::sort(starts.begin(), starts.end());
            QStringList texts;
            for (const double start : starts) {
                // QString::number() keeps six significant digits by default. That is just enough
                // for 3600.44, the longest start a row expects; 36000.44 would come out as
                // 36000.4, so a row with a longer value needs a higher precision here.
                texts.append(QString::number(start));
            }
            return texts.join(u' ');
        }
        return comparableText(items.at(index)->value(match.captured(2)));
    }
    // The texts of the podcast's categories, in order ("podcastCategories").
    if (keyPath == QLatin1StringView("podcastCategories")) {
        QStringList texts;
        // A feed without podcast attributes gives the same empty text as one whose podcast has no
        // categories. A row that must tell them apart has to ask for podcastAttributes or its
        // switch as well.
        if (const NVLPodcastChannelAttributes* podcast = feed->podcastAttributes()) {
            for (const NVLPodcastCategory* category : podcast->categories()) {
                texts.append(category->text());
            }
        }
        return texts.join(u' ');
    }
    return comparableText(feed->value(keyPath));
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls a test once for each row
// its _data slot adds. Rows share the store but not the context. readDocuments() and
// prepareForReload() save into that store, so its file grows during the run; the tests look at the
// feed they have just read and not at what the store holds in total.
class TestFeedXMLReader : public QObject {
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the context goes first, then the store, and the
    // directory with the database file last. Declaring the directory after the store would remove
    // the file while the store still exists.
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    // For tests that call one step of the reader on its own and need a feed to read into. The feed
    // is inserted into the current context, and the tests use it no longer than their own row.
    NVLFeed* newFeed() { return m_context->insertNewObject<NVLFeed>(NVLFeed::entityName()); }

    // Reads text through the same entry point as downloaded data. On failure the reader's error
    // goes to the log and the caller gets a null pointer, so each caller's QVERIFY stops the row
    // and the reason stands just above it. The text is passed on as UTF-8, so it must not declare
    // another encoding.
    NVLFeed* readFeed(const QString& text)
    {
        auto feed = NVLFeedXMLReader::feedWithData(text.toUtf8(), m_context.get());
        if (!feed) {
            qWarning() << feed.error().debugDescription();
            return nullptr;
        }
        return *feed;
    }

    // Hands back the whole result instead of a pointer, so the caller can put the error text into
    // its own failure message. It goes through the file entry point, while readFeed() covers the
    // one for data.
    Result<NVLFeed*> readFaultDocument(const QString& document)
    {
        return NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(FaultsFolder + document), m_context.get());
    }

    // A fixed writing date, 3 June 2025 at 12:00 UTC, so two writings of one feed can be compared
    // as text on whatever day the tests run. The other options keep their defaults.
    static NVLFeedXMLWriter::Options writtenOnAFixedDay()
    {
        NVLFeedXMLWriter::Options options;
        options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
        return options;
    }

    // An RSS 2.0 document with the root's declarations and the channel's content.
    static QString rss(const QString& declarations, const QString& channel)
    {
        // Both texts go into one arg() call, which replaces the two markers in a single pass. With
        // two chained calls, a marker-like text inside the declarations would be replaced as well.
        // Title, link and description stand before the added content, so an element of the same
        // name in a row comes later in the document and is read after them.
        return QStringLiteral("<rss version=\"2.0\" %1><channel><title>T</title>"
                              "<link>https://example.com/</link><description>D</description>%2</channel></rss>")
            .arg(declarations, channel);
    }

private Q_SLOTS:
    // Runs once before the tests; if a check in it fails, Qt Test runs none of them. The order
    // matters: test mode, locale and container directory are set before the defaults, the model
    // and the store are first used, so that the run works in its temporary directory and not with
    // the settings of the person running it.
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        QStandardPaths::setTestModeEnabled(true);
        // New channels take the language of the locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.path().toUtf8());
        UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        auto model = NVLLibraryObject::loadLibraryModel();
        QVERIFY(model);
        // One database file serves all tests. The store is kept in m_store, and init() attaches it
        // to each new context.
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("Library.sqlite")), *model);
        QVERIFY(store);
        m_store = *store;
    }

    // Called before each row, not just before each test. A new context has no inserted objects,
    // and readFailures() relies on this when it expects the list to be empty after a failed read.
    // The context belongs to the main queue, the thread Qt Test runs the slots on.
    void init()
    {
        m_context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m_context->setPersistentStore(m_store);
    }

    // Also runs when a row has failed. Objects that were not saved go with the context, so a
    // failed row leaves nothing for the next one.
    void cleanup() { m_context.reset(); }

    // Real-world-shaped documents of each format, read and compared with their expected dumps.
    void readDocuments_data()
    {
        // Each of these documents must give a feed, the malformed one and those with entities
        // included: readDocuments() verifies the read before it compares. What the reader leaves
        // out of them is therefore a matter of the dump, not of an error.
        QTest::addColumn<QString>("document");
        QTest::newRow("RSS 2.0 podcast") << QStringLiteral("podcast-rss2.xml");
        QTest::newRow("RSS 1.0") << QStringLiteral("news-rss1.rdf");
        QTest::newRow("Atom 1.0") << QStringLiteral("blog-atom.xml");
        QTest::newRow("malformed RSS read forgivingly") << QStringLiteral("malformed-rss2.xml");
        QTest::newRow("external entities not loaded") << QStringLiteral("external-entity.xml");
        QTest::newRow("external DTD not loaded") << QStringLiteral("external-dtd.xml");
        QTest::newRow("entity expansion not performed") << QStringLiteral("entity-expansion.xml");
        QTest::newRow("self links to local files dropped") << QStringLiteral("file-self-link.xml");
    }

    void readDocuments()
    {
        QFETCH(QString, document);
        // Taken before the read, so that a date the reader sets to the current time lies within
        // the five minutes dumpValue() accepts.
        const QDateTime testStart = QDateTime::currentDateTimeUtc();
        m_context->performAndWait([&] {
            auto feed =
                NVLFeedXMLReader::feedWithFileAtURL(QUrl::fromLocalFile(ReadFolder + document), m_context.get());
            // A failed check inside the lambda returns from the lambda only. The lambda is the
            // last statement of the test, here and in the other tests, so nothing runs on with a
            // feed that isn't there. The condition in the message keeps error() from being asked
            // of a result that holds a feed.
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            const QString dump = dumpFeed(*feed, testStart);
            // The dump is named after the part of the file name before the first dot:
            // podcast-rss2.xml is compared with podcast-rss2.dump. Two documents that differ only
            // in their extension would share one dump, so the base names must be distinct.
            const QString expectedPath = ReadFolder + document.section(u'.', 0, 0) + QStringLiteral(".dump");
            // With this variable set, the dump just made becomes the expected one, and the
            // comparison below then passes by construction. Such a run tests nothing; look through
            // the changed dump files before keeping them. The file object lives in this block
            // only, so it is closed and its content written out before the file is opened again
            // for reading.
            if (qEnvironmentVariableIsSet("NIVOLO_WRITE_EXPECTED_DUMPS")) {
                QFile out(expectedPath);
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(dump.toUtf8());
            }
            QFile expected(expectedPath);
            QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expectedPath));
            QCOMPARE(dump, QString::fromUtf8(expected.readAll()));
            // Saving shows that the objects are also acceptable to the store, for instance after
            // reading a malformed document, which the dump alone can't tell.
            QVERIFY(m_context->save());
        });
    }

    void readFailures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        // Empty: any text but an empty one.
        QTest::addColumn<QString>("text");
        // The page gets past the XML parser, so the expected error comes from the search for a
        // feed's root element. The rows further down fail earlier, in the parser, and carry the
        // parser's domain and code.
        QTest::newRow("HTML page") << fixture(QStringLiteral("not-a-feed.html")) << NVLFeedErrorDomain
                                   << NVLFeedError::FeedElementNotFound
                                   << QStringLiteral("Unable to find the \"feed\" tag.");
        QTest::newRow("RSS without channel")
            << fixture(QStringLiteral("rss-without-channel.xml")) << NVLFeedErrorDomain
            << NVLFeedError::ChannelElementNotFound << QStringLiteral("Unable to find the \"channel\" tag.");
        // The byte E9 is an accented e in Latin-1. Without an encoding declaration XML is read as
        // UTF-8, where this byte would start a sequence of three, and the tag that follows does
        // not continue it. The row expects an error here and not the forgiving parse that
        // malformed markup gets.
        QTest::newRow("not UTF-8") << QByteArray("<rss version=\"2.0\"><channel><title>Caf\xe9</title>"
                                                 "</channel></rss>")
                                   << XMLError::Domain << XMLError::ParseFailed << QString();
        QTest::newRow("no XML at all") << QByteArray("just text") << XMLError::Domain << XMLError::ParseFailed
                                       << QString();
        // Shows the same error as text without markup. A fixture that can't be opened also arrives
        // in this form.
        QTest::newRow("empty") << QByteArray() << XMLError::Domain << XMLError::ParseFailed << QString();
    }

    // A failed read answers the error and leaves nothing of the new feed in the context.
    void readFailures()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, domain);
        QFETCH(int, code);
        QFETCH(QString, text);
        m_context->performAndWait([&] {
            auto feed = NVLFeedXMLReader::feedWithData(data, m_context.get());
            QVERIFY(!feed);
            QCOMPARE(feed.error().domain(), domain);
            QCOMPARE(feed.error().code(), code);
            // Holds for all rows, those without an expected text too: whatever goes wrong, there
            // must be something to show to the user. Exact words are compared only where the row
            // gives them.
            QVERIFY(!feed.error().localizedDescription().isEmpty());
            if (!text.isEmpty()) {
                QCOMPARE(feed.error().localizedDescription(), text);
            }
            // A feed left behind here would be stored by the next save of the context as a
            // half-filled entry in the library.
            QVERIFY(m_context->insertedObjects().isEmpty());
        });
    }

    void readFailureTexts()
    {
        m_context->performAndWait([&] {
            // The RSS step on its own, given a document without an RSS root.
            NVLFeed* feed = newFeed();
            // The same document is read without trouble as Atom in readDocuments(), because the
            // full entry point chooses the format itself. Calling the RSS step directly is what
            // brings out its own error for a document without an RSS root.
            auto atom = FeedDocumentReading::parse(fixture(QStringLiteral("blog-atom.xml")));
            QVERIFY(atom);
            auto read = NVLFeedXMLReader::readChannelFromDocument(*feed, *atom);
            QVERIFY(!read);
            QCOMPARE(read.error().code(), NVLFeedError::RSSElementNotFound);
            QCOMPARE(read.error().localizedDescription(), QStringLiteral("Unable to find the \"rss\" tag."));

            // The path lies in the temporary directory, where nothing creates such a file. Only
            // the failure itself is checked, not its domain or code.
            auto missing = NVLFeedXMLReader::feedWithFileAtURL(
                QUrl::fromLocalFile(m_directory.filePath(QStringLiteral("missing.xml"))), m_context.get());
            QVERIFY(!missing);
        });
    }

    // Switches follow the vocabularies the document uses anywhere, by namespace, and the prefixes the
    // root declares, a prefix bound to an unknown URI by its name; the feed type follows the switches.
    void extensionSwitches_data()
    {
        // The switchesOn column is compared as one string, so its names must stand in the order of
        // the key list in extensionSwitches(). In these rows a podcast vocabulary gives feed type
        // 1, with or without Sparkle next to it, Sparkle alone gives 2, and media or Dublin Core
        // alone leaves it at 0.
        QTest::addColumn<QString>("declarations");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("switchesOn");
        QTest::addColumn<qint64>("feedType");
        const QString itunes = QStringLiteral("xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"");
        const QString content = QStringLiteral("xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"");
        const QString sparkle = QStringLiteral("xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"");
        QTest::newRow("none") << QString() << QString() << QString() << qint64(0);
        // The content module is declared too but turns no switch on.
        QTest::newRow("itunes and content")
            << itunes + u' ' + content << QString() << QStringLiteral("usePodcastsExtension") << qint64(1);
        QTest::newRow("itunes, content and sparkle")
            << itunes + u' ' + content + u' ' + sparkle << QString()
            << QStringLiteral("usePodcastsExtension,useSparkleExtension") << qint64(1);
        QTest::newRow("only sparkle") << sparkle << QString() << QStringLiteral("useSparkleExtension") << qint64(2);
        // None of these URIs belongs to a known vocabulary, so the prefix names decide, and five
        // switches go on although the document has no element with any of the prefixes.
        QTest::newRow("prefix bound to another URI")
            << QStringLiteral("xmlns:dc=\"urn:not-dublin-core\" xmlns:media=\"urn:x\" xmlns:psc=\"urn:y\" "
                              "xmlns:spotify=\"urn:z\" xmlns:podcast=\"urn:w\"")
            << QString()
            << QStringLiteral("useDublinCoreExtension,useMediaExtension,useSpotifyExtension,usePodloveExtension,"
                              "usePodcastIndexExtension")
            << qint64(1);
        // The root declares nothing in this row. The declaration stands on the author element
        // itself, so the switch has to come from the use of the vocabulary inside the document.
        QTest::newRow("itunes declared on the channel")
            << QString()
            << QStringLiteral("<itunes:author xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">A"
                              "</itunes:author>")
            << QStringLiteral("usePodcastsExtension") << qint64(1);
        // The prefix is of no importance when the URI is known: the element it:author counts as
        // one of the podcast vocabulary.
        QTest::newRow("podcasts vocabulary under another prefix")
            << QStringLiteral("xmlns:it=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"")
            << QStringLiteral("<it:author>A</it:author>") << QStringLiteral("usePodcastsExtension") << qint64(1);
        // The counterpart of the unknown URIs above: a known URI goes before the prefix name. The
        // dc prefix stands for the media vocabulary here, so the media switch goes on and the
        // Dublin Core one stays off.
        QTest::newRow("a known prefix bound to another known vocabulary")
            << QStringLiteral("xmlns:dc=\"http://search.yahoo.com/mrss/\"") << QString()
            << QStringLiteral("useMediaExtension") << qint64(0);
        QTest::newRow("vocabulary used below the root only")
            << QString()
            << QStringLiteral("<item><title>A</title><c:creator xmlns:c=\"http://purl.org/dc/elements/1.1/\">B"
                              "</c:creator></item>")
            << QStringLiteral("useDublinCoreExtension") << qint64(0);
        // The root binds the known media URI to the prefix m, and the element uses the prefix
        // media with an unknown URI. Besides the switch, extensionSwitches() checks that the feed
        // then has its media object.
        QTest::newRow("media element in the channel")
            << QStringLiteral("xmlns:m=\"http://search.yahoo.com/mrss/\"")
            << QStringLiteral("<media:restriction xmlns:media=\"urn:m\" type=\"country\" relationship=\"allow\">"
                              "fr</media:restriction>")
            << QStringLiteral("useMediaExtension") << qint64(0);
    }

    void extensionSwitches()
    {
        QFETCH(QString, declarations);
        QFETCH(QString, channel);
        QFETCH(QString, switchesOn);
        QFETCH(qint64, feedType);
        m_context->performAndWait([&] {
            NVLFeed* feed = readFeed(rss(declarations, channel));
            QVERIFY(feed);
            QStringList on;
            // This order is the one the switchesOn column follows. A new switch has to be added
            // here, or a row that turns it on by mistake would go unnoticed.
            for (const char* key :
                 {"usePodcastsExtension", "useSparkleExtension", "useDublinCoreExtension", "useMediaExtension",
                  "useSpotifyExtension", "usePodloveExtension", "usePodcastIndexExtension"}) {
                if (feed->settings()->value(QString::fromLatin1(key)).toBool()) {
                    on.append(QString::fromLatin1(key));
                }
            }
            QCOMPARE(on.join(u','), switchesOn);
            QCOMPARE(feed->settings()->feedType(), feedType);
            // The extension objects match the switches.
            QCOMPARE(feed->podcastAttributes() != nullptr, feed->settings()->usePodcastsExtension());
            QCOMPARE(feed->mediaAttributes() != nullptr, feed->settings()->useMediaExtension());
        });
    }

    // A feed read from outside whose enclosures use HTTPS allows them, so that its items are not all
    // errors; a feed with none keeps the default.
    void httpsEnclosuresAllowed_data()
    {
        QTest::addColumn<QStringList>("enclosureURLs");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("no enclosures") << QStringList() << false;
        QTest::newRow("http only") << QStringList{QStringLiteral("http://example.com/1.mp3")} << false;
        QTest::newRow("https only") << QStringList{QStringLiteral("https://example.com/1.mp3")} << true;
        QTest::newRow("upper-case scheme") << QStringList{QStringLiteral("HTTPS://example.com/1.mp3")} << true;
        // One HTTPS enclosure is enough, whatever the others use and wherever it stands.
        QTest::newRow("one of several") << QStringList{QStringLiteral("http://example.com/1.mp3"),
                                                       QStringLiteral("https://example.com/2.mp3")}
                                        << true;
    }

    void httpsEnclosuresAllowed()
    {
        QFETCH(QStringList, enclosureURLs);
        QFETCH(bool, allowed);
        QString items;
        // Each URL becomes an item of its own. For the row without URLs the channel has no items,
        // so the loop over the enclosures further down does nothing and only the setting is
        // checked.
        for (const QString& url : enclosureURLs) {
            items += QStringLiteral("<item><title>E</title><enclosure url=\"%1\" type=\"audio/mpeg\" "
                                    "length=\"10\"/></item>")
                         .arg(url);
        }
        m_context->performAndWait([&] {
            NVLFeed* feed = readFeed(rss(QString(), items));
            QVERIFY(feed);
            QCOMPARE(feed->settings()->allowHTTPSEnclosures(), allowed);
            for (NVLFeedItem* item : feed->items()) {
                QVERIFY(item->enclosure());
                // Validation runs first, and the message for the url key is read afterwards. The
                // test looks for the part of the message that asks to allow HTTPS; other
                // complaints about the URL don't matter here. If that wording changes in the
                // model, it must change here too, or the check has nothing to find.
                item->enclosure()->validate();
                const QString error = item->enclosure()->errors().value(QStringLiteral("url")).toString();
                QVERIFY2(!error.contains(QStringLiteral("To allow HTTPS URLs")), qPrintable(error));
            }
        });
    }

    // The source URL comes from the last qualifying self link or original link, only on the web.
    void sourceAddress_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("sourceURL");
        const QString declarations = QStringLiteral("xmlns:atom=\"http://www.w3.org/2005/Atom\"");
        // An RSS channel's self link counts when its type is the RSS one. The row after this
        // differs in the type and expects no source URL.
        QTest::newRow("RSS self link")
            << QStringLiteral(
                   "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"https://example.com/feed.xml\"/>")
            << QStringLiteral("https://example.com/feed.xml");
        QTest::newRow("Atom-typed self link")
            << QStringLiteral(
                   "<atom:link rel=\"self\" type=\"application/atom+xml\" href=\"https://example.com/atom.xml\"/>")
            << QString();
        // The prefix differs and is declared on the link itself, but the URI is Atom's, so the
        // link is recognised.
        QTest::newRow("atom10 prefix") << QStringLiteral(
                                              "<atom10:link xmlns:atom10=\"http://www.w3.org/2005/Atom\" rel=\"self\" "
                                              "type=\"application/rss+xml\" href=\"http://example.com/rss\"/>")
                                       << QStringLiteral("http://example.com/rss");
        // Both addresses qualify and the later one in the document is kept. The feedburner prefix
        // is bound to a made-up URI, so the element is recognised by its prefix name.
        QTest::newRow("original link after the self link")
            << QStringLiteral("<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"https://a.example/\"/>"
                              "<feedburner:origLink xmlns:feedburner=\"urn:fb\">https://b.example/feed"
                              "</feedburner:origLink>")
            << QStringLiteral("https://b.example/feed");
        QTest::newRow("file self link ignored")
            << QStringLiteral("<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"file:///etc/passwd\"/>")
            << QString();
        // Two links, neither with a web address: the second does not rescue the first, and the
        // source URL stays empty. Enclosures are treated less strictly, see the FTP row in
        // feedsKeepWhatTheySay_data().
        QTest::newRow("other schemes ignored")
            << QStringLiteral("<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"ftp://example.com/f\"/>"
                              "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"data:text/xml,x\"/>")
            << QString();
        QTest::newRow("empty href") << QStringLiteral(
                                           "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"\"/>")
                                    << QString();
    }

    void sourceAddress()
    {
        QFETCH(QString, channel);
        QFETCH(QString, sourceURL);
        m_context->performAndWait([&] {
            NVLFeed* feed = readFeed(rss(QStringLiteral("xmlns:atom=\"http://www.w3.org/2005/Atom\""), channel));
            QVERIFY(feed);
            // An empty URL turns into an empty string, which equals the QString() of the rows
            // where no link qualifies.
            QCOMPARE(feed->settings()->sourceURL().toString(), sourceURL);
        });
    }

    void atomSelfLinkOutsideTheWebDropped()
    {
        m_context->performAndWait([&] {
            // An Atom feed has its own path through the reader, so the rule for local addresses is
            // checked there separately. The title shows that dropping the link does not stop the
            // rest of the feed from being read.
            NVLFeed* feed = readFeed(QStringLiteral(
                "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
                "<link rel=\"self\" type=\"application/atom+xml\" href=\"file:///home/user/feed.xml\"/></feed>"));
            QVERIFY(feed);
            QVERIFY(feed->settings()->sourceURL().isEmpty());
            QCOMPARE(feed->channel()->title(), QStringLiteral("A"));
        });
    }

    void stylesheets()
    {
        m_context->performAndWait([&] {
            // Three stylesheet instructions go in and two come out: the second has no href and is
            // skipped. The third uses single quotes, which XML allows just as well. The
            // instructions stand before the root element, hence the text put in front of rss().
            NVLFeed* feed = readFeed(
                QStringLiteral("<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.xsl\"?>"
                               "<?xml-stylesheet type=\"text/css\"?><?xml-stylesheet type='text/css' href='b.css'?>") +
                rss(QString(), QString()));
            QVERIFY(feed);
            const QList<NVLFeedXMLStylesheet*> stylesheets = feed->stylesheets();
            QCOMPARE(stylesheets.size(), 2);
            QCOMPARE(stylesheets.at(0)->href(), QStringLiteral("a.xsl"));
            // The first instruction has no type, and the reader keeps it as null instead of
            // filling in a usual one.
            QVERIFY(stylesheets.at(0)->type().isNull());
            QCOMPARE(stylesheets.at(1)->href(), QStringLiteral("b.css"));
            QCOMPARE(stylesheets.at(1)->type(), QStringLiteral("text/css"));
            QVERIFY(feed->channel()->viewSettings()->showStylesheets());

            // A second feed in the same context, without stylesheets. It shows that the view
            // setting follows the document and is not simply on by default.
            NVLFeed* plain = readFeed(rss(QString(), QString()));
            QVERIFY(plain->stylesheets().isEmpty());
            QVERIFY(!plain->channel()->viewSettings()->showStylesheets());
        });
    }

    // Item elements one by one, read into items of a feed with the given switches.
    void itemElements_data()
    {
        QTest::addColumn<bool>("podcasts");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        // A variant without a value stands for "no date" in the expected column. itemElements()
        // checks such rows in a different way from the others.
        const QVariant nil;
        // The four guid rows fix the rule: without the attribute the guid is a permanent link, as
        // RSS says, and with it only the exact lower-case text true counts. TRUE gives false.
        QTest::newRow("guid without attribute")
            << false << QStringLiteral("<guid>g</guid>") << QStringLiteral("guidIsPermaLink") << QVariant(true);
        QTest::newRow("guid isPermaLink false")
            << false << QStringLiteral("<guid isPermaLink=\"false\">https://e.example/1</guid>")
            << QStringLiteral("guidIsPermaLink") << QVariant(false);
        QTest::newRow("guid isPermaLink TRUE") << false << QStringLiteral("<guid isPermaLink=\"TRUE\">g</guid>")
                                               << QStringLiteral("guidIsPermaLink") << QVariant(false);
        QTest::newRow("guid isPermaLink true")
            << false << QStringLiteral("<guid isPermaLink=\"true\">https://e.example/1</guid>")
            << QStringLiteral("guidIsPermaLink") << QVariant(true);
        QTest::newRow("link trimmed") << false << QStringLiteral("<link>\n   https://e.example/a  \n</link>")
                                      << QStringLiteral("link")
                                      << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        // A link of nothing but white space is passed over and the earlier one stays. This differs
        // from a link whose text can't be a URL, a few rows below, which does replace the earlier
        // one, by an empty URL.
        QTest::newRow("empty link keeps the earlier one")
            << false << QStringLiteral("<link>https://e.example/a</link><link>  </link>") << QStringLiteral("link")
            << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        // The original link replaces the plain one, which in feeds of this kind often leads
        // through a redirect. As in sourceAddress_data(), the prefix name is enough to recognise
        // it.
        QTest::newRow("original link") << false
                                       << QStringLiteral("<link>https://e.example/a</link><feedburner:origLink "
                                                         "xmlns:feedburner=\"urn:f\">https://e.example/o"
                                                         "</feedburner:origLink>")
                                       << QStringLiteral("link")
                                       << QVariant(QUrl(QStringLiteral("https://e.example/o")));
        QTest::newRow("comments") << false << QStringLiteral("<comments>https://e.example/c</comments>")
                                  << QStringLiteral("comments")
                                  << QVariant(QUrl(QStringLiteral("https://e.example/c")));
        // A line break inside the address is taken out, not turned into an escaped character, so
        // the two halves join into one URL.
        QTest::newRow("link broken over lines")
            << false << QStringLiteral("<link>https://e.example/a-long-\naddress</link>") << QStringLiteral("link")
            << QVariant(QUrl(QStringLiteral("https://e.example/a-long-address")));
        QTest::newRow("link with a blank in the host is no URL")
            << false << QStringLiteral("<link>https://e.example/a</link><link>https://e xample.org/</link>")
            << QStringLiteral("link") << QVariant(QUrl());
        // Browsers ignore a tab inside a URL, so a text like this would act as a javascript
        // address once it was shown as a link. The reader must give an empty URL for it.
        QTest::newRow("tab-split script link") << false << QStringLiteral("<link>java\tscript:alert(1)</link>")
                                               << QStringLiteral("link") << QVariant(QUrl());
        // Item links are not confined to web addresses. The source URL of a feed is, see
        // sourceAddress_data().
        QTest::newRow("mailto link kept")
            << false << QStringLiteral("<comments>mailto:a@e.example</comments>") << QStringLiteral("comments")
            << QVariant(QUrl(QStringLiteral("mailto:a@e.example")));
        QTest::newRow("unreadable date") << false << QStringLiteral("<pubDate>yesterday</pubDate>")
                                         << QStringLiteral("pubDate") << nil;
        // The offset is taken into account: 14:05:09 at +0200 is 12:05:09 UTC, and that moment is
        // compared.
        QTest::newRow("RFC 822 date") << false << QStringLiteral("<pubDate>Tue, 03 Jun 2025 14:05:09 +0200</pubDate>")
                                      << QStringLiteral("pubDate")
                                      << QVariant(QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc()));
        const QString dublinCore = QStringLiteral("xmlns:dc=\"http://purl.org/dc/elements/1.1/\"");
        QTest::newRow("dc:date without pubDate")
            << false << QStringLiteral("<dc:date %1>2025-06-03T14:05:09+02:00</dc:date>").arg(dublinCore)
            << QStringLiteral("pubDate") << QVariant(QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc()));
        // Here the Dublin Core date comes first in the document and pubDate still wins, so the
        // choice depends on the element and not on the order. The next row shows the limit: a
        // pubDate that can't be read counts as missing, and the Dublin Core date is used.
        QTest::newRow("pubDate before dc:date")
            << false
            << QStringLiteral("<dc:date %1>2020-01-01T00:00:00Z</dc:date>"
                              "<pubDate>Tue, 03 Jun 2025 14:05:09 +0200</pubDate>")
                   .arg(dublinCore)
            << QStringLiteral("pubDate") << QVariant(QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc()));
        QTest::newRow("dc:date for an unreadable pubDate")
            << false
            << QStringLiteral("<pubDate>yesterday</pubDate><dc:date %1>2020-01-01T00:00:00Z</dc:date>").arg(dublinCore)
            << QStringLiteral("pubDate") << QVariant(QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()));
        // A date that came with the item stays when it is edited: only new items are dated at their save.
        QTest::newRow("automatic date off")
            << false << QStringLiteral("<pubDate>Tue, 03 Jun 2025 14:05:09 +0200</pubDate>")
            << QStringLiteral("settings.autoGeneratePubDate") << QVariant(false);
        QTest::newRow("source") << false << QStringLiteral("<source url=\"https://s.example/f\">S</source>")
                                << QStringLiteral("sourceURL") << QVariant(QUrl(QStringLiteral("https://s.example/f")));
        QTest::newRow("dc:creator") << false << QStringLiteral("<dc:creator xmlns:dc=\"urn:dc\">C</dc:creator>")
                                    << QStringLiteral("dublinCoreAttributes.creator") << QVariant(QStringLiteral("C"));
        QTest::newRow("unknown element does not stop reading")
            << false << QStringLiteral("<foo>bar</foo><title>After</title>") << QStringLiteral("title")
            << QVariant(QStringLiteral("After"));
        // With the podcasts switch on, the content replaces the description even when it is
        // shorter. With the switch off, the longer text is kept: "Short" with 5 characters loses
        // against "Long description" with 16, and "Long content" with 12 wins over "Short". That
        // is why these rows differ in the first column.
        QTest::newRow("content replaces description in podcasts")
            << true
            << QStringLiteral("<description>Long description</description>"
                              "<content:encoded xmlns:content=\"urn:c\">Short</content:encoded>")
            << QStringLiteral("descriptionText") << QVariant(QStringLiteral("Short"));
        QTest::newRow("shorter content keeps the description elsewhere")
            << false
            << QStringLiteral("<description>Long description</description>"
                              "<content:encoded xmlns:content=\"urn:c\">Short</content:encoded>")
            << QStringLiteral("descriptionText") << QVariant(QStringLiteral("Long description"));
        QTest::newRow("longer content replaces the description elsewhere")
            << false
            << QStringLiteral("<description>Short</description>"
                              "<content:encoded xmlns:content=\"urn:c\">Long content</content:encoded>")
            << QStringLiteral("descriptionText") << QVariant(QStringLiteral("Long content"));
        // The content is read first and takes the description's place, then the description
        // element arrives and sets the text again. The rule for content applies at the moment the
        // content is read; it does not protect the text afterwards.
        QTest::newRow("description after content wins")
            << true
            << QStringLiteral("<content:encoded xmlns:content=\"urn:c\">Content</content:encoded>"
                              "<description>Later</description>")
            << QStringLiteral("descriptionText") << QVariant(QStringLiteral("Later"));
        // Only the encoded element of the content module carries the item's text. Another element
        // with that prefix must not overwrite the description.
        QTest::newRow("other content element leaves the description")
            << true
            << QStringLiteral("<description>Kept</description><content:format xmlns:content=\"urn:c\">x"
                              "</content:format>")
            << QStringLiteral("descriptionText") << QVariant(QStringLiteral("Kept"));
    }

    void itemElements()
    {
        QFETCH(bool, podcasts);
        QFETCH(QString, item);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        m_context->performAndWait([&] {
            NVLFeed* feed = newFeed();
            // The switch has to be set before the read, because the reader consults it when it
            // meets the content element. No document is involved that could turn the switch on by
            // itself.
            feed->settings()->setUsePodcastsExtension(podcasts);
            auto read = NVLFeedItemXMLReader::feedItemFromXMLElement(
                parseElement(QStringLiteral("<item>") + item + QStringLiteral("</item>")), feed);
            QVERIFY(read);
            const QVariant value = (*read)->value(key);
            // A missing date may arrive as a variant without a value or as one holding an invalid
            // date, and Qt 6 does not call the second one null. Either form is accepted for the
            // rows that expect nothing.
            if (expected.isNull()) {
                QVERIFY2(value.isNull() || !value.toDateTime().isValid(), qPrintable(value.toString()));
            } else {
                QCOMPARE(value, expected);
            }
            // The reader itself adds the new item to the feed, and adds it once. The caller must
            // not insert it again.
            QCOMPARE(feed->items(), QList<NVLFeedItem*>({*read}));
        });
    }

    void itemsGetPositionsAndShareCategories()
    {
        m_context->performAndWait([&] {
            // The first item has three category elements, of which the empty one is dropped, and
            // the Dublin Core subject counts as a category without a domain. Across the items this
            // makes three different categories: News in d, Local, and News in other. The second
            // item's "news" in d finds the existing News and adds nothing.
            NVLFeed* feed = readFeed(
                rss(QStringLiteral("xmlns:dc=\"http://purl.org/dc/elements/1.1/\""),
                    QStringLiteral("<item><title>A</title><category domain=\"d\">News</category><dc:subject>Local"
                                   "</dc:subject><category/></item>"
                                   "<item><title>B</title><category domain=\"d\">news</category></item>"
                                   "<item><title>C</title><category domain=\"other\">News</category></item>")));
            QVERIFY(feed);
            const QList<NVLFeedItem*> items = feed->items();
            QCOMPARE(items.size(), 3);
            for (qsizetype index = 0; index < items.size(); ++index) {
                // Positions count from 0 in document order without gaps.
                QCOMPARE(items.at(index)->itemOrder(), index);
            }
            QCOMPARE(items.at(0)->categories().size(), 2);
            QCOMPARE(items.at(1)->categories().size(), 1);
            // Same text (ignoring case) and domain: one object of the pool.
            QCOMPARE(items.at(1)->categories().first(), items.at(0)->categories().first());
            QVERIFY(items.at(2)->categories().first() != items.at(0)->categories().first());
            QCOMPARE(feed->itemCategories().size(), 3);
            QCOMPARE(items.at(0)->categories().at(1)->name(), QStringLiteral("Local"));
            // Categories found inside items belong to the items' pool and must not turn up among
            // the channel's own.
            QVERIFY(feed->channel()->categories().isEmpty());
        });
    }

    void atomEntries_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("alternate link without type")
            << QStringLiteral("<link rel=\"alternate\" href=\"https://e.example/a\"/>") << QStringLiteral("link")
            << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        // The untyped link comes first and would do by itself, as the row before shows with
        // another form. An alternate link typed as HTML takes its place, so the reader has to look
        // at more than the first match.
        QTest::newRow("HTML alternate preferred")
            << QStringLiteral("<link href=\"https://e.example/a\"/><link rel=\"alternate\" type=\"text/html\" "
                              "href=\"https://e.example/b\"/>")
            << QStringLiteral("link") << QVariant(QUrl(QStringLiteral("https://e.example/b")));
        QTest::newRow("other relations are no page")
            << QStringLiteral("<link rel=\"related\" type=\"text/html\" href=\"https://e.example/a\"/>")
            << QStringLiteral("link") << QVariant(QUrl());
        QTest::newRow("link with HTML type")
            << QStringLiteral("<link href=\"https://e.example/a\" type=\"text/html\"/>") << QStringLiteral("link")
            << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        // Atom has no isPermaLink attribute, so the answer comes from the id itself: a tag URI
        // can't be opened, a web address can.
        QTest::newRow("tag id is no permanent link")
            << QStringLiteral("<id>tag:e.example,2025:1</id>") << QStringLiteral("guidIsPermaLink") << QVariant(false);
        QTest::newRow("https id is a permanent link")
            << QStringLiteral("<id>https://e.example/1</id>") << QStringLiteral("guidIsPermaLink") << QVariant(true);
        // A summary without a type is plain text in Atom, whereas the item's description holds
        // HTML. The XML parser turns the source into "S & T", and the reader escapes it again for
        // HTML, giving "S &amp; T". A summary of type html is taken as it is after parsing, see
        // the row with the bold text.
        QTest::newRow("summary without content")
            << QStringLiteral("<summary>S &amp; T</summary>") << QStringLiteral("descriptionText")
            << QVariant(QStringLiteral("S &amp; T"));
        QTest::newRow("content before summary") << QStringLiteral("<summary>S</summary><content>C</content>")
                                                << QStringLiteral("descriptionText") << QVariant(QStringLiteral("C"));
        QTest::newRow("HTML summary") << QStringLiteral("<summary type=\"html\">&lt;b&gt;S&lt;/b&gt;</summary>")
                                      << QStringLiteral("descriptionText") << QVariant(QStringLiteral("<b>S</b>"));
        // Titles go the other way, from HTML to plain text. After the XML parser the title reads
        // "Fish &amp; <i>chips</i>"; then the tags go and the entity becomes its character, which
        // leaves "Fish & chips".
        QTest::newRow("HTML title as text")
            << QStringLiteral("<title type=\"html\">Fish &amp;amp; &lt;i&gt;chips&lt;/i&gt;</title>")
            << QStringLiteral("title") << QVariant(QStringLiteral("Fish & chips"));
        // The published date wins over the later updated one, and 17:40 at +02:00 is 15:40 UTC.
        // The updated date serves only when there is no published one, as a row below shows.
        QTest::newRow("published date") << QStringLiteral("<published>2025-05-20T17:40:00+02:00</published>"
                                                          "<updated>2026-01-01T00:00:00Z</updated>")
                                        << QStringLiteral("pubDate")
                                        << QVariant(QDateTime(QDate(2025, 5, 20), QTime(15, 40), QTimeZone::utc()));
        QTest::newRow("enclosure link without a length")
            << QStringLiteral("<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"https://e.example/a.mp3\"/>")
            << QStringLiteral("enclosure.type") << QVariant(QStringLiteral("audio/mpeg"));
        QTest::newRow("updated without published")
            << QStringLiteral("<updated>2026-01-01T00:00:00Z</updated>") << QStringLiteral("pubDate")
            << QVariant(QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()));
        // A feed from outside must not point at files of this computer, so the enclosure's address
        // does not survive, although type and length are complete.
        QTest::newRow("enclosure of a local file dropped")
            << QStringLiteral("<link rel=\"enclosure\" type=\"audio/mpeg\" length=\"1\" href=\"file:///etc/passwd\"/>")
            << QStringLiteral("enclosure.url") << QVariant(QUrl());
    }

    void atomEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        m_context->performAndWait([&] {
            NVLFeed* feed = newFeed();
            // The entry has no namespace here, and its elements are found by their plain names all
            // the same.
            auto read = NVLFeedItemXMLReader::feedItemFromAtomEntry(
                parseElement(QStringLiteral("<entry>") + entry + QStringLiteral("</entry>")), feed);
            QVERIFY(read);
            const QVariant value = (*read)->value(key);
            if (expected.metaType().id() == QMetaType::QString && expected.toString().isEmpty()) {
                QVERIFY(value.toString().isEmpty());
            } else if (expected.metaType().id() == QMetaType::QUrl) {
                QCOMPARE(value.toUrl(), expected.toUrl());
            } else {
                QCOMPARE(value, expected);
            }
        });
    }

    void atomAuthorSwitchesDublinCoreOn()
    {
        m_context->performAndWait([&] {
            // The author stands in the middle entry on purpose. The first entry has been read
            // before the switch goes on and must receive its Dublin Core object afterwards, and
            // the third, read later, must have one although it names no author.
            NVLFeed* feed = readFeed(QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
                                                    "<entry><title>1</title><id>a</id></entry>"
                                                    "<entry><title>2</title><id>b</id><author><name>N</name></author>"
                                                    "</entry><entry><title>3</title><id>c</id></entry></feed>"));
            QVERIFY(feed);
            QVERIFY(feed->settings()->useDublinCoreExtension());
            const QList<NVLFeedItem*> items = feed->items();
            QCOMPARE(items.size(), 3);
            // Every item has the object once the switch is on; only the second has a creator.
            for (NVLFeedItem* item : items) {
                QVERIFY(item->dublinCoreAttributes());
            }
            QVERIFY(items.at(0)->dublinCoreAttributes()->creator().isEmpty());
            QCOMPARE(items.at(1)->dublinCoreAttributes()->creator(), QStringLiteral("N"));
            QCOMPARE(items.at(2)->itemOrder(), 2);
        });
    }

    void hubsInDocumentOrder()
    {
        m_context->performAndWait([&] {
            // Of four links the one with an empty address is skipped, and the other three are kept
            // in document order. The addresses are chosen so that sorting them would show, and the
            // repeated one shows that duplicates are not merged.
            NVLFeed* feed = readFeed(rss(QStringLiteral("xmlns:atom=\"http://www.w3.org/2005/Atom\""),
                                         QStringLiteral("<atom:link rel=\"hub\" href=\"https://h2.example/\"/>"
                                                        "<atom:link rel=\"hub\" href=\"\"/>"
                                                        "<atom:link rel=\"hub\" href=\"https://h1.example/\"/>"
                                                        "<atom:link rel=\"hub\" href=\"https://h2.example/\"/>")));
            QVERIFY(feed);
            QStringList hubs;
            for (const NVLWebSubHub* hub : feed->publishingSettings()->webSubHubs()) {
                hubs.append(hub->url().toString());
            }
            QCOMPARE(hubs, (QStringList{QStringLiteral("https://h2.example/"), QStringLiteral("https://h1.example/"),
                                        QStringLiteral("https://h2.example/")}));
        });
    }

    // A library feed written, read back and written again gives the same document.
    void roundTripIsStable_data()
    {
        QTest::addColumn<QString>("document");
        // The three formats come out as RSS, whatever they were read from. The fixture itself is
        // therefore not compared with the output; the comparison is between the first and the
        // second document written.
        QTest::newRow("RSS 2.0 podcast") << QStringLiteral("podcast-rss2.xml");
        QTest::newRow("RSS 1.0") << QStringLiteral("news-rss1.rdf");
        QTest::newRow("Atom 1.0") << QStringLiteral("blog-atom.xml");
    }

    void roundTripIsStable()
    {
        QFETCH(QString, document);
        NVLFeedXMLWriter::Options options;
        options.formatted = true;
        options.date = QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());
        // The channel stamps its dates when it is read; both passes must see the same time.
        NVLFeedChannelAttributes::setCurrentDateProvider([date = options.date] { return date; });
        // The date provider is shared by all channels, so leaving it set would freeze the time for
        // the tests that follow. The guard resets it on every way out of the test, failed checks
        // included. The provider holds its own copy of the date and does not depend on the options
        // staying alive.
        const auto restoreClock = qScopeGuard([] { NVLFeedChannelAttributes::setCurrentDateProvider(nullptr); });
        m_context->performAndWait([&] {
            NVLFeed* original = readFeed(QString::fromUtf8(fixture(document)));
            QVERIFY(original);
            // An item read without a date gets the reading time, as any new item does; give the
            // undated one ("not a date" in the fixture) a date so that both passes agree.
            for (NVLFeedItem* item : original->items()) {
                if (!item->pubDate().isValid()) {
                    item->setPubDate(QDateTime(QDate(2025, 5, 1), QTime(9, 0), QTimeZone::utc()));
                }
            }
            auto first = NVLFeedXMLWriter::data(*original, options);
            QVERIFY(first);
            // The second feed is built from the written text alone, as new objects next to the
            // original in the same context. What the writer left out is missing here and shows in
            // the second document.
            NVLFeed* reread = readFeed(QString::fromUtf8(*first));
            QVERIFY(reread);
            // Checked before the texts, because a lost item is easier to recognise from two counts
            // than from two long documents.
            QCOMPARE(reread->items().size(), original->items().size());
            auto second = NVLFeedXMLWriter::data(*reread, options);
            QVERIFY(second);
            QCOMPARE(QString::fromUtf8(*second), QString::fromUtf8(*first));
        });
    }

    // Documents shaped like real feeds, each showing one way feeds used to lose what they said: the
    // value read, its text in the document written from it (empty XPath: not checked) and the value
    // read back from that document.
    void feedsKeepWhatTheySay_data()
    {
        // The expected value is used twice, after the first read and after reading the written
        // document, so a row can only describe something that survives both. The written column
        // belongs to the XPath column and has no meaning without it.
        QTest::addColumn<QString>("document");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("writtenXPath");
        QTest::addColumn<QString>("written");
        // Names, paths and XPath expressions are plain ASCII and may be C strings. The values are
        // QStrings because they contain characters beyond Latin-1, such as the dash U+2014.
        // Without the last two arguments the written document is only read again, not searched.
        const auto row = [](const char* name, const char* document, const char* keyPath, const QString& expected,
                            const char* writtenXPath = "", const QString& written = QString()) {
            QTest::newRow(name) << QString::fromLatin1(document) << QString::fromLatin1(keyPath) << expected
                                << QString::fromLatin1(writtenXPath) << written;
        };

        row("undeclared HTML entities: channel title", "html-named-entities.xml", "channel.title",
            QStringLiteral("Caf\u00e9 \u2014 news\u00a0daily"), "string(/rss/channel/title)",
            QStringLiteral("Caf\u00e9 \u2014 news\u00a0daily"));
        row("undeclared HTML entities: after XML's own", "html-named-entities.xml", "channel.descriptionText",
            QStringLiteral("Fresh & strong \u2013 every morning"));
        row("undeclared HTML entities: item title", "html-named-entities.xml", "items[0].title",
            QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e \u2026 again"));
        // Inside CDATA an ampersand is ordinary text, so what looks like an entity there must
        // reach the description unchanged. Replacing names over the whole document text without
        // regard to CDATA would break this row.
        row("undeclared HTML entities: CDATA untouched", "html-named-entities.xml", "items[0].descriptionText",
            QStringLiteral("<p>Kept as written: &eacute;</p>"), "string(/rss/channel/item[1]/description)",
            QStringLiteral("<p>Kept as written: &eacute;</p>"));

        // A stray ampersand sends the document through the forgiving parse, which drops every named
        // reference after it, XML's own too.
        row("named references after an error: XML's own", "html-named-entities-in-broken-feed.xml",
            "channel.descriptionText", QStringLiteral("Fresh & strong \u2013 <every> morning"),
            "string(/rss/channel/description)", QStringLiteral("Fresh & strong \u2013 <every> morning"));
        row("named references after an error: HTML's", "html-named-entities-in-broken-feed.xml", "items[0].title",
            QStringLiteral("Cr\u00e8me br\u00fbl\u00e9e"));

        row("Atom text content escaped", "atom-content-types.xml", "items[0].descriptionText",
            QStringLiteral("Use &lt;script&gt;alert(1)&lt;/script&gt; &amp; see"),
            "string(/rss/channel/item[1]/description)",
            QStringLiteral("Use &lt;script&gt;alert(1)&lt;/script&gt; &amp; see"));
        // The same kind of text as in the content row above, but a title holds plain text and not
        // HTML, so its angle brackets must not be escaped.
        row("Atom text title stays text", "atom-content-types.xml", "items[0].title",
            QStringLiteral("Escaping <script> tags"));
        row("Atom XHTML content as markup", "atom-content-types.xml", "items[1].descriptionText",
            QStringLiteral("<p>A <b>bold</b> claim<br/>twice</p>"));
        row("Atom XHTML title as text", "atom-content-types.xml", "items[1].title", QStringLiteral("A bold claim"));
        row("Atom HTML content as it is", "atom-content-types.xml", "items[2].descriptionText",
            QStringLiteral("<p>Already <i>HTML</i></p>"));
        row("Atom HTML feed title as text", "atom-content-types.xml", "channel.title", QStringLiteral("Markup notes"),
            "string(/rss/channel/title)", QStringLiteral("Markup notes"));
        row("Atom XHTML rights as text", "atom-content-types.xml", "channel.copyright",
            QStringLiteral("\u00a9 Markup Notes"));

        // Two-digit years fall into either century: 02 means 2002 and 99 means 1999. On writing,
        // the year has four digits. The rows do not fix where between the two the change lies.
        row("two-digit year of this century", "two-digit-years.xml", "items[0].pubDate",
            QStringLiteral("2002-09-07T00:00:01Z"), "string(/rss/channel/item[1]/pubDate)",
            QStringLiteral("Sat, 07 Sep 2002 00:00:01 +0000"));
        row("two-digit year of the last century", "two-digit-years.xml", "items[1].pubDate",
            QStringLiteral("1999-12-31T23:59:59Z"));

        // Qt counts days before 1582 as if the Gregorian calendar had always been in use, which
        // makes 1 March 1500 a Thursday. Reading and writing must both count this way, or the date
        // or its weekday would shift on each round.
        row("date before the Gregorian reform", "before-gregorian-reform.xml", "items[0].pubDate",
            QStringLiteral("1500-03-01T12:00:00Z"), "string(/rss/channel/item[1]/pubDate)",
            QStringLiteral("Thu, 01 Mar 1500 12:00:00 +0000"));

        row("RSS date between line breaks", "dates-with-white-space.xml", "items[0].pubDate",
            QStringLiteral("2024-05-01T10:00:00Z"));
        row("Atom date between line breaks", "atom-dates-with-white-space.xml", "items[0].pubDate",
            QStringLiteral("2024-05-01T08:00:00Z"), "string(/rss/channel/item[1]/pubDate)",
            QStringLiteral("Wed, 01 May 2024 08:00:00 +0000"));

        // A blank in an address is escaped as %20 instead of making the URL invalid. The expected
        // text is the encoded form, because comparableText() prints URLs fully encoded.
        row("link with a blank", "urls-needing-escapes.xml", "items[0].link",
            QStringLiteral("https://cdn.example.org/show%20notes/1"), "string(/rss/channel/item[1]/link)",
            QStringLiteral("https://cdn.example.org/show%20notes/1"));
        row("enclosure with blanks", "urls-needing-escapes.xml", "items[0].enclosure.url",
            QStringLiteral("https://cdn.example.org/My%20Episode%201.mp3"),
            "string(/rss/channel/item[1]/enclosure/@url)",
            QStringLiteral("https://cdn.example.org/My%20Episode%201.mp3"));
        row("link with a blank and brackets in the query", "urls-needing-escapes.xml", "items[1].link",
            QStringLiteral("https://cdn.example.org/notes?q=a%20b&c=%3Cd%3E"));
        // A percent sign that starts no escape is escaped itself and becomes %25. Existing escapes
        // must not be treated in this way, or the second read would turn %25 into %2525.
        row("enclosure with a lone percent sign", "urls-needing-escapes.xml", "items[1].enclosure.url",
            QStringLiteral("https://cdn.example.org/100%25.mp3"));

        // These rows repeat some rules of atomEntries_data() on whole documents, where the feed's
        // own link and the writer take part as well.
        row("Atom feed link without a type", "atom-link-without-type.xml", "channel.link",
            QStringLiteral("https://links.example.net/"), "string(/rss/channel/link)",
            QStringLiteral("https://links.example.net/"));
        row("Atom entry link without a type", "atom-link-without-type.xml", "items[0].link",
            QStringLiteral("https://links.example.net/1"), "string(/rss/channel/item[1]/link)",
            QStringLiteral("https://links.example.net/1"));
        row("Atom HTML link preferred", "atom-link-without-type.xml", "items[1].link",
            QStringLiteral("https://links.example.net/2.html"));

        row("Atom updated for a missing published", "atom-updated-only.xml", "items[0].pubDate",
            QStringLiteral("2024-05-03T08:00:00Z"), "string(/rss/channel/item[1]/pubDate)",
            QStringLiteral("Fri, 03 May 2024 08:00:00 +0000"));
        row("RSS 1.0 dc:date", "rss1-dublin-core-dates.rdf", "items[0].pubDate", QStringLiteral("2024-05-04T18:30:00Z"),
            "string(/rss/channel/item[1]/pubDate)", QStringLiteral("Sat, 04 May 2024 18:30:00 +0000"));

        row("Atom summary without content", "atom-summary-only.xml", "items[0].descriptionText",
            QStringLiteral("Fish &amp; chips, in short"), "string(/rss/channel/item[1]/description)",
            QStringLiteral("Fish &amp; chips, in short"));
        row("Atom content before summary", "atom-summary-only.xml", "items[1].descriptionText",
            QStringLiteral("<p>The whole story</p>"));

        row("Atom enclosure without a length", "atom-enclosure-without-length.xml", "items[0].enclosure.url",
            QStringLiteral("https://enclosures.example.net/1.mp3"), "string(/rss/channel/item[1]/enclosure/@url)",
            QStringLiteral("https://enclosures.example.net/1.mp3"));
        // RSS requires a length on each enclosure, so an unknown one is written as 0 instead of
        // being left out.
        row("Atom enclosure length unknown", "atom-enclosure-without-length.xml", "items[0].enclosure.length",
            QStringLiteral("0"), "string(/rss/channel/item[1]/enclosure/@length)", QStringLiteral("0"));

        // An Atom podcast: a typeless enclosure link and the extension elements of an RSS item.
        row("Atom enclosure link without a type", "atom-podcast.xml", "items[0].enclosure.url",
            QStringLiteral("https://media.atomcast.example.net/ep7.m4a"), "string(/rss/channel/item[1]/enclosure/@url)",
            QStringLiteral("https://media.atomcast.example.net/ep7.m4a"));
        row("Atom enclosure type from its extension", "atom-podcast.xml", "items[0].enclosure.type",
            QStringLiteral("audio/x-m4a"), "string(/rss/channel/item[1]/enclosure/@type)",
            QStringLiteral("audio/x-m4a"));
        // A duration is kept as a number of seconds: 3723 is one hour, two minutes and three
        // seconds, and it is written as that number. The expression compares name(), prefix
        // included, so that no namespace needs to be registered for the search. It therefore also
        // fixes the prefix the writer uses.
        row("Atom entry duration", "atom-podcast.xml", "items[0].podcastAttributes.duration", QStringLiteral("3723"),
            "string(/rss/channel/item[1]/*[name()='itunes:duration'])", QStringLiteral("3723"));
        row("Atom entry episode", "atom-podcast.xml", "items[0].podcastAttributes.episode", QStringLiteral("7"),
            "string(/rss/channel/item[1]/*[name()='itunes:episode'])", QStringLiteral("7"));
        // The second chapter starts at 300 seconds, which the writer puts as five minutes, 05:00.
        // XPath counts from 1 and key paths count from 0, so item[1] in an expression belongs to
        // items[0] in the path, here and in the other rows.
        row("Atom entry chapters", "atom-podcast.xml", "items[0].chapterStarts", QStringLiteral("0 300"),
            "string(/rss/channel/item[1]/*[name()='psc:chapters']/*[2]/@start)", QStringLiteral("05:00"));

        // An Atom podcast's channel: what directories read off it stays, the lock above all.
        row("Atom channel locked", "atom-locked-podcast.xml", "podcastIndexAttributes.locked", QStringLiteral("true"),
            "string(/rss/channel/*[name()='podcast:locked'])", QStringLiteral("yes"));
        row("Atom channel lock owner", "atom-locked-podcast.xml", "podcastIndexAttributes.lockedOwner",
            QStringLiteral("owner@locked.example.net"), "string(/rss/channel/*[name()='podcast:locked']/@owner)",
            QStringLiteral("owner@locked.example.net"));
        row("Atom channel Podcast Index guid", "atom-locked-podcast.xml", "podcastIndexAttributes.guid",
            QStringLiteral("0f5c2b1e-7a4d-5e3b-9c8a-1d2e3f4a5b6c"), "string(/rss/channel/*[name()='podcast:guid'])",
            QStringLiteral("0f5c2b1e-7a4d-5e3b-9c8a-1d2e3f4a5b6c"));
        row("Atom channel artwork", "atom-locked-podcast.xml", "podcastAttributes.imageURL",
            QStringLiteral("https://locked.example.net/artwork.jpg"),
            "string(/rss/channel/*[name()='itunes:image']/@href)",
            QStringLiteral("https://locked.example.net/artwork.jpg"));
        row("Atom channel category", "atom-locked-podcast.xml", "podcastCategories", QStringLiteral("Technology"),
            "string(/rss/channel/*[name()='itunes:category']/@text)", QStringLiteral("Technology"));
        // The model keeps a word and the document a truth value: explicit is written as true, and
        // clean, in rows further down, as false.
        row("Atom channel explicit", "atom-locked-podcast.xml", "podcastAttributes.advisory",
            QStringLiteral("explicit"), "string(/rss/channel/*[name()='itunes:explicit'])", QStringLiteral("true"));
        // XPath's count() gives a number, which is compared as text like everything else, so 1 and
        // 0 stand in quotes in such rows.
        row("Atom channel switches the podcast vocabularies on", "atom-locked-podcast.xml",
            "settings.usePodcastIndexExtension", QStringLiteral("true"),
            "count(/rss/channel/*[name()='podcast:locked'])", QStringLiteral("1"));
        row("Atom channel author", "atom-podcast.xml", "podcastAttributes.author", QStringLiteral("Atom Cast Studio"),
            "string(/rss/channel/*[name()='itunes:author'])", QStringLiteral("Atom Cast Studio"));

        // The attribute is written out even when its value is the one RSS assumes without it.
        row("guid without isPermaLink", "guid-without-ispermalink.xml", "items[0].guidIsPermaLink",
            QStringLiteral("true"), "string(/rss/channel/item[1]/guid/@isPermaLink)", QStringLiteral("true"));

        // A link that was dropped on reading must leave no element behind. Counting the elements
        // shows this, while asking for the text could not tell an empty element from none.
        row("script channel link", "script-and-file-links.xml", "channel.link", QStringLiteral("nil"),
            "count(/rss/channel/link)", QStringLiteral("0"));
        row("script item link", "script-and-file-links.xml", "items[0].link", QStringLiteral("nil"),
            "count(/rss/channel/item[1]/link)", QStringLiteral("0"));
        row("script comments link", "script-and-file-links.xml", "items[0].comments", QStringLiteral("nil"));
        row("local file enclosure", "script-and-file-links.xml", "items[0].enclosure.url", QStringLiteral("nil"),
            "count(/rss/channel/item[1]/enclosure)", QStringLiteral("0"));
        row("data link", "script-and-file-links.xml", "items[1].link", QStringLiteral("nil"));
        // Enclosures may use FTP, so the reader must not treat them like the feed's source URL,
        // where this scheme is ignored.
        row("FTP enclosure kept", "script-and-file-links.xml", "items[1].enclosure.url",
            QStringLiteral("ftp://media.example.org/2.mp3"), "string(/rss/channel/item[2]/enclosure/@url)",
            QStringLiteral("ftp://media.example.org/2.mp3"));

        // What podcast directories and players read from real feeds.
        row("explicit no is clean: channel", "explicit-no.xml", "podcastAttributes.advisory", QStringLiteral("clean"),
            "string(/rss/channel/*[name()='itunes:explicit'])", QStringLiteral("false"));
        row("explicit No is clean: item", "explicit-no.xml", "items[0].podcastAttributes.advisory",
            QStringLiteral("clean"), "string(/rss/channel/item[1]/*[name()='itunes:explicit'])",
            QStringLiteral("false"));
        // The rule that content takes the description's place needs a content with some text in
        // it. An empty element, or in the next row a blank one, would otherwise erase the only
        // text of the item.
        row("empty content keeps the description", "content-encoded-empty.xml", "items[0].descriptionText",
            QStringLiteral("The only text."), "string(/rss/channel/item[1]/description)",
            QStringLiteral("The only text."));
        row("blank content keeps the description", "content-encoded-empty.xml", "items[1].descriptionText",
            QStringLiteral("Still the only text."), "string(/rss/channel/item[2]/description)",
            QStringLiteral("Still the only text."));
        row("closed captions under Apple's name", "closed-captioned.xml", "items[0].podcastAttributes.isCloseCaptioned",
            QStringLiteral("true"), "string(/rss/channel/item[1]/*[name()='itunes:isClosedCaptioned'])",
            QStringLiteral("Yes"));
        // Both spellings are read into the same value, but the older one is not written again. The
        // model's key keeps the older spelling.
        row("closed captions under the older name", "closed-captioned.xml",
            "items[1].podcastAttributes.isCloseCaptioned", QStringLiteral("true"),
            "count(/rss/channel/item[2]/*[name()='itunes:isCloseCaptioned'])", QStringLiteral("0"));
        // Season and episode are independent of each other. The one the feed does not give must
        // stay out of the document, since a number written in its place would be wrong
        // information.
        row("episode without a season", "episode-without-season.xml", "items[0].podcastAttributes.episode",
            QStringLiteral("12"), "count(/rss/channel/item[1]/*[name()='itunes:season'])", QStringLiteral("0"));
        row("season without an episode", "episode-without-season.xml", "items[1].podcastAttributes.season",
            QStringLiteral("3"), "count(/rss/channel/item[2]/*[name()='itunes:episode'])", QStringLiteral("0"));
        // Chapter times are written with only the parts they need: 70.44 seconds is 01:10.440, 300
        // seconds is 05:00 without milliseconds, and 3600.44 seconds in a later row gets an hour,
        // 01:00:00.440.
        row("chapters declared on their element", "chapters-declared-on-the-element.xml", "items[0].chapterStarts",
            QStringLiteral("0 70.44"), "string(/rss/channel/item[1]/*[name()='psc:chapters']/*[2]/@start)",
            QStringLiteral("01:10.440"));
        row("chapters switch on their vocabulary", "chapters-declared-on-the-element.xml",
            "settings.usePodloveExtension", QStringLiteral("true"));
        // The document may call the vocabularies what it likes, since the reader goes by their
        // URIs. The writer uses the customary prefixes, which is what the expressions in this
        // group of rows look for.
        row("podcast channel elements under another prefix", "podcast-elements-under-another-prefix.xml",
            "podcastAttributes.author", QStringLiteral("Prefix Studio"),
            "string(/rss/channel/*[name()='itunes:author'])", QStringLiteral("Prefix Studio"));
        row("podcast item elements under another prefix", "podcast-elements-under-another-prefix.xml",
            "items[0].podcastAttributes.duration", QStringLiteral("3723"),
            "string(/rss/channel/item[1]/*[name()='itunes:duration'])", QStringLiteral("3723"));
        row("Podcast Index elements under another prefix", "podcast-elements-under-another-prefix.xml",
            "podcastIndexAttributes.guid", QStringLiteral("4b1d7c43-6c4e-5c53-9b3e-4f2a8f1c2d10"),
            "string(/rss/channel/*[name()='podcast:guid'])", QStringLiteral("4b1d7c43-6c4e-5c53-9b3e-4f2a8f1c2d10"));
        row("chapters in a default namespace", "podcast-elements-under-another-prefix.xml", "items[0].chapterStarts",
            QStringLiteral("0"), "string(/rss/channel/item[1]/*[name()='psc:chapters']/*[1]/@title)",
            QStringLiteral("Default namespace"));
        // A missing weekday is worked out from the date when writing, and missing seconds count as
        // 00. All of these rows come out in the full form.
        row("date without a weekday", "dates-without-weekday-or-seconds.xml", "items[0].pubDate",
            QStringLiteral("2015-11-07T17:00:00Z"), "string(/rss/channel/item[1]/pubDate)",
            QStringLiteral("Sat, 07 Nov 2015 17:00:00 +0000"));
        row("date without seconds", "dates-without-weekday-or-seconds.xml", "items[1].pubDate",
            QStringLiteral("2015-11-07T17:00:00Z"), "string(/rss/channel/item[2]/pubDate)",
            QStringLiteral("Sat, 07 Nov 2015 17:00:00 +0000"));
        row("date without weekday or seconds", "dates-without-weekday-or-seconds.xml", "items[2].pubDate",
            QStringLiteral("2015-11-08T08:30:00Z"));
        // The type comes from the extension in the URL's path. Where the extension tells nothing,
        // the type stays empty and the writer leaves the enclosure out, as the next row shows.
        row("enclosure type from the file extension", "enclosure-without-type.xml", "items[0].enclosure.type",
            QStringLiteral("audio/mpeg"), "string(/rss/channel/item[1]/enclosure/@type)", QStringLiteral("audio/mpeg"));
        row("enclosure of no known type left out", "enclosure-without-type.xml", "items[1].enclosure.type", QString(),
            "count(/rss/channel/item[2]/enclosure)", QStringLiteral("0"));
        // Without a type the enclosure is left out, never written with an empty one.
        row("no type guessed from a script", "enclosure-type-not-told.xml", "items[0].enclosure.type", QString(),
            "count(//enclosure[@type=''])", QStringLiteral("0"));
        // What appcasts and podcasts carry besides media.
        row("appcast archive type from its extension", "enclosure-downloads.xml", "items[0].enclosure.type",
            QStringLiteral("application/zip"), "string(/rss/channel/item[1]/enclosure/@type)",
            QStringLiteral("application/zip"));
        // An attribute that is present but empty is treated like an absent one, so the extension
        // decides here too.
        row("appcast disk image type for an empty one", "enclosure-downloads.xml", "items[1].enclosure.type",
            QStringLiteral("application/x-apple-diskimage"), "string(/rss/channel/item[2]/enclosure/@type)",
            QStringLiteral("application/x-apple-diskimage"));
        row("compressed tar file", "enclosure-downloads.xml", "items[2].enclosure.type",
            QStringLiteral("application/gzip"), "string(/rss/channel/item[3]/enclosure/@type)",
            QStringLiteral("application/gzip"));
        row("installer of mixed-case extension", "enclosure-downloads.xml", "items[3].enclosure.type",
            QStringLiteral("application/vnd.appimage"), "string(/rss/channel/item[4]/enclosure/@type)",
            QStringLiteral("application/vnd.appimage"));
        row("book", "enclosure-downloads.xml", "items[4].enclosure.type", QStringLiteral("application/epub+zip"),
            "string(/rss/channel/item[5]/enclosure/@type)", QStringLiteral("application/epub+zip"));
        row("no type guessed from a server page", "enclosure-downloads.xml", "items[5].enclosure.type", QString(),
            "count(/rss/channel/item[6]/enclosure)", QStringLiteral("0"));
        row("no type guessed from a web page", "enclosure-downloads.xml", "items[6].enclosure.type", QString(),
            "count(//enclosure[@type=''])", QStringLiteral("0"));
        row("appcast enclosure typed keeps its version", "enclosure-downloads.xml",
            "items[0].enclosure.sparkleEnclosure.version", QStringLiteral("200"),
            "string(/rss/channel/item[1]/*[name()='sparkle:version'])", QStringLiteral("200"));
        row("no type guessed without an extension", "enclosure-type-not-told.xml", "items[1].enclosure.type", QString(),
            "count(/rss/channel/item[2]/enclosure)", QStringLiteral("0"));
        row("type of a media extension the table lacks", "enclosure-type-not-told.xml", "items[2].enclosure.type",
            QStringLiteral("audio/ogg"), "string(/rss/channel/item[3]/enclosure/@type)", QStringLiteral("audio/ogg"));
        row("measurement prefix taken off", "measurement-prefix.xml", "items[0].enclosure.url",
            QStringLiteral("https://media.counted.example.org/ep1.mp3"), "string(/rss/channel/item[1]/enclosure/@url)",
            QStringLiteral("https://dts.podtrac.com/redirect.mp3/media.counted.example.org/ep1.mp3"));
        // This setting tells the writer to add the prefix again. If it stayed off, the measurement
        // would be lost on export, because the addresses no longer contain it.
        row("measurement prefix switches redirects on", "measurement-prefix.xml",
            "publishingSettings.enablePodTracRedirects", QStringLiteral("true"));
        // The media URL's query stays a query, and the prefix goes back on in one piece: the URL
        // read back is the one read, however often the feed goes round.
        row("measurement prefix before a query", "measurement-prefix-forms.xml", "items[0].enclosure.url",
            QStringLiteral("https://chrt.fm/track/X/cdn.example.org/ep1.mp3?source=rss"),
            "string(/rss/channel/item[1]/enclosure/@url)",
            QStringLiteral("https://dts.podtrac.com/redirect.mp3/chrt.fm/track/X/cdn.example.org/ep1.mp3?source=rss"));
        // The older form is understood but the path form is written. The scheme follows the media
        // URL: an http address gets an http prefix.
        row("measurement prefix in the older query form", "measurement-prefix-forms.xml", "items[1].enclosure.url",
            QStringLiteral("http://www.example.com/shows/ep62.mp3"), "string(/rss/channel/item[2]/enclosure/@url)",
            QStringLiteral("http://dts.podtrac.com/redirect.mp3/www.example.com/shows/ep62.mp3"));
        row("measurement prefix before a media URL with its scheme", "measurement-prefix-forms.xml",
            "items[2].enclosure.url", QStringLiteral("https://cdn.example.org/shows/ep3.mp3"),
            "string(/rss/channel/item[3]/enclosure/@url)",
            QStringLiteral("https://dts.podtrac.com/redirect.mp3/cdn.example.org/shows/ep3.mp3"));
        // Only some episodes measured: each keeps the URL it has, none gains a prefix.
        row("measurement prefix on some: off", "measurement-prefix-on-some.xml",
            "publishingSettings.enablePodTracRedirects", QStringLiteral("false"));
        row("measurement prefix on some: measured one as written", "measurement-prefix-on-some.xml",
            "items[0].enclosure.url",
            QStringLiteral("https://dts.podtrac.com/redirect.mp3/media.partly.example.org/ep2.mp3"),
            "string(/rss/channel/item[1]/enclosure/@url)",
            QStringLiteral("https://dts.podtrac.com/redirect.mp3/media.partly.example.org/ep2.mp3"));
        row("measurement prefix on some: other one as written", "measurement-prefix-on-some.xml",
            "items[1].enclosure.url", QStringLiteral("https://media.partly.example.org/ep1.mp3?source=rss"),
            "string(/rss/channel/item[2]/enclosure/@url)",
            QStringLiteral("https://media.partly.example.org/ep1.mp3?source=rss"));
        row("owner with only a name", "owner-with-only-a-name.xml", "podcastAttributes.ownerName",
            QStringLiteral("Ada Owner"), "string(/rss/channel/*[name()='itunes:owner']/*[name()='itunes:name'])",
            QStringLiteral("Ada Owner"));
        // The owner element is expected to have exactly one child, the name. An empty address
        // element would make the count 2.
        row("owner without an address writes none", "owner-with-only-a-name.xml", "podcastAttributes.ownerEmail",
            QString(), "count(/rss/channel/*[name()='itunes:owner']/*)", QStringLiteral("1"));
        row("chapter before the beginning", "chapter-before-the-beginning.xml", "items[0].chapterStarts",
            QStringLiteral("0 10"), "string(/rss/channel/item[1]/*[name()='psc:chapters']/*[1]/@start)",
            QStringLiteral("00:00"));
        row("chapter start with milliseconds", "chapter-start-times.xml", "items[0].chapterStarts",
            QStringLiteral("0 3600.44"), "string(/rss/channel/item[1]/*[name()='psc:chapters']/*[2]/@start)",
            QStringLiteral("01:00:00.440"));
        row("appcast enclosure read again keeps its version", "appcast-enclosure-reread.xml",
            "items[0].enclosure.sparkleEnclosure.version", QStringLiteral("210"),
            "string(/rss/channel/item[1]/*[name()='sparkle:version'])", QStringLiteral("210"));
        row("appcast enclosure read again takes the new signature", "appcast-enclosure-reread.xml",
            "items[0].enclosure.sparkleEnclosure.edDSASignature", QStringLiteral("c2lnbmF0dXJl"),
            "string(/rss/channel/item[1]/enclosure/@*[name()='sparkle:edSignature'])", QStringLiteral("c2lnbmF0dXJl"));
        // Versions that stand only on the enclosure, the classic form, go back there (older update
        // clients read no other) and where the feed's generation writes the item's own.
        row("appcast versions on the enclosure: read", "appcast-versions-on-the-enclosure.xml",
            "items[0].enclosure.sparkleEnclosure.version", QStringLiteral("200"),
            "string(/rss/channel/item[1]/enclosure/@*[name()='sparkle:version'])", QStringLiteral("200"));
        row("appcast versions on the enclosure: short version", "appcast-versions-on-the-enclosure.xml",
            "items[0].enclosure.sparkleEnclosure.shortVersionString", QStringLiteral("2.0"),
            "string(/rss/channel/item[1]/enclosure/@*[name()='sparkle:shortVersionString'])", QStringLiteral("2.0"));
        // A row has room for one expression, so this place in the document needs a row of its own
        // although the value read is the same. Expressions with @* look at the enclosure's
        // attributes, those with * at the item's child elements.
        row("appcast versions on the enclosure: also the item's", "appcast-versions-on-the-enclosure.xml",
            "items[0].enclosure.sparkleEnclosure.version", QStringLiteral("200"),
            "string(/rss/channel/item[1]/*[name()='sparkle:version'])", QStringLiteral("200"));
        row("appcast versions on the enclosure: item without other appcast elements",
            "appcast-versions-on-the-enclosure.xml", "items[1].enclosure.sparkleEnclosure.version",
            QStringLiteral("190"), "string(/rss/channel/item[2]/enclosure/@*[name()='sparkle:version'])",
            QStringLiteral("190"));
        row("appcast versions on the enclosure: item form written too", "appcast-versions-on-the-enclosure.xml",
            "items[1].enclosure.sparkleEnclosure.shortVersionString", QStringLiteral("1.9"),
            "string(/rss/channel/item[2]/*[name()='sparkle:shortVersionString'])", QStringLiteral("1.9"));
        // When the item element and the enclosure both give a version, the item's is the one to
        // keep. It must not depend on which of the two is read last.
        row("appcast item's own version wins over the enclosure's", "appcast-versions-on-the-enclosure.xml",
            "items[2].enclosure.sparkleEnclosure.version", QStringLiteral("180"),
            "string(/rss/channel/item[3]/*[name()='sparkle:version'])", QStringLiteral("180"));
    }

    void feedsKeepWhatTheySay()
    {
        QFETCH(QString, document);
        QFETCH(QString, keyPath);
        QFETCH(QString, expected);
        QFETCH(QString, writtenXPath);
        QFETCH(QString, written);
        // Dates are written in the system's zone.
        const QByteArray zone = qgetenv("TZ");
        // qgetenv() gives an empty array both for an unset variable and for an empty one, so
        // whether it was set has to be remembered separately to restore it exactly.
        const bool hadZone = qEnvironmentVariableIsSet("TZ");
        qputenv("TZ", "UTC");
        // The zone applies to the whole process, so it has to be put back on every way out, a
        // failed check included. With UTC in place the written dates end in +0000, as the rows
        // expect.
        const auto restoreZone = qScopeGuard([&] { hadZone ? qputenv("TZ", zone) : qunsetenv("TZ"); });
        const NVLFeedXMLWriter::Options options = writtenOnAFixedDay();
        m_context->performAndWait([&] {
            auto feed = readFaultDocument(document);
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            // The steps of a row are: read the document, compare the value, write the feed, search
            // the written text, read it again and compare once more. If this first comparison
            // fails the reader is at fault; if only the last one fails, look at the writer.
            QCOMPARE(valueAtPath(*feed, keyPath), expected);

            auto data = NVLFeedXMLWriter::data(**feed, options);
            QVERIFY(data);
            auto writtenDocument = XMLDocument::fromData(*data);
            // On failure the message is the written document itself, which is needed to see what
            // made it unreadable.
            QVERIFY2(writtenDocument, data->constData());
            if (!writtenXPath.isEmpty()) {
                auto text = writtenDocument->stringForXPath(writtenXPath);
                QVERIFY(text);
                QCOMPARE(*text, written);
            }
            NVLFeed* reread = readFeed(QString::fromUtf8(*data));
            QVERIFY(reread);
            // The same expected text as after the first read: the value must be neither lost nor
            // changed by going through the written form.
            QCOMPARE(valueAtPath(reread, keyPath), expected);
        });
    }

    // An item read with an empty guid (or id), or without one, goes out with the same identifier at
    // every export, and a feed read from the export gives that identifier back: a client reading
    // the exported feed again sees no new episodes.
    void guidlessItemsKeepOneIdentity_data()
    {
        QTest::addColumn<QString>("document");
        QTest::newRow("RSS") << QStringLiteral("empty-guids.xml");
        QTest::newRow("Atom") << QStringLiteral("atom-empty-ids.xml");
    }

    void guidlessItemsKeepOneIdentity()
    {
        QFETCH(QString, document);
        // Collects the identifiers in item order, so comparing two lists also notices identifiers
        // that have changed places.
        const auto guids = [](NVLFeed* feed) {
            QStringList texts;
            for (const NVLFeedItem* item : feed->items()) {
                texts.append(item->guid());
            }
            return texts;
        };
        const NVLFeedXMLWriter::Options options = writtenOnAFixedDay();
        // The channel stamps its dates at each writing; the first and third writings compared below
        // may fall in two seconds.
        NVLFeedChannelAttributes::setCurrentDateProvider([date = options.date] { return date; });
        const auto restoreClock = qScopeGuard([] { NVLFeedChannelAttributes::setCurrentDateProvider(nullptr); });
        m_context->performAndWait([&] {
            auto feed = readFaultDocument(document);
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            const QStringList read = guids(*feed);
            // An empty list would pass this loop and the next one, so the fixtures must contain
            // items. Blank identifiers count as missing, hence the trimming.
            for (const QString& guid : read) {
                QVERIFY(!guid.trimmed().isEmpty());
            }
            // An identifier made up by the reader is not an address. Marked as a permanent link,
            // it would be opened as one by clients.
            for (const NVLFeedItem* item : (*feed)->items()) {
                QVERIFY(!item->guidIsPermaLink());
            }
            auto first = NVLFeedXMLWriter::data(**feed, options);
            QVERIFY(first);
            auto writtenDocument = XMLDocument::fromData(*first);
            QVERIFY(writtenDocument);
            // As many guid elements as items: an item without one would be judged by clients on
            // its title or link.
            auto written = writtenDocument->stringForXPath(QStringLiteral("count(/rss/channel/item/guid)"));
            QVERIFY(written);
            QCOMPARE(*written, QString::number(read.size()));

            // The identifiers are followed through two rounds of writing and reading, always
            // against the list from the first read. An identifier made anew at any step would
            // differ from it.
            NVLFeed* reread = readFeed(QString::fromUtf8(*first));
            QVERIFY(reread);
            QCOMPARE(guids(reread), read);
            auto second = NVLFeedXMLWriter::data(*reread, options);
            QVERIFY(second);
            NVLFeed* again = readFeed(QString::fromUtf8(*second));
            QVERIFY(again);
            QCOMPARE(guids(again), read);
            // Written from the original feed a second time, not from one read back. Equal text
            // shows that writing leaves the feed as it was and makes no new identifiers.
            auto third = NVLFeedXMLWriter::data(**feed, options);
            QVERIFY(third);
            QCOMPARE(QString::fromUtf8(*third), QString::fromUtf8(*first));
        });
    }

    // A reload starts from an empty item; a category other items still use stays in the pool.
    void prepareForReload()
    {
        m_context->performAndWait([&] {
            // The first item shares one category with the second, which spells it in lower case,
            // and has one to itself. After the reset the pool must hold only the shared one, under
            // the spelling it was first read with, and the second item must still have it.
            // Deleting all categories of the reset item would take it away from there.
            NVLFeed* feed =
                readFeed(rss(QString(), QStringLiteral("<item><title>A</title><category>Shared</category>"
                                                       "<category>Own</category><link>https://e.example/</link></item>"
                                                       "<item><title>B</title><category>shared</category></item>")));
            QVERIFY(feed);
            NVLFeedItem* item = feed->items().first();
            NVLFeedItemXMLReader::prepareForReload(*item);
            QVERIFY(item->title().isNull());
            QVERIFY(item->link().isEmpty());
            QVERIFY(item->categories().isEmpty());
            QCOMPARE(feed->itemCategories().size(), 1);
            QCOMPARE(feed->itemCategories().first()->name(), QStringLiteral("Shared"));
            QCOMPARE(feed->items().at(1)->categories().size(), 1);

            // The item emptied above is filled again, so the feed keeps the same object instead of
            // getting a new one. Emptying comes first and reading second.
            QVERIFY(NVLFeedItemXMLReader::readFromXMLElement(
                *item, parseElement(QStringLiteral("<item><title>A2</title></item>"))));
            QCOMPARE(item->title(), QStringLiteral("A2"));
            // The save comes after a category has left the pool, so it also shows that nothing in
            // the context still refers to it in a way the store would refuse.
            QVERIFY(m_context->save());
        });
    }
};

// Runs without a graphical session, since the tests need only a core application. The class is
// declared in this source file, so the generated meta-object code has to be included below it.
QTEST_GUILESS_MAIN(TestFeedXMLReader)
#include "tst_feedxmlreader.moc"

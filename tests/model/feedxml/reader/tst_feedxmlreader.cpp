#include "model/NVLLibraryObject.h"
#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"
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

using namespace nvl;

namespace {

const QString ReadFolder = QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/read/");

const QRegularExpression
    GeneratedGuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

QByteArray fixture(const QString& name)
{
    QFile file(ReadFolder + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

XMLElement parseElement(const QString& text)
{
    auto document = XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : XMLElement();
}

// Values in the dump: one line each, nil for no value, dates in UTC. A date within a few minutes
// of the test run is the "now" a new item starts with.
QString dumpValue(const QVariant& value, const QDateTime& testStart)
{
    if (!value.isValid() || value.isNull()) {
        return QStringLiteral("nil");
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
        if (value.toString().isNull()) {
            return QStringLiteral("nil");
        }
        // Unique identifiers made for items without one differ on every run.
        if (GeneratedGuid.match(value.toString()).hasMatch()) {
            return QStringLiteral("<generated>");
        }
        return u'"' + value.toString().replace(u'\\', QLatin1String("\\\\")).replace(u'\n', QLatin1String("\\n")) +
               u'"';
    case QMetaType::QUrl:
        return value.toUrl().isEmpty() ? QStringLiteral("nil") : value.toUrl().toString(QUrl::FullyEncoded);
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid()) {
            return QStringLiteral("nil");
        }
        if (qAbs(date.secsTo(testStart)) < 300) {
            return QStringLiteral("<now>");
        }
        return date.toUTC().toString(Qt::ISODate);
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        if (value.canConvert<ManagedObject*>()) {
            return value.value<ManagedObject*>() ? QStringLiteral("present") : QStringLiteral("nil");
        }
        return value.toString();
    }
}

void dumpKeys(QStringList& lines, const ManagedObject* object, const QStringList& keyPaths, const QDateTime& testStart,
              const QString& indent)
{
    for (const QString& keyPath : keyPaths) {
        lines.append(indent + keyPath + QStringLiteral(": ") + dumpValue(object->value(keyPath), testStart));
    }
}

QString categoryText(const NVLCategory* category)
{
    return dumpValue(category->name(), {}) + u'|' + dumpValue(category->domain(), {});
}

// A stable text form of what the reader made of a document.
QString dumpFeed(NVLFeed* feed, const QDateTime& testStart)
{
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
    for (const NVLWebSubHub* hub : feed->publishingSettings()->webSubHubs()) {
        lines.append(QStringLiteral("  hub: ") + dumpValue(hub->url(), {}));
    }
    for (const NVLCategory* category : feed->channel()->categories()) {
        lines.append(QStringLiteral("  channel category: ") + categoryText(category));
    }
    QStringList pool;
    for (const NVLCategory* category : feed->itemCategories()) {
        pool.append(QStringLiteral("  item category: ") + categoryText(category));
    }
    pool.sort();
    lines.append(pool);
    for (NVLFeedItem* item : feed->items()) {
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

} // namespace

class TestFeedXMLReader : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    NVLFeed* newFeed() { return m_context->insertNewObject<NVLFeed>(NVLFeed::entityName()); }

    NVLFeed* readFeed(const QString& text)
    {
        auto feed = NVLFeed::feedWithData(text.toUtf8(), m_context.get());
        if (!feed) {
            qWarning() << feed.error().debugDescription();
            return nullptr;
        }
        return *feed;
    }

    // An RSS 2.0 document with the root's declarations and the channel's content.
    static QString rss(const QString& declarations, const QString& channel)
    {
        return QStringLiteral("<rss version=\"2.0\" %1><channel><title>T</title>"
                              "<link>https://example.com/</link><description>D</description>%2</channel></rss>")
            .arg(declarations, channel);
    }

private Q_SLOTS:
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
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("Library.sqlite")), *model);
        QVERIFY(store);
        m_store = *store;
    }

    void init()
    {
        m_context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m_context->setPersistentStore(m_store);
    }

    void cleanup() { m_context.reset(); }

    // Real-world-shaped documents of each format, read and compared with their expected dumps.
    void readDocuments_data()
    {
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
        const QDateTime testStart = QDateTime::currentDateTimeUtc();
        m_context->performAndWait([&] {
            auto feed = NVLFeed::feedWithFileAtURL(QUrl::fromLocalFile(ReadFolder + document), m_context.get());
            QVERIFY2(feed, qPrintable(feed ? QString() : feed.error().debugDescription()));
            const QString dump = dumpFeed(*feed, testStart);
            const QString expectedPath = ReadFolder + document.section(u'.', 0, 0) + QStringLiteral(".dump");
            if (qEnvironmentVariableIsSet("NIVOLO_WRITE_EXPECTED_DUMPS")) {
                QFile out(expectedPath);
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(dump.toUtf8());
            }
            QFile expected(expectedPath);
            QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expectedPath));
            QCOMPARE(dump, QString::fromUtf8(expected.readAll()));
            QVERIFY(m_context->save());
        });
    }

    void readFailures_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("code");
        QTest::newRow("HTML page") << fixture(QStringLiteral("not-a-feed.html")) << NVLFeedErrorDomain
                                   << NVLFeedError::FeedElementNotFound;
        QTest::newRow("RSS without channel") << fixture(QStringLiteral("rss-without-channel.xml")) << NVLFeedErrorDomain
                                             << NVLFeedError::ChannelElementNotFound;
        QTest::newRow("not UTF-8") << QByteArray("<rss version=\"2.0\"><channel><title>Caf\xe9</title>"
                                                 "</channel></rss>")
                                   << XMLError::Domain << XMLError::ParseFailed;
        QTest::newRow("no XML at all") << QByteArray("just text") << XMLError::Domain << XMLError::ParseFailed;
        QTest::newRow("empty") << QByteArray() << XMLError::Domain << XMLError::ParseFailed;
    }

    // A failed read answers the error and leaves nothing of the new feed in the context.
    void readFailures()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, domain);
        QFETCH(int, code);
        m_context->performAndWait([&] {
            auto feed = NVLFeed::feedWithData(data, m_context.get());
            QVERIFY(!feed);
            QCOMPARE(feed.error().domain(), domain);
            QCOMPARE(feed.error().code(), code);
            QVERIFY(!feed.error().localizedDescription().isEmpty());
            QVERIFY(m_context->insertedObjects().isEmpty());
        });
    }

    void readFailureTexts()
    {
        m_context->performAndWait([&] {
            auto html = NVLFeed::feedWithData(fixture(QStringLiteral("not-a-feed.html")), m_context.get());
            QCOMPARE(html.error().localizedDescription(), QStringLiteral("Unable to find the \"feed\" tag."));
            auto orphan = NVLFeed::feedWithData(fixture(QStringLiteral("rss-without-channel.xml")), m_context.get());
            QCOMPARE(orphan.error().localizedDescription(), QStringLiteral("Unable to find the \"channel\" tag."));
            // The RSS step on its own, given a document without an RSS root.
            NVLFeed* feed = newFeed();
            auto atom = XMLDocument::fromData(fixture(QStringLiteral("blog-atom.xml")));
            QVERIFY(atom);
            auto read = feed->readChannelFromDocument(*atom);
            QVERIFY(!read);
            QCOMPARE(read.error().code(), NVLFeedError::RSSElementNotFound);
            QCOMPARE(read.error().localizedDescription(), QStringLiteral("Unable to find the \"rss\" tag."));

            auto missing = NVLFeed::feedWithFileAtURL(
                QUrl::fromLocalFile(m_directory.filePath(QStringLiteral("missing.xml"))), m_context.get());
            QVERIFY(!missing);
        });
    }

    // Switches follow the prefixes the root declares, whatever URI they are bound to, and the
    // prefixes of channel elements; the feed type follows the switches.
    void extensionSwitches_data()
    {
        QTest::addColumn<QString>("declarations");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("switchesOn");
        QTest::addColumn<qint64>("feedType");
        const QString itunes = QStringLiteral("xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"");
        const QString content = QStringLiteral("xmlns:content=\"http://purl.org/rss/1.0/modules/content/\"");
        const QString sparkle = QStringLiteral("xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"");
        QTest::newRow("none") << QString() << QString() << QString() << qint64(0);
        QTest::newRow("itunes and content")
            << itunes + u' ' + content << QString() << QStringLiteral("usePodcastsExtension") << qint64(1);
        QTest::newRow("itunes, content and sparkle")
            << itunes + u' ' + content + u' ' + sparkle << QString()
            << QStringLiteral("usePodcastsExtension,useSparkleExtension") << qint64(1);
        QTest::newRow("only sparkle") << sparkle << QString() << QStringLiteral("useSparkleExtension") << qint64(2);
        QTest::newRow("prefix bound to another URI")
            << QStringLiteral("xmlns:dc=\"urn:not-dublin-core\" xmlns:media=\"urn:x\" xmlns:psc=\"urn:y\" "
                              "xmlns:spotify=\"urn:z\" xmlns:podcast=\"urn:w\"")
            << QString()
            << QStringLiteral("useDublinCoreExtension,useMediaExtension,useSpotifyExtension,usePodloveExtension,"
                              "usePodcastIndexExtension")
            << qint64(1);
        QTest::newRow("itunes declared on the channel")
            << QString()
            << QStringLiteral("<itunes:author xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">A"
                              "</itunes:author>")
            << QStringLiteral("usePodcastsExtension") << qint64(1);
        QTest::newRow("podcasts vocabulary under another prefix")
            << QStringLiteral("xmlns:it=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"")
            << QStringLiteral("<it:author>A</it:author>") << QString() << qint64(0);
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

    // The source URL comes from the last qualifying self link or original link, only on the web.
    void sourceAddress_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("sourceURL");
        const QString declarations = QStringLiteral("xmlns:atom=\"http://www.w3.org/2005/Atom\"");
        QTest::newRow("RSS self link")
            << QStringLiteral(
                   "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"https://example.com/feed.xml\"/>")
            << QStringLiteral("https://example.com/feed.xml");
        QTest::newRow("Atom-typed self link")
            << QStringLiteral(
                   "<atom:link rel=\"self\" type=\"application/atom+xml\" href=\"https://example.com/atom.xml\"/>")
            << QString();
        QTest::newRow("atom10 prefix") << QStringLiteral(
                                              "<atom10:link xmlns:atom10=\"http://www.w3.org/2005/Atom\" rel=\"self\" "
                                              "type=\"application/rss+xml\" href=\"http://example.com/rss\"/>")
                                       << QStringLiteral("http://example.com/rss");
        QTest::newRow("original link after the self link")
            << QStringLiteral("<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"https://a.example/\"/>"
                              "<feedburner:origLink xmlns:feedburner=\"urn:fb\">https://b.example/feed"
                              "</feedburner:origLink>")
            << QStringLiteral("https://b.example/feed");
        QTest::newRow("file self link ignored")
            << QStringLiteral("<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"file:///etc/passwd\"/>")
            << QString();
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
            QCOMPARE(feed->settings()->sourceURL().toString(), sourceURL);
        });
    }

    void atomSelfLinkOutsideTheWebDropped()
    {
        m_context->performAndWait([&] {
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
            NVLFeed* feed = readFeed(
                QStringLiteral("<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.xsl\"?>"
                               "<?xml-stylesheet type=\"text/css\"?><?xml-stylesheet type='text/css' href='b.css'?>") +
                rss(QString(), QString()));
            QVERIFY(feed);
            const QList<NVLFeedXMLStylesheet*> stylesheets = feed->stylesheets();
            QCOMPARE(stylesheets.size(), 2);
            QCOMPARE(stylesheets.at(0)->href(), QStringLiteral("a.xsl"));
            QVERIFY(stylesheets.at(0)->type().isNull());
            QCOMPARE(stylesheets.at(1)->href(), QStringLiteral("b.css"));
            QCOMPARE(stylesheets.at(1)->type(), QStringLiteral("text/css"));
            QVERIFY(feed->channel()->viewSettings()->showStylesheets());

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
        const QVariant nil;
        QTest::newRow("guid without attribute")
            << false << QStringLiteral("<guid>g</guid>") << QStringLiteral("guidIsPermaLink") << QVariant(false);
        QTest::newRow("guid isPermaLink TRUE") << false << QStringLiteral("<guid isPermaLink=\"TRUE\">g</guid>")
                                               << QStringLiteral("guidIsPermaLink") << QVariant(false);
        QTest::newRow("guid isPermaLink true")
            << false << QStringLiteral("<guid isPermaLink=\"true\">https://e.example/1</guid>")
            << QStringLiteral("guidIsPermaLink") << QVariant(true);
        QTest::newRow("link trimmed") << false << QStringLiteral("<link>\n   https://e.example/a  \n</link>")
                                      << QStringLiteral("link")
                                      << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        QTest::newRow("empty link keeps the earlier one")
            << false << QStringLiteral("<link>https://e.example/a</link><link>  </link>") << QStringLiteral("link")
            << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        QTest::newRow("original link") << false
                                       << QStringLiteral("<link>https://e.example/a</link><feedburner:origLink "
                                                         "xmlns:feedburner=\"urn:f\">https://e.example/o"
                                                         "</feedburner:origLink>")
                                       << QStringLiteral("link")
                                       << QVariant(QUrl(QStringLiteral("https://e.example/o")));
        QTest::newRow("comments") << false << QStringLiteral("<comments>https://e.example/c</comments>")
                                  << QStringLiteral("comments")
                                  << QVariant(QUrl(QStringLiteral("https://e.example/c")));
        QTest::newRow("unreadable date") << false << QStringLiteral("<pubDate>yesterday</pubDate>")
                                         << QStringLiteral("pubDate") << nil;
        QTest::newRow("RFC 822 date") << false << QStringLiteral("<pubDate>Tue, 03 Jun 2025 14:05:09 +0200</pubDate>")
                                      << QStringLiteral("pubDate")
                                      << QVariant(QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc()));
        QTest::newRow("source") << false << QStringLiteral("<source url=\"https://s.example/f\">S</source>")
                                << QStringLiteral("sourceURL") << QVariant(QUrl(QStringLiteral("https://s.example/f")));
        QTest::newRow("dc:creator") << false << QStringLiteral("<dc:creator xmlns:dc=\"urn:dc\">C</dc:creator>")
                                    << QStringLiteral("dublinCoreAttributes.creator") << QVariant(QStringLiteral("C"));
        QTest::newRow("unknown element does not stop reading")
            << false << QStringLiteral("<foo>bar</foo><title>After</title>") << QStringLiteral("title")
            << QVariant(QStringLiteral("After"));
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
        QTest::newRow("description after content wins")
            << true
            << QStringLiteral("<content:encoded xmlns:content=\"urn:c\">Content</content:encoded>"
                              "<description>Later</description>")
            << QStringLiteral("descriptionText") << QVariant(QStringLiteral("Later"));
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
            feed->settings()->setUsePodcastsExtension(podcasts);
            auto read = NVLFeedItem::feedItemFromXMLElement(
                parseElement(QStringLiteral("<item>") + item + QStringLiteral("</item>")), feed);
            QVERIFY(read);
            const QVariant value = (*read)->value(key);
            if (expected.isNull()) {
                QVERIFY2(value.isNull() || !value.toDateTime().isValid(), qPrintable(value.toString()));
            } else {
                QCOMPARE(value, expected);
            }
            QCOMPARE(feed->items(), QList<NVLFeedItem*>({*read}));
        });
    }

    void itemsGetPositionsAndShareCategories()
    {
        m_context->performAndWait([&] {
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
                QCOMPARE(items.at(index)->itemOrder(), index);
            }
            QCOMPARE(items.at(0)->categories().size(), 2);
            QCOMPARE(items.at(1)->categories().size(), 1);
            // Same text (ignoring case) and domain: one object of the pool.
            QCOMPARE(items.at(1)->categories().first(), items.at(0)->categories().first());
            QVERIFY(items.at(2)->categories().first() != items.at(0)->categories().first());
            QCOMPARE(feed->itemCategories().size(), 3);
            QCOMPARE(items.at(0)->categories().at(1)->name(), QStringLiteral("Local"));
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
            << QVariant(QUrl());
        QTest::newRow("link with HTML type")
            << QStringLiteral("<link href=\"https://e.example/a\" type=\"text/html\"/>") << QStringLiteral("link")
            << QVariant(QUrl(QStringLiteral("https://e.example/a")));
        QTest::newRow("tag id is no permanent link")
            << QStringLiteral("<id>tag:e.example,2025:1</id>") << QStringLiteral("guidIsPermaLink") << QVariant(false);
        QTest::newRow("https id is a permanent link")
            << QStringLiteral("<id>https://e.example/1</id>") << QStringLiteral("guidIsPermaLink") << QVariant(true);
        QTest::newRow("summary is not read")
            << QStringLiteral("<summary>S</summary>") << QStringLiteral("descriptionText") << QVariant(QString());
        QTest::newRow("published date") << QStringLiteral("<published>2025-05-20T17:40:00+02:00</published>"
                                                          "<updated>2026-01-01T00:00:00Z</updated>")
                                        << QStringLiteral("pubDate")
                                        << QVariant(QDateTime(QDate(2025, 5, 20), QTime(15, 40), QTimeZone::utc()));
        QTest::newRow("enclosure link needs a length")
            << QStringLiteral("<link rel=\"enclosure\" type=\"audio/mpeg\" href=\"https://e.example/a.mp3\"/>")
            << QStringLiteral("enclosure.type") << QVariant(QString());
    }

    void atomEntries()
    {
        QFETCH(QString, entry);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        m_context->performAndWait([&] {
            NVLFeed* feed = newFeed();
            auto read = NVLFeedItem::feedItemFromAtomEntry(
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
            NVLFeed* reread = readFeed(QString::fromUtf8(*first));
            QVERIFY(reread);
            QCOMPARE(reread->items().size(), original->items().size());
            auto second = NVLFeedXMLWriter::data(*reread, options);
            QVERIFY(second);
            QCOMPARE(QString::fromUtf8(*second), QString::fromUtf8(*first));
        });
    }

    // A reload starts from an empty item; a category other items still use stays in the pool.
    void prepareForReload()
    {
        m_context->performAndWait([&] {
            NVLFeed* feed =
                readFeed(rss(QString(), QStringLiteral("<item><title>A</title><category>Shared</category>"
                                                       "<category>Own</category><link>https://e.example/</link></item>"
                                                       "<item><title>B</title><category>shared</category></item>")));
            QVERIFY(feed);
            NVLFeedItem* item = feed->items().first();
            item->prepareForReload();
            QVERIFY(item->title().isNull());
            QVERIFY(item->link().isEmpty());
            QVERIFY(item->categories().isEmpty());
            QCOMPARE(feed->itemCategories().size(), 1);
            QCOMPARE(feed->itemCategories().first()->name(), QStringLiteral("Shared"));
            QCOMPARE(feed->items().at(1)->categories().size(), 1);

            QVERIFY(item->readFromXMLElement(parseElement(QStringLiteral("<item><title>A2</title></item>"))));
            QCOMPARE(item->title(), QStringLiteral("A2"));
            QVERIFY(m_context->save());
        });
    }
};

QTEST_GUILESS_MAIN(TestFeedXMLReader)
#include "tst_feedxmlreader.moc"

/*
 * Exercises reading a document again into an NVLFeed that was read before. A test builds the
 * document as bytes, with rssDocument(), a fixture or a lambda, reads it with readFeed(), then
 * hands changed bytes to NVLFeedXMLReloader and compares titles, guids and object ids. The ids
 * tell an item updated in place from one deleted and made anew, and itemsInContext() finds items
 * that left the list without being deleted. init() gives each test its own store and context, so
 * counts start from zero. Tests save before they take ids or roll back, since both refer to the
 * stored state.
 */
#include "../../LibraryTestFixture.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastIndexChannelAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLReader.h"
#include "model/feedxml/NVLFeedXMLReloader.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"

#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/xml/XMLDocument.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using namespace nvl;

namespace {

// Both strings go into the markup unescaped, so they must already be valid XML text.
struct Entry {
    QString guid; // empty: no guid element
    QString title;
};

// An RSS 2.0 document with the given items and optional head parts.
QByteArray rssDocument(const QList<Entry>& entries, const QString& head = {}, const QString& channelExtras = {})
{
    // The head lands between the XML declaration and the root element, where stylesheet
    // instructions belong; channelExtras lands inside the channel, ahead of the items.
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + head +
                   QStringLiteral("<rss version=\"2.0\" xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel>"
                                  "<title>Reloaded</title><link>https://example.com/</link>"
                                  "<description>A feed</description>") +
                   channelExtras;
    for (const Entry& entry : entries) {
        text += QStringLiteral("<item><title>%1</title>").arg(entry.title);
        // {"x", "X1"} gives a title X1 and a guid x. An empty guid leaves the whole element out
        // instead of writing an empty one, so the reader has to make a guid itself.
        if (!entry.guid.isEmpty()) {
            text += QStringLiteral("<guid isPermaLink=\"false\">%1</guid>").arg(entry.guid);
        }
        text += QStringLiteral("</item>");
    }
    return (text + QStringLiteral("</channel></rss>")).toUtf8();
}

// A document of the reader's fixtures.
QByteArray fixture(const char* name)
{
    // A file that cannot be opened gives an empty array and no message of its own.
    QFile file(QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/faults/") + QLatin1StringView(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The text at the XPath of the document the feed writes (an export).
QString writtenText(NVLFeed* feed, const QString& xpath)
{
    // The fallback texts stand where the value would be, so a failed comparison shows which step
    // gave out: writing, parsing or the XPath.
    auto data = NVLFeedXMLWriter::data(*feed);
    if (!data) {
        return QStringLiteral("not written");
    }
    auto document = XMLDocument::fromData(*data);
    if (!document) {
        return QStringLiteral("not XML");
    }
    auto text = document->stringForXPath(xpath);
    return text ? *text : QStringLiteral("no such text");
}

// In list order with repeats kept, so a comparison also checks the order and the number of items.
QStringList guids(const NVLFeed* feed)
{
    QStringList result;
    for (const NVLFeedItem* item : feed->items()) {
        result.append(item->guid());
    }
    return result;
}

// Entries that share a guid are given different titles in these tests, so the titles tell them
// apart where guids() could not.
QStringList titles(const NVLFeed* feed)
{
    QStringList result;
    for (const NVLFeedItem* item : feed->items()) {
        result.append(item->title());
    }
    return result;
}

// Of several items with one guid the last in the list wins, so this suits feeds whose guids
// differ. Drafts are in it too, under their own guids.
QHash<QString, ManagedObjectID> idsByGuid(const NVLFeed* feed)
{
    QHash<QString, ManagedObjectID> ids;
    for (const NVLFeedItem* item : feed->items()) {
        ids.insert(item->guid(), item->objectID());
    }
    return ids;
}

} // namespace

class TestFeedReload final : public QObject {
    Q_OBJECT

private:
    LibraryTestFixture m_fixture;
    // Declared before the context, so that the context is destroyed first even if cleanup() has
    // not done it.
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    // Inserts the feed into m_context and returns null when the reader refuses the document,
    // dropping the error. The object lives in the context, so the pointer must not be used once
    // cleanup() has run.
    NVLFeed* readFeed(const QByteArray& document)
    {
        auto feed = NVLFeedXMLReader::feedWithData(document, m_context.get());
        return feed ? *feed : nullptr;
    }

    // Every item of the context, whether or not a feed lists it.
    qsizetype itemsInContext()
    {
        // Fetches by entity rather than through a feed, so an item that was unlinked but not
        // deleted still counts. A failed fetch gives -1, which matches no expected count.
        FetchRequest request(NVLFeedItem::entityName());
        auto fetched = m_context->fetch(request);
        return fetched ? fetched->size() : -1;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }

    void init()
    {
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
        m_context = LibraryTestFixture::newMainContext(m_store);
    }

    void cleanup()
    {
        // The context goes before the store it works on.
        m_context.reset();
        m_store.reset();
    }

    // Changed, new, removed and reordered items, with drafts kept on top.
    void mergesItemsByGuid()
    {
        NVLFeed* feed = readFeed(rssDocument({{"a", "A"}, {"b", "B"}, {"c", "C"}, {"d", "D"}}));
        QVERIFY(feed);
        // The new item goes on top of the list, so B moves from index 1 to index 2.
        NVLFeedItem* draft = feed->addNewItemAsDraft(true);
        draft->setTitle(QStringLiteral("Draft"));
        // A local change to B, which the reload has to overwrite with the document's title.
        feed->items()[2]->setTitle(QStringLiteral("B edited here"));
        QVERIFY(m_context->save());
        // Taken after the save, so the ids compared below are those of stored objects.
        const auto before = idsByGuid(feed);

        // c goes, b changes, d moves to the top, e is new.
        auto reloaded = NVLFeedXMLReloader::reloadFromData(
            *feed, rssDocument({{"d", "D"}, {"a", "A"}, {"e", "E new"}, {"b", "B changed"}}));
        QVERIFY2(reloaded, reloaded ? "" : qPrintable(reloaded.error().debugDescription()));
        // The draft stands first although the document does not know it; behind it the items
        // follow the document's order.
        QCOMPARE(titles(feed), (QStringList{"Draft", "D", "A", "E new", "B changed"}));
        const auto after = idsByGuid(feed);
        for (const QString& guid : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("d")}) {
            QCOMPARE(after.value(guid), before.value(guid)); // the same objects, read again
        }
        QVERIFY(!after.contains(QStringLiteral("c")));
        // The draft and the four items of the document: c was deleted, not just taken off the
        // list.
        QCOMPARE(itemsInContext(), 5);
        // itemOrder is renumbered from 0 to 4 along the list, the draft included.
        for (qsizetype index = 0; index < feed->items().size(); ++index) {
            QCOMPARE(feed->items()[index]->itemOrder(), index);
        }
        QVERIFY(m_context->save());

        // A document without items keeps only the drafts.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, rssDocument({})));
        QCOMPARE(titles(feed), QStringList{"Draft"});
        QCOMPARE(itemsInContext(), 1);
    }

    // A guid the document repeats, or the feed holds twice, leaves neither a doubled entry in the
    // list nor an item outside it.
    void repeatedGuids()
    {
        // A first read takes repeated guids as they come: two items share x.
        NVLFeed* feed = readFeed(rssDocument({{"x", "X1"}, {"x", "X2"}, {"y", "Y"}}));
        QVERIFY(feed);
        QCOMPARE(titles(feed), (QStringList{"X1", "X2", "Y"}));

        // With x twice on both sides, matching by guid alone could give one object two places in
        // the list and leave the second x outside it. Three titles and three items show that
        // neither happened.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, rssDocument({{"x", "X1"}, {"x", "X2"}, {"y", "Y"}})));
        QCOMPARE(titles(feed), (QStringList{"X1", "X2", "Y"}));
        QCOMPARE(itemsInContext(), 3);

        // Now the feed holds x twice and the document once: the surplus x is deleted, which leaves
        // two items.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, rssDocument({{"y", "Y"}, {"x", "X only"}})));
        QCOMPARE(titles(feed), (QStringList{"Y", "X only"}));
        QCOMPARE(itemsInContext(), 2);

        // One x in the feed and three in the document: y goes, and the three elements get three
        // separate items.
        QVERIFY(
            NVLFeedXMLReloader::reloadFromData(*feed, rssDocument({{"x", "X"}, {"x", "X again"}, {"x", "X thrice"}})));
        QCOMPARE(titles(feed), (QStringList{"X", "X again", "X thrice"}));
        QCOMPARE(itemsInContext(), 3);
        QVERIFY(m_context->save());
    }

    // Both documents are the same, yet the object id changes: an item whose element has no guid is
    // made anew instead of being matched with the earlier one. The count of 1 shows that the old
    // item was deleted.
    void itemsWithoutGuidAreReplaced()
    {
        NVLFeed* feed = readFeed(rssDocument({{{}, "No guid"}}));
        QVERIFY(feed);
        QVERIFY(m_context->save());
        const ManagedObjectID first = feed->items().first()->objectID();
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, rssDocument({{{}, "No guid"}})));
        QCOMPARE(titles(feed), QStringList{"No guid"});
        QVERIFY(feed->items().first()->objectID() != first);
        QCOMPARE(itemsInContext(), 1);
        QVERIFY(m_context->save());
    }

    // An item without a guid is replaced at every reload, by one that carries the guid the element
    // gave it the first time: a client reading the republished feed sees no new episode.
    void guidlessItemsKeepTheirGuids()
    {
        const QByteArray document = fixture("guidless-episodes.xml");
        NVLFeed* feed = readFeed(document);
        QVERIFY(feed);
        // The first of the six items brings its own guid; the other five get one from the reader,
        // which is why the pattern is checked from index 1 on.
        const QStringList read = guids(feed);
        QCOMPARE(read.size(), 6);
        QCOMPARE(read.first(), QStringLiteral("guidless-own"));
        // Upper-case hexadecimal digits in groups of 8, 4, 4, 4 and 12; a lower-case UUID would
        // fail.
        static const QRegularExpression UUID(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$"));
        for (const QString& guid : read.mid(1)) {
            QVERIFY2(UUID.match(guid).hasMatch(), qPrintable(guid));
        }
        // Two elements naming the same episode are still two items.
        QCOMPARE(QSet<QString>(read.cbegin(), read.cend()).size(), read.size());
        QVERIFY(m_context->save());

        // The second round reloads items that were themselves replacements, so the guids have to
        // hold beyond the first reload.
        for (int reload = 1; reload <= 2; ++reload) {
            // Ids from before the reload: the item with its own guid must keep its object, while
            // its neighbour must get a new object under the same guid.
            const ManagedObjectID ownID = feed->items().first()->objectID();
            const ManagedObjectID replacedID = feed->items().at(1)->objectID();
            QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, document));
            QCOMPARE(guids(feed), read);
            QCOMPARE(feed->items().first()->objectID(), ownID);
            QVERIFY(feed->items().at(1)->objectID() != replacedID);
            QCOMPARE(itemsInContext(), 6);
            QVERIFY(m_context->save());
        }
        // XPath counts from 1, so item[2] is the feed's item at index 1.
        QCOMPARE(writtenText(feed, QStringLiteral("string(/rss/channel/item[2]/guid)")), read.at(1));

        // A new episode ahead of them leaves their guids as they were; the same elements read
        // into another feed give the same guids.
        QByteArray withNewEpisode = document;
        // Inserted before the first item, so the episodes move down by one: the old index 0 is now
        // at 1, and the old 1 to 5 are at 2 to 6.
        withNewEpisode.insert(withNewEpisode.indexOf("<item>"),
                              "<item><title>New</title><link>https://guidless.example.org/4</link></item>");
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, withNewEpisode));
        QCOMPARE(guids(feed).mid(1, 1), read.mid(0, 1));
        QCOMPARE(guids(feed).mid(2), read.mid(1));
        // A second feed with items of its own, so equal guids point to the element's content as
        // their source. From here on itemsInContext() would count the items of both feeds.
        NVLFeed* other = readFeed(document);
        QVERIFY(other);
        QCOMPARE(guids(other), read);

        // Items made in the program keep random guids.
        NVLFeedItem* draft = feed->addNewItemAsDraft(true);
        // A draft's guid has the same UUID form, so the form does not tell the two kinds apart;
        // the value has to differ from those the elements gave.
        QVERIFY(!read.contains(draft->guid()));
        QVERIFY(UUID.match(draft->guid()).hasMatch());
    }

    // The measurement switch follows the source at every reload: on only while every enclosure
    // the source gives carries the prefix.
    void measurementPrefixFollowsTheSource()
    {
        const QString writtenURL = QStringLiteral("string(/rss/channel/item[1]/enclosure/@url)");
        const QString measured =
            QStringLiteral("https://dts.podtrac.com/redirect.mp3/media.counted.example.org/ep1.mp3");
        // The prefixed form holds this address without its scheme: the host follows directly after
        // the prefix's path.
        const QString plain = QStringLiteral("https://media.counted.example.org/ep1.mp3");
        // The reader takes the prefix off the stored address and turns the switch on instead, and
        // the writer puts it back. A prefix left in the stored address would go out twice.
        NVLFeed* feed = readFeed(fixture("measurement-prefix.xml"));
        QVERIFY(feed);
        // Taken once and asked again after each reload below, so the test relies on the reload
        // updating this settings object in place.
        NVLFeedPublishingSettings* publishing = feed->publishingSettings();
        QVERIFY(publishing->enablePodTracRedirects());
        QCOMPARE(feed->items().first()->enclosure()->url().toString(), plain);
        QVERIFY(m_context->save());

        // Read again while the feed measures: the prefix comes off once, not twice, and stays on.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, fixture("measurement-prefix.xml")));
        QVERIFY(publishing->enablePodTracRedirects());
        QCOMPARE(feed->items().first()->enclosure()->url().toString(), plain);
        QCOMPARE(writtenText(feed, writtenURL), measured);
        QVERIFY(m_context->save());

        // The source dropped it: so does the feed, and a new plain enclosure goes out plain.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, fixture("measurement-prefix-dropped.xml")));
        QVERIFY(!publishing->enablePodTracRedirects());
        QCOMPARE(writtenText(feed, writtenURL), plain);
        QVERIFY(m_context->save());

        // Measured again.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, fixture("measurement-prefix.xml")));
        QVERIFY(publishing->enablePodTracRedirects());
        QCOMPARE(feed->items().first()->enclosure()->url().toString(), plain);
        QCOMPARE(writtenText(feed, writtenURL), measured);

        // Only some measured: each URL as the source writes it.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, fixture("measurement-prefix-on-some.xml")));
        // With the switch off the writer adds nothing, so a prefix in the source has to stay part
        // of the stored address or it would be lost on writing.
        QVERIFY(!publishing->enablePodTracRedirects());
        QCOMPARE(writtenText(feed, writtenURL),
                 QStringLiteral("https://dts.podtrac.com/redirect.mp3/media.partly.example.org/ep2.mp3"));
        QCOMPARE(writtenText(feed, QStringLiteral("string(/rss/channel/item[2]/enclosure/@url)")),
                 QStringLiteral("https://media.partly.example.org/ep1.mp3?source=rss"));

        // A source without enclosures tells nothing: the switch stays.
        publishing->setEnablePodTracRedirects(true);
        // The reload before this one left the switch off, so it is turned on by hand first;
        // otherwise a reload that turned it off would look the same as one that left it alone.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, rssDocument({{"a", "A"}})));
        QVERIFY(publishing->enablePodTracRedirects());
        QVERIFY(m_context->save());
    }

    // An Atom podcast's channel extensions are read again at every reload, as an RSS channel's: a
    // locked feed stays locked, one the source unlocked is unlocked; its hubs stay as they are.
    void atomChannelExtensions()
    {
        const QByteArray locked = fixture("atom-locked-podcast.xml");
        NVLFeed* feed = readFeed(locked);
        QVERIFY(feed);
        QVERIFY(feed->settings()->usePodcastsExtension());
        QVERIFY(feed->settings()->usePodcastIndexExtension());
        QVERIFY(feed->podcastIndexAttributes()->locked());
        // The hub is added in the program, not read, so the count after each reload shows that
        // reloading this Atom document does not clear the hubs.
        auto* hub = m_context->insertNewObject<NVLWebSubHub>(NVLWebSubHub::entityName());
        hub->setUrl(QUrl(QStringLiteral("https://hub.example.net/")));
        feed->publishingSettings()->addWebSubHubsObject(hub);
        QVERIFY(m_context->save());

        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, locked));
        QVERIFY(feed->podcastIndexAttributes()->locked());
        QCOMPARE(feed->podcastAttributes()->imageURL(), QUrl(QStringLiteral("https://locked.example.net/artwork.jpg")));
        QCOMPARE(feed->podcastAttributes()->categories().size(), 1);
        // name() compares the prefixed name as text, so the query needs no namespace binding. The
        // path starts at rss because the writer produces RSS for a feed read from Atom too.
        QCOMPARE(writtenText(feed, QStringLiteral("string(/rss/channel/*[name()='podcast:locked'])")),
                 QStringLiteral("yes"));
        QCOMPARE(feed->publishingSettings()->webSubHubs().size(), 1);
        QVERIFY(m_context->save());

        QByteArray unlocked = locked;
        // The markup around the value keeps the replacement to this one element.
        unlocked.replace(">yes</podcast:locked>", ">no</podcast:locked>");
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, unlocked));
        QVERIFY(!feed->podcastIndexAttributes()->locked());
        QCOMPARE(writtenText(feed, QStringLiteral("string(/rss/channel/*[name()='podcast:locked'])")),
                 QStringLiteral("no"));
        QCOMPARE(feed->publishingSettings()->webSubHubs().size(), 1);
        QVERIFY(m_context->save());
    }

    // Stylesheets and hubs that the new document still names keep their objects, those it drops
    // go, and new ones are added.
    void stylesheetsAndHubs()
    {
        const QString hubs = QStringLiteral("<atom:link rel=\"hub\" href=\"https://hub.one/\"/>"
                                            "<atom:link rel=\"hub\" href=\"https://hub.two/\"/>");
        NVLFeed* feed = readFeed(
            rssDocument({{"a", "A"}},
                        QStringLiteral("<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\" media=\"screen\"?>"
                                       "<?xml-stylesheet type=\"text/css\" href=\"gone.css\"?>"),
                        hubs));
        QVERIFY(feed);
        QCOMPARE(feed->stylesheets().size(), 2);
        QCOMPARE(feed->publishingSettings()->webSubHubs().size(), 2);
        QVERIFY(m_context->save());
        const ManagedObjectID styleID = feed->stylesheets().first()->objectID();
        ManagedObjectID hubOneID;
        for (const NVLWebSubHub* hub : feed->publishingSettings()->webSubHubs()) {
            if (hub->url().host() == QLatin1String("hub.one")) {
                hubOneID = hub->objectID();
            }
        }

        auto reloaded = NVLFeedXMLReloader::reloadFromData(
            *feed,
            rssDocument({{"a", "A"}},
                        QStringLiteral("<?xml-stylesheet type=\"text/css\" media=\"print\"?>"
                                       "<?xml-stylesheet type=\"text/xsl\" href=\"style.xsl\" media=\"print\"?>"),
                        QStringLiteral("<atom:link rel=\"hub\" href=\"https://hub.one/\"/>"
                                       "<atom:link rel=\"hub\" href=\"https://hub.three/\"/>")));
        QVERIFY(reloaded);
        // The first instruction has no href and gives no stylesheet, gone.css is dropped and
        // style.xsl stays, so one is left.
        QCOMPARE(feed->stylesheets().size(), 1);
        QCOMPARE(feed->stylesheets().first()->objectID(), styleID);
        // The object is kept but its value is read again: media goes from screen to print.
        QCOMPARE(feed->stylesheets().first()->media(), QStringLiteral("print"));
        QStringList hosts;
        for (const NVLWebSubHub* hub : feed->publishingSettings()->webSubHubs()) {
            hosts.append(hub->url().host());
            if (hub->url().host() == QLatin1String("hub.one")) {
                QCOMPARE(hub->objectID(), hubOneID);
            }
        }
        // hub.two is gone and hub.three is new. The comparison also fixes the order of the hubs.
        QCOMPARE(hosts, (QStringList{"hub.one", "hub.three"}));
        QVERIFY(m_context->save());
    }

    // The other two formats go through the same merge: Atom entries are matched by their id, the
    // RSS 1.0 items by the guid they carry here.
    void atomAndRSS1()
    {
        // One arg() call fills both %1, so an entry's title equals its id and titles() shows which
        // entries are there.
        const auto atom = [](const QStringList& ids) {
            QString text = QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom</title>"
                                          "<id>urn:feed</id><updated>2024-01-01T00:00:00Z</updated>");
            for (const QString& id : ids) {
                text += QStringLiteral("<entry><id>%1</id><title>%1</title><updated>2024-01-01T00:00:00Z</updated>"
                                       "</entry>")
                            .arg(id);
            }
            return (text + QStringLiteral("</feed>")).toUtf8();
        };
        NVLFeed* feed = readFeed(atom({"urn:1", "urn:2"}));
        QVERIFY(feed);
        QVERIFY(m_context->save());
        const ManagedObjectID second = feed->items()[1]->objectID();
        // urn:1 gives way to urn:3, while urn:2 keeps both its place and its object.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*feed, atom({"urn:3", "urn:2"})));
        QCOMPARE(titles(feed), (QStringList{"urn:3", "urn:2"}));
        QCOMPARE(feed->items()[1]->objectID(), second);

        // In RSS 1.0 the items stand beside the channel, not inside it, so the reader has to look
        // for them under the root.
        const auto rdf = [](const QStringList& links) {
            QString text = QStringLiteral("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                                          "xmlns=\"http://purl.org/rss/1.0/\"><channel><title>RDF</title>"
                                          "<link>https://example.com/</link><description>d</description></channel>");
            for (const QString& link : links) {
                text += QStringLiteral("<item><title>%1</title><link>https://example.com/%1</link>"
                                       "<guid>%1</guid></item>")
                            .arg(link);
            }
            return (text + QStringLiteral("</rdf:RDF>")).toUtf8();
        };
        NVLFeed* rss1 = readFeed(rdf({"one", "two"}));
        QVERIFY(rss1);
        // one is dropped, two moves to the front and three is added.
        QVERIFY(NVLFeedXMLReloader::reloadFromData(*rss1, rdf({"two", "three"})));
        QCOMPARE(titles(rss1), (QStringList{"two", "three"}));
    }

    void refusedDocuments_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<int>("code"); // 0: any error
        QTest::newRow("HTML page") << QByteArray("<html><head><title>x</title></head><body>hi</body></html>") << 10004;
        QTest::newRow("rss without channel") << QByteArray("<rss version=\"2.0\"></rss>") << 10002;
        QTest::newRow("not XML") << QByteArray("\xff\xfe not text") << 0;
    }

    void refusedDocuments()
    {
        QFETCH(QByteArray, document);
        QFETCH(int, code);
        NVLFeed* feed = readFeed(rssDocument({{"a", "A"}}));
        QVERIFY(feed);
        // rollback() returns to the last save; without this one the feed itself would be an
        // unsaved insertion.
        QVERIFY(m_context->save());
        auto reloaded = NVLFeedXMLReloader::reloadFromData(*feed, document);
        QVERIFY(!reloaded);
        // 0 skips the comparison, so the row that is not XML asks for an error but for no
        // particular code.
        if (code) {
            QCOMPARE(reloaded.error().code(), code);
        }
        // The titles are compared after the rollback, so whatever the refused reload did to the
        // context before it failed is undone first.
        m_context->rollback();
        QCOMPARE(titles(feed), QStringList{"A"});
    }
};

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestFeedReload)
#include "tst_feedreload.moc"

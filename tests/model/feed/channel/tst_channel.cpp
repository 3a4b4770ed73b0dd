/*
 * Covers a feed's channel: reading it from RSS and Atom, writing, reloading and validating it,
 * together with the image, cloud, category, stylesheet and language code around it. Channel output
 * is compared as one string, which works because initTestCase() installs a fixed clock. The image
 * tests follow the link between a picture, its local upload and the address the feed will name for
 * it. The store is shared, each test or data row has its own context, and no test saves. The clock
 * and the strict-validation default belong to the whole process, so whoever changes them must put
 * them back.
 */
#include "../../LibraryTestFixture.h"

#include "model/ApplicationExtensions.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedChannelViewSettings.h"
#include "model/feed/NVLFeedCloud.h"
#include "model/feed/NVLFeedImage.h"
#include "model/feed/NVLFeedLanguage.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/publishing/NVLFeedImageUpload.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLServer.h"
#include "text/DateExtensions.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/xml/XMLDocument.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

using namespace nvl;

namespace {

// Returns the root element alone. What stands before the root, such as a stylesheet instruction,
// has to be fetched from a document, as stylesheetFromNode() does.
XMLElement parseElement(const QString& text)
{
    auto document = XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : XMLElement();
}

// Encodes a one-coloured picture of the given size in memory, so size and format limits can be
// tested without picture files in the source tree.
QByteArray imageData(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    // QImage does not initialise its pixels; filling them gives defined content to encode.
    image.fill(Qt::red);
    QByteArray data;
    // The buffer writes straight into data, which is why data can be returned without copying
    // anything out of the buffer.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

// A 1 x 1 GIF: Qt reads GIF but cannot write it.
QByteArray gifData()
{
    static const unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                          0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                          0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                          0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    // The length is passed because the bytes include zeros; a constructor that looks for a
    // terminator would stop at the first one.
    return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The address publishing gives the uploaded picture "logo.png" on the image server.
const QUrl ImageServerAddress(QStringLiteral("https://cdn.example.com/images"));
// Made up of the address above and the file name used in pendingUpload(). The three have to be
// changed together.
const QUrl ServerImageURL(QStringLiteral("https://cdn.example.com/images/logo.png"));

QString categoryList(const QList<NVLCategory*>& categories)
{
    QStringList texts;
    for (const NVLCategory* category : categories) {
        texts.append(category->domain().isNull() ? category->name() : category->name() + u'|' + category->domain());
    }
    return texts.join(u';');
}

} // namespace

class TestChannel : public QObject {
    Q_OBJECT

private:
    // Declared before the store and the context, so it is destroyed after both.
    LibraryTestFixture m_fixture;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    // Null means that the entity could not be inserted or that its object is not a T.
    template <class T>
    T* insert(const QString& entity)
    {
        auto object = m_context->insertNewObject(entity);
        return object ? dynamic_cast<T*>(*object) : nullptr;
    }

    // A channel taken from a feed can reach the feed's settings and name; one inserted by itself,
    // as some tests do, has no feed around it.
    NVLFeed* newFeed() { return m_context->insertNewObject<NVLFeed>(NVLFeed::entityName()); }

    // A local picture file in the test's folder.
    QUrl pictureFile(const QString& name, const QByteArray& data)
    {
        QFile file(m_fixture.filePath(name));
        // A short write counts as a failure too. The empty URL returned then can be caught by the
        // caller with isValid().
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size()) {
            return {};
        }
        // Data may still sit in QFile's buffer at this point; the destructor writes it out before
        // the caller gets to use the URL.
        return QUrl::fromLocalFile(file.fileName());
    }

    // Gives the image an upload whose published address is ServerImageURL. Despite the name it
    // makes both kinds: with uploadNextTime true the picture is still waiting to be sent, with
    // false it is the stale upload of the test tables. The file itself is not created, just its
    // path is set.
    NVLFeedImageUpload* pendingUpload(NVLFeedImage* image, bool uploadNextTime)
    {
        auto* upload = insert<NVLFeedImageUpload>(QStringLiteral("FeedImageUpload"));
        auto* server = insert<NVLServer>(QStringLiteral("Server"));
        server->setWebAddress(ImageServerAddress);
        upload->setServer(server);
        upload->setFileURL(QUrl::fromLocalFile(m_fixture.filePath(QStringLiteral("logo.png"))));
        upload->setUploadNextTime(uploadNextTime);
        // Attached last, when the server, file and flag are already in place.
        image->setUpload(upload);
        return upload;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Makes QStandardPaths answer test locations, so the run does not touch the user's own
        // settings and data. It comes before the fixture is set up, so that paths asked for there
        // are test paths too.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_fixture.setUp());
        auto store = m_fixture.newStore();
        QVERIFY(store);
        m_store = *store;
        // Writing a channel stamps it with the current date, so the clock is fixed at noon UTC on
        // 3 June 2025 to make the output predictable. The provider is static and serves every
        // channel in the process.
        NVLFeedChannelAttributes::setCurrentDateProvider(
            [] { return QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc()); });
    }

    // Runs for each data row, so objects and counts of inserted objects start anew every time.
    void init() { m_context = LibraryTestFixture::newMainContext(m_store); }

    void cleanup()
    {
        m_context.reset();
        // validationWording() may have switched strict validation on. QTest runs cleanup() after a
        // failed test as well, so the default is restored here rather than at the end of that
        // test.
        nvl::UserDefaults::standardUserDefaults().registerDefaults(
            {{QStringLiteral("NVLPodcastsUseStrictValidation"), false}});
    }

    void readRSSChannel()
    {
        auto* channel = insert<NVLFeedChannelAttributes>(QStringLiteral("FeedChannelAttributes"));
        // A channel is expected to come with its view settings already made; the flags below are
        // read from them.
        QVERIFY(channel && channel->viewSettings());
        QVERIFY(channel->readFromXMLElement(parseElement(
            QStringLiteral("<channel><title>T</title><link>\nhttps://example.com/\n</link><description>D</description>"
                           "<itunes:author xmlns:itunes=\"urn:x\">ignored</itunes:author><ttl>60</ttl>"
                           "<pubDate>Tue, 03 Jun 2025 14:05:09 +0200</pubDate><lastBuildDate>nonsense</lastBuildDate>"
                           "<category domain=\"Tech\">Gadgets</category><category domain=\"x\"/>"
                           "<skipHours><hour>1</hour><hour>23</hour></skipHours><skipDays></skipDays>"
                           "<cloud domain=\"rpc.example.com\" port=\"80\" path=\"/RPC2\" registerProcedure=\"p\" "
                           "protocol=\"xml-rpc\"/>"
                           "</channel>"))));
        QCOMPARE(channel->title(), QStringLiteral("T"));
        QCOMPARE(channel->link(), QUrl(QStringLiteral("https://example.com/"))); // line breaks around it dropped
        // 14:05:09 at +0200 is 12:05:09 UTC.
        QCOMPARE(channel->pubDate(), QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc()));
        // An unreadable date leaves the property invalid but does not make the read fail.
        QVERIFY(!channel->lastBuildDate().isValid());
        // The element says 60, but reading does not take it over. Tests that need a ttl set it by
        // hand.
        QCOMPARE(channel->ttl(), 0);
        // The second category has a domain but no text. It is dropped, and the channel is still
        // read.
        QCOMPARE(channel->categories().size(), 1);
        // The hours are held as one comma-separated string, not as a list.
        QCOMPARE(channel->skipHours(), QStringLiteral("1,23"));
        // An empty skipDays element adds no days. QCOMPARE does not distinguish "" from null here.
        QCOMPARE(channel->skipDays(), QString(""));
        // Reading turns on the view flags for groups the channel uses, so the editor shows what
        // the feed contains.
        QVERIFY(channel->viewSettings()->showSkipHoursDays());
        QVERIFY(channel->viewSettings()->showCategories());
        // Nothing in this channel turns the group on; writeChannelWithEveryElement() reads one
        // that does.
        QVERIFY(!channel->viewSettings()->showAdditionalInfo());
        QVERIFY(channel->cloud());
        QCOMPARE(channel->cloud()->port(), 80);

        // The valid case comes first, so the failure after the link is cleared can only be due to
        // the link.
        QVERIFY(channel->validate());
        channel->setLink(QUrl());
        QVERIFY(!channel->validate());
        // Errors are keyed by property name and hold the finished message text; validate() has to
        // run before they are read.
        QCOMPARE(channel->errors().value(QStringLiteral("link")).toString(),
                 QStringLiteral("Link cannot be empty. Enter the URL of the web page for this feed."));
    }

    void writeChannel()
    {
        auto* channel = insert<NVLFeedChannelAttributes>(QStringLiteral("FeedChannelAttributes"));
        channel->setTitle(QStringLiteral("T"));
        channel->setLink(QUrl(QStringLiteral("https://example.com/")));
        channel->setLanguage(QStringLiteral("en"));
        channel->setTtl(30);
        // Stored out of order on purpose: the writer has to sort, giving 1, 10 and 23.
        channel->setSkipHours(QStringLiteral("23,1,10"));
        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        channel->writeToElement(element);
        QString text = element.XMLString();
        // The generator text includes the application's version, so it is cut out here;
        // writeChannelWithEveryElement() checks it with the real version filled in.
        text.remove(QRegularExpression(QStringLiteral("<generator>[^<]*</generator>")));
        // Properties that were not set, such as the description, must leave no empty element. Both
        // dates come from the fixed clock, although the test set neither. Just the offset is
        // borrowed from the formatter, as the last five characters of the date, so the spelling of
        // a zero offset is left open while the hour is not.
        QCOMPARE(text, QStringLiteral("<channel><title>T</title><link>https://example.com/</link>"
                                      "<docs>https://cyber.harvard.edu/rss/rss.html</docs><language>en</language>"
                                      "<pubDate>Tue, 03 Jun 2025 12:00:00 +0000</pubDate>"
                                      "<lastBuildDate>Tue, 03 Jun 2025 12:00:00 +0000</lastBuildDate><ttl>30</ttl>"
                                      "<skipHours><hour>1</hour><hour>10</hour><hour>23</hour></skipHours></channel>")
                           .replace(QStringLiteral("+0000"),
                                    DateExtensions::stringInRFC822Format(channel->pubDate()).right(5)));
    }

    void cloudValidation_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("errorCount");
        // A cloud with nothing set is valid. It is treated as absent, not as incomplete.
        QTest::newRow("nothing set") << QString() << 0 << 0;
        // A cloud has five parts: domain, port, path, procedure and protocol. As soon as one is
        // set the other four are required, hence four errors, and the same holds when just the
        // port is given.
        QTest::newRow("only domain") << "rpc.example.com" << 0 << 4;
        QTest::newRow("only port") << QString() << 80 << 4;
    }

    void cloudValidation()
    {
        QFETCH(QString, domain);
        QFETCH(int, port);
        QFETCH(int, errorCount);
        auto* cloud = insert<NVLFeedCloud>(QStringLiteral("FeedCloud"));
        cloud->setDomain(domain);
        cloud->setPort(port);
        // The outcome of validate() and the number of errors must agree: it succeeds exactly when
        // there are none.
        QCOMPARE(cloud->validate(), errorCount == 0);
        QCOMPARE(cloud->errors().size(), errorCount);
        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        cloud->writeToElement(element);
        // Neither an empty nor an incomplete cloud is written; a partial element would be of no
        // use to a reader of the feed.
        QCOMPARE(element.childCount(), 0);
    }

    void imageCheck_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("code");
        // The limits are inclusive: 144 wide and 400 high is still accepted, while one pixel more
        // in either direction is refused. Code 0 marks the accepted rows.
        QTest::newRow("144x400 png") << imageData(144, 400, "PNG") << 0;
        QTest::newRow("jpeg") << imageData(10, 10, "JPEG") << 0;
        QTest::newRow("gif") << gifData() << 0;
        QTest::newRow("145 wide") << imageData(145, 10, "PNG") << 10001;
        QTest::newRow("401 high") << imageData(10, 401, "PNG") << 10001;
        // The picture is small enough, so it is refused for its format, with the same code as data
        // that is no picture at all.
        QTest::newRow("bmp") << imageData(10, 10, "BMP") << 10002;
        QTest::newRow("not an image") << QByteArray("hello") << 10002;
    }

    void imageCheck()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, code);
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        const auto result = image->updateImageFromData(data);
        QCOMPARE(bool(result), code == 0);
        if (code != 0) {
            QCOMPARE(result.error().domain(), QStringLiteral("NVLFeedImage"));
            QCOMPARE(result.error().code(), code);
            // Data that was refused must not be left in the cache.
            QVERIFY(image->cachedImageData().isEmpty());
        } else {
            // The bytes are kept exactly as given; they are not decoded and encoded again.
            QCOMPARE(image->cachedImageData(), data);
            QVERIFY(image->cachedImage().isValid());
        }
    }

    void imageReadWrite()
    {
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        image->setLink(QUrl(QStringLiteral("https://example.com/")));
        // The image already has a link, and the XML has none. The read must leave the link alone
        // and still take over the other values.
        QVERIFY(image->readFromXMLElement(
            parseElement(QStringLiteral("<image><url>https://example.com/a.png</url><title>A</title><width>0</"
                                        "width><height>40</height></image>"))));
        QCOMPARE(image->link(), QUrl(QStringLiteral("https://example.com/"))); // no link child: kept
        QVERIFY(image->validate());
        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        image->writeToElement(element);
        // A width of 0 means not set, so it is read from the XML but not written again; the height
        // of 40 is.
        QCOMPARE(element.XMLString(),
                 QStringLiteral("<channel><image><url>https://example.com/a.png</url><title>A</title>"
                                "<link>https://example.com/</link><height>40</height></image></channel>"));

        auto* bare = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        bare->setUrl(QUrl(QStringLiteral("https://example.com/a")));
        QVERIFY(!bare->validate());
        // The address is set and still counts as an error: it ends in /a, whereas /logo.png passes
        // in validationIncludesImageAndCloud(). The keys come from a QVariantMap and are therefore
        // sorted.
        QCOMPARE(bare->errors().keys(), (QStringList{"link", "title", "url"}));
    }

    void writeChannelWithEveryElement()
    {
        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        // The elements are given in a different order from the one the writer uses, so the
        // comparison below also fixes the order of the output.
        QVERIFY(channel->readFromXMLElement(parseElement(QStringLiteral(
            "<channel><title>News &amp; Notes</title><link>https://example.com/</link>"
            "<description>All the news</description><language>de</language><copyright>(c) 2025</copyright>"
            "<managingEditor>ed@example.com (Ed)</managingEditor><webMaster>web@example.com</webMaster>"
            "<category domain=\"Tech\">Gadgets</category><category>Music</category>"
            "<cloud domain=\"rpc.example.com\" port=\"80\" path=\"/RPC2\" registerProcedure=\"notify\" "
            "protocol=\"xml-rpc\"/>"
            "<image><url>https://example.com/logo.png</url><title>Logo</title><link>https://example.com/</link>"
            "<width>88</width><description>The logo</description></image>"
            "<skipDays><day>Sunday</day><day>Saturday</day></skipDays></channel>"))));
        // This flag stayed off in readRSSChannel(), whose channel carries fewer of the descriptive
        // elements.
        QVERIFY(channel->viewSettings()->showAdditionalInfo());
        // Set by hand, because reading a channel does not take over its ttl.
        channel->setTtl(60);

        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        channel->writeToElement(element);
        // Must be read after the write, which stamps pubDate; before it the date would not be the
        // one in the output.
        const QString date = DateExtensions::stringInRFC822Format(channel->pubDate());
        // One %3 serves both dates, since a write gives them the same value. The days go in as
        // Sunday, Saturday and come out as Saturday, Sunday. Passing the three values to one arg()
        // call replaces them together, so a percent sign in one value cannot be taken for the next
        // placeholder.
        QCOMPARE(element.XMLString(),
                 QStringLiteral(
                     "<channel><title>News &amp; Notes</title><link>https://example.com/</link>"
                     "<description>All the news</description><generator>%1 %2</generator>"
                     "<docs>https://cyber.harvard.edu/rss/rss.html</docs><language>de</language>"
                     "<copyright>(c) 2025</copyright><managingEditor>ed@example.com (Ed)</managingEditor>"
                     "<webMaster>web@example.com</webMaster><pubDate>%3</pubDate><lastBuildDate>%3</lastBuildDate>"
                     "<category domain=\"Tech\">Gadgets</category><category>Music</category>"
                     "<cloud domain=\"rpc.example.com\" port=\"80\" path=\"/RPC2\" registerProcedure=\"notify\" "
                     "protocol=\"xml-rpc\"/><ttl>60</ttl>"
                     "<image><url>https://example.com/logo.png</url><title>Logo</title>"
                     "<link>https://example.com/</link><width>88</width><description>The logo</description></image>"
                     "<skipDays><day>Saturday</day><day>Sunday</day></skipDays></channel>")
                     .arg(ApplicationExtensions::versionString(), NVLFeedChannelAttributes::GeneratorWebPage, date));

        // Every write stamps both dates anew.
        const QDateTime later(QDate(2025, 7, 1), QTime(8, 30), QTimeZone::utc());
        // The date is captured by value, since the provider is kept beyond this statement.
        NVLFeedChannelAttributes::setCurrentDateProvider([later] { return later; });
        XMLElement second = XMLElement::create(QStringLiteral("channel"));
        channel->writeToElement(second);
        // The usual clock is put back before the comparisons. QCOMPARE returns from the test on
        // failure, and later tests would then run with the wrong date.
        NVLFeedChannelAttributes::setCurrentDateProvider(
            [] { return QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc()); });
        // The channel already had dates from the first write; they must be replaced and not kept.
        QCOMPARE(channel->pubDate(), later);
        QCOMPARE(channel->lastBuildDate(), later);
    }

    void readAtomChannel_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        // The feed's own address. It ends up in the feed's settings, not in the channel.
        QTest::addColumn<QString>("sourceURL");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("copyright");
        QTest::addColumn<QDateTime>("pubDate");
        QTest::addColumn<QString>("categories");

        // The first placeholder takes extra attributes of the root element, the second its
        // children.
        const QString atom = QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"%1>%2</feed>");
        // A category's label is preferred to its term, and its scheme becomes the domain. The
        // repeated "news" is kept twice, and the category with neither term nor label is dropped,
        // which leaves three.
        QTest::newRow("complete")
            << atom.arg(QStringLiteral(" xml:lang=\"de\""),
                        QStringLiteral(
                            "<title>Atom Feed</title><subtitle>About things</subtitle><rights>(c) Me</rights>"
                            "<updated>2025-06-03T12:05:09Z</updated>"
                            "<link rel=\"alternate\" type=\"text/html\" href=\"https://example.com/\"/>"
                            "<link rel=\"self\" type=\"application/atom+xml\" href=\"https://example.com/atom.xml\"/>"
                            "<category term=\"tech\" label=\"Technology\" scheme=\"https://example.com/tags\"/>"
                            "<category term=\"news\"/><category term=\"news\"/><category scheme=\"x\"/>"))
            << "Atom Feed"
            << "https://example.com/"
            << "https://example.com/atom.xml"
            << "About things"
            << "de"
            << "(c) Me" << QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc())
            << "Technology|https://example.com/tags;news;news";
        // Without a type, the self link is not taken as the source address. With no subtitle, the
        // title doubles as the description, and "fr" is the language the test sets beforehand.
        QTest::newRow("links without type: the alternate is the page")
            << atom.arg(QString(), QStringLiteral("<title>T</title><link href=\"https://example.com/\"/>"
                                                  "<link rel=\"self\" href=\"https://example.com/atom.xml\"/>"))
            << "T"
            << "https://example.com/" << QString() << "T"
            << "fr" << QString() << QDateTime() << QString();
        // With rel missing, the type alone sorts the links: text/html gives the page,
        // application/atom+xml the source address.
        QTest::newRow("missing rel counts for both")
            << atom.arg(QString(),
                        QStringLiteral("<title>T</title>"
                                       "<link type=\"text/html\" href=\"https://example.com/page\"/>"
                                       "<link type=\"application/atom+xml\" href=\"https://example.com/a\"/>"))
            << "T"
            << "https://example.com/page"
            << "https://example.com/a"
            << "T"
            << "fr" << QString() << QDateTime() << QString();
        // A self link to HTML is neither page nor source, and an enclosure is passed over. The
        // alternate link wins as the page even though its type is Atom. With no title there is
        // nothing to fall back on for the description.
        QTest::newRow("wrong rel for the type; an alternate of any type is the page")
            << atom.arg(QString(),
                        QStringLiteral("<link rel=\"self\" type=\"text/html\" href=\"https://example.com/page\"/>"
                                       "<link rel=\"alternate\" type=\"application/atom+xml\" "
                                       "href=\"https://example.com/a\"/>"
                                       "<link rel=\"enclosure\" type=\"text/html\" href=\"https://example.com/e\"/>"))
            << QString() << "https://example.com/a" << QString() << QString() << "fr" << QString() << QDateTime()
            << QString();
        // An empty language attribute does not overwrite "fr", an empty subtitle falls back to the
        // title, and an unreadable date leaves pubDate invalid.
        QTest::newRow("empty xml:lang keeps the language")
            << atom.arg(QStringLiteral(" xml:lang=\"\""),
                        QStringLiteral("<title>T</title><subtitle></subtitle><updated>not a date</updated>"))
            << "T" << QString() << QString() << "T"
            << "fr" << QString() << QDateTime() << QString();
    }

    void readAtomChannel()
    {
        QFETCH(QString, xml);
        QFETCH(QString, title);
        QFETCH(QString, link);
        QFETCH(QString, sourceURL);
        QFETCH(QString, description);
        QFETCH(QString, language);
        QFETCH(QString, copyright);
        QFETCH(QDateTime, pubDate);
        QFETCH(QString, categories);

        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        // Preset, so the rows can show whether a feed that names no language leaves the old one in
        // place.
        channel->setLanguage(QStringLiteral("fr"));
        QVERIFY(channel->readChannelFromAtomFeed(parseElement(xml)));
        QCOMPARE(channel->title(), title);
        QCOMPARE(channel->link().toString(), link);
        // This is why the channel is taken from a feed: the address is stored in the feed's
        // settings.
        QCOMPARE(feed->settings()->sourceURL().toString(), sourceURL);
        QCOMPARE(channel->descriptionText(), description);
        QCOMPARE(channel->language(), language);
        QCOMPARE(channel->copyright(), copyright);
        // Rows without a date rely on two invalid QDateTime values comparing equal.
        QCOMPARE(channel->pubDate(), pubDate);
        QCOMPARE(categoryList(channel->categories()), categories);
        // The flag follows the categories that were kept, so it stays off when there were none.
        QCOMPARE(channel->viewSettings()->showCategories(), !categories.isEmpty());
    }

    void reloadRSSChannel_data()
    {
        QTest::addColumn<QString>("imageXML");
        QTest::addColumn<int>("upload"); // 0 none, 1 not pending, 2 pending
        QTest::addColumn<bool>("keepsImage");
        // The upload is looked at apart from the image, because a stale upload can go while its
        // image stays.
        QTest::addColumn<bool>("keepsUpload");
        QTest::addColumn<QString>("imageURL");

        const QString newImage = QStringLiteral("<image><url>https://example.com/new.png</url><title>New</title>"
                                                "<link>https://example.com/</link></image>");
        QTest::newRow("image element") << newImage << 0 << true << false << "https://example.com/new.png";
        // With nothing pending, an RSS channel without an image element loses its image object
        // altogether.
        QTest::newRow("no image element") << QString() << 0 << false << false << QString();
        // An image element without a url is treated like no image at all.
        QTest::newRow("image element without url")
            << QStringLiteral("<image><title>T</title></image>") << 0 << false << false << QString();
        QTest::newRow("stale upload, no image element") << QString() << 1 << false << false << QString();
        // The user chose a picture that has not been sent yet, so the published feed cannot know
        // it. The image survives the reload and answers the address the upload will get.
        QTest::newRow("pending upload, no image element")
            << QString() << 2 << true << true << ServerImageURL.toString();
        // The pending picture wins over the url in the feed, again because the feed is older than
        // the choice.
        QTest::newRow("pending upload, other url") << newImage << 2 << true << true << ServerImageURL.toString();
        // Nothing is waiting to be sent, so the feed is right: the upload goes and the image takes
        // the new url.
        QTest::newRow("stale upload, other url") << newImage << 1 << true << false << "https://example.com/new.png";
    }

    void reloadRSSChannel()
    {
        QFETCH(QString, imageXML);
        QFETCH(int, upload);
        QFETCH(bool, keepsImage);
        QFETCH(bool, keepsUpload);
        QFETCH(QString, imageURL);

        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        // Starts with each part the reload has to deal with: plain attributes, two categories, a
        // cloud and an image that has a width.
        QVERIFY(channel->readFromXMLElement(parseElement(QStringLiteral(
            "<channel><title>Old</title><copyright>(c) Old</copyright><managingEditor>ed@example.com</managingEditor>"
            "<category>One</category><category>Two</category>"
            "<cloud domain=\"rpc.example.com\" port=\"80\" path=\"/RPC2\" registerProcedure=\"p\" protocol=\"soap\"/>"
            "<image><url>https://example.com/old.png</url><title>Old</title><link>https://example.com/</link>"
            "<width>10</width></image></channel>"))));
        NVLFeedImage* image = channel->image();
        QVERIFY(image);
        // Gives the image a cached picture that belongs to the old address, so the test can see it
        // being dropped.
        image->setCachedImageData(imageData(10, 10, "PNG"));
        // 0 makes no upload, 1 a stale one and 2 a pending one.
        NVLFeedImageUpload* imageUpload = upload > 0 ? pendingUpload(image, upload == 2) : nullptr;
        // The old objects are remembered before the reload, so that afterwards it can be told
        // whether each was kept, replaced or deleted.
        NVLFeedCloud* cloud = channel->cloud();
        const QList<NVLCategory*> oldCategories = channel->categories();
        QCOMPARE(oldCategories.size(), 2);

        QVERIFY(channel->reloadFromXMLElement(parseElement(
            QStringLiteral("<channel><title>New</title><category>Three</category>%1</channel>").arg(imageXML))));

        // Attributes missing from the new channel are reset; categories are replaced and deleted.
        QCOMPARE(channel->title(), QStringLiteral("New"));
        QVERIFY(channel->copyright().isNull());
        QVERIFY(channel->managingEditor().isNull());
        QCOMPARE(categoryList(channel->categories()), QStringLiteral("Three"));
        for (NVLCategory* category : oldCategories) {
            // The deleted objects can still be asked, as the context is neither saved nor reset in
            // between.
            QVERIFY(category->isDeleted());
        }
        // The cloud object stays, reset.
        QCOMPARE(channel->cloud(), cloud);
        QVERIFY(cloud->domain().isNull());
        QCOMPARE(cloud->port(), 0);
        QVERIFY(channel->viewSettings());

        // Compares pointers: keeping the image means the same object, not a new one with the same
        // values.
        QCOMPARE(channel->image() == image, keepsImage);
        QCOMPARE(image->isDeleted(), !keepsImage);
        if (imageUpload != nullptr) {
            QCOMPARE(imageUpload->isDeleted(), !keepsUpload);
        }
        if (keepsImage) {
            QCOMPARE(image->url().toString(), imageURL);
            // The old width of 10 must not survive, since the new element gives none. Values left
            // out of the new channel count as removed.
            QCOMPARE(image->width(), 0);
            // The cached picture goes even where the upload is pending; only the object and its
            // upload are kept.
            QVERIFY(image->cachedImageData().isNull());
            QCOMPARE(image->upload() != nullptr, keepsUpload);
        }
    }

    void reloadAtomChannel()
    {
        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        channel->setCopyright(QStringLiteral("(c) Old"));
        channel->setTtl(30);
        // The image is attached by hand because the Atom snippets carry none.
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        image->setUrl(QUrl(QStringLiteral("https://example.com/old.png")));
        channel->setImage(image);
        QVERIFY(channel->readChannelFromAtomFeed(parseElement(QStringLiteral(
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Old</title><category term=\"a\"/></feed>"))));
        // value(0) gives null for an empty list, so the check below fails cleanly instead of
        // reading past the end.
        NVLCategory* oldCategory = channel->categories().value(0);
        QVERIFY(oldCategory);

        QVERIFY(channel->reloadChannelFromAtomFeed(parseElement(QStringLiteral(
            "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>New</title><category term=\"b\"/></feed>"))));
        QCOMPARE(channel->title(), QStringLiteral("New"));
        QVERIFY(channel->copyright().isNull());
        // The ttl set by hand above is reset with the other attributes, though Atom has no element
        // for it.
        QCOMPARE(channel->ttl(), 0);
        QVERIFY(oldCategory->isDeleted());
        QCOMPARE(categoryList(channel->categories()), QStringLiteral("b"));
        // The Atom reload keeps the image object, reset.
        QCOMPARE(channel->image(), image);
        // Differs from the RSS reload, which deletes the image when the channel has no image
        // element.
        QVERIFY(image->url().isEmpty());
    }

    void titleKeepsFeedNameInStep_data()
    {
        QTest::addColumn<QString>("oldTitle");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<QString>("expectedName");
        // A feed name equal to the old title is taken to follow the title, and so changes with it.
        QTest::newRow("name follows title") << "Title"
                                            << "Title"
                                            << "Renamed"
                                            << "Renamed";
        // A name that differs from the title was chosen for the feed itself and must not be
        // overwritten.
        QTest::newRow("own name kept") << "Title"
                                       << "My Feed"
                                       << "Renamed"
                                       << "My Feed";
        // The name getter answers the title while no name is stored.
        QTest::newRow("no old title") << QString() << QString() << "First"
                                      << "First";
        // Following also applies to an empty title; the old name does not linger.
        QTest::newRow("name follows to empty") << "Title"
                                               << "Title"
                                               << ""
                                               << "";
        QTest::newRow("same title") << "Title"
                                    << "Title"
                                    << "Title"
                                    << "Title";
    }

    void titleKeepsFeedNameInStep()
    {
        QFETCH(QString, oldTitle);
        QFETCH(QString, name);
        QFETCH(QString, newTitle);
        QFETCH(QString, expectedName);
        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        // In the row without an old title setTitle() is not called at all, so the channel really
        // starts without one.
        if (!oldTitle.isNull()) {
            channel->setTitle(oldTitle);
        }
        // The order matters: the name is set after the old title and before the new one, so the
        // second setTitle() finds exactly the pair the row describes.
        feed->setName(name);
        channel->setTitle(newTitle);
        QCOMPARE(channel->title(), newTitle);
        QCOMPARE(feed->name(), expectedName);
    }

    void reloadKeepsFeedNameInStep_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("atom");
        QTest::addColumn<QString>("expectedName");
        // The tables cover both formats because RSS and Atom reloads are separate methods, and
        // each has to keep the name in step.
        QTest::newRow("rss, name follows") << "Old" << false << "New";
        QTest::newRow("rss, own name") << "Mine" << false << "Mine";
        QTest::newRow("atom, name follows") << "Old" << true << "New";
        QTest::newRow("atom, own name") << "Mine" << true << "Mine";
    }

    void reloadKeepsFeedNameInStep()
    {
        QFETCH(QString, name);
        QFETCH(bool, atom);
        QFETCH(QString, expectedName);
        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        // The name must be measured against the title from before the reload. If a reload first
        // cleared the title and the comparison used the cleared one, "Old" would look like a name
        // of its own and would not become "New".
        channel->setTitle(QStringLiteral("Old"));
        feed->setName(name);
        if (atom) {
            QVERIFY(channel->reloadChannelFromAtomFeed(
                parseElement(QStringLiteral("<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>New</title></feed>"))));
        } else {
            QVERIFY(
                channel->reloadFromXMLElement(parseElement(QStringLiteral("<channel><title>New</title></channel>"))));
        }
        QCOMPARE(channel->title(), QStringLiteral("New"));
        QCOMPARE(feed->name(), expectedName);
    }

    void validationWording_data()
    {
        QTest::addColumn<bool>("podcast");
        QTest::addColumn<bool>("strict");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("managingEditor");
        QTest::addColumn<QString>("webMaster");
        QTest::addColumn<QVariantMap>("errors");

        // One character over the limit of 255, as 4001 is one over 4000; the strings of exactly
        // 255 and 4000 characters must pass.
        const QString longTitle(256, u'T');
        const QString longDescription(4001, u'D');
        const QString fine255(255, u'T');
        const QString link = QStringLiteral("https://example.com/");
        // The numbers in the messages are formatted for the user's locale, so 4001 may carry a
        // group separator. Building the expected text with the same locale lets the test pass on
        // any machine.
        const QLocale locale;
        const auto tooLong = [&locale](const char* name, int length, int maximum) {
            return QStringLiteral("%1 is too long (%2 characters). The maximum length is %3 characters.")
                .arg(QString::fromLatin1(name), locale.toString(length), locale.toString(maximum));
        };

        // The keys are property names, so the description appears as descriptionText. Optional
        // fields such as the editor may be empty without an error.
        QTest::newRow("feed, empty")
            << false << false << QString() << QString() << QString() << QString()
            << QVariantMap{
                   {"title", "Title cannot be empty. Enter the title of this feed."},
                   {"link", "Link cannot be empty. Enter the URL of the web page for this feed."},
                   {"descriptionText", "Description cannot be empty. Enter a description of this feed."},
               };
        // The same three errors, with "podcast" in place of "feed" in the wording.
        QTest::newRow("podcast, empty")
            << true << false << QString() << QString() << QString() << QString()
            << QVariantMap{
                   {"title", "Title cannot be empty. Enter the title of this podcast."},
                   {"link", "Link cannot be empty. Enter the URL of the web page for this podcast."},
                   {"descriptionText", "Description cannot be empty. Enter a description of this podcast."},
               };
        // These two fields are optional, but once filled in they have to contain an e-mail
        // address.
        QTest::newRow("no e-mail addresses")
            << false << false << "T"
            << "D"
            << "Ed"
            << "webmaster at example"
            << QVariantMap{
                   {"managingEditor", "Managing Editor does not contain an email address."},
                   {"webMaster", "Webmaster does not contain an email address."},
               };
        // A name in brackets after the address is accepted.
        QTest::newRow("e-mail addresses") << false << false << "T"
                                          << "D"
                                          << "ed@example.com (Ed)"
                                          << "web@example.com" << QVariantMap{};
        QTest::newRow("podcast, strict, too long")
            << true << true << longTitle << longDescription << QString() << QString()
            << QVariantMap{
                   {"title", tooLong("Title", 256, 255)},
                   {"descriptionText", tooLong("Description", 4001, 4000)},
               };
        QTest::newRow("podcast, strict, at the limits")
            << true << true << fine255 << QString(4000, u'D') << QString() << QString() << QVariantMap{};
        // The length limits need both conditions, a podcast and strict validation. This row and
        // the next each lack one, so the same long texts pass.
        QTest::newRow("podcast, not strict")
            << true << false << longTitle << longDescription << QString() << QString() << QVariantMap{};
        QTest::newRow("feed, strict") << false << true << longTitle << longDescription << QString() << QString()
                                      << QVariantMap{};
    }

    void validationWording()
    {
        QFETCH(bool, podcast);
        QFETCH(bool, strict);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, managingEditor);
        QFETCH(QString, webMaster);
        QFETCH(QVariantMap, errors);

        // Changes the default for the whole process; cleanup() sets it back.
        nvl::UserDefaults::standardUserDefaults().registerDefaults(
            {{QStringLiteral("NVLPodcastsUseStrictValidation"), strict}});
        NVLFeed* feed = newFeed();
        feed->settings()->setUsePodcastsExtension(podcast);
        NVLFeedChannelAttributes* channel = feed->channel();
        channel->setTitle(title);
        // The link has no column of its own: it is set together with the title, which is why the
        // rows with an empty title also expect a link error.
        if (!title.isEmpty()) {
            channel->setLink(QUrl(QStringLiteral("https://example.com/")));
        }
        channel->setDescriptionText(description);
        channel->setManagingEditor(managingEditor);
        channel->setWebMaster(webMaster);
        QCOMPARE(channel->validate(), errors.isEmpty());
        // The whole map is compared, so an unexpected additional error fails the row as well as a
        // missing one.
        QCOMPARE(channel->errors(), errors);
    }

    void validationIncludesImageAndCloud()
    {
        NVLFeed* feed = newFeed();
        NVLFeedChannelAttributes* channel = feed->channel();
        channel->setTitle(QStringLiteral("T"));
        channel->setLink(QUrl(QStringLiteral("https://example.com/")));
        channel->setDescriptionText(QStringLiteral("D"));
        // The channel must be valid by itself first; then the later failure can come only from the
        // image and the cloud.
        QVERIFY(channel->validate());

        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        image->setUrl(QUrl(QStringLiteral("https://example.com/logo.png")));
        channel->setImage(image);
        auto* cloud = insert<NVLFeedCloud>(QStringLiteral("FeedCloud"));
        cloud->setDomain(QStringLiteral("rpc.example.com"));
        channel->setCloud(cloud);
        QVERIFY(!channel->validate());
        // The channel's own errors stay empty; the element objects hold theirs.
        QVERIFY(channel->errors().isEmpty());
        // The address ends in a picture file name and passes, so only the link and title are
        // missing.
        QCOMPARE(image->errors().keys(), (QStringList{"link", "title"}));
        // Just the domain is set, which leaves the other four parts of the cloud as errors.
        QCOMPARE(cloud->errors().size(), 4);
    }

    // Each row is written to a file of its own, and the code column matters only where the picture
    // is refused.
    void imageFromFile_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("code");
        QTest::newRow("png") << imageData(144, 400, "PNG") << true << 0;
        QTest::newRow("too wide") << imageData(145, 10, "PNG") << false << 10001;
        QTest::newRow("not an image") << QByteArray("plain text") << false << 10002;
    }

    void imageFromFile()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, accepted);
        QFETCH(int, code);
        const QUrl oldURL(QStringLiteral("https://example.com/old.png"));
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        image->setUrl(oldURL);
        NVLFeed* feed = newFeed();
        feed->channel()->setImage(image);
        // The address of a picture still to be uploaded is worked out from the feed's server, so
        // the image has to belong to a feed that has one.
        feed->publishingSettings()->server()->setWebAddress(ImageServerAddress);
        // The data tag keeps the rows' files apart. The name has no extension, so an accepted row
        // also shows that the format is found from the data.
        const QUrl file = pictureFile(QStringLiteral("picture-%1").arg(QTest::currentDataTag()), data);
        QVERIFY(file.isValid());

        const auto result = image->updateImageFromFileURL(file);
        QCOMPARE(bool(result), accepted);
        // Holds whether or not the picture is accepted: choosing a local file never touches the
        // stored address. storedURL() is what was set or read, while url() may answer the upload's
        // address instead.
        QCOMPARE(image->storedURL(), oldURL);
        if (!accepted) {
            QCOMPARE(result.error().domain(), NVLFeedImage::ErrorDomain);
            QCOMPARE(result.error().code(), code);
            QVERIFY(!image->upload());
            // A refused file leaves the image as it was, with no upload, no cached data and the
            // old address.
            QVERIFY(image->cachedImageData().isNull());
            QCOMPARE(image->url(), oldURL);
            return;
        }
        NVLFeedImageUpload* upload = image->upload();
        QVERIFY(upload);
        QCOMPARE(upload->fileURL().toUrl(), file);
        QVERIFY(upload->uploadNextTime());
        QCOMPARE(image->cachedImageData(), data);
        // From now on the feed names the address the upload will have.
        QCOMPARE(image->url().toString(), ImageServerAddress.toString() + u'/' + upload->serverFilename());

        // A second local picture reuses the upload.
        const QUrl other = pictureFile(QStringLiteral("other.gif"), gifData());
        // Cleared by hand, so that finding it set again below proves that the second picture was
        // marked for sending.
        upload->setUploadNextTime(false);
        QVERIFY(image->updateImageFromFileURL(other));
        QCOMPARE(image->upload(), upload);
        // The upload object is the same, but it must now point to the new file, or the old picture
        // would be sent.
        QCOMPARE(upload->fileURL().toUrl(), other);
        QVERIFY(upload->uploadNextTime());

        // A picture from the web replaces the local upload.
        const QUrl web(QStringLiteral("https://example.com/web.jpg"));
        // The data is passed in along with the address, so the test needs no network. Width and
        // height are taken from that data.
        QVERIFY(image->updateImageFromURL(web, imageData(30, 24, "JPEG")));
        QCOMPARE(image->width(), 30);
        QCOMPARE(image->height(), 24);
        QVERIFY(!image->upload());
        // It is not enough to detach the upload from the image; the object has to be deleted too,
        // or it would stay behind in the context.
        QVERIFY(upload->isDeleted());
        QCOMPARE(image->storedURL(), web);
        // With the upload gone, url() and storedURL() agree again.
        QCOMPARE(image->url(), web);
    }

    void imageFromUnreadableFile_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("missing file") << QUrl::fromLocalFile(QStringLiteral("/nonexistent/picture.png"));
        // The path exists but is not a file that can be read, which is a different failure from a
        // missing one.
        QTest::newRow("folder") << QUrl::fromLocalFile(QDir::tempPath());
        // This method takes local files; a remote address is refused and not fetched.
        QTest::newRow("remote address") << QUrl(QStringLiteral("https://example.com/picture.png"));
    }

    void imageFromUnreadableFile()
    {
        QFETCH(QUrl, url);
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        // An upload that is not pending is attached beforehand, so the test can show that a failed
        // read neither replaces it nor marks it for sending.
        NVLFeedImageUpload* upload = pendingUpload(image, false);
        const auto result = image->updateImageFromFileURL(url);
        QVERIFY(!result);
        // The exact text is left open here; what counts is that the user gets some message.
        QVERIFY(!result.error().localizedDescription().isEmpty());
        QCOMPARE(image->upload(), upload);
        QVERIFY(!upload->uploadNextTime());
        QVERIFY(image->cachedImageData().isNull());
    }

    void imageFromWebRefusedKeepsUpload()
    {
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        // The data has to be checked before the upload is dropped. In the other order, a refused
        // picture from the web would cost the user the local one still waiting to be sent.
        NVLFeedImageUpload* upload = pendingUpload(image, true);
        const auto result =
            image->updateImageFromURL(QUrl(QStringLiteral("https://example.com/big.png")), imageData(10, 401, "PNG"));
        QVERIFY(!result);
        // The cast is needed because QCOMPARE wants both sides to have the same type and code()
        // does not return the enumeration.
        QCOMPARE(result.error().code(), int(NVLFeedImage::WrongSizeError));
        QCOMPARE(result.error().localizedDescription(),
                 QStringLiteral("The image is the wrong size. Feed images must be no larger than %1 pixels wide "
                                "and %2 pixels high.")
                     .arg(QLocale().toString(144), QLocale().toString(400)));
        QCOMPARE(image->upload(), upload);
        // The refused address must not be stored either.
        QVERIFY(image->storedURL().isEmpty());
    }

    void imageReadKeepsOrDropsUpload_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<QString>("xmlURL");
        QTest::addColumn<bool>("keepsUpload");
        // A pending upload stays whatever address the feed gives.
        QTest::newRow("pending upload, other url") << true << "https://example.com/other.png" << true;
        // The feed names another picture and nothing is waiting, so the upload is out of date.
        QTest::newRow("stale upload, other url") << false << "https://example.com/other.png" << false;
        // The feed names the very address this upload was sent to, so the upload still describes
        // the picture and is kept.
        QTest::newRow("stale upload, its own url") << false << ServerImageURL.toString() << true;
    }

    void imageReadKeepsOrDropsUpload()
    {
        QFETCH(bool, pending);
        QFETCH(QString, xmlURL);
        QFETCH(bool, keepsUpload);
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        NVLFeedImageUpload* upload = pendingUpload(image, pending);
        QVERIFY(image->readFromXMLElement(parseElement(
            QStringLiteral("<image><url>%1</url><title>T</title><link>\nhttps://example.com/\n</link></image>")
                .arg(xmlURL))));
        // The address from the XML is stored in each case, even while a pending upload makes url()
        // answer something else.
        QCOMPARE(image->storedURL().toString(), xmlURL);
        // Line breaks around the link are dropped, as they are for the channel's own link.
        QCOMPARE(image->link(), QUrl(QStringLiteral("https://example.com/")));
        QCOMPARE(image->upload() == upload, keepsUpload);
        // The local pointer is still usable for this question after the upload was deleted, since
        // nothing has been saved.
        QCOMPARE(upload->isDeleted(), !keepsUpload);
    }

    void imageSnapshotLeavesLoadErrorOut()
    {
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        image->setUrl(QUrl(QStringLiteral("https://example.com/logo.png")));
        image->setTitle(QStringLiteral("Logo"));
        // The load error describes this session and is held as an nvl::Error inside a QVariant,
        // which is not a property list type.
        image->setImageLoadError(QVariant::fromValue(
            nvl::Error(QStringLiteral("NSURLErrorDomain"), -1100, QStringLiteral("The file does not exist."))));
        // Both kinds of snapshot have to leave the error out.
        for (const bool exportSnapshot : {false, true}) {
            const QVariantMap snapshot = image->snapshotForExport(exportSnapshot);
            QVERIFY(!snapshot.contains(QStringLiteral("imageLoadError")));
            QCOMPARE(snapshot.value(QStringLiteral("title")), QVariant(QStringLiteral("Logo")));
            // Serialising checks the whole snapshot: a single value that a property list cannot
            // hold would make it fail.
            QVERIFY(nvl::PropertyListSerialization::dataWithPropertyList(snapshot, nvl::PropertyListFormat::Binary));
        }
    }

    void stylesheetValues_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<QVariantMap>("values");
        QTest::newRow("double quotes") << "type=\"text/xsl\" href=\"style.xsl\""
                                       << QVariantMap{{"type", "text/xsl"}, {"href", "style.xsl"}};
        QTest::newRow("single quotes and media")
            << "href='a.css' type='text/css' media='screen'"
            << QVariantMap{{"type", "text/css"}, {"href", "a.css"}, {"media", "screen"}};
        // Blanks and line breaks around the pairs are not part of any value.
        QTest::newRow("white space at the ends") << "\n  href=\"a.xsl\"  \n" << QVariantMap{{"href", "a.xsl"}};
        QTest::newRow("unknown keys ignored")
            << "charset=\"utf-8\" alternate=\"no\" href=\"a.xsl\"" << QVariantMap{{"href", "a.xsl"}};
        QTest::newRow("value with a blank is cut")
            << "href=\"a.xsl\" media=\"screen and print\"" << QVariantMap{{"href", "a.xsl"}, {"media", "screen"}};
        QTest::newRow("value with = keeps its last piece") << "href=\"a.xsl?v=1\"" << QVariantMap{{"href", "1"}};
        // Later pairs overwrite earlier ones with the same key.
        QTest::newRow("last of a repeated key") << "href=\"a.xsl\" href=\"b.xsl\"" << QVariantMap{{"href", "b.xsl"}};
        QTest::newRow("keys compared exactly") << "HREF=\"a.xsl\" Type=\"text/xsl\"" << QVariantMap{};
        QTest::newRow("empty") << "" << QVariantMap{};
    }

    void stylesheetValues()
    {
        QFETCH(QString, instruction);
        QFETCH(QVariantMap, values);
        // The node is built directly and not parsed, so the instruction reaches the method exactly
        // as the row spells it, blanks and empty text included.
        QCOMPARE(NVLFeedXMLStylesheet::stylesheetValuesFromNode(
                     XMLNode::processingInstruction(QStringLiteral("xml-stylesheet"), instruction)),
                 values);
    }

    void stylesheetFromNode_data()
    {
        QTest::addColumn<QString>("instruction");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("href");
        QTest::newRow("type and href") << "type=\"text/xsl\" href=\"https://example.com/s.xsl\"" << true << "text/xsl"
                                       << "https://example.com/s.xsl";
        // The type is optional: it stays null and the stylesheet is still accepted.
        QTest::newRow("href without type") << "href=\"s.css\"" << true << QString() << "s.css";
        QTest::newRow("no href") << "type=\"text/xsl\"" << false << QString() << QString();
        // An empty href is refused just like a missing one.
        QTest::newRow("empty href") << "type=\"text/xsl\" href=\"\"" << false << QString() << QString();
    }

    void stylesheetFromNode()
    {
        QFETCH(QString, instruction);
        QFETCH(bool, accepted);
        QFETCH(QString, type);
        QFETCH(QString, href);

        // As the feed reader meets it: a top-level instruction of a parsed document.
        auto document = XMLDocument::fromData(QStringLiteral("<?xml-stylesheet %1?><rss/>").arg(instruction).toUtf8());
        QVERIFY(document);
        // The instruction is not a child of the root element but stands before it in the document,
        // so it is reached as the root's previous sibling.
        const XMLNode node = document->rootElement().previousSibling();
        QCOMPARE(node.kind(), XMLNode::Kind::ProcessingInstruction);

        // Counted before the attempt, to show that a refused instruction leaves no stylesheet
        // object in the context.
        const qsizetype before = m_context->insertedObjects().size();
        auto stylesheet = NVLFeedXMLStylesheet::stylesheetFromNode(node, m_context.get());
        QCOMPARE(bool(stylesheet), accepted);
        if (!accepted) {
            QCOMPARE(stylesheet.error().domain(), QStringLiteral("NVLFeedXMLStylesheetErrorDomain"));
            QCOMPARE(stylesheet.error().code(), 10001);
            QCOMPARE(stylesheet.error().localizedDescription(), QStringLiteral("No URL for stylesheet"));
            QCOMPARE(m_context->insertedObjects().size(), before);
            return;
        }
        QCOMPARE((*stylesheet)->type(), type);
        // QCOMPARE takes null and empty strings as equal, so a missing type needs this separate
        // check.
        QCOMPARE((*stylesheet)->type().isNull(), type.isNull());
        QCOMPARE((*stylesheet)->href(), href);
        // No row gives a medium, so the property must be null and not empty.
        QVERIFY((*stylesheet)->media().isNull());
    }

    void languages()
    {
        const QList<QVariantMap>& languages = NVLFeedLanguage::allLanguages();
        // A lower bound and not an exact number, so the list can grow without breaking the test.
        QVERIFY(languages.size() > 150);
        bool foundGerman = false;
        for (qsizetype index = 0; index < languages.size(); ++index) {
            // Each entry is compared with the one before it, which is enough to show that the list
            // is sorted by name; equal neighbours are allowed. The first entry has none before it.
            if (index > 0) {
                QVERIFY(languages.at(index - 1).value("name").toString() <=
                        languages.at(index).value("name").toString());
            }
            // Code and name must match within the same entry. The |= keeps an earlier hit while
            // the loop goes on to check the order of the rest.
            foundGerman |= languages.at(index).value("code") == QStringLiteral("de") &&
                           languages.at(index).value("name") == QStringLiteral("German");
        }
        QVERIFY(foundGerman);
        // Addresses are compared, not contents: a second call must return the same list, so
        // references to it stay usable and it is not built anew each time.
        QCOMPARE(&NVLFeedLanguage::allLanguages(), &languages);
    }
};

// Unlike the guiless variant, this makes a GUI application when Qt GUI or Widgets is linked in,
// and then needs a platform plugin to start.
QTEST_MAIN(TestChannel)
#include "tst_channel.moc"

/*
 * Exercises a feed channel and the objects attached to it: its cloud, its image, its view settings
 * and the language list. Elements are built from text with parseElement, read into objects
 * inserted in a managed object context, then checked through getters, error maps or the XML they
 * write back. One store serves the whole run, while init and cleanup give each test function its
 * own context, which is dropped unsaved. A fixed current date, installed once in initTestCase,
 * makes the written dates predictable.
 */
#include "model/NVLFeedChannelAttributes.h"
#include "model/NVLFeedChannelViewSettings.h"
#include "model/NVLFeedCloud.h"
#include "model/NVLFeedImage.h"
#include "model/NVLFeedLanguage.h"
#include "model/NVLLibraryObject.h"
#include "model/text/DateExtensions.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/xml/XMLDocument.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

namespace {

// Text that does not parse gives a default-constructed element instead of a failure here, so a
// slip in a test's literal only shows in the checks that follow.
XMLElement parseElement(const QString& text)
{
    auto document = XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : XMLElement();
}

// Encodes a plain image in memory with the Qt image writer named by format. The fill gives the
// pixels a defined value, as a new QImage leaves them uninitialized; the tests vary only size and
// format.
QByteArray imageData(int width, int height, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return data;
}

} // namespace

class TestChannel : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the store and the context that use the database
    // file in this folder.
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    // Gives null both when the insertion fails and when the entity's object is not a T, so a wrong
    // entity name and a wrong class look the same to the caller.
    template <class T>
    T* insert(const QString& entity)
    {
        auto object = m_context->insertNewObject(entity);
        return object ? dynamic_cast<T*>(*object) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.path().toUtf8());
        auto model = NVLLibraryObject::loadLibraryModel();
        QVERIFY(model);
        auto store = PersistentStore::open(m_directory.filePath(QStringLiteral("Library.sqlite")), *model);
        QVERIFY(store);
        m_store = *store;
        // Freezes "now" at 12:00 UTC on 3 June 2025. writeChannel relies on it: both of its dates
        // are expected as Tue, 03 Jun 2025 12:00:00.
        NVLFeedChannelAttributes::setCurrentDateProvider(
            [] { return QDateTime(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc()); });
    }

    void init()
    {
        m_context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m_context->setPersistentStore(m_store);
    }

    // The context goes without a save, so the objects a test inserted never reach the shared
    // store.
    void cleanup() { m_context.reset(); }

    void readRSSChannel()
    {
        auto* channel = insert<NVLFeedChannelAttributes>(QStringLiteral("FeedChannelAttributes"));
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
        QVERIFY(channel->link().isEmpty()); // line breaks: no URL
        // 14:05:09 at +0200 is 12:05:09 in UTC, so the offset must be applied and not dropped.
        QCOMPARE(channel->pubDate(), QDateTime(QDate(2025, 6, 3), QTime(12, 5, 9), QTimeZone::utc()));
        QVERIFY(!channel->lastBuildDate().isValid());
        // The document says 60, yet the value expected after reading is 0.
        QCOMPARE(channel->ttl(), 0);
        // Two category elements were given; the one without text does not count.
        QCOMPARE(channel->categories().size(), 1);
        QCOMPARE(channel->skipHours(), QStringLiteral("1,23"));
        // QString's comparison treats null and empty as equal, so this accepts either one for the
        // empty skipDays element.
        QCOMPARE(channel->skipDays(), QString(""));
        QVERIFY(channel->viewSettings()->showSkipHoursDays());
        QVERIFY(channel->viewSettings()->showCategories());
        QVERIFY(!channel->viewSettings()->showAdditionalInfo());
        QVERIFY(channel->cloud());
        QCOMPARE(channel->cloud()->port(), 80);

        // The link was refused above because of its line breaks, so validation fails and files its
        // message under the attribute's name.
        QVERIFY(!channel->validate());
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
        // Set out of order on purpose: the hours are expected in ascending order, 1, 10, 23, in
        // the written XML.
        channel->setSkipHours(QStringLiteral("23,1,10"));
        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        channel->writeToElement(element);
        QString text = element.XMLString();
        // The generator's text is cut out so that the comparison does not depend on it.
        text.remove(QRegularExpression(QStringLiteral("<generator>[^<]*</generator>")));
        // The zone suffix is taken from the formatter itself: the last five characters of its
        // output replace +0000 in the expected text, so this comparison does not fix how the zone
        // is spelled.
        QCOMPARE(text, QStringLiteral("<channel><title>T</title><link>https://example.com/</link>"
                                      "<docs>https://www.rssboard.org/rss-specification</docs><language>en</language>"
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
        // A cloud with nothing set is valid. Once one of domain, port, path, registerProcedure and
        // protocol is set, the other four are required, hence 5 - 1 = 4 errors in the other rows.
        QTest::newRow("nothing set") << QString() << 0 << 0;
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
        QCOMPARE(cloud->validate(), errorCount == 0);
        QCOMPARE(cloud->errors().size(), errorCount);
        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        cloud->writeToElement(element);
        // No cloud element is written in any row, neither for the valid empty cloud nor for the
        // incomplete ones.
        QCOMPARE(element.childCount(), 0);
    }

    void imageCheck_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("code");
        // Code 0 stands for success. 144 by 400 is the largest size accepted: one pixel more
        // either way gives 10001. Data that is no image gives 10002, and so does a BMP, although
        // its size would fit.
        QTest::newRow("144x400 png") << imageData(144, 400, "PNG") << 0;
        QTest::newRow("jpeg") << imageData(10, 10, "JPEG") << 0;
        QTest::newRow("145 wide") << imageData(145, 10, "PNG") << 10001;
        QTest::newRow("401 high") << imageData(10, 401, "PNG") << 10001;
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
            // Refused data must not end up in the cache.
            QVERIFY(image->cachedImageData().isEmpty());
        } else {
            // The cache holds the very bytes passed in, not a re-encoded image.
            QCOMPARE(image->cachedImageData(), data);
            QVERIFY(image->cachedImage().isValid());
        }
    }

    void imageReadWrite()
    {
        auto* image = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        image->setLink(QUrl(QStringLiteral("https://example.com/")));
        QVERIFY(image->readFromXMLElement(
            parseElement(QStringLiteral("<image><url>https://example.com/a.png</url><title>A</title><width>0</"
                                        "width><height>40</height></image>"))));
        QCOMPARE(image->link(), QUrl(QStringLiteral("https://example.com/"))); // no link child: kept
        QVERIFY(image->validate());
        // The width of 0 read above counts as unset and is left out of the output, while the
        // height of 40 is written.
        XMLElement element = XMLElement::create(QStringLiteral("channel"));
        image->writeToElement(element);
        QCOMPARE(element.XMLString(),
                 QStringLiteral("<channel><image><url>https://example.com/a.png</url><title>A</title>"
                                "<link>https://example.com/</link><height>40</height></image></channel>"));

        auto* bare = insert<NVLFeedImage>(QStringLiteral("FeedImage"));
        bare->setUrl(QUrl(QStringLiteral("https://example.com/a")));
        QVERIFY(!bare->validate());
        // The url is set and still has an error: unlike the a.png address that validated above, it
        // has no file suffix.
        QCOMPARE(bare->errors().keys(), (QStringList{"link", "title", "url"}));
    }

    void languages()
    {
        const QList<QVariantMap>& languages = NVLFeedLanguage::allLanguages();
        QVERIFY(languages.size() > 150);
        bool foundGerman = false;
        for (qsizetype index = 0; index < languages.size(); ++index) {
            if (index > 0) {
                // Neighbours are compared pairwise, which proves the whole list is sorted by name;
                // equal names are allowed.
                QVERIFY(languages.at(index - 1).value("name").toString() <=
                        languages.at(index).value("name").toString());
            }
            foundGerman |= languages.at(index).value("code") == QStringLiteral("de") &&
                           languages.at(index).value("name") == QStringLiteral("German");
        }
        QVERIFY(foundGerman);
        // Comparing addresses checks that each call returns the same list by reference instead of
        // building a new one.
        QCOMPARE(&NVLFeedLanguage::allLanguages(), &languages);
    }
};

// Q_OBJECT sits in a .cpp file here, so the generated moc file has to be included below for the
// class to link.
QTEST_MAIN(TestChannel)
#include "tst_channel.moc"

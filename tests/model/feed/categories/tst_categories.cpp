/*
 * Checks how categories and the content, Dublin Core and media extension attributes are read from
 * XML elements and written back. A typical test hands a parsed snippet to a newly inserted object
 * and compares what written() collects with a golden string, so both directions are covered at
 * once. The store is shared by the whole class, while each test or data row gets its own context;
 * only the intents round trip saves into the store. The item test also follows default values and
 * the feed's view flags, which the attribute objects reach through the item's feed.
 */
#include "../../LibraryTestFixture.h"

#include "model/NVLLibraryObject.h"
#include "model/extensions/NVLContentItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLDublinCoreItemDefaultValues.h"
#include "model/extensions/NVLDublinCoreItemViewSettings.h"
#include "model/extensions/NVLMediaChannelAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/extensions/NVLMediaItemDefaultValues.h"
#include "model/extensions/NVLMediaItemViewSettings.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"
#include "model/feed/NVLItemViewSettings.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/xml/XMLDocument.h"

#include <QTest>

using namespace nvl;

namespace {

// Text that does not parse gives a default element rather than a failure here, so a slip in a
// snippet shows up only in the caller's checks.
XMLElement parseElement(const QString& text)
{
    auto document = XMLDocument::fromData(text.toUtf8());
    return document ? document->rootElement() : XMLElement();
}

// Lends the callback a temporary parent and returns just the children it added, serialised one
// after another without the parent's own tag. If nothing is added the result is empty, which
// compares equal to the QString() goldens.
QString written(const std::function<void(XMLElement&)>& write)
{
    XMLElement parent = XMLElement::create(QStringLiteral("item"));
    write(parent);
    QString text;
    for (const XMLElement& child : parent.elements()) {
        text += child.XMLString();
    }
    return text;
}

} // namespace

class TestCategories : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last, after the context and the store made through it.
    LibraryTestFixture m_fixture;
    std::shared_ptr<PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    // Gives null both when the insertion fails and when the entity's class is not T, so callers
    // verify the pointer before using it.
    template <class T>
    T* insert(const QString& entity)
    {
        auto object = m_context->insertNewObject(entity);
        return object ? dynamic_cast<T*>(*object) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        auto setUp = m_fixture.setUp();
        QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
        auto store = m_fixture.newStore();
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        // Reached only when the store was made, because QVERIFY2 returns from the method on
        // failure.
        m_store = *store;
    }

    // Runs before each data row too, so what one row inserts is unknown to the next and nothing
    // carries over unless it is saved.
    void init() { m_context = LibraryTestFixture::newMainContext(m_store); }

    void cleanup() { m_context.reset(); }

    void categoryReadWrite_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("golden");

        // The domain is QString() here and "" in the empty-domain row. The test tells the two
        // apart, so they must not be exchanged.
        QTest::newRow("text only") << "<category>Music</category>" << true << "Music" << QString()
                                   << "<category>Music</category>";
        QTest::newRow("with domain") << "<category domain=\"Tech\">Gadgets</category>" << true << "Gadgets"
                                     << "Tech"
                                     << "<category domain=\"Tech\">Gadgets</category>";
        // An empty attribute is read as an empty, non-null domain, yet no attribute is written for
        // it.
        QTest::newRow("empty domain not written") << "<category domain=\"\">News</category>" << true << "News"
                                                  << ""
                                                  << "<category>News</category>";
        // The name is held decoded as R&B and escaped again on writing.
        QTest::newRow("escaped text") << "<category>R&amp;B</category>" << true << "R&B" << QString()
                                      << "<category>R&amp;B</category>";
        // A domain alone does not make a category: the element's text is the name, and the name is
        // required.
        QTest::newRow("domain without text")
            << "<category domain=\"Tech\"/>" << false << QString() << QString() << QString();
        QTest::newRow("empty") << "<category></category>" << false << QString() << QString() << QString();
    }

    void categoryReadWrite()
    {
        QFETCH(QString, xml);
        QFETCH(bool, accepted);
        QFETCH(QString, name);
        QFETCH(QString, domain);
        QFETCH(QString, golden);

        // Counted before the read, so a refused element can be shown to leave no half-made
        // category in the context.
        const qsizetype before = m_context->insertedObjects().size();
        auto category = NVLCategory::categoryFromXMLElement(parseElement(xml), m_context.get());
        QCOMPARE(bool(category), accepted);
        if (!accepted) {
            QCOMPARE(category.error().domain(), NVLCategory::ErrorDomain);
            QCOMPARE(category.error().code(), 10001);
            QCOMPARE(category.error().localizedDescription(), QStringLiteral("Category Name is required."));
            // The refused category leaves nothing behind.
            QCOMPARE(m_context->insertedObjects().size(), before);
            // The checks below dereference the result, which holds a category only when the
            // element was accepted.
            return;
        }
        QCOMPARE((*category)->name(), name);
        QCOMPARE((*category)->domain(), domain);
        // QCOMPARE treats a null and an empty string as equal, so nullness is compared separately
        // to tell a missing domain from an empty one.
        QCOMPARE((*category)->domain().isNull(), domain.isNull());
        QCOMPARE(written([&](XMLElement& parent) { (*category)->writeToElement(parent); }), golden);
    }

    void intentsCategoryRoundTrip()
    {
        auto* category = insert<NVLCategory>(QStringLiteral("Category"));
        QVERIFY(category);
        // The identifier was not set by the test: a newly inserted category must come with a valid
        // one.
        QVERIFY(NVLLibraryObject::isValidIdentifier(category->identifier()));
        category->setName(QStringLiteral("Science"));
        category->setDomain(QStringLiteral("https://example.com/taxonomy"));
        QVERIFY(m_context->save());

        // The intents object carries the identifier along with the texts, and the identifier is
        // what leads back to the stored category below.
        const NVLIntentsCategory intents = category->intentsCategory();
        QCOMPARE(intents.identifier(), category->identifier());
        QCOMPARE(intents.displayString(), QStringLiteral("Science"));
        QCOMPARE(intents.name(), QStringLiteral("Science"));
        QCOMPARE(intents.domain(), QStringLiteral("https://example.com/taxonomy"));

        // Pointers are compared: the lookup must return the very object in this context, not a
        // copy with the same name.
        QCOMPARE(NVLCategory::categoryFromIntentsCategory(intents, m_context.get()), category);
        // An unknown identifier gives null; no category is made up for it.
        QCOMPARE(NVLCategory::categoryFromIntentsCategory(NVLIntentsCategory(QStringLiteral("unknown"), {}),
                                                          m_context.get()),
                 nullptr);
    }

    void contentEncoded()
    {
        auto* content = insert<NVLContentItemAttributes>(QStringLiteral("ContentItemAttributes"));
        QVERIFY(content);
        // The element's text differs from the values passed beside it, so the checks show that the
        // value comes from the text argument and not from the element.
        const XMLElement element = parseElement(QStringLiteral("<content:encoded>x</content:encoded>"));
        // An element with another name must leave the object untouched, so the value is still null
        // before the real one is read.
        content->readElementWithName(QStringLiteral("other"), QStringLiteral("ignored"), element);
        QVERIFY(content->encoded().isNull());
        content->readElementWithName(QStringLiteral("encoded"), QStringLiteral("<p>Full</p>"), element);
        QCOMPARE(content->encoded(), QStringLiteral("<p>Full</p>"));
        // Never written back into feeds.
        QCOMPARE(written([&](XMLElement& parent) { content->writeToElement(parent); }), QString());
        // Clears the value, so that a feed which no longer has the element does not keep the old
        // text after a reload.
        content->prepareForReload();
        QVERIFY(content->encoded().isNull());
    }

    void dublinCoreCreator_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("golden");
        QTest::newRow("creator") << "creator"
                                 << "Ada & Co"
                                 << "<dc:creator>Ada &amp; Co</dc:creator>";
        // An empty creator must not produce an empty element.
        QTest::newRow("empty creator writes nothing") << "creator"
                                                      << "" << QString();
        // The object is offered the element but does nothing with it: no date comes out again.
        QTest::newRow("date ignored") << "date"
                                      << "2024-01-01" << QString();
    }

    void dublinCoreCreator()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QString, golden);
        auto* dublinCore = insert<NVLDublinCoreItemAttributes>(QStringLiteral("DublinCoreItemAttributes"));
        QVERIFY(dublinCore);
        // The name goes in without its prefix, while the element carries the full dc: form; the
        // written element must have the prefix back.
        dublinCore->readElementWithName(name, value, XMLElement::create(QStringLiteral("dc:") + name, value));
        QCOMPARE(written([&](XMLElement& parent) { dublinCore->writeToElement(parent); }), golden);
    }

    void mediaThumbnail_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<QString>("golden");
        QTest::newRow("url") << "<media:thumbnail url=\"https://example.com/t.jpg\"/>"
                             << "https://example.com/t.jpg"
                             << "<media:thumbnail url=\"https://example.com/t.jpg\"/>";
        // The line breaks are character references because a parser turns literal ones in an
        // attribute into spaces. Written this way they reach the reader as real line breaks, which
        // it has to strip from both ends.
        QTest::newRow("url with line breaks") << "<media:thumbnail url=\"&#10;https://example.com/t.jpg&#10;\"/>"
                                              << "https://example.com/t.jpg"
                                              << "<media:thumbnail url=\"https://example.com/t.jpg\"/>";
        // Without a url attribute there is nothing to keep, so the width alone writes no element.
        QTest::newRow("no url") << "<media:thumbnail width=\"10\"/>" << QString() << QString();
    }

    void mediaThumbnail()
    {
        QFETCH(QString, xml);
        QFETCH(QString, thumbnail);
        QFETCH(QString, golden);
        auto* media = insert<NVLMediaItemAttributes>(QStringLiteral("MediaItemAttributes"));
        QVERIFY(media);
        // The text argument is null: the address comes from the url attribute of the element.
        media->readElementWithName(QStringLiteral("thumbnail"), QString(), parseElement(xml));
        QCOMPARE(media->thumbnailURL().toString(), thumbnail);
        QCOMPARE(written([&](XMLElement& parent) { media->writeToElement(parent); }), golden);
        media->prepareForReload();
        QVERIFY(media->thumbnailURL().isEmpty());
    }

    void itemElementsTakeDefaultValues_data()
    {
        QTest::addColumn<QString>("creator");
        QTest::addColumn<QString>("thumbnail");
        QTest::addColumn<QString>("expectedCreator");
        QTest::addColumn<QString>("expectedThumbnail");
        QTest::newRow("nothing set") << QString() << QString() << "Ada"
                                     << "https://example.com/t.jpg";
        // An empty creator counts as not set, just like a null one, and takes the default.
        QTest::newRow("empty creator") << "" << QString() << "Ada"
                                       << "https://example.com/t.jpg";
        QTest::newRow("own values kept") << "Bob"
                                         << "https://example.com/own.jpg"
                                         << "Bob"
                                         << "https://example.com/own.jpg";
    }

    void itemElementsTakeDefaultValues()
    {
        QFETCH(QString, creator);
        QFETCH(QString, thumbnail);
        QFETCH(QString, expectedCreator);
        QFETCH(QString, expectedThumbnail);

        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        QVERIFY(feed);
        // Both extensions are on before the item is added, and the test then expects the item to
        // have both attribute objects.
        feed->settings()->setUseDublinCoreExtension(true);
        feed->settings()->setUseMediaExtension(true);
        feed->itemDefaultValues()->dublinCoreAttributes()->setCreator(QStringLiteral("Ada"));
        feed->itemDefaultValues()->mediaAttributes()->setThumbnailURL(
            QUrl(QStringLiteral("https://example.com/t.jpg")));

        NVLFeedItem* item = feed->addNewItemAsDraft(false);
        QVERIFY(item && item->dublinCoreAttributes() && item->mediaAttributes());
        NVLDublinCoreItemAttributes* dublinCore = item->dublinCoreAttributes();
        NVLMediaItemAttributes* media = item->mediaAttributes();
        // Replaces whatever the new item started with, so each row begins from its own values
        // before the defaults are applied.
        dublinCore->setCreator(creator);
        // A null or empty string makes an empty QUrl, which counts as no thumbnail.
        media->setThumbnailURL(QUrl(thumbnail));
        // Fills gaps only: a null creator becomes "Ada", but "Bob" stays.
        dublinCore->populateWithDefaultValues();
        media->populateWithDefaultValues();
        QCOMPARE(dublinCore->creator(), expectedCreator);
        QCOMPARE(media->thumbnailURL().toString(), expectedThumbnail);

        // The editor shows a field while the extension is on and the feed's view flag is set.
        feed->itemViewSettings()->dublinCoreAttributes()->setCreator(true);
        // On the view settings these setters take a flag for showing the field, not a value as the
        // setters of the same name do on the attributes.
        feed->itemViewSettings()->mediaAttributes()->setThumbnailURL(false);
        QVERIFY(dublinCore->showCreator());
        QVERIFY(!media->showThumbnailURL());
        // Reading a thumbnail sets the feed's flag.
        media->readElementWithName(QStringLiteral("thumbnail"), QString(),
                                   parseElement(QStringLiteral("<thumbnail url=\"https://example.com/r.jpg\"/>")));
        // The flag was set to false above, so true here can only come from reading the element.
        QVERIFY(feed->itemViewSettings()->mediaAttributes()->thumbnailURL());
        // The key gives the same answer as showThumbnailURL(), for code that reads the property by
        // name.
        QCOMPARE(media->value(QStringLiteral("showThumbnailURL")), QVariant(true));
        // With the extension still on, the view flag alone is enough to hide the field.
        feed->itemViewSettings()->dublinCoreAttributes()->setCreator(false);
        QVERIFY(!dublinCore->showCreator());
    }

    void mediaRestriction_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<QString>("countries");
        QTest::addColumn<QString>("golden");
        QTest::newRow("allow")
            << "<media:restriction type=\"country\" relationship=\"allow\">us ca</media:restriction>"
            << "us ca"
            << "<media:restriction type=\"country\" relationship=\"allow\">us ca</media:restriction>";
        // Only a list of allowed countries is kept. Keeping a deny list as if it were one would
        // turn its meaning round.
        QTest::newRow("deny ignored")
            << "<media:restriction type=\"country\" relationship=\"deny\">us</media:restriction>" << QString()
            << QString();
        QTest::newRow("other type ignored")
            << "<media:restriction type=\"uri\" relationship=\"allow\">x</media:restriction>" << QString() << QString();
    }

    void mediaRestriction()
    {
        QFETCH(QString, xml);
        QFETCH(QString, countries);
        QFETCH(QString, golden);
        auto* media = insert<NVLMediaChannelAttributes>(QStringLiteral("MediaChannelAttributes"));
        QVERIFY(media);
        const XMLElement element = parseElement(xml);
        // The attributes decide whether the element is taken, and the text supplies the countries
        // as one string, blanks included.
        media->readElementWithName(QStringLiteral("restriction"), element.stringValue(), element);
        QCOMPARE(media->allowedCountries(), countries);
        // The object holds just the country string, so the type and relationship attributes have
        // to be supplied again on writing.
        QCOMPARE(written([&](XMLElement& parent) { media->writeToElement(parent); }), golden);
    }
};

// The include that follows brings in what moc generates for the class; it is needed because
// Q_OBJECT stands in a .cpp file.
QTEST_GUILESS_MAIN(TestCategories)
#include "tst_categories.moc"

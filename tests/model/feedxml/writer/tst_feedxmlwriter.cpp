/*
 * Exercises NVLFeedXMLWriter on feeds built in memory. Builder methods insert a feed into the
 * test's context, options() fixes the writing time, and the result is compared byte for byte with
 * an expected document or parsed again and inspected element by element. The tests share one
 * store, opened in initTestCase(), while init() gives each its own context. The output would
 * otherwise depend on the machine, so the time zone, the current date, the user defaults and the
 * generator text are pinned before anything is compared.
 */
#include "model/ApplicationExtensions.h"
#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLDublinCoreItemAttributes.h"
#include "model/extensions/NVLMediaChannelAttributes.h"
#include "model/extensions/NVLMediaItemAttributes.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLWebSubHub.h"

#include "platform/foundation/FileUtilities.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/xml/XMLDocument.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUuid>

#include <ctime>
#include <optional>

using nvl::ManagedObjectContext;
using nvl::XMLDocument;
using nvl::XMLElement;
using nvl::XMLNode;

namespace {

// The time every feed of these tests is written at.
const QDateTime WritingDate(QDate(2025, 6, 3), QTime(12, 0), QTimeZone::utc());

// The data folder macro must expand to a string literal, since it is joined to the rest of the
// path at compile time.
QString goldenPath(const QString& name)
{
    return QStringLiteral(NIVOLO_TEST_DATA_DIR "/feedxml/written/") + name;
}

// The generator element names this build's version and system; the expected files do not.
QByteArray withStableGenerator(QByteArray data)
{
    // data is a copy, so the caller's bytes keep the real version string.
    return data.replace(ApplicationExtensions::versionString().toUtf8(), "Nivolo (version)");
}

// Every document the writer produces must pass a strict parse.
XMLDocument parsed(const QByteArray& data)
{
    // Returns a null document when the parse fails and logs the error with the whole text, so
    // callers check isNull() before they look at the content.
    auto document = XMLDocument::fromData(data);
    if (!document) {
        qWarning().noquote() << document.error().debugDescription() << "\n" << data;
        return {};
    }
    return *document;
}

// Direct children in document order, with their prefix, as in "media:thumbnail".
QStringList childNames(const XMLElement& element)
{
    QStringList names;
    for (const XMLElement& child : element.elements()) {
        names.append(child.name());
    }
    return names;
}

// Titles in the order written, which follows itemOrder and not the feed's list. value(0) gives a
// default element where QList::first() would assert on an empty list.
QStringList itemTitles(const XMLDocument& document)
{
    QStringList titles;
    for (const XMLElement& item : document.rootElement()
                                      .elementsForName(QStringLiteral("channel"))
                                      .value(0)
                                      .elementsForName(QStringLiteral("item"))) {
        titles.append(item.elementsForName(QStringLiteral("title")).value(0).stringValue());
    }
    return titles;
}

// The item written first, so a test that wants a certain item here has to give it the lowest
// itemOrder.
XMLElement firstItem(const XMLDocument& document)
{
    return document.rootElement()
        .elementsForName(QStringLiteral("channel"))
        .value(0)
        .elementsForName(QStringLiteral("item"))
        .value(0);
}

// Bits to be combined for setExtensions(): DublinCore | Media is 0x4 | 0x8, or 0xC. The enum is
// unscoped so that the combination is a plain int, which the data tables can hold as a column.
enum Extension {
    Podcasts = 0x1,
    Sparkle = 0x2,
    DublinCore = 0x4,
    Media = 0x8,
    Podlove = 0x10,
    Spotify = 0x20,
    PodcastIndex = 0x40,
};

// Names a feed for the data tables. Qt Test runs a _data function before init(), when there is no
// context to build a feed in, so a row holds the shape and the test calls feedOfShape() later.
enum class FeedShape { Plain, Extensions, Scheduled };

} // namespace

class TestFeedXMLWriter : public QObject {
    Q_OBJECT

private:
    // Holds the store file and the files the tests write, and is deleted with the test object.
    QTemporaryDir m_directory;
    // Declared before the context, so that it outlives it on destruction.
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;

    // T has to offer a static entityName(). The object lives in m_context, so the pointer is of no
    // use once cleanup() has run.
    template <class T>
    T* insert()
    {
        return m_context->insertNewObject<T>(T::entityName());
    }

    // Sets the language explicitly: a new feed takes it from the default locale, which would make
    // the written document depend on the machine.
    NVLFeed* newFeed(const QString& title = QStringLiteral("Harbour Notes"))
    {
        auto* feed = insert<NVLFeed>();
        feed->channel()->setTitle(title);
        feed->channel()->setLink(QUrl(QStringLiteral("https://harbour.example.org/")));
        feed->channel()->setDescriptionText(QStringLiteral("Weekly notes from the harbour office"));
        feed->channel()->setLanguage(QStringLiteral("en-gb"));
        return feed;
    }

    // The item goes on top of the feed's list. Its guid comes from the number of items after the
    // insertion, "guid-1" for the first, because a random one could not match an expected
    // document.
    NVLFeedItem* newItem(NVLFeed* feed, const QString& title, const QDateTime& pubDate, bool draft = false)
    {
        NVLFeedItem* item = feed->addNewItemAsDraft(draft);
        item->setTitle(title);
        item->setPubDate(pubDate);
        item->setGuid(QStringLiteral("guid-") + QString::number(feed->items().size()));
        return item;
    }

    // Without a domain the setter is not called, so the category keeps the state of a new one.
    NVLCategory* newCategory(const QString& name, const QString& domain = {})
    {
        auto* category = insert<NVLCategory>();
        category->setName(name);
        if (!domain.isEmpty()) {
            category->setDomain(domain);
        }
        return category;
    }

    // A bit that is set turns its switch on and a bit that is missing turns it off, so a call
    // replaces the earlier choice instead of adding to it.
    void setExtensions(NVLFeed* feed, int extensions)
    {
        NVLFeedSettings* settings = feed->settings();
        settings->setUsePodcastsExtension(extensions & Podcasts);
        settings->setUseSparkleExtension(extensions & Sparkle);
        settings->setUseDublinCoreExtension(extensions & DublinCore);
        settings->setUseMediaExtension(extensions & Media);
        settings->setUsePodloveExtension(extensions & Podlove);
        settings->setUseSpotifyExtension(extensions & Spotify);
        settings->setUsePodcastIndexExtension(extensions & PodcastIndex);
        // Comes after the switches because it brings the feed's objects in line with them. Items
        // made afterwards get their extension objects on creation, so call this method before
        // newItem().
        feed->updateForFeedExtensions();
    }

    // Three items, one of them a draft; their itemOrder differs from their place in the list.
    NVLFeed* plainFeed()
    {
        NVLFeed* feed = newFeed();
        NVLFeedItem* older = newItem(feed, QStringLiteral("Pier closed for repairs"),
                                     QDateTime(QDate(2025, 5, 20), QTime(8, 30), QTimeZone::utc()));
        older->setLink(QUrl(QStringLiteral("https://harbour.example.org/notes/pier")));
        // Holds markup and a bare ampersand, both of which have to survive being written.
        older->setDescriptionText(QStringLiteral("The <b>east pier</b> is closed & fenced off."));
        // Lies between the two others in the list and must not appear in any written document.
        newItem(feed, QStringLiteral("Unfinished draft"), WritingDate, true);
        NVLFeedItem* newer = newItem(feed, QStringLiteral("Ferry timetable"),
                                     QDateTime(QDate(2025, 6, 1), QTime(17, 0), QTimeZone::utc()));
        newer->setAuthor(QStringLiteral("office@harbour.example.org (Harbour Office)"));
        // Replaces the guid-3 that newItem() gave.
        newer->setGuid(QStringLiteral("https://harbour.example.org/notes/ferry"));
        newer->setGuidIsPermaLink(true);
        // The older item first, although the list has the newest on top.
        older->setItemOrder(0);
        // The gap between 0 and 5 does not matter; the writer sorts by the values and does not use
        // them as positions.
        newer->setItemOrder(5);
        return feed;
    }

    // Covers the optional parts in one document: stylesheets, hubs, categories with and without a
    // domain, an enclosure, a source and two extensions.
    NVLFeed* extensionsFeed()
    {
        NVLFeed* feed = newFeed();
        // Has to come before the item is made, since the item's Dublin Core and Media objects are
        // used below without a check for null.
        setExtensions(feed, DublinCore | Media);
        feed->settings()->setSourceURL(QUrl(QStringLiteral("https://harbour.example.org/feed.xml")));
        feed->mediaAttributes()->setAllowedCountries(QStringLiteral("gb ie"));

        auto* xsl = insert<NVLFeedXMLStylesheet>();
        xsl->setType(QStringLiteral("text/xsl"));
        xsl->setHref(QStringLiteral("https://harbour.example.org/feed.xsl"));
        feed->addStylesheetsObject(xsl);
        auto* css = insert<NVLFeedXMLStylesheet>();
        css->setType(QStringLiteral("text/css"));
        css->setHref(QStringLiteral("/print.css"));
        css->setMedia(QStringLiteral("print"));
        feed->addStylesheetsObject(css);
        // A stylesheet with an href but no type, next to two that have both.
        auto* untyped = insert<NVLFeedXMLStylesheet>();
        untyped->setHref(QStringLiteral("/untyped.css"));
        feed->addStylesheetsObject(untyped);

        // An empty address gives a hub whose URL is not set, so the list also holds a hub without
        // one.
        for (const char* address : {"https://hub.example.net/", "", "https://push.example.com/hub"}) {
            auto* hub = insert<NVLWebSubHub>();
            if (*address != 0) {
                hub->setUrl(QUrl(QString::fromLatin1(address)));
            }
            feed->publishingSettings()->addWebSubHubsObject(hub);
        }
        feed->channel()->addCategoriesObject(newCategory(QStringLiteral("Travel")));

        NVLFeedItem* item = newItem(feed, QStringLiteral("Lighthouse open day"),
                                    QDateTime(QDate(2025, 6, 2), QTime(9, 15), QTimeZone::utc()));
        // The ampersand in the query has to be escaped in the output.
        item->setLink(QUrl(QStringLiteral("https://harbour.example.org/notes/lighthouse?day=sat&time=10")));
        item->setDescriptionText(QStringLiteral("<p>Guided tours every hour.</p>"));
        item->setComments(QUrl(QStringLiteral("https://harbour.example.org/notes/lighthouse#comments")));
        item->enclosure()->setUrl(QUrl(QStringLiteral("https://harbour.example.org/media/lighthouse.mp3")));
        item->enclosure()->setType(QStringLiteral("audio/mpeg"));
        item->enclosure()->setLength(4821733);
        item->setSourceName(QStringLiteral("Coastal Events"));
        item->setSourceURL(QUrl(QStringLiteral("https://coast.example.com/events.xml")));
        item->addCategoriesObject(
            newCategory(QStringLiteral("Events"), QStringLiteral("https://harbour.example.org/tags")));
        item->addCategoriesObject(newCategory(QStringLiteral("Family")));
        item->dublinCoreAttributes()->setCreator(QStringLiteral("Mara Lind"));
        item->mediaAttributes()->setThumbnailURL(
            QUrl(QStringLiteral("https://harbour.example.org/img/lighthouse.jpg")));
        return feed;
    }

    // Held-back future items: some items are due, others are not yet.
    NVLFeed* scheduledFeed()
    {
        NVLFeed* feed = newFeed();
        // With 1 a published feed leaves out items that are not yet due; the tests that need
        // another action set it afterwards.
        feed->publishingSettings()->setFutureItemsAction(1);
        // Differs from the upload address in the publish row, so the self link shows which of the
        // two the writer took.
        feed->settings()->setSourceURL(QUrl(QStringLiteral("https://harbour.example.org/old-feed.xml")));
        // Each new item goes on top, so the list ends up in the reverse of this order, with
        // "Yesterday" at index 0.
        newItem(feed, QStringLiteral("Next year"), WritingDate.addYears(1));
        // The writing time is 12:00:00. This item is dated 12:03:00 and is held back, while the
        // one dated 12:01:30 below counts as due: the limit lies somewhere between the two.
        newItem(feed, QStringLiteral("In three minutes"), WritingDate.addSecs(180));
        newItem(feed, QStringLiteral("Draft"), WritingDate.addDays(-1), true);
        newItem(feed, QStringLiteral("In ninety seconds"), WritingDate.addSecs(90));
        newItem(feed, QStringLiteral("Yesterday"), WritingDate.addDays(-1));
        return feed;
    }

    NVLFeed* feedOfShape(FeedShape shape)
    {
        switch (shape) {
        case FeedShape::Plain:
            return plainFeed();
        case FeedShape::Extensions:
            return extensionsFeed();
        case FeedShape::Scheduled:
            return scheduledFeed();
        }
        // Reached only by a value outside the enum; the switch returns for all three shapes.
        return nullptr;
    }

    // Fixes the date, so that two writes of one feed can be compared, and sets formatted
    // explicitly, so that the user default has no say. A test of the default has to reset
    // formatted.
    static NVLFeedXMLWriter::Options options(bool publish = false, const QUrl& uploadURL = {}, bool formatted = true)
    {
        NVLFeedXMLWriter::Options options;
        options.usePublishPreferences = publish;
        options.uploadURL = uploadURL;
        options.formatted = formatted;
        options.date = WritingDate;
        return options;
    }

    // Gives a null document both when writing fails and when the result does not parse; the logged
    // message tells which it was.
    XMLDocument writtenAndParsed(NVLFeed* feed, const NVLFeedXMLWriter::Options& writeOptions)
    {
        auto data = NVLFeedXMLWriter::data(*feed, writeOptions);
        if (!data) {
            qWarning().noquote() << data.error().debugDescription();
            return {};
        }
        return parsed(*data);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Checked first because the container folder and the store file below are placed in this
        // folder.
        QVERIFY(m_directory.isValid());
        // Publication dates are written in the system's zone.
        qputenv("TZ", "UTC");
        // The C library may have read the zone already, so it has to be told to read TZ again.
        tzset();
        // Moves the standard data and settings folders to test locations, away from those of the
        // user.
        QStandardPaths::setTestModeEnabled(true);
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(QStringLiteral("container")).toUtf8());
        // Values to fall back on when a test has set none. cleanup() removes the one key the tests
        // set, which brings its default back.
        nvl::UserDefaults::standardUserDefaults().registerDefaults(NVLFeed::defaultPreferences());
        auto model = NVLLibraryObject::loadLibraryModel();
        QVERIFY(model);
        auto store = nvl::PersistentStore::open(m_directory.filePath(QStringLiteral("Library.sqlite")), *model);
        QVERIFY(store);
        m_store = *store;
        // The objects read the process's defaults, which the tests set.
        m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(nullptr, nullptr, nullptr, nullptr,
                                                                       &nvl::UserDefaults::standardUserDefaults()));
        // Pins the channel's own clock to the same moment as Options::date, so no date in the
        // output depends on when the test runs.
        NVLFeedChannelAttributes::setCurrentDateProvider([] { return WritingDate; });
    }

    void init()
    {
        // A context per test, all of them on the one store: feeds that a test leaves unsaved
        // vanish with the context, while saved ones stay in the file for the rest of the run.
        m_context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        m_context->setPersistentStore(m_store);
    }

    void cleanup()
    {
        m_context.reset();
        // Removed after each test, not just the one that sets it, so a failure halfway through
        // cannot change the formatting of later tests.
        nvl::UserDefaults::standardUserDefaults().remove(NVLFeedXMLWriter::FormatXMLFilesKey);
    }

    void writtenFeedsMatchTheExpectedDocuments_data()
    {
        QTest::addColumn<FeedShape>("shape");
        QTest::addColumn<bool>("publish");
        QTest::addColumn<QUrl>("uploadURL");
        QTest::addColumn<bool>("formatted");
        QTest::addColumn<QString>("expectedFile");

        QTest::newRow("plain export") << FeedShape::Plain << false << QUrl() << true << "plain.xml";
        QTest::newRow("plain export, unformatted")
            << FeedShape::Plain << false << QUrl() << false << "plain-unformatted.xml";
        QTest::newRow("categories, Dublin Core, Media, stylesheets, hubs")
            << FeedShape::Extensions << false << QUrl() << true << "extensions.xml";
        QTest::newRow("publish with held-back items")
            << FeedShape::Scheduled << true << QUrl(QStringLiteral("https://cdn.example.org/harbour/feed.xml")) << true
            << "published.xml";
    }

    // Writing stamps the channel's two dates and nothing else, and leaves no step to undo.
    void writingChangesOnlyTheChannelDates_data()
    {
        QTest::addColumn<FeedShape>("shape");
        QTest::addColumn<bool>("publish");
        QTest::newRow("plain export") << FeedShape::Plain << false;
        QTest::newRow("extensions") << FeedShape::Extensions << false;
        QTest::newRow("publish with held-back items") << FeedShape::Scheduled << true;
    }

    // Building the feed is saved and cleared from the undo stack first, so that what is recorded
    // afterwards comes from the write alone.
    void writingChangesOnlyTheChannelDates()
    {
        QFETCH(FeedShape, shape);
        QFETCH(bool, publish);
        nvl::UndoManager undo;
        // Qt Test does not return to the event loop between these steps, so groups tied to events
        // are switched off.
        undo.setGroupsByEvent(false);
        m_context->setUndoManager(&undo);
        NVLFeed* feed = feedOfShape(shape);
        QVERIFY(m_context->save());
        // Drops the steps recorded while the feed was built; canUndo() below would otherwise be
        // true in any case.
        undo.removeAllActions();
        QStringList changed;
        connect(m_context.get(), &ManagedObjectContext::objectsDidChange, this,
                [&changed](const ManagedObjectContext::ObjectsDidChange& changes) {
                    // An updated object gives one entry, its entity name with the changed keys
                    // joined by commas, so a single expected string covers both dates.
                    for (auto it = changes.updated.cbegin(); it != changes.updated.cend(); ++it) {
                        changed.append(it.key()->entity().name() + QLatin1Char('.') +
                                       QStringList(it.value().cbegin(), it.value().cend()).join(QLatin1Char(',')));
                    }
                    for (nvl::ManagedObject* object : changes.inserted) {
                        changed.append(QStringLiteral("inserted ") + object->entity().name());
                    }
                });
        QVERIFY(NVLFeedXMLWriter::data(*feed, options(publish, QUrl(), true)));
        // Delivers the collected changes now; without it the list could still be empty when it is
        // compared.
        m_context->processPendingChanges();
        QCOMPARE(changed, QStringList{QStringLiteral("FeedChannelAttributes.lastBuildDate,pubDate")});
        QCOMPARE(feed->channel()->lastBuildDate(), WritingDate);
        QVERIFY(!undo.canUndo());
        // The undo manager is local to this function while the context lives on until cleanup(),
        // so they are separated here.
        m_context->setUndoManager(nullptr);
    }

    // Compares a whole document with its expected file, so a change in element order, escaping or
    // white space shows up as well.
    void writtenFeedsMatchTheExpectedDocuments()
    {
        QFETCH(FeedShape, shape);
        QFETCH(bool, publish);
        QFETCH(QUrl, uploadURL);
        QFETCH(bool, formatted);
        QFETCH(QString, expectedFile);

        NVLFeed* feed = feedOfShape(shape);
        auto data = NVLFeedXMLWriter::data(*feed, options(publish, uploadURL, formatted));
        QVERIFY(data);
        // Stands before the update branch, so a document that does not parse is not stored as the
        // expected one.
        QVERIFY(!parsed(*data).isNull());
        const QByteArray written = withStableGenerator(*data);

        QFile expected(goldenPath(expectedFile));
        // With this variable set the run overwrites the expected files and compares nothing, so
        // look at the differences in the files before keeping them.
        if (qEnvironmentVariableIsSet("NIVOLO_UPDATE_GOLDEN_FILES")) {
            QVERIFY(expected.open(QIODevice::WriteOnly));
            expected.write(written);
            return;
        }
        QVERIFY2(expected.open(QIODevice::ReadOnly), qPrintable(expected.fileName()));
        QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(expected.readAll()));
    }

    // The tree document() answers is the one data() writes: cleaned, with empty elements left
    // without children, and writing it again gives the same bytes.
    void theBuiltTreeWritesAsTheWriterDoes_data()
    {
        QTest::addColumn<FeedShape>("shape");
        QTest::addColumn<bool>("dirty");
        QTest::addColumn<bool>("formatted");

        QTest::newRow("plain") << FeedShape::Plain << false << true;
        QTest::newRow("extensions") << FeedShape::Extensions << false << true;
        QTest::newRow("text to clean and an empty element") << FeedShape::Plain << true << true;
        QTest::newRow("text to clean and an empty element, unformatted") << FeedShape::Plain << true << false;
    }

    // Checks that document() followed by serialize() and a direct data() call agree, for text that
    // has to be changed on the way as well as for text that does not.
    void theBuiltTreeWritesAsTheWriterDoes()
    {
        QFETCH(FeedShape, shape);
        QFETCH(bool, dirty);
        QFETCH(bool, formatted);

        NVLFeed* feed = feedOfShape(shape);
        if (dirty) {
            // Holds a control character, which XML cannot carry, and "]]>", which ends a CDATA
            // section.
            NVLFeedItem* item = newItem(feed, QStringLiteral("Tide \x01table ]]> now"), WritingDate);
            // Below the older item's 0, so this item is written first and firstItem() finds it.
            item->setItemOrder(-1);
            item->setDescriptionText(QStringLiteral("Low water ]]> at \x02noon]]>"));
            // A category without a name writes an element without children.
            item->addCategoriesObject(newCategory(QString()));
        }
        const NVLFeedXMLWriter::Options writeOptions = options(false, {}, formatted);
        const XMLDocument built = NVLFeedXMLWriter::document(*feed, writeOptions);
        auto serialized = NVLFeedXMLWriter::serialize(built, formatted);
        auto data = NVLFeedXMLWriter::data(*feed, writeOptions);
        QVERIFY(serialized);
        QVERIFY(data);
        QCOMPARE(QString::fromUtf8(*serialized), QString::fromUtf8(*data));
        // Writing has to leave the feed such that the next write gives the same bytes. A failed
        // second write becomes an empty array and fails the comparison too.
        QCOMPARE(NVLFeedXMLWriter::data(*feed, writeOptions).value_or(QByteArray()), *data);
        if (!dirty) {
            return;
        }

        // Looks at the built tree before it is serialised, which shows that the text was cleaned
        // there and not while writing bytes.
        const XMLElement item = firstItem(built);
        QCOMPARE(item.elementsForName(QStringLiteral("title")).value(0).stringValue(),
                 QStringLiteral("Tide table ]]> now"));
        const XMLElement description = item.elementsForName(QStringLiteral("description")).value(0);
        QCOMPARE(description.stringValue(), QStringLiteral("Low water ]]> at noon]]>"));
        // The text has two "]]>", and each is divided between two CDATA sections, so there are
        // three sections. Read together they give the full text.
        QCOMPARE(description.childCount(), 3);
        const XMLElement category = item.elementsForName(QStringLiteral("category")).value(0);
        QCOMPARE(category.childCount(), 0);
        // An element without children is written as a start and an end tag, not as one
        // self-closing tag.
        QVERIFY(data->contains("<category></category>"));
        QCOMPARE(firstItem(parsed(*data)).elementsForName(QStringLiteral("description")).value(0).stringValue(),
                 QStringLiteral("Low water ]]> at noon]]>"));
    }

    void namespacesFollowTheSwitches_data()
    {
        QTest::addColumn<int>("extensions");
        QTest::addColumn<QStringList>("prefixes");

        QTest::newRow("standard feed") << 0 << QStringList{"atom"};
        // One switch can bring more than one namespace: podcasts declare both itunes and content.
        QTest::newRow("podcast") << int(Podcasts) << QStringList{"atom", "itunes", "content"};
        QTest::newRow("appcast with Dublin Core") << (Sparkle | DublinCore) << QStringList{"atom", "sparkle", "dc"};
        // All seven switches give nine prefixes, atom included, which is declared even with the
        // switches off.
        QTest::newRow("everything") << (Podcasts | Sparkle | DublinCore | Media | Podlove | Spotify | PodcastIndex)
                                    << QStringList{"atom",  "itunes", "content", "sparkle", "dc",
                                                   "media", "psc",    "spotify", "podcast"};
    }

    // Declarations are compared as a list, so their order counts too, and a feed without
    // stylesheets or items must have the channel as the root's one child.
    void namespacesFollowTheSwitches()
    {
        QFETCH(int, extensions);
        QFETCH(QStringList, prefixes);

        NVLFeed* feed = newFeed();
        setExtensions(feed, extensions);
        const XMLDocument document = writtenAndParsed(feed, options());
        QVERIFY(!document.isNull());
        QStringList declared;
        for (const nvl::XMLNamespace& declaration : document.rootElement().namespaces()) {
            declared.append(declaration.prefix);
        }
        QCOMPARE(declared, prefixes);
        QCOMPARE(document.rootElement().resolveNamespaceForPrefix(QStringLiteral("atom")),
                 NVLFeedXMLWriter::AtomNamespace);
        QCOMPARE(document.rootElement().attributeValue(QStringLiteral("version")), QStringLiteral("2.0"));
        QCOMPARE(childNames(document.rootElement()), QStringList{"channel"});
    }

    void selfLinkNamesThePublishedAddress_data()
    {
        QTest::addColumn<QUrl>("sourceURL");
        QTest::addColumn<QUrl>("uploadURL");
        QTest::addColumn<QString>("linkedAddress");

        const QUrl source(QStringLiteral("https://old.example.org/feed.xml"));
        const QUrl published(QStringLiteral("https://new.example.org/feed.xml"));
        QTest::newRow("neither") << QUrl() << QUrl() << QString();
        QTest::newRow("source only") << source << QUrl() << source.toString();
        QTest::newRow("published wins over source") << source << published << published.toString();
    }

    // The link names the upload address if there is one, otherwise the address the feed was read
    // from; without either no link is written.
    void selfLinkNamesThePublishedAddress()
    {
        QFETCH(QUrl, sourceURL);
        QFETCH(QUrl, uploadURL);
        QFETCH(QString, linkedAddress);

        NVLFeed* feed = newFeed();
        feed->settings()->setSourceURL(sourceURL);
        // Publishing is switched on just for the rows that have an upload address.
        const XMLDocument document = writtenAndParsed(feed, options(!uploadURL.isEmpty(), uploadURL));
        QVERIFY(!document.isNull());
        const QList<XMLElement> links = document.rootElement()
                                            .elementsForName(QStringLiteral("channel"))
                                            .value(0)
                                            .elementsForName(QStringLiteral("atom:link"));
        if (linkedAddress.isEmpty()) {
            QVERIFY(links.isEmpty());
            return;
        }
        QCOMPARE(links.size(), 1);
        QCOMPARE(links.first().attributeValue(QStringLiteral("href")), linkedAddress);
        QCOMPARE(links.first().attributeValue(QStringLiteral("rel")), QStringLiteral("self"));
        QCOMPARE(links.first().attributeValue(QStringLiteral("type")), QStringLiteral("application/rss+xml"));
    }

    void itemsDueAreWrittenInItemOrder_data()
    {
        QTest::addColumn<bool>("publish");
        QTest::addColumn<int>("futureItemsAction");
        QTest::addColumn<QStringList>("titles");

        // scheduledFeed makes its items oldest first, so the list has the oldest on top; the test
        // then numbers itemOrder the other way round.
        const QStringList everyItem{"Next year", "In three minutes", "In ninety seconds", "Yesterday"};
        // The action is 1 here too, but it has no effect unless the publish preferences are used.
        QTest::newRow("export holds nothing back") << false << 1 << everyItem;
        QTest::newRow("publish, future items published") << true << 0 << everyItem;
        // "In three minutes" and "Next year" are not due at the writing time. The draft is missing
        // from all four rows, whatever the action.
        QTest::newRow("publish, future items held back") << true << 1 << QStringList{"In ninety seconds", "Yesterday"};
        QTest::newRow("publish, future items scheduled") << true << 2 << QStringList{"In ninety seconds", "Yesterday"};
    }

    void itemsDueAreWrittenInItemOrder()
    {
        QFETCH(bool, publish);
        QFETCH(int, futureItemsAction);
        QFETCH(QStringList, titles);

        NVLFeed* feed = scheduledFeed();
        feed->publishingSettings()->setFutureItemsAction(futureItemsAction);
        const QList<NVLFeedItem*> items = feed->items();
        for (qsizetype index = 0; index < items.size(); ++index) {
            // The five items at indexes 0 to 4 get the orders 5 to 1: "Yesterday" 5, "In ninety
            // seconds" 4, "Draft" 3, "In three minutes" 2 and "Next year" 1. Written by rising
            // order they start with "Next year", the reverse of the list.
            items.at(index)->setItemOrder(items.size() - index);
        }
        const XMLDocument document = writtenAndParsed(feed, options(publish));
        QVERIFY(!document.isNull());
        QCOMPARE(itemTitles(document), titles);
    }

    void formattingFollowsTheUserDefault_data()
    {
        QTest::addColumn<bool>("formatted");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }

    void formattingFollowsTheUserDefault()
    {
        QFETCH(bool, formatted);
        nvl::UserDefaults::standardUserDefaults().setValue(NVLFeedXMLWriter::FormatXMLFilesKey, formatted);
        NVLFeed* feed = plainFeed();
        NVLFeedXMLWriter::Options writeOptions = options();
        // An empty value makes the writer ask the user default; options() had set it to true.
        writeOptions.formatted.reset();

        const QString path = m_directory.filePath(QStringLiteral("formatted.xml"));
        // Called without options, so the formatting comes from the user default here as well.
        QVERIFY(NVLFeedXMLWriter::writeToURL(*feed, QUrl::fromLocalFile(path)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        QVERIFY(!parsed(data).isNull());
        // A line break directly after these tags is there in formatted output and missing in
        // unformatted output.
        QCOMPARE(data.contains("<channel>\n"), formatted);
        QCOMPARE(data.contains("</item>\n"), formatted);
        // The same bytes as writing to memory.
        auto inMemory = NVLFeedXMLWriter::data(*feed, writeOptions);
        QVERIFY(inMemory);
        // The lengths are compared, not the contents: the file was written with default options
        // and the copy in memory at WritingDate, so their dates can differ.
        QCOMPARE(withStableGenerator(*inMemory).size(), withStableGenerator(data).size());
    }

    void writingIntoAMissingFolderFails()
    {
        NVLFeed* feed = plainFeed();
        const QString path = m_directory.filePath(QStringLiteral("no such folder/feed.xml"));
        // Has to be announced before the call. Qt Test also fails the test if the message does not
        // come, so the warning itself is part of what is checked.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^Error writing XML data for feed .*no such folder/feed\\.xml")));
        auto written = NVLFeedXMLWriter::writeToURL(*feed, QUrl::fromLocalFile(path));
        QVERIFY(!written);
        QCOMPARE(written.error().domain(), nvl::ErrorDomain::Cocoa);
        QCOMPARE(written.error().code(), nvl::CocoaError::FileNoSuchFile);
        QCOMPARE(written.error().userInfo().value(nvl::ErrorKey::FilePath).toString(), path);
        // The writer must not create the missing folder on its own.
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
    }

    void rewritingReplacesTheWholeFile()
    {
        const QString path = m_directory.filePath(QStringLiteral("rewritten.xml"));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Far longer than the new document, so if the old content were overwritten without being
        // cut off, a long tail of x would remain.
        old.write(QByteArray(100000, 'x'));
        old.close();
        QVERIFY(NVLFeedXMLWriter::writeToURL(*plainFeed(), QUrl::fromLocalFile(path)));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray data = file.readAll();
        // Looks for eleven x in a row, which the feed's own text does not contain.
        QVERIFY(!data.contains('x' + QByteArray(10, 'x')));
        QVERIFY(!parsed(data).isNull());
    }

    void aDocumentThatCannotBeSerialisedFails()
    {
        XMLDocument document = XMLDocument::create(XMLElement::create(QStringLiteral("rss")));
        // No converter exists for this name, which makes a well-formed tree fail at the moment it
        // is turned into bytes.
        document.setCharacterEncoding(QStringLiteral("x-no-such-encoding"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Couldn't create XML data: ")));
        auto data = NVLFeedXMLWriter::serialize(document, true);
        QVERIFY(!data);
        QCOMPARE(data.error().domain(), NVLFeedErrorDomain);
        QCOMPARE(data.error().code(), 100100);
        QCOMPARE(data.error().localizedDescription(), QStringLiteral("XML data could not be generated."));
        // The writer wraps the failure in its own error and keeps the original one underneath.
        QVERIFY(data.error().underlyingError());
    }

    void textThatWouldBreakTheDocumentIsMadeSafe_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        QTest::newRow("CDATA end") << "a ]]> b"
                                   << "a ]]> b";
        QTest::newRow("CDATA end at both ends") << "]]>x]]>"
                                                << "]]>x]]>";
        // The brackets around the inner "]]>" are ordinary text; the value must come back with
        // none added or lost.
        QTest::newRow("nested brackets") << "]]]]>>]]"
                                         << "]]]]>>]]";
        // Tab and line feed are control characters that XML allows, so they stay while the others
        // go.
        QTest::newRow("control characters") << QStringLiteral("a\x01\x02 b\x1f\tc\nd") << "a b\tc\nd";
        QTest::newRow("noncharacters") << QStringLiteral("x\uFFFEy\uFFFFz") << "xyz";
        // Without U+000B the text becomes "]]>", so characters have to be dropped before the text
        // is divided into CDATA sections. In the other order the new end mark would slip through.
        QTest::newRow("dropped character joins a CDATA end") << QStringLiteral("]]\x0B>") << "]]>";
        // In UTF-16 this character is a pair of surrogates; a filter working on single code units
        // must not drop either half.
        QTest::newRow("astral plane kept") << QStringLiteral("ship \U0001F6A2") << QStringLiteral("ship \U0001F6A2");
    }

    // Puts the same text into each kind of place it can end up in: element text, CDATA, an
    // attribute and an extension element.
    void textThatWouldBreakTheDocumentIsMadeSafe()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);

        NVLFeed* feed = newFeed(QStringLiteral("Title ") + text);
        setExtensions(feed, DublinCore);
        NVLFeedItem* item = newItem(feed, text, WritingDate);
        item->setDescriptionText(text);
        item->addCategoriesObject(newCategory(text, text));
        item->dublinCoreAttributes()->setCreator(text);

        // Formatting adds white space between elements, so both ways are tried to see that none of
        // it gets into the values.
        for (const bool formatted : {true, false}) {
            const XMLDocument document = writtenAndParsed(feed, options(false, {}, formatted));
            QVERIFY(!document.isNull());
            const XMLElement channel = document.rootElement().elementsForName(QStringLiteral("channel")).value(0);
            QCOMPARE(channel.elementsForName(QStringLiteral("title")).value(0).stringValue(),
                     QStringLiteral("Title ") + expected);
            const XMLElement written = firstItem(document);
            QCOMPARE(written.elementsForName(QStringLiteral("title")).value(0).stringValue(), expected);
            const XMLElement description = written.elementsForName(QStringLiteral("description")).value(0);
            QCOMPARE(description.stringValue(), expected);
            // A text node among the children would mean that part of the description was written
            // outside CDATA, or that formatting added white space.
            for (const XMLNode& child : description.children()) {
                QCOMPARE(child.kind(), XMLNode::Kind::CDATA);
            }
            const XMLElement category = written.elementsForName(QStringLiteral("category")).value(0);
            QCOMPARE(category.stringValue(), expected);
            QCOMPARE(category.attributeValue(QStringLiteral("domain")), expected);
            QCOMPARE(written.elementsForName(QStringLiteral("dc:creator")).value(0).stringValue(), expected);
        }
    }

    void stylesheetValuesCannotEndTheInstruction_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("media");
        QTest::addColumn<QString>("instruction");

        QTest::newRow("plain") << "/feed.xsl"
                               << ""
                               << "type=\"text/xsl\" href=\"/feed.xsl\"";
        QTest::newRow("with media") << "/feed.xsl"
                                    << "screen"
                                    << "type=\"text/xsl\" href=\"/feed.xsl\" media=\"screen\"";
        // "?>" ends a processing instruction, and XML has no escape inside one. Writing ">" as an
        // entity breaks up the pair, and the code that reads the values turns it back.
        QTest::newRow("instruction end") << "/a?>b.xsl"
                                         << ""
                                         << "type=\"text/xsl\" href=\"/a?&gt;b.xsl\"";
        // The values stand in double quotes, so double quotes are escaped while the apostrophe
        // stays as it is.
        QTest::newRow("quotes and ampersands")
            << "/x.xsl&\"2\"<"
            << "print'?>"
            << "type=\"text/xsl\" href=\"/x.xsl&amp;&quot;2&quot;&lt;\" media=\"print'?&gt;\"";
        QTest::newRow("control character") << QStringLiteral("/x\x07.xsl") << ""
                                           << "type=\"text/xsl\" href=\"/x.xsl\"";
    }

    // Checks the raw text of the instruction first and then the values read from it, so escaping
    // and reading back have to fit each other.
    void stylesheetValuesCannotEndTheInstruction()
    {
        QFETCH(QString, href);
        QFETCH(QString, media);
        QFETCH(QString, instruction);

        NVLFeed* feed = newFeed();
        auto* stylesheet = insert<NVLFeedXMLStylesheet>();
        stylesheet->setType(QStringLiteral("text/xsl"));
        stylesheet->setHref(href);
        stylesheet->setMedia(media);
        feed->addStylesheetsObject(stylesheet);

        const XMLDocument document = writtenAndParsed(feed, options());
        QVERIFY(!document.isNull());
        const QList<XMLNode> topLevel = document.children();
        // The instruction and the root element, nothing more: a value that ended the instruction
        // early would leave its rest at the top level of the document.
        QCOMPARE(topLevel.size(), 2);
        QCOMPARE(topLevel.at(0).kind(), XMLNode::Kind::ProcessingInstruction);
        QCOMPARE(topLevel.at(0).name(), QStringLiteral("xml-stylesheet"));
        QCOMPARE(topLevel.at(0).stringValue(), instruction);
        QCOMPARE(topLevel.at(1).name(), QStringLiteral("rss"));

        // Read back, the values are the stored ones (without what XML cannot hold).
        const QVariantMap values = NVLFeedXMLStylesheet::stylesheetValuesFromNode(topLevel.at(0));
        // The stored href may hold characters XML cannot carry, so it is put through the writer's
        // own filter first: "/x\x07.xsl" is expected back as "/x.xsl". The media values in the
        // table have no such characters.
        QCOMPARE(values.value(QStringLiteral("href")).toString(), NVLFeedXMLWriter::stringWithXMLCharacters(href));
        QCOMPARE(values.value(QStringLiteral("media")).toString(), media);
    }

    void itemElementsFollowTheirValuesAndSwitches()
    {
        NVLFeed* feed = newFeed();
        setExtensions(feed, DublinCore | Media);
        NVLFeedItem* item = newItem(feed, QString(), QDateTime());
        // newItem() gave the item a guid, so it is cleared to leave an item whose values are all
        // missing.
        item->setGuid(QString());
        item->dublinCoreAttributes()->setCreator(QStringLiteral("Mara Lind"));
        item->mediaAttributes()->setThumbnailURL(QUrl(QStringLiteral("https://harbour.example.org/t.jpg")));
        // The switches go off while the item still has its extension objects.
        feed->settings()->setUseDublinCoreExtension(false);
        feed->settings()->setUseMediaExtension(false);
        // The switches were set without updateForFeedExtensions(), so the objects and their values
        // are still there; this confirms it before the output is checked.
        QVERIFY(item->dublinCoreAttributes());

        XMLDocument document = writtenAndParsed(feed, options());
        QVERIFY(!document.isNull());
        // The item element is still written, but without children: missing values give no empty
        // elements, and the switches hide the two extension values.
        QCOMPARE(childNames(firstItem(document)), QStringList());

        item->setGuid(QStringLiteral("tag:harbour.example.org,2025:1"));
        feed->settings()->setUseMediaExtension(true);
        document = writtenAndParsed(feed, options());
        // The thumbnail is back because its value was kept while the switch was off. Dublin Core
        // is still off, so the creator stays out.
        QCOMPARE(childNames(firstItem(document)), (QStringList{"guid", "media:thumbnail"}));
        const XMLElement guid = firstItem(document).elementsForName(QStringLiteral("guid")).value(0);
        // Written out although it is false, because a reader takes a guid without this attribute
        // for a link.
        QCOMPARE(guid.attributeValue(QStringLiteral("isPermaLink")), QStringLiteral("false"));
    }

    // The C and POSIX locales name no language: a feed made under one is written without any, as is
    // one that took "C" for its language before.
    void aFeedMadeUnderTheCLocaleNamesNoLanguage()
    {
        // A default-constructed QLocale holds the current default, which has to be taken before
        // the next line replaces it.
        const QLocale previous;
        QLocale::setDefault(QLocale::c());
        // A failing check returns from the function, so the locale is restored by a guard and not
        // by a last statement.
        const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(previous); });
        // Not made with newFeed(), which would set a language and hide the one taken from the
        // locale.
        auto* feed = insert<NVLFeed>();
        feed->channel()->setTitle(QStringLiteral("Plain"));
        QVERIFY(feed->channel()->language().isEmpty());
        XMLDocument document = writtenAndParsed(feed, options());
        QVERIFY(!document.isNull());
        const XMLElement channel = document.rootElement().elementsForName(QStringLiteral("channel")).value(0);
        QVERIFY(!childNames(channel).contains(QStringLiteral("language")));

        // Stores the value directly: the writer has to leave "C" out even when the channel already
        // holds it.
        feed->channel()->setLanguage(QStringLiteral("C"));
        document = writtenAndParsed(feed, options());
        QVERIFY(!childNames(document.rootElement().elementsForName(QStringLiteral("channel")).value(0))
                     .contains(QStringLiteral("language")));

        // Shows that another locale does give a language, and that the territory is dropped: fr_CA
        // becomes "fr".
        QLocale::setDefault(QLocale(QLocale::French, QLocale::Canada));
        QCOMPARE(insert<NVLFeed>()->channel()->language(), QStringLiteral("fr"));
    }

    void trashCopyHoldsTheLastStateOfTheFeed()
    {
        // The random part keeps the name unique in the trash, so the test does not meet the copy
        // of another run.
        const QString name = QStringLiteral("Trash copy ") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        NVLFeed* feed = plainFeed();
        feed->setName(name + QStringLiteral(": old/new"));
        // The colon and the slash each become a hyphen, so ": old/new" ends up as "- old-new" in
        // the file name.
        const QString safeName = name + QStringLiteral("- old-new");
        const QDir temporaryFolder(nvl::FileUtilities::privateTemporaryFolder());
        // The trash lives in the data folder, which test mode points elsewhere and leaves uncreated.
        QDir dataFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        // Remembered before the folder is made, so that the guard removes it only if this test
        // created it.
        const bool madeDataFolder = !dataFolder.exists();
        QVERIFY(dataFolder.mkpath(QStringLiteral(".")));
        const auto removeDataFolder = qScopeGuard([&] {
            if (madeDataFolder) {
                dataFolder.removeRecursively();
            }
        });
        // Gives no result to check, so the test looks at what is on disk.
        NVLFeedXMLWriter::writeToTrash(*feed);

        // Written in a folder of the process's own, which is gone again.
        QVERIFY(temporaryFolder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // The shared temporary folder must not hold a copy either.
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath(safeName + QStringLiteral(".xml"))));
        const QString trash = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                                  .filePath(QStringLiteral("Trash"));
        // A trash folder keeps the content under files and a description with the same name plus
        // .trashinfo under info, so there are two files to find and remove.
        QFile trashed(trash + QStringLiteral("/files/") + safeName + QStringLiteral(".xml"));
        QVERIFY2(trashed.open(QIODevice::ReadOnly), qPrintable(trashed.fileName()));
        const XMLDocument document = parsed(trashed.readAll());
        // The content is in memory by now, so both files are removed before the remaining checks,
        // which could end the test early.
        trashed.remove();
        QFile::remove(trash + QStringLiteral("/info/") + safeName + QStringLiteral(".xml.trashinfo"));
        QVERIFY(!document.isNull());
        // The draft is not in the copy, and the items follow their itemOrder as in an export.
        QCOMPARE(itemTitles(document), (QStringList{"Pier closed for repairs", "Ferry timetable"}));
    }

    // A feed read back from the store writes what it was saved with; its items' descriptions,
    // which load on access, are read a batch at a time: they cost a few statements more than the
    // same feed without descriptions, not one for each item.
    void aFeedReadBackWritesItsItemTextsReadInBatches()
    {
        constexpr int Count = 300;
        // Writes a new feed, saves it, reads it back in another context and writes it again. Gives
        // the document, or nothing if a write or the save fails or the two documents differ;
        // statements receives the store's count for the second write.
        const auto writtenReadBack = [&](bool describe, quint64& statements) -> std::optional<QByteArray> {
            NVLFeed* feed = newFeed();
            for (int index = 0; index < Count; ++index) {
                NVLFeedItem* item =
                    newItem(feed, QStringLiteral("Item %1").arg(index), WritingDate.addDays(-1 - index));
                if (describe) {
                    item->setDescriptionText(QStringLiteral("<p>Description of item %1</p>").arg(index));
                }
                // New items go on top of the list, so the explicit order makes the written
                // document run from item 0 to item 299.
                item->setItemOrder(index);
            }
            const auto written = NVLFeedXMLWriter::data(*feed, options());
            if (!written || !m_context->save()) {
                return std::nullopt;
            }
            // A context that holds none of the feed's objects yet, so their values have to come
            // from the store.
            ManagedObjectContext reader(ManagedObjectContext::ConcurrencyType::MainQueue);
            reader.setPersistentStore(m_store);
            auto* readBack = dynamic_cast<NVLFeed*>(reader.existingObjectWithID(feed->objectID()).value_or(nullptr));
            // Taken after the feed object was looked up, so the lookup itself is not counted.
            const quint64 before = m_store->statementCount();
            const auto rewritten = readBack ? NVLFeedXMLWriter::data(*readBack, options()) : written;
            statements = m_store->statementCount() - before;
            // Both writes use the same fixed date, so the bytes can be compared directly.
            if (!rewritten || *rewritten != *written) {
                return std::nullopt;
            }
            return *written;
        };
        quint64 plain = 0;
        quint64 described = 0;
        // The feed without descriptions is the measure: it needs the same statements for feed,
        // items and settings, so what is left over is the cost of the texts.
        QVERIFY(writtenReadBack(false, plain));
        const std::optional<QByteArray> document = writtenReadBack(true, described);
        QVERIFY(document);
        // The last of the 300 items, which shows that the texts are there to the end.
        QVERIFY(document->contains("Description of item 299"));
        // One statement per item would add 300; four more than the plain feed is the most that is
        // allowed.
        QVERIFY2(described <= plain + 4,
                 qPrintable(QStringLiteral("%1 statements, %2 without descriptions").arg(described).arg(plain)));
    }
};

// Runs without a GUI application, which the writer does not need.
QTEST_GUILESS_MAIN(TestFeedXMLWriter)
#include "tst_feedxmlwriter.moc"

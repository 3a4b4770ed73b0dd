/*
 * Checks how feeds leave and enter a library: as self-contained documents, as pasteboard
 * references, as files promised by a drag, and as a copied address. Most tests save objects into a
 * fresh store, send them through one of these routes and compare the result with snapshots, nested
 * maps of an object and what it owns. Since a copy gets new identifiers, snapshots are first
 * brought into a form that doesn't depend on them. Two tests exchange documents with Python's
 * plistlib, so that the format is checked against a second implementation.
 */
#include "../../LibraryTestFixture.h"

#include "model/NVLFilePromiseProvider.h"
#include "model/NVLFolder.h"
#include "model/NVLFolderPasteboardWriter.h"
#include "model/NVLLibraryServices.h"
#include "model/NVLPasteboard.h"
#include "model/NVLSecurityScopedBookmark.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedChannelAttributes.h"
#include "model/feed/NVLFeedDocument.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedPasteboardWriter.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLFeedXMLStylesheet.h"
#include "model/feed/NVLItemEnclosure.h"
#include "model/feed/NVLSharedFeedAttributes.h"
#include "model/feedxml/NVLFeedXMLDocumentWriting.h"
#include "model/feedxml/NVLFeedXMLWriter.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLItemEnclosureUpload.h"
#include "model/publishing/NVLServer.h"

#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>

using nvl::ManagedObjectContext;

namespace {

// Its presence marks a map as the snapshot of an object. The Python scripts below spell the key
// out literally, so they have to change together with it.
const QString EntityKey = NVLLibraryObject::SnapshotEntityNameKey;

// Keeps an interpreter that could not be started apart from a script that failed: the first skips
// a test, the second fails it with the error output.
struct PythonResult {
    bool started = false;
    bool succeeded = false;
    QByteArray output;
    QByteArray errors;
};

PythonResult runPython(const QString& script, const QStringList& arguments)
{
    PythonResult result;
    QProcess process;
    // Everything after the -c script reaches it as sys.argv[1] and onwards.
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!process.waitForStarted()) {
        return result;
    }
    result.started = true;
    process.waitForFinished(120000);
    // The exit code means something only after a normal exit, so a crash is tested for first.
    result.succeeded = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    result.output = process.readAllStandardOutput();
    result.errors = process.readAllStandardError();
    return result;
}

// A file that can't be read, or whose top level is not a dictionary, gives an empty map.
QVariantMap readDocument(const QString& path)
{
    auto propertyList = nvl::PropertyListSerialization::propertyListWithContentsOfFile(path);
    return propertyList ? propertyList->toMap() : QVariantMap();
}

// Every identifier of the objects a snapshot holds.
void collectIdentifiers(const QVariant& value, QSet<QString>& identifiers)
{
    if (value.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        // References are plain strings, so only maps that carry the entity key contribute an
        // identifier. A referenced object is counted where it is nested, not where it is
        // mentioned.
        if (map.contains(EntityKey)) {
            identifiers.insert(map.value(QStringLiteral("identifier")).toString());
        }
        for (const QVariant& entry : map) {
            collectIdentifiers(entry, identifiers);
        }
    } else if (value.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant& entry : value.toList()) {
            collectIdentifiers(entry, identifiers);
        }
    }
}

// A snapshot in a form that two copies of one feed share: each identifier, and each reference,
// becomes the path of its object in the tree, and members of unordered relationships are sorted
// by their attributes. References to objects outside the tree become "outside".
class CanonicalSnapshot final {
public:
    // Only a reference to the model is kept, so the model has to outlive this object.
    explicit CanonicalSnapshot(const nvl::ManagedObjectModel& model) : m_model(model) {}

    // The order of the steps matters. Members are sorted first because their index becomes part of
    // their path, and all paths are collected before anything is replaced because a reference may
    // point to an object that comes later in the tree. Clearing the paths keeps identifiers of an
    // earlier snapshot from resolving in this one.
    QVariantMap of(const QVariantMap& snapshot)
    {
        m_paths.clear();
        const QVariantMap sorted = sortedMembers(snapshot);
        collectPaths(sorted, QStringLiteral("/"));
        return replaced(sorted);
    }

private:
    // The walks below use the result directly, so each nested map they enter has to name an entity
    // of the model.
    const nvl::EntityDescription* entityOf(const QVariantMap& snapshot) const
    {
        return m_model.entityNamed(snapshot.value(EntityKey).toString());
    }

    // Builds a sort key such as "name=Space" from the attributes alone. QVariantMap iterates in
    // key order, so equal attributes give equal strings. The identifier is left out because it
    // differs between copies and would make the order random; relationships don't take part
    // either.
    QString attributesKey(const QVariantMap& snapshot) const
    {
        QStringList parts;
        const nvl::EntityDescription* entity = entityOf(snapshot);
        for (auto entry = snapshot.cbegin(); entry != snapshot.cend(); ++entry) {
            if (entity && entity->attributeNamed(entry.key()) && entry.key() != u"identifier") {
                parts.append(entry.key() + u'=' + entry.value().toString());
            }
        }
        return parts.join(u'|');
    }

    // Works on its own copy and returns it, going down through owned objects only. References keep
    // their place here, since they can't be compared until replaced() has turned them into paths.
    QVariantMap sortedMembers(QVariantMap snapshot) const
    {
        const nvl::EntityDescription* entity = entityOf(snapshot);
        for (const nvl::RelationshipDescription* relationship : entity->relationships()) {
            auto entry = snapshot.find(relationship->name());
            if (entry == snapshot.end() || !NVLLibraryObject::isOwned(*relationship)) {
                continue;
            }
            if (!relationship->isToMany()) {
                *entry = sortedMembers(entry->toMap());
                continue;
            }
            QList<QVariantMap> members;
            for (const QVariant& member : entry->toList()) {
                members.append(sortedMembers(member.toMap()));
            }
            // In an ordered relationship the sequence is part of the data, so it stays as it is
            // and a difference shows up in the comparison.
            if (!relationship->isOrdered()) {
                // Members with equal keys keep the order in which they came, since the sort is
                // stable.
                std::stable_sort(members.begin(), members.end(), [this](const QVariantMap& a, const QVariantMap& b) {
                    return attributesKey(a) < attributesKey(b);
                });
            }
            QVariantList list;
            for (const QVariantMap& member : std::as_const(members)) {
                list.append(member);
            }
            *entry = list;
        }
        return snapshot;
    }

    // Records where each owned object sits. The root is "/", its channel "/channel/", and the
    // second member of items "/items[1]/"; deeper objects extend the path of their owner.
    void collectPaths(const QVariantMap& snapshot, const QString& path)
    {
        m_paths.insert(snapshot.value(QStringLiteral("identifier")).toString(), path);
        for (const nvl::RelationshipDescription* relationship : entityOf(snapshot)->relationships()) {
            const QVariant entry = snapshot.value(relationship->name());
            if (!NVLLibraryObject::isOwned(*relationship) || !entry.isValid()) {
                continue;
            }
            if (!relationship->isToMany()) {
                collectPaths(entry.toMap(), path + relationship->name() + u'/');
                continue;
            }
            const QVariantList members = entry.toList();
            for (qsizetype index = 0; index < members.size(); ++index) {
                collectPaths(members.at(index).toMap(),
                             path + relationship->name() + QStringLiteral("[%1]/").arg(index));
            }
        }
    }

    // An identifier without a recorded path belongs to no object of this tree. A reference that
    // should stay inside but was lost thus shows up as "outside" against a real path.
    QString pathOf(const QVariant& identifier) const
    {
        return m_paths.value(identifier.toString(), QStringLiteral("outside"));
    }

    QVariantMap replaced(QVariantMap snapshot) const
    {
        // The object's own identifier becomes its path too, so two copies agree here exactly when
        // the object sits in the same place.
        snapshot.insert(QStringLiteral("identifier"), pathOf(snapshot.value(QStringLiteral("identifier"))));
        for (const nvl::RelationshipDescription* relationship : entityOf(snapshot)->relationships()) {
            auto entry = snapshot.find(relationship->name());
            if (entry == snapshot.end()) {
                continue;
            }
            // An owned entry is a nested map and is rewritten recursively; otherwise the entry is
            // just an identifier and is swapped for a path.
            const bool owned = NVLLibraryObject::isOwned(*relationship);
            if (!relationship->isToMany()) {
                *entry = owned ? QVariant(replaced(entry->toMap())) : QVariant(pathOf(*entry));
                continue;
            }
            QVariantList members = entry->toList();
            for (QVariant& member : members) {
                member = owned ? QVariant(replaced(member.toMap())) : QVariant(pathOf(member));
            }
            // References can be sorted only now, as paths. Owned members were sorted before their
            // paths were assigned and must not move again, or index and position would no longer
            // agree.
            if (!owned && !relationship->isOrdered()) {
                std::sort(members.begin(), members.end(),
                          [](const QVariant& a, const QVariant& b) { return a.toString() < b.toString(); });
            }
            *entry = members;
        }
        return snapshot;
    }

    const nvl::ManagedObjectModel& m_model;
    // Maps identifier to path for the snapshot in hand; of() refills it on each call.
    QHash<QString, QString> m_paths;
};

} // namespace

// Qt Test calls initTestCase() once, and init() and cleanup() around each test function and each
// of its data rows. A test therefore starts with its own store and context, while the library
// folder and the files written into it are shared by all of them. File names have to differ
// between tests for that reason.
class TestFeedTransfer final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void exportAndImportGiveAnEqualFeedWithNewIdentifiers();
    void exportHoldsTheFeedAsSaved();
    void importNeverTakesOverLibraryObjects();
    void unreadableDocumentsLeaveNoFeed_data();
    void unreadableDocumentsLeaveNoFeed();
    void pythonReadsOurDocument();
    void weReadPythonsDocument();

    void pasteboardResolvesTheSameFeed();
    void draggedFeedWritesItsRSSDocumentOnDemand();
    void draggedFolderWritesItsFeeds();
    void draggedItemGoneBeforeTheDropGivesNoFile_data();
    void draggedItemGoneBeforeTheDropGivesNoFile();
    void copyFeedURL_data();
    void copyFeedURL();

private:
    // The context keeps the object it creates. Tests remove one through deleteObject() and never
    // delete the pointer themselves.
    template <class T>
    T* insert()
    {
        return m_context->insertNewObject<T>(T::entityName());
    }
    NVLFeed* populatedFeed();
    QString path(const QString& name) const { return m_library.filePath(name); }
    qint64 feedCount(ManagedObjectContext& context) const;

    LibraryTestFixture m_library;
    // Declared before the context, so that the context is destroyed first.
    std::shared_ptr<nvl::PersistentStore> m_store;
    std::unique_ptr<ManagedObjectContext> m_context;
    // Made once in initTestCase() and put into the enclosure upload of each populated feed.
    QByteArray m_bookmarkData;
};

void TestFeedTransfer::initTestCase()
{
    // Turns off only the info messages of this logging category; warnings still appear.
    QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.feed.info=false"));
    auto setUp = m_library.setUp();
    // error() may be read only when setUp() failed, hence the conditional message.
    QVERIFY2(setUp, qPrintable(setUp ? QString() : setUp.error().debugDescription()));
    // Chosen on this very computer: still not taken along.
    auto bookmark =
        NVLSecurityScopedBookmark::bookmarkDataWithURL(QUrl::fromLocalFile(path(QStringLiteral("episode.mp3"))));
    QVERIFY(bookmark);
    m_bookmarkData = *bookmark;
}

void TestFeedTransfer::init()
{
    // The feed counts the tests expect, such as 1, 2 or 3, rely on starting without any feed.
    auto store = m_library.newStore();
    QVERIFY(store);
    m_store = *store;
    // As the library sets it up: a dragged feed becomes its RSS document.
    m_store->setOwnerServices(std::make_shared<NVLLibraryServices>(nullptr, nullptr, nullptr,
                                                                   std::make_shared<NVLFeedXMLDocumentWriting>(),
                                                                   &nvl::UserDefaults::standardUserDefaults()));
    m_context = LibraryTestFixture::newMainContext(m_store);
}

void TestFeedTransfer::cleanup()
{
    // The context works on the store, so it goes first.
    m_context.reset();
    m_store.reset();
}

qint64 TestFeedTransfer::feedCount(ManagedObjectContext& context) const
{
    auto count = context.count(NVLFeed::fetchRequest());
    // A failed count becomes -1, which no expected count equals, so the comparison fails.
    return count ? *count : -1;
}

// A saved feed with something in every kind of place: channel, settings and an extension,
// items with categories from the feed's pool (references), an enclosure whose file was chosen
// on this computer, a stylesheet and a publishing address.
NVLFeed* TestFeedTransfer::populatedFeed()
{
    auto* feed = insert<NVLFeed>();
    feed->setName(QStringLiteral("Science Weekly"));
    feed->channel()->setTitle(QStringLiteral("Science Weekly"));
    feed->channel()->setLink(QUrl(QStringLiteral("https://example.com/science")));
    feed->settings()->setUsePodcastsExtension(true);
    feed->settings()->setSourceURL(QUrl(QStringLiteral("https://example.com/science.xml")));
    feed->updateForFeedExtensions();
    auto* stylesheet = insert<NVLFeedXMLStylesheet>();
    stylesheet->setHref(QStringLiteral("style.xsl"));
    feed->addStylesheetsObject(stylesheet);
    QList<NVLCategory*> categories;
    for (const QString& name : {QStringLiteral("Space"), QStringLiteral("Biology")}) {
        auto* category = insert<NVLCategory>();
        category->setName(name);
        feed->addItemCategoriesObject(category);
        categories.append(category);
    }
    // New items go to the front: adding Mars, Cells and Draft gives the order Draft, Cells, Mars.
    // The indexes below and in the tests depend on this.
    for (const QString& title : {QStringLiteral("Mars"), QStringLiteral("Cells"), QStringLiteral("Draft")}) {
        NVLFeedItem* item = feed->addNewItemAsDraft(title == u"Draft");
        item->setTitle(title);
        // The 250 ms check that fractions of a second survive; the Python test expects them as
        // .250000.
        item->setPubDate(QDateTime(QDate(2024, 5, 1), QTime(12, 30, 15, 250), Qt::UTC));
    }
    const QList<NVLFeedItem*> items = feed->items();
    // Mars gets Space, while Cells gets Biology and Space. One category is thus shared by two
    // items, and a copy has to share it in the same way instead of duplicating it.
    items.at(2)->addCategoriesObject(categories.at(0));
    items.at(1)->addCategoriesObject(categories.at(1));
    items.at(1)->addCategoriesObject(categories.at(0));
    NVLItemEnclosure* enclosure = items.at(2)->enclosure();
    enclosure->setUrl(QUrl(QStringLiteral("https://example.com/mars.mp3")));
    enclosure->setLength(123456);
    auto* upload = insert<NVLItemEnclosureUpload>();
    enclosure->setUpload(upload);
    upload->setFileURLData(m_bookmarkData);
    feed->publishingSettings()->server()->setWebAddress(QUrl(QStringLiteral("https://www.example.com")));
    feed->publishingSettings()->setServerFilename(QStringLiteral("science.xml"));
    // Export works from the saved state, so a feed that was only inserted would not do. Callers
    // have to check for null.
    if (!m_context->save()) {
        return nullptr;
    }
    return feed;
}

void TestFeedTransfer::exportAndImportGiveAnEqualFeedWithNewIdentifiers()
{
    NVLFeed* original = populatedFeed();
    QVERIFY(original);
    // Taken before the export, so that a change to the exported feed by either export or import is
    // noticed.
    const QVariantMap before = original->snapshot();
    const QString document = path(QStringLiteral("Science.nvlfeed"));
    QVERIFY(original->writeSelfContainedFeedToURL(QUrl::fromLocalFile(document)));
    QFile written(document);
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    // The signature at the start of a binary property list.
    QVERIFY(bytes.startsWith("bplist00"));
    // The file the enclosure names stays on this computer.
    QVERIFY(!bytes.contains("episode.mp3"));

    // The import goes into the context that still holds the exported feed, so a clash between the
    // two would show.
    auto imported = NVLFeed::feedFromSelfContainedFileAtURL(QUrl::fromLocalFile(document), m_context.get());
    QVERIFY2(imported, imported ? "" : qPrintable(imported.error().debugDescription()));
    QVERIFY(m_context->save());
    QCOMPARE(original->snapshot(), before);
    QCOMPARE(feedCount(*m_context), 2);

    CanonicalSnapshot canonical(*m_context->model());
    QVariantMap expected = original->snapshotForExport(true);
    // Only the chosen file is not taken along.
    QVariantMap expectedItems = expected;
    QVariantList items = expectedItems.value(QStringLiteral("items")).toList();
    // Maps taken out of a QVariant are copies, so a change has to be written back level by level:
    // upload into enclosure, enclosure into item, item into the list.
    for (QVariant& item : items) {
        QVariantMap itemMap = item.toMap();
        QVariantMap enclosure = itemMap.value(QStringLiteral("enclosure")).toMap();
        QVariantMap upload = enclosure.value(QStringLiteral("upload")).toMap();
        // remove() returns the number of entries taken out. Items without file data stay
        // untouched; writing back there would give them empty enclosure and upload maps they never
        // had.
        if (upload.remove(QStringLiteral("fileURLData")) > 0) {
            enclosure.insert(QStringLiteral("upload"), upload);
            itemMap.insert(QStringLiteral("enclosure"), enclosure);
            item = itemMap;
        }
    }
    expectedItems.insert(QStringLiteral("items"), items);
    // The imported feed and the raw document are both held against the same expectation, which
    // tells a faulty export from a faulty import.
    QCOMPARE(canonical.of((*imported)->snapshotForExport(true)), canonical.of(expectedItems));
    QCOMPARE(canonical.of(readDocument(document)), canonical.of(expectedItems));

    // Every object is new: neither the library's nor the document's identifiers are taken.
    QSet<QString> originalIdentifiers;
    QSet<QString> documentIdentifiers;
    QSet<QString> importedIdentifiers;
    collectIdentifiers(before, originalIdentifiers);
    collectIdentifiers(readDocument(document), documentIdentifiers);
    collectIdentifiers((*imported)->snapshot(), importedIdentifiers);
    // Equal sizes mean that no object was lost or doubled; the three checks after it show that
    // library, document and copy have no identifier in common.
    QCOMPARE(importedIdentifiers.size(), originalIdentifiers.size());
    QVERIFY(!importedIdentifiers.intersects(originalIdentifiers));
    QVERIFY(!importedIdentifiers.intersects(documentIdentifiers));
    QVERIFY(!documentIdentifiers.intersects(originalIdentifiers));
    for (const QString& identifier : std::as_const(importedIdentifiers)) {
        QVERIFY2(NVLLibraryObject::isValidIdentifier(identifier), qPrintable(identifier));
    }

    // The references lead to the imported feed's own objects.
    const NVLFeedItem* cells = (*imported)->items().at(1);
    QCOMPARE(cells->title(), QStringLiteral("Cells"));
    QCOMPARE(cells->categories().size(), 2);
    // A category that still belonged to the exported feed would have the right name but fail here.
    for (const NVLCategory* category : cells->categories()) {
        QCOMPARE(category->feed(), *imported);
    }
    QVERIFY(!(*imported)->parentFolder());
    // The upload object itself is copied and only its file data stays behind. A null or otherwise
    // typed upload makes the cast give null, which the next check catches.
    const auto* upload = dynamic_cast<const NVLItemEnclosureUpload*>((*imported)->items().at(2)->enclosure()->upload());
    QVERIFY(upload);
    QVERIFY(upload->fileURLData().isEmpty());
}

void TestFeedTransfer::exportHoldsTheFeedAsSaved()
{
    NVLFeed* feed = populatedFeed();
    QVERIFY(feed);
    // Deliberately not saved: the document has to show the name from the last save.
    feed->setName(QStringLiteral("Unsaved name"));
    const QString document = path(QStringLiteral("Saved.nvlfeed"));
    QVERIFY(feed->writeSelfContainedFeedToURL(QUrl::fromLocalFile(document)));
    QCOMPARE(readDocument(document).value(QStringLiteral("name")).toString(), QStringLiteral("Science Weekly"));
    // The export left the library and the unsaved edit alone.
    QCOMPARE(feed->name(), QStringLiteral("Unsaved name"));
    // A second context on the same store sees only what was saved, so a count of 1 shows that
    // exporting stored no extra feed.
    std::unique_ptr<ManagedObjectContext> fresh = LibraryTestFixture::newMainContext(m_store);
    QCOMPARE(feedCount(*fresh), 1);

    // Only a local file can be written; another kind of URL makes the call return false.
    QVERIFY(!feed->writeSelfContainedFeedToURL(QUrl(QStringLiteral("https://example.com/feed.nvlfeed"))));
}

void TestFeedTransfer::importNeverTakesOverLibraryObjects()
{
    NVLFeed* other = populatedFeed();
    QVERIFY(other);
    auto* shared = insert<NVLSharedFeedAttributes>();
    other->setSharedFeedAttributes(shared);
    QVERIFY(m_context->save());
    const QVariantMap otherBefore = other->snapshot();

    // A document that names the library's objects: the feed's own identifier, its shared-feed
    // record, and an item of it; and that carries a file chosen on this computer.
    QVariantMap crafted = otherBefore;
    crafted.insert(QStringLiteral("sharedFeedAttributes"), shared->identifier());
    QVariantList items = crafted.value(QStringLiteral("items")).toList();
    QVariantMap first = items.at(0).toMap();
    // The changed title shows which object received the import. If the library's own item were
    // taken over, its title would change and the last comparison of this test would fail.
    first.insert(QStringLiteral("title"), QStringLiteral("Imported title"));
    items[0] = first;
    crafted.insert(QStringLiteral("items"), items);
    const QString document = path(QStringLiteral("Crafted.nvlfeed"));
    // Written directly instead of through the feed's export, which would have replaced the
    // library's identifiers.
    QVERIFY(nvl::PropertyListSerialization::writePropertyList(crafted, document, nvl::PropertyListFormat::Binary));

    // The second round imports the same identifiers again, so one import must not get in the way
    // of the next. With the first feed this makes 1 + 2 = 3 feeds.
    for (int round = 0; round < 2; ++round) {
        auto imported = NVLFeed::feedFromSelfContainedFileAtURL(QUrl::fromLocalFile(document), m_context.get());
        QVERIFY(imported);
        QVERIFY(m_context->save());
        QVERIFY(!(*imported)->sharedFeedAttributes());
        QCOMPARE((*imported)->items().at(0)->title(), QStringLiteral("Imported title"));
        QVERIFY((*imported)->identifier() != other->identifier());
        const auto* upload =
            dynamic_cast<const NVLItemEnclosureUpload*>((*imported)->items().at(2)->enclosure()->upload());
        QVERIFY(upload && upload->fileURLData().isEmpty());
    }
    QCOMPARE(feedCount(*m_context), 3);
    // Had an import linked itself to the shared record, the record would now point to another
    // feed.
    QCOMPARE(shared->feed(), other);
    QCOMPARE(other->snapshot(), otherBefore);
}

void TestFeedTransfer::unreadableDocumentsLeaveNoFeed_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<int>("code");
    const auto plist = [](const QVariant& value) {
        return nvl::PropertyListSerialization::dataWithPropertyList(value, nvl::PropertyListFormat::Binary).value();
    };
    // Empty contents tell the test to write no file at all.
    QTest::newRow("missing") << QByteArray() << int(nvl::CocoaError::FileNoSuchFile);
    // A valid signature followed by junk gets past a check of the first bytes and has to fail in
    // the parser.
    QTest::newRow("damaged") << QByteArray("bplist00 and then nothing of use")
                             << nvl::CocoaError::PropertyListReadCorrupt;
    // This row and the next are sound property lists with the wrong content, an array and the
    // snapshot of another entity, so they give a different code than damaged bytes.
    QTest::newRow("an array") << plist(QVariantList{QStringLiteral("Feed")}) << nvl::CocoaError::FileReadCorruptFile;
    QTest::newRow("a server") << plist(QVariantMap{{EntityKey, QStringLiteral("Server")}})
                              << nvl::CocoaError::FileReadCorruptFile;
}

void TestFeedTransfer::unreadableDocumentsLeaveNoFeed()
{
    QFETCH(QByteArray, contents);
    QFETCH(int, code);
    // Named after the row, so that no file from another row lies in the way, above all for the row
    // that expects none.
    const QString document = path(QStringLiteral("%1.nvlfeed").arg(QString::fromLatin1(QTest::currentDataTag())));
    if (!contents.isEmpty()) {
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    auto imported = NVLFeed::feedFromSelfContainedFileAtURL(QUrl::fromLocalFile(document), m_context.get());
    QVERIFY(!imported);
    QCOMPARE(imported.error().domain(), nvl::ErrorDomain::Cocoa);
    QCOMPARE(imported.error().code(), code);
    // A refused document must not leave half-built objects in the context, where the next save
    // would store them.
    QVERIFY(m_context->insertedObjects().isEmpty());
}

void TestFeedTransfer::pythonReadsOurDocument()
{
    NVLFeed* feed = populatedFeed();
    QVERIFY(feed);
    const QString document = path(QStringLiteral("ForPython.nvlfeed"));
    QVERIFY(feed->writeSelfContainedFeedToURL(QUrl::fromLocalFile(document)));
    // A failed assert or an absent key ends the script with a nonzero exit code, and its traceback
    // becomes the failure message. Categories of an item are identifiers, so the script looks up
    // their names in the feed's pool.
    const PythonResult read = runPython(QStringLiteral(R"(
import plistlib, sys
with open(sys.argv[1], 'rb') as f:
    d = plistlib.load(f)
assert d['com.corvantine.Nivolo.snapshotEntityName'] == 'Feed'
print(d['name'])
print(d['channel']['title'])
print(','.join(i['title'] for i in d['items']))
print(d['items'][0]['pubDate'].isoformat())
pool = {c['identifier']: c['name'] for c in d['itemCategories']}
print(','.join(sorted(pool[c] for c in d['items'][1]['categories'])))
)"),
                                        {document});
    // Without an interpreter there is nothing to compare with, so the test is skipped, not failed.
    if (!read.started) {
        QSKIP("python3 is not installed");
    }
    QVERIFY2(read.succeeded, read.errors.constData());
    // Each print ends with a newline, so splitting leaves an empty string at the end, matched by
    // the last QString(). The items come out as Draft, Cells, Mars, newest first.
    QCOMPARE(QString::fromUtf8(read.output).split(u'\n'),
             QStringList({QStringLiteral("Science Weekly"), QStringLiteral("Science Weekly"),
                          QStringLiteral("Draft,Cells,Mars"), QStringLiteral("2024-05-01T12:30:15.250000"),
                          QStringLiteral("Biology,Space"), QString()}));
}

void TestFeedTransfer::weReadPythonsDocument()
{
    const QString document = path(QStringLiteral("FromPython.nvlfeed"));
    // The document uses short identifiers of its own, names the item and category relationship
    // from both sides, and contains one reference, "nowhere", that leads to no object.
    const PythonResult written = runPython(QStringLiteral(R"(
import plistlib, sys, datetime
E = 'com.corvantine.Nivolo.snapshotEntityName'
doc = {E: 'Feed', 'identifier': 'feed-1', 'name': 'From Python',
       'channel': {E: 'FeedChannelAttributes', 'identifier': 'channel-1', 'feed': 'feed-1',
                   'title': 'Written by plistlib', 'link': 'https://example.org/'},
       'itemCategories': [{E: 'Category', 'identifier': 'category-1', 'feed': 'feed-1', 'name': 'Tools',
                           'items': ['item-1', 'item-2']}],
       'items': [{E: 'FeedItem', 'identifier': 'item-1', 'feed': 'feed-1', 'title': 'Первый', 'itemOrder': 0,
                  'pubDate': datetime.datetime(2023, 12, 31, 23, 59, 58), 'categories': ['category-1']},
                 {E: 'FeedItem', 'identifier': 'item-2', 'feed': 'feed-1', 'title': 'Second', 'itemOrder': 1,
                  'categories': ['category-1', 'nowhere']}]}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(doc, f, fmt=plistlib.FMT_BINARY)
)"),
                                           {document});
    if (!written.started) {
        QSKIP("python3 is not installed");
    }
    QVERIFY2(written.succeeded, written.errors.constData());

    auto imported = NVLFeed::feedFromSelfContainedFileAtURL(QUrl::fromLocalFile(document), m_context.get());
    QVERIFY2(imported, imported ? "" : qPrintable(imported.error().debugDescription()));
    QVERIFY(m_context->save());
    NVLFeed* feed = *imported;
    QCOMPARE(feed->name(), QStringLiteral("From Python"));
    QCOMPARE(feed->channel()->title(), QStringLiteral("Written by plistlib"));
    QCOMPARE(feed->channel()->link(), QUrl(QStringLiteral("https://example.org/")));
    const QList<NVLFeedItem*> items = feed->items();
    QCOMPARE(items.size(), 2);
    // A binary property list stores text outside ASCII in a different encoding from ASCII text, so
    // this title takes another path through the reader than "Second".
    QCOMPARE(items.at(0)->title(), QStringLiteral("Первый"));
    // The script's datetime has no time zone and has to be read as UTC.
    QCOMPARE(items.at(0)->pubDate(), QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58), Qt::UTC));
    QCOMPARE(feed->itemCategories().size(), 1);
    NVLCategory* tools = feed->itemCategories().at(0);
    QCOMPARE(items.at(0)->categories(), QList<NVLCategory*>{tools});
    // The second item listed "nowhere" as well. The unresolved reference is dropped without
    // failing the import, and both items share the one category object.
    QCOMPARE(items.at(1)->categories(), QList<NVLCategory*>{tools});
    QVERIFY(NVLLibraryObject::isValidIdentifier(feed->identifier()));
    QVERIFY(NVLLibraryObject::isValidIdentifier(tools->identifier()));
}

void TestFeedTransfer::pasteboardResolvesTheSameFeed()
{
    auto* feed = insert<NVLFeed>();
    auto* gone = insert<NVLFeed>();
    // Serves below as a valid reference to an object that is not a feed.
    NVLFeedItem* item = feed->addNewItemAsDraft(false);
    QVERIFY(m_context->save());

    QMimeData mimeData;
    feed->writeToPasteboard(mimeData);
    QCOMPARE(feed->writableTypesForPasteboard(), QStringList{NVLPasteboard::FeedType});
    QCOMPARE(NVLFeed::readableTypesForPasteboard(mimeData), QStringList{NVLPasteboard::FeedType});
    QCOMPARE(NVLFeed::readableTypesForPasteboard(QMimeData()), QStringList());
    const QString propertyList = QString::fromUtf8(mimeData.data(NVLPasteboard::FeedType));
    // The pasteboard holds only a reference to the stored object, not the feed's contents.
    QCOMPARE(propertyList, feed->objectID().uriRepresentation());
    QCOMPARE(NVLFeed::fromPasteboardPropertyList(propertyList, NVLPasteboard::FeedType, m_context.get()), feed);
    // The reference is right but the type is not, and in the next check it is the other way round.
    // Both have to match before a feed is returned.
    QCOMPARE(NVLFeed::fromPasteboardPropertyList(propertyList, NVLPasteboard::FolderType, m_context.get()), nullptr);
    QCOMPARE(NVLFeed::fromPasteboardPropertyList(item->objectID().uriRepresentation(), NVLPasteboard::FeedType,
                                                 m_context.get()),
             nullptr);

    // The reference is taken before the deletion, because the object must not be used afterwards.
    const QString goneList = gone->objectID().uriRepresentation();
    QVERIFY(m_context->deleteObject(gone));
    QVERIFY(m_context->save());
    QCOMPARE(NVLFeed::fromPasteboardPropertyList(goneList, NVLPasteboard::FeedType, m_context.get()), nullptr);
    QCOMPARE(feedCount(*m_context), 1);
}

void TestFeedTransfer::draggedFeedWritesItsRSSDocumentOnDemand()
{
    // Both documents below are written at their own moment: one clock keeps their build dates equal.
    NVLFeedChannelAttributes::setCurrentDateProvider(
        [] { return QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC); });
    // The date provider is shared by all channels, and a failing check returns from the test
    // early. The guard puts the default back in both cases.
    const auto restoreClock = qScopeGuard([] { NVLFeedChannelAttributes::setCurrentDateProvider(nullptr); });
    auto* feed = insert<NVLFeed>();
    // The slash is legal in a feed's name but would split a file name into folder and file.
    feed->setName(QStringLiteral("A/B: News"));
    feed->channel()->setTitle(QStringLiteral("News of A and B"));
    feed->addNewItemAsDraft(false)->setTitle(QStringLiteral("Headline"));
    QVERIFY(m_context->save());
    QVERIFY(feed->promiseFileName().endsWith(QStringLiteral(".xml")));
    QVERIFY(!feed->promiseFileName().contains(u'/'));

    std::unique_ptr<QMimeData> writer = feed->pasteboardWriter();
    auto* feedWriter = dynamic_cast<NVLFeedPasteboardWriter*>(writer.get());
    QVERIFY(feedWriter);
    QCOMPARE(feedWriter->feed(), feed);
    QCOMPARE(QString::fromUtf8(writer->data(NVLPasteboard::FeedType)), feed->objectID().uriRepresentation());
    QVERIFY(writer->hasFormat(NVLFilePromiseProvider::URIListType));

    const QString staging = path(QStringLiteral("feed-staging"));
    // Uses a staging folder of its own, so that the test can see when the first file appears.
    NVLFeedPasteboardWriter stagedWriter(feed, staging);
    // Nothing is written until a drop target asks for the file.
    QVERIFY(!QDir(staging).exists());
    // Asking for the URLs is what a drop target does, and it triggers the writing.
    const QList<QUrl> urls = stagedWriter.urls();
    QCOMPARE(urls.size(), 1);
    const QFileInfo dropped(urls.at(0).toLocalFile());
    QCOMPARE(dropped.fileName(), feed->promiseFileName());
    // The added slash makes sure the file lies inside the folder and not in a sibling whose name
    // merely starts the same way.
    QVERIFY(dropped.absoluteFilePath().startsWith(QDir(staging).absolutePath() + u'/'));

    const QString exported = path(QStringLiteral("exported.xml"));
    QVERIFY(NVLFeedXMLWriter::writeToURL(*feed, QUrl::fromLocalFile(exported)));
    QFile droppedFile(dropped.absoluteFilePath());
    QFile exportedFile(exported);
    QVERIFY(droppedFile.open(QIODevice::ReadOnly) && exportedFile.open(QIODevice::ReadOnly));
    const QByteArray droppedContents = droppedFile.readAll();
    // Without this check two empty files would also count as equal below.
    QVERIFY(droppedContents.contains("<title>Headline</title>"));
    QCOMPARE(droppedContents, exportedFile.readAll());
}

void TestFeedTransfer::draggedFolderWritesItsFeeds()
{
    auto* folder = insert<NVLFolder>();
    folder->setName(QStringLiteral("Shows"));
    auto* feed = insert<NVLFeed>();
    feed->setName(QStringLiteral("Daily"));
    auto* empty = insert<NVLFolder>();
    empty->setName(QStringLiteral("Empty"));
    QVERIFY(folder->insertChild(feed, 0));
    QVERIFY(folder->insertChild(empty, 1));
    QVERIFY(m_context->save());

    const QString staging = path(QStringLiteral("folder-staging"));
    NVLFolderPasteboardWriter writer(folder, staging);
    const QList<QUrl> urls = writer.urls();
    // The whole folder is offered as one URL, that of the written directory, not one for each
    // feed.
    QCOMPARE(urls.size(), 1);
    const QDir written(urls.at(0).toLocalFile());
    QCOMPARE(written.dirName(), QStringLiteral("Shows"));
    QCOMPARE(written.entryList(QDir::Files), QStringList{QStringLiteral("Daily.xml")});
    // A folder without feeds is still created, so the written tree mirrors the one in the library.
    QCOMPARE(written.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{QStringLiteral("Empty")});
    QFile feedFile(written.filePath(QStringLiteral("Daily.xml")));
    QVERIFY(feedFile.open(QIODevice::ReadOnly));
    QVERIFY(feedFile.readAll().contains("<rss"));
}

void TestFeedTransfer::draggedItemGoneBeforeTheDropGivesNoFile_data()
{
    QTest::addColumn<bool>("closeLibrary");
    QTest::newRow("deleted and saved") << false;
    QTest::newRow("library closed") << true;
}

void TestFeedTransfer::draggedItemGoneBeforeTheDropGivesNoFile()
{
    QFETCH(bool, closeLibrary);
    auto* folder = insert<NVLFolder>();
    folder->setName(QStringLiteral("Shows"));
    auto* feed = insert<NVLFeed>();
    feed->setName(QStringLiteral("Daily"));
    QVERIFY(folder->insertChild(feed, 0));
    QVERIFY(m_context->save());

    const QString staging = path(QStringLiteral("gone-staging"));
    // Both writers are made while their objects exist, as at the start of a drag; the objects then
    // disappear beneath them.
    NVLFeedPasteboardWriter feedWriter(feed, staging);
    NVLFolderPasteboardWriter folderWriter(folder, staging);
    // Shows that the file was on offer before, so that its absence later has a meaning.
    QVERIFY(feedWriter.hasFormat(NVLFilePromiseProvider::URIListType));
    QVERIFY(folderWriter.hasFormat(NVLFilePromiseProvider::URIListType));
    const QByteArray reference = feedWriter.data(NVLPasteboard::FeedType);

    // What a sync or an undo in the drag's event loop can do before the drop target asks.
    if (closeLibrary) {
        // Destroys the context with its objects. From here on feed and folder must not be touched,
        // and only the writers are asked. cleanup() may reset the empty pointer again.
        m_context.reset();
    } else {
        QVERIFY(m_context->deleteObject(feed));
        QVERIFY(m_context->deleteObject(folder));
        QVERIFY(m_context->save());
    }

    QCOMPARE(feedWriter.feed(), nullptr);
    QCOMPARE(folderWriter.folder(), nullptr);
    // The file promise is withdrawn once the object is gone, and asking anyway gives an empty
    // result.
    QVERIFY(!feedWriter.hasFormat(NVLFilePromiseProvider::URIListType));
    QVERIFY(feedWriter.promisedFileURL().isEmpty());
    QVERIFY(folderWriter.urls().isEmpty());
    // Not even the staging folder may be created for an object that no longer exists.
    QVERIFY(!QDir(staging).exists());
    // The object reference stays on the pasteboard: the drop inside the application resolves it
    // to nothing.
    QCOMPARE(feedWriter.data(NVLPasteboard::FeedType), reference);
}

void TestFeedTransfer::copyFeedURL_data()
{
    QTest::addColumn<bool>("updateFeedURL");
    QTest::addColumn<QString>("webAddress");
    QTest::addColumn<QString>("sourceURL");
    QTest::addColumn<QString>("expected");
    // The flag decides first: the source wins although a published address is available.
    QTest::newRow("kept up to date: the source") << true << "https://www.example.com"
                                                 << "https://example.com/source.xml"
                                                 << "https://example.com/source.xml";
    // The published address is the web address joined with the server file name, which the test
    // sets to feed.xml.
    QTest::newRow("published address") << false << "https://www.example.com"
                                       << "https://example.com/source.xml"
                                       << "https://www.example.com/feed.xml";
    // The file name is set in this row too, but without a web address it makes no published
    // address, so the source takes over.
    QTest::newRow("no published address: the source") << false << ""
                                                      << "https://example.com/source.xml"
                                                      << "https://example.com/source.xml";
    // The flag allows no fallback: with an empty source nothing is copied, even though a published
    // address exists.
    QTest::newRow("kept up to date without a source") << true << "https://www.example.com"
                                                      << ""
                                                      << "";
    QTest::newRow("neither") << false << ""
                             << ""
                             << "";
}

void TestFeedTransfer::copyFeedURL()
{
    QFETCH(bool, updateFeedURL);
    QFETCH(QString, webAddress);
    QFETCH(QString, sourceURL);
    QFETCH(QString, expected);
    auto* feed = insert<NVLFeed>();
    NVLFeedPublishingSettings* publishing = feed->publishingSettings();
    publishing->setUpdateFeedURL(updateFeedURL);
    publishing->server()->setWebAddress(QUrl(webAddress));
    publishing->setServerFilename(QStringLiteral("feed.xml"));
    feed->settings()->setSourceURL(QUrl(sourceURL));

    QMimeData mimeData;
    // Earlier contents show both outcomes: a successful copy has to clear them, and a copy without
    // an address has to leave them alone.
    mimeData.setHtml(QStringLiteral("<b>earlier</b>"));
    // The return value tells whether there was an address to copy.
    QCOMPARE(feed->copyFeedURLToPasteboard(mimeData), !expected.isEmpty());
    if (expected.isEmpty()) {
        QCOMPARE(mimeData.html(), QStringLiteral("<b>earlier</b>"));
        return;
    }
    QVERIFY(!mimeData.hasHtml());
    // The address is offered both as a URL and as plain text, so that it can be pasted into either
    // kind of target.
    QCOMPARE(mimeData.urls(), QList<QUrl>{QUrl(expected)});
    QCOMPARE(mimeData.text(), expected);
}

QTEST_GUILESS_MAIN(TestFeedTransfer)
#include "tst_feedtransfer.moc"

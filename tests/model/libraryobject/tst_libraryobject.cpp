/*
 * Tests how library objects are turned into nested property maps and back, in place or in another
 * library, and how they are copied, filled from defaults, reset, checked for length and changed
 * with undo. The model is read once from JSON, given one renamed attribute and shared by every
 * store that the tests open. Most tests build the same feed, whose server and categories are
 * reached along more than one path, and then check that a restored or copied tree still meets in
 * the same objects. The helpers end the process when set-up fails, so the checks in a test concern
 * only the behaviour it is about.
 */
#include "model/NVLLibraryObject.h"
#include "model/NVLLibraryServices.h"
#include "model/generated/NivoloEntityTable.h"
#include "platform/foundation/UndoManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ManagedObjectModel.h"
#include "platform/store/PersistentStore.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace nvl;

namespace {

// Each map in a snapshot names its entity under this key. A restore goes by it, as
// restoreSkipsUnknownEntities shows by changing nothing but this and the identifier.
const QString entityKey = QStringLiteral("com.corvantine.Nivolo.snapshotEntityName");

// One library store with its main context.
struct Library {
    // Members are destroyed in reverse order, so the context goes before the store it works on.
    // Keep the store first.
    std::shared_ptr<PersistentStore> store;
    std::unique_ptr<ManagedObjectContext> context;
};

// The objects of the fixture feed, by role.
struct FeedFixture {
    // These are borrowed pointers into one context and the tests never delete them, so a fixture
    // is of use only as long as its Library.
    NVLLibraryObject* folder = nullptr;
    NVLLibraryObject* feed = nullptr;
    NVLLibraryObject* channel = nullptr;
    // In the order Alpha, Beta, Gamma. The tests pick categories by these positions.
    QList<NVLLibraryObject*> pool;
    QList<NVLLibraryObject*> items;
    NVLLibraryObject* enclosure = nullptr;
    NVLLibraryObject* upload = nullptr;
    NVLLibraryObject* publishingSettings = nullptr;
    // Both the publishing settings and the upload point to this one object, which lets the tests
    // see whether a restore or a copy keeps them together.
    NVLLibraryObject* server = nullptr;
};

NVLLibraryObject* object(const QVariant& value)
{
    // Gives null for an empty variant as well as for an object of another class, so callers check
    // the result before using it.
    return dynamic_cast<NVLLibraryObject*>(value.value<ManagedObject*>());
}

QList<NVLLibraryObject*> objects(const QVariant& value)
{
    QList<NVLLibraryObject*> result;
    for (ManagedObject* member : value.value<QList<ManagedObject*>>()) {
        // A member of another class becomes a null entry and is not dropped, so sizes and
        // positions still match the relationship.
        result.append(dynamic_cast<NVLLibraryObject*>(member));
    }
    return result;
}

// Categories are told apart by "name", items by "title", so the key can be passed in.
QStringList names(const QList<NVLLibraryObject*>& list, const QString& key = QStringLiteral("name"))
{
    QStringList result;
    for (const NVLLibraryObject* member : list) {
        result.append(member->value(key).toString());
    }
    return result;
}

bool isUuid(const QString& text)
{
    // QUuid also reads the form in braces, which has 38 characters. The length of 36, 32 digits
    // and 4 hyphens, admits only the bare form.
    return !QUuid::fromString(text).isNull() && text.size() == 36;
}

// Every key of the snapshot tree, at any depth.
void collectKeys(const QVariant& value, QSet<QString>& keys)
{
    // Only real maps and lists are walked, by their exact type. Any other value ends the recursion
    // and adds no key.
    if (value.metaType().id() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            keys.insert(it.key());
            collectKeys(it.value(), keys);
        }
    } else if (value.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant& member : value.toList()) {
            collectKeys(member, keys);
        }
    }
}

} // namespace

class LibraryObjectTest final : public QObject {
    Q_OBJECT

private:
    // Holds every store file of the run and removes them when the test object is destroyed.
    QTemporaryDir m_directory;
    // Source and target libraries use the same model, so a snapshot from one finds the same
    // entities and keys in the other.
    std::shared_ptr<ManagedObjectModel> m_model;
    int m_storeCount = 0;

    Library openLibrary()
    {
        Library library;
        // The counter goes up before its use, so the files are library-1, library-2 and so on. Two
        // libraries open in one test therefore never share a file.
        auto store = PersistentStore::open(
            m_directory.filePath(QStringLiteral("library-%1.sqlite").arg(++m_storeCount)), m_model);
        if (!store) {
            qFatal("%s", qPrintable(store.error().debugDescription()));
        }
        library.store = *store;
        // The objects read the process's defaults, which the tests set.
        library.store->setOwnerServices(std::make_shared<NVLLibraryServices>(nullptr, nullptr, nullptr, nullptr,
                                                                             &UserDefaults::standardUserDefaults()));
        // Created only after the services are attached to the store, so objects inserted through
        // this context find them from the start.
        library.context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        library.context->setPersistentStore(library.store);
        return library;
    }

    static NVLLibraryObject* insert(ManagedObjectContext& context, const QString& entityName,
                                    const QVariantMap& values = {})
    {
        auto* inserted = context.insertNewObject<NVLLibraryObject>(entityName);
        if (!inserted) {
            qFatal("Cannot insert %s", qPrintable(entityName));
        }
        // A QVariantMap is sorted by key, so the values are set in alphabetical order and not in
        // the order the caller wrote them. Values that depend on each other need separate calls to
        // set.
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (auto set = inserted->setValue(it.key(), it.value()); !set) {
                qFatal("%s", qPrintable(set.error().debugDescription()));
            }
        }
        return inserted;
    }

    // Sets attributes and relationships alike. A relationship to one object takes a ManagedObject
    // pointer in the variant, and one to many takes the result of list().
    static void set(NVLLibraryObject* holder, const QString& key, const QVariant& value)
    {
        if (auto result = holder->setValue(key, value); !result) {
            qFatal("%s", qPrintable(result.error().debugDescription()));
        }
    }

    static QVariant list(const QList<NVLLibraryObject*>& members)
    {
        // The variant must hold a list of the base pointer type. A list of NVLLibraryObject
        // pointers is a different type to QVariant and would not be read as this one.
        QList<ManagedObject*> result(members.begin(), members.end());
        return QVariant::fromValue(result);
    }

    // A feed in a folder with a channel, a pool of item categories used by two items, an
    // enclosure whose upload goes to the server its publishing settings own.
    static FeedFixture makeFeed(ManagedObjectContext& context)
    {
        FeedFixture fixture;
        fixture.folder = insert(context, QStringLiteral("Folder"), {{QStringLiteral("name"), QStringLiteral("Shows")}});
        // Inserting a feed also creates companions such as its settings, which orphans() looks for
        // after a restore or a copy.
        fixture.feed = insert(context, QStringLiteral("Feed"), {{QStringLiteral("name"), QStringLiteral("News")}});
        set(fixture.feed, QStringLiteral("parentFolder"), QVariant::fromValue<ManagedObject*>(fixture.folder));
        fixture.channel = insert(context, QStringLiteral("FeedChannelAttributes"),
                                 {{QStringLiteral("title"), QStringLiteral("Channel")},
                                  {QStringLiteral("link"), QUrl(QStringLiteral("https://example.com/news/"))},
                                  {QStringLiteral("ttl"), 60},
                                  {QStringLiteral("pubDate"), QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC)}});
        set(fixture.channel, QStringLiteral("categories"),
            list({insert(context, QStringLiteral("Category"), {{QStringLiteral("name"), QStringLiteral("Tech")}}),
                  insert(context, QStringLiteral("Category"), {{QStringLiteral("name"), QStringLiteral("Life")}})}));
        set(fixture.feed, QStringLiteral("channel"), QVariant::fromValue<ManagedObject*>(fixture.channel));

        // The category names are in alphabetical order here, while the first item lists its own as
        // Gamma, Alpha. A result that was sorted or taken in pool order is therefore noticed.
        for (const QString& name : {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}) {
            fixture.pool.append(insert(context, QStringLiteral("Category"), {{QStringLiteral("name"), name}}));
        }
        set(fixture.feed, QStringLiteral("itemCategories"), list(fixture.pool));

        // One server serves both the publishing settings and the upload made below. A snapshot
        // meets it twice, and a restore must not turn it into two.
        fixture.server = insert(context, QStringLiteral("Server"),
                                {{QStringLiteral("path"), QStringLiteral("/feeds")},
                                 {QStringLiteral("port"), 2121},
                                 {QStringLiteral("userName"), QStringLiteral("writer")}});
        fixture.publishingSettings = insert(context, QStringLiteral("FeedPublishingSettings"),
                                            {{QStringLiteral("serverFilename"), QStringLiteral("news.xml")}});
        set(fixture.publishingSettings, QStringLiteral("server"), QVariant::fromValue<ManagedObject*>(fixture.server));
        set(fixture.feed, QStringLiteral("publishingSettings"),
            QVariant::fromValue<ManagedObject*>(fixture.publishingSettings));

        fixture.upload = insert(context, QStringLiteral("ItemEnclosureUpload"),
                                {{QStringLiteral("serverPath"), QStringLiteral("/media")}});
        set(fixture.upload, QStringLiteral("server"), QVariant::fromValue<ManagedObject*>(fixture.server));
        fixture.enclosure = insert(context, QStringLiteral("ItemEnclosure"),
                                   {{QStringLiteral("url"), QUrl(QStringLiteral("https://example.com/one.mp3"))},
                                    {QStringLiteral("length"), 123456},
                                    {QStringLiteral("type"), QStringLiteral("audio/mpeg")}});
        set(fixture.enclosure, QStringLiteral("upload"), QVariant::fromValue<ManagedObject*>(fixture.upload));

        // The first item carries everything that hangs on an item: an enclosure with an upload,
        // and two categories from the pool. The second has only one category, Beta.
        auto* first = insert(context, QStringLiteral("FeedItem"),
                             {{QStringLiteral("title"), QStringLiteral("First")},
                              {QStringLiteral("guidIsPermaLink"), false},
                              {QStringLiteral("link"), QUrl(QStringLiteral("https://example.com/1"))}});
        set(first, QStringLiteral("enclosure"), QVariant::fromValue<ManagedObject*>(fixture.enclosure));
        set(first, QStringLiteral("categories"), list({fixture.pool.at(2), fixture.pool.at(0)}));
        auto* second =
            insert(context, QStringLiteral("FeedItem"), {{QStringLiteral("title"), QStringLiteral("Second")}});
        set(second, QStringLiteral("categories"), list({fixture.pool.at(1)}));
        // The order matters, as the tests expect First at 0 and Second at 1.
        fixture.items = {first, second};
        set(fixture.feed, QStringLiteral("items"), list(fixture.items));
        return fixture;
    }

    // Companions a feed makes at insertion that were left without their feed.
    static int orphans(ManagedObjectContext& context, const QString& entityName)
    {
        int count = 0;
        const QList<ManagedObject*> members = context.fetch(FetchRequest(entityName)).value();
        for (ManagedObject* member : members) {
            // A member whose feed is null counts as one. The result is 0 when each has a feed, and
            // also when there are none of that entity.
            count += member->value(QStringLiteral("feed")).value<ManagedObject*>() ? 0 : 1;
        }
        return count;
    }

    // The snapshot after a trip through a binary property list, as it comes back from a file.
    static QVariantMap throughPropertyList(const QVariantMap& snapshot)
    {
        // Also proves that the snapshot holds only values a property list can store, since a value
        // it cannot write ends the test run here.
        auto data = PropertyListSerialization::dataWithPropertyList(snapshot, PropertyListFormat::Binary);
        if (!data) {
            qFatal("%s", qPrintable(data.error().debugDescription()));
        }
        return PropertyListSerialization::propertyListWithData(*data).value().toMap();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // Only the debug output of this category is turned off. Warnings still arrive, and
        // restoreSkipsUnknownEntities waits for two of them.
        QLoggingCategory::setFilterRules(QStringLiteral("nivolo.model.libraryobject.debug=false"));
        QVERIFY(m_directory.isValid());
        // Set before any store is opened and removed again in cleanupTestCase. It leads into the
        // temporary directory, so what goes there disappears with it.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath(QStringLiteral("container")).toUtf8());
        // The build has to define NIVOLO_SOURCE_DIR as a string literal, because it is joined to
        // the rest of the path at compile time.
        QFile file(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The channel title once had another name, so that restores of older snapshots are covered.
        QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray entities = json.value(QStringLiteral("entities")).toArray();
        // toObject and toArray return copies, so a change must be written back at every level:
        // attribute into attributes, attributes into entity, entity into entities, and those into
        // json. The reference types in these loops make the assignments reach the arrays.
        for (QJsonValueRef entityValue : entities) {
            QJsonObject entity = entityValue.toObject();
            if (entity.value(QStringLiteral("name")).toString() != QStringLiteral("FeedChannelAttributes")) {
                continue;
            }
            QJsonArray attributes = entity.value(QStringLiteral("attributes")).toArray();
            for (QJsonValueRef attributeValue : attributes) {
                QJsonObject attribute = attributeValue.toObject();
                if (attribute.value(QStringLiteral("name")).toString() == QStringLiteral("title")) {
                    attribute.insert(QStringLiteral("renamingIdentifier"), QStringLiteral("channelTitle"));
                    attributeValue = attribute;
                }
            }
            entity.insert(QStringLiteral("attributes"), attributes);
            entityValue = entity;
        }
        json.insert(QStringLiteral("entities"), entities);
        auto model = ManagedObjectModel::fromJson(QJsonDocument(json).toJson());
        // The error may be read only when there is no model, so the same test chooses the message.
        QVERIFY2(model.has_value(), model ? "" : qPrintable(model.error().debugDescription()));
        m_model = *model;
        // Done once on the shared model, before the first test opens a store with it.
        NivoloEntityTable::install(*m_model);
    }

    void cleanupTestCase() { qunsetenv("NIVOLO_CONTAINER_DIR"); }

    void snapshotRestoresEqualTreeInAnotherLibrary()
    {
        Library source = openLibrary();
        const FeedFixture fixture = makeFeed(*source.context);
        const QVariantMap snapshot = fixture.feed->snapshot();
        // The feed names its entity, while its folder appears only as an identifier. The folder is
        // not part of the feed's tree and is not nested in the snapshot.
        QCOMPARE(snapshot.value(entityKey).toString(), QStringLiteral("Feed"));
        QCOMPARE(snapshot.value(QStringLiteral("parentFolder")).toString(),
                 fixture.folder->value(QStringLiteral("identifier")).toString());

        Library target = openLibrary();
        // The new feed arrives with an identifier and companions of its own, and the restore has
        // to replace both.
        auto* restored = insert(*target.context, QStringLiteral("Feed"));
        restored->restoreFromAutosaveSnapshot(throughPropertyList(snapshot));
        // The expected side takes the same trip through a property list, so a value that changes
        // its type on the way does not count as a difference.
        QVariantMap expected = throughPropertyList(snapshot);
        // The folder is not in the other library, so that reference finds nothing.
        expected.remove(QStringLiteral("parentFolder"));
        QCOMPARE(throughPropertyList(restored->snapshot()), expected);

        // References found the objects restored with them, wherever the walk met them first.
        const QList<NVLLibraryObject*> items = objects(restored->value(QStringLiteral("items")));
        QCOMPARE(names(items, QStringLiteral("title")),
                 QStringList({QStringLiteral("First"), QStringLiteral("Second")}));
        const QList<NVLLibraryObject*> pool = objects(restored->value(QStringLiteral("itemCategories")));
        const QList<NVLLibraryObject*> firstCategories = objects(items.at(0)->value(QStringLiteral("categories")));
        QCOMPARE(names(firstCategories), QStringList({QStringLiteral("Gamma"), QStringLiteral("Alpha")}));
        // The same objects are required, not others with the same names: the item's categories
        // must be members of the restored feed's pool.
        for (NVLLibraryObject* category : firstCategories) {
            QVERIFY(pool.contains(category));
        }
        NVLLibraryObject* upload = object(items.at(0)->value(QStringLiteral("enclosure.upload")));
        QVERIFY(upload);
        // Checked on its own, because the comparison that follows would also hold if both servers
        // were null.
        QVERIFY(upload->value(QStringLiteral("server")).value<ManagedObject*>());
        QCOMPARE(upload->value(QStringLiteral("server")).value<ManagedObject*>(),
                 restored->value(QStringLiteral("publishingSettings.server")).value<ManagedObject*>());
        QCOMPARE(restored->value(QStringLiteral("channel.link")).toUrl(),
                 QUrl(QStringLiteral("https://example.com/news/")));
        QVERIFY2(target.context->save().has_value(), "the restored tree saves");
        // What the new feed made for itself at insertion was replaced and deleted.
        QCOMPARE(orphans(*target.context, QStringLiteral("FeedSettings")), 0);
        QCOMPARE(orphans(*target.context, QStringLiteral("ItemViewSettings")), 0);
    }

    void restoreInPlaceUndoesChanges()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        QVERIFY(library.context->save().has_value());
        // Taken before the changes below, which cover one case each: an edited attribute, swapped
        // categories, an added item with a new order, a cleared reference and a deleted category.
        const QVariantMap snapshot = fixture.feed->snapshot();

        set(fixture.channel, QStringLiteral("title"), QStringLiteral("Changed"));
        set(fixture.items.at(0), QStringLiteral("categories"), list({fixture.pool.at(1)}));
        // The new item goes between the two old ones, which are also reversed, so the feed now
        // holds Second, Third, First.
        auto* third =
            insert(*library.context, QStringLiteral("FeedItem"), {{QStringLiteral("title"), QStringLiteral("Third")}});
        set(fixture.feed, QStringLiteral("items"), list({fixture.items.at(1), third, fixture.items.at(0)}));
        set(fixture.upload, QStringLiteral("server"), QVariant::fromValue<ManagedObject*>(nullptr));
        QVERIFY(library.context->deleteObject(fixture.pool.at(0)).has_value());

        fixture.feed->restoreFromAutosaveSnapshot(snapshot);
        // The whole tree is compared, so the deleted Alpha has to be back in the pool as well.
        QCOMPARE(fixture.feed->snapshot(), snapshot);
        // Owned objects still there were restored in place, the new one went away.
        const QList<NVLLibraryObject*> items = objects(fixture.feed->value(QStringLiteral("items")));
        // Pointers are compared, so the two items must be the original objects in their original
        // order, not new ones with equal values.
        QCOMPARE(items, fixture.items);
        QVERIFY(third->isDeleted());
        QCOMPARE(fixture.channel->value(QStringLiteral("title")).toString(), QStringLiteral("Channel"));
        QCOMPARE(fixture.upload->value(QStringLiteral("server")).value<ManagedObject*>(), fixture.server);
        QVERIFY(library.context->save().has_value());
    }

    // An identifier is kept only as a bare UUID of 36 characters, with its letter case unchanged.
    // Paths, words, an empty text and the form in braces are exchanged for a new UUID.
    void restoreReplacesUnusableIdentifiers_data()
    {
        QTest::addColumn<QString>("identifier");
        QTest::addColumn<bool>("kept");
        QTest::newRow("upper-case UUID") << QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") << true;
        QTest::newRow("lower-case UUID") << QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e") << true;
        QTest::newRow("parent path") << QStringLiteral("../../Library Snapshot") << false;
        QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("braced UUID") << QStringLiteral("{0F8FAD5B-D9CB-469F-A165-70867728950E}") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain word") << QStringLiteral("item-1") << false;
    }

    void restoreReplacesUnusableIdentifiers()
    {
        QFETCH(QString, identifier);
        QFETCH(bool, kept);
        Library source = openLibrary();
        const FeedFixture fixture = makeFeed(*source.context);
        QVariantMap snapshot = fixture.feed->snapshot();
        // The first item under the identifier, and the category that lists it.
        const QString original = fixture.items.at(0)->value(QStringLiteral("identifier")).toString();
        // The containers come out of the variant as copies. The changed item therefore goes back
        // into the list, and the list into the snapshot.
        QVariantList items = snapshot.value(QStringLiteral("items")).toList();
        QVariantMap first = items.at(0).toMap();
        first.insert(QStringLiteral("identifier"), identifier);
        items[0] = first;
        snapshot.insert(QStringLiteral("items"), items);
        QVariantList pool = snapshot.value(QStringLiteral("itemCategories")).toList();
        QVariantMap gamma = pool.at(2).toMap();
        // Makes sure that Gamma, at position 2, refers to the first item by identifier and to
        // nothing else. Otherwise the change below would test something different.
        QCOMPARE(gamma.value(QStringLiteral("items")).toList(), QVariantList({original}));
        // The reference gets the same text as the item, so the two still belong together even when
        // that text cannot be kept.
        gamma.insert(QStringLiteral("items"), QVariantList({identifier}));
        pool[2] = gamma;
        snapshot.insert(QStringLiteral("itemCategories"), pool);

        Library target = openLibrary();
        auto* restored = insert(*target.context, QStringLiteral("Feed"));
        restored->restoreFromAutosaveSnapshot(snapshot);
        NVLLibraryObject* item = objects(restored->value(QStringLiteral("items"))).at(0);
        const QString given = item->value(QStringLiteral("identifier")).toString();
        // In the kept rows the identifier must return letter for letter. In the others it must
        // differ, and the next check asks for a UUID in both cases.
        QCOMPARE(given == identifier, kept);
        QVERIFY(isUuid(given));
        // The category follows the replacement.
        NVLLibraryObject* category = objects(restored->value(QStringLiteral("itemCategories"))).at(2);
        // The restore has to remember which old text led to which new identifier. Without that,
        // Gamma would look for the refused text and lose its item.
        QCOMPARE(objects(category->value(QStringLiteral("items"))), QList<NVLLibraryObject*>({item}));
    }

    // The rows give 2 and 302 items. They lead through both ways of looking up identifiers, and
    // the result must be the same.
    void restoreTwiceIntoOneLibraryKeepsBothTrees_data()
    {
        QTest::addColumn<int>("extraItems");
        // Small restores look identifiers up one by one, large ones read each table once.
        QTest::newRow("small") << 0;
        QTest::newRow("large") << 300;
    }

    void restoreTwiceIntoOneLibraryKeepsBothTrees()
    {
        QFETCH(int, extraItems);
        Library source = openLibrary();
        const FeedFixture fixture = makeFeed(*source.context);
        // The two fixture items stay in front, so the checks on positions 0 and 1 mean the same
        // objects for both sizes.
        QList<NVLLibraryObject*> allItems = fixture.items;
        for (int i = 0; i < extraItems; ++i) {
            allItems.append(insert(*source.context, QStringLiteral("FeedItem"),
                                   {{QStringLiteral("title"), QStringLiteral("Extra %1").arg(i)}}));
        }
        set(fixture.feed, QStringLiteral("items"), list(allItems));
        const QVariantMap snapshot = fixture.feed->snapshot();
        Library target = openLibrary();
        auto* first = insert(*target.context, QStringLiteral("Feed"));
        first->restoreFromAutosaveSnapshot(snapshot);
        auto* second = insert(*target.context, QStringLiteral("Feed"));
        // By now the first restore has taken every identifier in the snapshot. The second must
        // neither reuse the objects found under them nor give two objects the same one.
        second->restoreFromAutosaveSnapshot(snapshot);

        // The second restore takes nothing from the first and gives its objects identifiers of their own.
        const QList<NVLLibraryObject*> firstItems = objects(first->value(QStringLiteral("items")));
        const QList<NVLLibraryObject*> secondItems = objects(second->value(QStringLiteral("items")));
        // The first tree is read only after the second restore, so items that had been moved over
        // would be missing here.
        QCOMPARE(firstItems.size(), 2 + extraItems);
        QCOMPARE(secondItems.size(), 2 + extraItems);
        QVERIFY(first->value(QStringLiteral("identifier")) != second->value(QStringLiteral("identifier")));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(firstItems.at(i) != secondItems.at(i));
            QVERIFY(firstItems.at(i)->value(QStringLiteral("identifier")) !=
                    secondItems.at(i)->value(QStringLiteral("identifier")));
        }
        // The second item list must lead into the second pool. A reference resolved by its old
        // identifier would end in the first tree.
        const QList<NVLLibraryObject*> secondPool = objects(second->value(QStringLiteral("itemCategories")));
        for (NVLLibraryObject* category : objects(secondItems.at(0)->value(QStringLiteral("categories")))) {
            QVERIFY(secondPool.contains(category));
        }
        QCOMPARE(names(objects(secondItems.at(0)->value(QStringLiteral("categories")))),
                 QStringList({QStringLiteral("Gamma"), QStringLiteral("Alpha")}));
        QVERIFY(target.context->save().has_value());
    }

    void restoreAttributesMissingOrRenamed()
    {
        Library library = openLibrary();
        auto* channel = insert(
            *library.context, QStringLiteral("FeedChannelAttributes"),
            {{QStringLiteral("title"), QStringLiteral("Now")}, {QStringLiteral("copyright"), QStringLiteral("(c)")}});
        QVariantMap snapshot = channel->snapshot();
        snapshot.remove(QStringLiteral("title"));
        snapshot.remove(QStringLiteral("copyright"));
        snapshot.insert(QStringLiteral("channelTitle"), QStringLiteral("Before"));
        channel->restoreFromAutosaveSnapshot(snapshot);
        QCOMPARE(channel->value(QStringLiteral("title")).toString(), QStringLiteral("Before"));
        QVERIFY(channel->value(QStringLiteral("copyright")).toString().isNull());
    }

    void restoreSkipsUnknownEntities()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        QVariantMap snapshot = fixture.feed->snapshot();
        QVariantList items = snapshot.value(QStringLiteral("items")).toList();
        // Both odd entries are copies of real items with identifiers of their own, so they can be
        // refused only for their entity and not as duplicates.
        QVariantMap stranger = items.at(1).toMap();
        stranger.insert(entityKey, QStringLiteral("NoSuchEntity"));
        stranger.insert(QStringLiteral("identifier"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        items.insert(1, stranger);
        QVariantMap wrongKind = items.at(0).toMap();
        // Category exists in the model, but it is not what the items relationship holds. Knowing
        // the entity is not enough.
        wrongKind.insert(entityKey, QStringLiteral("Category"));
        wrongKind.insert(QStringLiteral("identifier"), QUuid::createUuid().toString(QUuid::WithoutBraces));
        // The list is now First, the unknown one, Second and the category. After the restore only
        // First and Second may remain, in that order.
        items.append(wrongKind);
        snapshot.insert(QStringLiteral("items"), items);
        // The patterns must be registered before the restore. Qt Test also fails the test if an
        // announced message does not arrive, so both warnings are required.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable entity \"NoSuchEntity\"")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unusable entity \"Category\"")));
        fixture.feed->restoreFromAutosaveSnapshot(snapshot);
        QCOMPARE(objects(fixture.feed->value(QStringLiteral("items"))), fixture.items);
    }

    void exportSnapshotLeavesOutCloudBookkeeping()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        const QDateTime changed(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
        // The holders lie at different depths, from the feed down to the upload inside an
        // enclosure, so leaving the keys out at the top alone is not enough.
        for (NVLLibraryObject* holder : {fixture.feed, fixture.channel, fixture.items.at(0), fixture.upload}) {
            set(holder, QStringLiteral("dateRecordChanged"), changed);
            set(holder, QStringLiteral("cloudRecordData"), QByteArray("record"));
        }
        set(fixture.feed, QStringLiteral("cloudShareData"), QByteArray("share"));

        QSet<QString> keys;
        // The keys are gathered from all levels into one set, so a single nested leftover fails
        // the checks below.
        collectKeys(fixture.feed->snapshotForExport(true), keys);
        for (const QString& key : {QStringLiteral("dateRecordChanged"), QStringLiteral("cloudRecordData"),
                                   QStringLiteral("cloudShareData"), QStringLiteral("cloudRecord")}) {
            QVERIFY2(!keys.contains(key), qPrintable(key));
        }
        // Guards against an empty export, which would pass the checks above without proving
        // anything.
        QVERIFY(keys.contains(QStringLiteral("title")));
        // Emptied so that the next checks see only the plain snapshot. That one keeps the change
        // date and the share data, but has no cloudRecord key either.
        keys.clear();
        const QVariantMap snapshot = fixture.feed->snapshot();
        collectKeys(snapshot, keys);
        QVERIFY(keys.contains(QStringLiteral("dateRecordChanged")));
        QVERIFY(!keys.contains(QStringLiteral("cloudRecord")));
        QCOMPARE(snapshot.value(QStringLiteral("cloudShareData")).toByteArray(), QByteArray("share"));
        // Both kinds are property lists.
        QVERIFY(PropertyListSerialization::dataWithPropertyList(snapshot, PropertyListFormat::Binary).has_value());
        QVERIFY(PropertyListSerialization::dataWithPropertyList(fixture.feed->snapshotForExport(true),
                                                                PropertyListFormat::Binary)
                    .has_value());
    }

    void copyRemapsReferencesInsideTheCopy()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        // The copy stays in the same context as the original, so each reference could wrongly
        // still lead to the original's objects. The checks below look for that.
        auto copied = fixture.feed->copy();
        QVERIFY(copied.has_value());
        NVLLibraryObject* copy = *copied;

        QVERIFY(copy != fixture.feed);
        // A copy is not put into any folder. Placing it is left to the caller.
        QVERIFY(!copy->value(QStringLiteral("parentFolder")).value<ManagedObject*>());
        QCOMPARE(copy->value(QStringLiteral("name")).toString(), QStringLiteral("News"));
        QVERIFY(copy->value(QStringLiteral("identifier")) != fixture.feed->value(QStringLiteral("identifier")));

        const QList<NVLLibraryObject*> items = objects(copy->value(QStringLiteral("items")));
        QCOMPARE(names(items, QStringLiteral("title")),
                 QStringList({QStringLiteral("First"), QStringLiteral("Second")}));
        QVERIFY(!fixture.items.contains(items.at(0)));
        const QList<NVLLibraryObject*> pool = objects(copy->value(QStringLiteral("itemCategories")));
        // The order Gamma, Alpha is kept and the categories come from the new pool, since that
        // pool was copied along with the feed.
        const QList<NVLLibraryObject*> categories = objects(items.at(0)->value(QStringLiteral("categories")));
        QCOMPARE(names(categories), QStringList({QStringLiteral("Gamma"), QStringLiteral("Alpha")}));
        for (NVLLibraryObject* category : categories) {
            QVERIFY(pool.contains(category));
        }
        // The server belongs to the copied tree through the publishing settings, so it is copied
        // once. The upload, which reaches it by another path, must meet that same copy.
        ManagedObject* copiedServer = copy->value(QStringLiteral("publishingSettings.server")).value<ManagedObject*>();
        QVERIFY(copiedServer && copiedServer != fixture.server);
        QCOMPARE(items.at(0)->value(QStringLiteral("enclosure.upload.server")).value<ManagedObject*>(), copiedServer);

        // The original is untouched.
        QCOMPARE(objects(fixture.items.at(0)->value(QStringLiteral("categories"))),
                 QList<NVLLibraryObject*>({fixture.pool.at(2), fixture.pool.at(0)}));
        QCOMPARE(fixture.upload->value(QStringLiteral("server")).value<ManagedObject*>(), fixture.server);
        QCOMPARE(fixture.feed->value(QStringLiteral("parentFolder")).value<ManagedObject*>(), fixture.folder);
        QCOMPARE(objects(fixture.feed->value(QStringLiteral("items"))), fixture.items);
        // Saved first, so the orphan counts describe the library as it is stored, without
        // companions left over from making the copy.
        QVERIFY(library.context->save().has_value());
        QCOMPARE(orphans(*library.context, QStringLiteral("FeedSettings")), 0);
        QCOMPARE(orphans(*library.context, QStringLiteral("ItemViewSettings")), 0);
    }

    void copyOfAnItemSharesTheFeedsCategories()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        // Only the item is copied here, so what counts as inside the copy is smaller than for a
        // whole feed.
        auto copied = fixture.items.at(0)->copy();
        QVERIFY(copied.has_value());
        // The categories and the server belong to the feed, outside the copied tree, and stay
        // shared with the original. The enclosure belongs to the item and is copied.
        QCOMPARE(objects((*copied)->value(QStringLiteral("categories"))),
                 QList<NVLLibraryObject*>({fixture.pool.at(2), fixture.pool.at(0)}));
        QVERIFY((*copied)->value(QStringLiteral("enclosure")).value<ManagedObject*>() != fixture.enclosure);
        QCOMPARE((*copied)->value(QStringLiteral("enclosure.upload.server")).value<ManagedObject*>(), fixture.server);
        // The new item is in no feed yet, although the original is in one.
        QVERIFY(!(*copied)->value(QStringLiteral("feed")).value<ManagedObject*>());
    }

    void defaultValuesFillOnlyWhatIsEmpty()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        auto* defaults = insert(*library.context, QStringLiteral("ItemDefaultValues"),
                                {{QStringLiteral("author"), QStringLiteral("editor@example.com")},
                                 {QStringLiteral("title"), QStringLiteral("Template")},
                                 {QStringLiteral("link"), QUrl(QStringLiteral("https://example.com/template"))}});
        set(defaults, QStringLiteral("categories"), list({fixture.pool.at(1), fixture.pool.at(2)}));
        set(fixture.feed, QStringLiteral("itemDefaultValues"), QVariant::fromValue<ManagedObject*>(defaults));

        auto* item =
            insert(*library.context, QStringLiteral("FeedItem"), {{QStringLiteral("title"), QStringLiteral("Own")}});
        // Only empty values are taken over: the title "Own" stays, while author and link come from
        // the defaults.
        item->populateFromDefaultValuesObject(*defaults);
        QCOMPARE(item->value(QStringLiteral("title")).toString(), QStringLiteral("Own"));
        QCOMPARE(item->value(QStringLiteral("author")).toString(), QStringLiteral("editor@example.com"));
        QCOMPARE(item->value(QStringLiteral("link")).toUrl(), QUrl(QStringLiteral("https://example.com/template")));
        QCOMPARE(objects(item->value(QStringLiteral("categories"))),
                 QList<NVLLibraryObject*>({fixture.pool.at(1), fixture.pool.at(2)}));
        // The defaults object belongs to a feed, but that link is not handed on to the item.
        QVERIFY(!item->value(QStringLiteral("feed")).value<ManagedObject*>());
        // The categories have to be added to the item without being taken from the defaults, which
        // must still have them for the next item.
        QCOMPARE(objects(defaults->value(QStringLiteral("categories"))),
                 QList<NVLLibraryObject*>({fixture.pool.at(1), fixture.pool.at(2)}));

        // An item with categories of its own keeps them.
        fixture.items.at(1)->populateFromDefaultValuesObject(*defaults);
        QCOMPARE(objects(fixture.items.at(1)->value(QStringLiteral("categories"))),
                 QList<NVLLibraryObject*>({fixture.pool.at(1)}));
    }

    void resetSetsModelDefaults()
    {
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        set(fixture.channel, QStringLiteral("dateRecordChanged"), QDateTime::currentDateTimeUtc());
        // Both values are read before the reset, because they are the two that must come through
        // it unchanged.
        const QVariant identifier = fixture.channel->value(QStringLiteral("identifier"));
        const QVariant changed = fixture.channel->value(QStringLiteral("dateRecordChanged"));
        fixture.channel->setAllAttributesToInitialDefaultValues();
        QVERIFY(fixture.channel->value(QStringLiteral("title")).toString().isNull());
        QVERIFY(fixture.channel->value(QStringLiteral("link")).toUrl().isEmpty());
        // makeFeed set 60, so 0 shows that the value really went back to the model's default.
        QCOMPARE(fixture.channel->value(QStringLiteral("ttl")).toLongLong(), 0);
        QCOMPARE(fixture.channel->value(QStringLiteral("identifier")), identifier);
        QCOMPARE(fixture.channel->value(QStringLiteral("dateRecordChanged")), changed);
        // Relationships stay.
        QCOMPARE(objects(fixture.channel->value(QStringLiteral("categories"))).size(), 2);

        // The value is set to true first, so the false after the reset comes from the reset and
        // not from the insertion.
        auto* settings =
            insert(*library.context, QStringLiteral("ItemSettings"), {{QStringLiteral("autoGeneratePubDate"), true}});
        settings->setAllAttributesToInitialDefaultValues();
        QCOMPARE(settings->value(QStringLiteral("autoGeneratePubDate")).toBool(), false);
    }

    // A text of 255 characters passes and one of 256 gives a message, under the strict setting
    // only. The lenient row has both values over the limit and still expects nothing.
    void lengthValidation_data()
    {
        QTest::addColumn<bool>("strict");
        QTest::addColumn<int>("titleLength");
        QTest::addColumn<int>("linkLength");
        QTest::addColumn<QVariantMap>("expected");
        const QString format = QStringLiteral("%1 is too long (%2 characters). The maximum length is 255 characters.");
        QTest::newRow("strict, 256") << true << 256 << 10
                                     << QVariantMap{
                                            {QStringLiteral("title"), format.arg(QStringLiteral("Title")).arg(256)}};
        QTest::newRow("strict, 255") << true << 255 << 10 << QVariantMap();
        QTest::newRow("lenient, 256") << false << 256 << 300 << QVariantMap();
        QTest::newRow("strict, URL 256") << true << 3 << 256
                                         << QVariantMap{
                                                {QStringLiteral("link"), format.arg(QStringLiteral("Link")).arg(256)}};
        // The count is written in the style of the locale, so 1000 may appear with a separator, as
        // in 1,000. The counts of the other rows are too small to show this.
        QTest::newRow("strict, both")
            << true << 1000 << 300
            << QVariantMap{{QStringLiteral("title"), format.arg(QStringLiteral("Title")).arg(QLocale().toString(1000))},
                           {QStringLiteral("link"), format.arg(QStringLiteral("Link")).arg(300)}};
    }

    void lengthValidation()
    {
        QFETCH(bool, strict);
        QFETCH(int, titleLength);
        QFETCH(int, linkLength);
        QFETCH(QVariantMap, expected);
        // Set before the library is opened and the item made, so the setting is in place whenever
        // it is read.
        UserDefaults::standardUserDefaults().setValue(QStringLiteral("NVLPodcastsUseStrictValidation"), strict);
        Library library = openLibrary();
        // The prefix has 20 characters, so a link length of 256 adds 236 letters. The rows with 10
        // ask for a negative number, which gives an empty string, and the link is then the bare
        // prefix, well below the limit.
        const QString prefix = QStringLiteral("https://example.com/");
        auto* item =
            insert(*library.context, QStringLiteral("FeedItem"),
                   {{QStringLiteral("title"), QString(titleLength, QLatin1Char('x'))},
                    {QStringLiteral("link"), QUrl(prefix + QString(linkLength - prefix.size(), QLatin1Char('a')))}});
        // Keys and display names are matched by position, and the messages come back under the
        // keys. The test leaves guid unset, and it must give no message.
        const QVariantMap messages = item->validatePodcastAttributeLengthsForKeys(
            {QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("guid")},
            {QStringLiteral("Title"), QStringLiteral("Link"), QStringLiteral("Unique ID")});
        // Removed before the comparison, because a failing QCOMPARE leaves the function at once
        // and the setting would then reach the following rows and tests.
        UserDefaults::standardUserDefaults().remove(QStringLiteral("NVLPodcastsUseStrictValidation"));
        QCOMPARE(messages, expected);
    }

    void undoableSetter_data()
    {
        QTest::addColumn<QString>("keyPath");
        QTest::newRow("own key") << QStringLiteral("title");
        QTest::newRow("key path") << QStringLiteral("channel.title");
    }

    void undoableSetter()
    {
        QFETCH(QString, keyPath);
        Library library = openLibrary();
        const FeedFixture fixture = makeFeed(*library.context);
        // A path with a dot starts at the feed and a plain key at the channel. Both end at the
        // same title, so one set of checks serves both rows.
        NVLLibraryObject* holder = keyPath.contains(QLatin1Char('.')) ? fixture.feed : fixture.channel;
        UndoManager undoManager;
        // The group is opened and closed by hand, so the one change forms one undo step that can
        // be undone straight away.
        undoManager.setGroupsByEvent(false);

        undoManager.beginUndoGrouping();
        // Here the value comes first and the key path second, the reverse of the setter with two
        // arguments. The old value is read before the call changes anything, so it is "Channel",
        // and this is what undo puts back.
        holder->setValue(QStringLiteral("Renamed"), keyPath, holder->value(keyPath), &undoManager);
        undoManager.endUndoGrouping();
        QCOMPARE(fixture.channel->value(QStringLiteral("title")).toString(), QStringLiteral("Renamed"));
        // The setter leaves the step without a name.
        QVERIFY(undoManager.undoActionName().isEmpty());

        // Undoing must itself record the opposite change, or there would be nothing to redo. The
        // last undo shows that redoing records its way back as well.
        undoManager.undo();
        QCOMPARE(fixture.channel->value(QStringLiteral("title")).toString(), QStringLiteral("Channel"));
        QVERIFY(undoManager.canRedo());
        undoManager.redo();
        QCOMPARE(fixture.channel->value(QStringLiteral("title")).toString(), QStringLiteral("Renamed"));
        undoManager.undo();
        QCOMPARE(fixture.channel->value(QStringLiteral("title")).toString(), QStringLiteral("Channel"));
    }
};

// The tests need no windows, so a core application is enough.
QTEST_GUILESS_MAIN(LibraryObjectTest)
#include "tst_libraryobject.moc"

/*
 * Checks an object store kept in SQLite by driving real store files in a temporary directory
 * through contexts, entities and fetches, then comparing what comes back. init() gives each test
 * slot a new directory, model and open store, the helpers insert objects and make contexts over
 * that store, and cleanup() closes the store before its directory goes. A typical test edits and
 * saves in one context, drops or reopens the store, and reads the result in another context so
 * that no cached object can answer. Where the layout on disk matters, queryRows() looks at the
 * file over a separate SQLite connection. Several tests also count statements or trace SQL to hold
 * reads and writes to a budget.
 */
#include "ProcessLocks.h"
#include "platform/foundation/UndoManager.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/ObjectPool.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreSchema.h"
#include "platform/store/StoreValue.h"
#include "platform/store/WalCheckpointer.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>

using namespace nvl;

namespace {

// The directory macro is joined to the file name by literal concatenation inside QStringLiteral,
// so it has to expand to a plain string literal; a QString or a variable there would not compile.
QString testModelPath()
{
    return QStringLiteral(NIVOLO_TEST_DATA_DIR "/store/Test.model.json");
}

// Turns a property name into the index that the relationship accessors take, by way of the
// object's own entity. The result of propertyNamed() is dereferenced unchecked, so the key must
// exist on that entity. An inherited property has one index across sibling entities, and an index
// taken from one object serves for other objects of its entity, which is why tests often look it
// up once and reuse it.
int indexOf(const ManagedObject* object, const char* key)
{
    return object->entity().propertyNamed(QLatin1String(key))->index();
}

// Reads each title through value(), so a fault in the list is loaded on the way and a nil title
// turns into an empty string. The order and any repeated object are kept, which lets a single
// QCOMPARE check both the members of a list and their order.
QStringList titles(const QList<ManagedObject*>& objects)
{
    QStringList result;
    for (const ManagedObject* object : objects) {
        result.append(object->value(QStringLiteral("title")).toString());
    }
    return result;
}

// An entity class with a decoded and a computed transient attribute.
class DecodingItem final : public ManagedObject {
public:
    // Counts real decodes so that a test can tell a kept result from a repeated one. It is mutable
    // because decodeValueForKey() is const and still has to count.
    mutable int decodeCount = 0;

    // Names title as the source of displayTitle. This link is what makes a change of title reach
    // an observer of displayTitle, which is not set itself; with an empty list here the observer
    // would hear nothing.
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override
    {
        return key == QLatin1String("displayTitle") ? QStringList{"title"} : QStringList{};
    }

protected:
    // Splits the guid at its dashes, so "a-b" gives the list a, b. An invalid QVariant for other
    // keys says that there is nothing to decode for them. The raw guid comes from
    // primitiveValue(), and a nil guid would be split as an empty string, giving a list with one
    // empty text.
    QVariant decodeValueForKey(const QString& key) const override
    {
        if (key != QLatin1String("guidParts")) {
            return {};
        }
        // The count comes after the early return, so questions about other keys leave it alone and
        // it stands for decodes of guidParts only.
        ++decodeCount;
        return primitiveValue("guid").toString().split('-');
    }
    // Builds the title with an exclamation mark, "T" giving "T!". Unlike the decoded attribute it
    // has no counter: the test looks at the value before and after a change of title, not at how
    // often it was built.
    QVariant computeValueForKey(const QString& key) const override
    {
        return key == QLatin1String("displayTitle") ? QVariant(primitiveValue("title").toString() + "!") : QVariant();
    }
};

// Records every after-save call of any entity: the object, whether it was deleted then, and the
// keys the save wrote for it.
struct SaveRecord {
    // Used for its address only: the checks compare it with the objects they hold and do not read
    // through it, so a record may outlast the object it names.
    const ManagedObject* object;
    bool deleted;
    bool hadChanges;
    QStringList keys;
    // What the save's list of updated objects says for the object: its keys, or null when absent.
    std::optional<QStringList> listedKeys;
};
// Global because the recording objects are made by a factory that gets nothing but an entity, so
// they have no way to reach the running test. It only grows on its own; a test has to clear it
// before each save it wants to count.
QList<SaveRecord> g_saveRecords;

class RecordingObject final : public ManagedObject {
public:
    // Runs inside the save, while the context still holds its list of saved changes; once save()
    // has returned that list is empty again. The hook therefore copies everything it needs into a
    // record. It asks for the keys in two ways, by object and by walking the list of updated
    // objects, so that the test can check that both agree.
    void didSave() override
    {
        const ManagedObjectContext* context = managedObjectContext();
        // Stays without a value unless the object is found in the list. A plain list could not
        // tell "not listed", as for inserted and deleted objects, from "listed with no keys".
        std::optional<QStringList> listedKeys;
        const SavedChanges& saved = context->savedChanges();
        for (const SavedChanges::Update& update : saved.updatedObjects()) {
            if (update.object == this) {
                // Copies the keys out of the entry, since the record is read after the save, when
                // the list they came from has been emptied.
                listedKeys = *update.keys;
            }
        }
        g_saveRecords.append({this, isDeleted(), hasChanges(), saved.keysForObject(this), listedKeys});
    }
};

// Counts records by object address, so objects that stand for the same row in two contexts are
// counted apart. The tests of child contexts rely on this to see whose hook ran.
int saveCount(const ManagedObject* object)
{
    return int(std::count_if(g_saveRecords.cbegin(), g_saveRecords.cend(),
                             [object](const SaveRecord& record) { return record.object == object; }));
}

// Each object's relationships as member IDs (unordered ones sorted), to compare object graphs.
QStringList relationshipGraph(const QList<ManagedObject*>& objects)
{
    QStringList graph;
    for (const ManagedObject* object : objects) {
        // Walks every relationship of the object's entity, so a graph taken before and after an
        // operation also shows links that the operation was not expected to touch.
        for (const RelationshipDescription* relationship : object->entity().relationships()) {
            QStringList members;
            if (relationship->isToMany()) {
                for (const ManagedObjectID& member : object->toManyObjectIDs(relationship->index())) {
                    members.append(member.uriRepresentation());
                }
                // The members of an unordered relationship can come back in another sequence after
                // a reload or an undo. Sorting their IDs keeps such a difference from counting as
                // a change, while for an ordered one the sequence is part of what is compared.
                if (!relationship->isOrdered()) {
                    members.sort();
                }
            } else if (const ManagedObject* target = object->toOneObject(relationship->index())) {
                members.append(target->objectID().uriRepresentation());
            }
            // One line for each relationship, in the form id.name=member,member. An empty
            // relationship still gives its line, ending at the equals sign, so a lost link shows
            // as a changed line and not merely as a shorter list.
            graph.append(object->objectID().uriRepresentation() + '.' + relationship->name() + '=' + members.join(','));
        }
    }
    return graph;
}

// Rows of an SQL statement run on a store file beside the store's own connection, each as its
// columns joined by '|' (NULL for null); an error gives one row starting with "error".
QStringList queryRows(const QString& path, const QString& sql)
{
    // A connection of its own, so that it sees what is committed to the file and its log and
    // nothing that a context merely holds in memory. It is opened and closed in every call and so
    // leaves no lock behind between two checks.
    sqlite3* database = nullptr;
    // sqlite3_open usually hands back a handle even when it fails, and that handle has to be
    // closed as well; closing a null one does nothing.
    if (sqlite3_open(path.toUtf8().constData(), &database) != SQLITE_OK) {
        sqlite3_close(database);
        return {QStringLiteral("error: cannot open")};
    }
    QStringList rows;
    sqlite3_stmt* statement = nullptr;
    // The length -1 lets SQLite read the text up to its terminating zero. Only the first statement
    // of the text is compiled, so callers that need several statements run in one go use
    // sqlite3_exec instead.
    if (sqlite3_prepare_v2(database, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) {
        rows.append(QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(database)));
    } else {
        // Starts as SQLITE_ROW and afterwards holds the code that ended the loop, which the check
        // behind the loop needs to tell a finished statement from a failed one. Statements such as
        // CREATE INDEX or UPDATE end at once with no row, and callers take the empty result as
        // success.
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            QStringList columns;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
                // A null pointer stands for SQL NULL and becomes the word NULL, while an empty
                // text stays empty. The tests on nil and empty source names depend on seeing these
                // two apart.
                columns.append(text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
            }
            rows.append(columns.join(QLatin1Char('|')));
        }
        // A failure in the middle adds an error row behind the rows already read, so a comparison
        // with the expected rows fails and shows SQLite's message.
        if (step != SQLITE_DONE) {
            rows.append(QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(database)));
        }
    }
    // The statement goes before its connection: sqlite3_close refuses a connection that still has
    // unfinalized statements and would leave it open. Finalizing the null statement left by a
    // failed prepare is harmless.
    sqlite3_finalize(statement);
    sqlite3_close(database);
    return rows;
}

// The library model at a version of our choice, with or without the attributes kept apart and the
// folded search columns (all of them, or those of the (entity, attribute) pairs named unfolded),
// and with or without the texts kept as nil when empty.
QByteArray libraryModelJson(bool storedApart, int version, bool foldedSearch = true,
                            const QList<std::pair<QString, QString>>& unfolded = {}, bool emptyTextsAbsent = true)
{
    QFile file(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json"));
    // An unreadable file gives an empty document. The model parser then has nothing to accept, so
    // the caller's check of the parsed model is where this shows.
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // Replaces the version in the document. The tests choose it freely to make one and the same
    // model look older or newer than the store it opens.
    root.insert(QStringLiteral("version"), version);
    QJsonArray entities = root.value(QStringLiteral("entities")).toArray();
    // Qt's JSON objects and arrays are values, so each level taken out below is a copy. An edit
    // counts only once it is put back into its level: user info into attribute, attribute into
    // array, array into entity, entity into the outer array, and that into the root.
    for (QJsonValueRef entityValue : entities) {
        QJsonObject entity = entityValue.toObject();
        QJsonArray attributes = entity.value(QStringLiteral("attributes")).toArray();
        for (QJsonValueRef attributeValue : attributes) {
            QJsonObject attribute = attributeValue.toObject();
            // Drops the mark altogether instead of setting it to false, which gives the same text
            // as a model that has never heard of it. The same holds for the mark on empty texts
            // below.
            if (!storedApart) {
                attribute.remove(QStringLiteral("storedApart"));
            }
            if (!emptyTextsAbsent) {
                attribute.remove(QStringLiteral("emptyTextIsAbsent"));
            }
            // Either switch is enough: foldedSearch set to false strips the mark from every
            // attribute, while the list strips just the named pairs. With {"FolderItem", "name"}
            // in the list, the name of a folder item loses its folded column and all others keep
            // theirs.
            if (!foldedSearch ||
                unfolded.contains({entity.value("name").toString(), attribute.value("name").toString()})) {
                QJsonObject userInfo = attribute.value(QStringLiteral("userInfo")).toObject();
                userInfo.remove(StoreSchema::FoldedSearchTextKey);
                // Every attribute that comes through here ends up with a userInfo object, if only
                // an empty one, also where the file had none.
                attribute.insert(QStringLiteral("userInfo"), userInfo);
            }
            // Assigning through the reference writes the edited copy back into the attributes
            // array.
            attributeValue = attribute;
        }
        entity.insert(QStringLiteral("attributes"), attributes);
        entityValue = entity;
    }
    root.insert(QStringLiteral("entities"), entities);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The library's model as it was before folder and feed names and channel titles and descriptions
// had folded search columns (version 3).
QByteArray libraryModelJsonBeforeNameFolds()
{
    // Everything else stays as in the present model: attributes are stored apart and the other
    // folded columns are there. So a migration from this text has the three missing columns as its
    // main work.
    return libraryModelJson(
        true, 3, true,
        {{"FolderItem", "name"}, {"FeedChannelAttributes", "title"}, {"FeedChannelAttributes", "descriptionText"}});
}
} // namespace

// Each private slot is a test of its own, and a slot whose name ends in _data supplies the rows
// that the slot without the ending reads with QFETCH. init() and cleanup() run around every single
// row, so no file, model or store carries over from one row to the next.
class StoreTest final : public QObject {
    Q_OBJECT

private:
    // Has to outlive m_store, whose files lie in it. Declared first, it is also destroyed last
    // should cleanup() not have run.
    std::unique_ptr<QTemporaryDir> m_directory;
    // Loaded anew for every test. Some tests install an object factory on it, and a fresh model is
    // what keeps that factory away from the tests that follow.
    std::shared_ptr<ManagedObjectModel> m_model;
    std::shared_ptr<PersistentStore> m_store;

    // Needs m_directory, so it can be called from init() up to the reset in cleanup(). All tests
    // on the default store go by this one name, also when they open the file with plain SQLite.
    QString storePath() const { return m_directory->filePath(QStringLiteral("Test.sqlite")); }

    // Every call makes an independent context with its own objects, so two of them stand for two
    // users of one store, and a new one knows nothing of earlier edits that were not saved. It
    // takes the store that m_store holds at that moment; after reopen() a new context is needed to
    // reach the new store.
    std::unique_ptr<ManagedObjectContext> mainContext()
    {
        auto context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        context->setPersistentStore(m_store);
        return context;
    }

    // Inserts an object and sets its values one by one through setValue(), so they pass the same
    // checks as any edit. An entity that cannot be inserted gives a warning and null. A refused
    // value gives a warning too, but the object is still returned, without that value. Nothing is
    // saved here.
    ManagedObject* insert(ManagedObjectContext& context, const QString& entity, const QVariantMap& values = {})
    {
        auto object = context.insertNewObject(entity);
        if (!object) {
            qWarning() << object.error().debugDescription();
            return nullptr;
        }
        // QVariantMap is sorted by key, so the values are set in alphabetical order and not in the
        // order they are written in the call. No caller may count on a sequence between them.
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (auto set = (*object)->setValue(it.key(), it.value()); !set) {
                qWarning() << set.error().debugDescription();
            }
        }
        return *object;
    }

    // Lets go of the old store before the new one is opened. In a single assignment the new store
    // would be opened first, while the old one still had the same file open. Tests call this to
    // make sure that what they read next comes from the file.
    void reopen()
    {
        m_store.reset();
        m_store = PersistentStore::open(storePath(), m_model).value();
    }

    // A feed with three items (titles c, a, b in list order) and two categories on the first item.
    ManagedObjectID makeFeed(ManagedObjectContext& context)
    {
        // Makes seven objects in all: the feed, three items and a settings object for each item.
        // Tests that count history changes or rows rely on that number. Nothing is saved, and the
        // returned ID already works with the context before its first save.
        ManagedObject* feed = insert(context, "Feed", {{"name", "Feed"}, {"identifier", "feed-1"}});
        const QStringList order{"c", "a", "b"};
        // The item order runs 0, 1, 2 for c, a, b, so the list order differs from the alphabetical
        // one. A result sorted by title by mistake would read a, b, c and be noticed.
        for (int index = 0; index < order.size(); ++index) {
            ManagedObject* item = insert(context, "FeedItem",
                                         {{"title", order.at(index)},
                                          {"itemOrder", qint64(index)},
                                          {"identifier", QStringLiteral("item-") + order.at(index)}});
            ManagedObject* settings = insert(context, "ItemSettings");
            item->setToOneObject(indexOf(item, "settings"), settings);
            // The item is joined to the feed from its own side. The feed's ordered list gains it
            // at the end, so the order of this loop becomes the order of the list.
            item->setToOneObject(indexOf(item, "feed"), feed);
        }
        return feed->objectID();
    }

private Q_SLOTS:
    // Builds the fixture in the order the parts need each other: directory, model, then store. A
    // failed check returns at once, and QtTest then skips the test function itself, so the tests
    // may use all three members without checking them.
    void init()
    {
        m_directory = std::make_unique<QTemporaryDir>();
        QVERIFY(m_directory->isValid());
        auto model = ManagedObjectModel::fromFile(testModelPath());
        // The message is built whether or not the check passes, so error() may only be asked for
        // when there is no model. The same pattern guards every such check below.
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        m_model = *model;
        auto store = PersistentStore::open(storePath(), m_model);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        m_store = *store;
    }

    // The store goes first, so that its file is closed and its log dealt with while the directory
    // still exists. The other way round the files would be removed beneath an open database.
    void cleanup()
    {
        m_store.reset();
        m_directory.reset();
    }

    // Both application models run through the same steps; the name of the file also becomes part
    // of the name of the store, so each model gets a file of its own.
    void applicationModelsOpen_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("library") << QStringLiteral("Nivolo.model.json");
        QTest::newRow("change journal") << QStringLiteral("LibraryChanges.model.json");
    }

    // Opening a new store makes the parser, the schema builder and SQLite each accept the whole
    // model. A model file that parses but cannot be turned into tables fails here.
    void applicationModelsOpen()
    {
        QFETCH(QString, file);
        auto model = ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/") + file);
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        auto store = PersistentStore::open(m_directory->filePath(file + QStringLiteral(".sqlite")), *model);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
    }

    // Each document breaks one rule, and that is the reason it has to be refused: no version, a
    // type the parser does not know, a destination that no entity answers to, an attribute named
    // like the store's own key column, or a quote that would end a quoted name in the SQL built
    // from it.
    void invalidModelsAreRefused_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("not json") << QByteArray("{");
        QTest::newRow("no version") << QByteArray("{\"entities\":[{\"name\":\"A\",\"className\":\"A\"}]}");
        QTest::newRow("unknown type") << QByteArray("{\"version\":1,\"entities\":[{\"name\":\"A\",\"className\":\"A\","
                                                    "\"attributes\":[{\"name\":\"x\",\"type\":\"int\"}]}]}");
        QTest::newRow("unknown destination")
            << QByteArray("{\"version\":1,\"entities\":[{\"name\":\"A\",\"className\":\"A\",\"relationships\":[{"
                          "\"name\":\"b\",\"destination\":\"B\"}]}]}");
        QTest::newRow("reserved name") << QByteArray("{\"version\":1,\"entities\":[{\"name\":\"A\",\"className\":\"A\","
                                                     "\"attributes\":[{\"name\":\"Z_PK\",\"type\":\"string\"}]}]}");
        QTest::newRow("quote in name") << QByteArray(
            "{\"version\":1,\"entities\":[{\"name\":\"A\\\"x\",\"className\":\"A\"}]}");
    }

    // Only the refusal is checked, not which error it gives.
    void invalidModelsAreRefused()
    {
        QFETCH(QByteArray, json);
        QVERIFY(!ManagedObjectModel::fromJson(json));
    }

    // Reads the description of the model alone, without any object. The entities used are the
    // abstract FolderItem with its two kinds, Feed and Folder, and FeedItem with its
    // relationships.
    void modelDescribesInheritanceAndRelationships()
    {
        const EntityDescription* feed = m_model->entityNamed("Feed");
        QCOMPARE(feed->superentity()->name(), QStringLiteral("FolderItem"));
        QVERIFY(feed->superentity()->isAbstract());
        // Code that holds the index of an inherited property may use it on any of the
        // sub-entities. indexOf() and the relationship accessors build on that.
        QCOMPARE(feed->propertyNamed("name")->index(), m_model->entityNamed("Folder")->propertyNamed("name")->index());
        const RelationshipDescription* items = feed->relationshipNamed("items");
        QVERIFY(items->isToMany() && items->isOrdered());
        QCOMPARE(items->inverseRelationship()->name(), QStringLiteral("feed"));
        QVERIFY(m_model->entityNamed("FeedItem")->relationshipNamed("categories")->isManyToMany());
        // Sibling sub-entities using one name for different types get their own columns.
        QVERIFY(m_store->schema().column(feed->propertyNamed("count")) !=
                m_store->schema().column(m_model->entityNamed("Folder")->propertyNamed("count")));
        // Attributes by name reach up the chain: the inherited name beside the entity's own.
        const auto attributes = feed->allAttributesByName();
        // The same attribute object as the super-entity's own, not a copy made for Feed.
        QCOMPARE(attributes.value("name"), feed->superentity()->attributeNamed("name"));
        QCOMPARE(attributes.value("count"), feed->attributeNamed("count"));
        // Equal sizes show that no name got lost or appears twice when inherited and own
        // attributes are put together. The check after it shows that relationships are left out.
        QCOMPARE(attributes.size(), feed->attributes().size());
        QVERIFY(!attributes.contains("items"));
    }

    // Writes one value of each kind in one context and reads them in another after a reopen, so
    // that each has gone through its column and back. Kinds with a form of their own in the file,
    // such as date, URL, map and bytes, are the ones most likely to come back changed.
    void saveAndFetchRoundTrip()
    {
        // A leap day with a part of 250 milliseconds: cutting the time to whole seconds or
        // mishandling the calendar would change it.
        const QDateTime date = QDateTime(QDate(2024, 2, 29), QTime(12, 30, 15, 250), Qt::UTC);
        QVariantMap extra{{"a", 1}};
        {
            auto context = mainContext();
            // The bytes start with a zero, so their length is given as 3; built from the literal
            // alone, the array would end before its first byte. The password belongs to a
            // transient attribute and has no column to go to.
            ManagedObject* item = insert(*context, "FeedItem",
                                         {{"title", "Title"},
                                          {"isDraft", true},
                                          {"pubDate", date},
                                          {"itemOrder", 7},
                                          {"score", 2.5},
                                          {"link", QUrl("https://example.com/a?b=c")},
                                          {"data", QByteArray("\x00\x01\x02", 3)},
                                          {"password", "secret"},
                                          {"extra", extra}});
            QVERIFY(item->isInserted());
            QVERIFY(context->hasChanges());
            QVERIFY(context->save());
            QVERIFY(!context->hasChanges());
            // The save turns an inserted object into an ordinary one, so a later edit of it counts
            // as an update.
            QVERIFY(!item->isInserted());
        }
        reopen();
        auto context = mainContext();
        auto items = context->fetch(FetchRequest("FeedItem"));
        QVERIFY(items);
        QCOMPARE(items->size(), 1);
        ManagedObject* item = items->first();
        QCOMPARE(item->value("title").toString(), QStringLiteral("Title"));
        QCOMPARE(item->value("isDraft").toBool(), true);
        QCOMPARE(item->value("pubDate").toDateTime(), date);
        QCOMPARE(item->value("itemOrder").toLongLong(), 7);
        QCOMPARE(item->value("score").toDouble(), 2.5);
        QCOMPARE(item->value("link").toUrl(), QUrl("https://example.com/a?b=c"));
        QCOMPARE(item->value("extra").toMap(), extra);
        QCOMPARE(item->value("data").toByteArray(), QByteArray("\x00\x01\x02", 3));
        // Transient values are never written to the store.
        QVERIFY(!item->value("password").isValid());
        // An empty column name is how the schema says that a property is not stored, so the value
        // could not have been written anywhere.
        QVERIFY(!m_store->schema().column(m_model->entityNamed("FeedItem")->propertyNamed("password")).size());
    }

    // URLs read from a row keep their text until read: a refault reads the same URL, an equal
    // URL set again is no change, and the saved value, undo and a save see URLs.
    void urlAttributesRoundTrip_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::newRow("plain") << QUrl("https://example.com/feed.xml");
        QTest::newRow("query and fragment") << QUrl("https://example.com/a?b=c&d=%26e#top");
        QTest::newRow("non-ASCII host and path") << QUrl(QStringLiteral("https://bücher.example/ä ö/ü"));
        QTest::newRow("user and port") << QUrl("ftp://user@example.com:2121/dir/");
    }

    // Follows one URL through load, equal set, edit, undo, redo and save in one context, then
    // reads it in a second one and in the file. Each step asks for a URL or its type, so a value
    // that leaks out in its text form is caught.
    void urlAttributesRoundTrip()
    {
        QFETCH(QUrl, url);
        const QUrl other("https://example.org/other");
        ManagedObjectID itemID;
        {
            auto context = mainContext();
            ManagedObject* item = insert(*context, "FeedItem", {{"title", "t"}, {"link", url}});
            QVERIFY(context->save());
            itemID = item->objectID();
            // Turns the saved object back into a fault, so the next read takes the value from the
            // row and not from what was set.
            context->refresh(item, false);
            QVERIFY(item->isFault());
            // Compares the type and not just the value: QVariant converts texts to URLs, so
            // toUrl() alone would also succeed on a string.
            QCOMPARE(item->value("link").metaType(), QMetaType::fromType<QUrl>());
            QCOMPARE(item->value("link").toUrl(), url);
            QCOMPARE(item->primitiveValue("link").toUrl(), url);
            QCOMPARE(item->committedValues({"link"}).value("link").metaType(), QMetaType::fromType<QUrl>());
            // Sets a URL object against a value that came from the row as text. The comparison has
            // to see them as equal; otherwise every such set would mark the object changed and
            // cause a needless write.
            QVERIFY(item->setValue("link", url));
            QVERIFY(!item->hasChanges());

            UndoManager undoManager;
            // Grouping by event would close a group at a turn of the event loop, which this code
            // does not run. With it off, each begin and end pair below makes exactly one step for
            // undo() and redo().
            undoManager.setGroupsByEvent(false);
            context->setUndoManager(&undoManager);
            undoManager.beginUndoGrouping();
            QVERIFY(item->setValue("link", other));
            undoManager.endUndoGrouping();
            // After the edit the context has to give both values as URLs: the saved one under
            // committedValues() and the new one under changedValues().
            QCOMPARE(item->committedValues({"link"}).value("link").toUrl(), url);
            QCOMPARE(item->changedValues().value("link").toUrl(), other);
            undoManager.undo();
            QCOMPARE(item->value("link").toUrl(), url);
            undoManager.redo();
            QCOMPARE(item->value("link").toUrl(), other);
            QVERIFY(context->save());
            // undoManager is declared after the context and so is destroyed before it at the end
            // of the block. Taking it off here ends the context's use of it while it still exists.
            context->setUndoManager(nullptr);
        }
        reopen();
        auto context = mainContext();
        ManagedObject* item = context->existingObjectWithID(itemID).value();
        QCOMPARE(item->value("link").toUrl(), other);
        // Looks at the column itself: the text in the file is the fully encoded form, so spaces
        // and non-ASCII characters are stored escaped. The names of column and table are asked
        // from the schema, not written out here.
        QCOMPARE(queryRows(storePath(), QStringLiteral("SELECT %1 FROM %2")
                                            .arg(m_store->schema().column(item->entity().propertyNamed("link")),
                                                 m_store->schema().mainTableName(&item->entity()))),
                 QStringList{other.toString(QUrl::FullyEncoded)});
    }

    // Texts loaded on access: measured from the row, read when asked for, as the row then holds
    // them; a merge tells their change even when neither side read them.
    void textsLoadedOnAccess()
    {
        // With a surrogate pair: the length counts UTF-16 code units, as QString does.
        const QString text = QStringLiteral("Ünïcödé \U0001F600 text");
        // Both items are saved, and two later contexts start without their texts: reader measures
        // and reads, writer changes the row beneath it.
        ManagedObjectID itemID;
        ManagedObjectID emptyID;
        {
            auto context = mainContext();
            itemID = insert(*context, "FeedItem", {{"title", "t"}, {"descriptionText", text}})->objectID();
            emptyID = insert(*context, "FeedItem", {{"title", "u"}})->objectID();
            QVERIFY(context->save());
        }
        auto reader = mainContext();
        auto writer = mainContext();
        ManagedObject* item = reader->existingObjectWithID(itemID).value();
        const int description = indexOf(item, "descriptionText");
        // Measured before anything reads the text. The surrogate pair counts as two, the same as
        // in QString::size().
        QCOMPARE(item->textLength(description), text.size());
        // An absent text has length zero, as an empty one would. The next line shows that its
        // value is still nil and not an empty string.
        QCOMPARE(reader->existingObjectWithID(emptyID).value()->textLength(description), 0);
        QVERIFY(!reader->existingObjectWithID(emptyID).value()->value("descriptionText").isValid());

        // Saved by another context after the reader measured it: the reader reads the saved text.
        ManagedObject* written = writer->existingObjectWithID(itemID).value();
        // reader holds the title and knows a length, but has not read the text. Its first read
        // therefore gives what the row says now, "Newer text", and the length follows to 10.
        QVERIFY(written->setValue("descriptionText", QStringLiteral("Newer text")));
        QVERIFY(writer->save());
        QCOMPARE(item->value("descriptionText").toString(), QStringLiteral("Newer text"));
        QCOMPARE(item->textLength(description), 10);

        // Makes the object a fault again, and reading the title then loads the row without the
        // description. From here on reader has no text in hand, which is the state the merges
        // below have to cope with.
        reader->refresh(item, false);
        QCOMPARE(item->value("title").toString(), QStringLiteral("t"));
        SaveNotification saved;
        // Keeps the latest save's notification in a local variable through a reference. The store
        // outlives this block, so the connection has to be cut at the end; a later save would
        // otherwise write to a variable that is gone.
        const auto connection = QObject::connect(m_store.get(), &PersistentStore::didSave,
                                                 [&](const SaveNotification& notification) { saved = notification; });
        int told = 0;
        ObservationHandle handle = reader->observe(item, "descriptionText", [&] { ++told; });
        // Only the title is changed, so the merge has to bring the new title without telling the
        // observer of the description. It has to find this out although neither context has loaded
        // that text.
        QVERIFY(written->setValue("title", QStringLiteral("Other title")));
        QVERIFY(writer->save());
        reader->mergeChangesFromContextDidSave(saved);
        QCOMPARE(item->value("title").toString(), QStringLiteral("Other title"));
        QCOMPARE(told, 0);
        // Of the same length, still a change.
        QVERIFY(written->setValue("descriptionText", QStringLiteral("Other text")));
        QVERIFY(writer->save());
        reader->mergeChangesFromContextDidSave(saved);
        // "Newer text" and "Other text" both have 10 characters, so comparing lengths would miss
        // the change and leave the counter at zero.
        QCOMPARE(told, 1);
        QCOMPARE(item->textLength(description), 10);
        QCOMPARE(item->value("descriptionText").toString(), QStringLiteral("Other text"));
        QObject::disconnect(connection);
    }

    // Another context's insert under a loaded list (set from the member's side, the list's owner
    // never read there) reaches the list of the context that merges the save.
    void mergedInsertsJoinLoadedLists()
    {
        // Three contexts take part: main has loaded the list, faulted has read the list of a feed
        // whose row it has not read, and other makes the new item. The list in the first two has
        // to gain the item from the merge alone.
        auto main = mainContext();
        const ManagedObjectID feedID = makeFeed(*main);
        QVERIFY(main->save());
        ManagedObject* feed = main->existingObjectWithID(feedID).value();
        QCOMPARE(feed->toManyObjects(indexOf(feed, "items")).size(), 3);
        // A fault whose list was read without reading the row.
        auto faulted = mainContext();
        // objectWithID() hands out an object for the ID without reading its row. Reading its list
        // afterwards does not load the row either, and the next check confirms it.
        ManagedObject* faultedFeed = faulted->objectWithID(feedID);
        QCOMPARE(faultedFeed->toManyObjects(indexOf(feed, "items")).size(), 3);
        QVERIFY(faultedFeed->isFault());
        SaveNotification saved;
        const auto connection = QObject::connect(m_store.get(), &PersistentStore::didSave,
                                                 [&](const SaveNotification& notification) { saved = notification; });
        {
            auto other = mainContext();
            ManagedObject* otherFeed = other->existingObjectWithID(feedID).value();
            // The item order 3 and the append from the item's side both put the new item behind c,
            // a, b. In this context the feed's list is not asked for at all.
            ManagedObject* item = insert(*other, "FeedItem", {{"title", "d"}, {"itemOrder", qint64(3)}});
            item->setToOneObject(indexOf(item, "feed"), otherFeed);
            QVERIFY(other->save());
        }
        // The notification is in hand and the connection writes to a local, so it is cut before
        // the further saves of this test.
        QObject::disconnect(connection);
        main->mergeChangesFromContextDidSave(saved);
        const auto titlesOf = [](ManagedObject* owner) {
            QStringList titles;
            for (ManagedObject* item : owner->toManyObjects(indexOf(owner, "items"))) {
                titles.append(item->value("title").toString());
            }
            return titles;
        };
        // The item stands at the end, where the other context placed it, and each title is read
        // through the merging context's own object.
        QCOMPARE(titlesOf(feed), (QStringList{"c", "a", "b", "d"}));
        faulted->mergeChangesFromContextDidSave(saved);
        QCOMPARE(titlesOf(faultedFeed), (QStringList{"c", "a", "b", "d"}));

        // Merged from the store's history, as a remote change is.
        const QDateTime before = m_store->historyTransactionsAfter(QDateTime()).value().last().timestamp;
        {
            auto other = mainContext();
            ManagedObject* otherFeed = other->existingObjectWithID(feedID).value();
            ManagedObject* item = insert(*other, "FeedItem", {{"title", "e"}, {"itemOrder", qint64(4)}});
            item->setToOneObject(indexOf(item, "feed"), otherFeed);
            QVERIFY(other->save());
        }
        const auto transactions = m_store->historyTransactionsAfter(before).value();
        // Exactly one transaction: the limit leaves out the transaction that carries the very same
        // time.
        QCOMPARE(transactions.size(), 1);
        // A history transaction can be turned into the same kind of notification that a save
        // gives, so both ways of learning about a change go through one merge.
        main->mergeChangesFromContextDidSave(transactions.first().objectIDNotification());
        QCOMPARE(titlesOf(feed), (QStringList{"c", "a", "b", "d", "e"}));
    }

    // An unsaved text survives a pass that lets clean objects go, a merge of another context's
    // save, and a saved deletion undone before it was ever read.
    void unsavedTextsLoadedOnAccessAreKept()
    {
        // One saved item goes through all three cases in turn, each with fresh contexts where it
        // matters, and the text in the store is the measure at the end.
        ManagedObjectID itemID;
        {
            auto context = mainContext();
            itemID = insert(*context, "FeedItem", {{"title", "t"}, {"descriptionText", "Saved text"}})->objectID();
            QVERIFY(context->save());
        }
        auto context = mainContext();
        auto other = mainContext();
        ManagedObject* item = context->existingObjectWithID(itemID).value();
        QVERIFY(item->setValue("descriptionText", QStringLiteral("Unsaved text")));
        // The visitor does nothing. What counts is that the pass may turn the objects it visited
        // into faults afterwards, and an object with an unsaved edit must not be among them.
        context->visitInBatches({item}, {}, [](ManagedObject*) {});
        QVERIFY(!item->isFault());

        SaveNotification saved;
        const auto connection = QObject::connect(m_store.get(), &PersistentStore::didSave,
                                                 [&](const SaveNotification& notification) { saved = notification; });
        QVERIFY(other->existingObjectWithID(itemID).value()->setValue("title", QStringLiteral("Other title")));
        QVERIFY(other->save());
        QObject::disconnect(connection);
        // The merge takes the other context's title, but keeps the text edited here and the saved
        // text it is measured against. Without the latter, a later conflict check or undo would
        // start from a wrong base.
        context->mergeChangesFromContextDidSave(saved);
        QCOMPARE(item->value("title").toString(), QStringLiteral("Other title"));
        QCOMPARE(item->value("descriptionText").toString(), QStringLiteral("Unsaved text"));
        QCOMPARE(item->committedValues({"descriptionText"}).value("descriptionText").toString(),
                 QStringLiteral("Saved text"));
        // The other context moved the row's version on. This save passes all the same, because the
        // merge brought the new version along with the title.
        QVERIFY(context->save());
        {
            auto fresh = mainContext();
            QCOMPARE(fresh->existingObjectWithID(itemID).value()->value("descriptionText").toString(),
                     QStringLiteral("Unsaved text"));
        }

        auto deleting = mainContext();
        UndoManager undoManager;
        undoManager.setGroupsByEvent(false);
        deleting->setUndoManager(&undoManager);
        // This context never asks for the description. Once the deletion is saved, the row that
        // held it is gone, so the text has to be taken up before that, or undo would bring the
        // item back without it.
        ManagedObject* unread = deleting->existingObjectWithID(itemID).value();
        undoManager.beginUndoGrouping();
        QVERIFY(deleting->deleteObject(unread));
        undoManager.endUndoGrouping();
        QVERIFY(deleting->save());
        undoManager.undo();
        // Saves the undone deletion, which writes the row anew. A context that never saw the
        // object then finds the full text in it.
        QVERIFY(deleting->save());
        deleting->setUndoManager(nullptr);
        auto fresh = mainContext();
        QCOMPARE(fresh->existingObjectWithID(itemID).value()->value("descriptionText").toString(),
                 QStringLiteral("Unsaved text"));
    }

    // Texts read one object after another load a batch at a time, and each answers what reading it
    // on its own would: this context's edit, an object deleted here, another context's saved
    // text and deletion (not its unsaved edit). Texts read along but not asked for are let go of
    // at the end of the event-loop turn.
    void textsLoadedOnAccessLoadInBatches()
    {
        // Enough items to need several batches, so that the statement count tells batched reads
        // from single ones.
        constexpr int Count = 600;
        const auto textOf = [](int index) { return QStringLiteral("Text %1").arg(index); };
        {
            auto context = mainContext();
            for (int index = 0; index < Count; ++index) {
                // Item 5 is saved without a text. Inside a batch it has to come out as nil and
                // must not shift its neighbours' texts.
                insert(*context, "FeedItem",
                       {{"title", QStringLiteral("t%1").arg(index)},
                        {"itemOrder", qint64(index)},
                        {"descriptionText", index == 5 ? QVariant() : QVariant(textOf(index))}});
            }
            QVERIFY(context->save());
        }
        FetchRequest request("FeedItem");
        request.setSortDescriptors({{"itemOrder", true}});
        auto context = mainContext();
        auto other = mainContext();
        const QList<ManagedObject*> items = context->fetch(request).value();
        QCOMPARE(items.size(), Count);
        // Deleted but not saved. Its row is still there, and the object goes on giving its own
        // text when it is asked in the long pass below.
        QVERIFY(context->deleteObject(items.at(20)));
        // The edit reads the text it replaces, and its neighbours' with it.
        quint64 statements = m_store->statementCount();
        // Replacing a text needs the old one for comparing and for undo, so the set itself reads.
        // One statement covers this item and those around it, so the read of item 0 that follows
        // costs nothing.
        QVERIFY(items.at(10)->setValue("descriptionText", QStringLiteral("Edited here")));
        QCOMPARE(items.at(0)->value("descriptionText").toString(), textOf(0));
        QCOMPARE(m_store->statementCount() - statements, quint64(1));

        // Saved elsewhere after the first batch was read, and an edit elsewhere that is not saved.
        QVERIFY(other->existingObjectWithID(items.at(30)->objectID())
                    .value()
                    ->setValue("descriptionText", QStringLiteral("Saved elsewhere")));
        QVERIFY(other->deleteObject(other->existingObjectWithID(items.at(40)->objectID()).value()));
        QVERIFY(other->save());
        QVERIFY(other->existingObjectWithID(items.at(50)->objectID())
                    .value()
                    ->setValue("descriptionText", QStringLiteral("Not saved elsewhere")));

        // Counts from here, so the reads made for the edit and by the other context do not enter
        // into the budget.
        statements = m_store->statementCount();
        QStringList expected;
        QStringList read;
        // Starts at 1 because item 0 was already read. Items 20 and 50 have no case of their own:
        // the one deleted here and the one edited elsewhere without a save both answer with their
        // saved text.
        for (int index = 1; index < Count; ++index) {
            switch (index) {
            // An item saved without a text and one deleted by the other context both read as an
            // empty string here.
            case 5:
            case 40:
                expected.append(QString());
                break;
            case 10:
                expected.append(QStringLiteral("Edited here"));
                break;
            case 30:
                expected.append(QStringLiteral("Saved elsewhere"));
                break;
            default:
                expected.append(textOf(index));
            }
            read.append(items.at(index)->value("descriptionText").toString());
        }
        QCOMPARE(read, expected);
        const quint64 batches = m_store->statementCount() - statements;
        // Up to four statements for 599 texts. A read for each text would give several hundred, so
        // the limit leaves room for a text that has to be read again.
        QVERIFY2(batches <= 4, qPrintable(QStringLiteral("%1 statements for %2 texts").arg(batches).arg(Count - 1)));
        QCOMPARE(items.at(20)->isDeleted(), true);

        auto fresh = mainContext();
        const QList<ManagedObject*> again = fresh->fetch(request).value();
        // The first read fills the batch, and the second is answered from it without a statement.
        // After a turn of the event loop the texts that nobody asked for are gone, so the third
        // read goes to the store once more, with one statement.
        QCOMPARE(again.at(0)->value("descriptionText").toString(), textOf(0));
        statements = m_store->statementCount();
        QCOMPARE(again.at(1)->value("descriptionText").toString(), textOf(1));
        QCOMPARE(m_store->statementCount(), statements);
        QCoreApplication::processEvents();
        QCOMPARE(again.at(2)->value("descriptionText").toString(), textOf(2));
        QCOMPARE(m_store->statementCount(), statements + 1);
    }

    // A pass over many owners (the library snapshot) reads their lists, and the members' rows with
    // them, a query per few hundred owners; each list is the one a read of its own gives.
    void listsOfManyOwnersAreReadTogether_data()
    {
        // The four rows cover the places where a list can live: a column of the members' table
        // with or without a position, and a join table with or without an inverse on the other
        // side.
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("key");
        QTest::newRow("ordered, in the members' column") << "Feed"
                                                         << "items";
        QTest::newRow("unordered, in the members' column") << "Feed"
                                                           << "categories";
        QTest::newRow("many-to-many, in a join table") << "FeedItem"
                                                       << "categories";
        QTest::newRow("without an inverse, in a join table") << "Feed"
                                                             << "favourites";
    }

    void listsOfManyOwnersAreReadTogether()
    {
        QFETCH(QString, owner);
        QFETCH(QString, key);
        // More owners than one query takes; every seventh feed has empty lists.
        constexpr int FeedCount = 300;
        {
            // Feeds 0, 7, 14 and so on up to 294 are skipped, which leaves 43 without members and
            // 257 with three items and three categories each. An owner without members must come
            // out with an empty list, and not with that of the owner before it.
            auto context = mainContext();
            for (int number = 0; number < FeedCount; ++number) {
                ManagedObject* feed = insert(*context, "Feed", {{"name", QString::number(number)}});
                if (number % 7 == 0) {
                    continue;
                }
                QList<ManagedObject*> items;
                QList<ManagedObject*> categories;
                for (int index = 0; index < 3; ++index) {
                    items.append(
                        insert(*context, "FeedItem", {{"title", QStringLiteral("%1.%2").arg(number).arg(index)}}));
                    categories.append(insert(*context, "Category", {{"name", QString::number(index)}}));
                    // The category is joined from its own side, as the members of an unordered
                    // list usually are.
                    categories.last()->setToOneObject(indexOf(categories.last(), "feed"), feed);
                }
                // Orders that are not the order of the rows.
                feed->setToManyObjects(indexOf(feed, "items"), {items.at(2), items.at(0), items.at(1)});
                feed->setToManyObjects(indexOf(feed, "favourites"), {items.at(1), items.at(2)});
                // Two items share the first category, and one lists the third before it. So the
                // join table holds a repeated member and an order that does not follow the keys.
                items.at(0)->setToManyObjects(indexOf(items.at(0), "categories"), {categories.at(2), categories.at(0)});
                items.at(1)->setToManyObjects(indexOf(items.at(1), "categories"), {categories.at(0)});
            }
            QVERIFY(context->save());
        }
        reopen();
        // One index serves for every object of the entity, whichever context it belongs to.
        const int index = m_model->entityNamed(owner)->propertyNamed(key)->index();
        const FetchRequest request(owner);
        // Each list read on its own.
        QHash<ManagedObjectID, QList<ManagedObjectID>> expected;
        {
            // A context of its own, so that the lists read singly for reference do not fill the
            // context whose reads are counted.
            auto single = mainContext();
            const QList<ManagedObject*> objects = single->fetch(request).value();
            for (ManagedObject* object : objects) {
                expected.insert(object->objectID(), object->toManyObjectIDs(index));
            }
        }
        auto context = mainContext();
        const QList<ManagedObject*> owners = context->fetch(request).value();
        QVERIFY(owners.size() >= FeedCount);
        // A list changed and not saved stays as it is.
        ManagedObject* changed = owners.at(1);
        // The list is emptied in memory before the counting starts. The common read finds the old
        // members in the store and must not put them back.
        changed->setToManyObjects(index, {});
        expected[changed->objectID()] = {};

        const quint64 statements = m_store->statementCount();
        // Loads the lists of all owners and the rows of their members in one call, and gives back
        // the members.
        const QList<ManagedObject*> members = context->prefetchRelationship(owners, key);
        const quint64 reads = m_store->statementCount() - statements;
        // At most twelve statements in all, with several hundred owners in each case.
        QVERIFY2(reads <= 12, qPrintable(QStringLiteral("%1 statements for %2 lists").arg(reads).arg(owners.size())));
        qsizetype memberCount = 0;
        for (ManagedObject* object : owners) {
            const QList<ManagedObjectID> list = object->toManyObjectIDs(index);
            QCOMPARE(list, expected.value(object->objectID()));
            memberCount += list.size();
            for (const ManagedObjectID& memberID : list) {
                const ManagedObject* member = context->objectRegisteredForID(memberID);
                // The members have to be there with their rows, not merely as faults, or each one
                // would cost a read as soon as it is used.
                QVERIFY(member && !member->isFault());
            }
        }
        // The returned list has one entry for each place in a list, so a category that two items
        // share counts twice, as it does in the sum of the lists.
        QCOMPARE(members.size(), memberCount);
        QVERIFY(memberCount > 0);
        // The loop above walked every list and looked up every member. An unchanged count shows
        // that it was all answered from memory.
        QCOMPARE(m_store->statementCount() - statements, reads);
    }

    // A nil binary value is known from its row; one with bytes loads on first access.
    void nilBinaryValuesNeedNoRead()
    {
        {
            // One item without bytes and one with them, read after a reopen. Whether there are any
            // bytes can be told from the row, so an absent value is answered without going back to
            // the store.
            auto context = mainContext();
            insert(*context, "FeedItem", {{"title", "empty"}});
            insert(*context, "FeedItem", {{"title", "full"}, {"data", QByteArray("bytes")}});
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        FetchRequest request("FeedItem");
        // Sorted by title, "empty" comes first and "full" second; the positions used below depend
        // on that.
        request.setSortDescriptors({{"title", true}});
        const QList<ManagedObject*> items = context->fetch(request).value();
        QCOMPARE(items.size(), 2);
        quint64 statements = m_store->statementCount();
        // Even the check for a value stays without a statement here, while the item with bytes
        // costs exactly one when it is asked.
        QVERIFY(!items.at(0)->value("data").isValid());
        QCOMPARE(m_store->statementCount(), statements);
        QCOMPARE(items.at(1)->value("data").toByteArray(), QByteArray("bytes"));
        QCOMPARE(m_store->statementCount(), statements + 1);
    }

    // Sets up every kind of ordered list, saves, changes two of the orders and saves again. The
    // second save matters: it has to rewrite the positions of rows that exist already, which the
    // first one did not.
    void orderedAndManyToManyKeepOrderAcrossReload()
    {
        ManagedObjectID feedID;
        {
            auto context = mainContext();
            feedID = makeFeed(*context);
            ManagedObject* feed = context->objectWithID(feedID);
            const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
            ManagedObject* first = insert(*context, "Category", {{"name", "z"}});
            ManagedObject* second = insert(*context, "Category", {{"name", "y"}});
            // The first item, c, has the categories z, y in this order, and the second item, a,
            // has y alone. So y is known to two items, and the last part of the test looks for
            // both of them from its side.
            items.at(0)->setToManyObjects(indexOf(items.at(0), "categories"), {first, second});
            items.at(1)->addToManyObject(indexOf(items.at(1), "categories"), second);
            feed->setToManyObjects(indexOf(feed, "favourites"), {items.at(2), items.at(0)});
            QVERIFY(context->save());
            // Reorder in a second save: b first.
            feed->insertToManyObject(indexOf(feed, "items"), items.at(2), 0);
            items.at(0)->setToManyObjects(indexOf(items.at(0), "categories"), {second, first});
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        auto feed = context->existingObjectWithID(feedID);
        QVERIFY(feed);
        const QList<ManagedObject*> items = (*feed)->toManyObjects(indexOf(*feed, "items"));
        QCOMPARE(titles(items), (QStringList{"b", "c", "a"}));
        QCOMPARE(titles((*feed)->toManyObjects(indexOf(*feed, "favourites"))), (QStringList{"b", "c"}));
        // After the move c stands in second place.
        ManagedObject* itemC = items.at(1);
        const QList<ManagedObject*> categories = itemC->toManyObjects(indexOf(itemC, "categories"));
        QCOMPARE(categories.size(), 2);
        QCOMPARE(categories.at(0)->value("name").toString(), QStringLiteral("y"));
        QCOMPARE(categories.at(1)->value("name").toString(), QStringLiteral("z"));
        // The other side of the many-to-many knows both items.
        QCOMPARE(categories.at(0)->toManyObjects(indexOf(categories.at(0), "items")).size(), 2);
        QCOMPARE(itemC->toOneObject(indexOf(itemC, "feed")), *feed);
    }

    // The registered to-one lookup answers only from what is loaded: they never fire a fault, load a
    // row or register an object.
    void registeredToOneObjectLoadsNothing()
    {
        // The item is taken up as a bare fault after a reopen, and its feed is made known to the
        // context only near the end. In between, each look-up has to come back empty and must
        // leave no trace.
        ManagedObjectID feedID;
        ManagedObjectID itemID;
        {
            auto context = mainContext();
            feedID = makeFeed(*context);
            itemID = context->objectWithID(feedID)
                         ->toManyObjects(indexOf(context->objectWithID(feedID), "items"))
                         .first()
                         ->objectID();
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        ManagedObject* item = context->objectWithID(itemID);
        const int feedIndex = indexOf(item, "feed");
        QVERIFY(item->isFault());
        // With the row unread there is no telling which feed it is, and the look-up says so by
        // giving null instead of loading it.
        QVERIFY(!item->registeredToOneObject(feedIndex));
        QVERIFY(item->isFault());

        QCOMPARE(item->value("title").toString(), QStringLiteral("c"));
        // The row is loaded now and names the feed, but the context has no object for that ID. The
        // look-up must not make one, which the next check confirms.
        QVERIFY(!item->registeredToOneObject(feedIndex));
        QVERIFY(!context->objectRegisteredForID(feedID));
        // An attribute's index, a negative one and one past the last property all give null, so a
        // caller need not check the index first.
        QVERIFY(!item->registeredToOneObject(indexOf(item, "title")));
        QVERIFY(!item->registeredToOneObject(-1));
        QVERIFY(!item->registeredToOneObject(int(item->entity().properties().size())));

        ManagedObject* feed = context->objectWithID(feedID);
        QVERIFY(feed->isFault());
        // It is enough that the feed is registered. It comes back as the fault it is and stays
        // one.
        QCOMPARE(item->registeredToOneObject(feedIndex), feed);
        QVERIFY(feed->isFault());
        // Setting the feed to nil is a change in memory, and the look-up follows it at once,
        // without a save.
        item->setToOneObject(feedIndex, nullptr);
        QVERIFY(!item->registeredToOneObject(feedIndex));
    }

    // Folder and Feed are stored as kinds of one abstract entity, and each has an attribute named
    // count of another type: a number for the folder, a text for the feed. A fetch of the
    // super-entity has to read each row by its own entity to give the right one.
    void inheritanceFetches()
    {
        auto context = mainContext();
        ManagedObject* folder = insert(*context, "Folder", {{"name", "folder"}, {"count", 3}});
        ManagedObject* feed = insert(*context, "Feed", {{"name", "feed"}, {"count", "three"}});
        feed->setToOneObject(indexOf(feed, "parentFolder"), folder);
        QVERIFY(context->save());
        reopen();
        auto fresh = mainContext();
        // Sorted by name, "feed" stands before "folder", so position 0 is the feed and position 1
        // the folder from here on.
        FetchRequest all("FolderItem");
        all.setSortDescriptors({{"name", true}});
        auto items = fresh->fetch(all);
        QVERIFY(items);
        QCOMPARE(items->size(), 2);
        QCOMPARE(items->at(0)->entity().name(), QStringLiteral("Feed"));
        QCOMPARE(items->at(0)->value("count").toString(), QStringLiteral("three"));
        QCOMPARE(items->at(1)->entity().name(), QStringLiteral("Folder"));
        QCOMPARE(items->at(1)->value("count").toLongLong(), 3);
        // A fetch of one kind leaves out its siblings, although they all lie in the same table.
        auto folders = fresh->fetch(FetchRequest("Folder"));
        QCOMPARE(folders->size(), 1);
        // A to-one into a hierarchy keeps the concrete entity.
        QCOMPARE(items->at(0)->toOneObject(indexOf(items->at(0), "parentFolder"))->entity().name(),
                 QStringLiteral("Folder"));
        QCOMPARE(items->at(1)->toManyObjects(indexOf(items->at(1), "children")).first()->entity().name(),
                 QStringLiteral("Feed"));
        // The super-entity is abstract, so it can be fetched but not inserted.
        QVERIFY(!fresh->insertNewObject("FolderItem"));
    }

    // The request asks for titles below "c", largest first. Each edit puts an object into the
    // answer or takes one out without a save, so the context has to correct what the store says by
    // its own changes.
    void fetchSeesPendingChanges()
    {
        auto context = mainContext();
        makeFeed(*context);
        QVERIFY(context->save());
        FetchRequest request("FeedItem");
        request.setPredicate(Predicate::compare("title", Predicate::Operator::Less, QString("c")));
        request.setSortDescriptors({{"title", false}});
        QCOMPARE(titles(context->fetch(request).value()), (QStringList{"b", "a"}));
        ManagedObject* inserted = insert(*context, "FeedItem", {{"title", "aa"}});
        QVERIFY(inserted);
        // The first of b, aa, a is b. Renamed to "d", it no longer matches, although its row still
        // says "b".
        ManagedObject* itemB = context->fetch(request).value().first();
        QVERIFY(itemB->setValue("title", "d"));
        ManagedObject* itemC = nullptr;
        const QList<ManagedObject*> fetched1 = context->fetch(FetchRequest("FeedItem")).value();
        for (ManagedObject* object : fetched1) {
            if (object->value("title") == QVariant("c")) {
                itemC = object;
            }
        }
        // The row says "c", which does not match, but the object now says "ab" and has to appear,
        // in its sorted place at the front.
        QVERIFY(itemC->setValue("title", "ab"));
        QCOMPARE(titles(context->fetch(request).value()), (QStringList{"ab", "aa", "a"}));
        // An object that was inserted and never saved goes away without trace when it is deleted.
        QVERIFY(context->deleteObject(inserted));
        QCOMPARE(titles(context->fetch(request).value()), (QStringList{"ab", "a"}));
        // The limit has to be applied after the pending changes are taken in. Cutting the store's
        // own rows first could leave out "ab", whose row does not match. The count follows the
        // same rule.
        request.setFetchLimit(1);
        QCOMPARE(titles(context->fetch(request).value()), (QStringList{"ab"}));
        QCOMPARE(context->count(request).value(), 1);
        FetchRequest grouped("FeedItem");
        // All three remaining items have the same draft flag, so they form a single group.
        auto groups = context->groupedCount(grouped, {"isDraft"});
        QVERIFY(groups);
        QCOMPARE(groups->size(), 1);
        QCOMPARE(groups->first().value("count").toLongLong(), 3);
    }

    // A page is the same slice of the sorted answer as the whole fetch gives, also when the sort
    // goes through a relationship and columns of the side table.
    void pagesAreSlicesOfTheSortedFetch()
    {
        // Each feed gets five items with falling order numbers, and items 0 and 3 of each are
        // titled 9. The filter takes out the two named y9, which leaves 8 of 10 rows.
        auto context = mainContext();
        for (const QString& name : {QStringLiteral("x"), QStringLiteral("y")}) {
            ManagedObject* feed = insert(*context, "Feed", {{"name", name}});
            for (int index = 0; index < 5; ++index) {
                ManagedObject* item = insert(
                    *context, "FeedItem",
                    {{"title", name + QString::number(index % 3 == 0 ? 9 : index)}, {"itemOrder", qint64(4 - index)}});
                item->setToOneObject(indexOf(item, "feed"), feed);
            }
        }
        QVERIFY(context->save());
        auto fresh = mainContext();
        FetchRequest request("FeedItem");
        request.setPredicate(Predicate::notEqual("title", QString("y9")));
        // Feeds from y to x, and in each the items by rising number: y4, y2, y1, x4, x9, x2, x1,
        // x9. The first key lies in another table and the second in the side table.
        request.setSortDescriptors({{"feed.name", false}, {"itemOrder", true}});
        const QStringList all = titles(fresh->fetch(request).value());
        QCOMPARE(all.size(), 8);
        // Goes one step past the last full page, to an offset equal to the number of rows, where
        // an empty page is expected. QList::mid() cuts the reference list in the same way.
        for (int offset = 0; offset <= all.size(); ++offset) {
            request.setFetchOffset(offset);
            request.setFetchLimit(3);
            QCOMPARE(titles(fresh->fetch(request).value()), all.mid(offset, 3));
        }
        // A limit of zero means no limit, so an offset of 5 gives the last three rows.
        request.setFetchLimit(0);
        request.setFetchOffset(5);
        QCOMPARE(titles(fresh->fetch(request).value()), all.mid(5));
    }

    // A chain of three contexts, grandchild, child and main, where each save moves the changes up
    // by one level. The checks between the saves look at both neighbours, since a change that went
    // up too far would otherwise pass.
    void childContextsSaveIntoTheirParents()
    {
        auto main = mainContext();
        ManagedObject* feed = main->objectWithID(makeFeed(*main));
        QVERIFY(main->save());

        ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::MainQueue);
        // A context gets a parent in place of a store. It reads objects through the parent, with
        // the parent's unsaved changes, and saves into it.
        child.setParentContext(main.get());
        ManagedObjectContext grandchild(ManagedObjectContext::ConcurrencyType::MainQueue);
        grandchild.setParentContext(&child);
        auto inGrandchild = grandchild.existingObjectWithID(feed->objectID());
        QVERIFY(inGrandchild);
        QVERIFY((*inGrandchild)->setValue("name", "Renamed"));
        ManagedObject* newItem = insert(grandchild, "FeedItem", {{"title", "new"}});
        (*inGrandchild)->addToManyObject(indexOf(*inGrandchild, "items"), newItem);
        QVERIFY(grandchild.save());
        QVERIFY(child.hasChanges());
        QVERIFY(!main->hasChanges());
        // The save of the grandchild ended in child, so the object in main still has its old name.
        QCOMPARE(feed->value("name").toString(), QStringLiteral("Feed"));
        QVERIFY(child.save());
        QVERIFY(main->hasChanges());
        QCOMPARE(feed->value("name").toString(), QStringLiteral("Renamed"));
        QCOMPARE(titles(feed->toManyObjects(indexOf(feed, "items"))), (QStringList{"c", "a", "b", "new"}));
        QVERIFY(main->save());

        // A private-queue child of the main context fetches through it and saves into it.
        ManagedObjectContext privateChild(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        privateChild.setParentContext(main.get());
        QCOMPARE(privateChild.mainThreadContext(), main.get());
        // Not saved to the store, so the name can reach the private child in one way only: through
        // its parent.
        QVERIFY(feed->setValue("name", "Unsaved"));
        bool saved = false;
        QString seen;
        // Runs the block for the private queue and returns when it has finished, so the block may
        // write to local variables by reference.
        privateChild.performAndWait([&] {
            FetchRequest request("Feed");
            auto feeds = privateChild.fetch(request);
            if (feeds && feeds->size() == 1) {
                seen = feeds->first()->value("name").toString();
                (void)feeds->first()->setValue("name", "From private child");
                // The block notes whether the save worked, and the check is made outside. A failed
                // check inside would leave the lambda only, and the test would go on.
                saved = privateChild.save().has_value();
            }
        });
        QCOMPARE(seen, QStringLiteral("Unsaved"));
        QVERIFY(saved);
        QCOMPARE(feed->value("name").toString(), QStringLiteral("From private child"));
        auto background = ManagedObjectContext::newBackgroundContext(m_store);
        // A background context sits on the store directly, so there is no main-queue context above
        // it to find.
        QVERIFY(!background->mainThreadContext());
    }

    // Covers three ways in which an object's values are renewed: a merge on its own after a
    // sibling's save, a rollback, and a refresh that drops or keeps local changes.
    void automaticMergeRollbackAndRefresh()
    {
        auto main = mainContext();
        ManagedObject* feed = main->objectWithID(makeFeed(*main));
        QVERIFY(main->save());
        ManagedObjectContext merging(ManagedObjectContext::ConcurrencyType::MainQueue);
        merging.setParentContext(main.get());
        // merging and sibling are both children of main, and only the former follows its parent by
        // itself. So the object in merging takes the new name as soon as sibling has saved into
        // main, without any call.
        merging.setAutomaticallyMergesChangesFromParent(true);
        ManagedObjectContext sibling(ManagedObjectContext::ConcurrencyType::MainQueue);
        sibling.setParentContext(main.get());
        ManagedObject* inMerging = merging.existingObjectWithID(feed->objectID()).value();
        ManagedObject* inSibling = sibling.existingObjectWithID(feed->objectID()).value();
        QVERIFY(inSibling->setValue("name", "From sibling"));
        QVERIFY(sibling.save());
        QCOMPARE(inMerging->value("name").toString(), QStringLiteral("From sibling"));
        QVERIFY(main->save());

        // Rollback restores committed values and drops inserts.
        QVERIFY(feed->setValue("name", "Changed"));
        ManagedObject* inserted = insert(*main, "Category", {{"name", "tmp"}});
        // The saved name at this point is the one the sibling brought, because main was saved
        // after it. The inserted category has no saved state to go back to, so its object becomes
        // invalid.
        main->rollback();
        QCOMPARE(feed->value("name").toString(), QStringLiteral("From sibling"));
        QVERIFY(!inserted->isValid());
        QVERIFY(!main->hasChanges());

        // refresh without merging drops local changes; with merging keeps them over newer values.
        QVERIFY(feed->setValue("name", "Local"));
        // With false the local edit is thrown away and the object becomes a fault; its next read
        // gives the row's value.
        main->refresh(feed, false);
        QVERIFY(feed->isFault());
        QCOMPARE(feed->value("name").toString(), QStringLiteral("From sibling"));
        auto background = ManagedObjectContext::newBackgroundContext(m_store);
        // The index is changed here and the name in the background, so the two edits do not touch
        // the same value. refresh() with true then has to bring the new name and keep the index.
        QVERIFY(feed->setValue("index", 5));
        background->performAndWait([&] {
            ManagedObject* other = background->existingObjectWithID(feed->objectID()).value();
            (void)other->setValue("name", "Background");
            QVERIFY(background->save());
        });
        main->refresh(feed, true);
        QCOMPARE(feed->value("name").toString(), QStringLiteral("Background"));
        QCOMPARE(feed->value("index").toLongLong(), 5);
        // The row was saved by another context in between. The refresh took over its new version,
        // so this save finds no conflict.
        QVERIFY(main->save());
    }

    // Each policy on a plain text, a text loaded on access and a URL kept as its text: conflicts
    // are found by value, whatever form the values have, and a value the store did not change is
    // no conflict.
    void mergePolicies_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("otherKey");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<bool>("mineWins");
        // Three attributes with four rows each. name is an attribute of the feed, while the other
        // two belong to its first item, so the conflict arises on an object of another entity.
        for (const char* name : {"name", "descriptionText", "link"}) {
            const QString key = QString::fromLatin1(name);
            // An attribute of the same object other than the one edited here: identifier for the
            // feed, title for the item. The row then has a new version, but the value edited here
            // is as it was read.
            const QString elsewhere =
                key == QLatin1String("name") ? QStringLiteral("identifier") : QStringLiteral("title");
            // The last two columns say whether the save goes through and whose value is in the
            // store afterwards. Under the error policy it does not go through, so the other
            // context's value stays.
            QTest::addRow("error, %s", name) << int(MergePolicy::Error) << key << key << false << false;
            QTest::addRow("object trump, %s", name) << int(MergePolicy::ObjectTrump) << key << key << true << true;
            QTest::addRow("store trump, %s", name) << int(MergePolicy::StoreTrump) << key << key << true << false;
            // The store's values win only where the store changed them. It changed another
            // attribute, so the edit made here goes in as well.
            QTest::addRow("store trump, %s, store changed another", name)
                << int(MergePolicy::StoreTrump) << key << elsewhere << true << true;
        }
    }

    void mergePolicies()
    {
        QFETCH(int, policy);
        QFETCH(QString, key);
        QFETCH(QString, otherKey);
        QFETCH(bool, saves);
        QFETCH(bool, mineWins);
        // The link needs a text that is a valid URL, so its words are put behind an address; the
        // other attributes take the word as it is.
        const auto valueFor = [](const QString& forKey, const char* word) {
            return forKey == QLatin1String("link") ? QStringLiteral("https://example.com/") + QLatin1String(word)
                                                   : QString::fromLatin1(word);
        };
        // The feed's name, or a value of its first item.
        const auto target = [&key](ManagedObjectContext& context, const ManagedObjectID& feedID) {
            ManagedObject* feed = context.existingObjectWithID(feedID).value();
            // The first item is found through the list of the feed, so the lambda gives the same
            // row in each of the contexts it is asked for.
            return key == QLatin1String("name") ? feed : feed->toManyObjects(indexOf(feed, "items")).first();
        };
        auto first = mainContext();
        const ManagedObjectID feedID = makeFeed(*first);
        ManagedObject* mine = target(*first, feedID);
        QVERIFY(mine->setValue(key, valueFor(key, "First")));
        QVERIFY(first->save());
        // second loads the row after the first save and saves its change, so what first holds is
        // out of date. first is not told and does not merge, which is what sets up the conflict.
        auto second = mainContext();
        QVERIFY(target(*second, feedID)->setValue(otherKey, valueFor(otherKey, "Other")));
        QVERIFY(second->save());
        first->setMergePolicy(static_cast<MergePolicy>(policy));
        QVERIFY(mine->setValue(key, valueFor(key, "Mine")));
        ManagedObject* feed = first->existingObjectWithID(feedID).value();
        // A second edit that nobody disputes. For the name it lies on the same object, for the
        // others on a second object of the same save, so it shows what happens to the rest of a
        // save that meets a conflict.
        QVERIFY(feed->setValue("index", 9));
        auto saved = first->save();
        QCOMPARE(saved.has_value(), saves);
        if (!saves) {
            QCOMPARE(saved.error().code(), StoreError::MergeConflict);
            // The refused save leaves the changes in place, as they were.
            QVERIFY(feed->hasChanges());
            // The keys come in alphabetical order, index before name. For the item attributes only
            // the edited key is listed, and the feed counts as a second updated object.
            QCOMPARE(mine->changedKeys(), mine == feed ? (QStringList{"index", key}) : QStringList{key});
            QCOMPARE(feed->committedValues({"index"}).value("index").toLongLong(), 0);
            QCOMPARE(first->updatedObjects().size(), mine == feed ? 1 : 2);
        }
        const QString expected = valueFor(key, mineWins ? "Mine" : "Other");
        // A new context reads what the store has, so the outcome does not depend on what the two
        // contexts remember.
        auto check = mainContext();
        QCOMPARE(target(*check, feedID)->value(key).toString(), expected);
        if (otherKey != key) {
            QCOMPARE(target(*check, feedID)->value(otherKey).toString(), valueFor(otherKey, "Other"));
        }
        if (saves) {
            // The undisputed edit is saved under each policy that lets the save through.
            QCOMPARE(check->existingObjectWithID(feedID).value()->value("index").toLongLong(), 9);
            // After the save the object shows the value that won. Under the store policy its own
            // edit is replaced by the other context's value, with no refresh.
            QCOMPARE(mine->value(key).toString(), expected);
        }
    }

    // Takes the three rules one after another on saved objects. Deleted objects are marked at once
    // and become invalid with the save, so the checks look both before and after it.
    void deleteRules()
    {
        auto context = mainContext();
        ManagedObject* feed = context->objectWithID(makeFeed(*context));
        ManagedObject* category = insert(*context, "Category", {{"name", "c"}});
        const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
        items.at(0)->addToManyObject(indexOf(items.at(0), "categories"), category);
        ManagedObject* server = insert(*context, "Server", {{"name", "s"}});
        ManagedObject* upload = insert(*context, "Upload", {{"path", "/"}});
        upload->setToOneObject(indexOf(upload, "server"), server);
        QVERIFY(context->save());

        // Deny: refused while the server holds uploads, nothing changes.
        auto denied = context->deleteObject(server);
        QVERIFY(!denied);
        QCOMPARE(denied.error().code(), StoreError::ValidationRelationshipDeniedDelete);
        QVERIFY(!server->isDeleted());
        QVERIFY(!context->hasChanges());

        // Nullify: deleting the category removes it from the item.
        QVERIFY(context->deleteObject(category));
        // The list of the item is corrected as soon as the category is deleted, before any save.
        QVERIFY(items.at(0)->toManyObjects(indexOf(items.at(0), "categories")).isEmpty());
        QVERIFY(context->save());
        QVERIFY(!category->isValid());

        // Cascade: the feed takes its items and their settings along.
        ManagedObject* settings = items.at(0)->toOneObject(indexOf(items.at(0), "settings"));
        // The cascade runs over two steps, from the feed to its items and from each item to its
        // settings. Both are marked within this call.
        QVERIFY(context->deleteObject(feed));
        QVERIFY(items.at(0)->isDeleted());
        QVERIFY(settings->isDeleted());
        QVERIFY(context->save());
        QVERIFY(!feed->isValid() && !items.at(2)->isValid() && !settings->isValid());
        auto fresh = mainContext();
        QCOMPARE(fresh->count(FetchRequest("FeedItem")).value(), 0);
        QCOMPARE(fresh->count(FetchRequest("ItemSettings")).value(), 0);
        // The upload that kept the server is deleted, but not yet saved. The rule goes by the
        // state of the context, so the server may be deleted now.
        QVERIFY(context->deleteObject(upload));
        QVERIFY(context->deleteObject(server));
        QVERIFY(context->save());
    }

    // A save leaves a transaction in the store's history, with its author, the name of the context
    // and a change for each object. The test reads one back, merges it into a second context and
    // then cuts the history short.
    void historyRecordsBackgroundSaves()
    {
        auto main = mainContext();
        main->setName("NVLMainContext");
        ManagedObjectID feedID = makeFeed(*main);
        QVERIFY(main->save());
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        const auto afterMain = m_store->historyTransactionsAfter(QDateTime()).value();
        QCOMPARE(afterMain.size(), 1);
        QCOMPARE(afterMain.first().contextName, QStringLiteral("NVLMainContext"));
        // Created after the save of main, so it counts the background save and nothing before it.
        QSignalSpy remote(m_store.get(), &PersistentStore::remoteChange);

        auto background = ManagedObjectContext::newBackgroundContext(m_store);
        background->setName("NVLBackgroundContext");
        background->setTransactionAuthor("reload");
        QString deletedIdentifier;
        background->performAndWait([&] {
            // The background block renames the feed, deletes its first item and inserts a
            // category: one update, one deletion and one insert, and the deletion takes the item's
            // settings along.
            ManagedObject* feed = background->existingObjectWithID(feedID).value();
            (void)feed->setValue("name", "New name");
            ManagedObject* item = feed->toManyObjects(indexOf(feed, "items")).first();
            deletedIdentifier = item->value("identifier").toString();
            QVERIFY(background->deleteObject(item));
            insert(*background, "Category", {{"name", "new"}});
            QVERIFY(background->save());
        });
        QCOMPARE(remote.count(), 1);
        // Asks for what came after main's transaction, by its time, and so gets the background
        // save alone.
        const auto transactions = m_store->historyTransactionsAfter(afterMain.first().timestamp).value();
        QCOMPARE(transactions.size(), 1);
        const HistoryTransaction& transaction = transactions.first();
        QVERIFY(transaction.timestamp > afterMain.first().timestamp);
        QCOMPARE(transaction.author, QStringLiteral("reload"));
        QCOMPARE(transaction.contextName, QStringLiteral("NVLBackgroundContext"));
        QStringList kinds;
        for (const HistoryChange& change : transaction.changes) {
            // Builds texts such as Feed:1 from the entity and the number of the kind of change. As
            // the checks below show, 0 stands for an insert, 1 for an update and 2 for a deletion.
            kinds.append(change.entityName + QLatin1Char(':') + QString::number(int(change.changeType)));
            if (change.changeType == HistoryChange::Type::Update && change.entityName == QLatin1String("Feed")) {
                QVERIFY(change.updatedKeys.contains("name"));
                // Nobody set the list of items directly, but it lost the deleted item, and that
                // counts as a change of the feed's items.
                QVERIFY(change.updatedKeys.contains("items"));
            }
            if (change.changeType == HistoryChange::Type::Delete && change.entityName == QLatin1String("FeedItem")) {
                // The row is gone when the history is read, so the transaction itself has to keep
                // the identifier for whoever needs to know which item it was.
                QCOMPARE(change.tombstone.value("identifier").toString(), deletedIdentifier);
            }
        }
        QVERIFY(kinds.contains("Category:0"));
        QVERIFY(kinds.contains("Feed:1"));
        QVERIFY(kinds.contains("FeedItem:2"));
        // The settings were deleted by the cascade and not by a call, yet the history has to name
        // them too.
        QVERIFY(kinds.contains("ItemSettings:2"));

        // The main context merges the history transaction and sees the background change.
        ManagedObject* feed = main->objectRegisteredForID(feedID);
        // main still holds the old feed. From the IDs in the transaction it learns what to read
        // again, which gives it the new name and a list of two.
        main->mergeChangesFromContextDidSave(transaction.objectIDNotification());
        QCOMPARE(feed->value("name").toString(), QStringLiteral("New name"));
        QCOMPARE(feed->toManyObjects(indexOf(feed, "items")).size(), 2);

        // Takes away what is older than the given time and leaves the transaction of that very
        // time, so one is left.
        QVERIFY(m_store->deleteHistoryBefore(transaction.timestamp));
        const auto remaining = m_store->historyTransactionsAfter(QDateTime()).value();
        QCOMPARE(remaining.size(), 1);
        QCOMPARE(remaining.first().token, transaction.token);
        Q_UNUSED(before);
    }

    // Undoes first an edit and then a deletion that was not saved, each in a group of its own, and
    // saves at the end to see that the store agrees.
    void undoChangesAndDeletes()
    {
        auto context = mainContext();
        UndoManager undoManager;
        undoManager.setGroupsByEvent(false);
        ManagedObject* feed = context->objectWithID(makeFeed(*context));
        QVERIFY(context->save());
        // Set after the first save, so the making of the feed is not on the undo stack and undo()
        // cannot go back past the saved state.
        context->setUndoManager(&undoManager);

        undoManager.beginUndoGrouping();
        QVERIFY(feed->setValue("name", "Changed"));
        undoManager.endUndoGrouping();
        undoManager.undo();
        QCOMPARE(feed->value("name").toString(), QStringLiteral("Feed"));
        undoManager.redo();
        QCOMPARE(feed->value("name").toString(), QStringLiteral("Changed"));

        const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
        undoManager.beginUndoGrouping();
        QVERIFY(context->deleteObject(items.at(1)));
        undoManager.endUndoGrouping();
        QCOMPARE(titles(feed->toManyObjects(indexOf(feed, "items"))), (QStringList{"c", "b"}));
        // Undo has to put the item back into its old place between c and b, and not at the end. It
        // also gives the item its feed again.
        undoManager.undo();
        QVERIFY(!items.at(1)->isDeleted());
        QCOMPARE(titles(feed->toManyObjects(indexOf(feed, "items"))), (QStringList{"c", "a", "b"}));
        QCOMPARE(items.at(1)->toOneObject(indexOf(items.at(1), "feed")), feed);
        // Deletion and undo cancel out, so after this save all three items are in the store.
        QVERIFY(context->save());
        auto fresh = mainContext();
        QCOMPARE(fresh->count(FetchRequest("FeedItem")).value(), 3);
    }

    // Inserts, moves and removals in one group, with the inverse side: undo gives back the list and the
    // items' feed, redo the edited list. Each edit's action holds what it changed, not the list.
    void undoOfListEditsRestoresOrderAndInverse()
    {
        auto context = mainContext();
        UndoManager undoManager;
        undoManager.setGroupsByEvent(false);
        ManagedObject* feed = context->objectWithID(makeFeed(*context));
        QVERIFY(context->save());
        context->setUndoManager(&undoManager);
        const int items = indexOf(feed, "items");
        // Keeps the three items c, a, b as they stood, also for use as arguments below while the
        // list itself is changing.
        const QList<ManagedObject*> before = feed->toManyObjects(items);

        undoManager.beginUndoGrouping();
        ManagedObject* d = insert(*context, "FeedItem", {{"title", "d"}});
        ManagedObject* e = insert(*context, "FeedItem", {{"title", "e"}});
        // Step by step the titles are d c a b, then d c e a b, then d b c e a after the move, and
        // d b e a once c is gone. The positions are those of the list as it is at that moment.
        feed->insertToManyObject(items, d, 0);
        feed->insertToManyObject(items, e, 2);
        feed->insertToManyObject(items, before.at(2), 1); // a move
        feed->removeToManyObject(items, before.at(0));
        undoManager.endUndoGrouping();
        const QStringList edited = titles(feed->toManyObjects(items));
        QCOMPARE(edited, (QStringList{"d", "b", "e", "a"}));
        // Taking an item out of the list clears the feed on the item's side as well.
        QCOMPARE(before.at(0)->toOneObject(indexOf(before.at(0), "feed")), nullptr);

        undoManager.undo();
        QCOMPARE(titles(feed->toManyObjects(items)), titles(before));
        QCOMPARE(before.at(0)->toOneObject(indexOf(before.at(0), "feed")), feed);
        // Redo has to bring back the two inserted items too, with their feed, before it can
        // rebuild the edited list from them.
        undoManager.redo();
        QCOMPARE(titles(feed->toManyObjects(items)), edited);
        QCOMPARE(d->toOneObject(indexOf(d, "feed")), feed);
        // The inserted items have been made, unmade and made again. The save shows that they are
        // in a state the store accepts.
        QVERIFY(context->save());
    }

    // Goes through the kinds of save one by one: insert, update, deletion, a failed save, a
    // child's save and one with the hooks switched off. Before each it clears the records, so a
    // count of 1 also means that the hook was not called twice.
    void didSaveRunsOnceForEachSavedObject()
    {
        // Every entity gets a recording object, whatever its name. The factory stays on the model,
        // which the next test replaces with a new one.
        m_model->setObjectFactory([](const EntityDescription&) -> std::unique_ptr<ManagedObject> {
            return std::make_unique<RecordingObject>();
        });
        g_saveRecords.clear();
        auto context = mainContext();
        ManagedObject* feed = insert(*context, "Feed", {{"name", "Feed"}});
        ManagedObject* item = insert(*context, "FeedItem", {{"title", "a"}});
        item->setToOneObject(indexOf(item, "feed"), feed);
        // Linked to nothing, so it shows in the later saves that an object outside the changes is
        // left alone.
        ManagedObject* untouched = insert(*context, "Category", {{"name", "c"}});
        QVERIFY(context->save());
        QCOMPARE(saveCount(feed), 1);
        QCOMPARE(saveCount(item), 1);
        QCOMPARE(saveCount(untouched), 1);
        // The hook sees the object as saved; an inserted object has no saved keys.
        for (const SaveRecord& record : std::as_const(g_saveRecords)) {
            // The hook runs when the object counts as saved: at this moment it has no changes and
            // is not marked as deleted.
            QVERIFY(!record.deleted && !record.hadChanges);
            QVERIFY(record.keys.isEmpty());
            QVERIFY(!record.listedKeys);
        }

        // Updated objects see the keys their save wrote (objects changed alike too), a deleted
        // one none, and nobody outside the save.
        g_saveRecords.clear();
        // The item's edits and the new item go into one save whose records are thrown away. It
        // makes sure that other is a saved object before it is edited with the same two keys as
        // item was.
        QVERIFY(item->setValue("title", "b"));
        QVERIFY(item->setValue("guid", "g"));
        ManagedObject* other = insert(*context, "FeedItem", {{"title", "o"}});
        QVERIFY(context->save());
        g_saveRecords.clear();
        QVERIFY(other->setValue("title", "p"));
        QVERIFY(other->setValue("guid", "h"));
        QVERIFY(feed->setValue("name", "Renamed"));
        QVERIFY(context->deleteObject(untouched));
        QVERIFY(context->save());
        // Three records for two updates and one deletion. item was not changed this time and must
        // be missing.
        QCOMPARE(g_saveRecords.size(), 3);
        for (const SaveRecord& record : std::as_const(g_saveRecords)) {
            // The keys come in alphabetical order, though title was set before guid.
            const QStringList expected = record.object == other  ? QStringList{"guid", "title"}
                                         : record.object == feed ? QStringList{"name"}
                                                                 : QStringList{};
            QCOMPARE(record.keys, expected);
            QCOMPARE(record.deleted, record.object == untouched);
            // The list holds exactly the updated objects, with the same keys.
            QCOMPARE(record.listedKeys.has_value(), record.object != untouched);
            QCOMPARE(record.listedKeys.value_or(QStringList{}), expected);
        }
        // Once save() has returned, the list of saved changes is empty; it can be asked within the
        // hooks and not after them.
        QVERIFY(context->savedChanges().keysForObject(other).isEmpty());
        QVERIFY(context->savedChanges().updatedObjects().empty());

        g_saveRecords.clear();
        QVERIFY(item->setValue("title", "b2"));
        QVERIFY(context->save());
        QCOMPARE(g_saveRecords.size(), 1);
        QCOMPARE(saveCount(item), 1);

        // A failed save calls nothing.
        g_saveRecords.clear();
        ManagedObject* server = insert(*context, "Server");
        // The port is mandatory, so a nil value makes the save fail in validation.
        QVERIFY(server->setValue("port", QVariant()));
        QVERIFY(!context->save());
        QVERIFY(g_saveRecords.isEmpty());
        // Removes the invalid server again. Left in place, it would make every further save of
        // this context fail.
        QVERIFY(context->deleteObject(server));

        // A child's save into its parent calls the child's objects only; the parent's own save
        // then calls its objects.
        ManagedObjectContext child(ManagedObjectContext::ConcurrencyType::MainQueue);
        child.setParentContext(context.get());
        // Another object than item, though both stand for the same row: it belongs to the child.
        // Counting by address tells whose hook was called.
        ManagedObject* childItem = child.objectWithID(item->objectID());
        QVERIFY(childItem->setValue("title", "c"));
        QVERIFY(child.save());
        QCOMPARE(g_saveRecords.size(), 1);
        QCOMPARE(saveCount(childItem), 1);
        g_saveRecords.clear();
        // The child's save left its change unsaved in the parent. Only now does it go to the
        // store, and the parent's own object is told.
        QVERIFY(context->save());
        QCOMPARE(g_saveRecords.size(), 1);
        QCOMPARE(saveCount(item), 1);

        // A scratch child that skips the hooks still saves its changes and tells of the save; the
        // parent's save into the store calls its objects as before.
        {
            ManagedObjectContext scratch(ManagedObjectContext::ConcurrencyType::MainQueue);
            scratch.setParentContext(context.get());
            // The switch concerns the hooks of the objects alone. The didSave signal of the
            // context still comes, which the spy checks, and the new title still reaches the
            // parent.
            scratch.setSkipsDidSaveHooks(true);
            QSignalSpy scratchSaved(&scratch, &ManagedObjectContext::didSave);
            g_saveRecords.clear();
            QVERIFY(scratch.objectWithID(item->objectID())->setValue("title", "d"));
            QVERIFY(scratch.save());
            QVERIFY(g_saveRecords.isEmpty());
            QCOMPARE(scratchSaved.count(), 1);
            QCOMPARE(item->value("title").toString(), QStringLiteral("d"));
        }
        QVERIFY(context->save());
        QCOMPARE(g_saveRecords.size(), 1);
        QCOMPARE(saveCount(item), 1);

        // A deleted object is called too, as deleted; so is the feed that lost it.
        g_saveRecords.clear();
        QVERIFY(context->deleteObject(item));
        QVERIFY(context->save());
        QCOMPARE(saveCount(item), 1);
        QCOMPARE(saveCount(feed), 1);
        // The two records are the item and the feed. The feed was not edited, but its list changed
        // with the deletion, which makes it part of the save.
        QCOMPARE(g_saveRecords.size(), 2);
        for (const SaveRecord& record : std::as_const(g_saveRecords)) {
            QCOMPARE(record.deleted, record.object == item);
        }
    }

    void undoOfSavedDeletionRestoresBothSides_data()
    {
        QTest::addColumn<QString>("deleted");
        // Ordered one-to-many, many-to-many (ordered on one side) and a cascaded one-to-one.
        QTest::newRow("item") << QStringLiteral("FeedItem");
        // Unordered one-to-many and the unordered side of the many-to-many.
        QTest::newRow("category") << QStringLiteral("Category");
        // A whole cascade: the feed, its items, their settings and its categories.
        QTest::newRow("feed") << QStringLiteral("Feed");
    }

    void undoOfSavedDeletionRestoresBothSides()
    {
        // The deletion is saved before it is undone, so the rows are really gone. Undo has to
        // bring back the objects, their IDs and their links, and the next save has to write them
        // all again.
        QFETCH(QString, deleted);
        auto context = mainContext();
        ManagedObject* feed = context->objectWithID(makeFeed(*context));
        const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
        ManagedObject* category = insert(*context, "Category", {{"name", "News"}});
        ManagedObject* other = insert(*context, "Category", {{"name", "Sport"}});
        // Every relationship gets members: both categories belong to the feed, the second item has
        // both, and the third has the first. Whichever victim is chosen, there are links on both
        // sides to lose.
        category->setToOneObject(indexOf(category, "feed"), feed);
        other->setToOneObject(indexOf(other, "feed"), feed);
        items.at(1)->addToManyObject(indexOf(items.at(1), "categories"), category);
        items.at(1)->addToManyObject(indexOf(items.at(1), "categories"), other);
        items.at(2)->addToManyObject(indexOf(items.at(2), "categories"), category);
        QVERIFY(context->save());

        // Nine objects in the end: the feed, two categories, three items and their settings.
        QList<ManagedObject*> objects{feed, category, other};
        for (ManagedObject* item : items) {
            objects << item << item->toOneObject(indexOf(item, "settings"));
        }
        // IDs are values and stay usable while the objects are deleted and restored, so a new
        // context can look for the same rows.
        QList<ManagedObjectID> objectIDs;
        for (const ManagedObject* object : std::as_const(objects)) {
            objectIDs.append(object->objectID());
        }
        const QStringList before = relationshipGraph(objects);
        ManagedObject* victim = deleted == QLatin1String("FeedItem")   ? items.at(1)
                                : deleted == QLatin1String("Category") ? category
                                                                       : feed;

        UndoManager undoManager;
        undoManager.setGroupsByEvent(false);
        // Set after everything is saved, so the deletion is the one step that undo() can take
        // back.
        context->setUndoManager(&undoManager);
        undoManager.beginUndoGrouping();
        QVERIFY(context->deleteObject(victim));
        undoManager.endUndoGrouping();
        QVERIFY(context->save());
        // After the save a deleted object is no longer usable; until then it would only be marked.
        QVERIFY(!victim->isValid());

        undoManager.undo();
        QVERIFY(victim->isValid() && !victim->isDeleted());
        // The same objects stand for the rows again, with both sides of every relationship back.
        for (ManagedObject* object : std::as_const(objects)) {
            // The pointers held since before the deletion have to be the objects of the context
            // again. Others in their place would leave every holder of the old ones with dead
            // objects.
            QCOMPARE(context->objectRegisteredForID(object->objectID()), object);
        }
        QCOMPARE(relationshipGraph(objects), before);

        // The restored rows have to go in under their old keys, or the look-up by ID below would
        // not find them.
        QVERIFY(context->save());
        auto fresh = mainContext();
        QList<ManagedObject*> stored;
        for (const ManagedObjectID& objectID : std::as_const(objectIDs)) {
            auto object = fresh->existingObjectWithID(objectID);
            QVERIFY2(object, qPrintable(objectID.uriRepresentation()));
            stored.append(*object);
        }
        QCOMPARE(relationshipGraph(stored), before);
    }

    // Observes the name of the feed from the item, so two links have to be watched: which feed the
    // item has, and what that feed is called. The counter is compared after each step, which
    // catches calls too many as well as calls missing.
    void observationThroughRelationships()
    {
        auto context = mainContext();
        ManagedObject* feed = context->objectWithID(makeFeed(*context));
        ManagedObject* item = feed->toManyObjects(indexOf(feed, "items")).first();
        int fired = 0;
        ObservationHandle handle = context->observe(item, "feed.name", [&] { ++fired; });
        QVERIFY(feed->setValue("name", "Other"));
        QCOMPARE(fired, 1);
        ManagedObject* otherFeed = insert(*context, "Feed", {{"name", "Second"}});
        item->setToOneObject(indexOf(item, "feed"), otherFeed);
        // Giving the item another feed changes what the path leads to, so it counts as a change,
        // and from then on the new feed is the one to watch.
        QCOMPARE(fired, 2);
        // The old feed is no longer on the path.
        QVERIFY(feed->setValue("name", "Ignored"));
        QCOMPARE(fired, 2);
        QVERIFY(otherFeed->setValue("name", "Seen"));
        QCOMPARE(fired, 3);
        // The observation lasts as long as its handle. After the reset a change on the path is no
        // longer told.
        handle.reset();
        QVERIFY(otherFeed->setValue("name", "Gone"));
        QCOMPARE(fired, 3);

        // objects-did-change comes once per turn, or when forced.
        QSignalSpy changes(context.get(), &ManagedObjectContext::objectsDidChange);
        QVERIFY(item->setValue("title", "x"));
        QVERIFY(item->setValue("guid", "y"));
        // Forces the signal that would otherwise come with the next turn of the event loop. Two
        // changed values then give one signal and not two.
        context->processPendingChanges();
        QCOMPARE(changes.count(), 1);
    }

    void metadataAndVersions()
    {
        // Starts from the metadata that is there and adds one entry, so the store's own entries
        // are not lost when the whole map is written back.
        QVariantMap metadata = m_store->metadata();
        metadata.insert("NVLLibraryVersionNumber", "5.0");
        QVERIFY(m_store->setMetadata(metadata));
        // The store is closed, so the metadata that follows has to come from the file, and the
        // version can be changed beneath it.
        m_store.reset();
        auto read = PersistentStore::metadataForStoreAtPath(storePath());
        QVERIFY(read);
        QCOMPARE(read->value("NVLLibraryVersionNumber").toString(), QStringLiteral("5.0"));
        QCOMPARE(read->value(PersistentStore::ModelVersionKey).toInt(), 1);
        // A missing file is an error and not an empty map.
        QVERIFY(!PersistentStore::metadataForStoreAtPath(m_directory->filePath("missing.sqlite")));

        // A store written by a newer model is refused with a clear error.
        sqlite3* database = nullptr;
        QCOMPARE(sqlite3_open(storePath().toUtf8().constData(), &database), SQLITE_OK);
        // Puts the version far above that of the model. The data itself is left as it was, so the
        // number alone has to be enough for a refusal.
        QCOMPARE(sqlite3_exec(database, "UPDATE Z_MODEL SET Z_VERSION = 99", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
        auto refused = PersistentStore::open(storePath(), m_model);
        QVERIFY(!refused);
        QCOMPARE(refused.error().code(), StoreError::IncompatibleVersion);
        QVERIFY(refused.error().localizedDescription().contains("newer"));
    }

    // Writes a store with the first test model and opens it with the second, which renames an
    // attribute, a relationship and an entity and adds attributes. The rows, orders and bytes have
    // to come through, and there is no way back to the older model.
    void olderStoresAreMigrated()
    {
        ManagedObjectID feedID;
        {
            auto context = mainContext();
            feedID = makeFeed(*context);
            ManagedObject* feed = context->objectWithID(feedID);
            const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
            ManagedObject* first = insert(*context, "Category", {{"name", "first"}});
            ManagedObject* second = insert(*context, "Category", {{"name", "second"}});
            // The second category comes before the first, so that the order of the list is not the
            // order of the keys; after the migration it has to be this one still.
            items.at(0)->setToManyObjects(indexOf(items.at(0), "categories"), {second, first});
            QVERIFY(items.at(0)->setValue("data", QByteArray("blob")));
            QVERIFY(context->save());
        }
        // The old store has to be closed before the same file is opened with the other model.
        m_store.reset();
        auto newer = ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/store/Test-v2.model.json"));
        QVERIFY(newer);
        auto store = PersistentStore::open(storePath(), *newer);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        m_store = *store;
        // m_model follows the store, so that both members describe the same model for the rest of
        // the test.
        m_model = *newer;
        QCOMPARE(PersistentStore::metadataForStoreAtPath(storePath())->value(PersistentStore::ModelVersionKey).toInt(),
                 2);

        auto context = mainContext();
        FetchRequest request("Feed");
        const QList<ManagedObject*> feeds = context->fetch(request).value();
        QCOMPARE(feeds.size(), 1);
        const QList<ManagedObject*> items = feeds.first()->toManyObjects(indexOf(feeds.first(), "items"));
        QStringList headlines;
        for (const ManagedObject* item : items) {
            // The title is called headline in the newer model. Its values c, a, b show that the
            // old column was carried over and that the list kept its order.
            headlines.append(item->value("headline").toString());
            // New attributes take their defaults.
            QCOMPARE(item->value("rating").toLongLong(), 3);
            QCOMPARE(item->value("summary").toString(), QStringLiteral("none"));
        }
        QCOMPARE(headlines, (QStringList{"c", "a", "b"}));
        // The renamed entity and relationship keep their rows and order.
        const QList<ManagedObject*> tags = items.first()->toManyObjects(indexOf(items.first(), "tags"));
        QCOMPARE(tags.size(), 2);
        QCOMPARE(tags.at(0)->entity().name(), QStringLiteral("Tag"));
        QCOMPARE(tags.at(0)->value("name").toString(), QStringLiteral("second"));
        QCOMPARE(items.first()->value("data").toByteArray(), QByteArray("blob"));
        // New keys do not collide with the migrated rows.
        ManagedObject* tag = insert(*context, "Tag", {{"name", "third"}});
        // The counter of keys has to go on from the migrated rows. Starting anew, it would give
        // the new tag the key of an old row.
        QVERIFY(tag->objectID().primaryKey() > tags.at(0)->objectID().primaryKey());
        QVERIFY(context->save());
        QCOMPARE(context->count(FetchRequest("Tag")).value(), 3);
        // Opening the migrated store with the older model is refused.
        m_store.reset();
        auto older = ManagedObjectModel::fromFile(testModelPath()).value();
        auto refused = PersistentStore::open(storePath(), older);
        QVERIFY(!refused);
        QCOMPARE(refused.error().code(), StoreError::IncompatibleVersion);
    }

    // The text form of an ID is made before the first save and must still be right after it,
    // because it may have been written down somewhere in between.
    void objectIDsAreURIs()
    {
        auto context = mainContext();
        ManagedObject* item = insert(*context, "FeedItem", {{"title", "t"}});
        const QString uri = item->objectID().uriRepresentation();
        QVERIFY(uri.startsWith("x-nivolo-store://"));
        QCOMPARE(context->managedObjectIDForURIRepresentation(uri).value(), item->objectID());
        // An ID that names another store is refused, although its form is right and the entity
        // exists.
        QVERIFY(!context->managedObjectIDForURIRepresentation("x-nivolo-store://other/FeedItem/p1"));
        QVERIFY(context->save());
        QCOMPARE(item->objectID().uriRepresentation(), uri);
        auto other = mainContext();
        QCOMPARE(other->existingObjectWithID(item->objectID()).value()->value("title").toString(), QStringLiteral("t"));
        QVERIFY(context->deleteObject(item));
        QVERIFY(context->save());
        // For a deleted row the look-up fails, where objectWithID() would hand out an object
        // without asking the store.
        QVERIFY(!mainContext()->existingObjectWithID(item->objectID()));
    }

    void relationshipFlags_data()
    {
        // The action is kept as a plain number in the test table and compared with the enum value
        // turned into one.
        QTest::addColumn<QString>("relationship");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<int>("referenceAction");
        // Owner.parts cascades, so a part's reference to its owner deletes the part with it.
        QTest::newRow("inverse cascades")
            << "Part.owner" << false << int(RelationshipDescription::ReferenceActionDeleteSelf);
        QTest::newRow("inverse nullifies")
            << "Owner.parts" << true << int(RelationshipDescription::ReferenceActionNone);
        QTest::newRow("marked no action")
            << "Part.otherOwner" << false << int(RelationshipDescription::ReferenceActionNone);
    }

    void relationshipFlags()
    {
        QFETCH(QString, relationship);
        QFETCH(bool, mandatory);
        QFETCH(int, referenceAction);
        auto model = ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/store/Flags.model.json"));
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        // The row names a relationship as entity and name with a dot between, and splitting it
        // gives the two look-ups.
        const QStringList parts = relationship.split('.');
        const RelationshipDescription* description = (*model)->entityNamed(parts[0])->relationshipNamed(parts[1]);
        QCOMPARE(description->isMandatoryRelationship(), mandatory);
        QCOMPARE(description->referenceAction(), referenceAction);
    }

    void deleteObjectsAndMainThreadContext()
    {
        auto main = mainContext();
        // The list has to be typed: a bare pair of braces would leave open which of the overloads,
        // list or set, is meant. Deleting nothing succeeds and does not make the context dirty.
        QVERIFY(main->deleteObjects(QList<ManagedObject*>{}));
        QVERIFY(!main->hasChanges());
        makeFeed(*main);
        auto items = main->fetch(FetchRequest("FeedItem")).value();
        // The items were never saved. Deleting them as a set leaves nothing that a count could
        // find.
        QVERIFY(main->deleteObjects(QSet<ManagedObject*>(items.begin(), items.end())));
        QCOMPARE(main->count(FetchRequest("FeedItem")).value(), 0);
        QCOMPARE(main->mainThreadContext(), main.get());
        ManagedObjectContext privateChild(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        privateChild.setParentContext(main.get());
        ManagedObjectContext grandchild(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        grandchild.setParentContext(&privateChild);
        // The main context is looked for along the whole chain of parents, here over a private one
        // in between. A main-queue context gives itself, and a chain that ends at a store without
        // one gives null.
        QCOMPARE(grandchild.mainThreadContext(), main.get());
        auto background = ManagedObjectContext::newBackgroundContext(m_store);
        QCOMPARE(background->mainThreadContext(), nullptr);
    }

    // Takes the notification out of the recorded signal and checks the whole lists, so an ID too
    // many would be noticed as much as one missing.
    void didSaveCarriesObjectIDsAndKeys()
    {
        auto context = mainContext();
        ManagedObject* feed = context->objectWithID(makeFeed(*context));
        QVERIFY(context->save());
        QSignalSpy saved(context.get(), &ManagedObjectContext::didSave);
        QVERIFY(feed->setValue("name", "n"));
        ManagedObject* item = insert(*context, "FeedItem", {{"title", "t"}});
        QVERIFY(context->save());
        QCOMPARE(saved.count(), 1);
        // The first entry of the spy is the first signal, and the first entry of that is its first
        // argument, wrapped in a QVariant.
        const auto notification = saved.first().first().value<SaveNotification>();
        QCOMPARE(notification.inserted, QList<ManagedObjectID>{item->objectID()});
        QCOMPARE(notification.updated, QList<ManagedObjectID>{feed->objectID()});
        // The keys are listed for the updated object, and only the attribute that was set is among
        // them.
        QCOMPARE(notification.updatedKeys.value(feed->objectID()), QStringList{"name"});
    }

    void transientValuesAreDecodedOrComputed()
    {
        // Items get the class with the decoded attribute. For other entities the factory gives
        // null, which leaves the choice of class to the context.
        m_model->setObjectFactory([](const EntityDescription& entity) -> std::unique_ptr<ManagedObject> {
            if (entity.name() == QLatin1String("FeedItem")) {
                return std::make_unique<DecodingItem>();
            }
            return nullptr;
        });
        auto context = mainContext();
        // The cast fails if the factory was not asked, and the test would stop at the next line.
        auto* item = dynamic_cast<DecodingItem*>(insert(*context, "FeedItem", {{"guid", "a-b"}, {"title", "T"}}));
        QVERIFY(item);
        QCOMPARE(item->value("guidParts").toStringList(), (QStringList{"a", "b"}));
        // Asked a second time on purpose: the count after it is still 1, so the list was kept and
        // not split again.
        QCOMPARE(item->value("guidParts").toStringList(), (QStringList{"a", "b"}));
        QCOMPARE(item->decodeCount, 1);
        int fired = 0;
        ObservationHandle handle = context->observe(item, "displayTitle", [&] { ++fired; });
        QCOMPARE(item->value("displayTitle").toString(), QStringLiteral("T!"));
        QVERIFY(item->setValue("title", "U"));
        // The observer watches displayTitle, which nobody sets. It is told because the class names
        // title as the source of that key.
        QCOMPARE(fired, 1);
        QCOMPARE(item->value("displayTitle").toString(), QStringLiteral("U!"));
        // Changing the source drops the decoded value.
        QVERIFY(item->setValue("guid", "c-d-e"));
        QCOMPARE(item->value("guidParts").toStringList(), (QStringList{"c", "d", "e"}));
        // The count goes up by one for the new guid, so the kept list was dropped exactly once.
        QCOMPARE(item->decodeCount, 2);
        QVERIFY(context->save());
        m_model->setObjectFactory({});
    }

    void prefetchingLoadsRelationships()
    {
        {
            auto context = mainContext();
            makeFeed(*context);
            QVERIFY(context->save());
        }
        auto context = mainContext();
        FetchRequest request("FeedItem");
        // The first path leads over one to-one, the second over the feed to all of its items.
        request.setRelationshipKeyPathsForPrefetching({"settings", "feed.items"});
        const QList<ManagedObject*> items = context->fetch(request).value();
        QCOMPARE(items.size(), 3);
        for (ManagedObject* item : items) {
            // The raw value of the relationship is the ID of the settings object. Looking that up
            // shows whether the object is loaded already, while following the relationship would
            // load it and prove nothing.
            QVERIFY(
                !context
                     ->objectRegisteredForID(item->primitiveValueAt(indexOf(item, "settings")).value<ManagedObjectID>())
                     ->isFault());
        }
        // A title is an attribute and leads to no object, so the whole fetch is refused and the
        // path is not simply passed over.
        request.setRelationshipKeyPathsForPrefetching({"title"});
        QVERIFY(!context->fetch(request));
    }

    void prefetchingLoadsManyObjects_data()
    {
        QTest::addColumn<bool>("throughChild");
        QTest::addColumn<bool>("someKnown");
        QTest::newRow("from the store") << false << false;
        QTest::newRow("through a child context") << true << false;
        QTest::newRow("some items known beforehand") << false << true;
        QTest::newRow("some items known beforehand, through a child context") << true << true;
    }

    void prefetchingLoadsManyObjects()
    {
        QFETCH(bool, throughChild);
        QFETCH(bool, someKnown);
        // More items than the store reads in one batch, each with a to-one companion.
        constexpr int ItemCount = 600;
        const QStringList firstTitles{"c", "a", "b"};
        {
            auto context = mainContext();
            // makeFeed() brings the first three items, c, a and b. The loop then goes on from
            // position 3, so the feed has 600 items in all and each position can be checked by its
            // title.
            ManagedObject* feed = context->existingObjectWithID(makeFeed(*context)).value();
            for (int position = firstTitles.size(); position < ItemCount; ++position) {
                ManagedObject* item =
                    insert(*context, "FeedItem", {{"title", QString::number(position)}, {"itemOrder", position}});
                item->setToOneObject(indexOf(item, "settings"), insert(*context, "ItemSettings"));
                item->setToOneObject(indexOf(item, "feed"), feed);
            }
            QVERIFY(context->save());
        }
        auto parent = mainContext();
        // Declared after parent, so the child is destroyed before the context it points to.
        std::unique_ptr<ManagedObjectContext> child;
        ManagedObjectContext* context = parent.get();
        if (throughChild) {
            child = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
            child->setParentContext(parent.get());
            context = child.get();
        }
        // Items the context already holds, alternately as faults and loaded, stay the same objects.
        QList<ManagedObject*> known;
        if (someKnown) {
            auto other = mainContext();
            const QList<ManagedObject*> items = other->fetch(FetchRequest("FeedItem")).value();
            // Takes every third item: those at even positions are registered as faults, those at
            // odd ones are loaded. So position 0 is a fault and position 3 is loaded.
            for (qsizetype position = 0; position < items.size(); position += 3) {
                const ManagedObjectID itemID = items.at(position)->objectID();
                known.append(position % 2 ? context->existingObjectWithID(itemID).value()
                                          : context->objectWithID(itemID));
            }
            QVERIFY(known.first()->isFault());
        }
        FetchRequest request("Feed");
        request.setRelationshipKeyPathsForPrefetching({"items.settings"});
        const QList<ManagedObject*> feeds = context->fetch(request).value();
        QCOMPARE(feeds.size(), 1);
        for (const ManagedObject* item : std::as_const(known)) {
            // The prefetch has to fill the objects that exist and must not replace them, since
            // others may hold pointers to them.
            QCOMPARE(context->objectRegisteredForID(item->objectID()), item);
            QVERIFY(!item->isFault());
        }
        const QList<ManagedObjectID> itemIDs = feeds.first()->toManyObjectIDs(indexOf(feeds.first(), "items"));
        QCOMPARE(itemIDs.size(), ItemCount);
        for (int position = 0; position < ItemCount; ++position) {
            // Goes through the registered objects by ID and not through the relationship, so an
            // item that was not prefetched is found missing here and is not loaded by the check.
            const ManagedObject* item = context->objectRegisteredForID(itemIDs.at(position));
            QVERIFY(item && !item->isFault());
            QCOMPARE(item->value("title").toString(),
                     position < firstTitles.size() ? firstTitles.at(position) : QString::number(position));
            // The second step of the path: the settings of each item have to be loaded too, for
            // all of the batches.
            const ManagedObject* settings = context->objectRegisteredForID(
                item->primitiveValueAt(indexOf(item, "settings")).value<ManagedObjectID>());
            QVERIFY(settings && !settings->isFault());
        }
    }

    void requiredValuesAndBadValues()
    {
        auto context = mainContext();
        ManagedObject* server = insert(*context, "Server");
        // A new server has its default port without anyone setting it. Setting it to nil is
        // accepted at first, and the save is what refuses it.
        QCOMPARE(server->value("port").toLongLong(), 21);
        QVERIFY(server->setValue("port", QVariant()));
        auto saved = context->save();
        QVERIFY(!saved);
        QCOMPARE(saved.error().code(), StoreError::ValidationMissingMandatoryProperty);
        // A text that is no number is refused at the set, and so is a key that the entity does not
        // have. Neither waits for the save.
        QVERIFY(!server->setValue("port", QStringLiteral("twenty")));
        QVERIFY(!server->setValue("nonexistent", 1));
    }

    // Adding on top of a long list renumbers it: every item's row, position and history must
    // come out right whether its position is written with its own change or alone.
    void renumberedListSavesOrderVersionsAndHistory()
    {
        auto context = mainContext();
        // Forty items are saved in order, and one more is put on top. Everything below it moves,
        // and half of it is also given a new number, so that both ways of writing a position occur
        // in one save.
        ManagedObject* feed = insert(*context, "Feed", {{"name", "Feed"}});
        const int itemsIndex = indexOf(feed, "items");
        for (int position = 0; position < 40; ++position) {
            ManagedObject* item = insert(*context, "FeedItem", {{"title", QString::number(position)}});
            feed->addToManyObject(itemsIndex, item);
        }
        QVERIFY(context->save());
        // Taken after the first save, so the query by token below gives the second save alone.
        const qint64 tokenBefore = m_store->currentHistoryToken();

        ManagedObject* added = insert(*context, "FeedItem", {{"title", "new"}});
        feed->insertToManyObject(itemsIndex, added, 0);
        // Every other item gets a new number; the others move without a change of their own.
        const QList<ManagedObject*> items = feed->toManyObjects(itemsIndex);
        QStringList renumbered;
        // Positions 1, 3, 5 up to 39 of the new list, which makes 20 items. Item 1 is the one that
        // stood first before.
        for (int position = 1; position < items.size(); position += 2) {
            QVERIFY(items.at(position)->setValue("itemOrder", position));
            renumbered.append(items.at(position)->objectID().uriRepresentation());
        }
        QSignalSpy didSave(context.get(), &ManagedObjectContext::didSave);
        QVERIFY(context->save());
        QCOMPARE(didSave.count(), 1);
        const auto notification = didSave.first().first().value<SaveNotification>();
        // The 20 renumbered items and the feed. The items that only moved, and the new one, are
        // not among the updated objects.
        QCOMPARE(notification.updated.size(), renumbered.size() + 1);
        QCOMPARE(notification.updatedKeys.value(feed->objectID()), QStringList{"items"});
        QCOMPARE(notification.updatedKeys.value(items.at(1)->objectID()), QStringList{"itemOrder"});

        // History names every changed object once, with its keys.
        const auto transactions = m_store->historyTransactionsAfterToken(tokenBefore).value();
        QCOMPARE(transactions.size(), 1);
        QStringList updatedItems;
        int inserts = 0;
        for (const HistoryChange& change : transactions.first().changes) {
            if (change.changeType == HistoryChange::Type::Insert) {
                ++inserts;
                // The one inserted object is the new item.
                QCOMPARE(change.objectID, added->objectID());
            } else if (change.entityName == QLatin1String("FeedItem")) {
                QCOMPARE(change.updatedKeys, QStringList{"itemOrder"});
                updatedItems.append(change.objectID.uriRepresentation());
            } else {
                QCOMPARE(change.updatedKeys, QStringList{"items"});
            }
        }
        QCOMPARE(inserts, 1);
        // Compared as lists: each renumbered item is there once and in the order of the list,
        // which a mere count would not show.
        QCOMPARE(updatedItems, renumbered);

        // Versions moved on with the rows: further saves of the same objects pass the check.
        QVERIFY(items.at(1)->setValue("title", "again"));
        QVERIFY(items.at(2)->setValue("title", "again"));
        QVERIFY(context->save());

        reopen();
        auto fresh = mainContext();
        ManagedObject* reloaded = fresh->existingObjectWithID(feed->objectID()).value();
        const QList<ManagedObject*> reloadedItems = reloaded->toManyObjects(itemsIndex);
        QCOMPARE(reloadedItems.size(), 41);
        QStringList expected{"new"};
        for (int position = 0; position < 40; ++position) {
            expected.append(QString::number(position));
        }
        // The two items behind the new one got the title "again", so the entries "0" and "1" of
        // the expected list are replaced.
        expected[1] = expected[2] = QStringLiteral("again");
        QCOMPARE(titles(reloadedItems), expected);
        QCOMPARE(reloadedItems.at(3)->value("itemOrder").toLongLong(), 3);
    }

    // Neighbouring rows of one save change different columns, with texts and numbers of every kind.
    void updatedRowsKeepTheirOwnValues_data()
    {
        // The extreme values are the smallest and largest 64-bit numbers, an empty text, and one
        // with quotes and a semicolon, which has to be passed on as data and not as part of the
        // SQL.
        QTest::addColumn<QString>("title");
        QTest::addColumn<qint64>("order");
        QTest::newRow("plain") << QStringLiteral("New") << qint64(5);
        QTest::newRow("empty text, zero") << QStringLiteral("") << qint64(0);
        QTest::newRow("unicode, smallest") << QString::fromUtf8("Ünïcødé ✓") << std::numeric_limits<qint64>::min();
        QTest::newRow("quote, largest") << QStringLiteral("a'b\"c; --") << std::numeric_limits<qint64>::max();
    }

    void updatedRowsKeepTheirOwnValues()
    {
        QFETCH(QString, title);
        QFETCH(qint64, order);
        {
            auto context = mainContext();
            // The four rows are changed in one save. Rows that change different columns can be
            // written by a common statement, and the test makes sure that no row gets the value or
            // the column of its neighbour.
            QList<ManagedObject*> items;
            for (int index = 0; index < 4; ++index) {
                items.append(insert(*context, "FeedItem",
                                    {{"title", "Old"},
                                     {"itemOrder", qint64(100 + index)},
                                     {"identifier", QStringLiteral("item-%1").arg(index)}}));
            }
            QVERIFY(context->save());
            // Title only, number only, both, and one left alone.
            QVERIFY(items.at(0)->setValue("title", title));
            QVERIFY(items.at(1)->setValue("itemOrder", order));
            QVERIFY(items.at(2)->setValue("title", title));
            QVERIFY(items.at(2)->setValue("itemOrder", order));
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        FetchRequest request("FeedItem");
        // By the identifier, which is not edited, so the positions are the same as at the insert.
        request.setSortDescriptors({{QStringLiteral("identifier"), true}});
        const auto items = context->fetch(request);
        QVERIFY(items);
        QCOMPARE(items->size(), 4);
        // Row 0 has the new title with its old number 100, row 1 the old title with the new
        // number, row 2 both, and row 3 is as it was with 103.
        const QList<QPair<QString, qint64>> expected{{title, 100}, {"Old", order}, {title, order}, {"Old", 103}};
        for (int index = 0; index < 4; ++index) {
            QCOMPARE(items->at(index)->value("title").toString(), expected.at(index).first);
            QCOMPARE(items->at(index)->value("itemOrder").toLongLong(), expected.at(index).second);
        }
    }

    // Each step edits the list of one feed and saves; after every save a fresh context reads the
    // same order back. Steps: "top"/"end"/"mid" add a new item there, "drop0"/"dropMid" remove
    // one, "lastToTop" and "secondToMid" (between unchanged ends) move one, "toOther" moves the
    // first item to a second feed and "fromOther" brings the other feed's first item back on top.
    void listOrderSurvivesSavesOfEdits_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("adds on top") << QStringList{"top", "top", "top"};
        QTest::newRow("adds at both ends") << QStringList{"top", "end", "top", "end"};
        QTest::newRow("adds in the middle") << QStringList{"top", "mid", "top", "mid", "end"};
        QTest::newRow("removals, then adds on top") << QStringList{"drop0", "dropMid", "top", "drop0", "top"};
        QTest::newRow("moves") << QStringList{"top", "lastToTop", "top", "lastToTop", "mid"};
        QTest::newRow("moves between unchanged ends") << QStringList{"secondToMid", "mid", "secondToMid", "end"};
        QTest::newRow("between feeds") << QStringList{"toOther", "top", "toOther", "fromOther", "top", "fromOther"};
    }

    void listOrderSurvivesSavesOfEdits()
    {
        QFETCH(QStringList, steps);
        auto context = mainContext();
        ManagedObject* feed = insert(*context, "Feed", {{"name", "Feed"}});
        ManagedObject* other = insert(*context, "Feed", {{"name", "Other"}});
        const int itemsIndex = indexOf(feed, "items");
        // Numbers the items in the order they are made, so every title is used once and a wrong
        // order can be read from the message.
        int made = 0;
        const auto newItem = [&] {
            return insert(*context, "FeedItem", {{"title", QStringLiteral("n%1").arg(made++)}});
        };
        for (int position = 0; position < 6; ++position) {
            feed->addToManyObject(itemsIndex, newItem());
        }
        QVERIFY(context->save());
        for (const QString& step : std::as_const(steps)) {
            // The list as it was before this step; positions and members used in the step come
            // from it.
            const QList<ManagedObject*> items = feed->toManyObjects(itemsIndex);
            if (step == QLatin1String("top")) {
                feed->insertToManyObject(itemsIndex, newItem(), 0);
            } else if (step == QLatin1String("end")) {
                feed->addToManyObject(itemsIndex, newItem());
            } else if (step == QLatin1String("mid")) {
                feed->insertToManyObject(itemsIndex, newItem(), items.size() / 2);
            } else if (step == QLatin1String("drop0")) {
                // Deletes the item itself, whereas "dropMid" below only takes it out of the list
                // and leaves it in the store without a feed.
                QVERIFY(context->deleteObject(items.first()));
            } else if (step == QLatin1String("dropMid")) {
                feed->removeToManyObject(itemsIndex, items.at(items.size() / 2));
            } else if (step == QLatin1String("lastToTop")) {
                feed->insertToManyObject(itemsIndex, items.last(), 0);
            } else if (step == QLatin1String("secondToMid")) {
                // With n0 to n5 this takes out n1 and puts it back at position 3, giving n0 n2 n3
                // n1 n4 n5. The position was worked out from the length before the removal.
                feed->removeToManyObject(itemsIndex, items.at(1));
                feed->insertToManyObject(itemsIndex, items.at(1), items.size() / 2);
            } else if (step == QLatin1String("toOther")) {
                // Moves the item from its own side. The first feed's list loses it and the second
                // one's gains it, without either list being edited.
                items.first()->setToOneObject(indexOf(items.first(), "feed"), other);
            } else if (step == QLatin1String("fromOther")) {
                // Takes the first item of the second feed, so a row of steps has to use "toOther"
                // before this one.
                ManagedObject* moved = other->toManyObjects(itemsIndex).first();
                feed->insertToManyObject(itemsIndex, moved, 0);
            }
            QVERIFY2(context->save(), qPrintable(step));
            auto fresh = mainContext();
            // Both feeds are compared, because moving an item changes the positions in two lists.
            // The new context has nothing but the saved positions to go by.
            for (ManagedObject* owner : {feed, other}) {
                ManagedObject* reloaded = fresh->existingObjectWithID(owner->objectID()).value();
                QCOMPARE(titles(reloaded->toManyObjects(itemsIndex)), titles(owner->toManyObjects(itemsIndex)));
            }
        }
    }

    // Objects are found by ID whatever their row key: keys in sequence and keys far apart.
    void objectsAreFoundByAnyKey()
    {
        auto context = mainContext();
        // One real row, and four IDs made up for rows that do not exist. objectWithID() gives an
        // object for each of them without looking into the store.
        ManagedObject* item = insert(*context, "FeedItem", {{"title", "t"}});
        QVERIFY(context->save());
        const EntityDescription* entity = item->objectID().entity();
        const QString storeIdentifier = item->objectID().storeIdentifier();
        QList<ManagedObject*> made;
        // A small key, one in the thousands, and two far up, not in rising order, so neither a
        // plain table by key nor one that expects a sequence is enough on its own.
        for (qint64 key : {qint64(1) << 40, qint64(5000), qint64(3), qint64(1) << 20}) {
            ManagedObject* object = context->objectWithID(ManagedObjectID(storeIdentifier, entity, key));
            QVERIFY(object);
            made.append(object);
        }
        // Asked again after all of them are in, so an entry that was moved or overwritten by a
        // later one would show.
        for (ManagedObject* object : std::as_const(made)) {
            QCOMPARE(context->objectRegisteredForID(object->objectID()), object);
            QCOMPARE(context->objectWithID(object->objectID()), object);
        }
        QCOMPARE(context->objectRegisteredForID(item->objectID()), item);
        QCOMPARE(context->registeredObjects().size(), made.size() + 1);
        // Key 4 is next to a registered one, and nothing may be found under it.
        QVERIFY(!context->objectRegisteredForID(ManagedObjectID(storeIdentifier, entity, 4)));
    }

    // A save writes only the key sequences that moved; what every save handed out must still be
    // known after a reopen, also where the rows holding the largest keys were deleted.
    void keysOfDeletedRowsStayUsedAcrossReopen()
    {
        // Noted in the first block, since the objects are gone when the keys are compared.
        qint64 largestItemKey = 0;
        qint64 feedKey = 0;
        {
            auto context = mainContext();
            ManagedObject* feed = insert(*context, "Feed", {{"name", "Feed"}});
            QVERIFY(context->save());
            feedKey = feed->objectID().primaryKey();
            // After this save both tables have had a key written down. The two saves in the loop
            // touch the items alone, and the last one, which only deletes, needs no key at all.
            insert(*context, "FeedItem", {{"title", "a"}});
            QVERIFY(context->save());
            // Saves that move only the items' sequence, then one that moves none.
            QList<ManagedObject*> later;
            for (const char* title : {"b", "c"}) {
                later.append(insert(*context, "FeedItem", {{"title", title}}));
                QVERIFY(context->save());
            }
            largestItemKey = later.last()->objectID().primaryKey();
            // The rows with the largest keys go away, so the largest key in the table no longer
            // tells which ones have been used.
            for (ManagedObject* item : std::as_const(later)) {
                QVERIFY(context->deleteObject(item));
            }
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        ManagedObject* item = insert(*context, "FeedItem", {{"title", "d"}});
        ManagedObject* feed = insert(*context, "Feed", {{"name", "Other"}});
        QVERIFY(context->save());
        // A key used a second time would let an old ID, written down somewhere, point to a
        // different item.
        QVERIFY2(item->objectID().primaryKey() > largestItemKey, qPrintable(QString::number(largestItemKey)));
        QVERIFY(feed->objectID().primaryKey() > feedKey);
    }

    // Saves that each add a row write the key sequence once per block of keys, not each time;
    // keys stay unique across a reopen in the middle of a block.
    void keySequencesAreWrittenOncePerBlock()
    {
        QSet<qint64> keys;
        int sequenceWrites = 0;
        {
            auto context = mainContext();
            // The first save records every table's sequence.
            keys.insert(insert(*context, "FeedItem", {{"title", "t"}})->objectID().primaryKey());
            QVERIFY(context->save());
            // Counts each statement that names the sequence table, whatever it does with it. The
            // trace writes to a local variable and is taken off again before the store is used
            // further.
            m_store->setStatementTraceForTesting([&sequenceWrites](const QString& sql) {
                sequenceWrites += sql.contains(QLatin1String("Z_SEQUENCE")) ? 1 : 0;
            });
            for (int count = 0; count < 50; ++count) {
                keys.insert(insert(*context, "FeedItem", {{"title", "t"}})->objectID().primaryKey());
                QVERIFY(context->save());
            }
            m_store->setStatementTraceForTesting({});
        }
        // Fifty saves with one new row each, and at most two writes. Keys are set aside in blocks,
        // so the sequence has to be written only when a new block is begun.
        QVERIFY2(sequenceWrites <= 2, qPrintable(QString::number(sequenceWrites)));
        reopen();
        auto context = mainContext();
        for (int count = 0; count < 3; ++count) {
            const qint64 key = insert(*context, "FeedItem", {{"title", "u"}})->objectID().primaryKey();
            // The store was closed within a block. The keys left over from it may be skipped, but
            // none that was given out may come again.
            QVERIFY2(!keys.contains(key), qPrintable(QString::number(key)));
            keys.insert(key);
            QVERIFY(context->save());
        }
    }

    // SQLite opens damaged files and fails only on the page it cannot read: the open checks
    // every page, and a lost model record is damage too, never a store of no version. A store
    // checked at its close and damaged afterwards is no exception.
    void damagedStoresAreRefusedAsDamaged_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("checkedAtClose");
        // Each kind of damage is tried twice: on a store that was simply closed, and on one that
        // had been checked at its close and left a note about it.
        for (const bool checked : {false, true}) {
            const char* suffix = checked ? ", checked at close" : "";
            QTest::addRow("model record deleted%s", suffix) << "model" << checked;
            QTest::addRow("garbage pages%s", suffix) << "pages" << checked;
            QTest::addRow("garbage header%s", suffix) << "header" << checked;
        }
    }

    void damagedStoresAreRefusedAsDamaged()
    {
        QFETCH(QString, damage);
        QFETCH(bool, checkedAtClose);
        {
            auto context = mainContext();
            // Forty feeds make 280 objects, enough for the file to have more than the eight pages
            // that the damage needs.
            for (int number = 0; number < 40; ++number) {
                makeFeed(*context);
            }
            QVERIFY(context->save());
        }
        if (checkedAtClose) {
            QVERIFY(m_store->checkpoint());
            // The file beside the store is the note of the check. It holds for the file as it was
            // then, so the damage done below has to make it worthless.
            QVERIFY(QFile::exists(storePath() + QStringLiteral("-checked")));
            // Unchanged, the file opens on the check made at its close.
            m_store.reset();
            // The store opened here is dropped at the end of the statement, so the file is closed
            // again before it is damaged.
            QVERIFY(PersistentStore::open(storePath(), m_model).has_value());
        }
        m_store.reset();
        if (damage == QLatin1String("model")) {
            sqlite3* database = nullptr;
            QCOMPARE(sqlite3_open(storePath().toUtf8().constData(), &database), SQLITE_OK);
            // The file stays a sound database and only lacks the record of its model. It must not
            // pass as new or as one of no version.
            QCOMPARE(sqlite3_exec(database, "DELETE FROM Z_MODEL", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(database);
        } else {
            QFile file(storePath());
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The garbage has to fall inside the file. Written past its end it would only make the
            // file longer and leave the old pages as they were.
            QVERIFY(file.size() > 8 * 4096);
            // For "pages" it starts at byte 12288 and covers 16384 bytes, which leaves the header
            // as it is, so SQLite still opens the file. For "header" it covers the first 100
            // bytes, the length of SQLite's file header.
            QVERIFY(file.seek(damage == QLatin1String("pages") ? 3 * 4096 : 0));
            QByteArray garbage(damage == QLatin1String("pages") ? 4 * 4096 : 100, '\0');
            for (qsizetype index = 0; index < garbage.size(); ++index) {
                // A fixed pattern, so every run damages the file in the same way.
                garbage[index] = char((index * 131 + 7) % 251);
            }
            QCOMPARE(file.write(garbage), garbage.size());
        }
        auto reopened = PersistentStore::open(storePath(), m_model);
        QVERIFY(!reopened.has_value());
        // It is not enough that the open fails: the error has to be one that isDamageError()
        // knows, because callers tell damage from other causes by it.
        QVERIFY2(PersistentStore::isDamageError(reopened.error()), qPrintable(reopened.error().debugDescription()));
    }

    // A store opened on the check of its last close, and checked again at a close, keeps SQLite's
    // lock on its file: without it the next program that reads the store (a backup tool, a viewer)
    // takes itself for its last user and deletes the write-ahead log, and every later save goes
    // into a file nobody else sees and a crash takes along.
    void outsideReaderLeavesTheOpenStoreItsLog()
    {
        {
            auto context = mainContext();
            makeFeed(*context);
            QVERIFY(context->save());
        }
        // Leaves the note of the check, so the reopen takes the way that trusts it. That way reads
        // the file as well and must still end with the lock held.
        QVERIFY(m_store->checkpoint());
        reopen();
        // Asks about the lock of this very process. POSIX locks belong to the process, and closing
        // any descriptor of a file drops all of its locks on that file, so a second look at the
        // file could take them away.
        QVERIFY(processHoldsPosixLock(::getpid(), storePath()));
        const QString count = QStringLiteral("SELECT count(*) FROM %1")
                                  .arg(m_store->schema().mainTableName(m_model->entityNamed("FeedItem")));
        // Two rounds: the first starts with 3 items and ends with 4, the second with 4 and ends
        // with 5. Between them lies a check of the file, after which the lock has to be there as
        // before.
        for (const QString& expected : {QStringLiteral("3"), QStringLiteral("4")}) {
            QCOMPARE(outsideSqlite3(storePath(), count), expected);
            auto context = mainContext();
            insert(*context, "FeedItem", {{"title", "after the outside read"}});
            QVERIFY(context->save());
            // The outside reader came and went before this save. If it had removed the log, it
            // would still see the old number here.
            QCOMPARE(outsideSqlite3(storePath(), count), QString::number(expected.toInt() + 1));
            // The check at a close reads the file as the open does.
            QVERIFY(m_store->checkpoint());
            QVERIFY(QFile::exists(storePath() + QStringLiteral("-checked")));
            QVERIFY(processHoldsPosixLock(::getpid(), storePath()));
        }
    }

    // A copy of the open store, saves still in its log, is one file that holds them all, written
    // through the store's connection: the store keeps its lock, and a copy never replaces a file.
    void copyHoldsEveryCommittedSave()
    {
        {
            auto context = mainContext();
            makeFeed(*context);
            QVERIFY(context->save());
        }
        // Makes sure that there is something in the log, or the test would show nothing about
        // saves that have not reached the database file.
        QVERIFY(QFileInfo(storePath() + QStringLiteral("-wal")).size() > 0);
        const QString copy = m_directory->filePath(QStringLiteral("Copy.sqlite"));
        QVERIFY(m_store->copyTo(copy));
        QVERIFY(processHoldsPosixLock(::getpid(), storePath()));
        // The copy stands alone: nothing of it is left in a log of its own.
        QVERIFY(!QFileInfo::exists(copy + QStringLiteral("-wal")));
        const QString count = QStringLiteral("SELECT count(*) FROM %1")
                                  .arg(m_store->schema().mainTableName(m_model->entityNamed("FeedItem")));
        QCOMPARE(outsideSqlite3(copy, count), QStringLiteral("3"));
        // SQLite's own check of the whole file, which answers with the single word ok when it
        // finds nothing.
        QCOMPARE(outsideSqlite3(copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        // The second copy to the same name is refused, and the file there is still readable with
        // its three rows.
        QVERIFY(!m_store->copyTo(copy));
        QCOMPARE(outsideSqlite3(copy, count), QStringLiteral("3"));
    }

    // A relationship that cannot be read is not taken for an empty one: nothing built on it may
    // be saved.
    void unreadableRelationshipFailsTheSave()
    {
        ManagedObjectID feedID;
        {
            auto context = mainContext();
            feedID = makeFeed(*context);
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        // Loads the feed itself, while its list of items has not been read when the table goes.
        auto feed = context->existingObjectWithID(feedID);
        QVERIFY(feed);
        // Another connection takes the items' table away underneath the store.
        sqlite3* database = nullptr;
        QCOMPARE(sqlite3_open(storePath().toUtf8().constData(), &database), SQLITE_OK);
        sqlite3_stmt* tables = nullptr;
        // LIKE takes no account of case for ASCII letters, so the pattern also finds names written
        // FeedItem. It gives the real tables whose name has the word in it, not the view.
        QCOMPARE(sqlite3_prepare_v2(database,
                                    "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE '%FEEDITEM%'",
                                    -1, &tables, nullptr),
                 SQLITE_OK);
        QStringList names;
        while (sqlite3_step(tables) == SQLITE_ROW) {
            names.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(tables, 0))));
        }
        // Ends the reading of the table list before the tables are dropped; an open statement
        // would stand in the way of the DROP on the same connection.
        sqlite3_finalize(tables);
        QVERIFY(!names.isEmpty());
        for (const QString& name : std::as_const(names)) {
            QCOMPARE(sqlite3_exec(database, QStringLiteral("DROP TABLE \"%1\"").arg(name).toUtf8().constData(), nullptr,
                                  nullptr, nullptr),
                     SQLITE_OK);
        }
        sqlite3_close(database);

        // Takes one warning, with any text. QtTest reports a failure if it does not come, so the
        // failed read also has to be told in the log.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(".")));
        // The accessor can only give a list, so it gives an empty one. The failure has to be
        // remembered, because the caller cannot tell this list from a real empty one.
        QVERIFY((*feed)->toManyObjects(indexOf(*feed, "items")).isEmpty());
        QVERIFY((*feed)->setValue(QStringLiteral("name"), QStringLiteral("Renamed")).has_value());
        // The edit of the name is valid in itself. The save is refused because of the list that
        // could not be read before.
        QVERIFY(!context->save().has_value());
    }

    // Saves that fill the write-ahead log hand its copying to the store's checkpoint thread;
    // closing the store right after such saves must keep every row.
    void largeSavesSurviveClosingTheStore()
    {
        // 3,000 rows of 2,000 characters are about 6 MB for each save, and the second save changes
        // every row, so there is a full log when the store is closed.
        const QString longText(2000, QLatin1Char('x'));
        {
            auto context = mainContext();
            for (int index = 0; index < 3000; ++index) {
                insert(*context, "FeedItem", {{"title", longText}, {"itemOrder", index}});
            }
            QVERIFY(context->save());
            const QList<ManagedObject*> items = context->fetch(FetchRequest("FeedItem")).value();
            for (ManagedObject* item : items) {
                QVERIFY(item->setValue("itemOrder", item->value("itemOrder").toLongLong() + 1));
            }
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        FetchRequest request("FeedItem");
        // The second save raised the numbers from 0 to 2999 to 1 to 3000. If it were lost, the row
        // with 0 would not match and the count would be 2999.
        request.setPredicate(Predicate::compare("itemOrder", Predicate::Operator::GreaterOrEqual, 1));
        QCOMPARE(context->count(request).value(), 3000);
    }

    // A save that fills the log past the checkpoint thread's limit is copied into the database file
    // by that thread while the store stands idle: no later save, and no close, has to do it.
    void theCheckpointThreadCopiesTheLogWhileTheStoreIsIdle()
    {
        // Taken before the rows are made, so that the growth of the database file itself can be
        // measured, apart from its log.
        const qint64 sizeBefore = QFileInfo(storePath()).size();
        const QString longText(2000, QLatin1Char('x'));
        auto context = mainContext();
        for (int index = 0; index < 3000; ++index) {
            insert(*context, "FeedItem", {{"title", longText}, {"itemOrder", index}});
        }
        QVERIFY(context->save());
        const qint64 logSize = QFileInfo(storePath() + QStringLiteral("-wal")).size();
        // Shows first that the save has really gone past the limit. With a smaller log the thread
        // would have no reason to act and the wait below would end in a failure that says little.
        QVERIFY2(logSize > WalCheckpointer::LogPageLimit * 4096, qPrintable(QString::number(logSize)));
        // 3,000 rows of 2,000 characters: well over 5 MB once they stand in the file itself.
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(storePath()).size() > sizeBefore + 5'000'000,
                                  qPrintable(QString::number(QFileInfo(storePath()).size())), 10000);
    }

    // The store's own checkpoint (the library's close, before its file alone is the library) meets
    // the thread copying the same log: it must still leave the log empty.
    void aCheckpointRightAfterALargeSaveEmptiesTheLog()
    {
        const QString longText(2000, QLatin1Char('x'));
        auto context = mainContext();
        // Three times over, because whether the checkpoint meets the thread at work depends on
        // timing.
        for (int round = 0; round < 3; ++round) {
            for (int index = 0; index < 3000; ++index) {
                insert(*context, "FeedItem", {{"title", longText}, {"itemOrder", index}});
            }
            QVERIFY(context->save());
            QVERIFY(m_store->checkpoint());
            // Size zero means that the log was copied and cut off, so the database file holds
            // everything by itself.
            QCOMPARE(QFileInfo(storePath() + QStringLiteral("-wal")).size(), 0);
        }
    }

    // Saves that follow each other without a pause (a script adding items call by call) never
    // leave the checkpoint thread time to finish; the log must still start again from its
    // beginning instead of growing with every save.
    void logStaysBoundedUnderSavesWithoutPause()
    {
        const QString longText(40000, QLatin1Char('x'));
        auto context = mainContext();
        // One row with a text of 40,000 characters, which takes about ten pages of 4,096 bytes.
        // Every later save writes these pages again, while the database itself does not grow.
        ManagedObject* item = insert(*context, "FeedItem", {{"title", longText}, {"itemOrder", 0}});
        QVERIFY(context->save());
        const qint64 pageSize = 4096;
        // Each save writes the row's overflow pages again: many times the limit in all.
        qint64 largest = 0;
        for (int index = 1; index <= 4000; ++index) {
            QVERIFY(item->setValue("itemOrder", index));
            // The number at the end makes each text a new one, so each save has the long text to
            // write.
            QVERIFY(item->setValue("title", longText + QString::number(index)));
            QVERIFY(context->save());
            // The largest size over all saves and not the last one, since a log that had grown and
            // was then cut would look small at the end.
            largest = std::max(largest, QFileInfo(storePath() + QStringLiteral("-wal")).size());
        }
        // The limit, and the last save that went past it.
        QVERIFY2(largest < (WalCheckpointer::RestartPageLimit + WalCheckpointer::LogPageLimit) * pageSize,
                 qPrintable(QString::number(largest)));
    }

    // Stores written before history rows could stand for several objects get the column on open
    // and keep their history readable.
    void historyOfOlderStoresStaysReadable()
    {
        m_store.reset();
        sqlite3* database = nullptr;
        QCOMPARE(sqlite3_open(storePath().toUtf8().constData(), &database), SQLITE_OK);
        // Takes the column away again to get the older form, and adds a transaction with one
        // change by hand. The change names transaction 1, which is the first one in this empty
        // history.
        const char* older = "ALTER TABLE Z_CHANGE DROP COLUMN Z_ENTITYPKS;"
                            "INSERT INTO Z_TRANSACTION (Z_TIMESTAMP, Z_BUNDLEID) VALUES (1, 'older');"
                            "INSERT INTO Z_CHANGE (Z_TRANSACTIONID, Z_CHANGETYPE, Z_ENTITY, Z_ENTITYPK, Z_COLUMNS) "
                            "VALUES (1, 1, 'FeedItem', 7, 'title');";
        QCOMPARE(sqlite3_exec(database, older, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);
        reopen();
        auto transactions = m_store->historyTransactionsAfter(QDateTime()).value();
        QCOMPARE(transactions.size(), 1);
        QCOMPARE(transactions.first().changes.size(), 1);
        // The single key and the keys of the change are read from the older columns, with the new
        // one empty.
        QCOMPARE(transactions.first().changes.first().objectID.primaryKey(), 7);
        QCOMPARE(transactions.first().changes.first().updatedKeys, QStringList{"title"});
        auto context = mainContext();
        makeFeed(*context);
        QVERIFY(context->save());
        transactions = m_store->historyTransactionsAfterToken(transactions.first().token).value();
        QCOMPARE(transactions.size(), 1);
        // One change for each of the seven objects that makeFeed() makes. New transactions are
        // written and read in the present form beside the old one.
        QCOMPARE(transactions.first().changes.size(), 7);
    }

    // Counts come from the store and take in the context's pending changes; fetching is the
    // reference they must agree with.
    void countsAgreeWithFetches_data()
    {
        QTest::addColumn<bool>("throughChild");
        QTest::newRow("context over the store") << false;
        QTest::newRow("child over a changed parent") << true;
    }

    void countsAgreeWithFetches()
    {
        // The same run of edits is checked on a context over the store and on a child whose parent
        // has unsaved changes of its own. After each step the check works out the expected numbers
        // from a plain fetch.
        QFETCH(bool, throughChild);
        auto parent = mainContext();
        makeFeed(*parent);
        for (int index = 0; index < 6; ++index) {
            // Titles even and odd by turns, and the first two are drafts. With the feed's c, a and
            // b there are groups of one and of several, split by two keys.
            insert(*parent, "FeedItem",
                   {{"title", index % 2 ? QStringLiteral("odd") : QStringLiteral("even")}, {"isDraft", index < 2}});
        }
        QVERIFY(parent->save());
        std::unique_ptr<ManagedObjectContext> child;
        ManagedObjectContext* context = parent.get();
        if (throughChild) {
            // The parent's own unsaved changes must show through to the child's counts.
            const QList<ManagedObject*> all = parent->fetch(FetchRequest("FeedItem")).value();
            // One value changed, one item deleted and one inserted, and none of it saved. The
            // child has to count all three as its parent's state.
            QVERIFY(all.first()->setValue("title", "odd"));
            QVERIFY(parent->deleteObject(all.last()));
            insert(*parent, "FeedItem", {{"title", "even"}});
            child = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
            child->setParentContext(parent.get());
            context = child.get();
        }
        FetchRequest request("FeedItem");
        request.setPredicate(Predicate::notEqual("title", QString("c")));
        // A failed check inside ends this call only and marks the test as failed; the steps after
        // it still run. The step's name is the message that tells them apart.
        const auto check = [&](const char* step) {
            const QList<ManagedObject*> fetched = context->fetch(request).value();
            QCOMPARE(context->count(request).value(), fetched.size());
            // Counts the fetched objects by both keys, with a text such as odd/1 for each pair.
            QMap<QString, qint64> expected;
            for (ManagedObject* object : fetched) {
                ++expected[object->value("title").toString() + QLatin1Char('/') +
                           QString::number(object->value("isDraft").toBool())];
            }
            const QList<QVariantMap> groups = context->groupedCount(request, {"title", "isDraft"}).value();
            QMap<QString, qint64> counted;
            QStringList order;
            for (const QVariantMap& group : groups) {
                const QString key = group.value("title").toString() + QLatin1Char('/') +
                                    QString::number(group.value("isDraft").toBool());
                counted.insert(key, group.value("count").toLongLong());
                order.append(key);
            }
            QVERIFY2(counted == expected, step);
            // The groups have to come in the order of their keys, also where a pending change has
            // added a group or made one go.
            QVERIFY2(std::is_sorted(order.begin(), order.end()), step);
            // Asking for duplicates only gives the groups of two or more, pending changes included.
            QList<QVariantMap> duplicates;
            for (const QVariantMap& group : groups) {
                if (group.value("count").toLongLong() >= 2) {
                    duplicates.append(group);
                }
            }
            // The last argument is the least size of a group. It has to be applied after the
            // pending changes, because a group of one in the store may have become one of two.
            QVERIFY2(context->groupedCount(request, {"title", "isDraft"}, 2).value() == duplicates, step);
        };
        check("saved");
        ManagedObject* added = insert(*context, "FeedItem", {{"title", "odd"}, {"isDraft", true}});
        check("inserted");
        const QList<ManagedObject*> all = context->fetch(FetchRequest("FeedItem")).value();
        // Three kinds of change: an item that no longer matches the filter, one that goes to a new
        // group, and one that changes groups by the second key.
        QVERIFY(all.at(3)->setValue("title", "c"));
        QVERIFY(all.at(4)->setValue("title", "new"));
        QVERIFY(all.at(5)->setValue("isDraft", true));
        check("updated");
        QVERIFY(context->deleteObject(all.at(6)));
        QVERIFY(context->deleteObject(added));
        check("deleted");

        // Offset and limit apply to the count and to the groups.
        const qint64 total = context->count(request).value();
        const QList<QVariantMap> allGroups = context->groupedCount(request, {"title"}).value();
        QVERIFY(allGroups.size() > 3);
        request.setFetchOffset(2);
        request.setFetchLimit(2);
        // The count is that of the page: what is left after the offset of 2, and at most 2.
        QCOMPARE(context->count(request).value(), std::min<qint64>(2, total - 2));
        QCOMPARE(context->groupedCount(request, {"title"}).value(), allGroups.mid(2, 2));
        request.setFetchOffset(0);
        request.setFetchLimit(0);

        // Relationships group by the related object; unknown keys are refused.
        const QList<QVariantMap> byFeed = context->groupedCount(FetchRequest("FeedItem"), {"feed"}).value();
        // Two groups: the items of the one feed, and those without a feed.
        QCOMPARE(byFeed.size(), 2);
        QVERIFY(!context->groupedCount(request, {"nonexistent"}));
        // A filter on an unknown key fails as well, instead of counting nothing or everything.
        request.setPredicate(Predicate::equal("nonexistent", 1));
        QVERIFY(!context->count(request));
    }

    // A values fetch reads one column in the store, in the request's order, and takes in the
    // context's pending changes; fetching objects is the reference it must agree with.
    void valuesAgreeWithFetches_data()
    {
        QTest::addColumn<bool>("throughChild");
        QTest::newRow("context over the store") << false;
        QTest::newRow("child over a changed parent") << true;
    }

    void valuesAgreeWithFetches()
    {
        // Works like the test of the counts: each step changes something and the check compares
        // the values with those of the objects fetched by the same request.
        QFETCH(bool, throughChild);
        auto parent = mainContext();
        makeFeed(*parent);
        for (int index = 0; index < 6; ++index) {
            // The numbers fall from 10 to 5, while the feed's own items have 0 to 2. So the order
            // by number is not the order in which the rows were made.
            insert(*parent, "FeedItem",
                   {{"title", index % 2 ? QStringLiteral("odd") : QStringLiteral("even")},
                    {"itemOrder", qint64(10 - index)}});
        }
        QVERIFY(parent->save());
        std::unique_ptr<ManagedObjectContext> child;
        ManagedObjectContext* context = parent.get();
        if (throughChild) {
            const QList<ManagedObject*> all = parent->fetch(FetchRequest("FeedItem")).value();
            QVERIFY(all.first()->setValue("title", "edited in the parent"));
            QVERIFY(parent->deleteObject(all.last()));
            child = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
            child->setParentContext(parent.get());
            context = child.get();
        }
        FetchRequest request("FeedItem");
        request.setPredicate(Predicate::notEqual("title", QString("c")));
        request.setSortDescriptors({{"itemOrder", true}});
        // The expected values are taken from the objects one by one, so the comparison covers the
        // order as well as the values.
        const auto check = [&](const char* step) {
            QVariantList expected;
            const QList<ManagedObject*> fetched = context->fetch(request).value();
            for (const ManagedObject* object : fetched) {
                expected.append(object->value("title"));
            }
            const auto values = context->fetchValuesForKeyPath(request, "title");
            QVERIFY2(values, step);
            QVERIFY2(*values == expected, qPrintable(QStringLiteral("%1: %2").arg(
                                              QLatin1String(step), QVariant(*values).toStringList().join(','))));
        };
        check("saved");
        const QList<ManagedObject*> all = context->fetch(request).value();
        // The value read is changed, but neither the filter nor the order is affected.
        QVERIFY(all.at(1)->setValue("title", "changed value"));
        check("value changed");
        QVERIFY(all.at(2)->setValue("title", "c"));
        check("no longer matching");
        // The first item goes to the end. Its title is the same, so only the place of the value
        // may change.
        QVERIFY(all.at(0)->setValue("itemOrder", qint64(100)));
        check("moved");
        ManagedObject* added = insert(*context, "FeedItem", {{"title", "new"}, {"itemOrder", qint64(7)}});
        check("inserted");
        QVERIFY(context->deleteObject(added));
        QVERIFY(context->deleteObject(all.at(3)));
        check("deleted");
        // Offset and limit are set after several pending changes, so the page has to be cut from
        // the corrected order.
        request.setFetchOffset(1);
        request.setFetchLimit(2);
        check("page");
        QVERIFY(!context->fetchValuesForKeyPath(request, "nonexistent"));
        // A relationship has no column value to give, and is refused just as an unknown key is.
        QVERIFY(!context->fetchValuesForKeyPath(request, "feed"));
    }

    // A values fetch names each row's object as a fetch of the objects does: an entity with
    // sub-entities by the row's own entity, a table of one entity's rows without reading the
    // row's entity, so that an index on the filter answers the rows without visiting the wide
    // main rows (the items list of a large feed reads its rows' IDs so).
    void valuesNameTheirRowsObjects_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("keyPath");
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<bool>("readsEntityColumn");
        QTest::addColumn<bool>("coveredByIndex");
        QTest::newRow("one entity, a column apart") << "FeedItem"
                                                    << "itemOrder"
                                                    << "itemOrder" << false << true;
        QTest::newRow("one entity, a main column") << "FeedItem"
                                                   << "title"
                                                   << "title" << false << false;
        QTest::newRow("sub-entities") << "FolderItem"
                                      << "name"
                                      << "name" << true << false;
    }

    void valuesNameTheirRowsObjects()
    {
        QFETCH(QString, entity);
        QFETCH(QString, keyPath);
        QFETCH(QString, sortKey);
        QFETCH(bool, readsEntityColumn);
        QFETCH(bool, coveredByIndex);
        auto context = mainContext();
        const ManagedObjectID feedID = makeFeed(*context);
        ManagedObject* feed = context->existingObjectWithID(feedID).value();
        // One more object that is not a feed, so the fetch of the super-entity gives rows of two
        // entities.
        insert(*context, "Folder", {{"name", "a folder"}});
        // An item without a feed, which the filter of the first two rows has to leave out.
        insert(*context, "FeedItem", {{"title", "elsewhere"}, {"itemOrder", qint64(1)}});
        QVERIFY(context->save());
        FetchRequest request(entity);
        if (entity == QLatin1String("FeedItem")) {
            request.setPredicate(Predicate::equal("feed", QVariant::fromValue(feedID)) &&
                                 Predicate::equal("isDraft", false));
        }
        request.setSortDescriptors({{sortKey, true}});
        QStringList statements;
        // Records the statements of the one call that follows, and is taken off before the fetch
        // for comparison adds its own.
        m_store->setStatementTraceForTesting([&statements](const QString& sql) { statements.append(sql); });
        const auto values = context->fetchValues(request, keyPath);
        m_store->setStatementTraceForTesting({});
        QVERIFY(values);
        QList<ManagedObjectID> expected;
        const QList<ManagedObject*> objects = context->fetch(request).value();
        for (const ManagedObject* object : objects) {
            expected.append(object->objectID());
        }
        QList<ManagedObjectID> read;
        for (const ObjectValue& value : *values) {
            read.append(value.objectID);
            // The ID has to carry the concrete entity, Feed or Folder, and not FolderItem for
            // both.
            QCOMPARE(value.objectID.entity()->name(),
                     context->existingObjectWithID(value.objectID).value()->entity().name());
        }
        QCOMPARE(read, expected);
        // The three items of the feed for the item entity; for the super-entity, the feed has to
        // be among the rows.
        QVERIFY(entity != QLatin1String("FeedItem") || read.size() == 3);
        QVERIFY(entity != QLatin1String("FolderItem") || read.contains(feed->objectID()));
        QCOMPARE(statements.size(), 1);
        // Reading the entity column is needed only where rows of several entities share a table.
        // For the items it would force a visit to the row that the index makes needless.
        QCOMPARE(statements.first().contains(QLatin1String("Z_ENT")), readsEntityColumn);
        if (coveredByIndex) {
            // The feed's index holds every column the rows need from the main table.
            const QStringList plan = queryRows(storePath(), "EXPLAIN QUERY PLAN " + statements.first());
            QVERIFY2(plan.join('\n').contains(QLatin1String("COVERING INDEX")), qPrintable(plan.join('\n')));
        }
    }

    // Rows with list positions or columns stored apart are split over a main table and a narrow
    // side table with the row version, read through a view; indexes sit on real tables.
    void splitRowsLayout()
    {
        const QString path = storePath();
        // The view has the name that the queries use, and the two tables have that name with an
        // ending.
        QCOMPARE(queryRows(path, "SELECT name, type FROM sqlite_master WHERE name LIKE 'FeedItem%' AND type IN "
                                 "('table', 'view') ORDER BY name"),
                 (QStringList{"FeedItem|view", "FeedItem_MAIN|table", "FeedItem_ORDER|table"}));
        QCOMPARE(queryRows(path, "SELECT name FROM pragma_table_info('FeedItem_ORDER')"),
                 (QStringList{"Z_PK", "Z_OPT", "itemOrder", "Z_POS_feed"}));
        const QStringList mainColumns = queryRows(path, "SELECT name FROM pragma_table_info('FeedItem_MAIN')");
        QVERIFY(mainColumns.contains("title") && mainColumns.contains("feed") && mainColumns.contains("Z_ENT"));
        // The version and the number are in the side table only. Kept in both, they would have to
        // be written twice, and renumbering would touch the wide rows again.
        QVERIFY(!mainColumns.contains("Z_OPT") && !mainColumns.contains("itemOrder"));
        // Roots without either keep one table.
        QCOMPARE(queryRows(path, "SELECT type FROM sqlite_master WHERE name = 'Server'"), QStringList{"table"});
        // Looks at every index of the file and not only at those of the items. The number of those
        // that are not on a table has to be zero.
        QCOMPARE(queryRows(path, "SELECT COUNT(*) FROM sqlite_master i JOIN sqlite_master t ON t.name = i.tbl_name "
                                 "WHERE i.type = 'index' AND t.type <> 'table'"),
                 QStringList{"0"});
        // An index over a list's owner and position keeps the owner only (the position is apart),
        // and stays beside the feed and guid index that it leads.
        QCOMPARE(queryRows(path, "SELECT i.tbl_name, i.name, group_concat(c.name) FROM sqlite_master i, "
                                 "pragma_index_info(i.name) c WHERE i.type = 'index' AND i.tbl_name LIKE 'FeedItem%' "
                                 "GROUP BY i.name ORDER BY i.name"),
                 (QStringList{"FeedItem_MAIN|Z_FeedItem_feed_INDEX|feed",
                              "FeedItem_MAIN|Z_FeedItem_feed_guid_INDEX|feed,guid",
                              "FeedItem_MAIN|Z_FeedItem_feed_isDraft_pubDate_INDEX|feed,isDraft,pubDate",
                              "FeedItem_MAIN|Z_FeedItem_identifier_INDEX|identifier"}));
    }

    // A store written while both columns of a one-to-one pair were indexed opens with its rows and
    // without those indexes; indexes the store did not make stay, and lists still load by theirs.
    void indexesTheSchemaNoLongerHasAreDropped()
    {
        ManagedObjectID feedID;
        {
            auto context = mainContext();
            feedID = makeFeed(*context);
            QVERIFY(context->save());
        }
        m_store.reset();
        const QString path = storePath();
        // The first two are indexes as the store once made them. The third has the form of such a
        // name but lies on a table that is not an entity's, and the fourth has a name of another
        // form; both of these have to stay.
        for (const char* sql : {"CREATE INDEX Z_FeedItem_settings_INDEX ON FeedItem_MAIN (settings)",
                                "CREATE INDEX Z_ItemSettings_item_INDEX ON ItemSettings (item)",
                                "CREATE INDEX Z_Kept_INDEX ON Z_MODEL (Z_VERSION)",
                                "CREATE INDEX FeedItem_title_by_hand ON FeedItem_MAIN (title)"}) {
            // A CREATE INDEX gives no rows, so an empty result shows that it worked, while an
            // error would come as a row.
            QCOMPARE(queryRows(path, QLatin1String(sql)), QStringList());
        }
        reopen();
        const QString indexes = QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' AND (tbl_name LIKE "
            "'FeedItem%' OR tbl_name IN ('ItemSettings', 'Z_MODEL', 'Z_TRANSACTION')) ORDER BY name");
        // The two indexes on settings and item are gone, and those that the schema has, with the
        // two made by hand, are left.
        QCOMPARE(queryRows(path, indexes),
                 (QStringList{"FeedItem_title_by_hand", "Z_FeedItem_feed_INDEX", "Z_FeedItem_feed_guid_INDEX",
                              "Z_FeedItem_feed_isDraft_pubDate_INDEX", "Z_FeedItem_identifier_INDEX", "Z_Kept_INDEX",
                              "Z_TRANSACTION_TIMESTAMP_INDEX"}));
        auto context = mainContext();
        ManagedObject* feed = context->existingObjectWithID(feedID).value();
        const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
        QStringList titles;
        for (const ManagedObject* item : items) {
            const ManagedObject* settings = item->toOneObject(indexOf(item, "settings"));
            QVERIFY(settings);
            // Follows the pair in both directions, since either column had lost its index.
            QCOMPARE(settings->toOneObject(indexOf(settings, "item")), item);
            titles.append(item->value("title").toString());
        }
        QCOMPARE(titles, (QStringList{"c", "a", "b"}));
    }

    // An index whose columns lead another's of the same table is left out; of two alike, one stays.
    void coveredIndexesAreLeftOut_data()
    {
        QTest::addColumn<QString>("indexes");
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("prefix") << R"([["title"], ["title", "score"]])" << QStringList{"title,score"};
        QTest::newRow("prefix after") << R"([["title", "score"], ["title"]])" << QStringList{"title,score"};
        QTest::newRow("same") << R"([["score"], ["score"]])" << QStringList{"score"};
        QTest::newRow("other order") << R"([["score", "title"], ["title"]])" << QStringList{"score,title", "title"};
        // The rank is stored in the other table, so its index is cut to the title alone. That
        // leads the index over title and score and is therefore left out.
        QTest::newRow("apart column cut off")
            << R"([["title", "rank"], ["title", "score"]])" << QStringList{"title,score"};
    }

    void coveredIndexesAreLeftOut()
    {
        QFETCH(QString, indexes);
        QFETCH(QStringList, kept);
        const QString json =
            QStringLiteral(R"({"name": "Small", "version": 1, "entities": [{"name": "Item", "className": "Item",
                "indexes": %1, "attributes": [{"name": "title", "type": "string"},
                {"name": "score", "type": "integer64"}, {"name": "rank", "type": "integer64", "storedApart": true}]}]})")
                .arg(indexes);
        auto model = ManagedObjectModel::fromJson(json.toUtf8());
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        // Builds the schema without a store. The question is which indexes it plans, and no file
        // is needed for that.
        auto schema = StoreSchema::build(**model);
        QVERIFY(schema);
        QStringList columns;
        for (const StoreSchema::Index& index : schema->indexes()) {
            columns.append(index.columns.join(QLatin1Char(',')));
        }
        QCOMPARE(columns, kept);
    }

    // The column a list's members are found by keeps its own index beside a longer one led by it:
    // scanning a large feed's items in the longer index reads several times the pages.
    void listOwnerIndexStaysBesideLongerOne()
    {
        const QByteArray json = R"({"name": "Small", "version": 1, "entities": [
            {"name": "Feed", "className": "Feed", "relationships": [{"name": "items", "destination": "Item",
                "toMany": true, "ordered": true, "inverse": "feed", "deleteRule": "cascade"}]},
            {"name": "Item", "className": "Item", "indexes": [["feed", "title"]],
                "attributes": [{"name": "title", "type": "string"}],
                "relationships": [{"name": "feed", "destination": "Feed", "inverse": "items"}]}]})";
        auto model = ManagedObjectModel::fromJson(json);
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        auto schema = StoreSchema::build(**model);
        QVERIFY(schema);
        QList<QStringList> itemIndexes;
        // Puts the pair in front and the single one behind, whatever order the schema has them in.
        for (const StoreSchema::Index& index : schema->indexes()) {
            if (index.columns.size() == 2 && index.columns.last() == QLatin1String("title")) {
                itemIndexes.prepend(index.columns);
            } else if (index.columns.size() == 1) {
                itemIndexes.append(index.columns);
            }
        }
        QCOMPARE(itemIndexes.size(), 2);
        // The single column has to be the first of the pair. Comparing the two spares the test
        // from knowing what the column is called.
        QCOMPARE(itemIndexes.last(), QStringList{itemIndexes.first().first()});
    }

    // An index goes on the table of its first column, over the leading columns kept there.
    void indexesGoOnTheTableOfTheirColumns_data()
    {
        QTest::addColumn<QStringList>("columns");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("indexed");
        QTest::newRow("main columns") << QStringList{"title", "score"} << "Item_MAIN" << QStringList{"title", "score"};
        QTest::newRow("apart columns") << QStringList{"rank", "place"} << "Item_ORDER" << QStringList{"rank", "place"};
        // The columns are taken in order until one lies in the other table. Here it stops at rank,
        // so score is left out although it lies in the main table again.
        QTest::newRow("main, then apart")
            << QStringList{"title", "rank", "score"} << "Item_MAIN" << QStringList{"title"};
        QTest::newRow("apart, then main") << QStringList{"rank", "title"} << "Item_ORDER" << QStringList{"rank"};
    }

    void indexesGoOnTheTableOfTheirColumns()
    {
        QFETCH(QStringList, columns);
        QFETCH(QString, table);
        QFETCH(QStringList, indexed);
        const QString json =
            QStringLiteral(R"({"name": "Small", "version": 1, "entities": [{"name": "Item", "className": "Item",
                "indexes": [%1], "attributes": [{"name": "title", "type": "string"},
                {"name": "score", "type": "integer64"}, {"name": "rank", "type": "integer64", "storedApart": true},
                {"name": "place", "type": "double", "storedApart": true},
                {"name": "draft", "type": "boolean", "transient": true, "storedApart": true}]}]})")
                .arg(QString::fromLatin1(QJsonDocument(QJsonArray::fromStringList(columns)).toJson()));
        auto model = ManagedObjectModel::fromJson(json.toUtf8());
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        auto schema = StoreSchema::build(**model);
        QVERIFY(schema);
        const StoreSchema::Table* rows = schema->table((*model)->entityNamed("Item"));
        QVERIFY(rows && rows->hasSideTable());
        QCOMPARE(rows->mainName, QStringLiteral("Item_MAIN"));
        QCOMPARE(rows->sideName, QStringLiteral("Item_ORDER"));
        QStringList apart;
        for (const StoreSchema::Column& column : rows->columns) {
            if (column.apart) {
                apart.append(column.name);
            }
        }
        // A transient attribute marked apart is not stored at all.
        QCOMPARE(apart, (QStringList{"Z_OPT", "rank", "place"}));
        const QList<StoreSchema::Index>& indexes = schema->indexes();
        QCOMPARE(indexes.size(), 1);
        QCOMPARE(indexes.first().table, table);
        QCOMPARE(indexes.first().columns, indexed);
        // The store creates it on that table.
        const QString path = m_directory->filePath("Small.sqlite");
        const QString indexTables =
            QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type = 'index' AND name LIKE 'Z_Item_%'");
        auto store = PersistentStore::open(path, *model);
        QVERIFY(store);
        QCOMPARE(queryRows(path, indexTables), QStringList{table});
        // Closes the store, so the index can be dropped and the file opened anew.
        store->reset();
        // A store written before the model had the index gains it at its next open; a read-only
        // open leaves the file as it is.
        QCOMPARE(queryRows(path, QStringLiteral("DROP INDEX \"%1\"").arg(indexes.first().name)), QStringList{});
        PersistentStore::Options readOnly;
        readOnly.readOnly = true;
        // The store is dropped again at the end of the statement, as is the one below, so each
        // open is a new start.
        QVERIFY(PersistentStore::open(path, *model, readOnly));
        QCOMPARE(queryRows(path, indexTables), QStringList{});
        QVERIFY(PersistentStore::open(path, *model));
        QCOMPARE(queryRows(path, indexTables), QStringList{table});
    }

    // Reads through the view still go by key or index: no step of their plans scans a table.
    void readsOfSplitRowsUseKeys_data()
    {
        QTest::addColumn<QString>("query");
        QTest::newRow("by key") << "SELECT * FROM FeedItem t0 WHERE t0.Z_PK = 1";
        // The NULL in the list must not lead the planner away from the keys.
        QTest::newRow("by keys") << "SELECT * FROM FeedItem t0 WHERE t0.Z_PK IN (1, 2, NULL)";
        QTest::newRow("items of a feed") << "SELECT Z_PK, Z_ENT FROM FeedItem WHERE feed = 1 ORDER BY Z_POS_feed, Z_PK";
        QTest::newRow("item by feed and guid") << "SELECT Z_PK FROM FeedItem WHERE feed = 1 AND guid = 'g'";
        QTest::newRow("positions of a feed's items") << "SELECT Z_PK, Z_POS_feed FROM FeedItem WHERE feed = 1";
    }

    void readsOfSplitRowsUseKeys()
    {
        QFETCH(QString, query);
        const QStringList plan = queryRows(storePath(), "EXPLAIN QUERY PLAN " + query);
        QVERIFY(!plan.isEmpty());
        // SQLite writes SCAN for a step that goes through a table and SEARCH for one that uses a
        // key or an index. The check for an error keeps a query that does not compile from
        // passing.
        for (const QString& step : plan) {
            QVERIFY2(!step.contains("SCAN") && !step.startsWith("error"), qPrintable(plan.join('\n')));
        }
    }

    // A save writes the tables of the columns it changes: renumbering touches only the narrow
    // side table, a changed title also the main one, and a delete removes both rows.
    void saveWritesTheTablesOfItsColumns_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("mainWrites");
        QTest::addColumn<int>("sideWrites");
        constexpr int count = 300;
        QTest::newRow("renumber") << "renumber" << 0 << count;
        QTest::newRow("add on top and renumber") << "top" << 1 << count + 1;
        // A new title also writes the side table once for each row, since the row version is kept
        // there and moves on with every update.
        QTest::newRow("retitle") << "retitle" << count << count;
        QTest::newRow("retitle and renumber") << "both" << count << count;
        QTest::newRow("delete") << "delete" << 1 << 1;
    }

    void saveWritesTheTablesOfItsColumns()
    {
        QFETCH(QString, edit);
        QFETCH(int, mainWrites);
        QFETCH(int, sideWrites);
        auto context = mainContext();
        ManagedObject* feed = insert(*context, "Feed", {{"name", "Feed"}});
        const int itemsIndex = indexOf(feed, "items");
        for (int index = 0; index < 300; ++index) {
            feed->addToManyObject(itemsIndex,
                                  insert(*context, "FeedItem",
                                         {{"title", QStringLiteral("t%1").arg(index)}, {"itemOrder", qint64(index)}}));
        }
        QVERIFY(context->save());
        // Triggers count the writes in the file itself, each under the name of its table. They see
        // every row that is written, whichever connection does it, so they need no help from the
        // store.
        QString triggers = "CREATE TABLE WriteCount (name TEXT PRIMARY KEY, count INTEGER NOT NULL);"
                           "INSERT INTO WriteCount VALUES ('main', 0), ('side', 0);";
        // Six triggers, three for each table. They are made after the first save, so the inserts
        // of the 300 rows are not counted.
        for (const char* table : {"main", "side"}) {
            for (const char* operation : {"INSERT", "UPDATE", "DELETE"}) {
                triggers += QStringLiteral("CREATE TRIGGER count_%1_%2 AFTER %2 ON FeedItem_%3 BEGIN UPDATE WriteCount "
                                           "SET count = count + 1 WHERE name = '%1'; END;")
                                .arg(table, operation, QString(table) == "main" ? "MAIN" : "ORDER");
            }
        }
        sqlite3* database = nullptr;
        QCOMPARE(sqlite3_open(storePath().toUtf8().constData(), &database), SQLITE_OK);
        QCOMPARE(sqlite3_exec(database, triggers.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(database);

        QList<ManagedObject*> items = feed->toManyObjects(itemsIndex);
        if (edit == "top") {
            feed->insertToManyObject(itemsIndex, insert(*context, "FeedItem", {{"title", "new"}}), 0);
            // Read again, because the new item stands on top and every other one has moved by one.
            items = feed->toManyObjects(itemsIndex);
        }
        for (qsizetype index = 0; index < items.size(); ++index) {
            if (edit == "renumber" || edit == "both") {
                QVERIFY(items.at(index)->setValue("itemOrder", qint64(index + 1)));
            } else if (edit == "top") {
                // The new item gets 0, the old first one 1 and so on, so each of the 301 rows has
                // a new number to write. Its new position goes out in the same write.
                QVERIFY(items.at(index)->setValue("itemOrder", qint64(index)));
            }
            if (edit == "retitle" || edit == "both") {
                QVERIFY(items.at(index)->setValue("title", QStringLiteral("r%1").arg(index)));
            }
        }
        if (edit == "delete") {
            QVERIFY(context->deleteObject(items.at(items.size() / 2)));
        }
        QVERIFY(context->save());
        // Sorted by name, main comes first and side second, in the order of the expected pair.
        QCOMPARE(queryRows(storePath(), "SELECT count FROM WriteCount ORDER BY name"),
                 (QStringList{QString::number(mainWrites), QString::number(sideWrites)}));
        // No row lives in one table alone.
        QCOMPARE(queryRows(storePath(), "SELECT COUNT(*) FROM FeedItem_MAIN m LEFT JOIN FeedItem_ORDER s ON "
                                        "s.Z_PK = m.Z_PK WHERE s.Z_PK IS NULL UNION ALL SELECT COUNT(*) FROM "
                                        "FeedItem_ORDER s LEFT JOIN FeedItem_MAIN m ON m.Z_PK = s.Z_PK WHERE "
                                        "m.Z_PK IS NULL"),
                 (QStringList{"0", "0"}));

        // A fresh context reads the list, titles and numbers back.
        reopen();
        auto fresh = mainContext();
        // The object of the first context still tells what was saved, so it serves as the measure
        // for titles, order and numbers after the reopen.
        ManagedObject* reloaded = fresh->existingObjectWithID(feed->objectID()).value();
        const QList<ManagedObject*> reloadedItems = reloaded->toManyObjects(itemsIndex);
        QCOMPARE(titles(reloadedItems), titles(feed->toManyObjects(itemsIndex)));
        for (qsizetype index = 0; index < reloadedItems.size(); ++index) {
            QCOMPARE(reloadedItems.at(index)->value("itemOrder").toLongLong(),
                     feed->toManyObjects(itemsIndex).at(index)->value("itemOrder").toLongLong());
        }
    }

    // Two contexts change the same item: on a column kept apart, on a main column, or one of
    // each. The version check catches every pairing, and each merge policy keeps what it should.
    void conflictsOnSplitRows_data()
    {
        QTest::addColumn<QString>("theirKey");
        QTest::addColumn<QString>("myKey");
        QTest::addColumn<int>("policy");
        // Four pairings with three policies give twelve rows. With different keys, each of the two
        // saves may write another table, and the version in the side table has to link them.
        const QList<QPair<QString, QString>> pairings{
            {"itemOrder", "itemOrder"}, {"title", "itemOrder"}, {"itemOrder", "title"}, {"title", "title"}};
        const QList<QPair<MergePolicy, QString>> policies{{MergePolicy::Error, "error"},
                                                          {MergePolicy::ObjectTrump, "object trump"},
                                                          {MergePolicy::StoreTrump, "store trump"}};
        for (const auto& [theirs, mine] : pairings) {
            for (const auto& [policy, name] : policies) {
                QTest::addRow("%s then %s, %s", qPrintable(theirs), qPrintable(mine), qPrintable(name))
                    << theirs << mine << int(policy);
            }
        }
    }

    void conflictsOnSplitRows()
    {
        QFETCH(QString, theirKey);
        QFETCH(QString, myKey);
        QFETCH(int, policy);
        const QVariantMap theirValues{{"title", "theirs"}, {"itemOrder", qint64(2)}};
        const QVariantMap myValues{{"title", "mine"}, {"itemOrder", qint64(3)}};
        auto first = mainContext();
        ManagedObject* item = insert(*first, "FeedItem", {{"title", "start"}, {"itemOrder", qint64(1)}});
        QVERIFY(first->save());
        // The row version is read from the file: 1 after the insert and 2 after the other
        // context's save.
        const QString version =
            QStringLiteral("SELECT Z_OPT FROM FeedItem WHERE Z_PK = %1").arg(item->objectID().primaryKey());
        auto second = mainContext();
        QVERIFY(
            second->existingObjectWithID(item->objectID()).value()->setValue(theirKey, theirValues.value(theirKey)));
        // The first context is not told of this save and still goes by version 1.
        QVERIFY(second->save());

        first->setMergePolicy(static_cast<MergePolicy>(policy));
        QVERIFY(item->setValue(myKey, myValues.value(myKey)));
        auto saved = first->save();
        QVariantMap expected{{"title", "start"}, {"itemOrder", qint64(1)}};
        // The other context's value is in the store in any case. What the policy adds to it is put
        // in below.
        expected.insert(theirKey, theirValues.value(theirKey));
        switch (static_cast<MergePolicy>(policy)) {
        case MergePolicy::Error:
            QVERIFY(!saved);
            QCOMPARE(saved.error().code(), StoreError::MergeConflict);
            // The refused save must not have moved the version, or it would have written
            // something.
            QCOMPARE(queryRows(storePath(), version), QStringList{"2"});
            break;
        case MergePolicy::StoreTrump:
            QVERIFY(saved);
            // With different keys the edit made here touches nothing that the store changed, so it
            // is saved too. With the same key it gives way.
            if (myKey != theirKey) {
                expected.insert(myKey, myValues.value(myKey));
            }
            break;
        default:
            QVERIFY(saved);
            expected.insert(myKey, myValues.value(myKey));
            break;
        }
        const QString values =
            QStringLiteral("SELECT title, itemOrder FROM FeedItem WHERE Z_PK = %1").arg(item->objectID().primaryKey());
        QCOMPARE(queryRows(storePath(), values),
                 QStringList{expected.value("title").toString() + '|' + expected.value("itemOrder").toString()});
        if (saved) {
            // One step up for the save that went through, and with the one below to 4. Had the
            // context kept the old number, its next save would end in a conflict.
            QCOMPARE(queryRows(storePath(), version), QStringList{"3"});
            // The context holds the new version: its next save passes the check.
            QVERIFY(item->setValue("title", "later"));
            QVERIFY(item->setValue("itemOrder", qint64(9)));
            QVERIFY(first->save());
            QCOMPARE(queryRows(storePath(), version), QStringList{"4"});
            QCOMPARE(queryRows(storePath(), values), QStringList{"later|9"});
        }
    }

    // Fetches and counts filtered and sorted by columns kept apart, of the fetched entity and of
    // one reached through a to-one (whose split rows are joined table by table).
    void fetchesThroughSplitRows_data()
    {
        // A minus in front of a key asks for falling order. Where no order is asked for, the names
        // are sorted before the comparison, since the store may give them in any order.
        QTest::addColumn<QString>("entity");
        QTest::addColumn<Predicate>("predicate");
        QTest::addColumn<QStringList>("sort");
        QTest::addColumn<QStringList>("expected");
        const Predicate all = Predicate::truePredicate();
        QTest::newRow("item order, descending")
            << "FeedItem" << all << QStringList{"-itemOrder"} << QStringList{"d", "b", "a", "c"};
        QTest::newRow("item order range") << "FeedItem"
                                          << (Predicate::compare("itemOrder", Predicate::Operator::GreaterOrEqual, 1) &&
                                              Predicate::compare("itemOrder", Predicate::Operator::LessOrEqual, 2))
                                          << QStringList{"title"} << QStringList{"a", "b"};
        QTest::newRow("feed by name, in item order") << "FeedItem" << Predicate::equal("feed.name", "Feed")
                                                     << QStringList{"itemOrder"} << QStringList{"c", "a", "b"};
        QTest::newRow("feed by its index")
            << "FeedItem" << Predicate::equal("feed.index", 5) << QStringList{} << QStringList{"d"};
        QTest::newRow("sorted by the feed's index")
            << "FeedItem" << all << QStringList{"-feed.index", "itemOrder"} << QStringList{"d", "c", "a", "b"};
        QTest::newRow("settings by their item's order")
            << "ItemSettings" << Predicate::equal("item.itemOrder", 1) << QStringList{} << QStringList{"a"};
        // The settings object that belongs to no item: its order number is nil, and the comparison
        // with nil has to find it, although there is no row to join.
        QTest::newRow("settings of no item")
            << "ItemSettings" << Predicate::equal("item.itemOrder", QVariant()) << QStringList{} << QStringList{"-"};
        QTest::newRow("settings of items of a feed by index")
            << "ItemSettings"
            << (Predicate::equal("item.feed.index", 0) &&
                Predicate::compare("item.itemOrder", Predicate::Operator::Greater, 0))
            << QStringList{"item.itemOrder"} << QStringList{"a", "b"};
    }

    void fetchesThroughSplitRows()
    {
        QFETCH(QString, entity);
        QFETCH(Predicate, predicate);
        QFETCH(QStringList, sort);
        QFETCH(QStringList, expected);
        {
            auto context = mainContext();
            makeFeed(*context);
            // The second feed has index 5 and the first keeps 0, so a filter or an order by the
            // feed's index tells their items apart.
            ManagedObject* other = insert(*context, "Feed", {{"name", "Other"}, {"index", 5}});
            ManagedObject* item = insert(*context, "FeedItem", {{"title", "d"}, {"itemOrder", qint64(7)}});
            item->setToOneObject(indexOf(item, "feed"), other);
            // A fourth settings object without an item, for the rows that look over a to-one that
            // leads nowhere.
            insert(*context, "ItemSettings");
            QVERIFY(context->save());
        }
        reopen();
        auto context = mainContext();
        FetchRequest request(entity);
        request.setPredicate(predicate);
        QList<SortDescriptor> descriptors;
        for (const QString& key : std::as_const(sort)) {
            descriptors.append({key.startsWith('-') ? key.mid(1) : key, !key.startsWith('-')});
        }
        request.setSortDescriptors(descriptors);
        const auto fetched = context->fetch(request);
        QVERIFY2(fetched, qPrintable(fetched ? QString() : fetched.error().debugDescription()));
        QStringList names;
        for (ManagedObject* object : *fetched) {
            if (entity == "FeedItem") {
                names.append(object->value("title").toString());
            } else {
                const ManagedObject* owner = object->toOneObject(indexOf(object, "item"));
                // Settings have no name of their own and go by the title of their item, or by a
                // minus if they have none.
                names.append(owner ? owner->value("title").toString() : QStringLiteral("-"));
            }
        }
        if (sort.isEmpty()) {
            names.sort();
        }
        QCOMPARE(names, expected);
        // The count goes through the same joins. A join that doubled a row or lost one would show
        // here even if the fetch put it right.
        QCOMPARE(context->count(request).value(), expected.size());
    }

    // A library written before the folded search columns gains them when it is opened: every item
    // is kept, the columns hold the folded texts (nil stays nil), and insensitive searches over
    // them answer as in memory.
    void olderLibrariesGainFoldedSearchColumns()
    {
        const QString path = m_directory->filePath(QStringLiteral("Unfolded.sqlite"));
        const QString rows = "SELECT Z_PK, Z_ENT, Z_OPT, title, author, descriptionText, itemOrder, Z_POS_feed "
                             "FROM FeedItem ORDER BY Z_PK";
        const QString folded = "SELECT title, Z_FOLD_title, author, Z_FOLD_author, descriptionText, "
                               "Z_FOLD_descriptionText FROM FeedItem ORDER BY Z_PK";
        {
            // The same library model with no folded columns at all, and with a lower version, so
            // the later open has to migrate.
            auto oldModel = ManagedObjectModel::fromJson(libraryModelJson(true, 2, false));
            QVERIFY2(oldModel, qPrintable(oldModel ? QString() : oldModel.error().debugDescription()));
            auto store = PersistentStore::open(path, *oldModel);
            QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(*store);
            ManagedObject* feed = insert(context, "Feed", {{"name", "Feed"}});
            // Five titles over 40 items, so each occurs 8 times: one with accents, one in
            // full-width letters, nil, an empty text, and one with a percent sign.
            const QVariantList names{"Café Müller", "ＷＩＤＥ ｆｏｒｍｓ", QVariant(), "", "100% sure"};
            for (int index = 0; index < 40; ++index) {
                QVariantMap values{{"title", names.at(index % names.size())}, {"itemOrder", qint64(index)}};
                // Every third item has an author, 14 in all. Every second one has a description,
                // so 20 have none.
                if (index % 3 == 0) {
                    values.insert("author", QStringLiteral("Ｅditor %1").arg(index));
                }
                values.insert("descriptionText", index % 2 ? QVariant("Lighthouse keeper") : QVariant());
                feed->addToManyObject(indexOf(feed, "items"), insert(context, "FeedItem", values));
            }
            QVERIFY(context.save());
        }
        // Before the migration the folded columns do not exist, so the query itself fails and
        // gives its error as the first row.
        QVERIFY(queryRows(path, folded).constFirst().startsWith("error: "));
        const QStringList before = queryRows(path, rows);
        QCOMPARE(before.size(), 40);

        auto newModel = ManagedObjectModel::fromJson(libraryModelJson(true, 3));
        QVERIFY(newModel);
        auto store = PersistentStore::open(path, *newModel);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        // The rows are the same as before down to the version, so the filling of the new columns
        // did not count as an edit.
        QCOMPARE(queryRows(path, rows), before);
        for (const QString& row : queryRows(path, folded)) {
            const QStringList values = row.split(QLatin1Char('|'));
            QCOMPARE(values.size(), 6);
            // The columns come in pairs, the text and its folded form. nil has to stay nil and
            // must not become an empty text, which would match a search for one.
            for (int column = 0; column < values.size(); column += 2) {
                const QString expected = values.at(column) == QLatin1String("NULL")
                                             ? values.at(column)
                                             : StoreValue::foldForSearch(values.at(column));
                QCOMPARE(values.at(column + 1), expected);
            }
        }
        QCOMPARE(queryRows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'Z_FeedItem_Z_FOLD_INDEX'"),
                 QStringList{"1"});

        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(*store);
        const int cd = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        // Both words of the first search occur in a title, but not in this order, so it finds
        // none. The percent sign is an ordinary character here and finds its 8. The search for an
        // empty text finds the 8 empty ones and not the 8 that are nil. The last one is a
        // negation, and the 20 items without a description count as matches.
        const QList<std::pair<Predicate, int>> searches{
            {Predicate::compare("title", Predicate::Operator::Contains, "MULLER cafe", cd), 0},
            {Predicate::compare("title", Predicate::Operator::Contains, "CAFÉ", cd), 8},
            {Predicate::compare("title", Predicate::Operator::Contains, "wide", cd), 8},
            {Predicate::compare("title", Predicate::Operator::Contains, "%", cd), 8},
            {Predicate::equal("title", "", cd), 8},
            {Predicate::compare("author", Predicate::Operator::BeginsWith, "EDITOR", cd), 14},
            {!Predicate::compare("descriptionText", Predicate::Operator::Contains, "lighthouse", cd), 20},
        };
        const QList<ManagedObject*> all = context.fetch(FetchRequest("FeedItem")).value();
        for (const auto& [predicate, expected] : searches) {
            FetchRequest request("FeedItem");
            request.setPredicate(predicate);
            QCOMPARE(context.fetch(request).value().size(), expected);
            // The same condition asked of each object in memory. The two ways must not give
            // different answers, since pending changes are judged in memory.
            QCOMPARE(
                std::count_if(all.cbegin(), all.cend(), [&](ManagedObject* item) { return predicate.evaluate(*item); }),
                expected);
        }
        // Later saves keep the columns: a renamed item is found by its new title only.
        QVERIFY(all.at(1)->setValue("title", "Ｎｅｗ ｎａｍｅ"));
        QVERIFY(context.save());
        QCOMPARE(queryRows(path, "SELECT Z_FOLD_title FROM FeedItem WHERE Z_PK = " +
                                     QString::number(all.at(1)->objectID().primaryKey())),
                 QStringList{"new name"});
    }

    // A library of the version before folder and feed names and channel texts had folded columns
    // opens with the application's model: every row kept, the new columns filled (nil stays nil),
    // and Like and contains look-ups over names and channel titles answer as in memory.
    void olderLibrariesGainFoldedNameColumns()
    {
        const QString path = m_directory->filePath(QStringLiteral("Names.sqlite"));
        const QString folderRows = "SELECT Z_PK, Z_ENT, Z_OPT, name FROM FolderItem ORDER BY Z_PK";
        const QString channelRows = "SELECT Z_PK, Z_OPT, title, descriptionText, feed FROM FeedChannelAttributes "
                                    "ORDER BY Z_PK";
        const QString folded = "SELECT name, Z_FOLD_name FROM FolderItem ORDER BY Z_PK";
        const QString foldedChannels = "SELECT title, Z_FOLD_title, descriptionText, Z_FOLD_descriptionText "
                                       "FROM FeedChannelAttributes ORDER BY Z_PK";
        {
            auto oldModel = ManagedObjectModel::fromJson(libraryModelJsonBeforeNameFolds());
            QVERIFY2(oldModel, qPrintable(oldModel ? QString() : oldModel.error().debugDescription()));
            auto store = PersistentStore::open(path, *oldModel);
            QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(*store);
            // Two names begin with the city, one with the umlaut and one in capitals, one ends
            // with it, and there are a nil, an empty one and a stranger.
            const QVariantList names{"Zürich Daily", "ZURICH weekly", "100% Zürich", QVariant(), "", "Bern"};
            for (int index = 0; index < names.size(); ++index) {
                insert(context, "Folder", {{"name", names.at(index)}, {"index", index}});
                // Only every second feed has a name of its own: one of the city names, a nil and
                // the stranger. All six channels have the titles.
                ManagedObject* feed = insert(context, "Feed", {{"name", index % 2 ? names.at(index) : QVariant()}});
                ManagedObject* channel =
                    insert(context, "FeedChannelAttributes",
                           {{"title", names.at(index)},
                            {"descriptionText", index % 3 ? QVariant() : QVariant("Ｎｅｗｓ from Zürich")}});
                feed->setToOneObject(indexOf(feed, "channel"), channel);
            }
            QVERIFY(context.save());
        }
        QVERIFY(queryRows(path, folded).constFirst().startsWith("error: "));
        // Folders and feeds are rows of one table, so there are 12 of them, beside 6 channels.
        const QStringList foldersBefore = queryRows(path, folderRows);
        const QStringList channelsBefore = queryRows(path, channelRows);
        QCOMPARE(foldersBefore.size(), 12);
        QCOMPARE(channelsBefore.size(), 6);

        auto model =
            ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json"));
        QVERIFY(model);
        // The number is written down here on purpose: a new version of the model makes this line
        // fail and brings the reader to this test.
        QCOMPARE((*model)->version(), 6);
        auto store = PersistentStore::open(path, *model);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        QCOMPARE(PersistentStore::metadataForStoreAtPath(path)->value(PersistentStore::ModelVersionKey).toInt(), 6);
        QCOMPARE(queryRows(path, folderRows), foldersBefore);
        QCOMPARE(queryRows(path, channelRows), channelsBefore);
        // Goes by pairs of columns, as many as the row has, so the same loop serves for the names
        // and for the channels with their two texts.
        for (const QString& query : {folded, foldedChannels}) {
            for (const QString& row : queryRows(path, query)) {
                const QStringList values = row.split(QLatin1Char('|'));
                for (int column = 0; column < values.size(); column += 2) {
                    const QString expected = values.at(column) == QLatin1String("NULL")
                                                 ? values.at(column)
                                                 : StoreValue::foldForSearch(values.at(column));
                    QCOMPARE(values.at(column + 1), expected);
                }
            }
        }
        QCOMPARE(queryRows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('Z_FolderItem_Z_FOLD_INDEX', "
                                 "'Z_FeedChannelAttributes_Z_FOLD_INDEX')"),
                 QStringList{"2"});

        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(*store);
        const int cd = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        // A star stands for any run of characters and a question mark for one, while the percent
        // sign stands for itself. The pattern without a star finds the empty name only, not the
        // nil one. The look-ups over the channel go from the feed to another table, where the 2
        // titles that begin with the city are found.
        const QList<std::tuple<QString, Predicate, int>> searches{
            {"Folder", Predicate::compare("name", Predicate::Operator::Like, "zurich*", cd), 2},
            {"Folder", Predicate::compare("name", Predicate::Operator::Like, "*zürich*", cd), 3},
            {"Folder", Predicate::compare("name", Predicate::Operator::Like, "100%*", cd), 1},
            {"Folder", Predicate::compare("name", Predicate::Operator::Like, "", cd), 1},
            {"Feed", Predicate::compare("name", Predicate::Operator::Like, "z?rich*", cd), 1},
            {"Feed", Predicate::compare("channel.title", Predicate::Operator::Like, "z?rich*", cd), 2},
            {"Feed", Predicate::compare("channel.descriptionText", Predicate::Operator::Contains, "news", cd), 2},
            {"FeedChannelAttributes", Predicate::compare("title", Predicate::Operator::EndsWith, "ZURICH", cd), 1},
        };
        for (const auto& [entity, predicate, expected] : searches) {
            FetchRequest request(entity);
            request.setPredicate(predicate);
            QCOMPARE(context.fetch(request).value().size(), expected);
            const QList<ManagedObject*> all = context.fetch(FetchRequest(entity)).value();
            QCOMPARE(std::count_if(all.cbegin(), all.cend(),
                                   [&](ManagedObject* object) { return predicate.evaluate(*object); }),
                     expected);
        }
        // Later saves keep the new columns.
        FetchRequest bern("Folder");
        // A plain comparison without any folding, for the one folder of this name.
        bern.setPredicate(Predicate::equal("name", "Bern"));
        ManagedObject* folder = context.fetch(bern).value().constFirst();
        QVERIFY(folder->setValue("name", "Génève"));
        QVERIFY(context.save());
        QCOMPARE(queryRows(path, "SELECT Z_FOLD_name FROM FolderItem WHERE Z_PK = " +
                                     QString::number(folder->objectID().primaryKey())),
                 QStringList{"geneve"});
    }

    // Stores of the library migrate between layouts with every row, order value, position and
    // row version kept: from one wide table per root, from split rows to a later model, and
    // back to a wide table where nothing is stored apart any more.
    // A library whose absent source names were stored as empty texts (before the model kept an
    // empty source name as nil) opens with every such text nil again, its folded copy too; other
    // empty texts stay; the open after it looks at no row. From then on an empty source name and
    // any null text are stored as nil.
    void emptyTextsTheModelKeepsAsNilAreMendedAtOpen()
    {
        const QString path = m_directory->filePath(QStringLiteral("EmptyTexts.sqlite"));
        const QString rows = "SELECT title, sourceName, Z_FOLD_sourceName, author FROM FeedItem ORDER BY Z_PK";
        {
            // The model of before: the same version 4, but with no mark that an empty text counts
            // as absent. So the difference between the two models is the mark alone.
            auto before = ManagedObjectModel::fromJson(libraryModelJson(true, 4, true, {}, false));
            QVERIFY(before);
            auto store = PersistentStore::open(path, *before);
            QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(*store);
            ManagedObject* feed = insert(context, "Feed", {{"name", "Feed"}});
            // An empty source name beside an empty author, a real source name, and an item with
            // neither. The author has no such mark and shows what has to be left alone.
            const QList<QVariantMap> items{{{"title", "Emptied"}, {"sourceName", ""}, {"author", ""}},
                                           {{"title", "Named"}, {"sourceName", "Origin"}},
                                           {{"title", "Absent"}}};
            for (const QVariantMap& values : items) {
                feed->addToManyObject(indexOf(feed, "items"), insert(context, "FeedItem", values));
            }
            QVERIFY(context.save());
        }
        // The first row ends with three empty texts: the source name, its folded form and the
        // author. Here the empty texts are still stored as they were given.
        QCOMPARE(queryRows(path, rows),
                 (QStringList{"Emptied|||", "Named|Origin|origin|NULL", "Absent|NULL|NULL|NULL"}));

        // The version is the same as before, so the mending cannot depend on a migration from one
        // version to the next.
        auto model = ManagedObjectModel::fromJson(libraryModelJson(true, 4));
        QVERIFY(model);
        QVERIFY((*model)->entityNamed("FeedItem")->attributeNamed("sourceName")->isEmptyTextAbsent());
        {
            auto store = PersistentStore::open(path, *model);
            QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        }
        QCOMPARE(queryRows(path, rows),
                 (QStringList{"Emptied|NULL|NULL|", "Named|Origin|origin|NULL", "Absent|NULL|NULL|NULL"}));

        // Mended once: an empty text written behind the store's back stays through the next open.
        QVERIFY(queryRows(path, "UPDATE FeedItem_MAIN SET sourceName = '' WHERE title = 'Absent'").isEmpty());
        auto store = PersistentStore::open(path, *model);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        QCOMPARE(queryRows(path, "SELECT sourceName FROM FeedItem WHERE title = 'Absent'"), QStringList{""});

        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(*store);
        FetchRequest request("FeedItem");
        request.setSortDescriptors({{"title", true}});
        const QList<ManagedObject*> fetched = context.fetch(request).value();
        QCOMPARE(titles(fetched), (QStringList{"Absent", "Emptied", "Named"}));
        // Four ways to set an absent text: an empty source name, a null author, an empty author
        // and a null source name. Just the third is kept as an empty text; the others become nil.
        QVERIFY(fetched.at(0)->setValue("sourceName", QStringLiteral("")));
        QVERIFY(fetched.at(1)->setValue("author", QString()));
        QVERIFY(fetched.at(2)->setValue("author", QStringLiteral("")));
        QVERIFY(fetched.at(2)->setValue("sourceName", QString()));
        QVERIFY(context.save());
        // The rows come in the order of their keys here and not by title, so the first one is
        // "Emptied".
        QCOMPARE(queryRows(path, rows),
                 (QStringList{"Emptied|NULL|NULL|NULL", "Named|NULL|NULL|", "Absent|NULL|NULL|NULL"}));
    }

    void libraryStoresMigrateBetweenLayouts_data()
    {
        // The two flags say whether each model keeps some attributes in a side table, and the
        // layout lists the tables and views expected after the migration.
        QTest::addColumn<bool>("oldApart");
        QTest::addColumn<int>("oldVersion");
        QTest::addColumn<bool>("newApart");
        QTest::addColumn<int>("newVersion");
        QTest::addColumn<QStringList>("layout");
        const QStringList split{"FeedItem|view",   "FeedItem_MAIN|table",   "FeedItem_ORDER|table",
                                "FolderItem|view", "FolderItem_MAIN|table", "FolderItem_ORDER|table"};
        QTest::newRow("wide tables to split rows") << false << 1 << true << 2 << split;
        QTest::newRow("split rows to a later model") << true << 2 << true << 3 << split;
        QTest::newRow("nothing apart any more")
            << true << 2 << false << 3
            << QStringList{"FeedItem|view", "FeedItem_MAIN|table", "FeedItem_ORDER|table", "FolderItem|table"};
    }

    void libraryStoresMigrateBetweenLayouts()
    {
        QFETCH(bool, oldApart);
        QFETCH(int, oldVersion);
        QFETCH(bool, newApart);
        QFETCH(int, newVersion);
        QFETCH(QStringList, layout);
        const QString path = m_directory->filePath(QStringLiteral("Library.sqlite"));
        auto oldModel = ManagedObjectModel::fromJson(libraryModelJson(oldApart, oldVersion));
        QVERIFY2(oldModel, qPrintable(oldModel ? QString() : oldModel.error().debugDescription()));
        ManagedObjectID feedID;
        {
            auto store = PersistentStore::open(path, *oldModel);
            QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(*store);
            ManagedObject* feed = insert(context, "Feed", {{"name", "Feed"}, {"index", 4}});
            insert(context, "Feed", {{"name", "Other"}, {"index", 2}});
            // Taken along as an ID, because the context and the store of this block are closed
            // before the file is opened with the other model.
            feedID = feed->objectID();
            const int itemsIndex = indexOf(feed, "items");
            for (int index = 0; index < 30; ++index) {
                feed->addToManyObject(
                    itemsIndex, insert(context, "FeedItem",
                                       {{"title", QStringLiteral("t%1").arg(index)}, {"itemOrder", qint64(index)}}));
            }
            QVERIFY(context.save());
            // Versions and positions of several kinds: renumbered, retitled, moved.
            const QList<ManagedObject*> items = feed->toManyObjects(itemsIndex);
            // The items get different versions: those not touched stay at 1, the edited ones go to
            // 2, and item 3 is saved once more and reaches 3.
            for (int index = 0; index < 30; index += 3) {
                QVERIFY(items.at(index)->setValue("itemOrder", qint64(100 + index)));
            }
            QVERIFY(items.at(1)->setValue("title", "retitled"));
            feed->insertToManyObject(itemsIndex, items.last(), 0);
            QVERIFY(context.save());
            QVERIFY(items.at(3)->setValue("itemOrder", qint64(7)));
            QVERIFY(context.save());
        }
        const QString itemRows = "SELECT Z_PK, Z_ENT, Z_OPT, itemOrder, feed, Z_POS_feed, title FROM FeedItem "
                                 "ORDER BY Z_PK";
        const QString folderRows = "SELECT Z_PK, Z_ENT, Z_OPT, \"index\", name FROM FolderItem ORDER BY Z_PK";
        // Read through the same names before and after, whether a table or a view stands behind
        // them, so the two results can be compared directly.
        const QStringList itemsBefore = queryRows(path, itemRows);
        const QStringList foldersBefore = queryRows(path, folderRows);
        QCOMPARE(itemsBefore.size(), 30);
        QVERIFY(itemsBefore.join(';').contains("|3|"));

        auto newModel = ManagedObjectModel::fromJson(libraryModelJson(newApart, newVersion));
        QVERIFY(newModel);
        auto store = PersistentStore::open(path, *newModel);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        QCOMPARE(queryRows(path, "SELECT name, type FROM sqlite_master WHERE (name LIKE 'FeedItem%' OR name LIKE "
                                 "'FolderItem%') AND type IN ('table', 'view') ORDER BY name"),
                 layout);
        // No table of the migration may be left over once it is done.
        QCOMPARE(queryRows(path, "SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'Z_MIGRATE_%'"), QStringList{"0"});
        QCOMPARE(queryRows(path, itemRows), itemsBefore);
        QCOMPARE(queryRows(path, folderRows), foldersBefore);
        QCOMPARE(queryRows(path, "SELECT COUNT(*) FROM FeedItem_ORDER"), QStringList{"30"});

        // The migrated rows are read and saved as usual, versions checked.
        QStringList expected;
        {
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(*store);
            // The same row, as an object of the newer model.
            feedID = ManagedObjectID(feedID.storeIdentifier(), (*newModel)->entityNamed("Feed"), feedID.primaryKey());
            ManagedObject* feed = context.existingObjectWithID(feedID).value();
            const QList<ManagedObject*> items = feed->toManyObjects(indexOf(feed, "items"));
            QCOMPARE(items.size(), 30);
            // The last item was moved to the top, so the former first one is now second, with the
            // number 100 that it got.
            QCOMPARE(items.first()->value("title").toString(), QStringLiteral("t29"));
            QCOMPARE(items.at(1)->value("itemOrder").toLongLong(), 100);
            // The item's number and title go to different tables and its place changes as well, so
            // this save writes everything that the migration has moved.
            QVERIFY(items.at(4)->setValue("itemOrder", qint64(-1)));
            QVERIFY(items.at(4)->setValue("title", "edited"));
            feed->insertToManyObject(indexOf(feed, "items"), items.at(4), 0);
            QVERIFY(context.save());
            expected = titles(feed->toManyObjects(indexOf(feed, "items")));
        }
        // The context of the block above is gone, so the file is closed here and what follows
        // comes from the disk.
        store->reset();
        store = PersistentStore::open(path, *newModel);
        QVERIFY(store);
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(*store);
        ManagedObject* feed = context.existingObjectWithID(feedID).value();
        QCOMPARE(titles(feed->toManyObjects(indexOf(feed, "items"))), expected);
        QCOMPARE(feed->toManyObjects(indexOf(feed, "items")).first()->value("itemOrder").toLongLong(), -1);
    }

    // Blocks of several sizes made and freed on several threads at once (a block freed on another
    // thread than its maker's too) never overlap, keep what was written into them, and the slabs
    // emptied on the way are reused or handed back without losing a live block.
    void objectPoolKeepsBlocksApartAcrossThreads()
    {
        constexpr int Threads = 4;
        constexpr int Blocks = 20000;
        // All sizes are multiples of eight bytes, so a block is filled by its 64-bit words to the
        // last byte.
        const QList<std::size_t> sizes{8, 104, 112, 136, 1024, 4096};
        struct Block {
            quint64* memory;
            std::size_t size;
            quint64 stamp;
        };
        // One list for each thread, all of them made beforehand. A thread appends to its own and
        // leaves the outer list as it is, so no lock is needed.
        QList<QList<Block>> made(Threads);
        // Writes the stamp plus the number of the word into each word. Two blocks that overlap
        // would write different values to the same place, and the one that wrote first would be
        // found damaged.
        auto fill = [](const Block& block) {
            for (std::size_t word = 0; word < block.size / sizeof(quint64); ++word) {
                block.memory[word] = block.stamp + word;
            }
        };
        auto intact = [](const Block& block) {
            for (std::size_t word = 0; word < block.size / sizeof(quint64); ++word) {
                if (block.memory[word] != block.stamp + word) {
                    return false;
                }
            }
            return true;
        };
        // Waits for every thread before it returns, so the work may refer to local variables of
        // the test, and the lists can be read afterwards without a lock.
        auto runOnThreads = [](const std::function<void(int)>& work) {
            QList<QThread*> threads;
            for (int index = 0; index < Threads; ++index) {
                threads.append(QThread::create([&work, index] { work(index); }));
                threads.last()->start();
            }
            for (QThread* thread : threads) {
                thread->wait();
                delete thread;
            }
        };
        runOnThreads([&](int thread) {
            for (int index = 0; index < Blocks; ++index) {
                const std::size_t size = sizes.at(index % sizes.size());
                // The stamp has the number of the thread in its upper bits and that of the block
                // below, so no two blocks begin with the same value.
                Block block{static_cast<quint64*>(ObjectPool::allocate(size)), size,
                            (quint64(thread) << 40) | (quint64(index) << 8)};
                fill(block);
                made[thread].append(block);
                // Every third block goes again at once: its slot is reused by a later one.
                if (index % 3 == 0) {
                    // The size has to be given back with the memory, and it has to be the size
                    // that was asked for. With six sizes in turn, every third block is one of 8 or
                    // 136 bytes.
                    ObjectPool::deallocate(block.memory, block.size);
                    made[thread].removeLast();
                }
            }
        });
        // Checked once all threads are done, so damage by a block made later on another thread is
        // found too.
        for (const QList<Block>& blocks : std::as_const(made)) {
            for (const Block& block : blocks) {
                QVERIFY(intact(block));
            }
        }
        // Each thread frees the blocks its neighbour made.
        runOnThreads([&](int thread) {
            // Each list is read by exactly one thread: thread 0 frees those of thread 1, and the
            // last one those of thread 0.
            for (const Block& block : std::as_const(made[(thread + 1) % Threads])) {
                ObjectPool::deallocate(block.memory, block.size);
            }
        });
        // Made again after the slabs went: still apart.
        QList<Block> again;
        // The same sizes again on the main thread, all kept at once, so memory that was given out
        // twice would show in the first loop below.
        for (int index = 0; index < Blocks; ++index) {
            const std::size_t size = sizes.at(index % sizes.size());
            again.append(Block{static_cast<quint64*>(ObjectPool::allocate(size)), size, quint64(index) << 8});
            fill(again.last());
        }
        for (const Block& block : std::as_const(again)) {
            QVERIFY(intact(block));
            ObjectPool::deallocate(block.memory, block.size);
        }
    }

    void rowLoopEndsWithTheRowsTheVisitorOrAFailedStep_data()
    {
        // Three ways for the loop to end: no more rows, a visitor that has had enough, and a step
        // that fails. Only the last one is an error, and the rows seen before it still count as
        // seen.
        QTest::addColumn<QString>("sql");
        // Rows the visitor takes before it stops; -1: all of them.
        QTest::addColumn<int>("stopAfter");
        QTest::addColumn<QList<qint64>>("visited");
        QTest::addColumn<bool>("succeeds");
        const QString rows = QStringLiteral("SELECT column1 FROM (VALUES (1), (2), (3))");
        QTest::newRow("every row") << rows << -1 << QList<qint64>{1, 2, 3} << true;
        QTest::newRow("stopped by the visitor") << rows << 2 << QList<qint64>{1, 2} << true;
        // The absolute value of the smallest integer overflows: the third step fails.
        QTest::newRow("failed step") << QStringLiteral("SELECT CASE WHEN column1 < 3 THEN column1 ELSE "
                                                       "abs(column1 - 3 - 9223372036854775807 - 1) END "
                                                       "FROM (VALUES (1), (2), (3), (4))")
                                     << -1 << QList<qint64>{1, 2} << false;
    }

    void rowLoopEndsWithTheRowsTheVisitorOrAFailedStep()
    {
        QFETCH(QString, sql);
        QFETCH(int, stopAfter);
        QFETCH(QList<qint64>, visited);
        QFETCH(bool, succeeds);
        auto database = SqliteDatabase::open(m_directory->filePath(QStringLiteral("rows.sqlite")), false);
        QVERIFY(database);
        auto statement = (*database)->prepare(sql);
        QVERIFY(statement);
        QList<qint64> seen;
        // The visitor says whether it wants to go on. With a limit of 2 it goes on after the first
        // row and stops with the second, which it has taken already.
        auto looped = statement->forEachRow([&](const SqliteStatement& row) {
            seen.append(row.int64(0));
            return stopAfter < 0 || seen.size() < stopAfter;
        });
        // The loop reports its outcome apart from the rows, so a caller can tell a list that ended
        // from one that broke off.
        QCOMPARE(looped.has_value(), succeeds);
        QCOMPARE(seen, visited);
        // Reset, the statement starts from its first row again.
        statement->reset();
        QList<qint64> first;
        // Runs the same statement once more and takes one row, which also has to work after a run
        // that failed or was stopped halfway.
        QVERIFY(statement->forEachRow([&](const SqliteStatement& row) {
            first.append(row.int64(0));
            return false;
        }));
        QCOMPARE(first, QList<qint64>{1});
    }
};

// Starts the tests with a QCoreApplication and no window system. The event loop that comes with it
// is what processEvents() and the timed wait use. The class is declared in a source file, so its
// generated meta-object code has to be included after it.
QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"

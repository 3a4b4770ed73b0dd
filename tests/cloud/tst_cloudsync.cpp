// Library objects as records: mapping, the change journal, the change manager and the upload;
// absent values through both backends.

#include "../platform/cloudkit/PostgresTestServer.h"
#include "TestServers.h"

#include "cloud/CloudModelMetadata.h"
#include "cloud/CloudRecordMapping.h"
#include "cloud/CloudRecordMerging.h"
#include "cloud/CloudRetryPolicy.h"
#include "cloud/NVLCloudDatabaseManager.h"
#include "cloud/NVLFetchRecordChangesOperation.h"
#include "cloud/NVLLibraryChangeManager.h"
#include "cloud/NVLModifyCloudRecordsOperation.h"
#include "cloud/NVLStoreFullLibraryOperation.h"
#include "cloud/RecordUpload.h"
#include "library/NVLLibraryManager.h"
#include "model/NVLLibrary.h"
#include "model/NVLLibraryObject.h"
#include "model/changes/NVLLibraryChangeRecord.h"
#include "model/changes/NVLLibraryChangeSet.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/generated/NivoloEntityTable.h"
#include "platform/cloudkit/FaultInjectingCloudDatabase.h"
#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/foundation/ManualClock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/store/AttributeDescription.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/StoreValue.h"

#include <QDataStream>
#include <QIODevice>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrl>

#include <numeric>

using namespace nvl;
using namespace nvl::cloud;

namespace {

// The context is declared after the store, so it is destroyed first, while this struct still holds
// the store it works on. The unique_ptr makes the struct move-only; helpers return it by value and
// tests keep it in a local for as long as they use objects from its context.
struct Library {
    std::shared_ptr<PersistentStore> store;
    std::unique_ptr<ManagedObjectContext> context;
};

// Failure ends the whole test program through qFatal, because most callers are helpers or lambdas
// in which a QVERIFY could not stop the test itself. T only matters to callers that need setters
// of a subclass, such as insert<NVLLibrary>; the others work through key names and the base type.
template <class T = NVLLibraryObject>
T* insert(ManagedObjectContext& context, const QString& entityName)
{
    auto* object = context.insertNewObject<T>(entityName);
    if (!object) {
        qFatal("cannot insert %s", qPrintable(entityName));
    }
    return object;
}

// A sample value of the attribute's type, different for each seed.
QVariant sampleValue(const AttributeDescription& attribute, int seed)
{
    // The switch has no default label, so a compiler that warns about unhandled enumerators can
    // point here when an attribute type is added.
    switch (attribute.attributeType()) {
    case AttributeType::String:
        // The attribute name is part of the text, so two text attributes of one object get
        // different values from the same seed. A mapping that swapped two fields would then show
        // up in the round trip.
        return QStringLiteral("%1 value %2").arg(attribute.name()).arg(seed);
    case AttributeType::Boolean:
        // Even seeds give true and odd ones false, so seeds 1 and 3 share a value.
        return seed % 2 == 0;
    case AttributeType::Integer64:
        // The offset keeps the number away from 0 and 1 for seeds from 0 up: seed 0 gives 2, seed
        // 5 gives 7.
        return QVariant::fromValue(qint64(seed + 2));
    case AttributeType::Double:
        // Halves such as 0.5 or 3.5 have an exact binary form, so the value can be compared with
        // == after its trip through the record.
        return 0.5 + seed;
    case AttributeType::Date:
        // Whole seconds in UTC, one second per seed: seed 3 gives 1700000003000 ms. The comparison
        // then depends neither on sub-second precision nor on the time zone of the machine.
        return QDateTime::fromMSecsSinceEpoch(1700000000000 + seed * 1000, QTimeZone::utc());
    case AttributeType::Binary:
        return QByteArray("bytes ") + QByteArray::number(seed);
    case AttributeType::URI:
        return QUrl(QStringLiteral("https://example.com/%1/%2").arg(attribute.name()).arg(seed));
    case AttributeType::Transformable:
        // An invalid variant means that there is no sample. everyEntityRoundTrips tests isValid()
        // and leaves such attributes out.
        return {};
    }
    return {};
}

// Like insert, it stops the program on a refused value, so callers need not check a result and a
// later comparison never runs against an object that was only half set up.
void set(ManagedObject* object, const QString& key, const QVariant& value)
{
    if (auto done = object->setValue(key, value); !done) {
        qFatal("cannot set %s: %s", qPrintable(key), qPrintable(done.error().debugDescription()));
    }
}

// The parameter type turns a pointer to a subclass into ManagedObject* before it is wrapped. The
// variant therefore holds the same type for a folder, a feed or a settings object, and it is the
// type that the value<ManagedObject*>() calls in these tests ask for.
QVariant ref(ManagedObject* object)
{
    return QVariant::fromValue<ManagedObject*>(object);
}

// The value a typed setter passes for "none" of the type, or an empty value of it.
QVariant valueOfType(AttributeType type, bool empty)
{
    // Text and data have two forms here, a typed null and an empty value. For dates and URLs the
    // flag changes nothing, and numbers and booleans have no null of their own type, so they fall
    // to the invalid variant. The typed nulls are valid variants that wrap a null, which is the
    // case the setters have to recognise.
    switch (type) {
    case AttributeType::String:
        return empty ? QVariant(QStringLiteral("")) : QVariant(QString());
    case AttributeType::Binary:
        return empty ? QVariant(QByteArray("")) : QVariant(QByteArray());
    case AttributeType::Date:
        return QVariant(QDateTime());
    case AttributeType::URI:
        return QVariant(QUrl());
    default:
        return QVariant();
    }
}

// What the typed getters answer for nil: no value, or a null text, data or date, or an empty URL.
bool isNone(const QVariant& value)
{
    // Text and data count as none only when null, so an empty but non-null text is still a value.
    // A URL counts as none as soon as it is empty. Numbers and booleans are none only when the
    // variant itself is invalid.
    const int type = value.typeId();
    return !value.isValid() || (type == QMetaType::QString && value.toString().isNull()) ||
           (type == QMetaType::QByteArray && value.toByteArray().isNull()) ||
           (type == QMetaType::QDateTime && !value.toDateTime().isValid()) ||
           (type == QMetaType::QUrl && value.toUrl().isEmpty());
}

// One attribute of one source object that valuesTravelAsTheyAre follows through the stores and the
// cloud. The object ID finds the source object; the entity name and identifier rebuild the record
// name and find the copy in the other library. The attribute pointer is not owned and belongs to
// the shared model, which the test class keeps alive.
struct Checked {
    ManagedObjectID objectID;
    QString identifier;
    QString entityName;
    const AttributeDescription* attribute = nullptr;
};

} // namespace

// QtTest runs the private slots one after another on a single instance, with initTestCase first,
// and feeds a slot from its "_data" partner where there is one. The slots share the model, the
// temporary folder and the optional PostgreSQL server; apart from that, each one opens libraries
// and cloud files of its own through the helpers above the slots.
class CloudSyncTest final : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last: the folder is removed after the server and the model
    // are gone.
    QTemporaryDir m_directory;
    std::shared_ptr<ManagedObjectModel> m_model;
    std::unique_ptr<PostgresTestServer> m_postgres;
    // Filled by PostgresTestServer::start through the pointer it is given, and shown in the skip
    // message when m_postgres stayed null.
    QString m_postgresWhyNot;
    // Numbers the files in m_directory. Only openLibrary raises it; the cloud files are named
    // after its current value. Two openBackend calls with no openLibrary between them therefore
    // open the same cloud file, and a call after another openLibrary gets a different one.
    int m_count = 0;

    // Raises m_count, so each call gets a store file of its own, and code that builds a path from
    // m_count has to do so before the next call. The context is tied to the main queue, where the
    // slots run; work elsewhere takes a background context on the same store.
    Library openLibrary()
    {
        Library library;
        auto store =
            PersistentStore::open(m_directory.filePath(QStringLiteral("library-%1.sqlite").arg(++m_count)), m_model);
        if (!store) {
            qFatal("%s", qPrintable(store.error().debugDescription()));
        }
        library.store = *store;
        library.context = std::make_unique<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::MainQueue);
        library.context->setPersistentStore(library.store);
        return library;
    }

    // Opens the cloud file that carries the number of the library opened last, and makes sure that
    // the library zone exists in it. The client name tells apart several users of one file.
    // Failures end the program because the return value leaves no room for a QVERIFY.
    std::unique_ptr<SqliteCloudBackend> openBackend(const QString& client = QStringLiteral("one"))
    {
        auto backend = SqliteCloudBackend::open({m_directory.filePath(QStringLiteral("cloud-%1.sqlite").arg(m_count)),
                                                 QStringLiteral("alice"), client, RequestLimits{}});
        if (!backend) {
            qFatal("%s", qPrintable(backend.error().debugDescription()));
        }
        if (!(*backend)->saveZone(mapping::libraryZoneID())) {
            qFatal("cannot make the zone");
        }
        // The pointer has to be moved out of the Result, since a unique_ptr inside it cannot be
        // copied.
        return std::move(*backend);
    }

    // A library with its root folder, a folder, a sub-folder, and `items` items in one feed.
    struct Tree {
        // Plain pointers to objects that belong to the context given to makeTree. They must not be
        // used after that context is gone. The items stay in creation order, so items[0] is the
        // one titled "Item 0".
        NVLLibraryObject* library = nullptr;
        NVLLibraryObject* root = nullptr;
        NVLLibraryObject* folder = nullptr;
        NVLLibraryObject* subfolder = nullptr;
        NVLLibraryObject* feed = nullptr;
        QList<NVLLibraryObject*> items;
    };

    // Saves nothing: the caller saves once it has added its own changes, and a test that only maps
    // objects to records need not save at all.
    static Tree makeTree(ManagedObjectContext& context, int items)
    {
        Tree tree;
        tree.library = insert(context, QStringLiteral("Library"));
        // A new library makes its own root folder.
        tree.root =
            dynamic_cast<NVLLibraryObject*>(tree.library->value(QStringLiteral("rootFolder")).value<ManagedObject*>());
        tree.folder = insert(context, QStringLiteral("Folder"));
        set(tree.folder, QStringLiteral("parentFolder"), ref(tree.root));
        // A second level of Folder below the first. Both are the same entity and so share a rank,
        // which leaves only the depth to sort them by in relationshipsBecomeReferencesAndParents.
        tree.subfolder = insert(context, QStringLiteral("Folder"));
        set(tree.subfolder, QStringLiteral("parentFolder"), ref(tree.folder));
        tree.feed = insert(context, QStringLiteral("Feed"));
        set(tree.feed, QStringLiteral("parentFolder"), ref(tree.subfolder));
        set(tree.feed, QStringLiteral("name"), QStringLiteral("Feed"));
        // Titles count from 0, so two items become "Item 0" and "Item 1". Other tests look for
        // these texts literally.
        for (int index = 0; index < items; ++index) {
            auto* item = insert(context, QStringLiteral("FeedItem"));
            set(item, QStringLiteral("feed"), ref(tree.feed));
            set(item, QStringLiteral("title"), QStringLiteral("Item %1").arg(index));
            tree.items.append(item);
        }
        return tree;
    }

    // Uploads the changes of the library context to the database at once.
    static Result<void> upload(CloudDatabase& database, ManagedObjectContext& context, const PendingUpload& changes)
    {
        // Works on RecordUpload directly, without an operation or a queue, so the caller gets the
        // plain error of run(). What an operation makes of such errors, its own time-out or
        // exhausted-retries error, is the business of cloudOperationLifecycle.
        RecordUpload upload(database, nullptr, &context, changes);
        return upload.run();
    }

    // Sends the whole library, as its first upload does.
    static void uploadLibrary(CloudDatabase& database, ManagedObjectContext& context)
    {
        // A failed QVERIFY here leaves this helper, not the slot that called it: the test is
        // marked as failed, but the caller goes on with its next line. QVERIFY also needs a
        // function that returns void, which is why the helper returns nothing.
        auto changes = RecordUpload::fullLibraryChanges(&context);
        QVERIFY(changes.has_value());
        auto sent = upload(database, context, *changes);
        // The conditional keeps error() from being asked of a result that holds a value. The same
        // form returns wherever a Result is verified with a message.
        QVERIFY2(sent.has_value(), sent ? "" : qPrintable(sent.error().debugDescription()));
    }

    // Two machines of one person through one cloud file: A's library (a tree of `items` items of
    // generation "G1", uploaded) and B's, empty but of the same generation.
    struct TwoMachines {
        // Tests unpack this struct as [first, tree, backendA, backendB, second]. A structured
        // binding goes by position, so a change in the order of the members has to be repeated in
        // each of those bindings.
        Library first;
        Tree tree;
        std::unique_ptr<SqliteCloudBackend> backendA;
        std::unique_ptr<SqliteCloudBackend> backendB;
        Library second;
    };

    // The order matters. The generation identifier is set before the save and the upload, so the
    // library record in the cloud already carries it. The second library gets the same one, since
    // a first download refuses a library of another generation, as
    // twoLibrariesSyncThroughOneCloudFile shows.
    TwoMachines twoMachines(int items)
    {
        TwoMachines machines;
        machines.first = openLibrary();
        machines.tree = makeTree(*machines.first.context, items);
        dynamic_cast<NVLLibrary*>(machines.tree.library)->setCloudGenerationIdentifier(QStringLiteral("G1"));
        // The path is fixed here and used for both backends, because the second openLibrary below
        // raises m_count.
        const auto cloudPath = m_directory.filePath(QStringLiteral("two-machines-%1.sqlite").arg(m_count));
        auto backendA = SqliteCloudBackend::open({cloudPath, QStringLiteral("alice"), QStringLiteral("A"), {}});
        auto backendB = SqliteCloudBackend::open({cloudPath, QStringLiteral("alice"), QStringLiteral("B"), {}});
        // The conditions run from left to right: both backends are known to be open before the
        // first one is dereferenced. One saveZone is enough, since both backends work on the same
        // file.
        if (!machines.first.context->save() || !backendA || !backendB ||
            !(*backendA)->saveZone(mapping::libraryZoneID())) {
            qFatal("cannot set up two machines");
        }
        machines.backendA = std::move(*backendA);
        machines.backendB = std::move(*backendB);
        uploadLibrary(*machines.backendA, *machines.first.context);
        machines.second = openLibrary();
        insert<NVLLibrary>(*machines.second.context, QStringLiteral("Library"))
            ->setCloudGenerationIdentifier(QStringLiteral("G1"));
        if (!machines.second.context->save()) {
            qFatal("cannot save the second library");
        }
        return machines;
    }

    // A database with an empty library zone.
    std::unique_ptr<CloudDatabase> openDatabase(const QString& backend)
    {
        // Stays null on failure instead of ending the program; the caller checks the pointer.
        std::unique_ptr<CloudDatabase> database;
        if (backend == QLatin1String("postgres")) {
            // Dereferences m_postgres, so the caller must have made sure that the server is there.
            // valuesTravelAsTheyAre skips its row before it comes this far.
            auto opened = PostgresCloudBackend::open(m_postgres->clientOptions(
                QStringLiteral("alice"), QStringLiteral("absent"), m_directory.filePath(QStringLiteral("assets"))));
            if (opened) {
                database = std::move(*opened);
            }
        } else {
            auto opened =
                SqliteCloudBackend::open({m_directory.filePath(QStringLiteral("cloud-%1.sqlite").arg(m_count)),
                                          QStringLiteral("alice"),
                                          QStringLiteral("absent"),
                                          {}});
            if (opened) {
                database = std::move(*opened);
            }
        }
        // The zone is dropped before it is made because records of an earlier row may still be
        // there: the PostgreSQL rows share one server and one user, and a SQLite file name can
        // repeat as long as m_count does not move. The result of the deletion is ignored, since a
        // new database has no zone to delete, whereas a failed save turns the answer into null.
        if (database) {
            (void)database->deleteZone(mapping::libraryZoneID());
            if (!database->saveZone(mapping::libraryZoneID())) {
                database.reset();
            }
        }
        return database;
    }

    // Picks the attributes that can be set to none and still be followed. A mandatory attribute
    // could not be saved as NULL, an excluded one never reaches the record, and the identifier is
    // needed to find the record and the copy again.
    static bool isChecked(const AttributeDescription& attribute, AttributeType type)
    {
        return attribute.attributeType() == type && attribute.isStored() && attribute.isOptional() &&
               !metadata::isExcludedFromCloudDatabase(attribute) && attribute.name() != QLatin1String("identifier");
    }

    // What the store holds for the attribute: invalid for NULL.
    static QVariant stored(Library& library, const ManagedObjectID& objectID, const AttributeDescription& attribute)
    {
        // Asks the store itself, past the context and its getters, so a getter that works out an
        // answer cannot hide what was written. The object has to be saved before the call.
        auto value = library.store->attributeValue(objectID, attribute);
        if (!value) {
            qFatal("%s", qPrintable(value.error().debugDescription()));
        }
        return *value;
    }

    // A change download into the library, waited for; true when it succeeded.
    static bool fetchChanges(OperationQueue& queue, Library& library, CloudDatabase& database, bool initial = false)
    {
        // The operation gets the raw pointer first, then takes over ownership. This order is
        // needed because the pointer is read before the unique_ptr is moved away, and the transfer
        // because this function may give up after ten seconds while the operation is still using
        // the context.
        auto context = ManagedObjectContext::newBackgroundContext(library.store);
        auto operation = std::make_shared<NVLFetchRecordChangesOperation>(CloudDatabases{&database, nullptr},
                                                                          context.get(), DatabaseScope::Private);
        operation->setOwnedContext(std::move(context));
        operation->setInitialFetch(initial);
        queue.addOperation(operation);
        // qWaitFor keeps the event loop running while it waits, so work posted to the main thread
        // can finish. The error is read only after the operation has finished; a time-out counts
        // as failure without looking at it.
        return QTest::qWaitFor([&] { return operation->isFinished(); }, 10000) && !operation->cloudOperationError();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // QtTest runs this once before the other slots and does not run them if it fails, so they
        // may rely on m_model. A PostgreSQL server that does not start is no failure: the pointer
        // stays null and just the rows that need it are skipped.
        auto model = NivoloEntityTable::loadModel();
        QVERIFY2(model.has_value(), model ? "" : qPrintable(model.error().debugDescription()));
        m_model = *model;
        m_postgres = PostgresTestServer::start(&m_postgresWhyNot);
    }

    // Works on the model and on records made by hand, with no store and no database: ranks and
    // parents of entities, key paths, the list of changed keys, the size estimate, record names
    // without a separator and the rules for retries.
    void metadataOrdersAndNamesFields()
    {
        const auto rank = [&](const char* name) {
            return metadata::cloudRecordOrdering(*m_model->entityNamed(QString::fromLatin1(name)));
        };
        QVERIFY(rank("Library") < rank("RootFolder"));
        QVERIFY(rank("Feed") < rank("FeedItem"));
        // Pins the exact distance and not just the order: enclosures come directly after the items
        // that own them, so an entity ranked between the two would fail here.
        QCOMPARE(rank("FeedItem") + 1, rank("ItemEnclosure"));
        QCOMPARE(metadata::parentRelationship(*m_model->entityNamed(QStringLiteral("FeedItem")))->name(),
                 QStringLiteral("feed"));
        QVERIFY(!metadata::parentRelationship(*m_model->entityNamed(QStringLiteral("Library"))));

        const auto* item = m_model->entityNamed(QStringLiteral("FeedItem"));
        // The path goes through the feed relationship and must end at the very attribute object
        // that the Feed entity holds, since pointers are compared. A path of one part is an
        // attribute of the entity itself.
        QCOMPARE(metadata::attributeForKeyPath(*item, QStringLiteral("feed.name")),
                 m_model->entityNamed(QStringLiteral("Feed"))->attributeNamed(QStringLiteral("name")));
        QCOMPARE(metadata::attributeForKeyPath(*item, QStringLiteral("title")),
                 item->attributeNamed(QStringLiteral("title")));
        QVERIFY(metadata::isExcludedFromCloudDatabase(*item->propertyNamed(QStringLiteral("cloudRecordData"))));
        QVERIFY(metadata::isExcludedFromCloudDatabase(*item->propertyNamed(QStringLiteral("dateRecordChanged"))));

        Record record(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|1"), mapping::libraryZoneID()});
        metadata::setChangedKeyNames(
            record, QSet<QString>{QStringLiteral("title"), QStringLiteral("link"), QStringLiteral("guid")});
        // The set has no order of its own, but the field does: the names title, link and guid are
        // stored as guid, link, title. Equal sets then give equal field values.
        QCOMPARE(record.value(metadata::ChangedKeyNamesField).toStringList(),
                 (QStringList{QStringLiteral("guid"), QStringLiteral("link"), QStringLiteral("title")}));
        QCOMPARE(metadata::changedKeyNames(record).size(), 3);

        Record sized(QStringLiteral("Feed"), RecordID{QStringLiteral("Feed|1"), mapping::libraryZoneID()});
        sized.setValue(QStringLiteral("text"), QStringLiteral("abc"));
        sized.setValue(QStringLiteral("data"), QByteArray(10, 'x'));
        sized.setValue(QStringLiteral("ref"), QVariant::fromValue(Reference{record.recordID()}));
        // Three for the text "abc" plus ten for the data make 13; the reference adds nothing to
        // the estimate.
        QCOMPARE(metadata::estimatedRecordSize(sized), quint64(13));

        // Record names normally look like "FeedItem|1". Without the separator, both the entity
        // name and the identifier come back as the whole name.
        QCOMPARE(mapping::entityNameFromCloudRecordName(QStringLiteral("Plain")), QStringLiteral("Plain"));
        QCOMPARE(mapping::libraryObjectIdentifierFromCloudRecordName(QStringLiteral("Plain")), QStringLiteral("Plain"));
        // An error that carries a delay may be retried, and the delay is handed on unchanged. A
        // missing sign-in may not, since repeating the call would not change the answer.
        QCOMPARE(retry::shouldRetryCloudDatabaseOperation(FaultInjectingCloudDatabase::retryAfterError(30)), true);
        QCOMPARE(retry::numberOfSecondsBeforeRetry(FaultInjectingCloudDatabase::retryAfterError(30)), 30.0);
        QCOMPARE(retry::shouldRetryCloudDatabaseOperation(cloudError(ErrorCode::NotAuthenticated, {})), false);
        // A time-out may be retried while its user info holds no count; a count of 3 ends that. An
        // error without a delay, as in the last line, gives 0 seconds.
        auto timedOut = Error(retry::OperationErrorDomain, retry::OperationTimedOut);
        QVERIFY(retry::shouldRetryCloudDatabaseOperation(timedOut));
        timedOut.setUserInfoValue(retry::RetryCountKey, 3);
        QVERIFY(!retry::shouldRetryCloudDatabaseOperation(timedOut));
        QCOMPARE(retry::numberOfSecondsBeforeRetry(Error(QStringLiteral("Other"), 1)), 0.0);
    }

    // Every attribute of every synced entity survives record building and applying.
    void everyEntityRoundTrips()
    {
        // Two separate stores: the copy in the target can only come from the record, not from an
        // object that is already there. The entities are taken from the model, so a new one is
        // covered without a change here.
        auto source = openLibrary();
        auto target = openLibrary();
        int checked = 0;
        for (const auto* entity : m_model->entities()) {
            if (entity->isAbstract() ||
                NVLLibraryObject::libraryObjectForEntityNameIsSystemObject(entity->name(), source.context.get())) {
                continue;
            }
            auto* object = insert(*source.context, entity->name());
            QStringList fields;
            for (const auto* attribute : entity->attributes()) {
                if (metadata::isExcludedFromCloudDatabase(*attribute) ||
                    attribute->name() == QLatin1String("identifier")) {
                    continue;
                }
                // The seed is the number of entities done so far, so it is the same for the
                // attributes of one object and differs from one entity to the next.
                const auto value = sampleValue(*attribute, checked);
                // A getter that answers none (a server path worked out from settings this object
                // lacks) gives no field.
                if (value.isValid() && object->setValue(attribute->name(), value) &&
                    !StoreValue::isNil(object->value(attribute->name()))) {
                    fields.append(metadata::recordKeyName(*attribute));
                }
            }
            const auto record = mapping::cloudRecord(*object);
            QCOMPARE(record.recordType(), entity->name());
            QCOMPARE(record.recordID().recordName,
                     entity->name() + QLatin1Char('|') + object->value(QStringLiteral("identifier")).toString());
            auto* copy = mapping::libraryObjectFromCloudRecord(record, target.context.get());
            QVERIFY2(copy, qPrintable(entity->name()));
            QCOMPARE(copy->value(QStringLiteral("identifier")), object->value(QStringLiteral("identifier")));
            // The copy builds the same fields again (read through the same accessors, so getters
            // that adjust other values do so alike on both sides).
            const auto again = mapping::cloudRecord(*copy);
            // Compares record with record instead of object with object, and checks first that the
            // field is present. Without that check, two missing fields would compare as equal.
            for (const auto& field : std::as_const(fields)) {
                QVERIFY2(record.contains(field), qPrintable(entity->name() + QLatin1Char('.') + field));
                QVERIFY2(again.value(field) == record.value(field),
                         qPrintable(entity->name() + QLatin1Char('.') + field));
            }
            QCOMPARE(mapping::cloudRecordID(*copy), record.recordID());
            ++checked;
        }
        // Guards against a loop that passes because it did next to nothing, for example after a
        // change that makes it skip too many entities.
        QVERIFY(checked > 40);
    }

    // Covers how links between objects appear in records: as reference fields, as the parent of a
    // record, as the set of records below an object and as the order for saving and deleting. The
    // last part applies records back to an item of the tree.
    void relationshipsBecomeReferencesAndParents()
    {
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 2);
        // The feed shows up twice in an item's record: as the record's parent and as an ordinary
        // reference field named after the relationship.
        const auto itemRecord = mapping::cloudRecord(*tree.items[0]);
        QCOMPARE(itemRecord.parent()->recordID, mapping::cloudRecordID(*tree.feed));
        const auto feedReference = itemRecord.value(QStringLiteral("feed")).value<Reference>();
        QCOMPARE(feedReference.recordID, mapping::cloudRecordID(*tree.feed));
        // Depth counts from 1 at the root folder, so a folder directly below it has 2.
        QCOMPARE(mapping::cloudRecord(*tree.root).value(QStringLiteral("cloudFolderDepth")).toLongLong(), qint64(1));
        QCOMPARE(mapping::cloudRecord(*tree.folder).value(QStringLiteral("cloudFolderDepth")).toLongLong(), qint64(2));
        // The set leaves out the object itself but goes down more than one level: the library's
        // set holds an item that sits below the root folder, two folders and a feed.
        // childRecordCount must agree with the size of the set.
        const auto below = mapping::childRecordIDs(*tree.feed);
        QCOMPARE(mapping::childRecordCount(*tree.feed), qint64(below.size()));
        QVERIFY(below.contains(mapping::cloudRecordID(*tree.items[1])));
        QVERIFY(!below.contains(mapping::cloudRecordID(*tree.feed)));
        QVERIFY(mapping::childRecordIDs(*tree.library).contains(mapping::cloudRecordID(*tree.items[1])));

        // Save order: ranks first, then folder depth; deletions the other way round.
        QList<Record> records{mapping::cloudRecord(*tree.items[0]),  mapping::cloudRecord(*tree.feed),
                              mapping::cloudRecord(*tree.subfolder), mapping::cloudRecord(*tree.folder),
                              mapping::cloudRecord(*tree.root),      mapping::cloudRecord(*tree.library)};
        // The records go in with the item first and the library last, the exact reverse of what is
        // expected, so a sort that left the list alone would fail.
        const auto sorted = mapping::sortedCloudRecords(records, library.context.get());
        QStringList order;
        for (const auto& record : sorted) {
            order.append(record.recordID().recordName);
        }
        QVERIFY(order.indexOf(mapping::cloudRecordName(*tree.library)) <
                order.indexOf(mapping::cloudRecordName(*tree.root)));
        QVERIFY(order.indexOf(mapping::cloudRecordName(*tree.root)) <
                order.indexOf(mapping::cloudRecordName(*tree.folder)));
        QVERIFY(order.indexOf(mapping::cloudRecordName(*tree.folder)) <
                order.indexOf(mapping::cloudRecordName(*tree.subfolder)));
        QVERIFY(order.indexOf(mapping::cloudRecordName(*tree.subfolder)) <
                order.indexOf(mapping::cloudRecordName(*tree.feed)));
        QVERIFY(order.indexOf(mapping::cloudRecordName(*tree.feed)) <
                order.indexOf(mapping::cloudRecordName(*tree.items[0])));
        // The false asks for the order of deletions. The feed is passed first and its item must
        // still come out first, because a child has to go before the record it hangs on.
        const auto deletions = mapping::sortedCloudRecordIDs(
            {mapping::cloudRecordID(*tree.feed), mapping::cloudRecordID(*tree.items[0])}, false, library.context.get());
        QCOMPARE(deletions.first(), mapping::cloudRecordID(*tree.items[0]));

        // Applying: a missing reference target keeps the old value; a missing field clears it.
        auto other = mapping::cloudRecord(*tree.items[1]);
        other.setValue(QStringLiteral("feed"),
                       QVariant::fromValue(Reference{RecordID{QStringLiteral("Feed|NOPE"), mapping::libraryZoneID()}}));
        mapping::updateFromCloudRecord(*tree.items[1], other);
        QCOMPARE(tree.items[1]->value(QStringLiteral("feed")).value<ManagedObject*>(),
                 static_cast<ManagedObject*>(tree.feed));
        // An invalid variant takes the field out of the record, which differs from the reference
        // above whose target is unknown. An empty field says that the item has no feed, an unknown
        // target does not.
        other.setValue(QStringLiteral("feed"), QVariant());
        mapping::updateFromCloudRecord(*tree.items[1], other);
        QVERIFY(!tree.items[1]->value(QStringLiteral("feed")).value<ManagedObject*>());

        // A missing source path is answered with an error and not with the path of an empty file.
        QCOMPARE(
            mapping::temporaryAssetFilePath(QStringLiteral("X"), QStringLiteral("key"), QString(), true).error().code(),
            mapping::NoFileToCopyError);
        // The two read bits are masked together, so the check fails if either the group or others
        // may read the folder.
        QVERIFY((QFile::permissions(*mapping::assetFolder()) & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) == 0);
    }

    // Sends a library that is too big for one request, with the fault database refusing requests
    // above its item limit, and then checks that halving ends when one record is left.
    void uploadSendsParentsFirstAndHalvesOnLimits()
    {
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 70);
        QVERIFY(library.context->save().has_value());
        auto backend = openBackend();
        FaultInjectingCloudDatabase faults(*backend);
        // Halving settles at 25: a batch of 50 is still above the limit of 30, and the next half
        // fits. Seventy items and their owners need several requests of that size.
        faults.setItemLimit(30);
        auto changes = RecordUpload::fullLibraryChanges(library.context.get());
        QVERIFY(changes.has_value());
        // The set of child records leaves out the library's own record, hence the one added.
        const auto total = changes->recordIDsToSave.size();
        QCOMPARE(total, mapping::childRecordIDs(*tree.library).size() + 1);
        RecordUpload upload(faults, nullptr, library.context.get(), *changes);
        auto sent = upload.run();
        QVERIFY2(sent.has_value(), sent ? "" : qPrintable(sent.error().debugDescription()));
        QCOMPARE(upload.batchSize(), 25);
        const auto sizes = faults.modifySizes();
        // The sizes add up to exactly the number of records, so nothing was sent twice or left
        // out, and the refused requests are not in the list: its first entry is already 25.
        QCOMPARE(std::accumulate(sizes.begin(), sizes.end(), qsizetype(0)), total);
        QVERIFY(std::all_of(sizes.begin(), sizes.end(), [](int size) { return size <= 25; }));
        QCOMPARE(sizes.first(), 25);
        // An empty token reads the zone from its beginning, and with a limit of 0 the answer holds
        // the whole zone at once.
        auto all = backend->fetchZoneChanges(mapping::libraryZoneID(), {}, 0);
        QCOMPARE(all->changedRecords.size(), total);
        // Saved records' system fields are cached, so the next save carries the tag.
        QVERIFY(!mapping::cloudRecord(*tree.items[5]).recordChangeTag().isEmpty());

        // A single record over the limit ends the upload instead of looping.
        faults.setItemLimit(0);
        PendingUpload one;
        one.recordIDsToSave.insert(mapping::cloudRecordID(*tree.feed));
        RecordUpload single(faults, nullptr, library.context.get(), one);
        // One refusal is queued per call of failNext. A request with a single record cannot be
        // halved any further, so the refusal itself has to come back as the result of run().
        for (int round = 0; round < 7; ++round) {
            faults.failNext(FaultInjectingCloudDatabase::Operation::ModifyRecords,
                            cloudError(ErrorCode::LimitExceeded, {}));
        }
        QCOMPARE(single.run().error().code(), ErrorCode::LimitExceeded);
    }

    // Goes through the answers a save can get: a conflict that merges, one where both sides
    // changed the same field, one that returns after the merge, a refusal with a delay and a
    // record whose owners are not in the cloud yet. The steps build on each other, since they
    // share one library and one cloud file.
    void uploadResolvesConflictsAndReportsFailures()
    {
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 2);
        QVERIFY(library.context->save().has_value());
        auto backend = openBackend();
        uploadLibrary(*backend, *library.context);

        // Another device retitles the item and changes its link.
        const auto itemID = mapping::cloudRecordID(*tree.items[0]);
        // The other device is played by fetching the current record and saving it changed,
        // straight through the backend. That gives the record a new change tag on the server,
        // while the library still holds the tag of its own upload, so its next save conflicts.
        auto server = *backend->fetchRecords({itemID}, std::nullopt)->value(itemID);
        server.setValue(QStringLiteral("title"), QStringLiteral("Their title"));
        server.setValue(QStringLiteral("link"), QStringLiteral("https://example.org/"));
        QVERIFY(backend->modifyRecords({{server}, {}})->errors.isEmpty());

        // This one changes only the description from its stale copy: the conflict keeps their title.
        set(tree.items[0], QStringLiteral("descriptionText"), QStringLiteral("Ours"));
        PendingUpload changes;
        changes.recordIDsToSave.insert(itemID);
        // The list of changed keys is what separates our edit from old data. Title and link are
        // out of date in this library as well, but they are not listed, so the server's values
        // stay; only the description is written over them.
        changes.changedKeysByRecordID.insert(itemID, {QStringLiteral("descriptionText")});
        QVERIFY(upload(*backend, *library.context, changes).has_value());
        const auto merged = *backend->fetchRecords({itemID}, std::nullopt)->value(itemID);
        QCOMPARE(merged.value(QStringLiteral("title")).toString(), QStringLiteral("Their title"));
        QCOMPARE(merged.value(QStringLiteral("link")).toString(), QStringLiteral("https://example.org/"));
        QCOMPARE(merged.value(QStringLiteral("descriptionText")).toString(), QStringLiteral("Ours"));

        // Another device retitles it and says so; this one changed title and link: their title
        // stays, our link goes up.
        server = *backend->fetchRecords({itemID}, std::nullopt)->value(itemID);
        server.setValue(QStringLiteral("title"), QStringLiteral("Server title"));
        metadata::setChangedKeyNames(server, QSet<QString>{QStringLiteral("title")});
        QVERIFY(backend->modifyRecords({{server}, {}})->errors.isEmpty());
        set(tree.items[0], QStringLiteral("title"), QStringLiteral("Local title"));
        set(tree.items[0], QStringLiteral("link"), QStringLiteral("https://local.example/"));
        PendingUpload both;
        both.recordIDsToSave.insert(itemID);
        both.changedKeysByRecordID.insert(itemID, {QStringLiteral("title"), QStringLiteral("link")});
        QVERIFY(upload(*backend, *library.context, both).has_value());
        // Title is named by both sides and keeps the server's value; link is named by this library
        // alone and takes the local one.
        const auto first = *backend->fetchRecords({itemID}, std::nullopt)->value(itemID);
        QCOMPARE(first.value(QStringLiteral("title")).toString(), QStringLiteral("Server title"));
        QCOMPARE(first.value(QStringLiteral("link")).toString(), QStringLiteral("https://local.example/"));
        // The merged record names both keys that this device sent, the title included, although
        // the value kept for it is the server's.
        QCOMPARE(metadata::changedKeyNames(first), (QSet<QString>{QStringLiteral("title"), QStringLiteral("link")}));

        // The same conflict again after the merge: the client's changed keys are written over.
        FaultInjectingCloudDatabase faults(*backend);
        const auto otherID = mapping::cloudRecordID(*tree.items[1]);
        set(tree.items[1], QStringLiteral("title"), QStringLiteral("Forced"));
        PendingUpload forced;
        forced.recordIDsToSave.insert(otherID);
        forced.changedKeysByRecordID.insert(otherID, {QStringLiteral("title")});
        faults.conflictOnNextSave(otherID);
        RecordUpload again(faults, nullptr, library.context.get(), forced);
        RecordUpload::Hooks hooks;
        // Sets up the second conflict once the first save has been made. The first request
        // conflicts and is merged, the second conflicts again, and the third writes the client's
        // changed keys over the server's, which makes the three requests counted below.
        hooks.didCallDatabase = [&] {
            if (faults.callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords) == 1) {
                faults.conflictOnNextSave(otherID);
            }
        };
        again.setHooks(hooks);
        QVERIFY(again.run().has_value());
        QCOMPARE(faults.modifySizes().size(), 3);
        QCOMPARE((*backend->fetchRecords({otherID}, std::nullopt)->value(otherID)).value(QStringLiteral("title")),
                 QVariant(QStringLiteral("Forced")));

        faults.failNext(FaultInjectingCloudDatabase::Operation::ModifyRecords,
                        FaultInjectingCloudDatabase::retryAfterError(5));
        // A refusal with a delay is not waited out by RecordUpload: the error returns at once, and
        // its five seconds can still be read, so the caller decides when to try again.
        auto refused = upload(faults, *library.context, both);
        QCOMPARE(refused.error().code(), ErrorCode::RequestRateLimited);
        QCOMPARE(retry::numberOfSecondsBeforeRetry(refused.error()), 5.0);

        // An item sent before its owners: the owners go first in the next request.
        auto fresh = openLibrary();
        auto freshTree = makeTree(*fresh.context, 1);
        QVERIFY(fresh.context->save().has_value());
        auto emptyBackend = openBackend(QStringLiteral("two"));
        // The zone is emptied by deleting and making it again, so neither the feed nor the folders
        // of the new tree can be there before the upload.
        QVERIFY(emptyBackend->deleteZone(mapping::libraryZoneID()).has_value());
        QVERIFY(emptyBackend->saveZone(mapping::libraryZoneID()).has_value());
        // Only the item is asked for. That the feed is on the server afterwards shows that the
        // upload added the missing owner by itself.
        PendingUpload orphan;
        orphan.recordIDsToSave.insert(mapping::cloudRecordID(*freshTree.items[0]));
        auto parented = upload(*emptyBackend, *fresh.context, orphan);
        QVERIFY2(parented.has_value(), parented ? "" : qPrintable(parented.error().debugDescription()));
        QVERIFY(emptyBackend->fetchRecords({mapping::cloudRecordID(*freshTree.feed)}, std::nullopt)
                    ->value(mapping::cloudRecordID(*freshTree.feed))
                    .has_value());
        QVERIFY(emptyBackend->fetchRecords({mapping::cloudRecordID(*freshTree.items[0])}, std::nullopt)
                    ->value(mapping::cloudRecordID(*freshTree.items[0]))
                    .has_value());
    }

    // Which fields an edit changed, and how two versions of a record combine.
    void changeDetectionAndMerging()
    {
        // Works on merging functions and records in memory; no database takes part. The edits go
        // from one object to the next in order, so later steps see the title set by earlier ones.
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 1);
        QVERIFY(library.context->save().has_value());
        auto* item = tree.items[0];
        // Hands over one key with a value and asks which record fields that would change. The item
        // was built with the title "Item 0", which is why that value counts as no change below.
        const auto changedFor = [&](const QString& key, const QVariant& value) {
            return merging::changedCloudRecordKeysForChangedValues(*item, {{key, value}});
        };
        QCOMPARE(changedFor(QStringLiteral("title"), QStringLiteral("Other")), QSet<QString>{QStringLiteral("title")});
        QVERIFY(changedFor(QStringLiteral("title"), QStringLiteral("Item 0")).isEmpty());
        // Full-width letters and digits count as the same text; case does not.
        QVERIFY(changedFor(QStringLiteral("title"), QStringLiteral("\uFF29tem \uFF10")).isEmpty());
        QVERIFY(!changedFor(QStringLiteral("title"), QStringLiteral("item 0")).isEmpty());
        QVERIFY(changedFor(QStringLiteral("dateRecordChanged"), QDateTime::currentDateTimeUtc()).isEmpty());
        const auto* feedProperty = item->entity().propertyNamed(QStringLiteral("feed"));
        // A to-one relationship is a field of the item's own record, so a new feed is reported.
        // The feed's items are not, because that link is stored in the records of the items.
        QCOMPARE(merging::changedCloudRecordKeysForUpdatedProperties(*item, {feedProperty}, std::nullopt),
                 QSet<QString>{QStringLiteral("feed")});
        const auto* itemsProperty = tree.feed->entity().propertyNamed(QStringLiteral("items"));
        QVERIFY(itemsProperty);
        QVERIFY(
            merging::changedCloudRecordKeysForUpdatedProperties(*tree.feed, {itemsProperty}, std::nullopt).isEmpty());

        // Upload conflict: the server's writer named only the title.
        auto server = mapping::cloudRecord(*item);
        server.setValue(QStringLiteral("title"), QStringLiteral("Server"));
        server.setValue(QStringLiteral("link"), QStringLiteral("https://server.example/"));
        server.setValue(QStringLiteral("guid"), QStringLiteral("server-guid"));
        metadata::setChangedKeyNames(server, QSet<QString>{QStringLiteral("title")});
        auto client = mapping::cloudRecord(*item);
        client.setValue(QStringLiteral("title"), QStringLiteral("Client"));
        client.setValue(QStringLiteral("link"), QStringLiteral("https://client.example/"));
        auto conflict = cloudError(ErrorCode::ServerRecordChanged, {});
        // Without the two records in its user info the error gives nothing to merge, and the
        // answer is empty.
        QVERIFY(!merging::mergeChangesForServerRecordChange(*item, conflict, {QStringLiteral("title")}));
        conflict.setUserInfoValue(ErrorInfoKey::ServerRecord, QVariant::fromValue(server));
        conflict.setUserInfoValue(ErrorInfoKey::ClientRecord, QVariant::fromValue(client));
        // Both edits are journalled, while the server's list names the title only. So the title
        // keeps the server's value, the link takes the client's, and the guid, journalled by
        // nobody here, stays as the server has it.
        const QSet<QString> journalled{QStringLiteral("title"), QStringLiteral("link")};
        auto merged = *merging::mergeChangesForServerRecordChange(*item, conflict, journalled);
        QCOMPARE(merged.value(QStringLiteral("title")).toString(), QStringLiteral("Server"));
        QCOMPARE(merged.value(QStringLiteral("link")).toString(), QStringLiteral("https://client.example/"));
        QCOMPARE(merged.value(QStringLiteral("guid")).toString(), QStringLiteral("server-guid"));
        // A server version that names nothing: every journalled field is the client's.
        metadata::setChangedKeyNames(server, std::nullopt);
        conflict.setUserInfoValue(ErrorInfoKey::ServerRecord, QVariant::fromValue(server));
        // The same call without the server's list: the title is no longer contested and goes to
        // the client.
        merged = *merging::mergeChangesForServerRecordChange(*item, conflict, journalled);
        QCOMPARE(merged.value(QStringLiteral("title")).toString(), QStringLiteral("Client"));

        // A download older than local edits: the local field stays, the rest is downloaded.
        set(item, QStringLiteral("title"), QStringLiteral("Local"));
        auto downloaded = mapping::cloudRecord(*item);
        downloaded.setValue(QStringLiteral("title"), QStringLiteral("Downloaded"));
        downloaded.setValue(QStringLiteral("link"), QStringLiteral("https://downloaded.example/"));
        // The third argument lists the keys edited here and not sent yet. Those keep the local
        // value in the record that comes back, and that record can then be applied as a whole.
        const auto applied = merging::mergeChangesForLocalRecordChange(*item, downloaded, {QStringLiteral("title")});
        QCOMPARE(applied.value(QStringLiteral("title")).toString(), QStringLiteral("Local"));
        QCOMPARE(applied.value(QStringLiteral("link")).toString(), QStringLiteral("https://downloaded.example/"));

        // Differences from a record: values and reference lists, never the change list or a reference.
        auto other = mapping::cloudRecord(*item);
        other.setValue(QStringLiteral("title"), QStringLiteral("Elsewhere"));
        metadata::setChangedKeyNames(other, QSet<QString>{QStringLiteral("title")});
        other.setValue(QStringLiteral("feed"),
                       QVariant::fromValue(Reference{RecordID{QStringLiteral("Feed|X"), mapping::libraryZoneID()}}));
        // The two records differ in title, in the list of changed keys and in the feed reference,
        // and only the title is reported.
        QCOMPARE(merging::changedKeysSinceRecord(*item, other), QSet<QString>{QStringLiteral("title")});
        auto libraryRecord = mapping::cloudRecord(*tree.library);
        libraryRecord.setValue(QStringLiteral("cloudTotalPrivateRecordCount"), QVariant::fromValue(qint64(99)));
        // The record count is a derived number, so a count of 99 in the other record is no
        // difference worth an upload.
        QVERIFY(merging::changedKeysSinceRecord(*tree.library, libraryRecord).isEmpty());

        // What several records fail with becomes one error.
        const RecordID a{QStringLiteral("FeedItem|A"), mapping::libraryZoneID()};
        const RecordID b{QStringLiteral("FeedItem|B"), mapping::libraryZoneID()};
        const auto notAuthenticated = cloudError(ErrorCode::NotAuthenticated, {});
        // When the records fail for one and the same reason, that reason is the answer, so callers
        // can still react to its code. Different reasons become a general error that carries the
        // single ones by record in "Records".
        QCOMPARE(RecordUpload::combinedError({{a, notAuthenticated}, {b, notAuthenticated}}).code(),
                 ErrorCode::NotAuthenticated);
        const auto mixed =
            RecordUpload::combinedError({{a, notAuthenticated}, {b, cloudError(ErrorCode::InvalidArguments, {})}});
        QVERIFY(mixed.is(RecordUpload::ModifyErrorDomainName, RecordUpload::NotAllRecordsSavedError));
        QCOMPARE(mixed.userInfo().value(QStringLiteral("Records")).toMap().size(), 2);

        // Reference lists merge as sets: what the other side holds, in the base's order.
        const auto reference = [](const char* identifier) {
            return QVariant::fromValue(
                Reference{RecordID{QStringLiteral("Category|") + QLatin1String(identifier), mapping::libraryZoneID()}});
        };
        // The base c, a, b is matched with the other side's b, c, d. The a is dropped because the
        // other side lacks it, c and b keep the base's order, and the new d goes to the end.
        const auto mergedList = merging::mergedReferenceList({reference("c"), reference("a"), reference("b")},
                                                             {reference("b"), reference("c"), reference("d")}, true);
        QCOMPARE(mergedList, (QVariantList{reference("c"), reference("b"), reference("d")}));
        // With the order flag off, the result comes out sorted by name as b, c, d, although the
        // base had c before b and the other side gave d, c, b.
        QCOMPARE(merging::mergedReferenceList({reference("c"), reference("a"), reference("b")},
                                              {reference("d"), reference("c"), reference("b")}, false),
                 (QVariantList{reference("b"), reference("c"), reference("d")}));
    }

    // Runs the change manager on a manual clock, so the delay is tested without real waiting. The
    // upload callback works synchronously, which is why the results can be checked directly after
    // each step of the clock. The same item is edited, then touched by bookkeeping, then deleted.
    void changeManagerUploadsOnceASecondAfterTheSave()
    {
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 1);
        QVERIFY(library.context->save().has_value());
        auto backend = openBackend();
        uploadLibrary(*backend, *library.context);
        // The upload left cached record data on the objects. It is saved here, before the manager
        // exists, so that it cannot turn up as a change in the steps below.
        QVERIFY(library.context->save().has_value());

        ManualClock clock(QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc()));
        QList<PendingUpload> uploads;
        // A failure for the next upload only: std::exchange hands it out and clears it, so the
        // attempt after it reaches the backend.
        std::optional<Error> nextFailure;
        auto manager = NVLLibraryChangeManager::create(
            m_directory.filePath(QStringLiteral("Library Changes %1").arg(m_count)), library.context.get(), clock,
            [&](const PendingUpload& changes, int, std::function<void(std::optional<Error>)> completion) {
                // Noted before the failure is looked at, so the list counts attempts, failed ones
                // included. Both branches call the completion exactly once, on which the manager
                // relies to settle its journalled set.
                uploads.append(changes);
                if (nextFailure) {
                    completion(std::exchange(nextFailure, std::nullopt));
                    return;
                }
                auto sent = upload(*backend, *library.context, changes);
                completion(sent ? std::nullopt : std::optional(sent.error()));
            });
        QVERIFY(manager.has_value());
        (*manager)->setShouldProcessChanges(true);

        // An edit of the item's title, saved.
        set(tree.items[0], QStringLiteral("title"), QStringLiteral("Edited"));
        // The test plays the part of the context's observer by hand, and the order is part of the
        // contract: first which objects and keys changed, then the save, then the notice that the
        // save is done.
        ManagedObjectContext::ObjectsDidChange changes;
        changes.updated.insert(tree.items[0], {QStringLiteral("title")});
        (*manager)->libraryManagedObjectContextObjectsDidChange(changes);
        QVERIFY(library.context->save().has_value());
        (*manager)->libraryManagedObjectContextDidSave();
        const auto itemID = mapping::cloudRecordID(*tree.items[0]);
        QCOMPARE((*manager)->pendingChangedKeysForRecordID(itemID), QSet<QString>{QStringLiteral("title")});

        // After 999 ms nothing may have been sent; the next millisecond completes the second and
        // triggers the upload.
        clock.advance(std::chrono::milliseconds(999));
        QVERIFY(uploads.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads[0].recordIDsToSave, QSet<RecordID>{itemID});
        QVERIFY(uploads[0].recordIDsToDelete.isEmpty());
        const auto server = *backend->fetchRecords({itemID}, std::nullopt)->value(itemID);
        QCOMPARE(server.value(QStringLiteral("title")).toString(), QStringLiteral("Edited"));
        QCOMPARE(metadata::changedKeyNames(server), QSet<QString>{QStringLiteral("title")});
        // A sent change leaves no waiting set behind, so the five seconds that follow must not
        // produce another upload.
        QCOMPARE(*(*manager)->journal()->changeSetCount(NVLLibraryChangeSet::Waiting), 0);
        clock.advance(std::chrono::seconds(5));
        QCOMPARE(uploads.size(), 1);

        // Excluded properties journal nothing.
        ManagedObjectContext::ObjectsDidChange bookkeeping;
        bookkeeping.updated.insert(tree.items[0], {QStringLiteral("dateRecordChanged")});
        (*manager)->libraryManagedObjectContextObjectsDidChange(bookkeeping);
        (*manager)->libraryManagedObjectContextDidSave();
        clock.advance(std::chrono::seconds(2));
        QCOMPARE(uploads.size(), 1);

        // A failed upload keeps its set; the delegate's retry sends it again.
        nextFailure = cloudError(ErrorCode::NetworkFailure, {});
        int retries = 0;
        (*manager)->setFailureHandler([&](const Error& error, int attempt, std::function<void(bool)> retry) {
            // The first failure arrives as attempt 0. The handler answers retry(true) on the spot,
            // so the second attempt falls into the same step of the clock.
            QVERIFY(retry::shouldRetryCloudDatabaseOperation(error));
            QCOMPARE(attempt, 0);
            ++retries;
            retry(true);
        });
        ManagedObjectContext::ObjectsDidChange inserted;
        // Only the notice says that the item is gone; the object stays in the context. That is
        // enough, because the manager works from the notice.
        inserted.deleted.append(tree.items[0]);
        (*manager)->libraryManagedObjectContextObjectsDidChange(inserted);
        (*manager)->libraryManagedObjectContextDidSave();
        clock.advance(std::chrono::seconds(1));
        QCOMPARE(retries, 1);
        // One upload from the title edit, the failed deletion and its retry make three. The last
        // one carries the deletion again, so the failed set had been kept.
        QCOMPARE(uploads.size(), 3);
        QCOMPARE(uploads[2].recordIDsToDelete, QSet<RecordID>{itemID});
        QVERIFY(!backend->fetchRecords({itemID}, std::nullopt)->value(itemID).has_value());
        QCOMPARE(*(*manager)->journal()->changeSetCount(NVLLibraryChangeSet::Waiting), 0);
        QCOMPARE(*(*manager)->journal()->changeSetCount(NVLLibraryChangeSet::InFlight), 0);

        (*manager)->closeAndRemoveChangesFile();
        QVERIFY(!QDir(m_directory.filePath(QStringLiteral("Library Changes %1").arg(m_count))).exists());
    }

    void operationGroupSizes_data()
    {
        // Each row from 1 MiB up sits exactly on a lower bound, in binary units: 10 MiB is 10
        // times 1048576, that is 10485760. A bound tested with > instead of >= would fail there,
        // and the row one byte below 1 MiB covers the other side. The enum travels as int, so
        // QtTest needs no type registration for it.
        QTest::addColumn<quint64>("bytes");
        QTest::addColumn<int>("size");
        QTest::newRow("none") << quint64(0) << int(TransferSize::Kilobytes);
        QTest::newRow("just below 1 MiB") << quint64(1048575) << int(TransferSize::Kilobytes);
        QTest::newRow("1 MiB") << quint64(1048576) << int(TransferSize::Megabytes);
        QTest::newRow("10 MiB") << quint64(10485760) << int(TransferSize::TensOfMegabytes);
        QTest::newRow("100 MiB") << quint64(104857600) << int(TransferSize::HundredsOfMegabytes);
        QTest::newRow("1 GiB") << quint64(1073741824) << int(TransferSize::Gigabytes);
    }

    void operationGroupSizes()
    {
        QFETCH(quint64, bytes);
        QFETCH(int, size);
        QCOMPARE(int(CloudOperationGroup::estimatedTransferSizeForBytes(bytes)), size);
    }

    // The job's life as observers see it: start and end notices in order, one completion, the
    // cancelled and timed-out endings and the exhausted retries.
    void cloudOperationLifecycle()
    {
        // The four blocks use one queue and one fault database in turn, so a fault set in a block
        // has to be used up there.
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 3);
        QVERIFY(library.context->save().has_value());
        auto backend = openBackend();
        FaultInjectingCloudDatabase faults(*backend);
        OperationQueue queue;
        // One operation at a time, so a block never overlaps with the work of another.
        queue.setMaxConcurrentOperationCount(1);

        // The callbacks keep a reference to this struct, so it has to live until the operation has
        // stopped reporting. Each block therefore declares it next to the operation and waits
        // before it ends. The tokens are kept with the results that their observers fill.
        struct Observed {
            QStringList notices;
            QList<std::optional<Error>> completions;
            std::vector<ObserverToken> tokens;
        };
        // Has to be called before the operation is queued, or the start notice could be posted
        // with nobody listening. The notices are filtered by the address of the operation, so
        // others do not mix in.
        const auto observe = [](NVLCloudOperation& operation, Observed& observed) {
            for (const auto& name : {NVLCloudOperation::WillStartNotification, NVLCloudOperation::DidEndNotification}) {
                observed.tokens.push_back(NotificationCenter::defaultCenter().addObserver(
                    name, &operation, nullptr,
                    [&observed](const Notification& notification) { observed.notices.append(notification.name); }));
            }
            operation.setCloudOperationCompletionBlock(
                [&observed](const std::optional<Error>& error) { observed.completions.append(error); });
        };
        const auto finished = [](const std::shared_ptr<NVLCloudOperation>& operation) {
            // Runs the event loop while it waits, so callbacks that were posted to the main thread
            // get their turn.
            return QTest::qWaitFor([&] { return operation->isFinished(); }, 10000);
        };

        // The whole library goes up; progress reaches the end.
        {
            // Declared before the operation, the context is destroyed after this block's pointer
            // to the operation. The same holds for the blocks below that pass a context without
            // giving it away.
            auto context = ManagedObjectContext::newBackgroundContext(library.store);
            auto full = std::make_shared<NVLStoreFullLibraryOperation>(CloudDatabases{&faults, nullptr}, context.get());
            Observed observed;
            observe(*full, observed);
            queue.addOperation(full);
            QVERIFY(finished(full));
            // Retried instead of compared once, because the end notice may be delivered a little
            // after isFinished() turns true.
            QTRY_COMPARE(observed.notices, (QStringList{NVLCloudOperation::WillStartNotification,
                                                        NVLCloudOperation::DidEndNotification}));
            QCOMPARE(observed.completions.size(), 1);
            QVERIFY2(!observed.completions[0],
                     observed.completions[0] ? qPrintable(observed.completions[0]->debugDescription()) : "");
            QCOMPARE(full->progress().fractionCompleted(), 1.0);
            QVERIFY(full->modifiesLocalRecords());
            QCOMPARE(backend->fetchZoneChanges(mapping::libraryZoneID(), {}, 0)->changedRecords.size(),
                     mapping::childRecordIDs(*tree.library).size() + 1);
        }

        // Cancelled before it starts: it never runs, yet reports 10001 once, after its start notice.
        {
            // The context is null because this operation is never meant to do work. The calls made
            // so far are counted first, and the same number afterwards proves that nothing reached
            // the database.
            PendingUpload changes;
            changes.recordIDsToSave.insert(mapping::cloudRecordID(*tree.items[0]));
            auto operation = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(
                CloudDatabases{&faults, nullptr}, nullptr, changes);
            Observed observed;
            observe(*operation, observed);
            const auto calls = faults.callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords);
            operation->cancel();
            // The second call checks that cancelling twice still gives a single completion.
            operation->cancel();
            queue.addOperation(operation);
            QVERIFY(finished(operation));
            QTRY_COMPARE(observed.notices.size(), 2);
            QCOMPARE(observed.notices.first(), NVLCloudOperation::WillStartNotification);
            QCOMPARE(observed.completions.size(), 1);
            QVERIFY(observed.completions[0]->is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::CancelledError));
            QCOMPARE(faults.callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords), calls);
        }

        // No answer within the watchdog's time: 10002, not 10001, while the call still hangs.
        {
            auto context = ManagedObjectContext::newBackgroundContext(library.store);
            PendingUpload changes;
            changes.recordIDsToSave.insert(mapping::cloudRecordID(*tree.items[1]));
            auto operation = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(
                CloudDatabases{&faults, nullptr}, context.get(), changes);
            // The limit is 100 ms and the call hangs for 800 ms, so the operation has to end about
            // 700 ms before its database call returns.
            operation->setResponseTimeout(std::chrono::milliseconds(100));
            operation->setRetryAttemptCount(1);
            Observed observed;
            observe(*operation, observed);
            faults.hangNext(FaultInjectingCloudDatabase::Operation::ModifyRecords, std::chrono::milliseconds(800));
            queue.addOperation(operation);
            QVERIFY(finished(operation));
            QCOMPARE(observed.completions.size(), 1);
            const auto error = *observed.completions[0];
            QVERIFY(error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::TimedOutError));
            // The number set with setRetryAttemptCount above comes back in the error, from which a
            // caller can tell whether another try is due.
            QCOMPARE(error.userInfo().value(NVLCloudOperation::RetryCountKey).toInt(), 1);
            QCOMPARE(error.userInfo().value(NVLCloudOperation::OperationNameKey).toString(),
                     QStringLiteral("NVLModifyCloudRecordsOperation"));
            // The time-out also cancels the operation, yet the reported error must stay the
            // time-out and not become the cancellation.
            QVERIFY(operation->isCancelled());
            QCOMPARE(operation->cloudOperationError()->code(), NVLCloudOperation::TimedOutError);
            // The hung call ends later and changes nothing about the outcome.
            QTRY_COMPARE_WITH_TIMEOUT(operation.use_count(), 1L, 5000);
            // A use count of 1 means that this test is the last holder of the operation, so the
            // late call is over and no further report can come. The checks are made once more to
            // show that it neither completed a second time nor replaced the error.
            QCOMPARE(observed.completions.size(), 1);
            QCOMPARE(operation->cloudOperationError()->code(), NVLCloudOperation::TimedOutError);
        }

        // A retryable error on the fourth attempt ends the retries.
        {
            auto context = ManagedObjectContext::newBackgroundContext(library.store);
            PendingUpload changes;
            changes.recordIDsToSave.insert(mapping::cloudRecordID(*tree.items[2]));
            auto operation = NVLModifyCloudRecordsOperation::modifyCloudRecordsOperation(
                CloudDatabases{&faults, nullptr}, context.get(), changes);
            // Three retries are already used up, so this run is the fourth attempt. An error that
            // could otherwise be retried is then wrapped: the outer one is no longer retryable,
            // which ends the chain, and the original stays readable as the underlying error.
            operation->setRetryAttemptCount(3);
            faults.failNext(FaultInjectingCloudDatabase::Operation::ModifyRecords,
                            FaultInjectingCloudDatabase::retryAfterError(2));
            queue.addOperation(operation);
            QVERIFY(finished(operation));
            const auto error = *operation->cloudOperationError();
            QVERIFY(error.is(NVLCloudOperation::ErrorDomainName, NVLCloudOperation::RetriesExhaustedError));
            QVERIFY(error.underlyingError()->is(ErrorDomainName, ErrorCode::RequestRateLimited));
            QVERIFY(!retry::shouldRetryCloudDatabaseOperation(error));
        }
    }

    // The library's cloud bookkeeping: change tokens kept as archives, the setting's notice, the
    // record totals and a first upload that a download never undoes.
    void libraryCloudState()
    {
        // The device is part of the set-up because it adds a record to the totals near the end.
        // Tokens are saved before the reader looks at them, since the second context sees only
        // what is in the store.
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 10);
        auto* device = insert(*library.context, QStringLiteral("Device"));
        set(device, QStringLiteral("library"), ref(tree.library));
        auto* nvlLibrary = dynamic_cast<NVLLibrary*>(tree.library);
        QVERIFY(nvlLibrary);

        // The typed setter stores the token as an archive in a data attribute, and the getter
        // decodes that archive, so both forms are checked.
        nvlLibrary->setPrivateDatabaseServerChangeToken(QVariant::fromValue(ServerChangeToken{"private-1"}));
        QVERIFY(!nvlLibrary->privateDatabaseServerChangeTokenData().isEmpty());
        QCOMPARE(nvlLibrary->privateDatabaseServerChangeToken().value<ServerChangeToken>().data,
                 QByteArray("private-1"));
        nvlLibrary->setSharedDatabaseServerChangeToken(QVariant::fromValue(ServerChangeToken{"shared-1"}));
        // Two zones with the same name and different owners: the tokens have to be kept apart by
        // the whole zone ID, not by the name alone.
        const RecordZoneID zone{QStringLiteral("Nivolo"), CurrentUserDefaultName};
        const RecordZoneID other{QStringLiteral("Nivolo"), QStringLiteral("bob")};
        nvlLibrary->setServerChangeToken(ServerChangeToken{"zone-1"}, zone);
        nvlLibrary->setServerChangeToken(ServerChangeToken{"zone-2"}, other);
        QVERIFY(library.context->save().has_value());

        // Read back from the store by another context.
        auto reader = ManagedObjectContext::newBackgroundContext(library.store);
        reader->performAndWait([&] {
            auto* copy = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                QStringLiteral("Library"), reader.get(), QStringLiteral("Library")));
            QVERIFY(copy);
            QCOMPARE(copy->sharedDatabaseServerChangeToken().value<ServerChangeToken>().data, QByteArray("shared-1"));
            QCOMPARE(copy->serverChangeTokenForRecordZoneID(other)->data, QByteArray("zone-2"));
            // A token that was never set reads as an invalid variant, not as an empty token.
            QVERIFY(!copy->cloudNotificationsServerChangeToken().isValid());
        });

        nvlLibrary->setServerChangeToken(std::nullopt, other);
        // With the last zone removed, the stored data is empty too; no archive of an empty table
        // stays behind.
        nvlLibrary->setServerChangeToken(std::nullopt, zone);
        QVERIFY(nvlLibrary->changeTokensByRecordZoneData().isEmpty());
        nvlLibrary->setPrivateDatabaseServerChangeToken(QVariant());
        QVERIFY(nvlLibrary->privateDatabaseServerChangeTokenData().isEmpty());
        QVERIFY(!nvlLibrary->privateDatabaseServerChangeToken().isValid());
        // Data that cannot be decoded is reported as "no token" with a warning. ignoreMessage has
        // to be registered before the getter runs, and QtTest fails the test if the warning does
        // not come.
        nvlLibrary->setSharedDatabaseServerChangeTokenData(QByteArray("not an archive"));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Couldn't decode sharedDatabaseServerChangeToken")));
        QVERIFY(!nvlLibrary->sharedDatabaseServerChangeToken().isValid());
        // Unreadable data gives no table at all, which a caller can tell from a table without
        // entries.
        QVERIFY(!NVLLibrary::unarchivedTokensByZone(QByteArray::fromHex("4e565a5401ffffffff")));

        // The setting: a change is announced with the main context's library, a non-change is not.
        int notices = 0;
        const void* announced = nullptr;
        auto token = NotificationCenter::defaultCenter().addObserver(
            NVLLibrary::StoreInCloudSettingDidChangeNotification, nullptr, nullptr, [&](const Notification& notice) {
                ++notices;
                announced = notice.object;
            });
        // The first call sets what the library already has and posts nothing; the second is the
        // real change. The short wait further down gives a surplus notice time to arrive before
        // the count is checked again.
        nvlLibrary->setStoreInCloudDatabase(false);
        nvlLibrary->setStoreInCloudDatabase(true);
        QTRY_COMPARE(notices, 1);
        QCOMPARE(announced, static_cast<const void*>(nvlLibrary));
        QTest::qWait(10);
        QCOMPARE(notices, 1);

        // Totals: library, root folder, two folders, a device and the feed with what it owns.
        Record libraryRecord = mapping::cloudRecord(*tree.library);
        nvlLibrary->addTotalRecordCountToRecord(mapping::modelMapping(), libraryRecord);
        // childRecordCount leaves out the feed itself, hence the one added. With ten items the sum
        // is over 20, since an item brings at least one more record of its own along.
        const qint64 feedRecords = mapping::childRecordCount(*tree.feed) + 1;
        QVERIFY(feedRecords > 10 * 2);
        // One library, one root folder, two folders and one device, plus the feed with its
        // records. The shared count stays 0 because nothing here belongs to a shared feed.
        QCOMPARE(libraryRecord.value(NVLLibrary::TotalPrivateRecordCountField).toLongLong(),
                 1 + 1 + 2 + 1 + feedRecords);
        QCOMPARE(libraryRecord.value(NVLLibrary::TotalSharedRecordCountField).toLongLong(), qint64(0));
        QVERIFY(dynamic_cast<NVLFeed*>(tree.feed)->isLocalRecord());
        // The device's own state stays on the device.
        QVERIFY(!libraryRecord.contains(QStringLiteral("storeInCloudDatabase")));
        QVERIFY(!libraryRecord.contains(QStringLiteral("sharedDatabaseServerChangeTokenData")));
        QVERIFY(libraryRecord.contains(QStringLiteral("firstCloudStoreCompleted")));

        nvlLibrary->setFirstCloudStoreCompleted(true);
        // The record says "not completed" while the library says "completed". Applying it must not
        // turn the flag back, or the first upload would be due again, whereas the generation
        // identifier in the same record is taken over.
        libraryRecord.setValue(QStringLiteral("firstCloudStoreCompleted"), false);
        libraryRecord.setValue(QStringLiteral("cloudGenerationIdentifier"), QStringLiteral("generation-2"));
        mapping::updateFromCloudRecord(*tree.library, libraryRecord);
        QVERIFY(nvlLibrary->firstCloudStoreCompleted());
        QCOMPARE(nvlLibrary->cloudGenerationIdentifier(), QStringLiteral("generation-2"));
    }

    // The model's own record hooks, the transient record decoded from its cache, and a server's
    // record parent.
    void modelRecordHooks()
    {
        auto library = openLibrary();
        auto tree = makeTree(*library.context, 1);
        QVERIFY(library.context->save().has_value());
        auto* item = tree.items[0];
        // The model classes take the mapping as an argument and have to give the same answers as
        // the free functions, which the rest of the code calls directly.
        QCOMPARE(item->cloudRecordID(mapping::modelMapping()), mapping::cloudRecordID(*item));
        QCOMPARE(item->cloudRecordName(mapping::modelMapping()), mapping::cloudRecordName(*item));
        QCOMPARE(item->recordZoneID(mapping::modelMapping()), mapping::libraryZoneID());
        QCOMPARE(tree.feed->childRecordCount(mapping::modelMapping()), mapping::childRecordCount(*tree.feed));
        // Before the first upload there is no cached record to decode, so the attribute is
        // invalid. The upload fills the cache, and the same attribute then yields a record with a
        // change tag.
        QVERIFY(!item->value(QStringLiteral("cloudRecord")).isValid());
        auto backend = openBackend();
        uploadLibrary(*backend, *library.context);
        const auto cached = item->value(QStringLiteral("cloudRecord")).value<Record>();
        QCOMPARE(cached.recordID(), item->cloudRecordID(mapping::modelMapping()));
        QVERIFY(!cached.recordChangeTag().isEmpty());

        // A feed's server hangs below the feed's publishing settings; one that only transcripts
        // use has no parent.
        auto* settings = tree.feed->value(QStringLiteral("publishingSettings")).value<ManagedObject*>();
        // The settings object was not made by this test: the feed has it from its creation.
        QVERIFY(settings);
        auto* server = insert(*library.context, QStringLiteral("Server"));
        set(server, QStringLiteral("feedPublishingSettings"), ref(settings));
        const auto serverRecord = mapping::cloudRecord(*server);
        QVERIFY(serverRecord.parent().has_value());
        QCOMPARE(serverRecord.parent()->recordID, mapping::cloudRecordID(*dynamic_cast<NVLLibraryObject*>(settings)));
        auto* transcripts = insert(*library.context, QStringLiteral("TranscriptPublishingSettings"));
        auto* lonely = insert(*library.context, QStringLiteral("Server"));
        set(lonely, QStringLiteral("transcriptPublishingSettings"), ref(transcripts));
        // A server linked only to transcript settings has no owner that could serve as its parent
        // record, so the record goes without one.
        QVERIFY(!mapping::cloudRecord(*lonely).parent().has_value());
    }

    // The application's path: the library manager hands saves to the coordinator's change
    // manager, which uploads an edited title once, a second after the save.
    void libraryManagerUploadsThroughTheCoordinator()
    {
        // The environment variable is set before the managers are made, so that the library is
        // kept in this folder, and it is removed at the end so that other code in the process does
        // not see it. The folder, the settings file and the notification centre belong to this
        // test alone.
        QTemporaryDir directory;
        qputenv("NIVOLO_CONTAINER_DIR", directory.filePath(QStringLiteral("container")).toUtf8());
        UserDefaults defaults(directory.filePath(QStringLiteral("defaults.ini")));
        // The first-run question is settled: this test puts the library into the cloud itself.
        defaults.setValue(NVLCloudDatabaseManager::DidCheckForCloudDatabaseKey, true);
        // Both managers get this clock. The delay before the save and the delay before the upload
        // therefore pass only when the test advances it.
        ManualClock clock(QDateTime::fromMSecsSinceEpoch(1700000000000, QTimeZone::utc()));
        NotificationCenter center;
        auto backend = SqliteCloudBackend::open({directory.filePath(QStringLiteral("cloud.sqlite")),
                                                 QStringLiteral("alice"), QStringLiteral("one"), RequestLimits{}});
        QVERIFY(backend.has_value());
        QVERIFY((*backend)->saveZone(mapping::libraryZoneID()).has_value());
        // Set when the cloud manager opens its database. The wrapper belongs to the manager and
        // this is just a view of it, so it must not be used after the manager has let go of the
        // database.
        FaultInjectingCloudDatabase* faults = nullptr;

        NVLLibraryManager::Configuration configuration;
        configuration.clock = &clock;
        configuration.userDefaults = &defaults;
        configuration.notificationCenter = &center;
        configuration.modelPath = QStringLiteral(NIVOLO_SOURCE_DIR "/resources/model/Nivolo.model.json");
        configuration.versionNumber = QStringLiteral("5.0.0");
        configuration.buildNumber = QStringLiteral("500");
        auto manager = std::make_unique<NVLLibraryManager>(configuration);
        NVLCloudDatabaseManager::Configuration cloudConfiguration;
        cloudConfiguration.libraryManager = manager.get();
        cloudConfiguration.clock = &clock;
        cloudConfiguration.userDefaults = &defaults;
        cloudConfiguration.openPrivateDatabase = [&](const QString&) -> Result<std::unique_ptr<CloudDatabase>> {
            // The wrapper works on the backend that the test owns, which lets the test read the
            // server's records directly, without adding to the calls counted by the wrapper.
            auto wrapper = std::make_unique<FaultInjectingCloudDatabase>(**backend);
            faults = wrapper.get();
            return std::unique_ptr<CloudDatabase>(std::move(wrapper));
        };
        auto cloud = std::make_shared<NVLCloudDatabaseManager>(cloudConfiguration);
        NVLLibraryManager::Services services;
        services.cloudDatabaseManager = cloud;
        manager->setServices(services);

        // Two layers: the optional says whether the handler was called, the Result inside whether
        // loading succeeded. The double dereference below goes through both.
        std::optional<Result<NVLLibrary*>> loaded;
        manager->loadLibraryWithCompletionHandler([&](const Result<NVLLibrary*>& result) { loaded = result; });
        QVERIFY(QTest::qWaitFor([&] { return loaded.has_value(); }, 5000));
        QVERIFY2(loaded->has_value(), loaded->has_value() ? "" : qPrintable(loaded->error().debugDescription()));
        NVLLibrary* nvlLibrary = **loaded;
        cloud->libraryDidLoad(nvlLibrary);
        // With the cloud setting still off there is no change manager. It appears only after the
        // setting is switched on and saved.
        QVERIFY(!cloud->changeManager());

        // A feed with an item, uploaded whole, as the first upload leaves it.
        auto* context = manager->mainContext();
        auto* feed = insert(*context, QStringLiteral("Feed"));
        set(feed, QStringLiteral("parentFolder"), nvlLibrary->value(QStringLiteral("rootFolder")));
        auto* item = insert(*context, QStringLiteral("FeedItem"));
        set(item, QStringLiteral("feed"), ref(feed));
        set(item, QStringLiteral("title"), QStringLiteral("Before"));
        // The flags are set together with the new objects and saved once. The two "completed"
        // flags tell the coordinator that no first upload or download is due, so edits go the
        // normal way through the journal.
        nvlLibrary->setStoreInCloudDatabase(true);
        nvlLibrary->setFirstCloudStoreCompleted(true);
        nvlLibrary->setFirstCloudFetchCompleted(true);
        QVERIFY(manager->saveLibrary().has_value());
        QVERIFY(cloud->changeManager());
        // As the zone probe at the next load would: the library is synced.
        cloud->libraryChangeManager()->setShouldProcessChanges(true);
        // A pointer here proves that the manager opened its database through the function given
        // above.
        QVERIFY(faults);
        auto uploadContext = manager->newBackgroundContext();
        auto full =
            std::make_shared<NVLStoreFullLibraryOperation>(CloudDatabases{faults, nullptr}, uploadContext.get());
        full->setOwnedContext(std::move(uploadContext));
        // Sent through the manager's own queue, so that it takes its turn with the uploads that
        // the manager starts itself.
        cloud->operationQueue().addOperation(full);
        QVERIFY(QTest::qWaitFor([&] { return full->isFinished(); }, 10000));
        QVERIFY(!full->cloudOperationError());
        // What the first save journalled (the new objects) goes up a second later.
        clock.advance(std::chrono::seconds(1));
        cloud->operationQueue().waitUntilAllOperationsAreFinished();
        // The queue being empty does not mean that results posted to the main thread were handled.
        // A few milliseconds of event loop let them arrive before the calls are counted.
        QTest::qWait(20);
        const auto before = faults->callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords);

        set(item, QStringLiteral("title"), QStringLiteral("Edited"));
        // Makes the context report the edit now instead of at the next turn of the event loop, so
        // the delay before the automatic save starts at a known time of the manual clock.
        context->processPendingChanges();
        // Nobody calls save here: the library manager does it when its delay has passed, and
        // hasChanges() turning false is the proof. From that moment the second before the upload
        // runs.
        clock.advance(NVLLibraryManager::SaveDelay);
        QVERIFY(!context->hasChanges());
        clock.advance(std::chrono::milliseconds(999));
        cloud->operationQueue().waitUntilAllOperationsAreFinished();
        // At 999 ms the count must be unchanged, although the queue was given the chance to run.
        // The next millisecond brings exactly one more call.
        QCOMPARE(faults->callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords), before);
        clock.advance(std::chrono::milliseconds(1));
        cloud->operationQueue().waitUntilAllOperationsAreFinished();
        QCOMPARE(faults->callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords), before + 1);
        const auto itemID = mapping::cloudRecordID(*dynamic_cast<NVLLibraryObject*>(item));
        const auto server = *(*backend)->fetchRecords({itemID}, std::nullopt)->value(itemID);
        QCOMPARE(server.value(QStringLiteral("title")).toString(), QStringLiteral("Edited"));
        QCOMPARE(metadata::changedKeyNames(server), QSet<QString>{QStringLiteral("title")});
        // Retried, because the set leaves the journal only when the result of the upload has been
        // handled on the main thread.
        QTRY_COMPARE(*cloud->libraryChangeManager()->journal()->changeSetCount(NVLLibraryChangeSet::InFlight), 0);
        QCOMPARE(*cloud->libraryChangeManager()->journal()->changeSetCount(NVLLibraryChangeSet::Waiting), 0);
        // Nothing further goes up: the upload's own bookkeeping is not an edit.
        clock.advance(std::chrono::seconds(5));
        // Waits twice, with the event loop running in between. Data cached by the upload may lead
        // to another save, and the second wait would catch an upload started by it.
        cloud->operationQueue().waitUntilAllOperationsAreFinished();
        QTest::qWait(20);
        clock.advance(std::chrono::seconds(5));
        cloud->operationQueue().waitUntilAllOperationsAreFinished();
        QCOMPARE(faults->callCount(FaultInjectingCloudDatabase::Operation::ModifyRecords), before + 1);

        std::optional<Result<void>> closed;
        manager->saveAndCloseLibraryWithCompletionHandler([&](const Result<void>& result) { closed = result; });
        QVERIFY(QTest::qWaitFor([&] { return closed.has_value(); }, 5000));
        // The cloud manager holds a plain pointer to the library manager, so it is told about the
        // closing before that manager is destroyed.
        cloud->libraryWillClose();
        manager.reset();
        qunsetenv("NIVOLO_CONTAINER_DIR");
    }

    // Two libraries through one cloud file: the second downloads the first's tree, then its edits
    // and deletions, page by page from the stored tokens; another generation is refused.
    void twoLibrariesSyncThroughOneCloudFile()
    {
        // The set-up is like that of twoMachines but is written out here, since the test goes on
        // to change generations and tokens of the second library itself.
        auto first = openLibrary();
        auto tree = makeTree(*first.context, 5);
        dynamic_cast<NVLLibrary*>(tree.library)->setCloudGenerationIdentifier(QStringLiteral("G1"));
        QVERIFY(first.context->save().has_value());
        const auto cloudPath = m_directory.filePath(QStringLiteral("shared-cloud-%1.sqlite").arg(m_count));
        auto backendA = SqliteCloudBackend::open({cloudPath, QStringLiteral("alice"), QStringLiteral("A"), {}});
        auto backendB = SqliteCloudBackend::open({cloudPath, QStringLiteral("alice"), QStringLiteral("B"), {}});
        QVERIFY(backendA.has_value() && backendB.has_value());
        QVERIFY((*backendA)->saveZone(mapping::libraryZoneID()).has_value());
        uploadLibrary(**backendA, *first.context);

        auto second = openLibrary();
        auto* secondLibrary = insert<NVLLibrary>(*second.context, QStringLiteral("Library"));
        secondLibrary->setCloudGenerationIdentifier(QStringLiteral("G1"));
        QVERIFY(second.context->save().has_value());
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        // Each call takes a new background context on the second store, as a separate download
        // would. What one download knows of the one before it can therefore only come from the
        // tokens saved in the library.
        const auto fetch = [&](bool initial) {
            auto context = ManagedObjectContext::newBackgroundContext(second.store);
            auto operation = std::make_shared<NVLFetchRecordChangesOperation>(CloudDatabases{backendB->get(), nullptr},
                                                                              context.get(), DatabaseScope::Private);
            operation->setOwnedContext(std::move(context));
            operation->setInitialFetch(initial);
            // The tree has at least ten records: the library, three folders, the feed and five
            // items. With seven to a page the download needs more than one page.
            operation->setPageLimit(7);
            queue.addOperation(operation);
            // QVERIFY contains a plain return, which does not compile in a lambda that returns the
            // operation. The inner lambda returns nothing and so gives it a place to stand.
            [&] { QVERIFY(QTest::qWaitFor([&] { return operation->isFinished(); }, 10000)); }();
            return operation;
        };
        const auto titlesOfSecond = [&] {
            QStringList titles;
            // A new context reads what is in the store and not objects loaded earlier. The titles
            // are sorted because the request asks for no order.
            auto reader = ManagedObjectContext::newBackgroundContext(second.store);
            reader->performAndWait([&] {
                FetchRequest request(QStringLiteral("FeedItem"));
                const auto items = reader->fetch(request);
                for (auto* item : *items) {
                    titles.append(item->value(QStringLiteral("title")).toString());
                }
            });
            titles.sort();
            return titles;
        };

        auto initial = fetch(true);
        QVERIFY2(!initial->cloudOperationError(),
                 initial->cloudOperationError() ? qPrintable(initial->cloudOperationError()->debugDescription()) : "");
        QCOMPARE(titlesOfSecond(),
                 (QStringList{QStringLiteral("Item 0"), QStringLiteral("Item 1"), QStringLiteral("Item 2"),
                              QStringLiteral("Item 3"), QStringLiteral("Item 4")}));
        {
            auto reader = ManagedObjectContext::newBackgroundContext(second.store);
            reader->performAndWait([&] {
                auto* feed = NVLLibraryObject::libraryObjectForEntityName(
                    QStringLiteral("Feed"), reader.get(), tree.feed->value(QStringLiteral("identifier")).toString());
                QVERIFY(feed);
                auto* folder = feed->value(QStringLiteral("parentFolder")).value<ManagedObject*>();
                QVERIFY(folder);
                QCOMPARE(folder->value(QStringLiteral("identifier")),
                         tree.subfolder->value(QStringLiteral("identifier")));
                auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                    QStringLiteral("Library"), reader.get(), QStringLiteral("Library")));
                QVERIFY(library->privateDatabaseServerChangeToken().isValid());
                // The download stores one token for the database and one for the zone; the later
                // fetches go on from there.
                QVERIFY(library->serverChangeTokenForRecordZoneID(mapping::libraryZoneID()).has_value());
                FetchRequest roots(QStringLiteral("RootFolder"));
                // The second library had made a root folder of its own before the download. There
                // must still be one afterwards, so the record from the cloud was matched with it
                // and not added beside it.
                QCOMPARE(reader->count(roots).value_or(0), qint64(1));
            });
        }

        // An edit and a deletion on the first machine reach the second.
        set(tree.items[0], QStringLiteral("title"), QStringLiteral("Edited on A"));
        // The record ID is worked out from the object, so it has to be taken before the object is
        // deleted.
        const auto removedID = mapping::cloudRecordID(*tree.items[1]);
        QVERIFY(first.context->deleteObject(tree.items[1]).has_value());
        QVERIFY(first.context->save().has_value());
        PendingUpload changes;
        changes.recordIDsToSave.insert(mapping::cloudRecordID(*tree.items[0]));
        changes.changedKeysByRecordID.insert(mapping::cloudRecordID(*tree.items[0]), {QStringLiteral("title")});
        changes.recordIDsToDelete.insert(removedID);
        QVERIFY(upload(**backendA, *first.context, changes).has_value());
        auto later = fetch(false);
        QVERIFY(!later->cloudOperationError());
        QCOMPARE(titlesOfSecond(), (QStringList{QStringLiteral("Edited on A"), QStringLiteral("Item 2"),
                                                QStringLiteral("Item 3"), QStringLiteral("Item 4")}));
        // Nothing new: nothing fetched, nothing changed.
        auto idle = fetch(false);
        QVERIFY(!idle->cloudOperationError());
        // An empty map shows that the stored tokens were moved past the previous download;
        // otherwise the same records would be fetched again.
        QVERIFY(idle->changedKeysByModifiedRecordIDs().isEmpty());

        // A library of another generation refuses the first download.
        {
            auto reader = ManagedObjectContext::newBackgroundContext(second.store);
            reader->performAndWait([&] {
                auto* library = dynamic_cast<NVLLibrary*>(NVLLibraryObject::libraryObjectForEntityName(
                    QStringLiteral("Library"), reader.get(), QStringLiteral("Library")));
                // Changes only the second library's own copy. The cloud still holds "G1", so the
                // initial download that follows meets a library of another generation.
                library->setCloudGenerationIdentifier(QStringLiteral("G2"));
                QVERIFY(reader->save().has_value());
            });
        }
        auto refused = fetch(true);
        const auto error = *refused->cloudOperationError();
        QVERIFY(error.is(NVLFetchRecordChangesOperation::ErrorDomainName,
                         NVLFetchRecordChangesOperation::GenerationChangedError));
        // "Old" is the identifier the local library has, G2, and "New" the one found in the cloud,
        // G1.
        QCOMPARE(error.userInfo().value(QStringLiteral("Old Generation Identifier")).toString(), QStringLiteral("G2"));
        QCOMPARE(error.userInfo().value(QStringLiteral("New Generation Identifier")).toString(), QStringLiteral("G1"));
    }

    // One item edited on both machines before either has seen the other's edit: each field keeps
    // its own writer's value, and both libraries end equal.
    void concurrentEditsMergePerField()
    {
        // The names are bound by position to the members of TwoMachines. With one item in the tree
        // there is no doubt about which record is in conflict.
        auto [first, tree, backendA, backendB, second] = twoMachines(1);
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        const auto fetch = [&](Library& library, CloudDatabase& database) {
            return fetchChanges(queue, library, database);
        };
        // The second machine gets the item in its first version. This is the version, with its
        // change tag, that its later edit is based on.
        QVERIFY(fetch(second, *backendB));

        // The identifier is the same on both machines, while object pointers and object IDs belong
        // to one store. It is used to find the copy in the second library.
        const auto itemIdentifier = tree.items[0]->value(QStringLiteral("identifier")).toString();
        const auto itemID = mapping::cloudRecordID(*tree.items[0]);
        // A retitles the item and sends it.
        set(tree.items[0], QStringLiteral("title"), QStringLiteral("Title from A"));
        QVERIFY(first.context->save().has_value());
        PendingUpload fromA;
        fromA.recordIDsToSave.insert(itemID);
        fromA.changedKeysByRecordID.insert(itemID, {QStringLiteral("title")});
        QVERIFY(upload(*backendA, *first.context, fromA).has_value());
        // B, still on the old version, changes the link and sends it: the conflict keeps A's title.
        auto editor = ManagedObjectContext::newBackgroundContext(second.store);
        std::optional<Error> failure;
        editor->performAndWait([&] {
            auto* item =
                NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("FeedItem"), editor.get(), itemIdentifier);
            QVERIFY(item);
            set(item, QStringLiteral("link"), QStringLiteral("https://b.example/"));
            QVERIFY(editor->save().has_value());
        });
        PendingUpload fromB;
        fromB.recordIDsToSave.insert(itemID);
        fromB.changedKeysByRecordID.insert(itemID, {QStringLiteral("link")});
        RecordUpload uploadB(*backendB, nullptr, editor.get(), fromB);
        // Without the fetch ahead of the save, the record goes up in the version that this machine
        // downloaded. The server then answers with a conflict, and the merge after it is what the
        // test is about.
        uploadB.setSkipRecordFetch(true);
        auto sentB = uploadB.run();
        QVERIFY2(sentB.has_value(), sentB ? "" : qPrintable(sentB.error().debugDescription()));

        // Each machine downloads once more: the first gets the link, the second the title that the
        // merge had kept on the server.
        QVERIFY(fetch(first, *backendA));
        QVERIFY(fetch(second, *backendB));
        const auto itemIn = [&](Library& library) {
            // Stays a pair of empty texts if the item is not found, which does not match the
            // expected values and so fails the comparison.
            std::pair<QString, QString> values;
            auto reader = ManagedObjectContext::newBackgroundContext(library.store);
            reader->performAndWait([&] {
                auto* item = NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("FeedItem"), reader.get(),
                                                                          itemIdentifier);
                if (item) {
                    values = {item->value(QStringLiteral("title")).toString(),
                              item->value(QStringLiteral("link")).toString()};
                }
            });
            return values;
        };
        const std::pair<QString, QString> expected{QStringLiteral("Title from A"),
                                                   QStringLiteral("https://b.example/")};
        QCOMPARE(itemIn(first), expected);
        QCOMPARE(itemIn(second), expected);
    }

    // Items that arrive under a guid the feed already holds, locally or earlier in the same
    // download: one item per guid stays, the local one when it changed later than the record.
    // Additions number only the added items, leaving gaps; the other machine lists the feed in the
    // same order.
    void addedItemsKeepTheirOrderOnAnotherMachine()
    {
        auto [first, tree, backendA, backendB, second] = twoMachines(3);
        auto* feed = dynamic_cast<NVLFeed*>(tree.feed);
        QVERIFY(feed);
        // Numbers the three items that are there. They were uploaded by twoMachines before they
        // had these numbers, so the library is saved and sent a second time.
        feed->updateItemsOrder();
        QVERIFY(first.context->save().has_value());
        uploadLibrary(*backendA, *first.context);
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        QVERIFY(fetchChanges(queue, second, *backendB, true));

        PendingUpload changes;
        // On top twice, at the bottom, and on top again.
        for (const qsizetype position : {qsizetype(0), qsizetype(0), qsizetype(-1), qsizetype(0)}) {
            auto* item = dynamic_cast<NVLFeedItem*>(insert(*first.context, QStringLiteral("FeedItem")));
            // The set grows by one ID per round, so the titles run from "Added 1" to "Added 4".
            item->setTitle(QStringLiteral("Added %1").arg(changes.recordIDsToSave.size() + 1));
            // A negative position stands for the end and is replaced by the current number of
            // items. Positions 0, 0, end and 0 put Added 4, Added 2 and Added 1, in this order,
            // above the old items and Added 3 below them.
            feed->insertItemsObject(item, position < 0 ? feed->items().size() : position);
            // Gives a number to the new item only. The neighbours keep theirs, so the upload below
            // sends the four added records and nothing else of the feed.
            feed->updateOrderOfAddedItems({item});
            QVERIFY(first.context->save().has_value());
            changes.recordIDsToSave.insert(mapping::cloudRecordID(*item));
        }
        QStringList order;
        for (const NVLFeedItem* item : feed->items()) {
            order.append(item->title());
        }
        QCOMPARE(order, (QStringList{QStringLiteral("Added 4"), QStringLiteral("Added 2"), QStringLiteral("Added 1"),
                                     QStringLiteral("Item 0"), QStringLiteral("Item 1"), QStringLiteral("Item 2"),
                                     QStringLiteral("Added 3")}));
        QVERIFY(upload(*backendA, *first.context, changes).has_value());
        QVERIFY(fetchChanges(queue, second, *backendB));

        auto reader = ManagedObjectContext::newBackgroundContext(second.store);
        reader->performAndWait([&] {
            auto* copy = dynamic_cast<NVLFeed*>(NVLLibraryObject::libraryObjectForEntityName(
                QStringLiteral("Feed"), reader.get(), tree.feed->value(QStringLiteral("identifier")).toString()));
            QVERIFY(copy);
            QStringList copied;
            for (const NVLFeedItem* item : copy->items()) {
                copied.append(item->title());
            }
            // The second machine has the numbers alone to go by. An equal order shows that they
            // were enough, gaps included.
            QCOMPARE(copied, order);
        });
    }

    // Sends four records under three guids to a library that already holds two of these guids. The
    // result depends on which side changed later, and two records with one guid in the same
    // download must also end as one item.
    void downloadKeepsOneItemPerGuid()
    {
        auto [first, tree, backendA, backendB, second] = twoMachines(0);
        OperationQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        // The tree has no items. The download is still needed, because the second machine must
        // have the feed before it can add items of its own to it.
        QVERIFY(fetchChanges(queue, second, *backendB, true));

        // The second machine has two items of its own: one changed after A's records, one before.
        const auto feedIdentifier = tree.feed->value(QStringLiteral("identifier")).toString();
        auto editor = ManagedObjectContext::newBackgroundContext(second.store);
        editor->performAndWait([&] {
            auto* feed =
                NVLLibraryObject::libraryObjectForEntityName(QStringLiteral("Feed"), editor.get(), feedIdentifier);
            QVERIFY(feed);
            // One date is a day ahead, later than the records that are saved in a moment. The
            // other, 946684800000 ms, is the start of the year 2000 in UTC and earlier than them.
            const std::pair<const char*, QDateTime> local[] = {
                {"newer", QDateTime::currentDateTimeUtc().addDays(1)},
                {"older", QDateTime::fromMSecsSinceEpoch(946684800000, QTimeZone::utc())}};
            for (const auto& [guid, changed] : local) {
                auto* item = insert(*editor, QStringLiteral("FeedItem"));
                set(item, QStringLiteral("feed"), ref(feed));
                set(item, QStringLiteral("guid"), QString::fromLatin1(guid));
                set(item, QStringLiteral("title"), QStringLiteral("Local ") + QLatin1String(guid));
                set(item, QStringLiteral("dateRecordChanged"), changed);
            }
            QVERIFY(editor->save().has_value());
        });

        // A sends items under those guids, and two under one new guid.
        PendingUpload changes;
        // The guid "twice" stands in the list two times. These are two objects with different
        // identifiers, so the cloud keeps them as two records.
        for (const char* guid : {"newer", "older", "twice", "twice"}) {
            auto* item = insert(*first.context, QStringLiteral("FeedItem"));
            set(item, QStringLiteral("feed"), ref(tree.feed));
            set(item, QStringLiteral("guid"), QString::fromLatin1(guid));
            set(item, QStringLiteral("title"), QStringLiteral("From A ") + QLatin1String(guid));
            changes.recordIDsToSave.insert(mapping::cloudRecordID(*item));
        }
        QVERIFY(first.context->save().has_value());
        QVERIFY(upload(*backendA, *first.context, changes).has_value());
        QVERIFY(fetchChanges(queue, second, *backendB));

        // A multi-hash keeps several titles under one guid, so a duplicate that was left over
        // would raise the count above 3 instead of being overwritten.
        QMultiHash<QString, QString> titlesByGuid;
        auto reader = ManagedObjectContext::newBackgroundContext(second.store);
        reader->performAndWait([&] {
            const auto items = reader->fetch(FetchRequest(QStringLiteral("FeedItem")));
            QVERIFY(items.has_value());
            for (auto* item : *items) {
                titlesByGuid.insert(item->value(QStringLiteral("guid")).toString(),
                                    item->value(QStringLiteral("title")).toString());
            }
        });
        QCOMPARE(titlesByGuid.size(), 3);
        // The local item changed later than the record and stays. The older one gives way to the
        // title from the first machine, and of the two new items with one guid a single one is
        // left.
        QCOMPARE(titlesByGuid.values(QStringLiteral("newer")), QStringList{QStringLiteral("Local newer")});
        QCOMPARE(titlesByGuid.values(QStringLiteral("older")), QStringList{QStringLiteral("From A older")});
        QCOMPARE(titlesByGuid.values(QStringLiteral("twice")), QStringList{QStringLiteral("From A twice")});
    }

    // Follows one set of changes through taking, an interrupted upload and the reopening of the
    // journal, and then a set with unreadable entries. The inner block closes the first journal at
    // its end, which stands for quitting the application.
    void journalSurvivesRestartsAndDropsEmptySets()
    {
        const auto folder = m_directory.filePath(QStringLiteral("journal"));
        const RecordID item{QStringLiteral("FeedItem|A"), mapping::libraryZoneID()};
        const RecordID feed{QStringLiteral("Feed|B"), mapping::libraryZoneID()};
        {
            auto journal = ChangeJournal::open(folder);
            QVERIFY(journal.has_value());
            // The arguments are the inserted, the updated and the deleted records, with the
            // changed keys of the updated ones between the last two. The item is both inserted and
            // deleted, so there is nothing to save for it.
            QVERIFY(
                (*journal)
                    ->addChangeSet({item}, {feed}, {{feed, {QStringLiteral("link"), QStringLiteral("title")}}}, {item})
                    .has_value());
            auto taken = (*journal)->takeWaitingChangeSets();
            QVERIFY(taken.has_value());
            QCOMPARE(taken->recordIDsToSave, QSet<RecordID>{feed}); // inserted then deleted: only deleted
            QCOMPARE(taken->recordIDsToDelete, QSet<RecordID>{item});
            QCOMPARE(taken->changedKeysByRecordID.value(feed),
                     (QSet<QString>{QStringLiteral("link"), QStringLiteral("title")}));
            QCOMPARE(*(*journal)->changeSetCount(NVLLibraryChangeSet::InFlight), 1);
        }
        // Quit during the upload: the set waits again.
        auto journal = ChangeJournal::open(folder);
        QVERIFY(journal.has_value());
        QCOMPARE(*(*journal)->changeSetCount(NVLLibraryChangeSet::Waiting), 1);
        QCOMPARE(*(*journal)->pendingChangedKeys(feed),
                 (QSet<QString>{QStringLiteral("link"), QStringLiteral("title")}));
        // Taking moves the set to the in-flight state and returns its identifier, with which it is
        // then removed, as after a successful upload. The journal is empty for the next step.
        QVERIFY((*journal)->removeChangeSets((*journal)->takeWaitingChangeSets()->changeSetIdentifiers).has_value());

        // A set whose entries cannot be read yields nothing and is removed, not left in flight.
        auto* context = (*journal)->context();
        // Builds the damaged set directly in the journal's context, because addChangeSet takes
        // proper record IDs and would not write such an entry.
        auto* set = context->insertNewObject<NVLLibraryChangeSet>(NVLLibraryChangeSet::entityName());
        auto* record = context->insertNewObject<NVLLibraryChangeRecord>(NVLLibraryChangeRecord::entityName());
        record->setRecordIDData(QByteArray("garbage"));
        set->addChangeRecordsObject(record);
        QVERIFY(context->save().has_value());
        QVERIFY((*journal)->takeWaitingChangeSets()->isEmpty());
        // Neither state holds the set any more. Left in flight, it would wait again after each
        // restart without ever yielding a change.
        QCOMPARE(*(*journal)->changeSetCount(NVLLibraryChangeSet::InFlight), 0);
        QCOMPARE(*(*journal)->changeSetCount(NVLLibraryChangeSet::Waiting), 0);
    }

    void valuesTravelAsTheyAre_data()
    {
        // Seven types as absent values and two as empty ones make nine rows for each backend,
        // eighteen in total. Only text and data have an empty form that differs from absent.
        QTest::addColumn<QString>("backend");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("empty");
        const QList<std::pair<const char*, AttributeType>> types{
            {"text", AttributeType::String},    {"data", AttributeType::Binary},       {"date", AttributeType::Date},
            {"URL", AttributeType::URI},        {"integer", AttributeType::Integer64}, {"real", AttributeType::Double},
            {"boolean", AttributeType::Boolean}};
        for (const auto* backend : {"sqlite", "postgres"}) {
            for (const auto& [name, type] : types) {
                QTest::newRow(
                    qPrintable(QStringLiteral("%1, absent %2").arg(QLatin1String(backend), QLatin1String(name))))
                    << QString::fromLatin1(backend) << int(type) << false;
            }
            QTest::newRow(qPrintable(QStringLiteral("%1, empty text").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << int(AttributeType::String) << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, empty data").arg(QLatin1String(backend))))
                << QString::fromLatin1(backend) << int(AttributeType::Binary) << true;
        }
    }

    // One object of every entity with every synced attribute of the type set to none (as its typed
    // setter passes it) or to an empty value; saved, uploaded, fetched back and applied to a second
    // library.
    void valuesTravelAsTheyAre()
    {
        QFETCH(QString, backend);
        QFETCH(int, type);
        QFETCH(bool, empty);
        // Has to come before openDatabase, which dereferences m_postgres for this backend.
        if (backend == QLatin1String("postgres") && !m_postgres) {
            NIVOLO_SKIP_WITHOUT_SERVER(qPrintable(QStringLiteral("No PostgreSQL server: %1").arg(m_postgresWhyNot)));
        }
        const auto attributeType = AttributeType(type);
        auto database = openDatabase(backend);
        QVERIFY(database);
        auto source = openLibrary();
        QList<Checked> checked;
        for (const auto* entity : m_model->entities()) {
            if (entity->isAbstract() ||
                NVLLibraryObject::libraryObjectForEntityNameIsSystemObject(entity->name(), source.context.get())) {
                continue;
            }
            auto* object = source.context->insertNewObject<NVLLibraryObject>(entity->name());
            QVERIFY(object);
            for (const auto* attribute : entity->attributes()) {
                if (isChecked(*attribute, attributeType)) {
                    // Sets the value explicitly, although a new object may have none anyway. The
                    // point is what the setter makes of a typed null, and a default value is
                    // overwritten as well.
                    QVERIFY(object->setValue(attribute->name(), valueOfType(attributeType, empty)).has_value());
                    checked.append({object->objectID(), object->value(QStringLiteral("identifier")).toString(),
                                    entity->name(), attribute});
                }
            }
        }
        const auto saved = source.context->save();
        QVERIFY2(saved.has_value(), saved ? "" : qPrintable(saved.error().debugDescription()));
        // The one rule used for the store, the record, the server and the copy: an absent value
        // stays absent, and an empty one stays empty unless the attribute treats empty text as
        // absent.
        const auto expected = [&](const Checked& each) {
            return empty && !each.attribute->isEmptyTextAbsent() ? valueOfType(attributeType, true) : QVariant();
        };
        // Values that the entities' own rules fill in (some when their record is built) and getters
        // that answer a value worked out from others are not what the test set.
        QHash<ManagedObjectID, Record> records;
        // Builds one record per object, however many of its attributes are followed. This is done
        // before the filter below, since building a record may itself fill in values that the
        // filter then has to notice.
        for (const auto& each : std::as_const(checked)) {
            if (!records.contains(each.objectID)) {
                records.insert(each.objectID, mapping::cloudRecord(*dynamic_cast<const NVLLibraryObject*>(
                                                  source.context->objectWithID(each.objectID))));
            }
        }
        checked.removeIf([&](const Checked& each) {
            const auto value = source.context->objectWithID(each.objectID)->value(each.attribute->name());
            // The null check comes first because Qt counts a null text as equal to an empty one. A
            // plain comparison would accept a null where an empty value is expected.
            return isNone(value) ? expected(each).isValid() : value != expected(each);
        });
        // If the filter had removed everything, the loops below would pass without testing
        // anything.
        QVERIFY(!checked.isEmpty());
        const auto name = [](const Checked& each) {
            return QString(each.entityName + u'.' + each.attribute->name()).toUtf8();
        };
        PendingUpload changes;
        for (const auto& each : std::as_const(checked)) {
            // Two checks before anything is sent: the store holds NULL or the empty value, and the
            // record leaves out the field of an absent value instead of carrying a null.
            QVERIFY2(stored(source, each.objectID, *each.attribute) == expected(each), name(each).constData());
            const auto& record = records[each.objectID];
            const auto key = metadata::recordKeyName(*each.attribute);
            QVERIFY2(record.contains(key) == expected(each).isValid(), name(each).constData());
            changes.recordIDsToSave.insert(record.recordID());
        }
        RecordUpload upload(*database, nullptr, source.context.get(), changes);
        const auto sent = upload.run();
        QVERIFY2(sent.has_value(), sent ? "" : qPrintable(sent.error().debugDescription()));

        auto target = openLibrary();
        for (const auto& each : std::as_const(checked)) {
            // The record name is put together from the entity and the identifier, as the mapping
            // does it, so the server is asked independently of the source's records.
            const RecordID id{each.entityName + u'|' + each.identifier, mapping::libraryZoneID()};
            auto fetched = database->fetchRecords({id});
            QVERIFY(fetched && fetched->value(id).has_value());
            const Record record = *fetched->value(id);
            const auto key = metadata::recordKeyName(*each.attribute);
            QVERIFY2(record.contains(key) == expected(each).isValid(), name(each).constData());
            // The object is looked up before it is made: an object with several followed
            // attributes comes by once for each of them, and a second copy must not arise.
            auto* copy = mapping::libraryObjectForCloudRecordID(id, target.context.get());
            if (!copy) {
                copy = mapping::libraryObjectFromCloudRecord(record, target.context.get());
            }
            QVERIFY2(copy, name(each).constData());
        }
        QVERIFY(target.context->save().has_value());
        // A loop of its own after the save, because stored() reads from the store and would not
        // see copies that exist only in the context.
        for (const auto& each : std::as_const(checked)) {
            auto* copy =
                NVLLibraryObject::libraryObjectForEntityName(each.entityName, target.context.get(), each.identifier);
            QVERIFY2(copy, name(each).constData());
            QVERIFY2(stored(target, copy->objectID(), *each.attribute) == expected(each), name(each).constData());
        }
    }

    // A record an earlier version wrote carries an absent text or data as a null value of its type.
    void earlierRecordsArriveWithoutAbsentFields()
    {
        // The bytes are written by hand and not with the encoder of Record, which is meant to
        // leave absent values out and so could not produce such input. The layout is a header, the
        // number of fields, then name, tag and value for each, and the parent flag at the end.
        QByteArray fields;
        {
            QDataStream stream(&fields, QIODevice::WriteOnly);
            constexpr quint32 FieldsMagic = 0x4e43464c;
            constexpr quint8 TextTag = 1;
            constexpr quint8 DataTag = 6;
            // The count covers the three fields in the stream, two of which carry nulls.
            // QDataStream writes a null text or byte array with a marker that differs from an
            // empty one, so the decoder can tell them apart and keep only the title.
            stream << FieldsMagic << quint32(3);
            stream << QStringLiteral("sourceName") << TextTag << QString();
            stream << QStringLiteral("title") << TextTag << QStringLiteral("Kept");
            stream << QStringLiteral("cachedImageData") << DataTag << QByteArray();
            stream << false; // no parent
        }
        const auto decoded = Record::decodeFields(fields);
        QVERIFY(decoded.has_value());
        QCOMPARE(decoded->fields, (QMap<QString, QVariant>{{QStringLiteral("title"), QStringLiteral("Kept")}}));

        Record record(QStringLiteral("FeedItem"), RecordID{QStringLiteral("FeedItem|A"), mapping::libraryZoneID()});
        for (const auto& value : {QVariant(QString()), QVariant(QByteArray()), QVariant(QDateTime())}) {
            // The field gets a real value first, so the check shows that a typed null removes a
            // field and is not just ignored.
            record.setValue(QStringLiteral("field"), QStringLiteral("before"));
            record.setValue(QStringLiteral("field"), value);
            QVERIFY2(!record.contains(QStringLiteral("field")), value.typeName());
        }
    }
};

// The test needs an event loop for its waits and posted callbacks, but no window system, so it
// runs with a QCoreApplication. The moc output is included below because the class with Q_OBJECT
// is declared in a .cpp file.
QTEST_GUILESS_MAIN(CloudSyncTest)

#include "tst_cloudsync.moc"

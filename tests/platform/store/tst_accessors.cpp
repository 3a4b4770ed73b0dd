// The generated accessors of the library model as key-value coding sees them.
#include "model/NVLLibraryObject.h"

#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

// Checks that nil and zero stay different values on their way through a managed object, the store
// and a second context. The data rows share the store opened in initTestCase; each one saves two
// more objects there and finds them again by ID, so what earlier rows left behind does not matter.
class AccessorsTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_directory.isValid());
        // Set before the model is loaded and the store opened, so code reading the variable from
        // then on gets a path inside the temporary directory.
        qputenv("NIVOLO_CONTAINER_DIR", m_directory.filePath("container").toUtf8());
        auto model = NVLLibraryObject::loadLibraryModel();
        // The message may be evaluated on success too, so error() is asked for only when there is
        // no value.
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        auto store = PersistentStore::open(m_directory.filePath("Nivolo.sqlite"), *model);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        m_store = *store;
    }

    void cleanupTestCase()
    {
        // Lets go of the store while its directory still exists; m_directory removes the directory
        // when it is destroyed, after this slot.
        m_store.reset();
        qunsetenv("NIVOLO_CONTAINER_DIR");
    }

    // Typed getters answer 0 or false for nil; through value() an absent number stays absent,
    // and an explicit zero stays a zero, also after a save.
    void nilNumbersAndFlagsReadAsNil_data()
    {
        QTest::addColumn<QString>("entity");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("zero");
        QTest::newRow("ttl") << "FeedChannelAttributes"
                             << "ttl" << QVariant(qint64(0));
        QTest::newRow("episode") << "PodcastItemAttributes"
                                 << "episode" << QVariant(qint64(0));
        QTest::newRow("season") << "PodcastItemAttributes"
                                << "season" << QVariant(qint64(0));
        QTest::newRow("flag") << "FeedItem"
                              << "isDraft" << QVariant(false);
        QTest::newRow("real") << "PodcastChapter"
                              << "startTime" << QVariant(0.0);
    }

    void nilNumbersAndFlagsReadAsNil()
    {
        QFETCH(QString, entity);
        QFETCH(QString, key);
        QFETCH(QVariant, zero);
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        ManagedObject* object = context.insertNewObject(entity).value();
        // The model's default is a value, not nil.
        QVERIFY(object->value(key).isValid());
        QCOMPARE(object->value(key), zero);
        QVERIFY(object->setValue(key, QVariant()));
        QVERIFY(!object->value(key).isValid());
        QVERIFY(!object->primitiveValue(key).isValid());
        // Taken before the save and looked up after it, so the ID has to keep naming the same
        // object across the save.
        const ManagedObjectID nilID = object->objectID();
        ManagedObject* explicitZero = context.insertNewObject(entity).value();
        QVERIFY(explicitZero->setValue(key, zero));
        QVERIFY(explicitZero->value(key).isValid());
        QVERIFY(context.save());

        // A second context starts without the first one's objects, so the values compared here
        // have to come from the store.
        ManagedObjectContext fresh(ManagedObjectContext::ConcurrencyType::MainQueue);
        fresh.setPersistentStore(m_store);
        QVERIFY(!fresh.existingObjectWithID(nilID).value()->value(key).isValid());
        QCOMPARE(fresh.existingObjectWithID(explicitZero->objectID()).value()->value(key), zero);
    }
};

QTEST_GUILESS_MAIN(AccessorsTest)
#include "tst_accessors.moc"

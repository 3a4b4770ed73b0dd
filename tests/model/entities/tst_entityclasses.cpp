/*
 * Checks that the library's entity models load and that inserting an entity by name yields its C++
 * class. Values set through typed accessors must be visible through key-value coding and the
 * reverse, including both ends of a relationship. The model's secret attributes must be transient.
 * The test functions share one store opened in initTestCase, and those that need objects make a
 * local context on it.
 */
#include "model/NVLFolder.h"
#include "model/NVLLibraryObject.h"
#include "model/feed/NVLCategory.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/generated/LibraryChangesEntityTable.h"
#include "model/publishing/NVLServer.h"
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

class EntityClassesTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;

private Q_SLOTS:
    void initTestCase()
    {
        auto model = NVLLibraryObject::loadLibraryModel();
        // The message may be evaluated even when the check passes, so error() is only asked for
        // when there is no value.
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        auto store = PersistentStore::open(m_directory.filePath("Nivolo.sqlite"), *model);
        QVERIFY2(store, qPrintable(store ? QString() : store.error().debugDescription()));
        m_store = *store;
    }

    void changeJournalModelLoads()
    {
        auto model = LibraryChangesEntityTable::loadModel();
        QVERIFY2(model, qPrintable(model ? QString() : model.error().debugDescription()));
        QVERIFY((*model)->entityNamed("ChangeSet"));
    }

    void entityTableMakesTheEntityClasses()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        auto* feed = context.insertNewObject<NVLFeed>("Feed");
        QVERIFY(feed);
        // The casts prove the class chain, NVLFeed to NVLFolderItem to NVLLibraryObject, on the
        // object the entity table made.
        QVERIFY(dynamic_cast<NVLFolderItem*>(feed));
        QVERIFY(dynamic_cast<NVLLibraryObject*>(feed));
        QCOMPARE(NVLFeed::fetchRequest().entityName(), QStringLiteral("Feed"));
    }

    void typedAccessorsAndKeyValueCodingAgree()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        auto* feed = context.insertNewObject<NVLFeed>("Feed");
        auto* item = context.insertNewObject<NVLFeedItem>("FeedItem");
        auto* category = context.insertNewObject<NVLCategory>("Category");
        item->setTitle("Typed");
        QCOMPARE(item->value("title").toString(), QStringLiteral("Typed"));
        QVERIFY(item->setValue("title", "Through KVC"));
        QCOMPARE(item->title(), QStringLiteral("Through KVC"));
        item->setLink(QUrl("https://example.com"));
        QCOMPARE(item->value("link").toUrl(), QUrl("https://example.com"));
        QVERIFY(item->setValue("itemOrder", 4));
        QCOMPARE(item->itemOrder(), 4);
        // A value that cannot be converted to the attribute's number is refused, not stored as 0.
        QVERIFY(!item->setValue("itemOrder", "four"));

        item->setFeed(feed);
        // Only the item's side was set; the feed's list is filled as the inverse of that
        // relationship. The same is expected of category and items below.
        QCOMPARE(feed->items(), QList<NVLFeedItem*>{item});
        QCOMPARE(item->value("feed.name"), feed->value("name"));
        // A to-many relationship is passed as a list of the base class ManagedObject, whatever the
        // element class is.
        QVERIFY(item->setValue("categories", QVariant::fromValue(QList<ManagedObject*>{category})));
        QCOMPARE(category->items(), QList<NVLFeedItem*>{item});
        // The wrong class is refused.
        QVERIFY(!item->setValue("feed", QVariant::fromValue(static_cast<ManagedObject*>(category))));
        QVERIFY(context.save());
    }

    void secretsAreNeverStored()
    {
        const EntityDescription* server = m_store->model()->entityNamed("Server");
        const auto* password = server->attributeNamed("password");
        QVERIFY(password && password->isTransient());
        // An empty column name means the store's table has no column for the attribute, so a save
        // has nowhere to put the password.
        QVERIFY(m_store->schema().column(password).isEmpty());
        QVERIFY(m_store->model()->entityNamed("Weblog")->attributeNamed("password")->isTransient());
        QVERIFY(m_store->model()->entityNamed("SFTPServerSettings")->attributeNamed("keysPassphrase")->isTransient());
    }
};

QTEST_GUILESS_MAIN(EntityClassesTest)
#include "tst_entityclasses.moc"

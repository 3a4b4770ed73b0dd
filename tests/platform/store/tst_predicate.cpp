#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

using Op = Predicate::Operator;

class PredicateTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;
    ManagedObjectID m_feedOne;

    QList<qint64> orders(const QList<ManagedObject*>& objects)
    {
        QList<qint64> result;
        for (const ManagedObject* object : objects) {
            result.append(object->value("itemOrder").toLongLong());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        auto model = ManagedObjectModel::fromFile(QStringLiteral(NIVOLO_TEST_DATA_DIR "/store/Test.model.json"));
        QVERIFY(model);
        m_store = PersistentStore::open(m_directory.filePath("p.sqlite"), *model).value();
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        ManagedObject* one = context.insertNewObject("Feed").value();
        (void)one->setValue("name", "One");
        ManagedObject* two = context.insertNewObject("Feed").value();
        (void)two->setValue("name", "Two");
        m_feedOne = one->objectID();
        struct Row {
            QVariant title, guid, score;
            bool draft;
            QVariant pubDate;
            ManagedObject* feed;
        };
        const QList<Row> rows{
            {"Café", QVariant(), 1.5, true, QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), one},
            {"cafe", "g2", QVariant(), false, QVariant(), two},
            {"Zebra", "g3", 3.0, false, QVariant(), nullptr},
            {QVariant(), "g4", -1.0, false, QVariant(), one},
        };
        for (int index = 0; index < rows.size(); ++index) {
            ManagedObject* item = context.insertNewObject("FeedItem").value();
            QVERIFY(item->setValue("title", rows[index].title));
            QVERIFY(item->setValue("guid", rows[index].guid));
            QVERIFY(item->setValue("score", rows[index].score));
            QVERIFY(item->setValue("isDraft", rows[index].draft));
            QVERIFY(item->setValue("pubDate", rows[index].pubDate));
            QVERIFY(item->setValue("itemOrder", index + 1));
            QVERIFY(item->setValue("feed", QVariant::fromValue(rows[index].feed)));
        }
        QVERIFY(context.save());
    }

    void sqlAndMemoryAgree_data()
    {
        QTest::addColumn<Predicate>("predicate");
        QTest::addColumn<QList<qint64>>("expected");
        const int c = Predicate::CaseInsensitive;
        const int cd = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        using L = QList<qint64>;
        QTest::newRow("equal") << Predicate::equal("title", "cafe") << L{2};
        QTest::newRow("equal [c]") << Predicate::equal("title", "CAFE", c) << L{2};
        QTest::newRow("equal [cd]") << Predicate::equal("title", "CAFE", cd) << L{1, 2};
        QTest::newRow("nil equals nil") << Predicate::equal("title", QVariant()) << L{4};
        QTest::newRow("!= includes nil") << Predicate::notEqual("title", "cafe") << L{1, 3, 4};
        QTest::newRow("!= [c] includes nil") << Predicate::notEqual("title", "CAFE", c) << L{1, 3, 4};
        QTest::newRow("!= nil") << Predicate::notEqual("title", QVariant()) << L{1, 2, 3};
        QTest::newRow("greater") << Predicate::compare("score", Op::Greater, 1.0) << L{1, 3};
        QTest::newRow("not greater keeps nil") << !Predicate::compare("score", Op::Greater, 1.0) << L{2, 4};
        QTest::newRow("less than nil") << Predicate::compare("score", Op::Less, QVariant()) << L{};
        QTest::newRow("integer ordering") << Predicate::compare("itemOrder", Op::LessOrEqual, 2) << L{1, 2};
        QTest::newRow("text ordering") << Predicate::compare("title", Op::Less, "a") << L{1, 3};
        QTest::newRow("contains [c]") << Predicate::compare("title", Op::Contains, "AF", c) << L{1, 2};
        QTest::newRow("begins") << Predicate::compare("title", Op::BeginsWith, "Z") << L{3};
        QTest::newRow("ends [d]") << Predicate::compare("title", Op::EndsWith, "e", Predicate::DiacriticInsensitive)
                                  << L{1, 2};
        QTest::newRow("in") << Predicate::in("guid", {"g2", "g3"}) << L{2, 3};
        QTest::newRow("in with nil") << Predicate::in("guid", {"g2", QVariant()}) << L{1, 2};
        QTest::newRow("not in keeps nil") << !Predicate::in("guid", {"g2", "g3"}) << L{1, 4};
        QTest::newRow("not in with nil") << !Predicate::in("guid", {"g2", QVariant()}) << L{3, 4};
        QTest::newRow("in [c]") << Predicate::in("title", {"ZEBRA"}, c) << L{3};
        QTest::newRow("empty in") << Predicate::in("guid", {}) << L{};
        QTest::newRow("boolean") << Predicate::equal("isDraft", true) << L{1};
        QTest::newRow("through to-one") << Predicate::equal("feed.name", "One") << L{1, 4};
        QTest::newRow("through nil to-one") << Predicate::equal("feed.name", QVariant()) << L{3};
        QTest::newRow("to-one nil") << Predicate::equal("feed", QVariant()) << L{3};
        QTest::newRow("date") << Predicate::compare("pubDate", Op::Greater,
                                                    QDateTime(QDate(2019, 1, 1), QTime(), Qt::UTC))
                              << L{1};
        QTest::newRow("and/or") << ((Predicate::equal("isDraft", false) && Predicate::equal("score", QVariant())) ||
                                    Predicate::equal("itemOrder", 4))
                                << L{2, 4};
        QTest::newRow("true") << Predicate::truePredicate() << L{1, 2, 3, 4};
        QTest::newRow("false") << Predicate::falsePredicate() << L{};
    }

    void sqlAndMemoryAgree()
    {
        QFETCH(Predicate, predicate);
        QFETCH(QList<qint64>, expected);
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setPredicate(predicate);
        auto fromSql = context.fetch(request);
        QVERIFY2(fromSql, qPrintable(fromSql ? QString() : fromSql.error().debugDescription()));
        QCOMPARE(orders(*fromSql), expected);
        QList<ManagedObject*> inMemory;
        const QList<ManagedObject*> fetched1 = context.fetch(FetchRequest("FeedItem")).value();
        for (ManagedObject* object : fetched1) {
            if (predicate.evaluate(*object)) {
                inMemory.append(object);
            }
        }
        QCOMPARE(orders(inMemory), expected);
    }

    void objectComparisons()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setPredicate(Predicate::equal("feed", QVariant::fromValue(m_feedOne)));
        QCOMPARE(orders(context.fetch(request).value()), (QList<qint64>{1, 4}));
        ManagedObject* feed = context.objectWithID(m_feedOne);
        request.setPredicate(Predicate::notEqual("feed", QVariant::fromValue(feed)));
        QCOMPARE(orders(context.fetch(request).value()), (QList<qint64>{2, 3}));
    }

    void badKeyPathsAreRefused_data()
    {
        QTest::addColumn<Predicate>("predicate");
        QTest::newRow("unknown key") << Predicate::equal("nosuch", 1);
        QTest::newRow("unknown key behind a relationship") << Predicate::equal("feed.nosuch", 1);
        QTest::newRow("injection attempt") << Predicate::equal("title\" OR 1=1 --", 1);
        QTest::newRow("transient") << Predicate::equal("password", "x");
        QTest::newRow("to-many") << Predicate::equal("categories", QVariant());
        QTest::newRow("string operator on a number") << Predicate::compare("itemOrder", Op::Contains, "1");
        QTest::newRow("wrong value type") << Predicate::equal("itemOrder", "one");
        QTest::newRow("object of the wrong entity")
            << Predicate::equal("settings", QVariant::fromValue(ManagedObjectID()));
    }

    void badKeyPathsAreRefused()
    {
        QFETCH(Predicate, predicate);
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setPredicate(predicate);
        const bool nullObjectCase = QTest::currentDataTag() == QLatin1String("object of the wrong entity");
        if (nullObjectCase) {
            // A null object ID is nil, which is allowed; use a feed ID where settings are expected.
            request.setPredicate(Predicate::equal("settings", QVariant::fromValue(m_feedOne)));
        }
        auto result = context.fetch(request);
        QVERIFY(!result);
        QCOMPARE(result.error().code(), StoreError::InvalidRequest);
    }

    void unknownSortKeyIsRefused()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setSortDescriptors({{"title; DROP TABLE FeedItem", true}});
        QVERIFY(!context.fetch(request));
        request.setSortDescriptors({{"feed.name", false}, {"itemOrder", true}});
        QCOMPARE(context.fetch(request).value().size(), 4);
    }

    void sortingMatchesInMemoryOrder()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setSortDescriptors({{"title", true}});
        QList<qint64> fromSql;
        const QList<ManagedObject*> fetched2 = context.fetch(request).value();
        for (ManagedObject* object : fetched2) {
            fromSql.append(object->value("itemOrder").toLongLong());
        }
        // nil first, then by UTF-16 code unit.
        QCOMPARE(fromSql, (QList<qint64>{4, 1, 3, 2}));
        // A pending change forces the in-memory sort, which must agree.
        ManagedObject* extra = context.insertNewObject("FeedItem").value();
        (void)extra->setValue("itemOrder", 5);
        (void)extra->setValue("title", "Caf");
        QList<qint64> inMemory;
        const QList<ManagedObject*> fetched3 = context.fetch(request).value();
        for (ManagedObject* object : fetched3) {
            inMemory.append(object->value("itemOrder").toLongLong());
        }
        QCOMPARE(inMemory, (QList<qint64>{4, 5, 1, 3, 2}));
    }
};

QTEST_GUILESS_MAIN(PredicateTest)
#include "tst_predicate.moc"

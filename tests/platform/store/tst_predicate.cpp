/*
 * Checks that a predicate selects the same objects when a fetch runs it in the store as when it is
 * evaluated on objects in memory. initTestCase fills two stores, one from the plain test model and
 * one whose Category.name has a folded search column, and numbers the rows: feed items by
 * itemOrder, categories by domain. The data functions pair predicates with the numbers they must
 * select, and the test functions compare both ways of answering with that list. Each test works in
 * its own context and saves nothing after the setup, so the tests see the same stored rows in
 * whatever order they run.
 */
#include "platform/store/ManagedObjectContext.h"
#include "platform/store/PersistentStore.h"
#include "platform/store/QueryCompiler.h"
#include "platform/store/RowReader.h"
#include "platform/store/StoreSchema.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace nvl;

using Op = Predicate::Operator;

class PredicateTest final : public QObject {
    Q_OBJECT

private:
    // Declared ahead of the stores, so it is destroyed after them and the database files outlive
    // the members that hold them open.
    QTemporaryDir m_directory;
    std::shared_ptr<PersistentStore> m_store;
    // The test model with a folded search column for Category.name, and a store of it.
    std::shared_ptr<ManagedObjectModel> m_foldedModel;
    std::shared_ptr<PersistentStore> m_foldedStore;
    // Kept as an ID because the feed object itself belongs to the context in initTestCase, which
    // is gone when the tests run.
    ManagedObjectID m_feedOne;

    // Builds the second model from the same JSON file as the first, changed in one place:
    // Category.name gets the user info key that asks for a folded search column. Both stores
    // therefore differ in that column alone, and a difference in their answers points to it.
    static Result<std::shared_ptr<ManagedObjectModel>> foldedModel()
    {
        QFile file(QStringLiteral(NIVOLO_TEST_DATA_DIR "/store/Test.model.json"));
        if (!file.open(QIODevice::ReadOnly)) {
            return Unexpected(storeError(StoreError::ModelInvalid, QStringLiteral("no test model")));
        }
        QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
        QJsonArray entities = root.value("entities").toArray();
        // toObject() and toArray() return copies, so a change to an attribute has to be written
        // back at each level: attribute into its array, array into the entity, entity into its
        // array, and that array into the root. Leaving out one step would silently produce the
        // unchanged model.
        for (QJsonValueRef entityValue : entities) {
            QJsonObject entity = entityValue.toObject();
            QJsonArray attributes = entity.value("attributes").toArray();
            for (QJsonValueRef attributeValue : attributes) {
                QJsonObject attribute = attributeValue.toObject();
                if (entity.value("name") == "Category" && attribute.value("name") == "name") {
                    // Replaces the attribute's whole userInfo object; entries it already had are
                    // not merged in.
                    attribute.insert("userInfo", QJsonObject{{StoreSchema::FoldedSearchTextKey, "YES"}});
                }
                attributeValue = attribute;
            }
            entity.insert("attributes", attributes);
            entityValue = entity;
        }
        root.insert("entities", entities);
        return ManagedObjectModel::fromJson(QJsonDocument(root).toJson());
    }

    // Categories named for the folded search cases, identified by their domain; half of them
    // get their final name in a second save (an update), one loses its name again.
    static bool addCategories(const std::shared_ptr<PersistentStore>& store)
    {
        // The position in this list plus one becomes the domain, and the expected lists below use
        // those numbers: "Café Müller" is 1, the empty text 10, nil 11 and the quoted text 13.
        // Inserting a name in the middle shifts all the numbers after it.
        const QVariantList names{"Café Müller", "CAFE MULLER", "Ｗｉｄｅ Ｆｏｒｍｓ", "100% sure", "100 percent sure",
                                 "snake_case",  "snakeXcase",  "back\\slash",         "backslash", "",
                                 QVariant(),    "ﬁne print",   "it's \"quoted\""};
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(store);
        QList<ManagedObject*> categories;
        // Names at odd positions are final from the first save; those at even positions start as a
        // placeholder. Position 0, domain 1, is saved as "placeholder" and becomes "Café Müller"
        // only with the second save.
        for (int index = 0; index < names.size(); ++index) {
            ManagedObject* category = context.insertNewObject("Category").value();
            (void)category->setValue("domain", QString::number(index + 1));
            (void)category->setValue("name", index % 2 ? names.at(index) : QVariant("placeholder"));
            categories.append(category);
        }
        (void)categories.at(10)->setValue("name", "was named");
        // The first save has to come before the renaming. Without it the later values would simply
        // be part of the insert, and the update of an existing row, folded column included, would
        // go untested.
        if (!context.save()) {
            return false;
        }
        // Steps through the even positions, the ones saved with a placeholder. Position 10 is
        // among them and goes from "was named" to nil, so a folded text left over from the old
        // name would show up as a false match for domain 11.
        for (int index = 0; index < names.size(); index += 2) {
            (void)categories.at(index)->setValue("name", names.at(index));
        }
        (void)categories.at(10)->setValue("name", QVariant());
        return bool(context.save());
    }

    // Every object of the entity, fetched whole, that the predicate matches when evaluated in memory.
    static QList<ManagedObject*> matchingInMemory(ManagedObjectContext& context, const QString& entity,
                                                  const Predicate& predicate)
    {
        QList<ManagedObject*> matching;
        const QList<ManagedObject*> all = context.fetch(FetchRequest(entity)).value();
        for (ManagedObject* object : all) {
            if (predicate.evaluate(*object)) {
                matching.append(object);
            }
        }
        return matching;
    }

    // Turns objects into their numbers, sorted because the fetches compared this way ask for no
    // order. The domain is set as text, and converting it first makes 10 sort after 9 and not
    // after 1.
    static QList<qint64> domains(const QList<ManagedObject*>& objects)
    {
        QList<qint64> result;
        for (const ManagedObject* object : objects) {
            result.append(object->value("domain").toLongLong());
        }
        std::sort(result.begin(), result.end());
        return result;
    }

    // The counterpart of domains() for feed items. It sorts too, so it cannot be used to check the
    // order of a fetch; sortingMatchesInMemoryOrder collects its numbers itself for that reason.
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
    // Fills both stores once for all tests. The expected lists depend on exactly these rows, so a
    // changed value here has to be traced through the data functions.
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
        // Taken before the save, yet used by later tests in other contexts, so the ID has to stay
        // valid once the feed is stored.
        m_feedOne = one->objectID();
        struct Row {
            QVariant title, guid, score;
            bool draft;
            QVariant pubDate;
            ManagedObject* feed;
        };
        // Each column has at least one nil apart from the draft flag, and they fall on different
        // items: guid on 1, score on 2, feed on 3, title on 4. That lets a test tell which nil a
        // predicate kept or dropped.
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
            // For item 3 the variant holds a null pointer, which setValue has to accept; the data
            // row "to-one nil" then expects that item to count as having no feed.
            QVERIFY(item->setValue("feed", QVariant::fromValue(rows[index].feed)));
        }
        QVERIFY(context.save());

        auto folded = foldedModel();
        QVERIFY2(folded, qPrintable(folded ? QString() : folded.error().debugDescription()));
        m_foldedModel = *folded;
        m_foldedStore = PersistentStore::open(m_directory.filePath("folded.sqlite"), m_foldedModel).value();
        // Both stores get the same categories, so one expected list can serve for both.
        QVERIFY(addCategories(m_store));
        QVERIFY(addCategories(m_foldedStore));
    }

    void sqlAndMemoryAgree_data()
    {
        QTest::addColumn<Predicate>("predicate");
        QTest::addColumn<QList<qint64>>("expected");
        const int c = Predicate::CaseInsensitive;
        const int cd = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        using L = QList<qint64>;
        QTest::newRow("equal") << Predicate::equal("title", "cafe") << L{2};
        // Ignoring case does not ignore the accent: "CAFE" finds "cafe" but not "Café", which
        // needs the diacritic option of the next row as well.
        QTest::newRow("equal [c]") << Predicate::equal("title", "CAFE", c) << L{2};
        QTest::newRow("equal [cd]") << Predicate::equal("title", "CAFE", cd) << L{1, 2};
        QTest::newRow("nil equals nil") << Predicate::equal("title", QVariant()) << L{4};
        // In SQL a comparison with NULL is neither true nor false, so a bare <> would drop item 4,
        // which has no title. Here nil counts as different from "cafe" and the item has to stay.
        QTest::newRow("!= includes nil") << Predicate::notEqual("title", "cafe") << L{1, 3, 4};
        QTest::newRow("!= [c] includes nil") << Predicate::notEqual("title", "CAFE", c) << L{1, 3, 4};
        QTest::newRow("!= nil") << Predicate::notEqual("title", QVariant()) << L{1, 2, 3};
        QTest::newRow("greater") << Predicate::compare("score", Op::Greater, 1.0) << L{1, 3};
        // Negation is the exact complement: scores 1.5 and 3.0 are greater than 1.0, so items 2
        // (nil) and 4 (-1.0) remain. A plain SQL NOT over an unknown result would lose item 2.
        QTest::newRow("not greater keeps nil") << !Predicate::compare("score", Op::Greater, 1.0) << L{2, 4};
        QTest::newRow("less than nil") << Predicate::compare("score", Op::Less, QVariant()) << L{};
        QTest::newRow("integer ordering") << Predicate::compare("itemOrder", Op::LessOrEqual, 2) << L{1, 2};
        // Text is ordered by code unit, so upper case comes before lower case: "Café" and "Zebra"
        // are less than "a", "cafe" is not, and the nil title of item 4 matches no ordering.
        QTest::newRow("text ordering") << Predicate::compare("title", Op::Less, "a") << L{1, 3};
        QTest::newRow("contains [c]") << Predicate::compare("title", Op::Contains, "AF", c) << L{1, 2};
        QTest::newRow("begins") << Predicate::compare("title", Op::BeginsWith, "Z") << L{3};
        QTest::newRow("ends [d]") << Predicate::compare("title", Op::EndsWith, "e", Predicate::DiacriticInsensitive)
                                  << L{1, 2};
        QTest::newRow("in") << Predicate::in("guid", {"g2", "g3"}) << L{2, 3};
        QTest::newRow("in with nil") << Predicate::in("guid", {"g2", QVariant()}) << L{1, 2};
        QTest::newRow("not in keeps nil") << !Predicate::in("guid", {"g2", "g3"}) << L{1, 4};
        // SQL's NOT IN is never true once the list contains NULL, which would leave this result
        // empty. Item 1 has the nil guid and item 2 has "g2", so 3 and 4 are expected.
        QTest::newRow("not in with nil") << !Predicate::in("guid", {"g2", QVariant()}) << L{3, 4};
        QTest::newRow("in [c]") << Predicate::in("title", {"ZEBRA"}, c) << L{3};
        QTest::newRow("empty in") << Predicate::in("guid", {}) << L{};
        QTest::newRow("boolean") << Predicate::equal("isDraft", true) << L{1};
        QTest::newRow("through to-one") << Predicate::equal("feed.name", "One") << L{1, 4};
        // Item 3 has no feed, so the path ends early and counts as nil; the row must not disappear
        // because there is nothing to join.
        QTest::newRow("through nil to-one") << Predicate::equal("feed.name", QVariant()) << L{3};
        QTest::newRow("to-one nil") << Predicate::equal("feed", QVariant()) << L{3};
        QTest::newRow("date") << Predicate::compare("pubDate", Op::Greater,
                                                    QDateTime(QDate(2019, 1, 1), QTime(), Qt::UTC))
                              << L{1};
        // Only item 2 is both not a draft and without a score; item 4 comes in through the second
        // branch. Wrong grouping of the terms would change the result.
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
        // Both answers are compared with the written list and not merely with each other, so a
        // mistake shared by the two sides still fails.
        QCOMPARE(orders(*fromSql), expected);
        QCOMPARE(orders(matchingInMemory(context, "FeedItem", predicate)), expected);
    }

    // Insensitive comparisons of a text with a folded search column (compiled to LIKE over it)
    // answer what the same comparison answers without one (folding every row) and in memory:
    // case, diacritics, wide and narrow forms, ligatures, LIKE's wildcards and escape character
    // taken literally, nil and the empty text.
    void foldedSearchAgreesWithMemory_data()
    {
        QTest::addColumn<Predicate>("predicate");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::addColumn<bool>("usesFoldedColumn");
        const int cd = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        // A negative value stands for "use the default options", because 0 is itself a meaningful
        // choice: an exact comparison, which the Like rows use once.
        const auto contains = [&](const QVariant& value, int options = -1) {
            return Predicate::compare("name", Op::Contains, value, options < 0 ? cd : options);
        };
        using L = QList<qint64>;
        // The value is searched for as one run of text, not as separate words: both words occur in
        // categories 1 and 2, but in the other order.
        QTest::newRow("case and diacritics") << contains("MÜLLER cafe") << L{} << true;
        QTest::newRow("diacritics in the text") << contains("cafe") << L{1, 2} << true;
        QTest::newRow("diacritics in the value") << contains("MÜLLER") << L{1, 2} << true;
        QTest::newRow("wide text, narrow value") << contains("wide") << L{3} << true;
        QTest::newRow("wide value") << contains("ｆｏｒｍｓ") << L{3} << true;
        QTest::newRow("ligature") << contains("fine") << L{12} << true;
        QTest::newRow("percent is literal") << contains("100%") << L{4} << true;
        QTest::newRow("percent alone") << contains("%") << L{4} << true;
        QTest::newRow("underscore is literal") << contains("e_c") << L{6} << true;
        // The wide underscore becomes an ordinary one by folding, so escaping has to work on the
        // folded value. Otherwise it would act as LIKE's one-character wildcard and find
        // "snakeXcase", 7, too.
        QTest::newRow("wide underscore") << contains("ｅ＿ｃ") << L{6} << true;
        QTest::newRow("backslash is literal") << contains("k\\s") << L{8} << true;
        // Twelve of the thirteen: the empty text, 10, contains the empty value, while the nil
        // name, 11, contains nothing.
        QTest::newRow("empty value matches every text")
            << contains("") << L{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13} << true;
        QTest::newRow("equal") << Predicate::equal("name", "cafe muller", cd) << L{1, 2} << true;
        QTest::newRow("equal empty") << Predicate::equal("name", "", cd) << L{10} << true;
        QTest::newRow("equal nil") << Predicate::equal("name", QVariant(), cd) << L{11} << false;
        QTest::newRow("not equal keeps nil")
            << Predicate::notEqual("name", "cafe muller", cd) << L{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13} << true;
        QTest::newRow("not contains keeps nil") << !contains("CAFÉ") << L{3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13} << true;
        QTest::newRow("negated beside another term")
            << (!contains("CAFÉ") && Predicate::notEqual("domain", "3")) << L{4, 5, 6, 7, 8, 9, 10, 11, 12, 13} << true;
        QTest::newRow("begins") << Predicate::compare("name", Op::BeginsWith, "SNAKE", cd) << L{6, 7} << true;
        QTest::newRow("begins with underscore")
            << Predicate::compare("name", Op::BeginsWith, "snake_", cd) << L{6} << true;
        QTest::newRow("ends") << Predicate::compare("name", Op::EndsWith, "SURE", cd) << L{4, 5} << true;
        QTest::newRow("in") << Predicate::in("name", {"cafe muller", "WIDE FORMS"}, cd) << L{1, 2, 3} << true;
        QTest::newRow("every word") << (contains("100") && contains("%")) << L{4} << true;
        // One term outside the folded column does not keep the other from using it.
        QTest::newRow("any key, one not folded")
            << (contains("wide") || Predicate::equal("domain", "5")) << L{3, 5} << true;
        // The folded text has lost its accents as well, so it cannot answer a comparison that
        // ignores case only: "CAFE MULLER" must match and "Café Müller" must not.
        QTest::newRow("case only folds every row") << contains("cafe", Predicate::CaseInsensitive) << L{2} << false;
        // Like: `*` any run, `?` one character, anchored at both ends; LIKE's `%`, `_` and escape
        // character, quotes and a wide asterisk stand for themselves.
        const auto like = [&](const QVariant& value, int options = -1) {
            return Predicate::compare("name", Op::Like, value, options < 0 ? cd : options);
        };
        QTest::newRow("like: star at the end") << like("CAFE*") << L{1, 2} << true;
        QTest::newRow("like: star at the start") << like("*müller") << L{1, 2} << true;
        QTest::newRow("like: question mark") << like("c?fe m?ller") << L{1, 2} << true;
        QTest::newRow("like: anchored") << like("cafe") << L{} << true;
        QTest::newRow("like: whole text") << like("Cafe Muller") << L{1, 2} << true;
        QTest::newRow("like: question mark is one character") << like("cafe?muller") << L{1, 2} << true;
        QTest::newRow("like: question mark needs one") << like("cafe muller?") << L{} << true;
        QTest::newRow("like: wide text") << like("wide*") << L{3} << true;
        QTest::newRow("like: ligature") << like("fi?e*") << L{12} << true;
        QTest::newRow("like: percent is literal") << like("100%*") << L{4} << true;
        QTest::newRow("like: percent alone") << like("%") << L{} << true;
        QTest::newRow("like: star between") << like("100*sure") << L{4, 5} << true;
        QTest::newRow("like: underscore is literal") << like("snake_case") << L{6} << true;
        QTest::newRow("like: question mark for the underscore") << like("snake?case") << L{6, 7} << true;
        // The backslash does not turn the star into a literal: the pattern asks for "back", a
        // backslash and then any run, which is category 8. "backslash", 9, lacks the backslash.
        QTest::newRow("like: backslash is literal") << like("back\\*") << L{8} << true;
        QTest::newRow("like: backslash escapes nothing") << like("*\\?lash") << L{8} << true;
        QTest::newRow("like: quotes") << like("it's \"*\"") << L{13} << true;
        // Wildcards have to be recognised before folding. If the wide asterisk were folded to "*"
        // first, this pattern would match category 3.
        QTest::newRow("like: wide asterisk is literal") << like("ｗｉｄｅ＊") << L{} << true;
        QTest::newRow("like: star matches every text") << like("*") << L{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13} << true;
        QTest::newRow("like: empty matches the empty text") << like("") << L{10} << true;
        QTest::newRow("like: nil matches nothing") << like(QVariant()) << L{} << false;
        // The complement of the names containing an "e": what is left is 8 and 9, which have none,
        // the empty text 10 and nil 11.
        QTest::newRow("not like keeps nil") << !like("*e*") << L{8, 9, 10, 11} << true;
        QTest::newRow("like: case only folds every row") << like("CAFE*", Predicate::CaseInsensitive) << L{2} << false;
        QTest::newRow("like: exact folds every row") << like("Café*", 0) << L{1} << false;
        // Folded, only the two names starting with "100" and the empty text sort before "b";
        // "backslash" is longer than "b" and so comes after it. Ordering is not compiled to LIKE,
        // hence false in the last column.
        QTest::newRow("ordering folds every row")
            << Predicate::compare("name", Op::Less, "B", cd) << L{4, 5, 10} << false;
    }

    void foldedSearchAgreesWithMemory()
    {
        QFETCH(Predicate, predicate);
        QFETCH(QList<qint64>, expected);
        QFETCH(bool, usesFoldedColumn);
        // The same list has to come out of the store with the folded column and the one without,
        // so the column may change how a query is answered but not its result.
        for (const auto& store : {m_store, m_foldedStore}) {
            ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
            context.setPersistentStore(store);
            FetchRequest request("Category");
            request.setPredicate(predicate);
            auto fromSql = context.fetch(request);
            QVERIFY2(fromSql, qPrintable(fromSql ? QString() : fromSql.error().debugDescription()));
            QCOMPARE(domains(*fromSql), expected);
            // The count goes through its own call and must agree with the number of objects
            // fetched.
            QCOMPARE(context.count(request).value(), expected.size());
            QCOMPARE(domains(matchingInMemory(context, "Category", predicate)), expected);
        }
        // The folded store's query compares the folded column, the value bound, never pasted.
        const EntityDescription* category = m_foldedModel->entityNamed("Category");
        // From here on no store is queried. The fetch is compiled directly from the folded model,
        // with the predicate resolved against the entity first, so that its SQL text can be
        // examined.
        auto schema = StoreSchema::build(*m_foldedModel);
        QVERIFY(schema);
        const RowReader reader(*schema, *category, true, QStringLiteral("store"));
        const Predicate resolved = predicate.resolved(*category).value();
        const auto compiled = QueryCompiler::fetch(*schema, reader, *category, resolved, FetchRequest("Category"));
        // Two layers have to be checked before the SQL is read: the compilation may have failed,
        // and a successful one may still hold no query.
        QVERIFY(compiled && compiled->has_value());
        // Compared with the flag in both directions: rows marked false must not touch the folded
        // column, where they could get a wrong answer.
        QCOMPARE((*compiled)->sql.contains("\"Z_FOLD_name\" LIKE ? ESCAPE"), usesFoldedColumn);
        QVERIFY(!(*compiled)->sql.contains("cafe", Qt::CaseInsensitive));
    }

    // An object can be given to a predicate as its ID or as the object itself; both forms are
    // tried. Items 1 and 4 belong to the first feed, and notEqual also returns item 3, which has
    // no feed.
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

    // Each predicate has to be refused before it can become a query: keys that the model does not
    // have, also behind a relationship, keys a fetch cannot filter on, and values or operators
    // that do not suit the attribute's type.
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
        // The row is recognised by its tag, so renaming it in the data function without changing
        // this text would leave the null ID in place, and the fetch would no longer be refused.
        const bool nullObjectCase = QTest::currentDataTag() == QLatin1String("object of the wrong entity");
        if (nullObjectCase) {
            // A null object ID is nil, which is allowed; use a feed ID where settings are expected.
            request.setPredicate(Predicate::equal("settings", QVariant::fromValue(m_feedOne)));
        }
        auto result = context.fetch(request);
        QVERIFY(!result);
        // The code matters as much as the failure: an error from the database itself would mean
        // that the predicate had got past the checks.
        QCOMPARE(result.error().code(), StoreError::InvalidRequest);
    }

    void unknownSortKeyIsRefused()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setSortDescriptors({{"title; DROP TABLE FeedItem", true}});
        QVERIFY(!context.fetch(request));
        // Sorting through a relationship must not filter. Item 3 has no feed, so a join that drops
        // such rows would return three items where four are expected.
        request.setSortDescriptors({{"feed.name", false}, {"itemOrder", true}});
        QCOMPARE(context.fetch(request).value().size(), 4);
    }

    void sortingMatchesInMemoryOrder()
    {
        ManagedObjectContext context(ManagedObjectContext::ConcurrencyType::MainQueue);
        context.setPersistentStore(m_store);
        FetchRequest request("FeedItem");
        request.setSortDescriptors({{"title", true}});
        // Collected in fetch order, since the order is what is being tested.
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
        // The unsaved item 5 takes its place among the stored ones: "Caf" is a prefix of "Café"
        // and comes just before it, after the nil title. The context is never saved, so the store
        // keeps its four items.
        QCOMPARE(inMemory, (QList<qint64>{4, 5, 1, 3, 2}));
    }
};

QTEST_GUILESS_MAIN(PredicateTest)
#include "tst_predicate.moc"

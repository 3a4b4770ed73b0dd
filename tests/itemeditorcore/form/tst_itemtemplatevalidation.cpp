/*
 * Checks which errors a feed's default item values produce. The library fixture is set up once,
 * while the store is opened before and closed after each data row, because Qt Test calls init and
 * cleanup around every row. A row switches the appcast extension on or off, writes default values
 * by key path, runs ItemTemplateValidation::errors and compares the result with the expected
 * messages. It then checks that validating left no items behind in the feed or its context.
 */
#include "../../model/LibraryTestFixture.h"

#include "itemeditorcore/ItemTemplateValidation.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "model/feed/NVLItemDefaultValues.h"

#include <QTest>

// The item template's values checked by the rules of the items they go into, without a window:
// what a value breaks is said under its key path, and what only an empty new item lacks is not.
class TestItemTemplateValidation final : public QObject, private UndoableStoreFixture {
    Q_OBJECT

    LibraryTestFixture m_fixture;

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_fixture.setUp()); }
    void init() { QVERIFY(openStore(m_fixture)); }
    void cleanup() { closeStore(); }

    void valuesAreCheckedAsAnItemChecksThem_data()
    {
        QTest::addColumn<bool>("appcast");
        // Default values by key path below the item default values.
        QTest::addColumn<QVariantMap>("defaults");
        QTest::addColumn<QVariantMap>("errors");
        QTest::newRow("none") << false << QVariantMap{} << QVariantMap{};
        QTest::newRow("a title alone") << false << QVariantMap{{u"title"_qs, u"Tides"_qs}} << QVariantMap{};
        QTest::newRow("an author without an address")
            << false << QVariantMap{{u"author"_qs, u"Harbour Master"_qs}}
            << QVariantMap{{u"author"_qs, u"Author does not contain an email address."_qs}};
        QTest::newRow("an author with an address")
            << false << QVariantMap{{u"author"_qs, u"master@harbour.example (Harbour Master)"_qs}} << QVariantMap{};
        // The value set is sourceName, yet the error is expected under sourceURL: giving a name
        // makes the address required, and the message belongs to the field that lacks its value.
        QTest::newRow("a source without its address") << false << QVariantMap{{u"sourceName"_qs, u"Tide Office"_qs}}
                                                      << QVariantMap{{u"sourceURL"_qs, u"Source URL is required."_qs}};
        // The value is a QUrl and not a string, unlike the plain text values above. Its ftp scheme
        // is what breaks the rule; the next row differs only in using https.
        QTest::newRow("appcast release notes off the web")
            << true << QVariantMap{{u"sparkleAttributes.releaseNotesLink"_qs, QUrl(u"ftp://harbour.example/notes"_qs)}}
            << QVariantMap{{u"sparkleAttributes.releaseNotesLink"_qs,
                            u"Release Notes link should be an http:// or https:// link."_qs}};
        QTest::newRow("appcast release notes on the web")
            << true
            << QVariantMap{{u"sparkleAttributes.releaseNotesLink"_qs, QUrl(u"https://harbour.example/notes"_qs)}}
            << QVariantMap{};
    }

    void valuesAreCheckedAsAnItemChecksThem()
    {
        QFETCH(bool, appcast);
        QFETCH(QVariantMap, defaults);
        QFETCH(QVariantMap, errors);
        auto* feed = m_context->insertNewObject<NVLFeed>(NVLFeed::entityName());
        // The extension is switched and the feed updated before any value is written, because a
        // dotted key needs its holder object to be in place by then.
        feed->settings()->setUseSparkleExtension(appcast);
        feed->updateForFeedExtensions();
        for (auto value = defaults.cbegin(); value != defaults.cend(); ++value) {
            // Through the extension's own default values where the key path leads there.
            nvl::ManagedObject* holder = feed->itemDefaultValues();
            QString key = value.key();
            // For sparkleAttributes.releaseNotesLink the dot is at index 17: the first 17
            // characters name the holder, and the rest from index 18 is the key set on it. A key
            // without a dot gives -1 and stays on the default values themselves. Only one level is
            // followed.
            if (const qsizetype dot = key.indexOf(u'.'); dot > 0) {
                holder = holder->value(key.first(dot)).value<nvl::ManagedObject*>();
                key = key.sliced(dot + 1);
            }
            // A missing holder or a refused value ends the row here, so a value that was never set
            // cannot pass as one without errors.
            QVERIFY(holder && holder->setValue(key, value.value()));
        }
        const int items = int(feed->items().size());
        const QHash<QString, QString> found = ItemTemplateValidation::errors(feed);
        // The hash is copied into a QVariantMap to have the same type as the expected column.
        // Comparing whole maps also catches errors that no row asked for.
        QVariantMap reported;
        for (auto error = found.cbegin(); error != found.cend(); ++error) {
            reported.insert(error.key(), error.value());
        }
        QCOMPARE(reported, errors);
        // The trial items stay out of the feed and its context.
        QCOMPARE(int(feed->items().size()), items);
        // The feed was inserted in this context too, so other objects may be listed; the cast
        // yields null for them and only items fail the check.
        for (nvl::ManagedObject* inserted : m_context->insertedObjects()) {
            QVERIFY(!dynamic_cast<NVLFeedItem*>(inserted));
        }
    }
};

QTEST_MAIN(TestItemTemplateValidation)
#include "tst_itemtemplatevalidation.moc"

#include "itemeditorcore/ItemCategoryNames.h"

#include <QTest>

// The item's line of category names and the category sheet's row check: sorted as a file manager
// sorts (numbers by value, also under the C locale, where the collator's numeric mode does
// nothing), joined with the locale's grouping separator.
class TestItemCategoryNames final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void namesSortAndJoin_data();
    void namesSortAndJoin();
    void rowCommit_data();
    void rowCommit();
};

void TestItemCategoryNames::namesSortAndJoin_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("joined");
    const QStringList numbered{u"Folge 10"_qs, u"folge 9"_qs, u"Äpfel"_qs, u"Birnen"_qs, u"apfel"_qs};
    QTest::newRow("German") << "de_DE" << numbered << u"apfel. Äpfel. Birnen. folge 9. Folge 10"_qs;
    QTest::newRow("C") << "C" << numbered << u"apfel, Birnen, folge 9, Folge 10, Äpfel"_qs;
    QTest::newRow("English") << "en_US" << QStringList{u"Tides"_qs, u"Harbour"_qs} << u"Harbour, Tides"_qs;
    QTest::newRow("none") << "en_US" << QStringList{} << QString();
    QTest::newRow("one") << "de_DE" << QStringList{u"Gezeiten"_qs} << u"Gezeiten"_qs;
}

void TestItemCategoryNames::namesSortAndJoin()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, names);
    QFETCH(QString, joined);
    QCOMPARE(ItemCategoryNames::joined(names, QLocale(locale)), joined);
    // The order does not depend on the order the names came in.
    std::reverse(names.begin(), names.end());
    QCOMPARE(ItemCategoryNames::joined(names, QLocale(locale)), joined);
}

void TestItemCategoryNames::rowCommit_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("commit");
    using ItemCategoryNames::RowCommit;
    QTest::newRow("named") << "Tides"
                           << "" << int(RowCommit::Keep);
    QTest::newRow("named with domain") << "Tides"
                                       << "http://example.org/" << int(RowCommit::Keep);
    QTest::newRow("blank") << ""
                           << "" << int(RowCommit::RemoveBlank);
    QTest::newRow("spaces only") << "  "
                                 << " " << int(RowCommit::RemoveBlank);
    QTest::newRow("domain only") << ""
                                 << "http://example.org/" << int(RowCommit::NameRequired);
}

void TestItemCategoryNames::rowCommit()
{
    QFETCH(QString, name);
    QFETCH(QString, domain);
    QFETCH(int, commit);
    QCOMPARE(int(ItemCategoryNames::rowCommit(name, domain)), commit);
}

QTEST_GUILESS_MAIN(TestItemCategoryNames)
#include "tst_itemcategorynames.moc"

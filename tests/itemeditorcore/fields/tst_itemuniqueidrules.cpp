/*
 * Checks two decisions through tables: whether an edit of the unique ID calls for a warning, and
 * what each answer to that warning leads to. Each data function fills rows for the test that
 * shares its stem, so a new case needs only a new row. No feed or item is built; the facts go in
 * as plain values.
 */
#include "itemeditorcore/ItemUniqueIDRules.h"

#include <QTest>

using ItemUniqueIDRules::EditFacts;
using ItemUniqueIDRules::WarningOutcome;

// When Make Editable warns before the unique ID can be edited, and what the warning's answer does.
class TestItemUniqueIDRules final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void warning_data();
    void warning();
    void answer_data();
    void answer();
};

void TestItemUniqueIDRules::warning_data()
{
    QTest::addColumn<bool>("suppressed");
    QTest::addColumn<QDateTime>("published");
    QTest::addColumn<QDateTime>("reloaded");
    QTest::addColumn<QDateTime>("pubDate");
    QTest::addColumn<bool>("warns");
    const QDateTime reload(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const QDateTime none;
    QTest::newRow("never published, never reloaded") << false << none << none << reload << false;
    QTest::newRow("published") << false << reload.addDays(-3) << none << reload << true;
    QTest::newRow("published, suppressed") << true << reload.addDays(-3) << none << reload << false;
    // One second before the reload is enough to warn, while the equal date in the next row is not,
    // so the comparison is strict.
    QTest::newRow("dated before the reload") << false << none << reload << reload.addSecs(-1) << true;
    QTest::newRow("dated at the reload") << false << none << reload << reload << false;
    QTest::newRow("dated after the reload") << false << none << reload << reload.addDays(1) << false;
    // Once the feed has a reload time, an item without a date warns like an old one; with no
    // reload time, as in the next row, it does not.
    QTest::newRow("no date, reloaded feed") << false << none << reload << none << true;
    QTest::newRow("no date, never reloaded") << false << none << none << none << false;
    QTest::newRow("dated before the reload, suppressed") << true << none << reload << reload.addDays(-1) << false;
}

void TestItemUniqueIDRules::warning()
{
    QFETCH(bool, suppressed);
    QFETCH(QDateTime, published);
    QFETCH(QDateTime, reloaded);
    QFETCH(QDateTime, pubDate);
    QFETCH(bool, warns);
    // The braces fill EditFacts by position. The last three are all QDateTime, so swapping two of
    // them would still compile.
    QCOMPARE(ItemUniqueIDRules::warnsBeforeEditing(EditFacts{suppressed, published, reloaded, pubDate}), warns);
}

void TestItemUniqueIDRules::answer_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<bool>("suppress");
    QTest::newRow("make editable") << 0 << false << true << false;
    QTest::newRow("make editable, ticked") << 0 << true << true << true;
    // A ticked box with Cancel is not recorded.
    QTest::newRow("cancel, ticked") << 1 << true << false << false;
    QTest::newRow("cancel") << 1 << false << false << false;
    // -1 is neither of the two buttons and counts as Cancel: the ticked box is dropped here too.
    QTest::newRow("dismissed") << -1 << true << false << false;
}

void TestItemUniqueIDRules::answer()
{
    QFETCH(int, button);
    QFETCH(bool, checked);
    QFETCH(bool, editable);
    QFETCH(bool, suppress);
    QCOMPARE(ItemUniqueIDRules::outcomeOfWarning(button, checked), (WarningOutcome{editable, suppress}));
}

QTEST_GUILESS_MAIN(TestItemUniqueIDRules)
#include "tst_itemuniqueidrules.moc"

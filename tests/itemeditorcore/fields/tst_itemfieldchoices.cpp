/*
 * Checks the value logic behind the editor's pop-ups and duration fields through plain function
 * calls, without a widget or a model. Each _data function fills a table and its partner runs once
 * per row. Pop-up rows go from a stored value to an index and back to the value shown there;
 * duration rows go from seconds to parts and back, or from typed parts to the parts shown
 * afterwards.
 */
#include "itemeditorcore/ItemFieldChoices.h"

#include <QTest>

using ItemFieldChoices::Choice;
using ItemFieldChoices::DurationParts;

// Makes the struct known to Qt's meta-type system, through which QTest stores the values of a
// column.
Q_DECLARE_METATYPE(DurationParts)

// What the podcast and appcast rows decide: which pop-up item shows a stored value, how a
// duration splits and joins, and which informational-update types a generation offers.
class TestItemFieldChoices final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void storedValueSelectsItsItem_data();
    void storedValueSelectsItsItem();
    void durationSplitsAndJoins_data();
    void durationSplitsAndJoins();
    void durationPartsAsTyped_data();
    void durationPartsAsTyped();
    void informationalTypesByGeneration_data();
    void informationalTypesByGeneration();
};

void TestItemFieldChoices::storedValueSelectsItsItem_data()
{
    QTest::addColumn<QString>("popUp");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("index");
    QTest::addColumn<QVariant>("shownValue");
    // An invalid QVariant stands for "nothing stored", and is also the value of the first advisory
    // and installation items.
    const QVariant none;
    QTest::newRow("advisory none") << "advisory" << none << 0 << none;
    // Empty text counts as nothing stored and shows the first item.
    QTest::newRow("advisory empty text") << "advisory" << QVariant(QString()) << 0 << none;
    QTest::newRow("advisory explicit") << "advisory" << QVariant(u"explicit"_qs) << 1 << QVariant(u"explicit"_qs);
    QTest::newRow("advisory clean") << "advisory" << QVariant(u"clean"_qs) << 2 << QVariant(u"clean"_qs);
    // A value no item stands for shows the first item (the row leaves the model as it is).
    QTest::newRow("advisory unknown") << "advisory" << QVariant(u"yes"_qs) << 0 << none;
    // Matching is case-sensitive, so "Explicit" is treated like an unknown value.
    QTest::newRow("advisory case differs") << "advisory" << QVariant(u"Explicit"_qs) << 0 << none;
    // Here the first item has a value of its own, so a missing type is shown as "full" and not as
    // none.
    QTest::newRow("type missing") << "episodeType" << none << 0 << QVariant(u"full"_qs);
    QTest::newRow("type trailer") << "episodeType" << QVariant(u"trailer"_qs) << 1 << QVariant(u"trailer"_qs);
    QTest::newRow("type bonus") << "episodeType" << QVariant(u"bonus"_qs) << 2 << QVariant(u"bonus"_qs);
    QTest::newRow("type unknown") << "episodeType" << QVariant(u"teaser"_qs) << 0 << QVariant(u"full"_qs);
    QTest::newRow("installation none") << "installationType" << none << 0 << none;
    QTest::newRow("installation application")
        << "installationType" << QVariant(u"application"_qs) << 1 << QVariant(u"application"_qs);
    QTest::newRow("installation package")
        << "installationType" << QVariant(u"package"_qs) << 2 << QVariant(u"package"_qs);
    QTest::newRow("installation interactive") << "installationType" << QVariant(u"interactive-package"_qs) << 0 << none;
    QTest::newRow("informational 2") << "informationalUpdate" << QVariant(qint64(2)) << 2 << QVariant(qint64(2));
    // The types run from 0 to 3; 7 matches none of them and falls back to index 0.
    QTest::newRow("informational out of range")
        << "informationalUpdate" << QVariant(qint64(7)) << 0 << QVariant(qint64(0));
}

void TestItemFieldChoices::storedValueSelectsItsItem()
{
    QFETCH(QString, popUp);
    QFETCH(QVariant, stored);
    QFETCH(int, index);
    QFETCH(QVariant, shownValue);
    // Any other pop-up name ends in the last branch, so a new kind of row needs a branch of its
    // own. Generation 3 is passed there to get the full list of four types.
    const QList<Choice> choices = popUp == u"advisory"_qs           ? ItemFieldChoices::advisoryChoices()
                                  : popUp == u"episodeType"_qs      ? ItemFieldChoices::episodeTypeChoices()
                                  : popUp == u"installationType"_qs ? ItemFieldChoices::installationTypeChoices()
                                                                    : ItemFieldChoices::informationalUpdateChoices(3);
    QCOMPARE(choices.size(), popUp == u"informationalUpdate"_qs ? 4 : 3);
    const int shown = ItemFieldChoices::indexOfStoredValue(choices, stored);
    QCOMPARE(shown, index);
    // Checks the item behind the index too, so a reordered list fails even if the index still
    // fits.
    QCOMPARE(choices.at(shown).value, shownValue);
}

void TestItemFieldChoices::durationSplitsAndJoins_data()
{
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<DurationParts>("parts");
    QTest::addColumn<qint64>("joined");
    // 1 * 3600 + 2 * 60 + 5 = 3725.
    QTest::newRow("3725 s") << qint64(3725) << DurationParts{1, 2, 5} << qint64(3725);
    QTest::newRow("zero") << qint64(0) << DurationParts{0, 0, 0} << qint64(0);
    QTest::newRow("59 s") << qint64(59) << DurationParts{0, 0, 59} << qint64(59);
    QTest::newRow("one hour") << qint64(3600) << DurationParts{1, 0, 0} << qint64(3600);
    // Hours do not wrap at 24: 90061 is 25 * 3600 = 90000, plus one minute and one second.
    QTest::newRow("over a day") << qint64(90061) << DurationParts{25, 1, 1} << qint64(90061);
    // The one row where joining does not give back the stored number: -5 splits to zeros, and
    // those join to 0. That is why joined has its own column.
    QTest::newRow("negative shows zero") << qint64(-5) << DurationParts{0, 0, 0} << qint64(0);
}

void TestItemFieldChoices::durationSplitsAndJoins()
{
    QFETCH(qint64, stored);
    QFETCH(DurationParts, parts);
    QFETCH(qint64, joined);
    QCOMPARE(ItemFieldChoices::splitDuration(stored), parts);
    QCOMPARE(ItemFieldChoices::joinDuration(parts), joined);
}

void TestItemFieldChoices::durationPartsAsTyped_data()
{
    QTest::addColumn<DurationParts>("typed");
    QTest::addColumn<DurationParts>("shown");
    // 60 typed as seconds is one more minute once the model has it.
    QTest::newRow("60 seconds") << DurationParts{0, 4, 60} << DurationParts{0, 5, 0};
    // 90 * 60 = 5400 seconds, which splits into one hour and 30 minutes.
    QTest::newRow("90 minutes") << DurationParts{0, 90, 0} << DurationParts{1, 30, 0};
    QTest::newRow("all zero") << DurationParts{0, 0, 0} << DurationParts{0, 0, 0};
}

void TestItemFieldChoices::durationPartsAsTyped()
{
    QFETCH(DurationParts, typed);
    QFETCH(DurationParts, shown);
    // Typed parts are not corrected one by one; joining to seconds and splitting again carries the
    // excess over. 4 * 60 + 60 = 300 comes back as 5 minutes and 0 seconds.
    QCOMPARE(ItemFieldChoices::splitDuration(ItemFieldChoices::joinDuration(typed)), shown);
    // A cleared field is 0; what is not a count is refused.
    QCOMPARE(ItemFieldChoices::durationPartFromText(QString()), std::optional<qint64>(0));
    QCOMPARE(ItemFieldChoices::durationPartFromText(u"  "_qs), std::optional<qint64>(0));
    QCOMPARE(ItemFieldChoices::durationPartFromText(u"07"_qs), std::optional<qint64>(7));
    // Refusal is nullopt, which a caller must keep apart from the 0 of a cleared field.
    QCOMPARE(ItemFieldChoices::durationPartFromText(u"x"_qs), std::nullopt);
    QCOMPARE(ItemFieldChoices::durationPartFromText(u"-1"_qs), std::nullopt);
    // The second argument asks for two digits. It only pads, so 120 keeps its three digits.
    QCOMPARE(ItemFieldChoices::durationPartText(5, true), u"05"_qs);
    QCOMPARE(ItemFieldChoices::durationPartText(5, false), u"5"_qs);
    QCOMPARE(ItemFieldChoices::durationPartText(120, true), u"120"_qs);
}

void TestItemFieldChoices::informationalTypesByGeneration_data()
{
    QTest::addColumn<qint64>("generation");
    QTest::addColumn<int>("types");
    QTest::newRow("generation 1") << qint64(1) << 3;
    QTest::newRow("generation 2") << qint64(2) << 3;
    // The fourth type is offered from generation 3 on; 2 and 3 are the two sides of that limit.
    QTest::newRow("generation 3") << qint64(3) << 4;
    QTest::newRow("generation 4") << qint64(4) << 4;
}

void TestItemFieldChoices::informationalTypesByGeneration()
{
    QFETCH(qint64, generation);
    QFETCH(int, types);
    const QList<Choice> choices = ItemFieldChoices::informationalUpdateChoices(generation);
    QCOMPARE(choices.size(), types);
    // The predicate and the list must agree: true exactly when there are four types.
    QCOMPARE(ItemFieldChoices::offersBelowVersionType(generation), types == 4);
    // The items stand for the stored values 0 to 3 in order.
    for (int index = 0; index < choices.size(); ++index) {
        // Position and stored value are the same number, so a type inserted in the middle would
        // change the meaning of values already stored. With three types the values end at 2.
        QCOMPARE(choices.at(index).value.toLongLong(), qint64(index));
    }
}

// A core application is enough, so the test runs without a display.
QTEST_GUILESS_MAIN(TestItemFieldChoices)
#include "tst_itemfieldchoices.moc"

/*
 * Feeds fixed inputs to the static functions behind completion and editor height, and compares the
 * results exactly, so no window or widget has to exist. Completion is checked in two steps:
 * whether a keystroke should ask for a list, and which entries that list then holds. The height
 * tests cover the size an editor asks for, the origin a page up scrolls to, and the running sum of
 * block heights. Only the last test carries state from step to step, so its replacements depend on
 * their order.
 */
#include "editorscore/EditorTextFieldCompletion.h"
#include "editorscore/EditorTextViewHeight.h"

#include <QTest>

// What the description editors decide without a widget: the completion list and the height.
class TestEditorsCore final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs the slot whose name ends in _data first, then calls the matching test once per
    // row of the table it built.
    void completionEntries_data();
    void completionEntries();
    void keystrokeSchedulesCompletion_data();
    void keystrokeSchedulesCompletion();
    void intrinsicHeight_data();
    void intrinsicHeight();
    void pageUp();
    void blockHeightsFollowEachChange();
};

void TestEditorsCore::completionEntries_data()
{
    QTest::addColumn<QString>("text");
    // Length of the word being typed, counted back from the end of the text; the offered entries
    // start at that same place.
    QTest::addColumn<int>("partialWord");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("two letters, other case")
        << "jo" << 2 << QStringList{"John", "JOAN", "Mary"} << QStringList{"John", "JOAN"};
    QTest::newRow("equal length is no completion")
        << "john" << 4 << QStringList{"John", "Johnny"} << QStringList{"Johnny"};
    // Duplicates are told apart by case although matching ignores it: the second "Ann" is dropped,
    // while "ann" stays.
    QTest::newRow("each entry once") << "a" << 1 << QStringList{"Ann", "Ann", "ann"} << QStringList{"Ann", "ann"};
    // The whole text has to match, so "John Doe" is out. The entries are cut at 7 - 2 = 5, which
    // turns "Jane Doe" into "Doe".
    QTest::newRow("second word: entries start there")
        << "Jane Do" << 2 << QStringList{"Jane Doe", "Jane Dorian", "John Doe"} << QStringList{"Doe", "Dorian"};
    QTest::newRow("empty text offers every longer one") << "" << 0 << QStringList{"x", ""} << QStringList{"x"};
    QTest::newRow("nothing matches") << "zz" << 2 << QStringList{"Ann"} << QStringList();
}

void TestEditorsCore::completionEntries()
{
    QFETCH(QString, text);
    QFETCH(int, partialWord);
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, entries);
    QCOMPARE(EditorTextFieldCompletion::entries(text, partialWord, candidates), entries);
}

void TestEditorsCore::keystrokeSchedulesCompletion_data()
{
    QTest::addColumn<bool>("offers");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("schedules");
    QTest::newRow("caret at the end") << true << 3 << 3 << true;
    QTest::newRow("typing in the middle") << true << 1 << 3 << false;
    QTest::newRow("no completions") << false << 3 << 3 << false;
}

void TestEditorsCore::keystrokeSchedulesCompletion()
{
    QFETCH(bool, offers);
    QFETCH(int, caret);
    QFETCH(int, length);
    QFETCH(bool, schedules);
    QCOMPARE(EditorTextFieldCompletion::keystrokeSchedulesCompletion(offers, caret, length), schedules);
}

void TestEditorsCore::intrinsicHeight_data()
{
    QTest::addColumn<double>("textHeight");
    QTest::addColumn<bool>("overscroll");
    QTest::addColumn<bool>("fill");
    QTest::addColumn<double>("editorTop");
    QTest::addColumn<double>("height");
    // Inset 8, font 12 pt with ascent 11 and descent 3 (one line: 8 + 12 + 11 - 3 = 28); a scroll
    // area 400 high at origin 0 with a line step of 10; the editor's top is also its place there.
    QTest::newRow("empty, no overscroll, no fill") << 0.0 << false << false << 0.0 << 36.0;
    // The inset counts above and below the text: 100 + 2 * 8 = 116. In the row before, the
    // one-line minimum 12 + 11 - 3 = 20 takes the place of the text, giving 36.
    QTest::newRow("text taller than the minimum") << 100.0 << false << false << 0.0 << 116.0;
    // The editor's bottom edge, 150 + 116 = 266, lies past the middle at 200, so 400 / 2 is added
    // to 116.
    QTest::newRow("overscroll below the middle adds half the area") << 100.0 << true << false << 150.0 << 316.0;
    QTest::newRow("overscroll above the middle adds nothing") << 20.0 << true << false << 0.0 << 36.0;
    // From the top at 100 there are 400 - 100 = 300 left, more than the 36 the text needs.
    QTest::newRow("fill: a short text reaches the end") << 20.0 << false << true << 100.0 << 300.0;
    // 500 + 16 = 516 exceeds the 300 left, so one line step of 10 is added.
    QTest::newRow("fill: a long text gets one line step") << 500.0 << false << true << 100.0 << 526.0;
}

void TestEditorsCore::intrinsicHeight()
{
    QFETCH(double, textHeight);
    QFETCH(bool, overscroll);
    QFETCH(bool, fill);
    QFETCH(double, editorTop);
    QFETCH(double, height);
    EditorTextViewHeight::Inputs inputs;
    inputs.textHeight = textHeight;
    inputs.insetHeight = 8;
    inputs.useOverscroll = overscroll;
    inputs.fillRemainingHeight = fill;
    inputs.hasScrollView = true;
    inputs.scrollViewFrame = QRectF(0, 0, 600, 400);
    inputs.verticalLineScroll = 10;
    // The frame is as high as the editor is without overscroll or fill, with the same 20 minimum
    // and 16 of insets.
    inputs.frameInScrollView = QRectF(0, editorTop, 600, std::max(20.0, textHeight) + 16);
    inputs.topInContent = editorTop;
    inputs.fontPointSize = 12;
    inputs.ascender = 11;
    inputs.descender = -3;
    QCOMPARE(EditorTextViewHeight::intrinsicHeight(inputs), height);
}

void TestEditorsCore::pageUp()
{
    QCOMPARE(EditorTextViewHeight::pageUpOrigin(0, 400, 10), 0.0);
    // A page is the visible height less one line step, which keeps a line in view: 1000 - (400 -
    // 10) = 610. From 100 the result would be -290, so it stops at 0.
    QCOMPARE(EditorTextViewHeight::pageUpOrigin(1000, 400, 10), 610.0);
    QCOMPARE(EditorTextViewHeight::pageUpOrigin(100, 400, 10), 0.0);
}

void TestEditorsCore::blockHeightsFollowEachChange()
{
    EditorTextViewHeight::BlockHeights heights;
    heights.reset({10, 20, 30});
    QCOMPARE(heights.total(), 60.0);
    // A keystroke that rewraps the second block.
    heights.replace(1, 1, {40});
    QCOMPARE(heights.total(), 80.0);
    // Return in the middle of it: one block becomes two.
    heights.replace(1, 1, {15, 25});
    QCOMPARE(heights.count(), 4);
    QCOMPARE(heights.total(), 80.0);
    // Joining the last two.
    heights.replace(2, 2, {5});
    QCOMPARE(heights.count(), 3);
    QCOMPARE(heights.total(), 30.0);
}

QTEST_GUILESS_MAIN(TestEditorsCore)
#include "tst_editorscore.moc"

/*
 * Checks which neighbouring space goes along with a deletion and which spaces an insertion gains,
 * on plain strings. Each row's bracketed text passes through unmarked(), which yields the bare
 * paragraph and the selection's offsets. The slot hands these to SmartInsertDelete, applies the
 * returned range or padding to a copy of the paragraph itself, and compares the result with the
 * expected text. The rules thus only answer with offsets and flags; the edit is done here.
 */
#include "editorscore/SmartInsertDelete.h"

#include <QTest>

// Smart insert and delete on one paragraph's text. A case writes the paragraph with the selection
// in brackets ("the [quick] brown"); its expected outcome is the text after the deletion, or after
// the insertion with the padding applied.
class TestSmartInsertDelete final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void deletion_data();
    void deletion();
    void insertion_data();
    void insertion();
};

namespace {

// The offsets count in text, after the brackets are gone; end is exclusive, so start equals end
// for a mere insertion point.
struct Marked {
    QString text;
    int start = 0;
    int end = 0;
};

// Expects exactly one opening bracket followed by one closing bracket. Every bracket is stripped
// from the text, so a case cannot have square brackets of its own.
Marked unmarked(const QString& marked)
{
    Marked result;
    result.start = int(marked.indexOf(QLatin1Char('[')));
    // The closing bracket's index still counts the opening one before it, hence the 1 taken off.
    // In "the [quick] brown" the brackets are at 4 and 10, which gives start 4 and end 9, the
    // bounds of "quick" in "the quick brown".
    result.end = int(marked.indexOf(QLatin1Char(']'))) - 1;
    result.text = marked;
    result.text.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    return result;
}

} // namespace

void TestSmartInsertDelete::deletion_data()
{
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("after");
    QTest::newRow("a word between spaces") << "the [quick] brown"
                                           << "the brown";
    QTest::newRow("two words between spaces") << "the [quick brown] fox"
                                              << "the fox";
    // With no space after the word, the one before it goes, so that the comma closes up to "the".
    QTest::newRow("before a comma") << "the [quick], brown"
                                    << "the, brown";
    QTest::newRow("at the paragraph's end") << "the quick [brown]"
                                            << "the quick";
    QTest::newRow("at the paragraph's start") << "[The] quick"
                                              << "quick";
    QTest::newRow("after an opening bracket") << "a ([quick] note)"
                                              << "a (note)";
    QTest::newRow("a whole sentence's word with its point") << "Stop. [Go.] Now"
                                                            << "Stop. Now";
    // The line separator counts as an edge of the line: the space before the word would be left
    // hanging at the line's end, so it goes. In the next row the space after the word goes
    // instead, and the separator itself stays in both.
    QTest::newRow("before a line break") << "the [quick]\u2028brown"
                                         << "the\u2028brown";
    QTest::newRow("after a line break") << "the\u2028[quick] brown"
                                        << "the\u2028brown";
    QTest::newRow("part of a word") << "the qu[ick] brown"
                                    << "the qu brown";
    QTest::newRow("a word and its space") << "the [quick ]brown"
                                          << "the brown";
    // Ordinary spaces are the only ones taken along, so both no-break spaces remain next to each
    // other.
    QTest::newRow("a no-break space stays") << "the\u00a0[quick]\u00a0brown"
                                            << "the\u00a0\u00a0brown";
    // U+FFFC is the character that stands for an embedded object in text. It is not treated as a
    // word, so both spaces around it stay.
    QTest::newRow("a picture alone") << "the [\ufffc] brown"
                                     << "the  brown";
    QTest::newRow("the only word") << "[quick]"
                                   << "";
    QTest::newRow("an empty selection") << "the [] brown"
                                        << "the  brown";
}

void TestSmartInsertDelete::deletion()
{
    QFETCH(QString, marked);
    QFETCH(QString, after);
    const Marked input = unmarked(marked);
    const SmartInsertDelete::Range range = SmartInsertDelete::deletionRange(input.text, input.start, input.end);
    // The range may grow beyond the selection but never shrink: whatever was selected has to be
    // deleted in any case.
    QVERIFY(range.start <= input.start && range.end >= input.end);
    QString text = input.text;
    text.remove(range.start, range.end - range.start);
    QCOMPARE(text, after);
}

void TestSmartInsertDelete::insertion_data()
{
    QTest::addColumn<QString>("marked");
    QTest::addColumn<QString>("inserted");
    QTest::addColumn<QString>("after");
    // One side at a time is decided: "the" touches the insertion point and needs a space, while
    // the space before "brown" is already there.
    QTest::newRow("after a word") << "the[] brown"
                                  << "quick"
                                  << "the quick brown";
    QTest::newRow("before a word") << "the []brown"
                                   << "quick"
                                   << "the quick brown";
    QTest::newRow("between two words") << "the[]brown" // joined words: the point is inside a word
                                       << "quick"
                                       << "thequickbrown";
    QTest::newRow("inside a word") << "bro[]wn"
                                   << "quick"
                                   << "broquickwn";
    QTest::newRow("at the paragraph's start") << "[]brown"
                                              << "quick"
                                              << "quick brown";
    QTest::newRow("at the paragraph's end") << "the quick[]"
                                            << "brown"
                                            << "the quick brown";
    QTest::newRow("into an empty paragraph") << "[]"
                                             << "quick"
                                             << "quick";
    QTest::newRow("replacing a word") << "the [slow] brown"
                                      << "quick"
                                      << "the quick brown";
    // The selection takes both spaces with it, so "the" and "brown" touch the new text directly
    // and padding is due on both sides.
    QTest::newRow("replacing a word and its spaces") << "the[ slow ]brown"
                                                     << "quick"
                                                     << "the quick brown";
    // Text that opens with a comma attaches to the word before it and gets no space in front.
    QTest::newRow("text starting with a comma") << "the quick[] fox"
                                                << ", brown"
                                                << "the quick, brown fox";
    QTest::newRow("after a sentence") << "Stop.[]"
                                      << "Go"
                                      << "Stop. Go";
    QTest::newRow("an opening bracket") << "a[] word"
                                        << "(note)"
                                        << "a (note) word";
    QTest::newRow("after an opening bracket") << "a ([]) word"
                                              << "note"
                                              << "a (note) word";
    QTest::newRow("text with its own spaces") << "the[]brown."
                                              << " quick "
                                              << "the quick brown.";
    // Text with a paragraph break in it goes in as it is, even where its first line meets a word:
    // "the" and "quick" end up joined.
    QTest::newRow("two paragraphs") << "the[] brown"
                                    << "quick\nfox"
                                    << "thequick\nfox brown";
    QTest::newRow("a picture") << "the[] brown"
                               << "\ufffc"
                               << "the\ufffc brown";
}

void TestSmartInsertDelete::insertion()
{
    QFETCH(QString, marked);
    QFETCH(QString, inserted);
    QFETCH(QString, after);
    const Marked input = unmarked(marked);
    const SmartInsertDelete::Padding padding =
        SmartInsertDelete::insertionPadding(input.text, input.start, input.end, inserted);
    QString text = input.text;
    // The padding is two flags, at most one space a side, and it surrounds the inserted text
    // inside the same replacement. The neighbours were judged on the paragraph as it was before
    // the edit, with the selection still in it.
    text.replace(input.start, input.end - input.start,
                 (padding.before ? QStringLiteral(" ") : QString()) + inserted +
                     (padding.after ? QStringLiteral(" ") : QString()));
    QCOMPARE(text, after);
}

QTEST_GUILESS_MAIN(TestSmartInsertDelete)
#include "tst_smartinsertdelete.moc"

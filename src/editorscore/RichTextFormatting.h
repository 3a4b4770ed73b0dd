#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextListFormat>

#include <functional>
#include <optional>

class QTextDocument;
class QTextList;

// The formatting and list commands of a rich text: font, size, the four style toggles, lists and
// indent levels, as functions over a document and a cursor. The cursor is the selection; at a
// bare caret its character format is the typing format (what the next typed character gets), and
// a command there changes only that format. Every change asks the edit gate first and runs inside
// one edit block of the cursor, so the document records it as one undo step; the result names
// that step for the view's undo bridge.
namespace RichTextFormatting {

// Whether the text from `position`, `length` characters long, may change into `replacement` (the
// range's own text when only its formats change). A null gate lets every change through.
using EditGate = std::function<bool(int position, int length, const QString& replacement)>;
// The gate of a view that is not editable: it refuses everything.
EditGate readOnlyGate();
// Asks the gate (a null gate agrees).
bool mayChange(const EditGate& gate, int position, int length, const QString& replacement);

struct Edit {
    QTextCursor cursor; // updated by the command; the view sets it back as its text cursor
    EditGate gate;
};

struct Result {
    bool changed = false; // the document recorded one undo step
    QString undoName;     // that step's name ("Bold", "Set Font", "Indent" ...); empty when unchanged
};

// Undo step names (translated in the context "RichTextFormatting").
QString boldUndoName();
QString italicsUndoName();
QString underlineUndoName();
QString strikethroughUndoName();
QString setFontUndoName();
QString listUndoName();
QString indentUndoName();

// The font's family, size, weight and italic on every run of the selection (underline and
// strike-out stay as they are); at a caret the typing format's.
Result changeFontOfSelection(Edit& edit, const QFont& font);
// Each run keeps its family and gets the size in points; image characters are left alone.
Result changeFontSizeOfSelection(Edit& edit, qreal pointSize);

// The decision comes from the selection's first run (or the typing format at a caret): bold text
// there makes every run plain, otherwise every run bold. Italic, underline and strike-out alike.
Result toggleBoldface(Edit& edit);
Result toggleItalics(Edit& edit);
Result toggleUnderline(Edit& edit);
Result toggleStrikethrough(Edit& edit);

// The typing format at a caret: the cursor's character format, never an image's (typing makes
// text).
QTextCharFormat typingFormat(const QTextCursor& cursor);
// The paragraphs a range touches, in order; a range that ends at a paragraph's start (after the
// previous one's terminator) does not touch that paragraph. A caret touches its own.
QList<QTextBlock> blocksTouchedBy(const QTextCursor& range);

// Gives every run between start and end the format `change` makes of it; answers whether any
// changed. Asks no gate and opens no edit block: for commands that asked for the whole range.
bool changeCharFormats(QTextDocument* document, int start, int end,
                       const std::function<void(QTextCharFormat&)>& change);
// Takes every font property (family, size, weight, italic and the rest of QFont's) out of a
// format; underline, strike-out and overline stay.
void clearFontProperties(QTextCharFormat& format);

// Whether a weight counts as bold (semi-bold and heavier).
bool isBoldWeight(int weight);

// The two list kinds the editors offer: a disc-bulleted list and a decimal one ("1.").
QTextListFormat bulletedList();
QTextListFormat numberedList();
// Decimal, alphabetic and roman styles are numbered; discs, circles and squares are not.
bool isNumberedList(const QTextListFormat& format);
bool isNumberedList(const QTextList* list);

// Makes every paragraph the selection touches an item of one new list per selected range (at its
// nesting level), so numbering restarts in each range; std::nullopt takes the paragraphs out of
// their list (an item of a nested list joins the list around it). Text and character formats stay.
Result applyTextListToSelection(Edit& edit, const std::optional<QTextListFormat>& list);
// The same over several selected ranges (in text order), each its own new list.
Result applyTextListToRanges(QList<QTextCursor>& ranges, const std::optional<QTextListFormat>& list,
                             const EditGate& gate);
inline Result applyNoTextList(Edit& edit)
{
    return applyTextListToSelection(edit, std::nullopt);
}

// The lists of the paragraphs the selection touches, in text order and with repeats (a paragraph
// outside any list adds nothing); at a caret the list of its paragraph.
QList<QTextList*> textListsInSelection(const QTextCursor& cursor);
QList<QTextList*> textListsInRanges(const QList<QTextCursor>& ranges);

// Indent targets. A paragraph's stops are its own tab positions, then the document's default tab
// distance repeated past the last of them. Increasing moves the left margin to the first stop
// beyond it; decreasing to the last stop before it, or 0. The text indent moves by as much.
qreal increasedIndent(const QTextBlockFormat& format, qreal defaultTabDistance);
qreal decreasedIndent(const QTextBlockFormat& format, qreal defaultTabDistance);
// Every paragraph the selection touches; decreasing leaves paragraphs at margin 0 alone.
Result increaseIndentLevel(Edit& edit);
Result decreaseIndentLevel(Edit& edit);

} // namespace RichTextFormatting

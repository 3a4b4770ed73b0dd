/*
 * Turns font, style, list and indent commands into edits of a QTextDocument, each checked against
 * an edit gate. Character commands split the selection into runs of one format, settle the new
 * value once and rewrite the runs that differ; paragraph commands walk the blocks the selection
 * touches and rewrite their margins or list membership. A command opens its edit block on the
 * caller's cursor, and since edit blocks belong to the document, changes made through helper
 * cursors fall into the same undo step. A command that changed nothing in the document returns an
 * empty result without an undo name.
 */
#include "editorscore/RichTextFormatting.h"

#include <QCoreApplication>
#include <QHash>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace RichTextFormatting {

namespace {

// Free functions have no QObject::tr, so the context is given by hand. The lookup runs on each
// call, so a translator installed later takes effect.
QString tr(const char* text)
{
    return QCoreApplication::translate("RichTextFormatting", text);
}

// One stretch of a fragment that lies inside a range: what a character-format command walks.
struct Run {
    // Counted from the start of the document, not of the block, so a cursor can be set to it
    // directly.
    int position = 0;
    int length = 0;
    QTextCharFormat format;
    // Handed to the gate as the replacement, because a format change leaves the characters as they
    // are.
    QString text;
};

// Walks the blocks that overlap the range and clips each fragment to it. With start 12 and end 15,
// a fragment at 10 of length 8 yields position 12, length 3 and the text from its offset 2.
// Paragraph ends belong to no fragment, so a range over empty paragraphs gives no runs.
QList<Run> runsIn(const QTextDocument* document, int start, int end)
{
    QList<Run> runs;
    for (QTextBlock block = document->findBlock(start); block.isValid() && block.position() < end;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from < to) {
                runs.append({from, to - from, fragment.charFormat(),
                             fragment.text().mid(from - fragment.position(), to - from)});
            }
        }
    }
    return runs;
}

// Works on a copy and writes only if the change made a difference, which lets callers tell a real
// edit from none. setCharFormat replaces the whole format; properties that the change leaves alone
// survive because the copy starts from the run's own.
bool changeRun(QTextDocument* document, const Run& run, const std::function<void(QTextCharFormat&)>& change)
{
    QTextCharFormat format = run.format;
    change(format);
    if (format == run.format) {
        return false;
    }
    QTextCursor runCursor(document);
    runCursor.setPosition(run.position);
    runCursor.setPosition(run.position + run.length, QTextCursor::KeepAnchor);
    runCursor.setCharFormat(format);
    return true;
}

// Applies `change` to every run of the selection the gate lets through, in one edit block; at a
// caret only to the typing format.
Result changeRuns(Edit& edit, const QString& undoName, const std::function<void(QTextCharFormat&)>& change,
                  const std::function<bool(const Run&)>& skip = {})
{
    QTextCursor& cursor = edit.cursor;
    if (cursor.isNull()) {
        return {};
    }
    // The document's text is untouched at a caret, so the result stays empty even when the typing
    // format changed. The gate is asked about an empty range.
    if (!cursor.hasSelection()) {
        if (mayChange(edit.gate, cursor.position(), 0, QString())) {
            QTextCharFormat format = typingFormat(cursor);
            change(format);
            cursor.setCharFormat(format);
        }
        return {};
    }
    // The runs are collected before the first edit, because changing formats can split and join
    // the fragments being walked. Their positions stay valid since no text moves.
    const QList<Run> runs = runsIn(cursor.document(), cursor.selectionStart(), cursor.selectionEnd());
    bool changed = false;
    cursor.beginEditBlock();
    for (const Run& run : runs) {
        if ((skip && skip(run)) || !mayChange(edit.gate, run.position, run.length, run.text)) {
            continue;
        }
        // changeRun stands on the left so that it is called for every admitted run; with the
        // operands swapped, the first change would short-circuit the rest.
        changed = changeRun(cursor.document(), run, change) || changed;
    }
    cursor.endEditBlock();
    return changed ? Result{true, undoName} : Result{};
}

// The format the decision of a toggle reads: the selection's first run, or the typing format.
QTextCharFormat decidingFormat(const QTextCursor& cursor)
{
    // A selection without runs, such as one across empty paragraphs, falls through to the typing
    // format.
    if (cursor.hasSelection()) {
        const QList<Run> runs = runsIn(cursor.document(), cursor.selectionStart(), cursor.selectionEnd());
        if (!runs.isEmpty()) {
            return runs.first().format;
        }
    }
    return typingFormat(cursor);
}

qreal defaultTabDistance(const QTextDocument* document)
{
    return document->defaultTextOption().tabStopDistance();
}

// Keeps the order of the tab list. The indent searches take the first match they meet, which is
// the nearest stop only if the positions ascend.
QList<qreal> explicitStops(const QTextBlockFormat& format)
{
    QList<qreal> stops;
    for (const QTextOption::Tab& tab : format.tabPositions()) {
        if (tab.position > 0) {
            stops.append(tab.position);
        }
    }
    return stops;
}

// Computes a target margin for each touched paragraph and writes it where it differs and the gate
// agrees. Paragraphs move independently, so those with different margins or tab stops may move by
// different amounts.
Result changeIndent(Edit& edit, bool increase)
{
    QTextCursor& cursor = edit.cursor;
    if (cursor.isNull()) {
        return {};
    }
    const qreal distance = defaultTabDistance(cursor.document());
    bool changed = false;
    cursor.beginEditBlock();
    for (const QTextBlock& block : blocksTouchedBy(cursor)) {
        QTextBlockFormat format = block.blockFormat();
        if (!increase && format.leftMargin() <= 0) {
            continue;
        }
        const qreal target = increase ? increasedIndent(format, distance) : decreasedIndent(format, distance);
        // qFuzzyCompare compares relatively and does not work against zero, so both sides are
        // shifted by 1. A block's length includes its paragraph separator, which is taken off to
        // match the text given to the gate.
        if (qFuzzyCompare(target + 1, format.leftMargin() + 1) ||
            !mayChange(edit.gate, block.position(), block.length() - 1, block.text())) {
            continue;
        }
        format.setLeftMargin(target);
        // A separate cursor formats the block, so the selection in edit.cursor stays as it was.
        QTextCursor blockCursor(block);
        blockCursor.setBlockFormat(format);
        changed = true;
    }
    cursor.endEditBlock();
    return changed ? Result{true, indentUndoName()} : Result{};
}

// The list an item of `list` belongs to once it leaves it: the nearest list of a lower level
// among the list items right before it.
QTextList* enclosingList(const QTextBlock& block, const QTextList* list)
{
    const int level = list->format().indent();
    // Items of the same or a deeper level are passed over. From an item at level 3 preceded by
    // items at levels 2, 3 and 3, the walk goes back over both 3s and returns the list at level 2.
    // A paragraph outside any list ends the search.
    for (QTextBlock previous = block.previous(); previous.isValid(); previous = previous.previous()) {
        QTextList* candidate = previous.textList();
        if (!candidate) {
            return nullptr;
        }
        if (candidate->format().indent() < level) {
            return candidate;
        }
    }
    return nullptr;
}

} // namespace

// With this gate the commands leave both the document and the typing format as they are, since the
// caret case asks the gate too.
EditGate readOnlyGate()
{
    return [](int, int, const QString&) { return false; };
}

// The null test must come first, because calling an empty std::function throws.
bool mayChange(const EditGate& gate, int position, int length, const QString& replacement)
{
    return !gate || gate(position, length, replacement);
}

// The image test reads the object type, so the image properties have to be cleared before
// ObjectType is. Other character properties, such as font and colour, are kept.
QTextCharFormat typingFormat(const QTextCursor& cursor)
{
    QTextCharFormat format = cursor.charFormat();
    if (format.isImageFormat()) {
        for (int property : {QTextFormat::ImageName, QTextFormat::ImageTitle, QTextFormat::ImageAltText,
                             QTextFormat::ImageWidth, QTextFormat::ImageHeight, QTextFormat::ImageQuality}) {
            format.clearProperty(property);
        }
    }
    format.clearProperty(QTextFormat::ObjectType);
    return format;
}

// With "abc" at 0 and "de" at 4, a selection from 0 to 4 returns only the first paragraph, while
// one from 0 to 5 returns both. A null cursor has no document and returns an empty list.
QList<QTextBlock> blocksTouchedBy(const QTextCursor& range)
{
    QList<QTextBlock> blocks;
    const QTextDocument* document = range.document();
    if (!document) {
        return blocks;
    }
    const int start = range.selectionStart();
    const int end = range.selectionEnd();
    const QTextBlock first = document->findBlock(start);
    const QTextBlock last = document->findBlock(end);
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        // Tested before the append, so the block starting at the range's end is left out. The
        // first block is exempt, and so is a caret, which would otherwise lose its own paragraph.
        if (block != first && end > start && block.position() == end) {
            break;
        }
        blocks.append(block);
        if (block == last) {
            break;
        }
    }
    return blocks;
}

QString boldUndoName()
{
    return tr("Bold");
}
QString italicsUndoName()
{
    return tr("Italics");
}
QString underlineUndoName()
{
    return tr("Underline");
}
QString strikethroughUndoName()
{
    return tr("Strikethrough");
}
QString setFontUndoName()
{
    return tr("Set Font");
}
QString listUndoName()
{
    return tr("List");
}
QString indentUndoName()
{
    return tr("Indent");
}

// The caller has to open an edit block if several changed runs are to undo as one step. An empty
// range has no runs and returns false.
bool changeCharFormats(QTextDocument* document, int start, int end, const std::function<void(QTextCharFormat&)>& change)
{
    bool changed = false;
    for (const Run& run : runsIn(document, start, end)) {
        changed = changeRun(document, run, change) || changed;
    }
    return changed;
}

// Clearing a property, unlike setting a default value, lets the text follow the document's default
// font again. The single family and the family list both go, so neither can still supply a family.
void clearFontProperties(QTextCharFormat& format)
{
    for (int property :
         {QTextFormat::FontFamily, QTextFormat::FontFamilies, QTextFormat::FontStyleName, QTextFormat::FontPointSize,
          QTextFormat::FontPixelSize, QTextFormat::FontSizeAdjustment, QTextFormat::FontWeight, QTextFormat::FontItalic,
          QTextFormat::FontFixedPitch, QTextFormat::FontCapitalization, QTextFormat::FontLetterSpacing,
          QTextFormat::FontLetterSpacingType, QTextFormat::FontWordSpacing, QTextFormat::FontStretch,
          QTextFormat::FontStyleHint, QTextFormat::FontStyleStrategy, QTextFormat::FontKerning,
          QTextFormat::FontHintingPreference}) {
        format.clearProperty(property);
    }
}

// The lambda may hold the font by reference because changeRuns calls it only before returning.
Result changeFontOfSelection(Edit& edit, const QFont& font)
{
    return changeRuns(edit, setFontUndoName(), [&font](QTextCharFormat& format) {
        format.setFontFamilies(font.families().isEmpty() ? QStringList{font.family()} : font.families());
        // A font sized in pixels reports -1 here; the run then keeps the size it had.
        if (font.pointSizeF() > 0) {
            format.setFontPointSize(font.pointSizeF());
        }
        format.setFontWeight(font.weight());
        format.setFontItalic(font.italic());
    });
}

Result changeFontSizeOfSelection(Edit& edit, qreal pointSize)
{
    if (pointSize <= 0) {
        return {};
    }
    return changeRuns(
        edit, setFontUndoName(), [pointSize](QTextCharFormat& format) { format.setFontPointSize(pointSize); },
        [](const Run& run) { return run.format.isImageFormat(); });
}

// On Qt's weight scale DemiBold is 600, so Medium at 500 is not bold and Bold at 700 is.
bool isBoldWeight(int weight)
{
    return weight >= QFont::DemiBold;
}

// The weight is fixed before any run is touched, so a mixed selection ends up uniform: with a bold
// first run and a plain second, both become Normal, and the next toggle makes both Bold.
Result toggleBoldface(Edit& edit)
{
    const int weight = isBoldWeight(decidingFormat(edit.cursor).fontWeight()) ? QFont::Normal : QFont::Bold;
    return changeRuns(edit, boldUndoName(), [weight](QTextCharFormat& format) { format.setFontWeight(weight); });
}

Result toggleItalics(Edit& edit)
{
    const bool italic = !decidingFormat(edit.cursor).fontItalic();
    return changeRuns(edit, italicsUndoName(), [italic](QTextCharFormat& format) { format.setFontItalic(italic); });
}

Result toggleUnderline(Edit& edit)
{
    const bool underline = !decidingFormat(edit.cursor).fontUnderline();
    return changeRuns(edit, underlineUndoName(), [underline](QTextCharFormat& format) {
        if (underline) {
            format.setFontUnderline(true);
        } else {
            // Clearing both properties, rather than storing "off", leaves a format equal to one
            // that was never underlined. changeRun compares formats, so runs without underline
            // then count as unchanged.
            format.clearProperty(QTextFormat::TextUnderlineStyle);
            format.clearProperty(QTextFormat::FontUnderline);
        }
    });
}

Result toggleStrikethrough(Edit& edit)
{
    const bool strikeOut = !decidingFormat(edit.cursor).fontStrikeOut();
    return changeRuns(edit, strikethroughUndoName(), [strikeOut](QTextCharFormat& format) {
        if (strikeOut) {
            format.setFontStrikeOut(true);
        } else {
            // Cleared rather than set to false for the same reason as the underline: an explicit
            // false would differ from an absent property.
            format.clearProperty(QTextFormat::FontStrikeOut);
        }
    });
}

// No indent is set here; applyTextListToRanges puts the nesting level on its own copy of the
// format.
QTextListFormat bulletedList()
{
    QTextListFormat format;
    format.setStyle(QTextListFormat::ListDisc);
    return format;
}

QTextListFormat numberedList()
{
    QTextListFormat format;
    format.setStyle(QTextListFormat::ListDecimal);
    format.setNumberSuffix(QStringLiteral("."));
    return format;
}

bool isNumberedList(const QTextListFormat& format)
{
    switch (format.style()) {
    case QTextListFormat::ListDecimal:
    case QTextListFormat::ListLowerAlpha:
    case QTextListFormat::ListUpperAlpha:
    case QTextListFormat::ListLowerRoman:
    case QTextListFormat::ListUpperRoman:
        return true;
    default:
        return false;
    }
}

// Accepts null, which counts as not numbered, so the result of QTextBlock::textList() can be
// passed straight in.
bool isNumberedList(const QTextList* list)
{
    return list && isNumberedList(list->format());
}

// Wraps the cursor in a list of one range and copies it back afterwards, so the single selection
// follows the same path as several.
Result applyTextListToSelection(Edit& edit, const std::optional<QTextListFormat>& list)
{
    if (edit.cursor.isNull()) {
        return {};
    }
    QList<QTextCursor> ranges{edit.cursor};
    const Result result = applyTextListToRanges(ranges, list, edit.gate);
    edit.cursor = ranges.first();
    return result;
}

Result applyTextListToRanges(QList<QTextCursor>& ranges, const std::optional<QTextListFormat>& list,
                             const EditGate& gate)
{
    if (ranges.isEmpty() || ranges.first().isNull()) {
        return {};
    }
    // The first range's cursor holds the edit block for all of them, so every range must belong to
    // the same document.
    QTextCursor editing = ranges.first();
    bool changed = false;
    editing.beginEditBlock();
    for (const QTextCursor& range : ranges) {
        // One new list per nesting level of the range, so its numbering starts afresh.
        QHash<int, QTextList*> newLists;
        for (const QTextBlock& block : blocksTouchedBy(range)) {
            if (!mayChange(gate, block.position(), block.length() - 1, block.text())) {
                continue;
            }
            QTextList* old = block.textList();
            if (list) {
                // A paragraph already in a list keeps its level; a plain one starts at 1. Items at
                // levels 1, 2 and 1 therefore give two new lists, with the third paragraph joining
                // the first one's.
                const int level = old ? old->format().indent() : 1;
                // A missing key is inserted as a null pointer, and the reference lets the new list
                // be stored in the hash for later paragraphs of that level.
                QTextList*& target = newLists[level];
                if (!target) {
                    QTextListFormat listFormat = *list;
                    listFormat.setIndent(level);
                    target = QTextCursor(block).createList(listFormat);
                } else {
                    target->add(block);
                }
            } else if (old) {
                // Looked up before the removal, while the old list's level can still be read.
                // Paragraphs leave in text order, which matters for nesting: a level 2 item taken
                // out alone joins the level 1 list before it, but if that level 1 item was taken
                // out just before, the search meets a plain paragraph and the item goes to the
                // margin.
                QTextList* outer = enclosingList(block, old);
                old->remove(block);
                // Leaving a list adds its level to the paragraph's own indent; this paragraph
                // goes back to its place in the list around it, or to the margin.
                QTextBlockFormat format = block.blockFormat();
                format.clearProperty(QTextFormat::BlockIndent);
                QTextCursor(block).setBlockFormat(format);
                if (outer) {
                    outer->add(block);
                }
            } else {
                continue;
            }
            // Reached for each paragraph given a list, even if its old list had the same style, so
            // reapplying a list also records a step.
            changed = true;
        }
    }
    editing.endEditBlock();
    return changed ? Result{true, listUndoName()} : Result{};
}

QList<QTextList*> textListsInSelection(const QTextCursor& cursor)
{
    return textListsInRanges({cursor});
}

// The pointers are the document's own objects: callers must not delete them, nor keep them across
// edits that may remove a list.
QList<QTextList*> textListsInRanges(const QList<QTextCursor>& ranges)
{
    QList<QTextList*> lists;
    for (const QTextCursor& range : ranges) {
        for (const QTextBlock& block : blocksTouchedBy(range)) {
            if (QTextList* list = block.textList()) {
                lists.append(list);
            }
        }
    }
    return lists;
}

// With a tab distance of 80 and no own stops, margin 0 goes to 80 and margin 80 to 160. With one
// own stop at 100, margin 0 goes to 100 and then to 160.
qreal increasedIndent(const QTextBlockFormat& format, qreal defaultTabDistance)
{
    const qreal margin = format.leftMargin();
    const QList<qreal> stops = explicitStops(format);
    for (qreal stop : stops) {
        if (stop > margin) {
            return stop;
        }
    }
    // Avoids a division by zero; the unchanged margin makes changeIndent skip the paragraph.
    if (defaultTabDistance <= 0) {
        return margin;
    }
    // No stop of its own lies beyond: the next default stop.
    return (std::floor(margin / defaultTabDistance) + 1) * defaultTabDistance;
}

// Undoes the steps of increasedIndent. With an own stop at 100 and a distance of 80, margin 200
// goes to 160, then 100, then 0; the default stop at 80 is passed over because it lies before the
// own stop.
qreal decreasedIndent(const QTextBlockFormat& format, qreal defaultTabDistance)
{
    const qreal margin = format.leftMargin();
    const QList<qreal> stops = explicitStops(format);
    qreal target = 0;
    for (auto it = stops.crbegin(); it != stops.crend(); ++it) {
        if (*it < margin) {
            target = *it;
            break;
        }
    }
    if (defaultTabDistance > 0) {
        // Default stops lie past the last stop of its own.
        const qreal lastOwn = stops.isEmpty() ? 0 : *std::max_element(stops.cbegin(), stops.cend());
        // Rounding up and taking one off gives the multiple strictly below the margin: at distance
        // 80, margin 100 gives 80, and margin 80 gives 0 rather than itself.
        const qreal defaultStop = (std::ceil(margin / defaultTabDistance) - 1) * defaultTabDistance;
        if (defaultStop > lastOwn && defaultStop > target) {
            target = defaultStop;
        }
    }
    return target;
}

Result increaseIndentLevel(Edit& edit)
{
    return changeIndent(edit, true);
}

Result decreaseIndentLevel(Edit& edit)
{
    return changeIndent(edit, false);
}

} // namespace RichTextFormatting

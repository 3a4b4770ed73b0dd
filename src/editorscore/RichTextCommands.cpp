/*
 * Carries out the formatting commands of the rich-text editor on a cursor and answers the
 * questions that menus and buttons ask about the selection. insertHTMLTag sends a tag code to its
 * command; headings go through toggleHeaderTag to applyStyleForHTMLTag, which gets its look from
 * the table in the settings. The commands that edit the document here ask mayChange before the
 * first change and group multi-step edits into one edit block. They answer an empty Result when
 * nothing was done, otherwise one with the name for the undo step. The query functions at the end
 * change nothing and build on the same run and list helpers.
 */
#include "editorscore/RichTextCommands.h"

#include "editorscore/FormatBarRules.h"
#include "editorscore/NVLHTMLTag.h"
#include "editorscore/NVLHTMLTagStyle.h"
#include "editorscore/RichTextDocument.h"
#include "platform/foundation/UserDefaults.h"

#include <QCoreApplication>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLength>
#include <QTextList>

#include <algorithm>

namespace RichTextCommands {

using RichTextFormatting::blocksTouchedBy;
using RichTextFormatting::mayChange;
using RichTextFormatting::typingFormat;

namespace {

// The context string must be the one under which the texts are listed for translation. Looking
// them up on each call, rather than storing them, follows a translator installed later.
QString tr(const char* text)
{
    return QCoreApplication::translate("RichTextCommands", text);
}

bool isHeadingCode(int code)
{
    return code >= NVLHTMLTag::Heading1Code && code <= NVLHTMLTag::Heading6Code;
}

// The runs of the selection with their paragraph's format; a touched empty paragraph is a run of
// its own (its terminator), as it is for what is typed into it.
struct FormatRun {
    QTextCharFormat charFormat;
    QTextBlockFormat blockFormat;
    bool isImage = false;
};

// Gives selectionIncludesHTMLTag and its relatives one entry for each differently formatted
// stretch, so that they can ask whether any of them qualifies.
QList<FormatRun> selectedRuns(const QTextCursor& cursor)
{
    QList<FormatRun> runs;
    const int start = cursor.selectionStart();
    const int end = cursor.selectionEnd();
    for (const QTextBlock& block : blocksTouchedBy(cursor)) {
        bool any = false;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Both ends are exclusive: with a selection from 5 to 10, a fragment starting at 10 or
            // one ending at 5 is not part of it.
            if (fragment.position() < end && fragment.position() + fragment.length() > start) {
                runs.append({fragment.charFormat(), block.blockFormat(), fragment.charFormat().isImageFormat()});
                any = true;
            }
        }
        // A length of 1 is the terminator alone. A paragraph with text that the selection touches
        // only at its edge adds no run.
        if (!any && block.length() <= 1) {
            runs.append({block.charFormat(), block.blockFormat(), false});
        }
    }
    return runs;
}

// The font of a format as a format of its own: family, size, weight and italic, all set, so that
// merging it replaces the font whole.
QTextCharFormat fontOnly(const QTextCharFormat& from)
{
    const QFont font = from.font();
    QTextCharFormat format;
    // The family list can be empty when only a single family is set, so that one is used instead.
    format.setFontFamilies(font.families().isEmpty() ? QStringList{font.family()} : font.families());
    // A font sized in pixels reports -1 points, which must not be written as a size.
    if (font.pointSizeF() > 0) {
        format.setFontPointSize(font.pointSizeF());
    }
    format.setFontWeight(font.weight());
    format.setFontItalic(font.italic());
    return format;
}

// A run restyled into a look: the look's font in place of the run's whole font, and its colour.
void restyle(QTextCharFormat& format, const Look& look)
{
    // The look's format holds only what its font specifies, and a merge leaves other properties
    // alone. Without clearing first, a run's own weight or size could remain under a look that
    // does not mention it.
    RichTextFormatting::clearFontProperties(format);
    format.merge(look.charFormat);
}

// The character format at a position: the character there, or its paragraph's own at its end.
QTextCharFormat charFormatAt(const QTextDocument* document, int position)
{
    const QTextBlock block = document->findBlock(position);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(position)) {
            return fragment.charFormat();
        }
    }
    return block.charFormat();
}

} // namespace

// Each value picks one of two equivalent tags, as attributesIncludeHTMLTag and canApplyHTMLTag
// read it: 0 for b or i, 1 for strong or em. With any other value neither of the pair is reported
// or offered.
PreferredTags preferredTags(const nvl::UserDefaults& defaults)
{
    return {int(defaults.integerForKey(FormatBarRules::PreferredBoldTagKey)),
            int(defaults.integerForKey(FormatBarRules::PreferredItalicTagKey))};
}

// The function refers to the manager, which must outlive it. It looks the name up at each call, so
// it follows a rebuilt table, and it returns the look by value, so the result outlasts a rebuild.
LookTable lookTable(const NVLHTMLTagStyleManager& manager)
{
    return [&manager](const QString& tagName) -> std::optional<Look> {
        const NVLHTMLTagStyle* style = manager.htmlStyleWithName(tagName);
        if (!style) {
            return std::nullopt;
        }
        return Look{style->charFormat(), style->blockFormat(), style->applyToParagraph()};
    };
}

Settings settings(const nvl::UserDefaults& defaults, const NVLHTMLTagStyleManager& manager)
{
    return {preferredTags(defaults), lookTable(manager)};
}

QString horizontalRuleUndoName()
{
    return tr("Horizontal Rule");
}

QString typingUndoName()
{
    return tr("Typing");
}

QString styleUndoName()
{
    return tr("Set Style");
}

// Bold and strong, like italic and emphasis, run the same toggle, since the document stores only
// weight and slant; the preferred tags matter to the queries alone. A code without a case here and
// outside the heading range changes nothing.
Result insertHTMLTag(Edit& edit, int code, const Settings& settings)
{
    switch (code) {
    case NVLHTMLTag::BoldCode:
    case NVLHTMLTag::StrongCode:
        return RichTextFormatting::toggleBoldface(edit);
    case NVLHTMLTag::ItalicCode:
    case NVLHTMLTag::EmphasisCode:
        return RichTextFormatting::toggleItalics(edit);
    case NVLHTMLTag::UnderlineCode:
        return RichTextFormatting::toggleUnderline(edit);
    case NVLHTMLTag::DeleteCode:
        return RichTextFormatting::toggleStrikethrough(edit);
    case NVLHTMLTag::RuleCode:
        return insertDivider(edit);
    case NVLHTMLTag::OrderedListCode:
        return toggleNumberedList(edit);
    case NVLHTMLTag::UnorderedListCode:
        return toggleBulletedList(edit);
    case NVLHTMLTag::ListItemCode:
        return insertListItem(edit);
    default:
        return isHeadingCode(code) ? toggleHeaderTag(edit, code, settings) : Result{};
    }
}

Result toggleHeaderTag(Edit& edit, int code, const Settings& settings)
{
    if (!isHeadingCode(code) || edit.cursor.isNull()) {
        return {};
    }
    // One run of that heading level is enough to count as having it, so a selection mixing h2 and
    // plain paragraphs is turned into plain paragraphs by the h2 command, not into h2 throughout.
    const bool has = selectionIncludesHTMLTag(edit.cursor, code, settings.tags);
    return applyStyleForHTMLTag(edit, has ? int(NVLHTMLTag::ParagraphCode) : code, settings);
}

// Restyles either the selected characters or whole paragraphs, depending on the look. An unknown
// code, an unset look function or a name without a look all end in an empty result.
Result applyStyleForHTMLTag(Edit& edit, int code, const Settings& settings)
{
    const std::optional<NVLHTMLTag> tag = NVLHTMLTag::tagWithCode(code);
    const std::optional<Look> look = tag && settings.looks ? settings.looks(tag->name()) : std::nullopt;
    QTextCursor& cursor = edit.cursor;
    if (!look || cursor.isNull()) {
        return {};
    }
    const auto restyleRun = [&look](QTextCharFormat& format) { restyle(format, *look); };
    if (!look->appliesToParagraph) {
        if (!cursor.hasSelection()) {
            if (mayChange(edit.gate, cursor.position(), 0, QString())) {
                // With a bare caret only the format for the next typed text changes. The document
                // stays as it is, so the result reports no change and names no undo step.
                cursor.setCharFormat(look->charFormat);
            }
            return {};
        }
        if (!mayChange(edit.gate, cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart(),
                       cursor.selectedText())) {
            return {};
        }
        cursor.beginEditBlock();
        const bool changed = RichTextFormatting::changeCharFormats(cursor.document(), cursor.selectionStart(),
                                                                   cursor.selectionEnd(), restyleRun);
        cursor.endEditBlock();
        return changed ? Result{true, styleUndoName()} : Result{};
    }
    // Whole paragraphs, their terminators included; in this document every paragraph, an empty
    // one too, keeps its format on its block.
    const QList<QTextBlock> blocks = blocksTouchedBy(cursor);
    // The range reaches from the first touched paragraph's start to the last one's end, and it is
    // this widened range, not the selection, that the gate is asked about.
    const int start = blocks.first().position();
    // The last block's length includes its terminator, but a cursor can go no further than
    // characterCount() - 1. For a document holding just "abc" that gives min(0 + 4, 3) = 3.
    const int end =
        std::min(blocks.last().position() + blocks.last().length(), cursor.document()->characterCount() - 1);
    QTextCursor range(cursor.document());
    range.setPosition(start);
    range.setPosition(end, QTextCursor::KeepAnchor);
    if (!mayChange(edit.gate, start, end - start, range.selectedText())) {
        return {};
    }
    const bool caret = !cursor.hasSelection();
    cursor.beginEditBlock();
    for (const QTextBlock& block : blocks) {
        QTextCursor blockCursor(block);
        // The paragraph's format is replaced whole, not merged, so an earlier heading level cannot
        // stay behind under a look that has none.
        blockCursor.setBlockFormat(look->blockFormat);
        // What is typed into an empty paragraph takes its paragraph's own character format. The
        // first paragraph's is left alone: the document records no undo step for it (the caret's
        // typing format below stands in).
        if (block.length() <= 1 && block.position() > 0) {
            QTextCharFormat format = block.charFormat();
            restyle(format, *look);
            blockCursor.setBlockCharFormat(format);
        }
    }
    RichTextFormatting::changeCharFormats(cursor.document(), start, end, restyleRun);
    cursor.endEditBlock();
    if (caret) {
        // Restyling existing characters does not settle what is typed next, so the caret is given
        // the look as well. In an empty first paragraph this is what carries it.
        cursor.setCharFormat(look->charFormat);
    }
    return {true, styleUndoName()};
}

// Any list in the selection that is not numbered makes the command pass no list at all. With only
// numbered lists, or none, it asks for a bulleted one, so numbers turn into bullets in one step.
Result toggleBulletedList(Edit& edit)
{
    const QList<QTextList*> lists = RichTextFormatting::textListsInSelection(edit.cursor);
    const bool has = std::any_of(lists.cbegin(), lists.cend(),
                                 [](const QTextList* list) { return !RichTextFormatting::isNumberedList(list); });
    return RichTextFormatting::applyTextListToSelection(edit, has ? std::nullopt
                                                                  : std::optional(RichTextFormatting::bulletedList()));
}

// The mirror image of toggleBulletedList: one numbered list in the selection is enough to switch
// off, even if bulleted ones are selected with it.
Result toggleNumberedList(Edit& edit)
{
    const QList<QTextList*> lists = RichTextFormatting::textListsInSelection(edit.cursor);
    const bool has = std::any_of(lists.cbegin(), lists.cend(),
                                 [](const QTextList* list) { return RichTextFormatting::isNumberedList(list); });
    return RichTextFormatting::applyTextListToSelection(edit, has ? std::nullopt
                                                                  : std::optional(RichTextFormatting::numberedList()));
}

Result insertListItem(Edit& edit)
{
    if (edit.cursor.isNull()) {
        return {};
    }
    if (RichTextFormatting::textListsInSelection(edit.cursor).isEmpty()) {
        // Outside a list there is no item to add to, so the paragraph itself becomes the first
        // item.
        return toggleBulletedList(edit);
    }
    const QTextBlock last = blocksTouchedBy(edit.cursor).last();
    // The place just before the last touched paragraph's terminator: a block at 10 with a length
    // of 6 has five characters and gives 10 + 6 - 1 = 15. Selected text is therefore kept, not
    // replaced.
    const int position = last.position() + last.length() - 1;
    if (!mayChange(edit.gate, position, 0, QString(QChar::ParagraphSeparator))) {
        return {};
    }
    // As Return at the item's end: a new paragraph of the same list, with the item's formats.
    QTextCursor cursor(edit.cursor.document());
    cursor.setPosition(position);
    cursor.insertBlock();
    // Moves the caret into the new item and drops any selection.
    edit.cursor = cursor;
    return {true, typingUndoName()};
}

Result insertDivider(Edit& edit)
{
    QTextCursor& cursor = edit.cursor;
    if (cursor.isNull()) {
        return {};
    }
    const int start = cursor.selectionStart();
    const int length = cursor.selectionEnd() - start;
    // Read before the selection is removed, because the character whose font is wanted goes with
    // it.
    const QTextCharFormat font =
        fontOnly(cursor.hasSelection() ? charFormatAt(cursor.document(), start) : typingFormat(cursor));
    // One separator for each of the two insertBlock calls below, so the gate sees the text that
    // will really be inserted.
    const QString breaks(2, QChar::ParagraphSeparator);
    if (!mayChange(edit.gate, start, length, breaks)) {
        return {};
    }
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    // Must be read before the divider goes in: afterwards the cursor stands in the divider
    // paragraph and would answer with its format.
    const QTextBlockFormat blockFormat = cursor.blockFormat();
    const QTextCharFormat charFormat = typingFormat(cursor);
    QTextCharFormat dividerFormat = charFormat;
    dividerFormat.merge(font);
    // The text before stays in its paragraph; the divider is an empty paragraph of its own; the
    // text after goes on in a paragraph like the one it came from, where the caret ends.
    cursor.insertBlock(RichTextDocument::dividerBlockFormat(), dividerFormat);
    // The first insertBlock carries the text after the caret into the divider paragraph, and this
    // one splits it off again. With the caret between "ab" and "cd" the result is "ab", the empty
    // divider, and "cd" with the caret before it.
    cursor.insertBlock(blockFormat, charFormat);
    cursor.endEditBlock();
    return {true, horizontalRuleUndoName()};
}

// Judges a single run. The lists are handed in because they belong to the whole selection and
// cannot be told from the run's formats; for other codes they may be empty.
bool attributesIncludeHTMLTag(const QTextCharFormat& charFormat, const QTextBlockFormat& blockFormat, int code,
                              const PreferredTags& tags, const QList<QTextList*>& lists)
{
    const bool heading = blockFormat.headingLevel() > 0;
    const bool bold = RichTextFormatting::isBoldWeight(charFormat.fontWeight());
    switch (code) {
    case NVLHTMLTag::BoldCode:
        // Bold within a heading is not reported, as weight there belongs to the heading's look.
        // Italic has no such exception.
        return tags.bold == 0 && !heading && bold;
    case NVLHTMLTag::StrongCode:
        return tags.bold == 1 && !heading && bold;
    case NVLHTMLTag::ItalicCode:
        return tags.italic == 0 && charFormat.fontItalic();
    case NVLHTMLTag::EmphasisCode:
        return tags.italic == 1 && charFormat.fontItalic();
    case NVLHTMLTag::UnderlineCode:
        return charFormat.fontUnderline();
    case NVLHTMLTag::DeleteCode:
        return charFormat.fontStrikeOut();
    case NVLHTMLTag::OrderedListCode:
        return std::any_of(lists.cbegin(), lists.cend(),
                           [](const QTextList* list) { return RichTextFormatting::isNumberedList(list); });
    case NVLHTMLTag::UnorderedListCode:
        return std::any_of(lists.cbegin(), lists.cend(),
                           [](const QTextList* list) { return !RichTextFormatting::isNumberedList(list); });
    default:
        // Turns the code into a level: 200 gives 1 and 205 gives 6. The range check comes first,
        // since code 199 would otherwise equal level 0, an ordinary paragraph.
        return isHeadingCode(code) && blockFormat.headingLevel() == code - 199;
    }
}

bool selectionIncludesHTMLTag(const QTextCursor& cursor, int code, const PreferredTags& tags)
{
    if (cursor.isNull()) {
        return false;
    }
    const bool listCode = code == NVLHTMLTag::OrderedListCode || code == NVLHTMLTag::UnorderedListCode;
    const QList<QTextList*> lists = listCode ? RichTextFormatting::textListsInSelection(cursor) : QList<QTextList*>();
    // A caret is judged by the format of what would be typed. List codes take this way too, even
    // with a selection, because the lists already cover all of it and looking at each run would
    // add nothing.
    if (!cursor.hasSelection() || listCode) {
        return attributesIncludeHTMLTag(typingFormat(cursor), cursor.blockFormat(), code, tags, lists);
    }
    const QList<FormatRun> runs = selectedRuns(cursor);
    return std::any_of(runs.cbegin(), runs.cend(), [&](const FormatRun& run) {
        return attributesIncludeHTMLTag(run.charFormat, run.blockFormat, code, tags, lists);
    });
}

bool selectionIncludesHeaderTag(const QTextCursor& cursor)
{
    if (cursor.isNull()) {
        return false;
    }
    if (!cursor.hasSelection()) {
        return cursor.blockFormat().headingLevel() > 0;
    }
    const QList<FormatRun> runs = selectedRuns(cursor);
    return std::any_of(runs.cbegin(), runs.cend(),
                       [](const FormatRun& run) { return run.blockFormat.headingLevel() > 0; });
}

// Reports dividers and images, which keep canApplyHTMLTag from offering any code. A caret counts
// only inside a divider paragraph, not beside an image.
bool selectionIncludesAttachment(const QTextCursor& cursor)
{
    if (cursor.isNull()) {
        return false;
    }
    if (!cursor.hasSelection()) {
        return RichTextDocument::isDividerBlock(cursor.block().blockFormat());
    }
    // Dividers are looked for among the paragraphs because they are empty: their run is a bare
    // terminator and never counts as an image.
    const QList<QTextBlock> blocks = blocksTouchedBy(cursor);
    if (std::any_of(blocks.cbegin(), blocks.cend(),
                    [](const QTextBlock& block) { return RichTextDocument::isDividerBlock(block.blockFormat()); })) {
        return true;
    }
    const QList<FormatRun> runs = selectedRuns(cursor);
    return std::any_of(runs.cbegin(), runs.cend(), [](const FormatRun& run) { return run.isImage; });
}

// Answers whether a command should be offered. insertHTMLTag does not ask it, so whoever offers
// the command has to.
bool canApplyHTMLTag(const QTextCursor& cursor, int code, const PreferredTags& tags)
{
    if (cursor.isNull() || selectionIncludesAttachment(cursor)) {
        return false;
    }
    const bool heading = selectionIncludesHeaderTag(cursor);
    const bool inList = !RichTextFormatting::textListsInSelection(cursor).isEmpty();
    switch (code) {
    case NVLHTMLTag::BoldCode:
        return !heading && tags.bold == 0;
    case NVLHTMLTag::StrongCode:
        return !heading && tags.bold == 1;
    case NVLHTMLTag::ItalicCode:
        return !heading && tags.italic == 0;
    case NVLHTMLTag::EmphasisCode:
        return !heading && tags.italic == 1;
    case NVLHTMLTag::UnderlineCode:
        // Underline and strikethrough shut each other out: if any selected run has the one, the
        // other is not offered. The one already present stays available, so it can be switched
        // off.
        return !heading && !selectionIncludesHTMLTag(cursor, NVLHTMLTag::DeleteCode, tags);
    case NVLHTMLTag::DeleteCode:
        return !heading && !selectionIncludesHTMLTag(cursor, NVLHTMLTag::UnderlineCode, tags);
    case NVLHTMLTag::RuleCode:
        return !inList;
    case NVLHTMLTag::OrderedListCode:
    case NVLHTMLTag::UnorderedListCode:
        return !heading;
    case NVLHTMLTag::ListItemCode:
        // Offered for a caret only, although insertListItem itself also copes with a selection.
        return !cursor.hasSelection() && !heading;
    default:
        // An existing heading does not stand in the way, since the same command has to be able to
        // turn it back into a paragraph.
        return isHeadingCode(code) && !inList;
    }
}

} // namespace RichTextCommands

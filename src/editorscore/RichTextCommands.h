#pragma once

#include "editorscore/RichTextFormatting.h"

#include <QString>
#include <QTextBlockFormat>
#include <QTextCharFormat>

#include <functional>
#include <optional>

class NVLHTMLTagStyleManager;

namespace nvl {
class UserDefaults;
}

// The rich-text editor's formatting commands, addressed by the tag codes of NVLHTMLTag that menu
// items, format-bar segments and toolbar items carry: the dispatch, heading toggles, the looks of
// the tag-style table, list toggles, list items and dividers, and the state and enable questions
// that menus and the format bar ask. Functions over a document and a cursor, as in
// RichTextFormatting; what the view adds is only where the cursor goes afterwards.
namespace RichTextCommands {

using RichTextFormatting::Edit;
using RichTextFormatting::Result;

// The bold and italic tags the export writes ("NVLHTMLPreferredBoldTag": 0 b, 1 strong;
// "NVLHTMLPreferredItalicTag": 0 i, 1 em). Only that tag ever reads on or may be applied.
struct PreferredTags {
    int bold = 1;
    int italic = 1;
};
PreferredTags preferredTags(const nvl::UserDefaults& defaults);

// The look of one tag of the tag-style table: the character format (font, colour) and the block
// format it gives. A paragraph-level look (p, h1–h6, li) restyles whole paragraphs; any other
// look only the selected text.
struct Look {
    QTextCharFormat charFormat;
    QTextBlockFormat blockFormat;
    bool appliesToParagraph = true;
};
// The table's look of a tag name ("p", "h2"), or none.
using LookTable = std::function<std::optional<Look>(const QString& tagName)>;

// The looks of the tag-style table (which must outlive the table answered).
LookTable lookTable(const NVLHTMLTagStyleManager& manager);

struct Settings {
    PreferredTags tags;
    LookTable looks;
};
// The preferred tags of the defaults and the looks of the table.
Settings settings(const nvl::UserDefaults& defaults, const NVLHTMLTagStyleManager& manager);

QString horizontalRuleUndoName(); // "Horizontal Rule"
QString typingUndoName();         // "Typing": a new list item, as Return makes one
QString styleUndoName();          // "Set Style": a look applied, a heading toggled

// Runs the command of a code: 100/102 bold, 101/103 italic, 104 underline, 105 strike-out,
// 200–205 heading toggles, 303 divider, 400 numbered list, 401 bulleted list, 402 list item.
// Any other code changes nothing.
Result insertHTMLTag(Edit& edit, int code, const Settings& settings);

// The heading of the code on every touched paragraph, or the "p" look when the selection already
// has that heading.
Result toggleHeaderTag(Edit& edit, int code, const Settings& settings);
// The look of the code's tag: over the touched paragraphs (paragraph-level looks) or the selected
// text; the font is replaced whole, so emphasis inside goes. A tag without a look changes nothing.
Result applyStyleForHTMLTag(Edit& edit, int code, const Settings& settings);

// A bulleted list, or none when the selection already holds a bulleted list (numbered alike).
Result toggleBulletedList(Edit& edit);
Result toggleNumberedList(Edit& edit);
// Outside a list, a bulleted item; inside one, a new item after the last touched paragraph, with
// the caret in it.
Result insertListItem(Edit& edit);

// Replaces the selection by a divider paragraph (RichTextDocument::dividerBlockFormat) (in the font at the selection's
// start, or the typing font) between the text before and after it; the caret goes after it.
Result insertDivider(Edit& edit);

// What one run of text holds for a tag code (state table). Lists (400, 401) come from `lists`,
// the lists of the whole selection.
bool attributesIncludeHTMLTag(const QTextCharFormat& charFormat, const QTextBlockFormat& blockFormat, int code,
                              const PreferredTags& tags, const QList<QTextList*>& lists);
// The typing format at a caret, else whether any run of the selection includes the tag.
bool selectionIncludesHTMLTag(const QTextCursor& cursor, int code, const PreferredTags& tags);
bool selectionIncludesHeaderTag(const QTextCursor& cursor);
// An image character in the selection, or a divider paragraph it touches (at a caret: the
// caret's paragraph is a divider).
bool selectionIncludesAttachment(const QTextCursor& cursor);
// The enable table; never while an attachment is selected.
bool canApplyHTMLTag(const QTextCursor& cursor, int code, const PreferredTags& tags);

} // namespace RichTextCommands

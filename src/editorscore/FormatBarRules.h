#pragma once

#include <QSet>
#include <QString>

#include <optional>

// What the description's format bar decides: the mode's name, which tag code each control sends
// (bold and italic by the preferred-tag defaults), what the list menu's entries do, the heading
// marks, and when a control is enabled.
namespace FormatBarRules {

inline const QString PreferredBoldTagKey = QStringLiteral("NVLHTMLPreferredBoldTag");
inline const QString PreferredItalicTagKey = QStringLiteral("NVLHTMLPreferredItalicTag");

// "Auto Line Breaks", "HTML", "Markdown", "Rich Text"; null above 3.
QString formatString(int editingMode);

// The font-style segments: 0 bold, 1 italic, 2 underline, 3 strike-through.
enum class FontStyle { Bold = 0, Italic = 1, Underline = 2, Strikethrough = 3 };
// Bold is strong (102) unless the default says b (0 → 100); italic em (103) unless i (0 → 101);
// underline u (104), strike-through del (105). None for another segment.
std::optional<int> fontStyleTagCode(int segment, int preferredBoldTag, int preferredItalicTag);

// The heading entries by index, 0 to 5 for h1 to h6 (the heading menu's and any other list of
// headings): 200 + index, and h1 (200) for an index out of range.
int headingTagCode(int index);

// The list menu's entries by tag: 1 no list, 2 bulleted, 3 numbered.
struct ListCommand {
    QString identifier; // "applyTextListToSelection" (no list) or "insertHTML"
    int tag = 0;        // the tag code for "insertHTML"
};
std::optional<ListCommand> listCommand(int listTag);

// A heading entry's mark from the heading levels of the selection.
enum class Mark { Off, On, Mixed };
Mark headingMark(int level, const QSet<int>& selectedLevels);

// A control is enabled only while the description editor has the keyboard focus and takes the
// control's command.
bool controlEnabled(bool editorHasFocus, std::optional<bool> editorTakesCommand);

} // namespace FormatBarRules

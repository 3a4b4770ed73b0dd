/*
 * Maps the format bar's segments, menu tags and indexes to translated names, tag codes and
 * commands, and derives heading marks and the enabled state. The functions keep no state and do
 * not call one another. Input outside the known cases gives a null string or no value, or the h1
 * code for headings.
 */
#include "editorscore/FormatBarRules.h"

#include "editorscore/NVLHTMLTag.h"

#include <QCoreApplication>

namespace FormatBarRules {

QString formatString(int editingMode)
{
    switch (editingMode) {
    case 0:
        return QCoreApplication::translate("FormatBarRules", "Auto Line Breaks");
    case 1:
        return QCoreApplication::translate("FormatBarRules", "HTML");
    case 2:
        return QCoreApplication::translate("FormatBarRules", "Markdown");
    case 3:
        return QCoreApplication::translate("FormatBarRules", "Rich Text");
    default:
        return {};
    }
}

std::optional<int> fontStyleTagCode(int segment, int preferredBoldTag, int preferredItalicTag)
{
    switch (segment) {
    case int(FontStyle::Bold):
        return preferredBoldTag != 0 ? NVLHTMLTag::StrongCode : NVLHTMLTag::BoldCode;
    case int(FontStyle::Italic):
        return preferredItalicTag != 0 ? NVLHTMLTag::EmphasisCode : NVLHTMLTag::ItalicCode;
    case int(FontStyle::Underline):
        return NVLHTMLTag::UnderlineCode;
    case int(FontStyle::Strikethrough):
        return NVLHTMLTag::DeleteCode;
    default:
        return std::nullopt;
    }
}

int headingTagCode(int index)
{
    // Index 2 gives 202, the code for h3. Index 0 needs no case of its own, since the fallback is
    // already h1's code.
    return index >= 1 && index <= 5 ? NVLHTMLTag::Heading1Code + index : NVLHTMLTag::Heading1Code;
}

std::optional<ListCommand> listCommand(int listTag)
{
    switch (listTag) {
    case 1:
        return ListCommand{QStringLiteral("applyTextListToSelection"), 0};
    case 2:
        return ListCommand{QStringLiteral("insertHTML"), NVLHTMLTag::UnorderedListCode};
    case 3:
        return ListCommand{QStringLiteral("insertHTML"), NVLHTMLTag::OrderedListCode};
    default:
        return std::nullopt;
    }
}

Mark headingMark(int level, const QSet<int>& selectedLevels)
{
    // With levels 1 and 2 selected, both their entries are Mixed and entry 3 is Off; with level 2
    // alone, its entry is On.
    if (!selectedLevels.contains(level)) {
        return Mark::Off;
    }
    return selectedLevels.size() == 1 ? Mark::On : Mark::Mixed;
}

bool controlEnabled(bool editorHasFocus, std::optional<bool> editorTakesCommand)
{
    // No answer from the editor counts as a refusal.
    return editorHasFocus && editorTakesCommand.value_or(false);
}

} // namespace FormatBarRules

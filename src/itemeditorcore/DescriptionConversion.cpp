/*
 * Converts an item's description between its stored form and the text the editor shows in each
 * editing mode. editorText opens the stored HTML or Markdown for editing, and storedDescription
 * turns the edited text back. The two must stay matched, or reopening and saving an unedited item
 * could alter it.
 */
#include "itemeditorcore/DescriptionConversion.h"

#include "text/HTMLStringExtensions.h"
#include "text/MarkdownStringExtensions.h"

#include <QRegularExpression>

namespace DescriptionConversion {

// The modes run from 0 to 3; 4 or -1 gives HTML. A value that cannot be read as a number counts as
// 0 and selects mode 0, not HTML.
NVLItemEditingMode modeFromValue(const QVariant& value)
{
    const int mode = value.toInt();
    return mode >= 0 && mode <= 3 ? static_cast<NVLItemEditingMode>(mode) : NVLItemEditingMode::HTML;
}

QString editorText(NVLItemEditingMode mode, const QString& html, const QString& storedMarkdown,
                   const nvl::MarkdownMarkers& markers)
{
    // Empty HTML means an empty editor, except in Markdown mode with stored Markdown to show.
    if (html.isEmpty() && (mode != NVLItemEditingMode::Markdown || storedMarkdown.isEmpty())) {
        return QString();
    }
    switch (mode) {
    case NVLItemEditingMode::AutoLineBreaks: {
        // A line break followed by the newline the text had is one newline, not two: without this
        // every reopening would double the single line breaks, and the next save make them paragraphs.
        static const QRegularExpression breakAndNewline(QStringLiteral("\\r?\\n?(<br\\s*/?>)\\r?\\n?"),
                                                        QRegularExpression::CaseInsensitiveOption);
        QString joined = html;
        // Keeps the tag and drops a newline on either side: "a<br>", newline, "b" becomes
        // "a<br>b".
        joined.replace(breakAndNewline, QStringLiteral("\\1"));
        return StringExtensions::stringByRemovingHTMLParagraphsAndLineBreaksPreservingNewlines(joined, true);
    }
    case NVLItemEditingMode::Markdown:
        // Stored Markdown wins over the HTML, which is converted only when there is none.
        return storedMarkdown.isEmpty() ? StringExtensions::stringByConvertingHTMLToMarkdown(html, markers)
                                        : storedMarkdown;
    case NVLItemEditingMode::HTML:
    case NVLItemEditingMode::RichText:
        break;
    }
    return html;
}

StoredDescription storedDescription(NVLItemEditingMode mode, const QString& text)
{
    StoredDescription stored;
    switch (mode) {
    case NVLItemEditingMode::AutoLineBreaks:
        stored.html = StringExtensions::stringByAddingHTMLParagraphsAndLineBreaks(text);
        break;
    case NVLItemEditingMode::Markdown:
        // The Markdown is kept exactly as typed; the HTML is derived from it. The other modes
        // leave the Markdown unset.
        stored.markdown = text;
        stored.html = StringExtensions::stringbyConvertingMarkdownToHTML(text);
        break;
    case NVLItemEditingMode::HTML:
    case NVLItemEditingMode::RichText:
        stored.html = text;
        break;
    }
    // Turns an empty string into a null one, so callers get a single form of "no description".
    if (stored.html.isEmpty()) {
        stored.html = QString();
    }
    return stored;
}

} // namespace DescriptionConversion

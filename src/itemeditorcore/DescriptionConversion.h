#pragma once

#include "text/MarkdownMarkers.h"

#include <QString>
#include <QVariant>

#include <optional>

// How a feed's items' descriptions are edited; the description is always stored as HTML.
enum class NVLItemEditingMode : int { AutoLineBreaks = 0, HTML = 1, Markdown = 2, RichText = 3 };

// Between the stored HTML and the text the source editor shows, by editing mode. Rich text has no
// editor yet: its HTML is shown and stored unchanged, as in HTML mode.
namespace DescriptionConversion {

NVLItemEditingMode modeFromValue(const QVariant& value);

// The editor's text for a stored description (null: empty) and, in Markdown, the Markdown stored
// beside it (used when not empty).
QString editorText(NVLItemEditingMode mode, const QString& html, const QString& storedMarkdown,
                   const nvl::MarkdownMarkers& markers);

// What the editor's text stores: the HTML (null for an empty result) and, in Markdown, the text as
// the Markdown beside it.
struct StoredDescription {
    QString html;
    std::optional<QString> markdown;
};
StoredDescription storedDescription(NVLItemEditingMode mode, const QString& text);

} // namespace DescriptionConversion

#pragma once

#include "editorscore/RichTextDocument.h"
#include "editorscore/RichTextFormatting.h"

#include <QColor>
#include <QTextCharFormat>
#include <QUrl>
#include <QVariantMap>

class NVLHTMLTag;

// What a link or image tag from the sheets, the recent menus or Paste Link puts into the rich
// text: the markup, its attributes and the selection it replaces. Functions over an edit, as in
// RichTextCommands; the view adds only its typing format, the link colour and the picture loads.
namespace RichTextTagInsertion {

using RichTextFormatting::Edit;

struct Outcome {
    RichTextFormatting::Result result; // one undo step, "Link" or "Image", when inserted
    // After a link: the format typing continues in, so that it does not extend the link.
    std::optional<QTextCharFormat> typingFormat;
    // After a picture whose bytes are not at hand: the address to load.
    QUrl imageToLoad;
};

QString linkUndoName();  // "Link"
QString imageUndoName(); // "Image"

// The selected text as plain text: paragraph and line separators as line ends, pictures left out.
QString selectedPlainText(const QTextCursor& cursor);

// The character format a link of these attributes has over `base`: anchor, address, the attributes
// kept for export and their title as tool tip; in the link colour and never underlined.
QTextCharFormat linkFormat(const QTextCharFormat& base, const QVariantMap& attributes, const QColor& linkColour);

// An "a" tag: its value, else the selected text, else its address, as a link over the selection,
// in the format of the selection's first character (at a caret: the typing format). Nothing when
// no text results or the gate refuses.
Outcome insertLink(Edit& edit, const NVLHTMLTag& tag, const QTextCharFormat& typingFormat, const QColor& linkColour);

// An "img" tag: the picture it makes (relative sources against baseURL, the bytes from the cache
// where they are), over the selection in the format there. Nothing for a tag that makes no
// picture or when the gate refuses.
Outcome insertImage(Edit& edit, const NVLHTMLTag& tag, const QTextCharFormat& typingFormat, const QUrl& baseURL,
                    const RichTextDocument::ImageCacheLookup& cache);

} // namespace RichTextTagInsertion

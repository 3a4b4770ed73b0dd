#pragma once

#include "editorscore/NVLHTMLTag.h"

#include <QList>
#include <QString>
#include <QUrl>

// What the link and image sheets show and insert, without a window: the fields filled from the tag
// at the selection, whether Insert applies, and the tag the fields make.
namespace HTMLSheetFields {

// The link sheet's fields.
struct Link {
    QUrl url;
    QString text;
    QString title;
    QString target;
    QString rel;
    bool openLinkInNewWindow = false;
};

// The fields for an existing a tag (or none) and the selected text; target and rel fall back to
// the two link defaults.
Link linkFields(const NVLHTMLTag* existing, const QString& valueString, const QString& defaultTarget,
                const QString& defaultRel);
// An address as the user typed it: null unless it forms a URL with a scheme or at least a path.
QUrl urlFromText(const QString& text);
// The address is all Insert needs.
bool canInsertLink(const Link& fields);
// The a tag: href, then the title only with the options open or in Markdown, target and rel only
// with the options open (the new-window box stands for the target while they are closed). The
// attributes are written sorted.
NVLHTMLTag linkTag(const Link& fields, bool optionsVisible, bool useMarkdown);
// The new-window box shows only in HTML with the options closed.
bool showsNewWindowBox(bool optionsVisible, bool useMarkdown);

// The float choices of the image sheet.
enum class ImageFloat { None = 0, Left = 1, Right = 2 };

struct Image {
    QUrl sourceURL;
    QString altText;
    QString title;
    qint64 width = 0;
    qint64 height = 0;
    ImageFloat floatSegment = ImageFloat::None;
};

// The fields for an existing img tag (or none): width and height from their leading digits, the
// float from the last float declaration of the style that says left or right.
Image imageFields(const NVLHTMLTag* existing);
// The leading digits of an attribute ("50%" gives 50); 0 without any.
qint64 leadingInteger(const QString& text);
ImageFloat floatFromStyle(const QString& style);
// An address and an alternative text.
bool canInsertImage(const Image& fields);
// The self-closing img tag: src and alt, the title with the options open or in Markdown, and with
// the options open a positive width and height and the float as a style; in that order.
NVLHTMLTag imageTag(const Image& fields, bool optionsVisible, bool useMarkdown);
// The size fetch takes http and https addresses only.
bool canFetchDimensions(const QUrl& url);

} // namespace HTMLSheetFields

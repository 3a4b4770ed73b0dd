#pragma once

#include "editorscore/NVLHTMLImageAttachment.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTextFormat>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <optional>

class QTextBlockFormat;
class QTextCursor;
class QTextImageFormat;
class QTextDocument;
class NVLHTMLTagStyleManager;

namespace nvl {
class UserDefaults;
}

// The rich-text editor's document: how a description's body HTML becomes a QTextDocument and back.
// Every description enters and leaves through this code (never through Qt's own HTML reader and
// writer, which drop del, strike, link targets and percentage widths and write inline styles), so
// what the document holds is exactly what the export writes.
//
// What the document holds:
// - a paragraph, heading or list item is a block; consecutive plain blocks form one HTML paragraph
//   joined by <br />, an empty block ends a paragraph, a U+2028 inside a block is a <br /> too;
//   an empty block beside a list, a divider or a heading is an empty paragraph (<p><br /></p>);
//   headings carry their level (QTextBlockFormat::headingLevel), list items are members of a
//   QTextList;
// - a divider is an empty block whose format has QTextFormat::BlockTrailingHorizontalRulerWidth;
// - a link is an anchor (href) with its title as tooltip and RichTextProperty::LinkAttributes;
// - an image is an object character (QTextImageFormat) whose properties are those of
//   RichTextProperty below and whose name is a document resource (RichTextImages).
namespace RichTextProperty {

// Character property of a link's text: the link's HTML attributes as the description had them,
// a QVariantMap of strings under "href", "title", "target" and "rel" (a key is absent when the HTML
// had no such attribute). The export writes exactly these; text with an anchor but no map (a link
// typed by hand) gets href plus the default rel and target.
constexpr int LinkAttributes = QTextFormat::UserProperty + 0x4301;

// Properties of an image's QTextImageFormat (see NVLHTMLImageAttachment::toImageFormat).
constexpr int ImageIdentifier = QTextFormat::UserProperty + 0x4310; // QString, a UUID
constexpr int ImageURL = QTextFormat::UserProperty + 0x4311;        // QString, absolute; absent inline
constexpr int ImageAltText = QTextFormat::UserProperty + 0x4312;    // QString; absent when none
constexpr int ImageTitle = QTextFormat::UserProperty + 0x4313;      // QString; absent when none
constexpr int ImageWidth = QTextFormat::UserProperty + 0x4314;      // int; absent when none
constexpr int ImageHeight = QTextFormat::UserProperty + 0x4315;     // int; absent when none
constexpr int ImageFloat = QTextFormat::UserProperty + 0x4316;      // int: 0 none, 1 left, 2 right
constexpr int ImageFileType = QTextFormat::UserProperty + 0x4317;   // QString type identifier
constexpr int ImageInlineData = QTextFormat::UserProperty + 0x4318; // QByteArray, data-URL images only

// Name of the link dictionary's keys.
inline const QString HrefKey = QStringLiteral("href");
inline const QString TitleKey = QStringLiteral("title");
inline const QString TargetKey = QStringLiteral("target");
inline const QString RelKey = QStringLiteral("rel");

} // namespace RichTextProperty

// The document's image resources: each attachment's picture is the resource named by its
// identifier; until its data arrives it is a placeholder pattern of its width × height (32 × 32
// when unset).
namespace RichTextImages {

// "nvl-image:<identifier>": the QTextImageFormat name and the resource's URL.
QUrl resourceURL(const QString& identifier);
// Sets the resource of one attachment: the image decoded from its contents, else the placeholder.
void updateResource(QTextDocument& document, const NVLHTMLImageAttachment& attachment);
// Puts in the picture character of an image format at the cursor (replacing its selection): a
// floating picture as an object of its own in Qt's layout, at the float's side.
void insertImage(QTextCursor& cursor, const QTextImageFormat& format, NVLHTMLImageAttachment::Float value);
// Every image attachment in the document, in text order, with characterPosition set.
QList<NVLHTMLImageAttachment> imageAttachments(const QTextDocument& document);
// Gives every attachment whose imageURL has this absolute form the data (and type) and renews its
// resource; answers the positions changed (the view relays those out). Text is not changed, so the
// undo stack records nothing.
QList<int> setImageData(QTextDocument& document, const QString& absoluteURL, const QByteArray& data,
                        const QString& fileType);

} // namespace RichTextImages

// What the export reads from the user's defaults.
struct RichTextExportOptions {
    bool preferStrong = true;   // "NVLHTMLPreferredBoldTag": 0 writes b, anything else strong
    bool preferEmphasis = true; // "NVLHTMLPreferredItalicTag": 0 writes i, anything else em
    QString defaultLinkRel;     // "NVLEditorDefaultLinkRelAttribute"; empty adds no attribute
    QString defaultLinkTarget;  // "NVLEditorDefaultLinkTarget"; empty adds no attribute

    static RichTextExportOptions fromDefaults(const nvl::UserDefaults& defaults);
};

// What an import found.
struct RichTextImport {
    // Every image attachment, in text order.
    QList<NVLHTMLImageAttachment> imageAttachments;
    // The absolute URLs of the attachments whose data is still to be loaded (each once, in order of
    // first appearance), after the cache lookup.
    QStringList urlsToLoad;
};

namespace RichTextDocument {

inline const QString ErrorDomain = QStringLiteral("NVLEditorRichTextView");
enum ErrorCode {
    NoBodyError = 1, // the parsed HTML has no body element
};

// Image data the caller already holds (the view's cache), by absolute URL.
struct CachedImage {
    QByteArray data;
    QString type;
};
using ImageCacheLookup = std::function<std::optional<CachedImage>(const QString& absoluteURL)>;

// Replaces the whole content of the document by the body fragment, in one edit block (one undo
// step of the document; the view clears its undo stack where it wants none). An empty body leaves
// the document as it is and answers an empty import. Relative image sources resolve against
// baseURL. The tag-style table gives paragraphs, headings and list items their look (null: the
// document's own default format). A fragment of only white space and comments reads as empty text.
// Elements the editor does not hold are read as their text in paragraphs; white space collapses as
// HTML readers collapse it (no-break spaces stay), and the line ends of pre are line breaks.
[[nodiscard]] nvl::Result<RichTextImport> readHTMLBody(QTextDocument& document, const QString& body,
                                                       const QUrl& baseURL, const NVLHTMLTagStyleManager* styles,
                                                       const ImageCacheLookup& cache = {});
// The same from a complete HTML document (UTF-8 bytes): only its body is read; a document without
// a body is refused (NoBodyError) and the text is left as it is.
[[nodiscard]] nvl::Result<RichTextImport> readHTMLData(QTextDocument& document, const QByteArray& utf8,
                                                       const QUrl& baseURL, const NVLHTMLTagStyleManager* styles,
                                                       const ImageCacheLookup& cache = {});

// The document as clean body HTML: each top-level element serialised by the XML writer and
// followed by "\n\n"; an empty document gives an empty string. Never changes the document.
QString bodyHTMLString(const QTextDocument& document, const RichTextExportOptions& options);

// Deletes every divider block: for the clipboard form that other applications read.
void removeDividers(QTextDocument& document);

// The clipboard type of a divider copied in the editor. Every divider is alike, so the type is
// recognised by its presence alone; its data is never decoded.
inline const QString DividerPasteboardType = QStringLiteral("com.corvantine.nivolo.html.hr");
bool formatsHoldDivider(const QStringList& formats);

// Whether a block is a divider.
bool isDividerBlock(const QTextBlockFormat& format);
// The block format of a divider.
QTextBlockFormat dividerBlockFormat();

} // namespace RichTextDocument

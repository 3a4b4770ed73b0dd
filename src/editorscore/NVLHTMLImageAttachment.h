#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XMLElement.h"

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>

class QPainter;
class QTextFormat;
class QTextImageFormat;

// One img element of a description in the rich-text editor: its HTML attributes, its data once
// loaded, and its conversions (img element, image-format properties of the document, clipboard
// form). A plain value: the document's object character carries the same values as properties.
class NVLHTMLImageAttachment final {
public:
    inline static const QString ErrorDomain = QStringLiteral("NVLHTMLImageAttachment");
    enum ErrorCode {
        NoSourceError = 10001,     // "No src specified."
        NoTypeError = 10002,       // "Cannot find type in src data." / "Cannot find encoding in src data."
        NotBase64Error = 10003,    // "src data is not base64."
        Base64DecodeError = 10004, // "Cannot decode Base64 data."
        DataTooLargeError = 10005, // a data source over maximumInlineDataSize
    };
    enum Float { FloatNone = 0, FloatLeft = 1, FloatRight = 2 };

    // The private clipboard type of an attachment.
    inline static const QString PasteboardType = QStringLiteral("com.corvantine.Nivolo.HTMLImageAttachment");
    // Encoded data sources longer than this are refused (outside input).
    static constexpr qsizetype maximumInlineDataSize = 16 * 1024 * 1024;
    static constexpr double defaultSide = 32.0;

    // A new attachment with a new identifier.
    NVLHTMLImageAttachment();

    // From an img element: src resolved against baseURL, or decoded when it is a data URL.
    [[nodiscard]] static nvl::Result<NVLHTMLImageAttachment> fromImgElement(const nvl::XMLElement& element,
                                                                            const QUrl& baseURL);
    // The values an image format's properties hold (see RichTextProperty); nothing when the format
    // is not one of our images.
    static std::optional<NVLHTMLImageAttachment> fromFormat(const QTextFormat& format);
    // The clipboard form: a keyed archive of identifier, imageURL, altText, title, width, height and
    // floatAttribute.
    [[nodiscard]] static nvl::Result<NVLHTMLImageAttachment> fromPasteboardData(const QByteArray& data);

    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    void generateNewIdentifier();
    // Absolute; empty for an image given inline as a data URL.
    QUrl imageURL() const { return m_imageURL; }
    void setImageURL(const QUrl& url) { m_imageURL = url; }
    std::optional<QString> altText() const { return m_altText; }
    void setAltText(const std::optional<QString>& text) { m_altText = text; }
    std::optional<QString> title() const { return m_title; }
    void setTitle(const std::optional<QString>& text) { m_title = text; }
    std::optional<int> width() const { return m_width; }
    void setWidth(std::optional<int> width) { m_width = width; }
    std::optional<int> height() const { return m_height; }
    void setHeight(std::optional<int> height) { m_height = height; }
    Float floatAttribute() const { return m_float; }
    void setFloatAttribute(Float value) { m_float = value; }
    bool isFloating() const { return m_float != FloatNone; }
    // The loaded (or inline) bytes and their type identifier ("public.png").
    QByteArray contents() const { return m_contents; }
    void setContents(const QByteArray& data) { m_contents = data; }
    QString fileType() const { return m_fileType; }
    void setFileType(const QString& type) { m_fileType = type; }
    // Where the object character is in the document (answered by RichTextImages::imageAttachments).
    int characterPosition() const { return m_characterPosition; }
    void setCharacterPosition(int position) { m_characterPosition = position; }

    // Empty when not floating, else "float: left" or "float: right".
    QString styleAttribute() const;
    // src (the absolute URL, or a data URL of the contents for an inline image), alt (the text, or the
    // URL's file name when empty), width, height, style (floating only), in that order.
    nvl::XMLElement imgElement() const;
    QString HTMLString() const;
    // width (height) when set and at least 1 (above 0), else the image's side; 32 without image.
    QSizeF displaySize(const QImage& image = {}) const;

    // The properties of the document's object character; its name is the resource of the picture.
    QTextImageFormat toImageFormat() const;
    [[nodiscard]] nvl::Result<QByteArray> pasteboardData() const;

    // The picture: the decoded contents, or nothing.
    QImage decodedImage() const;
    // The placeholder of (width or 32) × (height or 32) pixels, filled with a light check pattern;
    // a side above 256 pixels gives a smaller one of the same shape (the document draws it scaled).
    QImage placeholderImage() const;
    // Draws the attachment into the rectangle: the image (or the placeholder) scaled to fill it, and
    // when selected a 15 % black overlay.
    static void draw(QPainter& painter, const QRectF& rectangle, const QImage& image, bool selected);

    bool operator==(const NVLHTMLImageAttachment& other) const = default;

private:
    QString m_identifier;
    QUrl m_imageURL;
    std::optional<QString> m_altText;
    std::optional<QString> m_title;
    std::optional<int> m_width;
    std::optional<int> m_height;
    Float m_float = FloatNone;
    QByteArray m_contents;
    QString m_fileType;
    int m_characterPosition = -1;
};

// Data-URL decoding (RFC 2397 form "data:" media type ";base64," data), with the errors above.
struct NVLHTMLDataURL {
    QByteArray data;
    QString mediaType;
    QString fileType; // type identifier of the image type of the media type; empty when none
};
[[nodiscard]] nvl::Result<NVLHTMLDataURL> decodeImageDataURL(const QString& source);

/*
 * Moves an image attachment between four forms: an img element, a text format inside a rich text
 * document, pasteboard data and pixels on screen. The picture is known either by URL or by inline
 * bytes, and where both could apply the URL wins. The identifier ties an attachment to its
 * resource in the document, so reading a format restores it, while an attachment made from an img
 * element gets a new one. Width, height, alternative text and title are optional values, which
 * keeps an absent attribute apart from an empty or zero one.
 */
#include "editorscore/NVLHTMLImageAttachment.h"

#include "editorscore/RichTextDocument.h"
#include "platform/plist/ArchivedObject.h"
#include "platform/plist/KeyedArchiver.h"
#include "platform/plist/KeyedUnarchiver.h"
#include "platform/plist/PropertyListSerialization.h"
#include "platform/plist/PropertyListUID.h"
#include "text/ImageSourceProperties.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QTextImageFormat>
#include <QUuid>

namespace {

// Written into the pasteboard archive and asked for again when reading, so both directions must
// use the same name.
const QString ArchiveClassName = QStringLiteral("NVLHTMLImageAttachment");

// The text is the lookup key for the translation as well as the wording shown when there is none.
nvl::Error attachmentError(int code, const char* text)
{
    return nvl::Error(NVLHTMLImageAttachment::ErrorDomain, code, QCoreApplication::translate("Localizable", text));
}

// The leading digits of an attribute ("50%" → 50, "wide" → 0); nothing when the value is empty.
std::optional<int> integerAttribute(const nvl::XMLElement& element, const QString& name)
{
    const QString value = element.attributeValue(name).trimmed();
    if (value.isEmpty()) {
        return std::nullopt;
    }
    qsizetype end = 0;
    if (end < value.size() && (value[end] == u'+' || value[end] == u'-')) {
        ++end;
    }
    while (end < value.size() && value[end].isDigit() && value[end].unicode() < 128) {
        ++end;
    }
    bool ok = false;
    const qlonglong number = value.left(end).toLongLong(&ok);
    // A lone sign, a word or a number too large for 64 bits counts as 0, not as absent, so the
    // attribute is written out again as 0.
    if (!ok) {
        return 0;
    }
    // Clamped before narrowing, so that 3000000000 becomes 2147483647 instead of wrapping to a
    // negative size.
    return int(std::clamp<qlonglong>(number, INT_MIN, INT_MAX));
}

// Keeps a missing attribute apart from one that is present but empty; imgElement relies on this to
// write back an empty title and to leave out a missing one.
std::optional<QString> optionalAttribute(const nvl::XMLElement& element, const QString& name)
{
    if (!element.hasAttribute(name)) {
        return std::nullopt;
    }
    return element.attributeValue(name);
}

// Reads the first "float:" in the style, in either letter case, up to the next semicolon or the
// end. In "color: red; float: left; margin: 0" the match is at 12, the value runs from 18 to the
// semicolon at 23, and trimming leaves "left". The value itself must be in lower case.
NVLHTMLImageAttachment::Float floatFromStyle(const QString& style)
{
    const qsizetype start = style.indexOf(QLatin1String("float:"), 0, Qt::CaseInsensitive);
    if (start < 0) {
        return NVLHTMLImageAttachment::FloatNone;
    }
    // 6 is the length of "float:".
    const qsizetype valueStart = start + 6;
    qsizetype end = style.indexOf(u';', valueStart);
    if (end < 0) {
        end = style.size();
    }
    const QString value = style.mid(valueStart, end - valueStart).trimmed();
    if (value == QLatin1String("left")) {
        return NVLHTMLImageAttachment::FloatLeft;
    }
    if (value == QLatin1String("right")) {
        return NVLHTMLImageAttachment::FloatRight;
    }
    return NVLHTMLImageAttachment::FloatNone;
}

// Goes from the media type to its usual file extension and from there to the type identifier. An
// unknown type, or one that is not an image, gives a null string; decodeImageDataURL does not
// treat that as an error.
QString typeForMediaType(const QString& mediaType)
{
    const QMimeType mime = QMimeDatabase().mimeTypeForName(mediaType.trimmed().toLower());
    if (!mime.isValid() || !mime.name().startsWith(QLatin1String("image/"))) {
        return {};
    }
    return ImageSourceProperties::typeIdentifierForExtension(mime.preferredSuffix());
}

QString mediaTypeForType(const QString& typeIdentifier)
{
    // Every export writes the media type of each inline image: the common ones without asking
    // the MIME database.
    static const QHash<QString, QString> common{
        {QStringLiteral("public.png"), QStringLiteral("image/png")},
        {QStringLiteral("public.jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("com.compuserve.gif"), QStringLiteral("image/gif")},
        {QStringLiteral("org.webmproject.webp"), QStringLiteral("image/webp")},
    };
    if (const auto it = common.constFind(typeIdentifier); it != common.constEnd()) {
        return it.value();
    }
    const QString extension = ImageSourceProperties::preferredExtensionForType(typeIdentifier);
    if (!extension.isEmpty()) {
        // Matches by extension alone, so the made-up file name need not exist on disk.
        const QMimeType mime =
            QMimeDatabase().mimeTypeForFile(QStringLiteral("image.") + extension, QMimeDatabase::MatchExtension);
        if (mime.isValid() && mime.name().startsWith(QLatin1String("image/"))) {
            return mime.name();
        }
    }
    // An empty or unknown type ends here too, so the data URL that imgElement writes has a media
    // type in each case.
    return QStringLiteral("image/png");
}

} // namespace

// Cuts the source at the first semicolon and the first comma after it, then decodes the rest. In
// "data:image/png;base64,AAAA" the type starts at 5, the semicolon is at 14 and the comma at 21.
// Without a "data:" prefix the type is read from the start of the string. Each way to fail has its
// own message, and the checks run before the bytes are decoded.
nvl::Result<NVLHTMLDataURL> decodeImageDataURL(const QString& source)
{
    const qsizetype dataStart = source.indexOf(QLatin1String("data:"), 0, Qt::CaseInsensitive);
    const qsizetype typeStart = dataStart < 0 ? 0 : dataStart + 5;
    const qsizetype semicolon = source.indexOf(u';', typeStart);
    if (semicolon < 0) {
        return nvl::Unexpected(attachmentError(NVLHTMLImageAttachment::NoTypeError, "Cannot find type in src data."));
    }
    NVLHTMLDataURL result;
    result.mediaType = source.mid(typeStart, semicolon - typeStart);
    result.fileType = typeForMediaType(result.mediaType);
    const qsizetype comma = source.indexOf(u',', semicolon + 1);
    if (comma < 0) {
        return nvl::Unexpected(
            attachmentError(NVLHTMLImageAttachment::NoTypeError, "Cannot find encoding in src data."));
    }
    // The comparison is exact: another parameter between the first semicolon and the comma, or
    // capital letters, ends in this error as well.
    if (QStringView(source).mid(semicolon + 1, comma - semicolon - 1) != QLatin1String("base64")) {
        return nvl::Unexpected(attachmentError(NVLHTMLImageAttachment::NotBase64Error, "src data is not base64."));
    }
    // Counts the encoded characters, including those skipped below, and comes before the copy so
    // that an oversized source costs no further memory.
    if (source.size() - comma - 1 > NVLHTMLImageAttachment::maximumInlineDataSize) {
        return nvl::Unexpected(
            attachmentError(NVLHTMLImageAttachment::DataTooLargeError, "The image data in src is too large."));
    }
    // Characters outside the Base64 alphabet (line breaks, spaces) are skipped, as the platform's
    // decoder does with its ignore option.
    QByteArray encoded;
    encoded.reserve(source.size() - comma - 1);
    for (qsizetype index = comma + 1; index < source.size(); ++index) {
        const char16_t character = source[index].unicode();
        if ((character >= u'A' && character <= u'Z') || (character >= u'a' && character <= u'z') ||
            (character >= u'0' && character <= u'9') || character == u'+' || character == u'/' || character == u'=') {
            encoded.append(char(character));
        }
    }
    // Even with only alphabet characters left, the padding can be wrong; the option makes that a
    // failure instead of a partly decoded picture.
    auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        return nvl::Unexpected(
            attachmentError(NVLHTMLImageAttachment::Base64DecodeError, "Cannot decode Base64 data."));
    }
    result.data = *decoded;
    return result;
}

// A new attachment has an identifier from the start. fromFormat replaces it with the stored one,
// and fromPasteboardData does so when the data holds one.
NVLHTMLImageAttachment::NVLHTMLImageAttachment()
{
    generateNewIdentifier();
}

void NVLHTMLImageAttachment::generateNewIdentifier()
{
    m_identifier = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Reads the source first, since it alone can make the call fail; the other attributes are
// optional. A data URL fills contents and file type, while another address fills only the URL, so
// an attachment made here does not hold both.
nvl::Result<NVLHTMLImageAttachment> NVLHTMLImageAttachment::fromImgElement(const nvl::XMLElement& element,
                                                                           const QUrl& baseURL)
{
    NVLHTMLImageAttachment attachment;
    const QString source = element.attributeValue(QStringLiteral("src")).trimmed();
    if (source.startsWith(QLatin1String("data:"), Qt::CaseInsensitive)) {
        auto decoded = decodeImageDataURL(source);
        if (!decoded) {
            return nvl::Unexpected(decoded.error());
        }
        attachment.m_fileType = decoded->fileType;
        attachment.m_contents = decoded->data;
    } else if (!source.isEmpty()) {
        const QUrl url(source);
        // Without a usable base a relative address stays relative.
        attachment.m_imageURL = baseURL.isValid() && !baseURL.isEmpty() ? baseURL.resolved(url) : url;
    } else {
        // The source was trimmed above, so one made of spaces alone counts as missing.
        return nvl::Unexpected(attachmentError(NoSourceError, "No src specified."));
    }
    attachment.m_width = integerAttribute(element, QStringLiteral("width"));
    attachment.m_height = integerAttribute(element, QStringLiteral("height"));
    attachment.m_altText = optionalAttribute(element, QStringLiteral("alt"));
    attachment.m_title = optionalAttribute(element, QStringLiteral("title"));
    attachment.m_float = floatFromStyle(element.attributeValue(QStringLiteral("style")));
    return attachment;
}

// The inverse of floatFromStyle, which reads both of these strings back to the same value.
QString NVLHTMLImageAttachment::styleAttribute() const
{
    switch (m_float) {
    case FloatLeft:
        return QStringLiteral("float: left");
    case FloatRight:
        return QStringLiteral("float: right");
    case FloatNone:
        break;
    }
    return {};
}

// Builds the element that fromImgElement can read back. Source and alternative text are written in
// each case; size, title and style only when the attachment has them.
nvl::XMLElement NVLHTMLImageAttachment::imgElement() const
{
    nvl::XMLElement element = nvl::XMLElement::create(QStringLiteral("img"));
    element.setUsesCompactEmptyForm(true);
    if (m_imageURL.isEmpty() && !m_contents.isEmpty()) {
        // An inline image keeps its picture: an empty src would lose it.
        element.setAttribute(QStringLiteral("src"), QStringLiteral("data:") + mediaTypeForType(m_fileType) +
                                                        QStringLiteral(";base64,") +
                                                        QString::fromLatin1(m_contents.toBase64()));
    } else {
        element.setAttribute(QStringLiteral("src"), QString::fromUtf8(m_imageURL.toEncoded()));
    }
    const QString alt = m_altText.value_or(QString());
    // A missing or empty alternative text is replaced by the last part of the address:
    // pics/cat.png gives "cat.png". An inline picture has no address, so its text stays empty.
    element.setAttribute(QStringLiteral("alt"), !alt.isEmpty() ? alt : m_imageURL.fileName());
    // Width and height go out as they were read, 0 included, although displaySize ignores values
    // below 1.
    if (m_width) {
        element.setAttribute(QStringLiteral("width"), QString::number(*m_width));
    }
    if (m_height) {
        element.setAttribute(QStringLiteral("height"), QString::number(*m_height));
    }
    if (m_title) {
        element.setAttribute(QStringLiteral("title"), *m_title);
    }
    if (isFloating()) {
        element.setAttribute(QStringLiteral("style"), styleAttribute());
    }
    return element;
}

QString NVLHTMLImageAttachment::HTMLString() const
{
    return imgElement().XMLString(nvl::XMLOutputOption::CompactEmptyElements);
}

// Settles each side on its own, without keeping proportions: a picture of 100 by 50 with a width
// of 300 is shown at 300 by 50. Without a picture, a side that was not given takes the default.
QSizeF NVLHTMLImageAttachment::displaySize(const QImage& image) const
{
    const double imageWidth = image.isNull() ? defaultSide : image.width();
    const double imageHeight = image.isNull() ? defaultSide : image.height();
    return QSizeF(m_width && *m_width >= 1 ? *m_width : imageWidth,
                  m_height && *m_height > 0 ? *m_height : imageHeight);
}

// Stores the attachment as properties of a text format, from which fromFormat rebuilds it. A field
// added to one of the two must be added to the other, or it is lost when the document is read
// back.
QTextImageFormat NVLHTMLImageAttachment::toImageFormat() const
{
    using namespace RichTextProperty;
    QTextImageFormat format;
    // A text document looks up an image by its format's name, so the name is derived from the
    // identifier.
    format.setName(RichTextImages::resourceURL(m_identifier).toString());
    format.setProperty(ImageIdentifier, m_identifier);
    // Either the address or the bytes are stored, with the same preference as in imgElement.
    if (!m_imageURL.isEmpty()) {
        format.setProperty(ImageURL, QString::fromUtf8(m_imageURL.toEncoded()));
    } else if (!m_contents.isEmpty()) {
        format.setProperty(ImageInlineData, m_contents);
    }
    if (m_altText) {
        format.setProperty(ImageAltText, *m_altText);
    }
    if (m_title) {
        format.setProperty(ImageTitle, *m_title);
        // An empty title is still stored above, so that it survives the round trip, but it sets no
        // tooltip.
        if (!m_title->isEmpty()) {
            format.setToolTip(*m_title);
        }
    }
    if (m_width) {
        format.setProperty(ImageWidth, *m_width);
    }
    if (m_height) {
        format.setProperty(ImageHeight, *m_height);
    }
    if (m_float != FloatNone) {
        format.setProperty(ImageFloat, int(m_float));
    }
    if (!m_fileType.isEmpty()) {
        format.setProperty(ImageFileType, m_fileType);
    }
    // Computed without a picture, so a side that was not given holds the default here. The checks
    // below keep that default out of the format.
    const QSizeF size = displaySize();
    if (m_width && *m_width >= 1) {
        format.setWidth(size.width());
    }
    if (m_height && *m_height > 0) {
        format.setHeight(size.height());
    }
    return format;
}

std::optional<NVLHTMLImageAttachment> NVLHTMLImageAttachment::fromFormat(const QTextFormat& format)
{
    using namespace RichTextProperty;
    // An image format without our identifier was not made by toImageFormat and is not taken for an
    // attachment.
    if (!format.isImageFormat() || !format.hasProperty(ImageIdentifier)) {
        return std::nullopt;
    }
    NVLHTMLImageAttachment attachment;
    // Replaces the identifier the constructor made, so that the attachment still matches the
    // resource named in the format.
    attachment.m_identifier = format.stringProperty(ImageIdentifier);
    if (format.hasProperty(ImageURL)) {
        attachment.m_imageURL = QUrl::fromEncoded(format.stringProperty(ImageURL).toUtf8());
    }
    if (format.hasProperty(ImageInlineData)) {
        attachment.m_contents = format.property(ImageInlineData).toByteArray();
    }
    if (format.hasProperty(ImageAltText)) {
        attachment.m_altText = format.stringProperty(ImageAltText);
    }
    if (format.hasProperty(ImageTitle)) {
        attachment.m_title = format.stringProperty(ImageTitle);
    }
    if (format.hasProperty(ImageWidth)) {
        attachment.m_width = format.intProperty(ImageWidth);
    }
    if (format.hasProperty(ImageHeight)) {
        attachment.m_height = format.intProperty(ImageHeight);
    }
    const int floatValue = format.intProperty(ImageFloat);
    // A missing property reads as 0. Mapping the number case by case turns unknown values into
    // FloatNone instead of an enum value outside the known ones.
    attachment.m_float = floatValue == FloatLeft ? FloatLeft : floatValue == FloatRight ? FloatRight : FloatNone;
    attachment.m_fileType = format.stringProperty(ImageFileType);
    return attachment;
}

// Archives the values as an ordinary object first, then rewrites the result so that the values
// stand at the top level. fromPasteboardData undoes that rewriting before it decodes.
nvl::Result<QByteArray> NVLHTMLImageAttachment::pasteboardData() const
{
    nvl::ArchivedObject object(ArchiveClassName, {}, {QStringLiteral("NSTextAttachment"), QStringLiteral("NSObject")});
    object.setValue(QStringLiteral("identifier"), m_identifier);
    if (!m_imageURL.isEmpty()) {
        object.setValue(QStringLiteral("imageURL"), QString::fromUtf8(m_imageURL.toEncoded()));
    }
    if (m_altText) {
        object.setValue(QStringLiteral("altText"), *m_altText);
    }
    if (m_title) {
        object.setValue(QStringLiteral("title"), *m_title);
    }
    if (m_width) {
        object.setValue(QStringLiteral("width"), qint64(*m_width));
    }
    if (m_height) {
        object.setValue(QStringLiteral("height"), qint64(*m_height));
    }
    object.setValue(QStringLiteral("floatAttribute"), qint64(m_float));
    // The attachment encodes itself into the archive directly: its keys stand at the archive's
    // top level, with no root object.
    auto archive = nvl::KeyedArchiver::archivedPropertyListWithRootObject(QVariant::fromValue(object));
    if (!archive) {
        return nvl::Unexpected(archive.error());
    }
    // The archive's root is a reference, a number that points into the list of objects. If it is
    // 1, the dictionary with our values is objects[1].
    const auto root = archive->value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"));
    QVariantList objects = archive->value(QStringLiteral("$objects")).toList();
    const quint64 index = root.value<nvl::PropertyListUID>().value;
    QVariantMap top = objects.value(qsizetype(index)).toMap();
    // The class reference belongs to an object, and the values no longer form one.
    // fromPasteboardData puts a new one in.
    top.remove(QStringLiteral("$class"));
    // What the root object held is now the top; its entry stays as an empty placeholder so that
    // the other references keep their numbers.
    objects[qsizetype(index)] = QStringLiteral("$null");
    archive->insert(QStringLiteral("$top"), top);
    archive->insert(QStringLiteral("$objects"), objects);
    return nvl::PropertyListSerialization::dataWithPropertyList(*archive, nvl::PropertyListFormat::Binary);
}

nvl::Result<NVLHTMLImageAttachment> NVLHTMLImageAttachment::fromPasteboardData(const QByteArray& data)
{
    // The keys stand at the top level: they are read as the values of one object of our class.
    auto propertyList = nvl::PropertyListSerialization::propertyListWithData(data);
    if (!propertyList) {
        return nvl::Unexpected(propertyList.error());
    }
    QVariantMap archive = propertyList->toMap();
    QVariantList objects = archive.value(QStringLiteral("$objects")).toList();
    QVariantMap top = archive.value(QStringLiteral("$top")).toMap();
    // A root entry marks an ordinary archive, not the flat layout written here. Data that is not a
    // dictionary turns into empty containers and is refused by the same check.
    if (objects.isEmpty() || top.isEmpty() || top.contains(QStringLiteral("root"))) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Coder,
                                          QCoreApplication::translate("Localizable", "The data isn’t an image.")));
    }
    // New objects go at the end, so that existing references keep their numbers. With 5 objects
    // before, the class description becomes number 5, the rebuilt object number 6, and the root
    // points to 6.
    objects.append(
        QVariantMap{{QStringLiteral("$classname"), ArchiveClassName},
                    {QStringLiteral("$classes"),
                     QVariantList{ArchiveClassName, QStringLiteral("NSTextAttachment"), QStringLiteral("NSObject")}}});
    top.insert(QStringLiteral("$class"), QVariant::fromValue(nvl::PropertyListUID{quint64(objects.size() - 1)}));
    objects.append(top);
    archive.insert(QStringLiteral("$objects"), objects);
    archive.insert(
        QStringLiteral("$top"),
        QVariantMap{{QStringLiteral("root"), QVariant::fromValue(nvl::PropertyListUID{quint64(objects.size() - 1)})}});
    auto decoded = nvl::KeyedUnarchiver::unarchivedObjectOfClasses({ArchiveClassName}, QVariant(archive));
    if (!decoded) {
        return nvl::Unexpected(decoded.error());
    }
    if (!decoded->canConvert<nvl::ArchivedObject>()) {
        return nvl::Unexpected(nvl::Error(nvl::ErrorDomain::Cocoa, nvl::CocoaError::Coder,
                                          QCoreApplication::translate("Localizable", "The data isn’t an image.")));
    }
    const auto object = decoded->value<nvl::ArchivedObject>();
    NVLHTMLImageAttachment attachment;
    // A value of another type counts as absent, so the field stays unset instead of holding a
    // converted text.
    const auto stringValue = [&](const QString& key) -> std::optional<QString> {
        const QVariant value = object.value(key);
        if (value.typeId() == QMetaType::QString) {
            return value.toString();
        }
        return std::nullopt;
    };
    const auto intValue = [&](const QString& key) -> std::optional<int> {
        const QVariant value = object.value(key);
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        // Missing, null and non-numeric values all leave the field unset, unlike integerAttribute,
        // which reads a word as 0.
        if (!value.isValid() || value.isNull() || !ok) {
            return std::nullopt;
        }
        return int(std::clamp<qlonglong>(number, INT_MIN, INT_MAX));
    };
    // Without a stored identifier the attachment keeps the new one from its constructor.
    if (const auto identifier = stringValue(QStringLiteral("identifier")); identifier && !identifier->isEmpty()) {
        attachment.m_identifier = *identifier;
    }
    if (const auto url = stringValue(QStringLiteral("imageURL"))) {
        attachment.m_imageURL = QUrl::fromEncoded(url->toUtf8());
    }
    attachment.m_altText = stringValue(QStringLiteral("altText"));
    attachment.m_title = stringValue(QStringLiteral("title"));
    attachment.m_width = intValue(QStringLiteral("width"));
    attachment.m_height = intValue(QStringLiteral("height"));
    const int floatValue = intValue(QStringLiteral("floatAttribute")).value_or(0);
    attachment.m_float = floatValue == FloatLeft ? FloatLeft : floatValue == FloatRight ? FloatRight : FloatNone;
    return attachment;
}

// Decodes the inline bytes only. An attachment known by its address gives a null image here, and
// so do bytes that cannot be decoded.
QImage NVLHTMLImageAttachment::decodedImage() const
{
    if (m_contents.isEmpty()) {
        return {};
    }
    // QBuffer wants a pointer to a byte array it may change, which a const method cannot give it
    // from the member. The copy shares its bytes, so it costs little.
    QByteArray bytes = m_contents;
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    // A description's picture never needs more than this; a bomb of a header is not decoded.
    reader.setAllocationLimit(256);
    // The buffer was not opened above; the reader opens it for reading itself. A picture that
    // needs more than the 256 megabytes set above comes back null.
    return reader.read();
}

QImage NVLHTMLImageAttachment::placeholderImage() const
{
    // The picture is drawn at the attachment's size whatever the image's own; a large size (width
    // and height come from outside feeds) is drawn from a smaller placeholder of the same shape.
    constexpr double largestSide = 256.0;
    const QSizeF size = displaySize();
    // Scales down only: a size of 1024 by 512 gives 0.25 and so an image of 256 by 128, while one
    // of 100 by 50 keeps its size.
    const double scale = std::min(1.0, largestSide / std::max(size.width(), size.height()));
    // At least one pixel on each side: 5000 by 1 scales to a height of about 0.05, which rounds to
    // 0 and would make a null image that cannot be painted on.
    const int width = std::max(1, qRound(size.width() * scale));
    const int height = std::max(1, qRound(size.height() * scale));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0xf2, 0xf2, 0xf2));
    QPainter painter(&image);
    const QColor check(0xdc, 0xdc, 0xdc);
    constexpr int side = 8;
    for (int y = 0; y < height; y += side) {
        // Every other row starts one square further right, at 8 instead of 0, and squares are 16
        // apart, which makes the checkerboard. Squares that reach over the edge are clipped by the
        // painter.
        for (int x = ((y / side) % 2) * side; x < width; x += 2 * side) {
            painter.fillRect(x, y, side, side, check);
        }
    }
    return image;
}

// Stretches the image to the rectangle, whatever its own size, and lays the selection tint over
// it. The tint is drawn without an image too, so a selection stays visible. Saving and restoring
// keeps the render hint from leaking into the caller's painting.
void NVLHTMLImageAttachment::draw(QPainter& painter, const QRectF& rectangle, const QImage& image, bool selected)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!image.isNull()) {
        painter.drawImage(rectangle, image);
    }
    if (selected) {
        // Black at 15 percent: 0.15 times 255 is 38.25, rounded to an alpha of 38.
        painter.fillRect(rectangle, QColor(0, 0, 0, qRound(0.15 * 255)));
    }
    painter.restore();
}

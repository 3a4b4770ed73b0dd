/*
 * Reads an image's format, size, resolution and colour model from its encoded bytes without
 * decoding pixels. propertiesOfImageData lets QImageReader recognise the format and state the
 * size, then sends JPEG and PNG data through a header walker that fills a HeaderValues. Whatever
 * the walker leaves unknown in the colour model is taken from the reader, while a missing
 * resolution stays missing. The walkers step from block to block by the lengths in the data and
 * check them against the end before reading, because the number helpers do no range checks. A
 * table of extensions links format names and type identifiers in both directions.
 */
#include "text/ImageSourceProperties.h"

#include <QBuffer>
#include <QHash>
#include <QImageReader>

namespace ImageSourceProperties {

namespace {

constexpr double CentimetresPerInch = 2.54;
constexpr double MetresPerInch = 0.0254;

// Callers must make sure that offset + bytes lies within the data, and `bytes` may be 4 at most.
// The bytes 01 2C give 1 * 256 + 44 = 300. The cast to quint8 keeps bytes from 0x80 up from being
// sign-extended.
quint32 bigEndian(const QByteArray& data, qsizetype offset, int bytes)
{
    quint32 value = 0;
    for (int index = 0; index < bytes; ++index) {
        value = (value << 8) | quint8(data.at(offset + index));
    }
    return value;
}

// What a header walker found; the fields it could not read keep their empty or Unknown state,
// which the callers test for.
struct HeaderValues {
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;
    ColorModel colorModel = ColorModel::Unknown;
};

// A JFIF density in dots per inch or per centimetre; a bare aspect ratio (unit 0) states none.
void readJFIFDensity(const QByteArray& data, qsizetype segment, qsizetype length, HeaderValues& values)
{
    // "JFIF\0", version (2), unit (1), x density (2), y density (2).
    if (length < 14 || data.mid(segment, 5) != QByteArrayView("JFIF\0", 5)) {
        return;
    }
    const quint8 unit = quint8(data.at(segment + 7));
    const double x = bigEndian(data, segment + 8, 2);
    const double y = bigEndian(data, segment + 10, 2);
    if (unit == 1) {
        values.dpiWidth = x;
        values.dpiHeight = y;
    } else if (unit == 2) {
        // 118 dots per centimetre become 118 * 2.54 = 299.72 dots per inch.
        values.dpiWidth = x * CentimetresPerInch;
        values.dpiHeight = y * CentimetresPerInch;
    }
}

// A TIFF-ordered unsigned number: little-endian ("II") or big-endian ("MM").
quint32 tiffNumber(const QByteArray& data, qsizetype offset, int bytes, bool littleEndian)
{
    if (!littleEndian) {
        return bigEndian(data, offset, bytes);
    }
    quint32 value = 0;
    // Runs from the last byte to the first, since the last one is the most significant: 2C 01
    // gives 300.
    for (int index = bytes - 1; index >= 0; --index) {
        value = (value << 8) | quint8(data.at(offset + index));
    }
    return value;
}

// The resolution of the first image directory of an Exif segment (XResolution, YResolution and
// ResolutionUnit, inches unless it says centimetres), when it states both.
void readExifResolution(const QByteArray& data, qsizetype segment, qsizetype length, HeaderValues& values)
{
    // "Exif\0\0", then the TIFF header: byte order (2), 42 (2), offset of the first directory (4).
    constexpr qsizetype TIFFStart = 6;
    if (length < TIFFStart + 8 || data.mid(segment, 6) != QByteArrayView("Exif\0\0", 6)) {
        return;
    }
    const qsizetype tiff = segment + TIFFStart;
    const qsizetype end = segment + length;
    const QByteArray order = data.mid(tiff, 2);
    if (order != "II" && order != "MM") {
        return;
    }
    const bool little = order == "II";
    // Offsets in the TIFF part count from its byte order mark, not from the segment. A directory
    // may not begin inside the 8-byte header and needs two bytes for its entry count.
    const qsizetype directory = tiff + tiffNumber(data, tiff + 4, 4, little);
    if (directory < tiff + 8 || directory + 2 > end) {
        return;
    }
    // A rational is too long for the entry's 4-byte value field, which therefore holds the offset
    // of two 4-byte numbers, numerator and denominator. An offset outside the segment or a zero
    // denominator gives no value.
    const auto rational = [&](qsizetype entry) -> std::optional<double> {
        const qsizetype at = tiff + tiffNumber(data, entry + 8, 4, little);
        if (at < tiff || at + 8 > end) {
            return std::nullopt;
        }
        const quint32 denominator = tiffNumber(data, at + 4, 4, little);
        return denominator == 0 ? std::nullopt
                                : std::optional<double>(double(tiffNumber(data, at, 4, little)) / denominator);
    };
    std::optional<double> x;
    std::optional<double> y;
    double factor = 1;
    const quint32 count = tiffNumber(data, directory, 2, little);
    for (quint32 index = 0; index < count; ++index) {
        const qsizetype entry = directory + 2 + qsizetype(index) * 12;
        // The count comes from the data and may promise more 12-byte entries than the segment
        // holds; those read so far still count.
        if (entry + 12 > end) {
            break;
        }
        const quint32 tag = tiffNumber(data, entry, 2, little);
        const quint32 type = tiffNumber(data, entry + 2, 2, little);
        constexpr quint32 RationalType = 5;
        constexpr quint32 ShortType = 3;
        if (tag == 0x011A && type == RationalType) {
            x = rational(entry);
        } else if (tag == 0x011B && type == RationalType) {
            // A SHORT sits directly in the first two bytes of the value field. Reading all four
            // would give a wrong number in big-endian data.
            y = rational(entry);
        } else if (tag == 0x0128 && type == ShortType && tiffNumber(data, entry + 8, 2, little) == 3) {
            // Kept aside and applied after the loop, because the unit's entry normally follows the
            // two resolutions.
            factor = CentimetresPerInch;
        }
    }
    if (x && y) {
        values.dpiWidth = *x * factor;
        values.dpiHeight = *y * factor;
    }
}

// Of the markers C0 to CF, C4 and CC introduce coding tables and C8 is reserved; the others start
// a frame.
bool isStartOfFrame(quint8 marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The JPEG segments up to the first frame header: density from JFIF, colour model from the
// number of components (an Adobe segment tells CMYK from YCCK, both CMYK to the user).
HeaderValues jpegHeaderValues(const QByteArray& data)
{
    HeaderValues values;
    // A density the JFIF segment states comes first; the Exif resolution stands in for none.
    HeaderValues exif;
    // Skips the two-byte start-of-image marker, which has no length.
    qsizetype position = 2;
    while (position + 4 <= data.size()) {
        if (quint8(data.at(position)) != 0xFF) {
            break;
        }
        const quint8 marker = quint8(data.at(position + 1));
        if (marker == 0xFF) {
            ++position; // fill byte
            continue;
        }
        // The stated length includes its own two bytes. For a segment at position 2 with length
        // 16, the payload starts at 6, has 14 bytes, and the next marker is at 20.
        const qsizetype length = bigEndian(data, position + 2, 2);
        const qsizetype segment = position + 4;
        if (length < 2 || segment + length - 2 > data.size()) {
            break;
        }
        // The first segment with a density wins. Another kind of APP0 segment, or one with unit 0,
        // leaves the field empty and a later one may still fill it.
        if (marker == 0xE0 && !values.dpiWidth) {
            readJFIFDensity(data, segment, length - 2, values);
        } else if (marker == 0xE1 && !exif.dpiWidth) {
            readExifResolution(data, segment, length - 2, exif);
        } else if (isStartOfFrame(marker)) {
            // The component count follows precision (1), height (2) and width (2), so it is at
            // offset 5, and a length of 8 just covers it.
            if (length >= 8) {
                switch (quint8(data.at(segment + 5))) {
                case 1:
                    values.colorModel = ColorModel::Gray;
                    break;
                case 3:
                    values.colorModel = ColorModel::RGB;
                    break;
                case 4:
                    values.colorModel = ColorModel::CMYK;
                    break;
                default:
                    break;
                }
            }
            // Leaves the segment loop, not the switch: segments after the frame header are not
            // read.
            break;
        } else if (marker == 0xDA) {
            // Compressed data follows the start of scan, so stepping by segment lengths would no
            // longer work.
            break;
        }
        position = segment + length - 2;
    }
    // Width and height move together, since both readers set either both or neither; densities
    // from two sources are not mixed.
    if (!values.dpiWidth) {
        values.dpiWidth = exif.dpiWidth;
        values.dpiHeight = exif.dpiHeight;
    }
    return values;
}

// The PNG chunks before the image data: colour type from IHDR, density from pHYs (unit 1: per
// metre; unit 0 is an aspect ratio only).
HeaderValues pngHeaderValues(const QByteArray& data)
{
    HeaderValues values;
    // Skips the 8-byte PNG signature. A chunk is then length (4), type (4), data and CRC (4), and
    // the length counts the data alone.
    qsizetype position = 8;
    while (position + 8 <= data.size()) {
        const qsizetype length = bigEndian(data, position, 4);
        const QByteArray type = data.mid(position + 4, 4);
        const qsizetype chunk = position + 8;
        // The length can turn negative where qsizetype has 32 bits, and would then move the walk
        // backwards.
        if (length < 0 || chunk + length > data.size() || type == "IDAT" || type == "IEND") {
            break;
        }
        if (type == "IHDR" && length >= 13) {
            // Width (4), height (4) and bit depth (1) come before the colour type. Types 0 and 4
            // are grey without and with alpha, 3 is a palette of RGB colours, 2 and 6 are RGB
            // without and with alpha.
            switch (quint8(data.at(chunk + 9))) {
            case 0:
            case 4:
                values.colorModel = ColorModel::Gray;
                break;
            case 2:
            case 3:
            case 6:
                values.colorModel = ColorModel::RGB;
                break;
            default:
                break;
            }
        } else if (type == "pHYs" && length >= 9 && quint8(data.at(chunk + 8)) == 1) {
            // 11811 pixels per metre give 11811 * 0.0254 = 299.9994 dots per inch, so callers
            // should not expect whole numbers.
            values.dpiWidth = bigEndian(data, chunk, 4) * MetresPerInch;
            values.dpiHeight = bigEndian(data, chunk + 4, 4) * MetresPerInch;
        }
        position = chunk + length + 4; // and the CRC
    }
    return values;
}

// Other formats: the model of the pixel format Qt's reader will decode to.
ColorModel colorModelOfReader(const QImageReader& reader)
{
    switch (reader.imageFormat()) {
    case QImage::Format_Invalid:
        return ColorModel::Unknown;
    case QImage::Format_Grayscale8:
    case QImage::Format_Grayscale16:
    case QImage::Format_Alpha8:
        return ColorModel::Gray;
    default:
        return ColorModel::RGB;
    }
}

// Keys are in lower case and without a dot. Qt's format names are looked up here as well, which is
// why "jpeg" and the like must stay in the table.
const QHash<QString, QString>& typesByExtension()
{
    static const QHash<QString, QString> types{
        {QStringLiteral("jpg"), JPEGType},
        {QStringLiteral("jpeg"), JPEGType},
        {QStringLiteral("jpe"), JPEGType},
        {QStringLiteral("jfif"), JPEGType},
        {QStringLiteral("png"), PNGType},
        {QStringLiteral("gif"), QStringLiteral("com.compuserve.gif")},
        {QStringLiteral("tif"), QStringLiteral("public.tiff")},
        {QStringLiteral("tiff"), QStringLiteral("public.tiff")},
        {QStringLiteral("bmp"), QStringLiteral("com.microsoft.bmp")},
        {QStringLiteral("webp"), QStringLiteral("org.webmproject.webp")},
        {QStringLiteral("svg"), QStringLiteral("public.svg-image")},
    };
    return types;
}

} // namespace

std::optional<Properties> propertiesOfImageData(const QByteArray& data)
{
    if (data.isEmpty()) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead()) {
        return std::nullopt;
    }
    Properties properties;
    properties.format = reader.format().toLower();
    properties.typeIdentifier = typeIdentifierForFormat(properties.format);
    properties.size = reader.size();
    // A format can be recognised without its size being readable from the header; such data counts
    // as unusable.
    if (!properties.size.isValid()) {
        return std::nullopt;
    }
    HeaderValues header;
    if (properties.typeIdentifier == JPEGType) {
        header = jpegHeaderValues(data);
    } else if (properties.typeIdentifier == PNGType) {
        header = pngHeaderValues(data);
    }
    properties.dpiWidth = header.dpiWidth;
    properties.dpiHeight = header.dpiHeight;
    properties.colorModel = header.colorModel != ColorModel::Unknown ? header.colorModel : colorModelOfReader(reader);
    return properties;
}

QString typeIdentifierForExtension(const QString& extension)
{
    return typesByExtension().value(extension.toLower());
}

QString typeIdentifierForFormat(const QByteArray& format)
{
    const QString type = typeIdentifierForExtension(QString::fromLatin1(format));
    // A format outside the table gets a built name, so "ICO" becomes "public.ico";
    // preferredExtensionForType finds no extension for such a name.
    return type.isEmpty() ? QStringLiteral("public.") + QString::fromLatin1(format.toLower()) : type;
}

QString preferredExtensionForType(const QString& typeIdentifier)
{
    // Four extensions lead to the JPEG type, and QHash::key returns whichever it meets first, so
    // the answer is fixed here.
    if (typeIdentifier == JPEGType) {
        return QStringLiteral("jpg");
    }
    if (typeIdentifier == PNGType) {
        return QStringLiteral("png");
    }
    return typesByExtension().key(typeIdentifier);
}

} // namespace ImageSourceProperties

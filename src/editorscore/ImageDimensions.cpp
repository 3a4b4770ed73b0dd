/*
 * Turns picture bytes into a pixel size, and failures into errors. sizeFromPartialData reads only
 * the image's properties, so it can be asked again as bytes arrive. sizeFromData works on the
 * complete answer: it tries that reading first and decodes the picture only when no size comes of
 * it.
 */
#include "editorscore/ImageDimensions.h"

#include "text/ImageSourceProperties.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>

namespace ImageDimensions {

std::optional<QSize> sizeFromPartialData(const QByteArray& data)
{
    const std::optional<ImageSourceProperties::Properties> properties =
        ImageSourceProperties::propertiesOfImageData(data);
    // Properties with a width or height of zero count as no size, so a returned size has two
    // positive sides.
    if (!properties || properties->size.isEmpty()) {
        return std::nullopt;
    }
    return properties->size;
}

nvl::Result<QSize> sizeFromData(const QByteArray& data)
{
    if (data.isEmpty()) {
        return nvl::Unexpected(nvl::Error(ErrorDomain, ImageDataError,
                                          QCoreApplication::translate("Localizable", "The data could not be read.")));
    }
    if (const std::optional<QSize> size = sizeFromPartialData(data)) {
        return *size;
    }
    // A reader that cannot tell the size without decoding: the whole picture.
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The bytes choose the decoder; there is no file name here to go by.
    reader.setDecideFormatFromContent(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        return nvl::Unexpected(nvl::Error(
            ErrorDomain, ImageDataError, QCoreApplication::translate("Localizable", "The data is not a valid image.")));
    }
    return image.size();
}

std::optional<nvl::Error> errorForStatus(int status, const QString& reasonPhrase)
{
    // 400 itself is an error too: its body is the server's explanation, not the picture.
    if (status < 400) {
        return std::nullopt;
    }
    return nvl::Error(ErrorDomain, HTTPStatusError, reasonPhrase);
}

} // namespace ImageDimensions

#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

// What an image file says about itself before any pixel is decoded: its format, pixel size,
// resolution and colour model. The size comes from QImageReader; the resolution and the colour
// model, which Qt tells only after decoding (and for CMYK JPEGs not at all), are read from the
// JPEG and PNG headers, and for other formats from what Qt's reader reports.
namespace ImageSourceProperties {

enum class ColorModel { Unknown, RGB, Gray, CMYK };

struct Properties {
    // Qt's format name in lower case ("jpeg", "png", "gif", ...).
    QByteArray format;
    // The uniform type identifier of the format ("public.jpeg", "public.png", ...).
    QString typeIdentifier;
    QSize size;
    // Dots per inch, only when the file states both.
    std::optional<double> dpiWidth;
    std::optional<double> dpiHeight;
    // An indexed image counts by the model of its palette.
    ColorModel colorModel = ColorModel::Unknown;
};

// Nothing when the data cannot be opened as an image or states no size.
std::optional<Properties> propertiesOfImageData(const QByteArray& data);

inline const QString JPEGType = QStringLiteral("public.jpeg");
inline const QString PNGType = QStringLiteral("public.png");

// The type a file name extension names (any letter case); empty for an unknown extension.
QString typeIdentifierForExtension(const QString& extension);
// The type of a Qt image format name.
QString typeIdentifierForFormat(const QByteArray& format);
// The usual extension of a type: "jpg", "png", ...; empty for an unknown type.
QString preferredExtensionForType(const QString& typeIdentifier);

} // namespace ImageSourceProperties

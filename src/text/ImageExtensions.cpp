/*
 * Computes fitted sizes and paints altered copies of pictures. The resizing, tinting and badging
 * functions share one path: a transparent canvas measured in points, then a smooth draw of the
 * source over it, then their own extra step. Cropping and the rounded square work in plain pixels
 * instead. Sizes in points depend on the device pixel ratio an image carries, so the ratio has to
 * be set before a painter opens on the canvas.
 */
#include "text/ImageExtensions.h"

#include "text/TextAssets.h"
#include "text/TextLogging.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

namespace ImageExtensions {

namespace {

// A transparent canvas of the given size in points, at the given pixel ratio.
QImage canvas(const QSizeF& size, qreal devicePixelRatio)
{
    // QImage is allocated in whole pixels, so the size in points is multiplied out and rounded:
    // 10.5 points at ratio 1.5 are 15.75, hence 16 pixels.
    const QSize pixels(int(std::lround(size.width() * devicePixelRatio)),
                       int(std::lround(size.height() * devicePixelRatio)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised memory, which would show through wherever the source is
    // transparent.
    image.fill(Qt::transparent);
    return image;
}

void drawHighQuality(QPainter& painter, const QRectF& target, const QImage& image)
{
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    // The source rectangle is in the image's own pixels, so size() covers the whole picture
    // whatever its ratio, while the target is in the painter's points.
    painter.drawImage(target, image, QRectF(QPointF(0, 0), QSizeF(image.size())));
}

} // namespace

qreal mainScreenScaleFactor()
{
    // The cast also gives null for a plain QCoreApplication, which has no screens to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return 1.0;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
}

QSizeF sizeForImageWithSize(const QSizeF& size, const QSizeF& maxSize, bool allowScalingUp)
{
    const qreal width = size.width();
    const qreal height = size.height();
    qreal factor = 1.0;
    // The side that is too long sets the factor, and the other side is then checked with it. For
    // 400 x 200 into 100 x 25 the width gives 0.25, the height would still be 50, so the height
    // decides with 0.125 and the result is 50 x 25.
    if (width > maxSize.width()) {
        factor = maxSize.width() / width;
        if (height * factor > maxSize.height()) {
            factor = maxSize.height() / height;
        }
    } else if (height > maxSize.height()) {
        factor = maxSize.height() / height;
        if (width * factor > maxSize.width()) {
            factor = maxSize.width() / width;
        }
    }
    if (!allowScalingUp) {
        factor = std::min(factor, 1.0);
    }
    return QSizeF(std::floor(width * factor), std::floor(height * factor));
}

QSizeF imageSizeWithMaxSize(const QImage& image, const QSizeF& maxSize)
{
    return sizeForImageWithSize(image.deviceIndependentSize(), maxSize, true);
}

QImage resizedImageWithMaxSize(const QImage& image, const QSizeF& maxSize, qreal scaleFactor, bool allowScalingUp)
{
    if (maxSize.width() <= 0 && maxSize.height() <= 0) {
        return image;
    }
    const qreal screenFactor = mainScreenScaleFactor();
    // With scaleFactor 1 on a screen of factor 2 this is 0.5: a maximum of 200 becomes 100 points,
    // which the canvas below stores as 200 pixels.
    const qreal factor = (scaleFactor > 0 ? scaleFactor : screenFactor) / screenFactor;
    const QSizeF effectiveMaximum = maxSize * factor;
    const QSizeF size = image.deviceIndependentSize();
    if (!allowScalingUp && size.width() <= effectiveMaximum.width() && size.height() <= effectiveMaximum.height()) {
        return image;
    }
    const QSizeF newSize = sizeForImageWithSize(size, effectiveMaximum, allowScalingUp);
    // Rounding down can bring a thin side to 0, as for 1000 x 2 into 100 x 100. A maximum with one
    // zero side ends here as well, since the check at the top needs both to be zero or less.
    if (newSize.isEmpty()) {
        return image;
    }
    QImage resized = canvas(newSize, screenFactor);
    QPainter painter(&resized);
    drawHighQuality(painter, QRectF(QPointF(0, 0), newSize), image);
    return resized;
}

QImage imageCroppedToSquare(const QImage& image)
{
    return imageCroppedToSquareWithCenteredY(image, true);
}

QImage imageCroppedToSquareWithCenteredY(const QImage& image, bool centeredY)
{
    if (image.isNull()) {
        qCWarning(nvl::textLog) << "Couldn't create CG image in imageCroppedToSquareWithCenteredY";
        return image;
    }
    const int width = image.width();
    const int height = image.height();
    const int side = std::min(width, height);
    // An odd remainder is halved downwards, so the spare pixel is cut from the right or the
    // bottom.
    const int x = (width - side) / 2;
    const int y = centeredY ? (height - side) / 2 : 0;
    QImage square = image.copy(x, y, side, side);
    // The copy keeps the source's ratio; without this reset, 100 pixels cropped from an image of
    // ratio 2 would measure 50 points.
    square.setDevicePixelRatio(1.0);
    return square;
}

// An opaque colour replaces the image's own colours entirely, while a translucent one mixes with
// them.
QImage imageWithColorOverlay(const QImage& image, const QColor& color)
{
    const QSizeF size = image.deviceIndependentSize();
    QImage tinted = canvas(size, image.devicePixelRatio());
    QPainter painter(&tinted);
    drawHighQuality(painter, QRectF(QPointF(0, 0), size), image);
    // Source-atop keeps the destination's alpha: the colour lands only where the image has pixels.
    painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    painter.fillRect(QRectF(QPointF(0, 0), size), color);
    painter.end();
    return tinted;
}

QImage iconWithAliasBadge(const QImage& image)
{
    const QSizeF size = image.deviceIndependentSize();
    QImage badged = canvas(size, image.devicePixelRatio());
    QPainter painter(&badged);
    const QRectF area(QPointF(0, 0), size);
    drawHighQuality(painter, area, image);
    const QImage badge = nvl::TextAssets::namedImage(QStringLiteral("AliasBadgeIcon"));
    if (badge.isNull()) {
        qCWarning(nvl::textLog) << "The alias badge picture is missing from the resources";
    } else {
        // The badge is stretched over the whole icon area, so its picture must hold the empty
        // space around the mark itself. If it is missing, the result is a plain copy of the icon.
        drawHighQuality(painter, area, badge);
    }
    painter.end();
    return badged;
}

// The side counts pixels and the result has ratio 1. The picture is stretched to the square, so
// one of other proportions is distorted.
QImage roundedSquare(const QImage& picture, int side, qreal cornerRadius, bool onWhite)
{
    QImage square(side, side, QImage::Format_ARGB32_Premultiplied);
    square.fill(Qt::transparent);
    QPainter painter(&square);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, side, side), cornerRadius, cornerRadius);
    if (onWhite) {
        painter.fillPath(path, Qt::white);
        // Source-atop uses the white shape's alpha as the mask, so the picture takes over its
        // smoothed corners and no clip is needed.
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
    } else {
        painter.setClipPath(path);
    }
    painter.drawImage(QRect(0, 0, side, side), picture);
    painter.end();
    return square;
}

} // namespace ImageExtensions

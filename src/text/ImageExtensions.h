#pragma once

#include <QColor>
#include <QImage>
#include <QSizeF>

// Small picture operations on QImage: fitting a size into a maximum, redrawing smaller, cropping to a
// square, tinting and badging an icon. Sizes are in points (device-independent pixels); every operation
// answers a new image, or the given one where documented, and never changes its argument.
namespace ImageExtensions {

// The size scaled down by one factor so that it fits the maximum, each side rounded down to a whole
// number. A size within the maximum comes back unchanged (as whole numbers); the factor never exceeds 1.
QSizeF sizeForImageWithSize(const QSizeF& size, const QSizeF& maxSize, bool allowScalingUp);
// The image's own size fitted into the maximum.
QSizeF imageSizeWithMaxSize(const QImage& image, const QSizeF& maxSize);

// The image redrawn at its size fitted into the maximum. The maximum is in points of a screen of the
// given scale factor (0: the primary screen's); on a screen of another factor it is scaled by
// scaleFactor / screen factor, so passing 1 makes the maximum a pixel size. Answers the image itself for a
// maximum of zero size, for an image already within the maximum (unless allowScalingUp), or when the fitted
// size is empty.
QImage resizedImageWithMaxSize(const QImage& image, const QSizeF& maxSize, qreal scaleFactor = 0,
                               bool allowScalingUp = false);

// The largest centred square of the image's pixels; with centeredY false the square starts at the top.
// The result's size in points equals its pixel size. A null image is answered as it is.
QImage imageCroppedToSquare(const QImage& image);
QImage imageCroppedToSquareWithCenteredY(const QImage& image, bool centeredY);

// The image's opaque pixels filled with the colour, keeping their transparency.
QImage imageWithColorOverlay(const QImage& image, const QColor& color);

// The image with the "AliasBadgeIcon" picture drawn over it at the same size.
QImage iconWithAliasBadge(const QImage& image);

// The backing scale factor of the primary screen; 1 without a GUI application.
qreal mainScreenScaleFactor();

// The picture scaled into a square with rounded corners; on white, it is drawn over a white square
// (so that transparent parts show white).
QImage roundedSquare(const QImage& picture, int side, qreal cornerRadius, bool onWhite);

} // namespace ImageExtensions

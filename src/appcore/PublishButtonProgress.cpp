/*
 * Lays out the progress bar within the button's bounds and turns a fraction into a filled width.
 */
#include "appcore/PublishButtonProgress.h"

#include <algorithm>
#include <cmath>

namespace PublishButtonProgress {

QRectF trackRect(const QRectF& bounds)
{
    if (bounds.isEmpty()) {
        return {};
    }
    return {bounds.x() + HorizontalInset, bounds.y() + bounds.height() - DistanceFromBottom,
            std::max(0.0, bounds.width() - 2 * HorizontalInset), TrackHeight};
}

double filledWidth(double fraction, double trackWidth)
{
    // Written as a negation so that a NaN fraction gives 0 too.
    if (!(fraction > 0.0) || trackWidth <= 0.0) {
        return 0.0;
    }
    const double width = std::ceil(std::min(fraction, 1.0) * trackWidth);
    // Rounding up can pass a fractional track: 50.5 becomes 51 and is cut back.
    return width >= 1.0 ? std::min(width, trackWidth) : 0.0;
}

} // namespace PublishButtonProgress

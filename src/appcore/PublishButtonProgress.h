#pragma once

#include <QRectF>

// The thin bar the toolbar's Publish button draws under its image while the selected feed
// publishes: a rounded track near the bottom of the button, filled from the left with the part
// done.
namespace PublishButtonProgress {

inline constexpr double HorizontalInset = 5.0;
inline constexpr double DistanceFromBottom = 14.0;
inline constexpr double TrackHeight = 6.0;
inline constexpr double CornerRadius = 3.0;

// In the button's coordinates; an empty rectangle for an empty button.
QRectF trackRect(const QRectF& bounds);
// The filled part's width: none for a fraction of 0 or less, at least one point for any positive
// fraction (rounded up), the whole track from 1 on.
double filledWidth(double fraction, double trackWidth);

} // namespace PublishButtonProgress

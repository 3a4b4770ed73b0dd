/*
 * Works out how tall a self-sizing editor must be from its text, insets, font and scroll area, and
 * keeps a running sum of block heights. intrinsicHeight starts from the text, adds either
 * overscroll or fill, and enforces one line's height last; fill is not considered while overscroll
 * is on.
 */
#include "editorscore/EditorTextViewHeight.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace EditorTextViewHeight {

double intrinsicHeight(const Inputs& inputs)
{
    double height = std::max(inputs.minimumHeight, inputs.textHeight) + 2 * inputs.insetHeight;
    const QRectF scrollFrame = inputs.hasScrollView ? inputs.scrollViewFrame : QRectF();
    if (inputs.useOverscroll) {
        const double bottom = inputs.frameInScrollView.y() + inputs.frameInScrollView.height();
        const double half = scrollFrame.y() + 0.5 * scrollFrame.height();
        if (bottom > half) {
            height += std::floor(half);
        }
    } else if (inputs.fillRemainingHeight && inputs.hasScrollView) {
        height += inputs.verticalLineScroll;
        // Only the gap is added: in an area 500 high, an editor whose top is at 100 and whose
        // height so far is 150 gets 250 more.
        height += std::max(0.0, scrollFrame.height() - (inputs.topInContent + height));
    }
    const double oneLine = inputs.insetHeight + inputs.fontPointSize + inputs.ascender + inputs.descender;
    return std::max(height, oneLine);
}

double pageUpOrigin(double visibleTop, double visibleHeight, double verticalLineScroll)
{
    return std::max(0.0, visibleTop - (visibleHeight - verticalLineScroll));
}

void BlockHeights::replace(qsizetype first, qsizetype removed, const QList<double>& heights)
{
    first = std::clamp<qsizetype>(first, 0, m_heights.size());
    // Clamped after first, because the limit is what remains behind it; the loop below then stays
    // inside the list.
    removed = std::clamp<qsizetype>(removed, 0, m_heights.size() - first);
    for (qsizetype index = first; index < first + removed; ++index) {
        m_total -= m_heights.at(index);
    }
    m_heights.remove(first, removed);
    m_heights.insert(first, heights.size(), 0.0);
    for (qsizetype index = 0; index < heights.size(); ++index) {
        m_heights[first + index] = heights.at(index);
        m_total += heights.at(index);
    }
}

void BlockHeights::reset(const QList<double>& heights)
{
    m_heights = heights;
    m_total = std::accumulate(heights.cbegin(), heights.cend(), 0.0);
}

} // namespace EditorTextViewHeight

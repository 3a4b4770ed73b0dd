/*
 * Computes the geometry of a centred column: its span in a view, the edge handle under a position,
 * and the width a drag produces. Drag holds the state of one gesture and recentres its column
 * after each accepted step. The margin toggle and the full-screen state decide separately whether
 * the width is constrained.
 */
#include "itemeditorcore/ItemEditorColumn.h"

#include <QtGlobal>

#include <cmath>

namespace ItemEditorColumn {

double recommendedMaxWidth(double viewWidth)
{
    return qMin(RecommendedMaximum, viewWidth - WindowAllowance);
}

Span columnSpan(double viewWidth, double maxWidth)
{
    // A view narrower than both insets gives a width of 0, not a negative one.
    const double width = qMax(0.0, qMin(maxWidth, viewWidth - 2 * ColumnInset));
    return {(viewWidth - width) * 0.5, width};
}

Handle handleAt(double x, const Span& column)
{
    // The handles lie outside the column: column.x itself belongs to neither, while right() is
    // already on the trailing one.
    if (x >= column.x - HandleWidth && x < column.x) {
        return Handle::Leading;
    }
    if (x >= column.right() && x < column.right() + HandleWidth) {
        return Handle::Trailing;
    }
    return Handle::None;
}

double draggedWidth(Handle handle, double viewWidth, const Span& column, double delta)
{
    if (handle == Handle::Leading) {
        // Both margins move together, so the width changes by twice the travel: in a view of 1000
        // with column.x at 200, a delta of 10 gives 1000 - 2 * 210 = 580.
        return viewWidth - 2 * std::floor(column.x + delta);
    }
    return viewWidth - 2 * (viewWidth - std::floor(column.right() + delta));
}

Drag::Drag(Handle handle, double viewWidth, const Span& column, double maxWidth, double minimum, double maximum)
    : m_handle(handle), m_viewWidth(viewWidth), m_column(column), m_maxWidth(maxWidth), m_minimum(minimum),
      m_maximum(maximum)
{
}

bool Drag::moveBy(double delta)
{
    if (m_handle == Handle::None) {
        return false;
    }
    // The delta counts from the last accepted column, not from the start of the drag.
    const double width = draggedWidth(m_handle, m_viewWidth, m_column, delta);
    // Past a limit the step is dropped: the column stays at the last width allowed.
    if (width < m_minimum || width > m_maximum || width == m_maxWidth) {
        return false;
    }
    m_maxWidth = width;
    m_column = {(m_viewWidth - width) * 0.5, width};
    m_changed = true;
    return true;
}

Toggle toggleMargins(bool constraining, double storedWidth, double recommendedWidth)
{
    if (constraining) {
        return {false, 0};
    }
    // A stored width below 1 counts as unset.
    const double width = storedWidth < 1 ? recommendedWidth : storedWidth;
    return {true, width};
}

void FullScreen::enter()
{
    if (automaticallyConstrain && !constraining) {
        constraining = true;
        // Remembers that entering switched the constraint on, so leaving keeps one that was on
        // before.
        stopConstrainingWhenExiting = true;
    }
}

void FullScreen::exit()
{
    if (stopConstrainingWhenExiting) {
        constraining = false;
        stopConstrainingWhenExiting = false;
    }
}

} // namespace ItemEditorColumn

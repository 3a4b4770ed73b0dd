/*
 * Paints a two-pixel line split into a completed and a remaining part, and repaints when the
 * fraction or the background changes.
 */
#include "preview/NVLMinimalProgressIndicator.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

NVLMinimalProgressIndicator::NVLMinimalProgressIndicator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(2);
}

void NVLMinimalProgressIndicator::setCompleted(double completed)
{
    // Out-of-range values are clamped before the comparison, so going from 1.0 to 1.2 causes no
    // repaint.
    completed = std::clamp(completed, 0.0, 1.0);
    if (completed != m_completed) {
        m_completed = completed;
        update();
    }
}

void NVLMinimalProgressIndicator::setBackgroundColor(const QColor& colour)
{
    m_background = colour;
    update();
}

void NVLMinimalProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int split = int(std::floor(m_completed * width()));
    QRect done(0, 0, split, height());
    QRect rest(split, 0, width() - split, height());
    // Right to left swaps the two parts: at width 200 and 0.25 completed, the 50-pixel done part
    // moves to x 150 and the rest starts at 0.
    if (layoutDirection() == Qt::RightToLeft) {
        done.moveLeft(width() - split);
        rest.moveLeft(0);
    }
    painter.fillRect(done, palette().color(QPalette::Highlight));
    painter.fillRect(rest, m_background);
}

/*
 * Places one content widget across the full width or in a column whose edges can be dragged.
 * column() works out the span from the view's width, the stored maximum and the width the rows
 * need; layoutContent applies it, and the mouse handlers find the handles from it. A drag lives in
 * m_drag from press to release: each move updates the maximum and lays out again, and the handler
 * hears of the result only at the release.
 */
#include "itemeditor/NVLItemEditorView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

using namespace ItemEditorColumn;

NVLItemEditorView::NVLItemEditorView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("itemEditorView"));
    // The handles follow the mouse without a button held, to show the resize cursor.
    setMouseTracking(true);
}

void NVLItemEditorView::setContentView(QWidget* view)
{
    if (view == m_contentView) {
        return;
    }
    QWidget* old = m_contentView;
    m_contentView = view;
    if (view) {
        // setParent hides a widget and resets its window flags, so it is left out for a view that
        // was shown here before and is still a child.
        if (view->parentWidget() != this) {
            view->setParent(this);
        }
        // A row that shows or grows may need a wider column.
        if (auto* area = qobject_cast<QScrollArea*>(view); area && area->widget()) {
            // Installing the same filter again does not add a second one, so switching back and
            // forth between views is harmless.
            area->widget()->installEventFilter(this);
        }
        layoutContent();
        view->show();
    }
    if (old) {
        old->hide();
    }
}

double NVLItemEditorView::recommendedMaxWidth() const
{
    return ItemEditorColumn::recommendedMaxWidth(width());
}

// When the column is turned off the width passed in is ignored, and the last one stays in
// maxWidth().
void NVLItemEditorView::constrainContentView(bool constrain, double maxWidth)
{
    m_fullScreen.constraining = constrain;
    if (constrain) {
        m_maxWidth = maxWidth;
    }
    layoutContent();
    update();
}

void NVLItemEditorView::windowFullScreenChanged(bool fullScreen)
{
    const bool before = m_fullScreen.constraining;
    if (fullScreen) {
        m_fullScreen.enter();
    } else {
        m_fullScreen.exit();
    }
    // Entering or leaving full screen need not change the column, so layout and repaint happen
    // only if the flag really flipped.
    if (before != m_fullScreen.constraining) {
        layoutContent();
        update();
    }
}

Span NVLItemEditorView::column() const
{
    if (!m_fullScreen.constraining) {
        return {0, double(width())};
    }
    // Never narrower than the rows need: a control cut off at the column's edge cannot be used.
    return columnSpan(width(), qMax(m_maxWidth, fittingWidth()));
}

// The single place that sets the content's geometry. The casts drop fractions, which keeps the
// edges on whole pixels.
void NVLItemEditorView::layoutContent()
{
    if (!m_contentView) {
        return;
    }
    const Span span = column();
    m_contentView->setGeometry(int(span.x), 0, int(span.width), height());
}

bool NVLItemEditorView::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request means the form's size needs may have changed. Only the column depends on
    // them, as the full-width span is just the view's width. The event itself is passed on.
    if (event->type() == QEvent::LayoutRequest && m_fullScreen.constraining) {
        layoutContent();
    }
    return QWidget::eventFilter(watched, event);
}

void NVLItemEditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContent();
}

// Content that fills the view leaves no margin, so there is neither a line to draw nor an edge to
// drag.
bool NVLItemEditorView::hasHandles() const
{
    return m_fullScreen.constraining && m_contentView && m_contentView->width() < width();
}

void NVLItemEditorView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!hasHandles()) {
        return;
    }
    QPainter painter(this);
    const QColor separator = palette().color(QPalette::Mid);
    const QRect content = m_contentView->geometry();
    // The lines lie just outside the content, which would cover them otherwise: for content at 200
    // with a width of 600 they are at 199 and 800.
    painter.fillRect(QRect(content.x() - 1, 0, 1, height()), separator);
    painter.fillRect(QRect(content.x() + content.width(), 0, 1, height()), separator);
}

double NVLItemEditorView::fittingWidth() const
{
    auto* area = qobject_cast<QScrollArea*>(m_contentView);
    if (!area || !area->widget()) {
        // A widget with neither a layout nor a hint of its own reports -1 here; both callers take
        // the larger of this and another width.
        return m_contentView ? m_contentView->minimumSizeHint().width() : 0;
    }
    const QScrollBar* bar = area->verticalScrollBar();
    // For a form that needs 500, a frame of 1 and a visible scroll bar of 14, this gives 500 + 2 +
    // 14 = 516.
    return area->widget()->minimumSizeHint().width() + 2 * area->frameWidth() +
           (bar && bar->isVisible() ? bar->width() : 0);
}

// The lower limit for a drag. A window without a minimum width makes the second value negative or
// zero at most, and the rows' need decides.
double NVLItemEditorView::minimumColumnWidth() const
{
    const double fitting = fittingWidth();
    const double window = this->window() ? this->window()->minimumWidth() - WindowAllowance : 0;
    return qMax(fitting, window);
}

void NVLItemEditorView::mousePressEvent(QMouseEvent* event)
{
    const Handle handle =
        hasHandles() && event->button() == Qt::LeftButton ? handleAt(event->position().x(), column()) : Handle::None;
    if (handle == Handle::None) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Width, column and limits are measured once, at the press, and hold for the whole drag.
    m_drag.emplace(handle, width(), column(), m_maxWidth, minimumColumnWidth(), width() - WindowAllowance);
    m_lastDragX = event->position().x();
    event->accept();
}

void NVLItemEditorView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_drag) {
        // Qt has no one-way resize cursors: both handles show the horizontal one.
        const bool overHandle = hasHandles() && handleAt(event->position().x(), column()) != Handle::None;
        if (overHandle) {
            setCursor(Qt::SizeHorCursor);
        } else {
            unsetCursor();
        }
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The distance since the previous event, not since the press: positions 300, 304 and 309 give
    // 4 and then 5. The last position moves on even if moveBy reports no change, so no distance is
    // passed twice.
    const double delta = event->position().x() - m_lastDragX;
    m_lastDragX = event->position().x();
    if (m_drag->moveBy(delta)) {
        m_maxWidth = m_drag->maxWidth();
        layoutContent();
        update();
    }
    event->accept();
}

void NVLItemEditorView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_drag) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Read before the reset, which destroys the drag. A press and release without a change of
    // width does not call the handler.
    const bool changed = m_drag->changed();
    m_drag.reset();
    if (changed && m_maxWidthChanged) {
        m_maxWidthChanged(m_maxWidth);
    }
    event->accept();
}

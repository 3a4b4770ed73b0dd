/*
 * Shows a short text in a bottom corner of a view, fading it in and out and getting out of the way
 * when the pointer reaches it. Text changes and pointer moves both end in updateStatusField, which
 * turns the text and m_pointerInside into one wanted state and animates towards it. place must run
 * first after a text change, as it moves the label and so may change m_pointerInside.
 */
#include "preview/NVLWebViewStatusController.h"

#include <QEnterEvent>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPropertyAnimation>

namespace {

constexpr int Inset = 10;

} // namespace

NVLWebViewStatusController::NVLWebViewStatusController(QWidget* view)
    : QLabel(view), m_view(view), m_opacity(new QGraphicsOpacityEffect(this)),
      m_fade(new QPropertyAnimation(m_opacity, "opacity", this))
{
    setObjectName(QStringLiteral("webStatus"));
    // Keeps an address that contains markup characters from being read as rich text.
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setMargin(4);
    setStyleSheet(QStringLiteral("QLabel#webStatus { background: palette(window); color: palette(window-text); "
                                 "border: 1px solid palette(mid); border-radius: 3px; }"));
    setMouseTracking(true);
    m_opacity->setOpacity(0.0);
    setGraphicsEffect(m_opacity);
    m_fade->setDuration(150);
    connect(m_fade, &QPropertyAnimation::finished, this, [this] {
        // Also reached after a fade-in, where the opacity is 1 and the label stays.
        if (m_opacity->opacity() == 0.0) {
            hide();
        }
    });
    view->installEventFilter(this);
    hide();
}

void NVLWebViewStatusController::setStatusText(const QString& text)
{
    // Compares with the full text, since the label itself may hold a shortened one.
    if (text == m_statusText) {
        return;
    }
    m_statusText = text;
    setText(text);
    place();
    updateStatusField();
}

void NVLWebViewStatusController::pointerMoved(const QPoint& position)
{
    m_pointer = position;
    const bool inside = geometry().contains(position);
    if (inside != m_pointerInside) {
        m_pointerInside = inside;
        updateStatusField();
    }
}

void NVLWebViewStatusController::updateStatusField()
{
    const bool visible = !m_statusText.isEmpty() && !m_pointerInside;
    // Nothing to do when the wanted state is reached or a fade towards it is running.
    if (visible == m_showing && (m_fade->state() == QAbstractAnimation::Running || isVisible() == visible)) {
        return;
    }
    m_showing = visible;
    if (visible) {
        show();
        raise();
    }
    m_fade->stop();
    // Starts from the current opacity, so a fade reversed at 0.4 goes on from 0.4 without a jump.
    m_fade->setStartValue(m_opacity->opacity());
    m_fade->setEndValue(visible ? 1.0 : 0.0);
    m_fade->start();
}

void NVLWebViewStatusController::place()
{
    // In a view 300 wide the label may take 280, of which the text gets 280 - 8 - 4 = 268. The
    // lower bound covers a view narrower than both insets.
    const int maximum = std::max(0, m_view->width() - 2 * Inset);
    setMaximumWidth(maximum);
    const QString elided = fontMetrics().elidedText(m_statusText, Qt::ElideMiddle, maximum - 2 * margin() - 4);
    setText(elided);
    adjustSize();
    move(layoutDirection() == Qt::RightToLeft ? m_view->width() - Inset - width() : Inset,
         m_view->height() - Inset - height());
    if (m_pointer.x() >= 0) {
        m_pointerInside = geometry().contains(m_pointer);
    }
}

bool NVLWebViewStatusController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Resize) {
        // The position depends on the view's size, so it is worked out again on each resize.
        place();
    }
    return QLabel::eventFilter(watched, event);
}

void NVLWebViewStatusController::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    // Over the label the widget below gets no moves, so the label reports the pointer itself, in
    // the view's coordinates.
    pointerMoved(mapToParent(event->position().toPoint()));
}

/*
 * Turns a plain label into a link by following the pointer. The enter, move and leave handlers
 * compare its position with textRect and pass the result to setLinkLook, which alone changes font,
 * colour and cursor. A left-button release hands the address to the shared opener.
 */
#include "editors/NVLLinkTextField.h"

#include "widgets/ExternalURL.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QStyle>

NVLLinkTextField::NVLLinkTextField(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    // Without tracking, move events arrive only while a button is held, and the look would not
    // follow the pointer.
    setMouseTracking(true);
}

void NVLLinkTextField::setLinkURL(const QUrl& url)
{
    m_linkURL = url;
    if (m_linkURL.isEmpty()) {
        setLinkLook(false);
    }
}

// Text 60 pixels wide, right-aligned in contents 200 pixels wide, gives a rectangle starting at
// 140; longer text is cut to the contents.
QRect NVLLinkTextField::textRect() const
{
    const QRect contents = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetrics metrics(font());
    const int width = std::min(metrics.horizontalAdvance(text()), contents.width());
    return QStyle::alignedRect(layoutDirection(), QStyle::visualAlignment(layoutDirection(), alignment()),
                               QSize(width, std::min(metrics.height(), contents.height())), contents);
}

void NVLLinkTextField::setLinkLook(bool on)
{
    on = on && !m_linkURL.isEmpty();
    // Moves call this constantly; the font and cursor are touched only on a change.
    if (on == m_linkLook) {
        return;
    }
    m_linkLook = on;
    QFont look = font();
    look.setUnderline(on);
    setFont(look);
    setForegroundRole(on ? QPalette::Link : QPalette::WindowText);
    if (on) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void NVLLinkTextField::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    if (textRect().contains(event->position().toPoint())) {
        setLinkLook(true);
    }
    Q_EMIT mouseDidEnter(this);
}

void NVLLinkTextField::mouseMoveEvent(QMouseEvent* event)
{
    QLabel::mouseMoveEvent(event);
    if (textRect().contains(event->position().toPoint())) {
        setLinkLook(true);
    } else {
        Q_EMIT mouseDidExit(this);
        setLinkLook(false);
    }
}

void NVLLinkTextField::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    setLinkLook(false);
    Q_EMIT mouseDidExit(this);
}

void NVLLinkTextField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || m_linkURL.isEmpty()) {
        QLabel::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    ExternalURL::open(m_linkURL, window());
}

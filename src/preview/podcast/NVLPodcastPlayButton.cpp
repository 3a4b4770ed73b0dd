/*
 * Draws the whole button itself instead of leaving it to the style: a tinted rounded rectangle,
 * then the icon and title, then the focus frame. The tint is the palette's highlight colour until
 * setContentTintColor gives another and asks for a repaint. sizeHint adds the room that the gap
 * between icon and title takes.
 */
#include "preview/podcast/NVLPodcastPlayButton.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>

NVLPodcastPlayButton::NVLPodcastPlayButton(QWidget* parent) : QPushButton(parent), m_tint(palette().highlight().color())
{
    setCursor(Qt::PointingHandCursor);
}

void NVLPodcastPlayButton::setContentTintColor(const QColor& color)
{
    m_tint = color;
    update();
}

QSize NVLPodcastPlayButton::sizeHint() const
{
    const QSize standard = QPushButton::sizeHint();
    if (standard.width() <= 0) {
        return standard;
    }
    // The extra width follows the button's present height: at 40 pixels high it is int(20 + 3) =
    // 23.
    return {standard.width() + int(0.5 * height() + 3.0), standard.height()};
}

void NVLPodcastPlayButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_tint;
    if (isDown()) {
        fill = fill.darker(120);
    } else if (!isEnabled()) {
        fill.setAlphaF(0.5);
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 3.0, 3.0);
    painter.fillPath(path, fill);
    const QFontMetrics metrics(font());
    const QSize iconSize = icon().isNull() ? QSize() : this->iconSize();
    const int gap = iconSize.isEmpty() ? 0 : 3;
    const int textWidth = metrics.horizontalAdvance(text());
    const int contentWidth = iconSize.width() + gap + textWidth;
    // Icon, gap and title are centred as one block: in a width of 120, 16 + 3 + 41 = 60 puts the
    // icon at 30 and the title at 49.
    int x = (width() - contentWidth) / 2;
    if (!iconSize.isEmpty()) {
        const QRect iconRect(x, (height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
        icon().paint(&painter, iconRect);
        x += iconSize.width() + gap;
    }
    painter.setPen(Qt::white);
    painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

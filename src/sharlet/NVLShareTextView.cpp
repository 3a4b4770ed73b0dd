#include "sharlet/NVLShareTextView.h"

#include <QPainter>

#include <cmath>

NVLShareTextView::NVLShareTextView(QWidget* parent) : QPlainTextEdit(parent)
{
    // The text keeps 10 px from the sides and 5 px from top and bottom.
    setViewportMargins(10, 5, 10, 5);
    // The margins are part of the field: they take the text's background.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    setAccessibleName(tr("Description"));
    setTabChangesFocus(true);
}

void NVLShareTextView::paintEvent(QPaintEvent* event)
{
    QPlainTextEdit::paintEvent(event);
    if (!document()->isEmpty()) {
        return;
    }
    // Centred across, its bottom on the middle line.
    const QString placeholder = tr("Description");
    QPainter painter(viewport());
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QSize size = painter.fontMetrics().size(Qt::TextSingleLine, placeholder);
    const QRectF bounds = viewport()->rect();
    const QPointF origin(std::floor(bounds.center().x() - size.width() / 2.0),
                         std::floor(bounds.center().y() - size.height()));
    painter.drawText(QRectF(origin, QSizeF(size)), Qt::TextSingleLine, placeholder);
}

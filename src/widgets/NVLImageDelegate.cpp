/*
 * Paints items with smooth pixmap scaling, then restores the painter's own hint, since the view
 * reuses that painter for other items.
 */
#include "widgets/NVLImageDelegate.h"

#include <QPainter>

void NVLImageDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    QStyledItemDelegate::paint(painter, option, index);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

#pragma once

#include <QStyledItemDelegate>

// A cell that draws its image scaled smoothly (artwork in lists and grids).
class NVLImageDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

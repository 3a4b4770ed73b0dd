#pragma once

#include <QStyledItemDelegate>

// Draws the sidebar's rows: a feed's icon and name with its unpublished-items badge, the clock of
// scheduled publishing and the mark of validation errors; a folder's icon and name.
class SidebarRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    // Where the badges stand in a row, so that the name leaves room for them.
    static int badgesWidth(const QStyleOptionViewItem& option, const QModelIndex& index);
};

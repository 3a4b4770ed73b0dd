#pragma once

#include <QStyledItemDelegate>

// Draws the sidebar's rows: a feed's icon and name with, from the right, its unpublished-items
// badge, the clock of scheduled publishing, the error button, the sharing badge and the progress
// of a running publish; a folder's icon and name. The count badge takes no clicks (a click selects
// the row); the error button opens the feed's error popover, the progress ring the publish's
// progress popover and the sharing badge the feed's sharing.
class SidebarRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Where the marks of a row stand; empty rectangles for marks the row does not show.
    struct Layout {
        QRect count;
        QRect scheduled;
        QRect error;
        QRect sharing;
        QRect progress;
        int left = 0; // the name ends here
    };
    static Layout layout(const QStyleOptionViewItem& option, const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

Q_SIGNALS:
    void errorButtonClicked(const QModelIndex& index, const QRect& buttonRect);
    void progressClicked(const QModelIndex& index, const QRect& ringRect);
    void sharingButtonClicked(const QModelIndex& index, const QRect& badgeRect);
};

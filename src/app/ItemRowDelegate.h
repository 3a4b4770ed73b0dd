#pragma once

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QStyledItemDelegate>

// Draws the items list's rows: an item's status mark, title (up to three lines), summary, date or
// episode label, scheduled time, the draft badge and the error button; a header row's season
// title. The draft badge takes no clicks (a click selects the row); the error button opens the
// item's error popover.
class ItemRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where the row's error button stands.
    static QRect errorButtonRect(const QStyleOptionViewItem& option);

Q_SIGNALS:
    void errorButtonClicked(const QModelIndex& index, const QRect& buttonRect);

private:
    static constexpr qsizetype MaxCachedTexts = 1024;

    const QIcon& icon(const QString& name) const;
    const QStringList& lines(const QString& text, const QFont& font, int width, int maxLines) const;
    int drawLines(QPainter* painter, const QString& text, const QFont& font, const QRect& rect, int maxLines) const;

    // The heights of the two kinds of row for the font they were measured in: a long list asks
    // every row's size at each layout, and font metrics made per row cost most of that layout.
    struct RowHeights {
        QFont font;
        int item = 0;
        int header = 0;
        bool measured = false;
    };
    const RowHeights& rowHeights(const QStyleOptionViewItem& option) const;

    mutable RowHeights m_rowHeights;
    mutable QHash<QString, QIcon> m_icons;
    mutable QHash<QString, QStringList> m_lines;
};

#include "app/SidebarRowDelegate.h"

#include "app/SidebarOutlineModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace {

int padding(const QFontMetrics& metrics)
{
    return metrics.averageCharWidth();
}

QRect badgeRect(const QStyleOptionViewItem& option, const QString& text, int right)
{
    const QFontMetrics metrics(option.font);
    const int height = metrics.height() + 2;
    const int width = qMax(height, metrics.horizontalAdvance(text) + metrics.averageCharWidth() * 2);
    return QRect(right - width, option.rect.center().y() - height / 2 + 1, width, height);
}

} // namespace

int SidebarRowDelegate::badgesWidth(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QFontMetrics metrics(option.font);
    int width = 0;
    const QString count = index.data(SidebarOutlineModel::UnpublishedCountRole).toString();
    if (!count.isEmpty()) {
        width += badgeRect(option, count, 0).width() + padding(metrics);
    }
    if (index.data(SidebarOutlineModel::ScheduledRole).toBool()) {
        width += metrics.height() + padding(metrics);
    }
    if (index.data(SidebarOutlineModel::HasErrorsRole).toBool()) {
        width += metrics.height() + padding(metrics);
    }
    return width;
}

void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem text = option;
    initStyleOption(&text, index);
    const int badges = badgesWidth(option, index);
    // The name gives way to the badges on the right.
    text.rect.setRight(text.rect.right() - badges);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    text.backgroundBrush = Qt::NoBrush;
    text.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, option.widget);

    const QFontMetrics metrics(option.font);
    const bool selected = option.state & QStyle::State_Selected;
    int right = option.rect.right() - padding(metrics);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QString count = index.data(SidebarOutlineModel::UnpublishedCountRole).toString();
    if (!count.isEmpty()) {
        const QRect rect = badgeRect(option, count, right);
        QPainterPath pill;
        pill.addRoundedRect(rect, rect.height() / 2.0, rect.height() / 2.0);
        const QPalette& palette = option.palette;
        painter->fillPath(pill, selected ? palette.highlightedText().color() : palette.mid().color());
        painter->setPen(selected ? palette.highlight().color() : palette.base().color());
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(rect, Qt::AlignCenter, count);
        right = rect.left() - padding(metrics);
    }
    const int side = metrics.height();
    const QRect markRect(right - side, option.rect.center().y() - side / 2, side, side);
    if (index.data(SidebarOutlineModel::ScheduledRole).toBool()) {
        const QIcon clock(QStringLiteral(":/icons/PublishingScheduled.svg"));
        clock.paint(painter, markRect);
        right = markRect.left() - padding(metrics);
    }
    if (index.data(SidebarOutlineModel::HasErrorsRole).toBool()) {
        const QRect errorRect(right - side, markRect.top(), side, side);
        const QIcon error(QStringLiteral(":/icons/ItemError.svg"));
        error.paint(painter, errorRect);
    }
    painter->restore();
}

QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    size.setHeight(qMax(size.height(), metrics.height() * 2));
    return size;
}

void SidebarRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

/*
 * Paints sidebar rows with status marks at the right end and turns clicks on some of those marks
 * into signals. The static layout function computes the marks' rectangles from the row's option
 * and the model's roles; paint draws into them and editorEvent tests the mouse position against
 * them. Because both use the same calculation, what is drawn and what can be clicked stay aligned,
 * and a change to the geometry belongs in layout. No rectangles are stored between calls.
 */
#include "app/SidebarRowDelegate.h"

#include "appcore/SidebarOutlineModel.h"
#include "appcore/SidebarRowValues.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {

int padding(const QFontMetrics& metrics)
{
    return metrics.averageCharWidth();
}

// Right is the edge the badge ends at. The width is at least the height, so short text does not
// make the pill narrower than it is tall. With a font height of 16, an average character width of
// 7 and text 16 pixels wide, the badge is 18 high and 30 wide, and for right = 200 it starts at x
// = 170.
QRect badgeRect(const QStyleOptionViewItem& option, const QString& text, int right)
{
    const QFontMetrics metrics(option.font);
    const int height = metrics.height() + 2;
    const int width = qMax(height, metrics.horizontalAdvance(text) + metrics.averageCharWidth() * 2);
    return QRect(right - width, option.rect.center().y() - height / 2 + 1, width, height);
}

// A ring that fills clockwise with the fraction; an unknown size shows a quarter arc.
void paintProgress(QPainter* painter, const QRect& rect, double fraction, const QPalette& palette, bool selected)
{
    const QRectF ring = QRectF(rect).adjusted(1.5, 1.5, -1.5, -1.5);
    const QColor track = selected ? palette.highlightedText().color() : palette.mid().color();
    const QColor fill = selected ? palette.highlightedText().color() : palette.highlight().color();
    painter->setPen(QPen(track, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(ring);
    // A negative fraction stands for an unknown size. drawArc counts in sixteenths of a degree
    // from three o'clock, so this starts at twelve o'clock and runs 90 degrees clockwise.
    if (fraction < 0) {
        painter->setPen(QPen(fill, 2, Qt::SolidLine, Qt::RoundCap));
        painter->drawArc(ring, 90 * 16, -90 * 16);
        return;
    }
    QPainterPath pie;
    pie.moveTo(ring.center());
    // QPainterPath takes whole degrees, unlike drawArc, and a negative sweep is clockwise: a
    // fraction of 0.25 sweeps -90 degrees and fills the sector from twelve to three o'clock.
    pie.arcTo(ring, 90, -360 * fraction);
    pie.closeSubpath();
    painter->fillPath(pie, fill);
}

} // namespace

// Works from the right edge leftwards, so the order of the steps below is the order of the marks
// on screen. A mark that is not shown takes no space and its neighbours close up.
SidebarRowDelegate::Layout SidebarRowDelegate::layout(const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QFontMetrics metrics(option.font);
    const int side = metrics.height();
    Layout layout;
    int right = option.rect.right() - padding(metrics);
    // Places a mark and moves the free edge past it. With right = 200, a side of 16 and a padding
    // of 7, the mark starts at x = 184 and the next one ends at 177.
    const auto place = [&](QRect& rect, bool shown, int width) {
        if (shown) {
            rect = QRect(right - width, option.rect.center().y() - side / 2, width, side);
            right = rect.left() - padding(metrics);
        }
    };
    // The count is placed apart from the others because its width depends on its text; an empty
    // string means no badge.
    const QString count = index.data(SidebarOutlineModel::UnpublishedCountRole).toString();
    if (!count.isEmpty()) {
        layout.count = badgeRect(option, count, right);
        right = layout.count.left() - padding(metrics);
    }
    place(layout.scheduled, index.data(SidebarOutlineModel::ScheduledRole).toBool(), side);
    place(layout.error, !index.data(SidebarOutlineModel::ErrorMessagesRole).toStringList().isEmpty(), side);
    place(layout.sharing, index.data(SidebarOutlineModel::SharingRole).toInt() != int(SidebarRowValues::Sharing::None),
          side);
    // The role's validity decides, not its value, so a publish at 0 or with a negative, unknown
    // fraction still gets its ring.
    place(layout.progress, index.data(SidebarOutlineModel::PublishProgressRole).isValid(), side);
    layout.left = right;
    return layout;
}

// Draws the item in two passes, first the background over the full row, then icon and name in the
// narrowed rectangle, and the marks on top. Done in one pass with the narrowed rectangle, the
// selection would stop short of the marks.
void SidebarRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const Layout marks = layout(option, index);
    QStyleOptionViewItem text = option;
    initStyleOption(&text, index);
    // The name gives way to the marks on the right.
    text.rect.setRight(marks.left);
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    // The first pass has already drawn the background brush and the focus frame across the row;
    // here they would be repeated in the narrower rectangle.
    text.backgroundBrush = Qt::NoBrush;
    text.state &= ~QStyle::State_HasFocus;
    style->drawControl(QStyle::CE_ItemViewItem, &text, painter, option.widget);

    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    // The render hint, pen and font changed below must not leak into the next row, which is drawn
    // with the same painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (!marks.count.isNull()) {
        const QString count = index.data(SidebarOutlineModel::UnpublishedCountRole).toString();
        QPainterPath pill;
        // A radius of half the height makes the ends semicircles.
        pill.addRoundedRect(marks.count, marks.count.height() / 2.0, marks.count.height() / 2.0);
        painter->fillPath(pill, selected ? palette.highlightedText().color() : palette.mid().color());
        // On a selected row pill and digits use the two highlight colours swapped, so the badge
        // stands out from the selection.
        painter->setPen(selected ? palette.highlight().color() : palette.base().color());
        QFont bold = option.font;
        bold.setBold(true);
        painter->setFont(bold);
        painter->drawText(marks.count, Qt::AlignCenter, count);
    }
    if (!marks.scheduled.isNull()) {
        QIcon(QStringLiteral(":/icons/PublishingScheduled.svg")).paint(painter, marks.scheduled);
    }
    if (!marks.error.isNull()) {
        QIcon(QStringLiteral(":/icons/ItemError.svg")).paint(painter, marks.error);
    }
    if (!marks.sharing.isNull()) {
        // The desktop theme's icon is preferred, with the bundled one as fallback; the selected
        // mode lets it adapt to the highlight.
        QIcon::fromTheme(QStringLiteral("folder-publicshare-symbolic"),
                         QIcon(QStringLiteral(":/icons/SidebarShared.svg")))
            .paint(painter, marks.sharing, Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    }
    if (!marks.progress.isNull()) {
        paintProgress(painter, marks.progress, index.data(SidebarOutlineModel::PublishProgressRole).toDouble(), palette,
                      selected);
    }
    painter->restore();
}

// Rows are at least two font heights tall, for example 32 pixels for a font height of 16, and
// taller if the base class asks for it.
QSize SidebarRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QFontMetrics metrics(option.font);
    size.setHeight(qMax(size.height(), metrics.height() * 2));
    return size;
}

// Returning true consumes the release, so a click on an error, progress or sharing mark does not
// reach the base class. Clicks on the count, the clock or the name, and those with other buttons,
// fall through to it.
bool SidebarRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                     const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const Layout marks = layout(option, index);
        const QPoint at = mouse->position().toPoint();
        // Absent marks have null rectangles and cannot be hit.
        const auto hit = [&](const QRect& mark) { return !mark.isNull() && mark.contains(at); };
        if (mouse->button() == Qt::LeftButton && hit(marks.error)) {
            Q_EMIT errorButtonClicked(index, marks.error);
            return true;
        }
        if (mouse->button() == Qt::LeftButton && hit(marks.progress)) {
            Q_EMIT progressClicked(index, marks.progress);
            return true;
        }
        if (mouse->button() == Qt::LeftButton && hit(marks.sharing)) {
            Q_EMIT sharingButtonClicked(index, marks.sharing);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

/*
 * Paints item and header rows from the model's roles, gives their heights and turns a click on the
 * painted error mark into a signal. paint and editorEvent both ask errorButtonRect for the mark's
 * place, so picture and click area stay together. Texts pass from drawLines through lines to
 * breakLines, and the broken lines, icons and row heights are kept between calls. Row height
 * depends on the font and the kind of row, not on the text, so title, scheduled time and summary
 * share a fixed space.
 */
#include "app/ItemRowDelegate.h"

#include "appcore/ItemsListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace {

// An upper limit only: drawLines lowers it when the rectangle has room for fewer lines.
constexpr int TitleLines = 3;
constexpr int SummaryLines = 2;

// The unit for all spacing in a row, taken from the font so that gaps grow with the text.
int margin(const QStyleOptionViewItem& option)
{
    return QFontMetrics(option.font).averageCharWidth();
}

QFont titleFont(const QFont& font)
{
    QFont bold = font;
    bold.setBold(true);
    return bold;
}

QFont smallFont(const QFont& font)
{
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.9);
    return small;
}

// Breaks the text into at most maxLines lines of the width, eliding the last.
QStringList breakLines(const QString& text, const QFont& font, int width, int maxLines)
{
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList parts;
    while (parts.size() < maxLines) {
        // An invalid line means the text is used up, which ends the loop before maxLines is
        // reached.
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // The width decides where the line breaks, so it must be set before textLength is read.
        line.setLineWidth(width);
        QString part = text.mid(line.textStart(), line.textLength());
        // On the last allowed line the whole remaining text is elided, not just the part that
        // fits, so the ellipsis appears. With two lines allowed, 50 characters and a second line
        // covering 20 to 39, elidedText gets characters 20 to 49.
        if (parts.size() + 1 == maxLines && line.textStart() + line.textLength() < text.size()) {
            part = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        }
        // A wrapped line can include the space it broke at, which trimming removes.
        parts.append(part.trimmed());
    }
    layout.endLayout();
    return parts;
}

} // namespace

// A square as high as the font, one margin from the right and bottom edges. QRect's right and
// bottom are the last pixels inside: for a 300 by 60 row at the origin, with height 16 and margin
// 7, the square starts at 299 - 7 - 16 = 276 and 59 - 7 - 16 = 36.
QRect ItemRowDelegate::errorButtonRect(const QStyleOptionViewItem& option)
{
    const QFontMetrics metrics(option.font);
    const int side = metrics.height();
    const int m = margin(option);
    return QRect(option.rect.right() - m - side, option.rect.bottom() - m - side, side, side);
}

// Each row paints its marks at every scroll and selection: each picture is read once (preview-html).
const QIcon& ItemRowDelegate::icon(const QString& name) const
{
    auto found = m_icons.find(name);
    if (found == m_icons.end()) {
        found = m_icons.insert(name, QIcon(QStringLiteral(":/icons/%1.svg").arg(name)));
    }
    return *found;
}

// Rows are painted again at every scroll and selection: each text is broken into lines once for
// its font and width (preview-html).
const QStringList& ItemRowDelegate::lines(const QString& text, const QFont& font, int width, int maxLines) const
{
    // The separators keep the numbers apart: without them width 12 with 3 lines and width 1 with
    // 23 lines would both read 123. The text comes last, so its content cannot blur the fields
    // before it.
    const QString key = font.key() + QChar(0x1f) + QString::number(width) + QChar(0x1f) + QString::number(maxLines) +
                        QChar(0x1f) + text;
    auto found = m_lines.find(key);
    if (found == m_lines.end()) {
        // A full cache is emptied as a whole, before the insertion so that the new entry survives.
        // A returned reference must therefore not be kept across another call.
        if (m_lines.size() >= MaxCachedTexts) {
            m_lines.clear();
        }
        found = m_lines.insert(key, breakLines(text, font, width, maxLines));
    }
    return *found;
}

// Draws the text in at most maxLines lines of the rectangle; answers the height.
int ItemRowDelegate::drawLines(QPainter* painter, const QString& text, const QFont& font, const QRect& rect,
                               int maxLines) const
{
    const QFontMetrics metrics(font);
    // Fits the limit to the rectangle but keeps at least one line: with a spacing of 20, a height
    // of 45 turns a limit of 3 into 2, and a height of 10 still gives 1.
    maxLines = qMin(maxLines, qMax(1, rect.height() / metrics.lineSpacing()));
    painter->setFont(font);
    int y = rect.top();
    for (const QString& part : lines(text, font, rect.width(), maxLines)) {
        painter->drawText(QRect(rect.left(), y, rect.width(), metrics.height()), Qt::AlignLeft | Qt::AlignTop, part);
        y += metrics.lineSpacing();
    }
    // Counts the lines really drawn, so the caller can place the next text directly below.
    return y - rect.top();
}

// Works from back to front: the style's background, the status mark, then date and badge, which
// fix the width left for the title, and below it the scheduled time, summary and error mark. Both
// ways out must restore the painter that was saved here.
void ItemRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption has just filled in text and icon; clearing them leaves the style only the
    // background and selection to draw.
    background.text.clear();
    background.icon = QIcon();
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    const QPalette& palette = option.palette;
    const int m = margin(option);
    painter->save();
    // Each text runs in its own direction: an English title under a right-to-left language ends with
    // its full stop on the right.
    painter->setLayoutDirection(Qt::LayoutDirectionAuto);
    // Header rows return before the style draws, so they show no selection.
    if (index.data(ItemsListModel::IsHeaderRole).toBool()) {
        painter->fillRect(option.rect, palette.alternateBase());
        painter->setPen(palette.color(QPalette::Disabled, QPalette::Text));
        painter->setFont(titleFont(smallFont(option.font)));
        painter->drawText(option.rect.adjusted(m * 2, 0, -m, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          index.data(Qt::DisplayRole).toString().toUpper());
        painter->restore();
        return;
    }
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
    const bool selected = option.state & QStyle::State_Selected;
    const QColor text = selected ? palette.highlightedText().color() : palette.text().color();
    // Translucent rather than a fixed grey, so it softens the text colour on plain and selected
    // rows alike.
    QColor secondary = text;
    secondary.setAlphaF(0.65);
    const QFontMetrics metrics(option.font);
    const int markWidth = metrics.height();
    // Leaves a strip on the left for the status mark. With font height 16 and margin 7, the insets
    // are 23 left, 14 right and 7 above and below.
    QRect content = option.rect.adjusted(m + markWidth, m, -m * 2, -m);
    painter->setRenderHint(QPainter::Antialiasing);

    // The status mark beside the title.
    const QString status = index.data(ItemsListModel::StatusImageRole).toString();
    if (!status.isEmpty()) {
        // Half the font height, centred in the left strip and on the first line: at height 16 and
        // margin 7 the dot is 8 wide and starts (23 - 8) / 2 = 7 pixels in.
        const int dot = metrics.height() / 2;
        const QRect dotRect(option.rect.left() + (m + markWidth - dot) / 2,
                            content.top() + (metrics.height() - dot) / 2, dot, dot);
        icon(status).paint(painter, dotRect);
    }

    // Date (or episode) label on the right of the first line, with a draft badge beside it.
    const QFont small = smallFont(option.font);
    const QFontMetrics smallMetrics(small);
    const QString date = index.data(ItemsListModel::DateLabelRole).toString();
    // The right edge still free, which moves left with each piece drawn. From 285, a date 50 wide
    // and a margin of 7 leave 228; a badge 40 wide then starts at 188 and leaves 181 for the
    // title. An empty date still costs one margin.
    int right = content.right();
    painter->setFont(small);
    painter->setPen(secondary);
    const int dateWidth = smallMetrics.horizontalAdvance(date);
    painter->drawText(QRect(right - dateWidth, content.top(), dateWidth, smallMetrics.height()),
                      Qt::AlignRight | Qt::AlignVCenter, date);
    right -= dateWidth + m;
    if (index.data(ItemsListModel::IsDraftRole).toBool()) {
        const QString draft = tr("Draft");
        const int width = smallMetrics.horizontalAdvance(draft) + m * 2;
        const QRect badge(right - width, content.top(), width, smallMetrics.height());
        QPainterPath path;
        path.addRoundedRect(badge, badge.height() / 2.0, badge.height() / 2.0);
        // A selected row already has the highlight colour behind it, so badge and text swap
        // colours to stay visible.
        painter->fillPath(path, selected ? palette.highlightedText().color() : palette.highlight().color());
        painter->setPen(selected ? palette.highlight().color() : palette.highlightedText().color());
        painter->drawText(badge, Qt::AlignCenter, draft);
        right = badge.left() - m;
    }

    // Title, then summary below it.
    painter->setPen(text);
    QString title = index.data(Qt::DisplayRole).toString();
    if (title.isEmpty()) {
        title = tr("Untitled");
    }
    // The narrower width holds for every title line, not just the one beside the date. The
    // returned height places what follows.
    const int titleHeight =
        drawLines(painter, title, titleFont(option.font),
                  QRect(content.left(), content.top(), right - content.left(), content.height()), TitleLines);
    const QString summary = index.data(ItemsListModel::SummaryRole).toString();
    const QString scheduled = index.data(ItemsListModel::ScheduledTimeRole).toString();
    const bool hasErrors = !index.data(ItemsListModel::ErrorMessagesRole).toStringList().isEmpty();
    const QRect errorRect = errorButtonRect(option);
    // The summary gives up width for the error mark only when there is one.
    const int summaryRight = hasErrors ? errorRect.left() - m : content.right();
    painter->setPen(secondary);
    int summaryTop = content.top() + titleHeight;
    if (!scheduled.isEmpty()) {
        painter->setFont(small);
        // The highlight colour would vanish against a selected row's background.
        painter->setPen(selected ? secondary : palette.highlight().color());
        painter->drawText(QRect(content.left(), summaryTop, content.width(), smallMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, tr("Scheduled for %1").arg(scheduled));
        summaryTop += smallMetrics.lineSpacing();
        painter->setPen(secondary);
    }
    if (!summary.isEmpty()) {
        drawLines(painter, summary, option.font,
                  QRect(content.left(), summaryTop, summaryRight - content.left(), content.bottom() - summaryTop),
                  SummaryLines);
    }
    if (hasErrors) {
        icon(QStringLiteral("ItemError")).paint(painter, errorRect);
    }
    // A thin line between rows, on its pixel row.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(palette.color(QPalette::Midlight));
    // Drawn on the last pixel row inside this row's own rectangle, so the next row does not paint
    // over it.
    painter->drawLine(option.rect.left() + m + markWidth, option.rect.bottom(), option.rect.right(),
                      option.rect.bottom());
    painter->restore();
}

QSize ItemRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Rows are as wide as the list; their texts elide instead of scrolling sideways.
    int width = option.rect.width();
    // The viewport's width leaves out the scroll bar and frame; without an item view the option's
    // rectangle has to do.
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        width = view->viewport()->width();
    }
    const RowHeights& heights = rowHeights(option);
    return {width, index.data(ItemsListModel::IsHeaderRole).toBool() ? heights.header : heights.item};
}

// Remembers the heights for one font and measures again when the font changes. The measured flag
// covers the first call, when the stored font could equal the option's by chance.
const ItemRowDelegate::RowHeights& ItemRowDelegate::rowHeights(const QStyleOptionViewItem& option) const
{
    if (!m_rowHeights.measured || m_rowHeights.font != option.font) {
        const QFontMetrics metrics(option.font);
        const int m = margin(option);
        m_rowHeights.font = option.font;
        // With font height 16 and margin 7 a header is 30 high; with line spacings of 17 bold and
        // 16 plain, an item is 17 + 32 + 14 = 63.
        m_rowHeights.header = metrics.height() + m * 2;
        // One title line and two summary lines: rows of one height keep the long list fast.
        m_rowHeights.item =
            QFontMetrics(titleFont(option.font)).lineSpacing() + metrics.lineSpacing() * SummaryLines + m * 2;
        m_rowHeights.measured = true;
    }
    return m_rowHeights;
}

// Handles only a left-button release on the mark of a row with errors; everything else goes to the
// base class.
bool ItemRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                  const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease &&
        !index.data(ItemsListModel::ErrorMessagesRole).toStringList().isEmpty()) {
        // The cast holds because the event type was checked first.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QRect button = errorButtonRect(option);
        if (mouse->button() == Qt::LeftButton && button.contains(mouse->position().toPoint())) {
            // The signal carries the mark's rectangle, in the coordinates of option.rect, and
            // returning true keeps the release from the base class.
            Q_EMIT errorButtonClicked(index, button);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

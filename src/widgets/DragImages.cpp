/*
 * Makes the picture shown under the pointer during a drag and starts the drag itself. For each
 * item dragImageIconSource picks the best image at hand, dragImageIcon renders it, and
 * entriesForItems pairs it with a title. stackedImage paints the entries into one pixmap, which
 * startDrag attaches together with the model's data. The picture and the dragged rows are passed
 * separately, so the drag may carry more rows than the picture shows.
 */
#include "widgets/DragImages.h"

#include "appcore/ItemDisplayValues.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"
#include "model/feed/NVLFeedSettings.h"
#include "text/ImageExtensions.h"

#include <QAbstractItemView>
#include <QDrag>
#include <QFontMetrics>
#include <QIcon>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace DragImages {

namespace {

QImage itemArtwork(const NVLFeedItem* item)
{
    const NVLPodcastItemAttributes* podcast = item->podcastAttributes();
    // A cached value that cannot be read as an image becomes a null QImage, which the callers take
    // as "no artwork".
    return podcast ? podcast->cachedImage().value<QImage>() : QImage();
}

QImage feedArtwork(const NVLFeed* feed)
{
    const NVLPodcastChannelAttributes* podcast = feed ? feed->podcastAttributes() : nullptr;
    return podcast ? podcast->cachedImage().value<QImage>() : QImage();
}

QImage siteIcon(const NVLFeed* feed)
{
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    const QImage icon = settings ? settings->cachedIconImage() : QImage();
    // A missing icon has width 0 and fails the same test as one that is too small: 16 pixels wide
    // gives a null image, 32 is kept.
    return icon.width() >= IconSide ? icon : QImage();
}

QImage resourceImage(const QString& name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(name)).pixmap(IconSide, IconSide).toImage();
}

} // namespace

IconSource dragImageIconSource(const NVLFeedItem* item)
{
    // The feed may be null, which the helpers below accept; the item itself must not be.
    const NVLFeed* feed = item->feed();
    if (!itemArtwork(item).isNull()) {
        return IconSource::ItemArtwork;
    }
    if (!feedArtwork(feed).isNull()) {
        return IconSource::FeedArtwork;
    }
    if (!siteIcon(feed).isNull()) {
        return IconSource::SiteIcon;
    }
    const NVLFeedSettings* settings = feed ? feed->settings() : nullptr;
    return settings && settings->usePodcastsExtension() ? IconSource::PodcastImage : IconSource::FeedImage;
}

QImage dragImageIcon(const NVLFeedItem* item)
{
    // The source is worked out from the same helpers that fetch the image below, so the chosen
    // image is not null when it is drawn.
    switch (dragImageIconSource(item)) {
    case IconSource::ItemArtwork:
        return ImageExtensions::roundedSquare(itemArtwork(item), IconSide, CornerRadius, true);
    case IconSource::FeedArtwork:
        return ImageExtensions::roundedSquare(feedArtwork(item->feed()), IconSide, CornerRadius, true);
    case IconSource::SiteIcon:
        return ImageExtensions::roundedSquare(siteIcon(item->feed()), IconSide, CornerRadius, true);
    case IconSource::PodcastImage:
        return resourceImage(QStringLiteral("ApplePodcasts"));
    case IconSource::FeedImage:
        break;
    }
    return resourceImage(QStringLiteral("StandardRSS"));
}

QList<Entry> entriesForItems(const QList<NVLFeedItem*>& items)
{
    QList<Entry> entries;
    for (const NVLFeedItem* item : items) {
        // Checked before the entry is made, so no icon is rendered for items beyond the limit.
        if (entries.size() == MaximumShown) {
            break;
        }
        entries.append({dragImageIcon(item), ItemDisplayValues::titleForPreview(item)});
    }
    return entries;
}

QPixmap stackedImage(const QList<Entry>& entries, const QFont& font, const QPalette& palette)
{
    // Limits the count again, because the entries need not come from entriesForItems.
    const qsizetype shown = qMin<qsizetype>(entries.size(), MaximumShown);
    if (shown == 0) {
        // A null pixmap makes startDrag leave Qt's own drag picture in place.
        return {};
    }
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    // Gaps lie only between entries: three entries give 3 * 32 + 2 * 5 = 106 pixels in height.
    QPixmap pixmap(Width, int(shown) * Height + int(shown - 1) * Spacing);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(bold);
    const int labelLeft = IconSide + Spacing;
    for (qsizetype i = 0; i < shown; ++i) {
        const Entry& entry = entries.at(i);
        const int top = int(i) * (Height + Spacing);
        // Drawing into a rectangle scales the icon, so an image of another size still fills its 32
        // by 32 place.
        painter.drawImage(QRect(0, top, IconSide, IconSide), entry.icon);
        if (entry.label.isEmpty()) {
            continue;
        }
        // The label: the title, cut in the middle, on the selection colour.
        const int available = Width - labelLeft - 2 * LabelPadding;
        // The room for text is 256 - 37 - 2 * 9 = 201 pixels. It has to be measured with the bold
        // font the painter uses, or the text would not fit its label.
        const QString text = metrics.elidedText(entry.label, Qt::ElideMiddle, available);
        // A short title gets a label just wide enough for its text and padding; the limit is 256 -
        // 37 = 219 pixels, the right edge of the pixmap.
        const int labelWidth = qMin(Width - labelLeft, metrics.horizontalAdvance(text) + 2 * LabelPadding);
        // Centres the label on the icon's height: with a font 16 pixels high it starts 8 pixels
        // below the top of the row.
        const QRect label(labelLeft, top + (IconSide - metrics.height()) / 2, labelWidth, metrics.height());
        QPainterPath background;
        background.addRoundedRect(label, CornerRadius, CornerRadius);
        painter.fillPath(background, palette.color(QPalette::Active, QPalette::Highlight));
        painter.setPen(Qt::white);
        painter.drawText(label.adjusted(LabelPadding, 0, -LabelPadding, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    }
    painter.end();
    return pixmap;
}

void startDrag(QAbstractItemView* view, const QModelIndexList& indexes, Qt::DropActions actions, const QPixmap& pixmap)
{
    QModelIndexList draggable;
    for (const QModelIndex& index : indexes) {
        // Rows that do not allow dragging are dropped quietly; the others are still dragged.
        if (index.flags() & Qt::ItemIsDragEnabled) {
            draggable.append(index);
        }
    }
    // The model may also answer null for rows it cannot describe, so both cases end in the same
    // check.
    QMimeData* data = draggable.isEmpty() ? nullptr : view->model()->mimeData(draggable);
    if (!data) {
        return;
    }
    auto* drag = new QDrag(view);
    // The drag takes ownership of the data.
    drag->setMimeData(data);
    if (!pixmap.isNull()) {
        drag->setPixmap(pixmap);
        drag->setHotSpot(hotSpot());
    }
    // The model carries out moves in its drop: nothing is removed here afterwards.
    drag->exec(actions, view->defaultDropAction());
}

} // namespace DragImages

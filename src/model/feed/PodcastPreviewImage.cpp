/*
 * Picks the artwork for a feed or an episode by falling back in steps: the episode's cached image,
 * then its feed's, then a drawn placeholder. The dependency lists follow the same route, since the
 * item's list names the feed's own image key and so picks up changes to the feed's artwork.
 */
#include "model/feed/PodcastPreviewImage.h"

#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedItem.h"

#include <QPainter>
#include <QPainterPath>

namespace {

// A variant that holds no image converts to a null QImage, so callers need a single isNull test.
QImage artworkOf(const QVariant& cached)
{
    QImage image = cached.value<QImage>();
    return image.isNull() ? QImage() : image;
}

} // namespace

namespace PodcastPreview {

QStringList feedImageDependencies()
{
    return {QStringLiteral("settings.usePodcastsExtension"), QStringLiteral("podcastAttributes.cachedImage"),
            QStringLiteral("podcastAttributes.imageUpload.fileURL")};
}

QStringList itemImageDependencies()
{
    return {QStringLiteral("feed.podcastImageForPreview"), QStringLiteral("podcastAttributes.cachedImage"),
            QStringLiteral("podcastAttributes.imageUpload.fileURL")};
}

QImage missingArtworkImage()
{
    // The lambda runs on the first call; later calls return copies sharing the same pixels.
    static const QImage image = [] {
        // A grey square with a microphone's outline, as the page shows where artwork is missing.
        QImage picture(600, 600, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(0xd8, 0xd8, 0xdc));
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0x9a, 0x9a, 0xa0), 22, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(240, 120, 120, 220), 60, 60);
        QPainterPath stand;
        stand.moveTo(190, 270);
        // Angles run counter-clockwise from three o'clock, so this half circle starts at (190,
        // 280), passes the bottom at (300, 390) and ends at (410, 280). The upright line below
        // starts at that bottom point.
        stand.arcTo(QRectF(190, 170, 220, 220), 180, 180);
        painter.drawPath(stand);
        painter.drawLine(QPointF(300, 390), QPointF(300, 470));
        painter.drawLine(QPointF(230, 470), QPointF(370, 470));
        return picture;
    }();
    return image;
}

} // namespace PodcastPreview

QImage NVLFeed::podcastImageForPreview() const
{
    const NVLPodcastChannelAttributes* attributes = podcastAttributes();
    const QImage artwork = attributes ? artworkOf(attributes->cachedImage()) : QImage();
    return artwork.isNull() ? PodcastPreview::missingArtworkImage() : artwork;
}

QImage NVLFeedItem::podcastImageForPreview() const
{
    const NVLPodcastItemAttributes* attributes = podcastAttributes();
    const QImage artwork = attributes ? artworkOf(attributes->cachedImage()) : QImage();
    if (!artwork.isNull()) {
        return artwork;
    }
    // An episode outside a feed goes straight to the placeholder.
    const NVLFeed* owner = feed();
    return owner ? owner->podcastImageForPreview() : PodcastPreview::missingArtworkImage();
}

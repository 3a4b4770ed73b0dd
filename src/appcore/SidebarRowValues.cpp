/*
 * Works out the icon, sharing badge, error texts and publish fraction of a feed row, and keeps no
 * state between calls. For the icon, iconInputs first reads the feed into a plain struct and
 * iconKind then chooses from that struct alone; the chosen kind leads on to the template resource
 * and the accessibility label. Sharing goes the same way, from raw share data to a value and from
 * there to its tooltip.
 */
#include "appcore/SidebarRowValues.h"

#include "appcore/ItemDisplayValues.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"
#include "model/feed/FeedShareState.h"
#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"

#include <QCoreApplication>
#include <QImage>

namespace SidebarRowValues {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("SidebarRowValues", text);
}

} // namespace

IconKind iconKind(const IconInputs& inputs)
{
    if (inputs.showPodcastIcon && inputs.hasArtwork) {
        return IconKind::Artwork;
    }
    // In an icon view 16 wide, a site icon 16 wide is used and one 15 wide gives way to the
    // template. The test for more than 0 keeps a missing icon out even when the view's width is 0.
    if (inputs.showSiteIcon && inputs.siteIconWidth > 0 && inputs.siteIconWidth >= inputs.iconViewWidth) {
        return IconKind::SiteIcon;
    }
    return inputs.usesPodcastsExtension ? IconKind::PodcastTemplate : IconKind::FeedTemplate;
}

IconInputs iconInputs(const NVLFeed* feed, bool showSiteIcon, bool showPodcastIcon, int iconViewWidth)
{
    IconInputs inputs;
    inputs.showSiteIcon = showSiteIcon;
    inputs.showPodcastIcon = showPodcastIcon;
    inputs.iconViewWidth = iconViewWidth;
    const NVLFeedSettings* settings = feed->settings();
    inputs.usesPodcastsExtension = settings && settings->usePodcastsExtension();
    // Only what may be shown is decoded.
    if (showPodcastIcon) {
        const NVLPodcastChannelAttributes* podcast = feed->podcastAttributes();
        // A variant that holds no picture converts to a null QImage, which counts as having no
        // artwork.
        inputs.hasArtwork = podcast && !podcast->cachedImage().value<QImage>().isNull();
    }
    if (showSiteIcon && settings) {
        inputs.siteIconWidth = settings->cachedIconImage().width();
    }
    return inputs;
}

QString templateIconResource(IconKind kind)
{
    return kind == IconKind::PodcastTemplate ? QStringLiteral(":/icons/SidebarPodcastTemplate.svg")
                                             : QStringLiteral(":/icons/SidebarFeedTemplate.svg");
}

QString iconAccessibilityLabel(IconKind kind, const QString& feedName)
{
    switch (kind) {
    case IconKind::PodcastTemplate:
        return tr("Podcast Icon");
    case IconKind::FeedTemplate:
        return tr("Feed Icon");
    default:
        return tr("Icon for “%1”").arg(feedName);
    }
}

Sharing sharing(const QByteArray& cloudShareData)
{
    if (!FeedShareState::isShared(cloudShareData)) {
        return Sharing::None;
    }
    return FeedShareState::isLocalRecord(cloudShareData) ? Sharing::SharedByUser : Sharing::SharedWithUser;
}

QString sharingDescription(Sharing sharing)
{
    switch (sharing) {
    case Sharing::SharedByUser:
        return tr("Shared");
    case Sharing::SharedWithUser:
        return tr("Shared with you");
    case Sharing::None:
        break;
    }
    return {};
}

QStringList feedErrorMessages(const NVLFeed* feed)
{
    QVariantMap own = feed->errors();
    // The item errors come out of this local copy because they are reported below as a count.
    own.remove(QStringLiteral("items"));
    QStringList messages = ItemDisplayValues::validationMessages(own);
    if (const qsizetype items = feed->numberOfItemErrors(); items > 0) {
        // Spelled out for the translation tools, which collect the plural texts.
        messages.append(QCoreApplication::translate("SidebarRowValues", "%n item has errors.", nullptr, int(items)));
    }
    return messages;
}

std::optional<double> progressFraction(qint64 totalBytes, qint64 completedBytes)
{
    if (totalBytes <= 0) {
        return std::nullopt;
    }
    // 50 of 200 bytes gives 0.25. A completed count past the total, such as 210 of 200, is held at
    // 1.
    return qBound(0.0, double(completedBytes) / double(totalBytes), 1.0);
}

} // namespace SidebarRowValues

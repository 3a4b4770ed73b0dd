/*
 * Derives a feed's type, default preview and visible extension panes from its stored settings. Two
 * directions meet here: updateForFeedExtensions() sets the feed type from the extension switches,
 * and the show methods read the panes off the feed type. The derived values are also reachable by
 * key, with the stored keys they depend on, so a new one needs an entry in both key methods.
 */
#include "model/feed/NVLFeedSettings.h"

#include "model/NVLLibraryServices.h"
#include "model/extensions/NVLSparkleFeedSettings.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/store/ManagedObjectContext.h"

namespace {

// The position of each key is its case number in valueForKey(), so reordering this list means
// reordering that switch.
const QStringList ShowFlagKeys = {
    QStringLiteral("showDublinCoreExtension"), QStringLiteral("showMediaRSSExtension"),
    QStringLiteral("showPodcastsExtension"),   QStringLiteral("showPodloveExtension"),
    QStringLiteral("showSpotifyExtension"),    QStringLiteral("showPodcastIndexExtension"),
    QStringLiteral("showSparkleExtension")};

} // namespace

void NVLFeedSettings::awakeFromInsert()
{
    NVLFeedSettingsAccessors::awakeFromInsert();
    setStoreUnpublishedEnclosures(NVLLibraryServices::defaultsFor(this).boolForKey(
        QStringLiteral("NVLFeedEnableStoreEnclosuresInCloudByDefault")));
}

// Brings the appcast settings object and the feed type in line with the switches. With both
// switches off the feed type stays as it was.
void NVLFeedSettings::updateForFeedExtensions()
{
    if (useSparkleExtension()) {
        // Existing appcast settings are kept, so repeated calls do not reset them.
        if (!sparkleSettings()) {
            setSparkleSettings(
                managedObjectContext()->insertNewObject<NVLSparkleFeedSettings>(NVLSparkleFeedSettings::entityName()));
        }
        setFeedType(SoftwareUpdateFeed);
    } else if (NVLSparkleFeedSettings* appcastSettings = sparkleSettings()) {
        // Of this context, and deleteObject refuses only objects of another.
        (void)managedObjectContext()->deleteObject(appcastSettings);
    }
    // A feed with both switches on is a podcast.
    if (usePodcastsExtension()) {
        // Must come after the appcast branch to win: with both switches on the type is set to 2
        // and then to 1.
        setFeedType(PodcastFeed);
    }
}

qint64 NVLFeedSettings::defaultPreviewType() const
{
    if (usePodcastsExtension()) {
        return PodcastPreview;
    }
    return useSparkleExtension() ? AppcastPreview : StandardPreview;
}

void NVLFeedSettings::setPreferredPreviewType(qint64 value)
{
    // With podcasts on, choosing 2 stores 0, so the preview later follows the switches if podcasts
    // are turned off. Choosing 1 is stored as 1 and stays.
    NVLFeedSettingsAccessors::setPreferredPreviewType(value == defaultPreviewType() ? DefaultPreview : value);
}

QImage NVLFeedSettings::cachedIconImage() const
{
    // An icon that could not be decoded comes out as a null image.
    return cachedIcon().value<QImage>();
}

QVariant NVLFeedSettings::decodeValueForKey(const QString& key) const
{
    if (key != QLatin1StringView("cachedIcon")) {
        return NVLFeedSettingsAccessors::decodeValueForKey(key);
    }
    // A site icon is small; anything near the cap is no icon worth decoding.
    constexpr qsizetype MaximumIconDataSize = 4 * 1024 * 1024;
    const QByteArray data = cachedIconData();
    QImage image;
    // The size is checked before decoding, so data over 4 MiB never reaches the image reader.
    // Empty, oversized and unreadable data all give an invalid value.
    if (data.isEmpty() || data.size() > MaximumIconDataSize || !image.loadFromData(data)) {
        return {};
    }
    return QVariant::fromValue(image);
}

bool NVLFeedSettings::showDublinCoreExtension() const
{
    const qint64 type = feedType();
    // Of the declared feed types, only the software update feed hides this pane.
    return type == StandardFeed || type == PodcastFeed || type == AllExtensionsFeed;
}

bool NVLFeedSettings::showMediaRSSExtension() const
{
    // The Podcasts, Podlove, Spotify and Podcast Index panes follow this same condition, so a
    // change here moves all five.
    return feedType() == PodcastFeed || feedType() == AllExtensionsFeed;
}

bool NVLFeedSettings::showPodcastsExtension() const
{
    return showMediaRSSExtension();
}

bool NVLFeedSettings::showPodloveExtension() const
{
    return showMediaRSSExtension();
}

bool NVLFeedSettings::showSpotifyExtension() const
{
    return showMediaRSSExtension();
}

bool NVLFeedSettings::showPodcastIndexExtension() const
{
    return showMediaRSSExtension();
}

bool NVLFeedSettings::showSparkleExtension() const
{
    return feedType() == SoftwareUpdateFeed || feedType() == AllExtensionsFeed;
}

QVariant NVLFeedSettings::valueForKey(const QString& key) const
{
    // A key outside the list has index -1 and falls through to the checks below.
    switch (ShowFlagKeys.indexOf(key)) {
    case 0:
        return showDublinCoreExtension();
    case 1:
        return showMediaRSSExtension();
    case 2:
        return showPodcastsExtension();
    case 3:
        return showPodloveExtension();
    case 4:
        return showSpotifyExtension();
    case 5:
        return showPodcastIndexExtension();
    case 6:
        return showSparkleExtension();
    default:
        break;
    }
    if (key == QLatin1String("defaultPreviewType")) {
        return defaultPreviewType();
    }
    return NVLFeedSettingsAccessors::valueForKey(key);
}

QStringList NVLFeedSettings::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (ShowFlagKeys.contains(key)) {
        return {QStringLiteral("feedType")};
    }
    // These are the two switches defaultPreviewType() reads; a further condition there belongs
    // here too.
    if (key == QLatin1String("defaultPreviewType")) {
        return {QStringLiteral("usePodcastsExtension"), QStringLiteral("useSparkleExtension")};
    }
    return NVLFeedSettingsAccessors::keyPathsForValuesAffectingValueForKey(key);
}

#pragma once

#include "model/generated/NVLFeedSettingsAccessors.h"

#include <QImage>

// The switches and per-feed preferences of one feed.
class NVLFeedSettings final : public NVLFeedSettingsAccessors {
public:
    // feedType: which extensions the settings panes offer.
    enum FeedType : qint64 { StandardFeed = 0, PodcastFeed = 1, SoftwareUpdateFeed = 2, AllExtensionsFeed = 999 };
    // preferredPreviewType; 0 follows the switches.
    enum PreviewType : qint64 { DefaultPreview = 0, StandardPreview = 1, PodcastPreview = 2, AppcastPreview = 3 };

    NVLFeedSettings() = default;

    void awakeFromInsert() override;
    // The appcast settings follow the appcast switch; podcasts and appcasts set the feed type.
    void updateForFeedExtensions();

    qint64 defaultPreviewType() const;
    // Stores 0 for the preview the switches give anyway.
    void setPreferredPreviewType(qint64 value) override;
    // The site icon decoded from cachedIconData, null when there is none.
    QImage cachedIconImage() const;

    bool showDublinCoreExtension() const;
    bool showMediaRSSExtension() const;
    bool showPodcastsExtension() const;
    bool showPodloveExtension() const;
    bool showSpotifyExtension() const;
    bool showPodcastIndexExtension() const;
    bool showSparkleExtension() const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    // cachedIcon: the icon decoded from cachedIconData on first use.
    QVariant decodeValueForKey(const QString& key) const override;
};

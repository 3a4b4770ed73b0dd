#pragma once

#include "model/generated/NVLPodcastItemImageUploadAccessors.h"

// The podcast artwork of an episode, uploaded to the feed's image destination.
class NVLPodcastItemImageUpload final : public NVLPodcastItemImageUploadAccessors {
public:
    NVLPodcastItemImageUpload() = default;

    // The file when it is reachable, else the artwork's data as a temporary file.
    QUrl fallbackUploadFileURL() override;
    // Also points the episode's podcast attributes at the uploaded artwork; artwork the program
    // converted goes, with this upload.
    void updateAfterPublishing() override;

protected:
    QString assetPublishingSettingsKeyPath() const override
    {
        return QStringLiteral("podcastAttributes.item.feed.publishingSettings.imageSettings");
    }
    QString owningFeedKeyPath() const override { return QStringLiteral("podcastAttributes.item.feed"); }
    bool ownerHoldsCachedImageData() const override { return !ownerCachedImageData().isEmpty(); }
    QByteArray ownerCachedImageData() const override;
};

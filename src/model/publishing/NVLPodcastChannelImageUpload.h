#pragma once

#include "model/generated/NVLPodcastChannelImageUploadAccessors.h"

// The podcast artwork of a feed, uploaded to the feed's image destination.
class NVLPodcastChannelImageUpload final : public NVLPodcastChannelImageUploadAccessors {
public:
    NVLPodcastChannelImageUpload() = default;

    // The folder "Podcast Images" in the library folder, below which the program writes the
    // artwork it converts, one folder per picture.
    static QUrl convertedImageFolderURL();

    // The file when it is reachable, else the artwork's data as a temporary file.
    QUrl fallbackUploadFileURL() override;
    // Also points the podcast attributes at the uploaded artwork; artwork the program converted
    // goes, with this upload.
    void updateAfterPublishing() override;

protected:
    QString assetPublishingSettingsKeyPath() const override
    {
        return QStringLiteral("podcastAttributes.feed.publishingSettings.imageSettings");
    }
    QString owningFeedKeyPath() const override { return QStringLiteral("podcastAttributes.feed"); }
    bool ownerHoldsCachedImageData() const override { return !ownerCachedImageData().isEmpty(); }
    QByteArray ownerCachedImageData() const override;
};

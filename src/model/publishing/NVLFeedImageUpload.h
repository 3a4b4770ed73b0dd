#pragma once

#include "model/generated/NVLFeedImageUploadAccessors.h"

// The picture file of a feed's channel image, uploaded to the feed's image destination.
class NVLFeedImageUpload final : public NVLFeedImageUploadAccessors {
public:
    NVLFeedImageUpload() = default;

    // The file when it is reachable, else the image's data as a temporary file.
    QUrl fallbackUploadFileURL() override;
    // Also points the feed image at the uploaded picture.
    void updateAfterPublishing() override;

protected:
    QString assetPublishingSettingsKeyPath() const override
    {
        return QStringLiteral("feedImage.channel.feed.publishingSettings.imageSettings");
    }
    QString owningFeedKeyPath() const override { return QStringLiteral("feedImage.channel.feed"); }
    bool ownerHoldsCachedImageData() const override { return !ownerCachedImageData().isEmpty(); }
    QByteArray ownerCachedImageData() const override;
};

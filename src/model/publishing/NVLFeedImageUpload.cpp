/*
 * Ties a feed's channel picture to the shared upload code by key paths, and records the server
 * address on the picture after publishing.
 */
#include "model/publishing/NVLFeedImageUpload.h"

#include "model/feed/NVLFeedImage.h"

namespace {

// The base class keeps a reference to this placement, so it must outlive the uploads.
const NVLFeedAssetUploadPlacement Placement{
    .owningFeedKeyPath = QStringLiteral("feedImage.channel.feed"),
    .assetPublishingSettingsKeyPath = QStringLiteral("feedImage.channel.feed.publishingSettings.imageSettings"),
    .ownerImageDataKeyPath = QStringLiteral("feedImage.cachedImageData"),
    .imageDataStandsInForFile = true,
};

} // namespace

NVLFeedImageUpload::NVLFeedImageUpload() : NVLFeedAssetUpload(Placement)
{
}

void NVLFeedImageUpload::updateAfterPublishing()
{
    NVLFeedImageUploadAccessors::updateAfterPublishing();
    if (NVLFeedImage* owner = feedImage()) {
        owner->setUrl(serverFileURL());
    }
}

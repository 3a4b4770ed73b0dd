/*
 * Ties an episode's podcast artwork to the shared asset upload through key paths that start at
 * podcastAttributes. After a publish the attributes take the server's address. The local file is
 * then handed to the base's removal, with the channel image upload's folder of converted images as
 * the limit.
 */
#include "model/publishing/NVLPodcastItemImageUpload.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"

namespace {

const NVLFeedAssetUploadPlacement Placement{
    .owningFeedKeyPath = QStringLiteral("podcastAttributes.item.feed"),
    .assetPublishingSettingsKeyPath = QStringLiteral("podcastAttributes.item.feed.publishingSettings.imageSettings"),
    .ownerImageDataKeyPath = QStringLiteral("podcastAttributes.cachedImageData"),
    .imageDataStandsInForFile = true,
};

} // namespace

NVLPodcastItemImageUpload::NVLPodcastItemImageUpload() : NVLFeedAssetUpload(Placement)
{
}

void NVLPodcastItemImageUpload::updateAfterPublishing()
{
    NVLPodcastItemImageUploadAccessors::updateAfterPublishing();
    if (NVLPodcastItemAttributes* owner = podcastAttributes()) {
        owner->setImageURL(serverFileURL());
    }
    removeLocalFileInsideFolder(NVLPodcastChannelImageUpload::convertedImageFolderURL(), true);
}

/*
 * Places podcast artwork among the feed's uploads and, once it is published, updates the owner's
 * image URL and clears away converted files.
 */
#include "model/publishing/NVLPodcastChannelImageUpload.h"

#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"

namespace {

// The key paths start from the upload itself.
const NVLFeedAssetUploadPlacement Placement{
    .owningFeedKeyPath = QStringLiteral("podcastAttributes.feed"),
    .assetPublishingSettingsKeyPath = QStringLiteral("podcastAttributes.feed.publishingSettings.imageSettings"),
    .ownerImageDataKeyPath = QStringLiteral("podcastAttributes.cachedImageData"),
    .imageDataStandsInForFile = true,
};

} // namespace

NVLPodcastChannelImageUpload::NVLPodcastChannelImageUpload() : NVLFeedAssetUpload(Placement)
{
}

QUrl NVLPodcastChannelImageUpload::convertedImageFolderURL()
{
    return QUrl::fromLocalFile(LibraryLocations::libraryFolderURL().toLocalFile() + QStringLiteral("/Podcast Images"));
}

void NVLPodcastChannelImageUpload::updateAfterPublishing()
{
    NVLPodcastChannelImageUploadAccessors::updateAfterPublishing();
    if (NVLPodcastChannelAttributes* owner = podcastAttributes()) {
        owner->setImageURL(serverFileURL());
    }
    // Must stay last: it can delete this upload, and the inherited step above still reads the
    // file's date and size.
    removeLocalFileInsideFolder(convertedImageFolderURL(), true);
}

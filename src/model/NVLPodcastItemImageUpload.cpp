/*
 * Supplies an item image upload with its owner's cached image, or empty data without an owner, and
 * passes the server URL back after publishing.
 */
#include "model/NVLPodcastItemImageUpload.h"

#include "model/NVLPodcastChannelImageUpload.h"
#include "model/NVLPodcastItemAttributes.h"

QByteArray NVLPodcastItemImageUpload::ownerCachedImageData() const
{
    const NVLPodcastItemAttributes* owner = podcastAttributes();
    return owner != nullptr ? owner->cachedImageData() : QByteArray();
}

QUrl NVLPodcastItemImageUpload::fallbackUploadFileURL()
{
    return fileURLOrTemporaryFileFromCachedImage();
}

void NVLPodcastItemImageUpload::updateAfterPublishing()
{
    NVLPodcastItemImageUploadAccessors::updateAfterPublishing();
    if (NVLPodcastItemAttributes* owner = podcastAttributes()) {
        owner->setImageURL(serverFileURL());
    }
    // Item images share the channel images' folder, so the same path limits this clean-up.
    removeLocalFileInsideFolder(NVLPodcastChannelImageUpload::convertedImageFolderURL(), true);
}

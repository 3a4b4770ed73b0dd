#include "model/publishing/NVLPodcastItemImageUpload.h"

#include "model/extensions/NVLPodcastItemAttributes.h"
#include "model/publishing/NVLPodcastChannelImageUpload.h"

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
    removeLocalFileInsideFolder(NVLPodcastChannelImageUpload::convertedImageFolderURL(), true);
}

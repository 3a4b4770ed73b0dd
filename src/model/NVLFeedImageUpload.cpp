/*
 * Gives an upload the cached bytes of its owning image, or none without an owner, and after
 * publishing writes the server's file URL back to that image.
 */
#include "model/NVLFeedImageUpload.h"

#include "model/NVLFeedImage.h"

QByteArray NVLFeedImageUpload::ownerCachedImageData() const
{
    const NVLFeedImage* owner = feedImage();
    return owner != nullptr ? owner->cachedImageData() : QByteArray();
}

QUrl NVLFeedImageUpload::fallbackUploadFileURL()
{
    return fileURLOrTemporaryFileFromCachedImage();
}

void NVLFeedImageUpload::updateAfterPublishing()
{
    NVLFeedImageUploadAccessors::updateAfterPublishing();
    if (NVLFeedImage* owner = feedImage()) {
        owner->setUrl(serverFileURL());
    }
}

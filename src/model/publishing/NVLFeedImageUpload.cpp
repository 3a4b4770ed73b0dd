#include "model/publishing/NVLFeedImageUpload.h"

#include "model/feed/NVLFeedImage.h"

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

/*
 * Connects a channel image upload with the attributes that own it: it reads their cached image, or
 * empty data without an owner, and hands them the server URL after publishing.
 */
#include "model/NVLPodcastChannelImageUpload.h"

#include "model/NVLLibraryManager.h"
#include "model/NVLPodcastChannelAttributes.h"

QUrl NVLPodcastChannelImageUpload::convertedImageFolderURL()
{
    return QUrl::fromLocalFile(NVLLibraryManager::libraryFolderURL().toLocalFile() + QStringLiteral("/Podcast Images"));
}

QByteArray NVLPodcastChannelImageUpload::ownerCachedImageData() const
{
    const NVLPodcastChannelAttributes* owner = podcastAttributes();
    return owner != nullptr ? owner->cachedImageData() : QByteArray();
}

QUrl NVLPodcastChannelImageUpload::fallbackUploadFileURL()
{
    return fileURLOrTemporaryFileFromCachedImage();
}

void NVLPodcastChannelImageUpload::updateAfterPublishing()
{
    NVLPodcastChannelImageUploadAccessors::updateAfterPublishing();
    // An upload without an owner skips the URL but still goes on to the local clean-up.
    if (NVLPodcastChannelAttributes* owner = podcastAttributes()) {
        owner->setImageURL(serverFileURL());
    }
    removeLocalFileInsideFolder(convertedImageFolderURL(), true);
}

#include "model/publishing/NVLPodcastChannelImageUpload.h"

#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastChannelAttributes.h"

QUrl NVLPodcastChannelImageUpload::convertedImageFolderURL()
{
    return QUrl::fromLocalFile(LibraryLocations::libraryFolderURL().toLocalFile() + QStringLiteral("/Podcast Images"));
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
    if (NVLPodcastChannelAttributes* owner = podcastAttributes()) {
        owner->setImageURL(serverFileURL());
    }
    removeLocalFileInsideFolder(convertedImageFolderURL(), true);
}

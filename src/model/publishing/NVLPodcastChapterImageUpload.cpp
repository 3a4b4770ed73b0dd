/*
 * Ties a chapter's picture to the shared asset upload through key paths that start at the upload's
 * chapter. After a publish the chapter takes the server's address and its own picture data is
 * cleared. Both publishing and deletion pass the library's Chapter Images folder as the limit for
 * removing the local file, so a picture the user chose elsewhere is not removed by this code.
 */
#include "model/publishing/NVLPodcastChapterImageUpload.h"

#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastChapter.h"

#include <QFile>

namespace {

const NVLFeedAssetUploadPlacement Placement{
    .owningFeedKeyPath = QStringLiteral("chapter.item.feed"),
    .assetPublishingSettingsKeyPath = QStringLiteral("chapter.item.feed.publishingSettings.imageSettings"),
    .ownerImageDataKeyPath = QStringLiteral("chapter.cachedImageData"),
    .uniqueToEnclosureKey = QStringLiteral("makeChapterImagesUniqueToEnclosure"),
    .enclosureURLKeyPath = QStringLiteral("chapter.item.enclosure.url"),
};

} // namespace

NVLPodcastChapterImageUpload::NVLPodcastChapterImageUpload() : NVLFeedAssetUpload(Placement)
{
}

QUrl NVLPodcastChapterImageUpload::chapterImagesFolderURL()
{
    return QUrl::fromLocalFile(LibraryLocations::libraryFolderURL().toLocalFile() + QStringLiteral("/Chapter Images"));
}

void NVLPodcastChapterImageUpload::updateAfterPublishing()
{
    NVLPodcastChapterImageUploadAccessors::updateAfterPublishing();
    if (NVLPodcastChapter* owner = chapter()) {
        owner->setImageURL(serverFileURL());
        owner->setCachedImageData(QByteArray());
    }
    removeLocalFileInsideFolder(chapterImagesFolderURL(), false);
}

void NVLPodcastChapterImageUpload::prepareForDeletion()
{
    // Read before the base call, so that the check below works with the address the upload had on
    // entry.
    const QUrl file = localFileURL();
    NVLPodcastChapterImageUploadAccessors::prepareForDeletion();
    if (folderContainsFile(chapterImagesFolderURL(), file)) {
        QFile::remove(file.toLocalFile());
    }
}

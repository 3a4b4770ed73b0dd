#include "model/publishing/NVLPodcastChapterImageUpload.h"

#include "model/LibraryLocations.h"
#include "model/extensions/NVLPodcastChapter.h"
#include "model/publishing/NVLImagePublishingSettings.h"

#include <QFile>

QUrl NVLPodcastChapterImageUpload::chapterImagesFolderURL()
{
    return QUrl::fromLocalFile(LibraryLocations::libraryFolderURL().toLocalFile() + QStringLiteral("/Chapter Images"));
}

QString NVLPodcastChapterImageUpload::serverPath() const
{
    const auto* settings = dynamic_cast<const NVLImagePublishingSettings*>(assetPublishingSettings());
    const bool unique = settings != nullptr && settings->makeChapterImagesUniqueToEnclosure();
    return serverPathForEnclosureFolder(unique, value(QStringLiteral("chapter.item.enclosure.url")).toUrl());
}

QByteArray NVLPodcastChapterImageUpload::ownerCachedImageData() const
{
    const NVLPodcastChapter* owner = chapter();
    return owner != nullptr ? owner->cachedImageData() : QByteArray();
}

QUrl NVLPodcastChapterImageUpload::fallbackUploadFileURL()
{
    return fileURLOrTemporaryFileFromCachedImage();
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
    const QUrl file = localFileURL();
    NVLPodcastChapterImageUploadAccessors::prepareForDeletion();
    if (folderContainsFile(chapterImagesFolderURL(), file)) {
        QFile::remove(file.toLocalFile());
    }
}

QStringList NVLPodcastChapterImageUpload::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    if (key == u"serverPath") {
        const QString settings = assetPublishingSettingsKeyPath();
        return {settings + QStringLiteral(".serverPath"),
                settings + QStringLiteral(".makeChapterImagesUniqueToEnclosure"),
                QStringLiteral("chapter.item.enclosure.url")};
    }
    return NVLPodcastChapterImageUploadAccessors::keyPathsForValuesAffectingValueForKey(key);
}

#pragma once

#include "model/generated/NVLPodcastChapterImageUploadAccessors.h"

// The picture of a podcast chapter, uploaded to the feed's image destination, optionally into a
// folder named after the episode's enclosure file.
class NVLPodcastChapterImageUpload final : public NVLPodcastChapterImageUploadAccessors {
public:
    NVLPodcastChapterImageUpload() = default;

    // The folder "Chapter Images" in the library folder, where the program keeps the pictures it
    // takes from media files, one file per chapter.
    static QUrl chapterImagesFolderURL();

    // Always the image settings' folder (with the enclosure's subfolder when they ask for it);
    // stores whether the connection must create it.
    QString serverPath() const override;
    // The file when it is reachable, else the chapter's image data as a temporary file.
    QUrl fallbackUploadFileURL() override;
    // Also points the chapter at the uploaded picture and drops its data; a picture the program
    // made goes, with this upload.
    void updateAfterPublishing() override;
    // Removes a picture the program made.
    void prepareForDeletion() override;

    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QString assetPublishingSettingsKeyPath() const override
    {
        return QStringLiteral("chapter.item.feed.publishingSettings.imageSettings");
    }
    QString owningFeedKeyPath() const override { return QStringLiteral("chapter.item.feed"); }
    QByteArray ownerCachedImageData() const override;
};

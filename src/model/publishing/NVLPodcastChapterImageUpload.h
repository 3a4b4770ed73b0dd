#pragma once

#include "model/generated/NVLPodcastChapterImageUploadAccessors.h"
#include "model/publishing/NVLFeedAssetUpload.h"

// The picture of a podcast chapter, uploaded to the feed's image destination, optionally into a
// folder named after the episode's enclosure file. The chapter's picture data is uploaded when the
// file cannot be reached, but does not excuse a missing file.
class NVLPodcastChapterImageUpload final : public NVLFeedAssetUpload<NVLPodcastChapterImageUploadAccessors> {
public:
    NVLPodcastChapterImageUpload();

    // The folder "Chapter Images" in the library folder, where the program keeps the pictures it
    // takes from media files, one file per chapter.
    static QUrl chapterImagesFolderURL();

    // Also points the chapter at the uploaded picture and drops its data; a picture the program
    // made goes, with this upload.
    void updateAfterPublishing() override;
    // Removes a picture the program made.
    void prepareForDeletion() override;
};

#pragma once

#include "model/generated/NVLPodcastChannelImageUploadAccessors.h"
#include "model/publishing/NVLFeedAssetUpload.h"

// The podcast artwork of a feed, uploaded to the feed's image destination.
class NVLPodcastChannelImageUpload final : public NVLFeedAssetUpload<NVLPodcastChannelImageUploadAccessors> {
public:
    NVLPodcastChannelImageUpload();

    // The folder "Podcast Images" in the library folder, below which the program writes the
    // artwork it converts, one folder per picture.
    static QUrl convertedImageFolderURL();

    // Also points the podcast attributes at the uploaded artwork; artwork the program converted
    // goes, with this upload.
    void updateAfterPublishing() override;
};

#pragma once

#include "model/generated/NVLPodcastItemImageUploadAccessors.h"
#include "model/publishing/NVLFeedAssetUpload.h"

// The podcast artwork of an episode, uploaded to the feed's image destination.
class NVLPodcastItemImageUpload final : public NVLFeedAssetUpload<NVLPodcastItemImageUploadAccessors> {
public:
    NVLPodcastItemImageUpload();

    // Also points the episode's podcast attributes at the uploaded artwork; artwork the program
    // converted goes, with this upload.
    void updateAfterPublishing() override;
};

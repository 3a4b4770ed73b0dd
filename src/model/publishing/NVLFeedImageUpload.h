#pragma once

#include "model/generated/NVLFeedImageUploadAccessors.h"
#include "model/publishing/NVLFeedAssetUpload.h"

// The picture file of a feed's channel image, uploaded to the feed's image destination.
class NVLFeedImageUpload final : public NVLFeedAssetUpload<NVLFeedImageUploadAccessors> {
public:
    NVLFeedImageUpload();

    // Also points the feed image at the uploaded picture.
    void updateAfterPublishing() override;
};

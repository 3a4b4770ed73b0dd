/*
 * Final upload class on top of its generated accessors.
 */
#pragma once

#include "model/generated/NVLFeedImageUploadAccessors.h"

// The FeedImageUpload entity.
class NVLFeedImageUpload final : public NVLFeedImageUploadAccessors {
public:
    NVLFeedImageUpload() = default;
};

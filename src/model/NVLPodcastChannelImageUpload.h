/*
 * Adds a default constructor to the generated accessors and closes them to subclassing.
 */
#pragma once

#include "model/generated/NVLPodcastChannelImageUploadAccessors.h"

// The PodcastChannelImageUpload entity.
class NVLPodcastChannelImageUpload final : public NVLPodcastChannelImageUploadAccessors {
public:
    NVLPodcastChannelImageUpload() = default;
};

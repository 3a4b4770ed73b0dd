/*
 * Seals the generated accessors in a final class that can be default-constructed.
 */
#pragma once

#include "model/generated/NVLPodcastItemImageUploadAccessors.h"

// The PodcastItemImageUpload entity.
class NVLPodcastItemImageUpload final : public NVLPodcastItemImageUploadAccessors {
public:
    NVLPodcastItemImageUpload() = default;
};

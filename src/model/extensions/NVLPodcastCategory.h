#pragma once

#include "model/generated/NVLPodcastCategoryAccessors.h"

// The PodcastCategory entity.
class NVLPodcastCategory final : public NVLPodcastCategoryAccessors {
public:
    NVLPodcastCategory() = default;
};

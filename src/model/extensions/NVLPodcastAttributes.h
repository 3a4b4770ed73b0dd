#pragma once

#include "model/generated/NVLPodcastAttributesAccessors.h"

// The PodcastAttributes entity.
class NVLPodcastAttributes : public NVLPodcastAttributesAccessors {
public:
    NVLPodcastAttributes() = default;
};

#pragma once

#include "model/generated/NVLPodcastItemAttributesAccessors.h"

// The PodcastItemAttributes entity.
class NVLPodcastItemAttributes final : public NVLPodcastItemAttributesAccessors {
public:
    NVLPodcastItemAttributes() = default;
};

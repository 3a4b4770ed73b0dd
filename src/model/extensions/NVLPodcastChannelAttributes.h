#pragma once

#include "model/generated/NVLPodcastChannelAttributesAccessors.h"

// The PodcastChannelAttributes entity.
class NVLPodcastChannelAttributes final : public NVLPodcastChannelAttributesAccessors {
public:
    NVLPodcastChannelAttributes() = default;
};

#pragma once

#include "model/generated/NVLPodcastIndexChannelAttributesAccessors.h"

// The PodcastIndexChannelAttributes entity.
class NVLPodcastIndexChannelAttributes final : public NVLPodcastIndexChannelAttributesAccessors {
public:
    NVLPodcastIndexChannelAttributes() = default;
};

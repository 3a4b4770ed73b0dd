#pragma once

#include "model/generated/NVLPodcastIndexFundingAccessors.h"

// The PodcastIndexFunding entity.
class NVLPodcastIndexFunding final : public NVLPodcastIndexFundingAccessors {
public:
    NVLPodcastIndexFunding() = default;
};

/*
 * Gives the entity a concrete, non-extendable class that relies on its generated accessors.
 */
#pragma once

#include "model/generated/NVLPodcastItemViewSettingsAccessors.h"

// The PodcastItemViewSettings entity.
class NVLPodcastItemViewSettings final : public NVLPodcastItemViewSettingsAccessors {
public:
    NVLPodcastItemViewSettings() = default;
};

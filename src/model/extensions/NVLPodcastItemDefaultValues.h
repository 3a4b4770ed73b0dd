/*
 * Gives the entity a concrete, non-extendable class that relies on its generated accessors.
 */
#pragma once

#include "model/generated/NVLPodcastItemDefaultValuesAccessors.h"

// The PodcastItemDefaultValues entity.
class NVLPodcastItemDefaultValues final : public NVLPodcastItemDefaultValuesAccessors {
public:
    NVLPodcastItemDefaultValues() = default;
};

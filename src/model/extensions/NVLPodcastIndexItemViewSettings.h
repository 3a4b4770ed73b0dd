/*
 * Gives the entity a concrete, non-extendable class; its behaviour comes from the generated
 * accessors.
 */
#pragma once

#include "model/generated/NVLPodcastIndexItemViewSettingsAccessors.h"

// The PodcastIndexItemViewSettings entity.
class NVLPodcastIndexItemViewSettings final : public NVLPodcastIndexItemViewSettingsAccessors {
public:
    NVLPodcastIndexItemViewSettings() = default;
};

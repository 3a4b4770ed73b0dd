#pragma once

#include "model/generated/NVLPodcastIndexTextEntryAccessors.h"

// The PodcastIndexTextEntry entity.
class NVLPodcastIndexTextEntry : public NVLPodcastIndexTextEntryAccessors {
public:
    NVLPodcastIndexTextEntry() = default;
};

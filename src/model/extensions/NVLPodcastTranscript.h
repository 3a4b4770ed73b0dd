#pragma once

#include "model/generated/NVLPodcastTranscriptAccessors.h"

// The PodcastTranscript entity.
class NVLPodcastTranscript final : public NVLPodcastTranscriptAccessors {
public:
    NVLPodcastTranscript() = default;
};

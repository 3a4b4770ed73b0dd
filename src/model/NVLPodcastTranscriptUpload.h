/*
 * Gives the generated accessors a final class with a public default constructor.
 */
#pragma once

#include "model/generated/NVLPodcastTranscriptUploadAccessors.h"

// The PodcastTranscriptUpload entity.
class NVLPodcastTranscriptUpload final : public NVLPodcastTranscriptUploadAccessors {
public:
    NVLPodcastTranscriptUpload() = default;
};

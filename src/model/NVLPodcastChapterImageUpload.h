/*
 * Makes the generated accessors a final class with a public default constructor.
 */
#pragma once

#include "model/generated/NVLPodcastChapterImageUploadAccessors.h"

// The PodcastChapterImageUpload entity.
class NVLPodcastChapterImageUpload final : public NVLPodcastChapterImageUploadAccessors {
public:
    NVLPodcastChapterImageUpload() = default;
};

#pragma once

#include "model/generated/NVLPodcastChapterAccessors.h"

// The PodcastChapter entity.
class NVLPodcastChapter final : public NVLPodcastChapterAccessors {
public:
    NVLPodcastChapter() = default;
};

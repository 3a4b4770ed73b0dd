#pragma once

#include "model/generated/NVLPodcastIndexFeedTextEntryAccessors.h"

// The PodcastIndexFeedTextEntry entity.
class NVLPodcastIndexFeedTextEntry final : public NVLPodcastIndexFeedTextEntryAccessors {
public:
    NVLPodcastIndexFeedTextEntry() = default;
};

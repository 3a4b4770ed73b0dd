#pragma once

#include "model/generated/NVLPodcastIndexFeedTextEntryAccessors.h"

// A podcast:txt record of a channel, one of the feed's ordered podcastIndexTextEntries.
class NVLPodcastIndexFeedTextEntry final : public NVLPodcastIndexFeedTextEntryAccessors {
public:
    NVLPodcastIndexFeedTextEntry() = default;
};

/*
 * Final class over the generated accessors, declaring just a default constructor.
 */
#pragma once

#include "model/generated/NVLFeedChannelViewSettingsAccessors.h"

// The FeedChannelViewSettings entity.
class NVLFeedChannelViewSettings final : public NVLFeedChannelViewSettingsAccessors {
public:
    NVLFeedChannelViewSettings() = default;
};

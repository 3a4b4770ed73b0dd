/*
 * Final class over the generated accessors, created with its defaulted constructor.
 */
#pragma once

#include "model/generated/NVLFeedPublishingSettingsAccessors.h"

// The FeedPublishingSettings entity.
class NVLFeedPublishingSettings final : public NVLFeedPublishingSettingsAccessors {
public:
    NVLFeedPublishingSettings() = default;
};

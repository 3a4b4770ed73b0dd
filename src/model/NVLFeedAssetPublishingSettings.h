/*
 * Default-constructible class over the generated accessors, left open to further derivation.
 */
#pragma once

#include "model/generated/NVLFeedAssetPublishingSettingsAccessors.h"

// The FeedAssetPublishingSettings entity.
class NVLFeedAssetPublishingSettings : public NVLFeedAssetPublishingSettingsAccessors {
public:
    NVLFeedAssetPublishingSettings() = default;
};

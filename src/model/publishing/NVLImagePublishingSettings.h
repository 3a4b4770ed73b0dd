/*
 * Gives the image settings entity a concrete class that adds nothing to its generated accessors.
 */
#pragma once

#include "model/generated/NVLImagePublishingSettingsAccessors.h"

// The ImagePublishingSettings entity.
class NVLImagePublishingSettings final : public NVLImagePublishingSettingsAccessors {
public:
    NVLImagePublishingSettings() = default;
};

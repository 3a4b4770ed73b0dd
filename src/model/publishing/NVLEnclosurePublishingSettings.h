/*
 * Gives the generated accessors a concrete final class and adds no behaviour to them.
 */
#pragma once

#include "model/generated/NVLEnclosurePublishingSettingsAccessors.h"

// The EnclosurePublishingSettings entity.
class NVLEnclosurePublishingSettings final : public NVLEnclosurePublishingSettingsAccessors {
public:
    NVLEnclosurePublishingSettings() = default;
};

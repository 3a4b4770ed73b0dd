/*
 * Wraps the generated accessors in a final class without further members.
 */
#pragma once

#include "model/generated/NVLMediaItemViewSettingsAccessors.h"

// The MediaItemViewSettings entity.
class NVLMediaItemViewSettings final : public NVLMediaItemViewSettingsAccessors {
public:
    NVLMediaItemViewSettings() = default;
};

/*
 * Makes the generated accessors a concrete, final type and adds no behaviour.
 */
#pragma once

#include "model/generated/NVLItemSettingsAccessors.h"

// The ItemSettings entity.
class NVLItemSettings final : public NVLItemSettingsAccessors {
public:
    NVLItemSettings() = default;
};

#pragma once

#include "model/generated/NVLDeviceAccessors.h"

// The Device entity.
class NVLDevice final : public NVLDeviceAccessors {
public:
    NVLDevice() = default;
};

#pragma once

#include "model/generated/NVLWebSubHubAccessors.h"

// The WebSubHub entity.
class NVLWebSubHub final : public NVLWebSubHubAccessors {
public:
    NVLWebSubHub() = default;
};

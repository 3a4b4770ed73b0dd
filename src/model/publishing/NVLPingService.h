#pragma once

#include "model/generated/NVLPingServiceAccessors.h"

// The PingService entity.
class NVLPingService final : public NVLPingServiceAccessors {
public:
    NVLPingService() = default;
};

#pragma once

#include "model/generated/NVLSparkleFeedSettingsAccessors.h"

// The SparkleFeedSettings entity.
class NVLSparkleFeedSettings final : public NVLSparkleFeedSettingsAccessors {
public:
    NVLSparkleFeedSettings() = default;
};

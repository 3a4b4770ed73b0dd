#pragma once

#include "model/generated/NVLSparkleItemViewSettingsAccessors.h"

// The SparkleItemViewSettings entity.
class NVLSparkleItemViewSettings final : public NVLSparkleItemViewSettingsAccessors {
public:
    NVLSparkleItemViewSettings() = default;
};

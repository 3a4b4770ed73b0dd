/*
 * Adds only a concrete, final, default-constructible class to the generated accessors.
 */
#pragma once

#include "model/generated/NVLSparkleItemDefaultValuesAccessors.h"

// The SparkleItemDefaultValues entity.
class NVLSparkleItemDefaultValues final : public NVLSparkleItemDefaultValuesAccessors {
public:
    NVLSparkleItemDefaultValues() = default;
};

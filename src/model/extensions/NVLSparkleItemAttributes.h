#pragma once

#include "model/generated/NVLSparkleItemAttributesAccessors.h"

// The SparkleItemAttributes entity.
class NVLSparkleItemAttributes final : public NVLSparkleItemAttributesAccessors {
public:
    NVLSparkleItemAttributes() = default;
};

/*
 * Adds nothing to the generated accessors but a public default constructor.
 */
#pragma once

#include "model/generated/NVLSparkleItemEnclosureAccessors.h"

// The SparkleItemEnclosure entity.
class NVLSparkleItemEnclosure final : public NVLSparkleItemEnclosureAccessors {
public:
    NVLSparkleItemEnclosure() = default;
};

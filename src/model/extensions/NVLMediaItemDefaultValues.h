/*
 * Supplies a final class over the generated accessors, with no logic added.
 */
#pragma once

#include "model/generated/NVLMediaItemDefaultValuesAccessors.h"

// The MediaItemDefaultValues entity.
class NVLMediaItemDefaultValues final : public NVLMediaItemDefaultValuesAccessors {
public:
    NVLMediaItemDefaultValues() = default;
};

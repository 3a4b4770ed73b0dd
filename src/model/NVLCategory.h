/*
 * Concrete class over the generated category accessors, with nothing but default construction
 * added.
 */
#pragma once

#include "model/generated/NVLCategoryAccessors.h"

// The Category entity.
class NVLCategory final : public NVLCategoryAccessors {
public:
    NVLCategory() = default;
};

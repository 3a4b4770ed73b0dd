/*
 * Concrete, final class over the generated accessors; it can be default-constructed.
 */
#pragma once

#include "model/generated/NVLContentItemAttributesAccessors.h"

// The ContentItemAttributes entity.
class NVLContentItemAttributes final : public NVLContentItemAttributesAccessors {
public:
    NVLContentItemAttributes() = default;
};

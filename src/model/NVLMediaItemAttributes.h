/*
 * A final class over the generated accessors, with no behaviour added.
 */
#pragma once

#include "model/generated/NVLMediaItemAttributesAccessors.h"

// The MediaItemAttributes entity.
class NVLMediaItemAttributes final : public NVLMediaItemAttributesAccessors {
public:
    NVLMediaItemAttributes() = default;
};

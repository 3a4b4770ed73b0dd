/*
 * Closes the generated accessors into a final class without adding members of its own.
 */
#pragma once

#include "model/generated/NVLMediaChannelAttributesAccessors.h"

// The MediaChannelAttributes entity.
class NVLMediaChannelAttributes final : public NVLMediaChannelAttributesAccessors {
public:
    NVLMediaChannelAttributes() = default;
};

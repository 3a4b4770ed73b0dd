/*
 * Adds a concrete, final class to the generated accessors without further behaviour.
 */
#pragma once

#include "model/generated/NVLItemEnclosureAccessors.h"

// The ItemEnclosure entity.
class NVLItemEnclosure final : public NVLItemEnclosureAccessors {
public:
    NVLItemEnclosure() = default;
};

/*
 * Inherits its behaviour from the generated accessors and adds only a default constructor.
 */
#pragma once

#include "model/generated/NVLDublinCoreItemDefaultValuesAccessors.h"

// The DublinCoreItemDefaultValues entity.
class NVLDublinCoreItemDefaultValues final : public NVLDublinCoreItemDefaultValuesAccessors {
public:
    NVLDublinCoreItemDefaultValues() = default;
};

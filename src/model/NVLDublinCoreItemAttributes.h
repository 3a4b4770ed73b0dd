/*
 * Concrete, final class over the generated accessors, with only default construction added.
 */
#pragma once

#include "model/generated/NVLDublinCoreItemAttributesAccessors.h"

// The DublinCoreItemAttributes entity.
class NVLDublinCoreItemAttributes final : public NVLDublinCoreItemAttributesAccessors {
public:
    NVLDublinCoreItemAttributes() = default;
};

/*
 * Adds a default constructor to the generated accessors and cannot be subclassed.
 */
#pragma once

#include "model/generated/NVLDublinCoreItemViewSettingsAccessors.h"

// The DublinCoreItemViewSettings entity.
class NVLDublinCoreItemViewSettings final : public NVLDublinCoreItemViewSettingsAccessors {
public:
    NVLDublinCoreItemViewSettings() = default;
};

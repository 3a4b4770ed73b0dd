#pragma once

#include "model/generated/NVLWordPressItemDefaultValuesAccessors.h"

// The WordPressItemDefaultValues entity.
class NVLWordPressItemDefaultValues final : public NVLWordPressItemDefaultValuesAccessors {
public:
    NVLWordPressItemDefaultValues() = default;
};

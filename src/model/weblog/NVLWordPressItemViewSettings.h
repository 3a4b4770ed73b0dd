/*
 * Gives the generated view-settings accessors a final class that adds no behaviour.
 */
#pragma once

#include "model/generated/NVLWordPressItemViewSettingsAccessors.h"

// The WordPressItemViewSettings entity.
class NVLWordPressItemViewSettings final : public NVLWordPressItemViewSettingsAccessors {
public:
    NVLWordPressItemViewSettings() = default;
};

#pragma once

#include "model/generated/NVLItemViewSettingsAccessors.h"

// Which item fields the item editor shows for the items of one feed, with one companion per
// extension vocabulary.
class NVLItemViewSettings final : public NVLItemViewSettingsAccessors {
public:
    NVLItemViewSettings() = default;

    void awakeFromInsert() override;
    // Podcasts and appcasts always show the enclosure; nothing here switches a field off.
    void updateForFeedExtensions();
};

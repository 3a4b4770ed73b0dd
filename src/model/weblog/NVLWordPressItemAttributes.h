#pragma once

#include "model/NVLDefaultValuesHandling.h"
#include "model/generated/NVLWordPressItemAttributesAccessors.h"

// The WordPress tags of one item.
class NVLWordPressItemAttributes final : public NVLWordPressItemAttributesAccessors, public NVLDefaultValuesHandling {
public:
    NVLWordPressItemAttributes() = default;

    // Fills the tags from the WordPress companion of the feed's item default values.
    void populateWithDefaultValues() override;
};

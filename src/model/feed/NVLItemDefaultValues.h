#pragma once

#include "model/generated/NVLItemDefaultValuesAccessors.h"

// The template copied into the new items of one feed. Its extension companions exist whatever the
// feed's switches say, so a template survives switching an extension off and on.
class NVLItemDefaultValues final : public NVLItemDefaultValuesAccessors {
public:
    NVLItemDefaultValues() = default;

    void awakeFromInsert() override;
};

#pragma once

#include "model/generated/NVLSharedFeedAttributesAccessors.h"

// The SharedFeedAttributes entity.
class NVLSharedFeedAttributes final : public NVLSharedFeedAttributesAccessors {
public:
    NVLSharedFeedAttributes() = default;
};

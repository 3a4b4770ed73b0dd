/*
 * Makes the generated accessors a final, default-constructible class.
 */
#pragma once

#include "model/generated/NVLFeedImageAccessors.h"

// The FeedImage entity.
class NVLFeedImage final : public NVLFeedImageAccessors {
public:
    NVLFeedImage() = default;
};

/*
 * Closes the generated accessors off as a default-constructible class.
 */
#pragma once

#include "model/generated/NVLFeedCloudAccessors.h"

// The FeedCloud entity.
class NVLFeedCloud final : public NVLFeedCloudAccessors {
public:
    NVLFeedCloud() = default;
};

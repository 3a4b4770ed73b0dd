/*
 * Final, default-constructible class that builds on the generated accessors.
 */
#pragma once

#include "model/generated/NVLFeedChannelAttributesAccessors.h"

// The FeedChannelAttributes entity.
class NVLFeedChannelAttributes final : public NVLFeedChannelAttributesAccessors {
public:
    NVLFeedChannelAttributes() = default;
};

#pragma once

#include "model/generated/NVLSpotifyChannelAttributesAccessors.h"

// The SpotifyChannelAttributes entity.
class NVLSpotifyChannelAttributes final : public NVLSpotifyChannelAttributesAccessors {
public:
    NVLSpotifyChannelAttributes() = default;
};

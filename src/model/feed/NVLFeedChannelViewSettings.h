#pragma once

#include "model/generated/NVLFeedChannelViewSettingsAccessors.h"

// Which optional sections the feed's channel settings show. Readers switch a section on when they
// read content for it; only the user switches one off.
class NVLFeedChannelViewSettings final : public NVLFeedChannelViewSettingsAccessors {};

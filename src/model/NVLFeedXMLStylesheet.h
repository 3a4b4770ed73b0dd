/*
 * Final, default-constructible class resting on the generated accessors.
 */
#pragma once

#include "model/generated/NVLFeedXMLStylesheetAccessors.h"

// The FeedXMLStylesheet entity.
class NVLFeedXMLStylesheet final : public NVLFeedXMLStylesheetAccessors {
public:
    NVLFeedXMLStylesheet() = default;
};

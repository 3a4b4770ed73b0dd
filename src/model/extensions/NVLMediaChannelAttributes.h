#pragma once

#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLMediaChannelAttributesAccessors.h"

#include "platform/store/FetchRequest.h"

// The Media RSS country restriction of a channel, present while the feed's Media switch is on.
class NVLMediaChannelAttributes final : public NVLMediaChannelAttributesAccessors, public NVLXMLReadingWriting {
public:
    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    void writeToElement(nvl::XMLElement& element) override;
};

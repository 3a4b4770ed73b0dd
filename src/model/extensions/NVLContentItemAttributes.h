#pragma once

#include "model/feed/NVLXMLReadingWriting.h"
#include "model/generated/NVLContentItemAttributesAccessors.h"

#include "platform/store/FetchRequest.h"

// The content module's full content of an item. Read so the item can take it over; never written
// back into feeds.
class NVLContentItemAttributes final : public NVLContentItemAttributesAccessors, public NVLXMLReadingWriting {
public:
    void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element) override;
    // Resets the attributes to their initial defaults before the item is read again.
    void prepareForReload();
};

#pragma once

#include "platform/foundation/Error.h"
#include "platform/xml/XMLElement.h"

#include <QString>

// Element objects of the feed XML. The feed's readers hand them whole elements
// (readFromXMLElement) or, for extension vocabularies, each prefixed element by its local name
// (readElementWithName); the writers let them append their elements to the channel or item
// element (writeToElement). Each class overrides the forms its elements use.
class NVLXMLReadingWriting {
public:
    [[nodiscard]] virtual nvl::Result<void> readFromXMLElement(const nvl::XMLElement& element)
    {
        Q_UNUSED(element);
        return nvl::ok();
    }
    virtual void readElementWithName(const QString& name, const QString& value, const nvl::XMLElement& element)
    {
        Q_UNUSED(name);
        Q_UNUSED(value);
        Q_UNUSED(element);
    }
    virtual void writeToElement(nvl::XMLElement& element) { Q_UNUSED(element); }

protected:
    ~NVLXMLReadingWriting() = default;
};

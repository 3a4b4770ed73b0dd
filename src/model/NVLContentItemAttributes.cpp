/*
 * Takes the value of an element named "encoded" into the attributes and ignores other names;
 * preparing for a reload puts the initial defaults back.
 */
#include "model/NVLContentItemAttributes.h"

#include "model/ElementObjectSupport.h"
void NVLContentItemAttributes::readElementWithName(const QString& name, const QString& value,
                                                   const nvl::XMLElement& element)
{
    Q_UNUSED(element);
    if (name == QLatin1StringView("encoded")) {
        setEncoded(value);
    }
}

void NVLContentItemAttributes::prepareForReload()
{
    ElementObjectSupport::setAllAttributesToInitialDefaultValues(*this);
}

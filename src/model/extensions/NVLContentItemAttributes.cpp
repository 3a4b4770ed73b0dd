/*
 * Stores the text of an encoded element and ignores other names.
 */
#include "model/extensions/NVLContentItemAttributes.h"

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
    // Without this, an item lacking encoded would keep its earlier text.
    setAllAttributesToInitialDefaultValues();
}

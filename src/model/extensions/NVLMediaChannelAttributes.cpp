/*
 * Keeps a channel's list of allowed countries and converts it to and from a media restriction
 * element. Writing uses the same type and relationship that reading demands, so a written
 * restriction is recognised when the feed is read again.
 */
#include "model/extensions/NVLMediaChannelAttributes.h"

#include "text/XMLNodeExtensions.h"

void NVLMediaChannelAttributes::readElementWithName(const QString& name, const QString& value,
                                                    const nvl::XMLElement& element)
{
    // Only the list of allowed countries has a field; other restrictions are not kept.
    if (name == QLatin1StringView("restriction") &&
        element.attributeValue(QStringLiteral("type")) == QLatin1StringView("country") &&
        element.attributeValue(QStringLiteral("relationship")) == QLatin1StringView("allow")) {
        setAllowedCountries(value);
    }
}

void NVLMediaChannelAttributes::writeToElement(nvl::XMLElement& element)
{
    // No list means no element, rather than a restriction with empty text.
    if (allowedCountries().isEmpty()) {
        return;
    }
    nvl::XMLElement restriction = XMLNodeExtensions::elementWithPrefix(
        QStringLiteral("media"), QStringLiteral("restriction"), allowedCountries());
    restriction.setAttribute(QStringLiteral("type"), QStringLiteral("country"));
    restriction.setAttribute(QStringLiteral("relationship"), QStringLiteral("allow"));
    element.addChild(restriction);
}

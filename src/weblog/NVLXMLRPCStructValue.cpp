/*
 * Keeps the members of an XML-RPC struct by name and converts them from XML, to XML and to a plain
 * map. Values are read by valueWithXMLElement, which comes back here for nested structs. Null
 * values are kept out on insertion, and the other methods rely on that when they dereference
 * members unchecked.
 */
#include "weblog/NVLXMLRPCStructValue.h"

std::shared_ptr<NVLXMLRPCStructValue> NVLXMLRPCStructValue::structValueWithElement(const nvl::XMLElement& element)
{
    auto result = create();
    for (const nvl::XMLElement& member : element.elements()) {
        QString name;
        bool hasName = false;
        // Collected over the whole member, so name and value may come in either order.
        NVLXMLRPCValuePtr value;
        for (const nvl::XMLElement& part : member.elements()) {
            if (part.name() == QLatin1StringView("name")) {
                name = part.stringValue();
                hasName = true;
            } else if (part.name() == QLatin1StringView("value")) {
                value = valueWithXMLElement(part);
            }
        }
        if (hasName && value) {
            // A later member with the same name replaces the earlier one.
            result->setValueForMemberName(value, name);
        }
    }
    return result;
}

void NVLXMLRPCStructValue::setValueForMemberName(const NVLXMLRPCValuePtr& value, const QString& name)
{
    // Passing null leaves an existing member of that name as it was; use removeValueForMemberName
    // to drop it.
    if (value) {
        m_members.insert(name, value);
    }
}

QVariant NVLXMLRPCStructValue::objectValueForMemberName(const QString& name) const
{
    const NVLXMLRPCValuePtr value = m_members.value(name);
    // The result is invalid both for an unknown name and for a member whose object is absent.
    return value ? value->objectValue() : QVariant();
}

QVariant NVLXMLRPCStructValue::objectValue() const
{
    QVariantMap map;
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        const QVariant object = member.value()->objectValue();
        // Such a member is missing from the map but is still written to XML by element.
        if (object.isValid()) {
            map.insert(member.key(), object);
        }
    }
    return map;
}

nvl::XMLElement NVLXMLRPCStructValue::element(bool forDescription) const
{
    nvl::XMLElement structElement = nvl::XMLElement::create(QStringLiteral("struct"));
    for (auto member = m_members.cbegin(); member != m_members.cend(); ++member) {
        nvl::XMLElement memberElement = structElement.addChildElement(QStringLiteral("member"));
        memberElement.addChildElement(QStringLiteral("name"), member.key());
        memberElement.addChild(forDescription ? member.value()->descriptionXMLElement() : member.value()->xmlElement());
    }
    return structElement;
}

nvl::XMLElement NVLXMLRPCStructValue::xmlElement() const
{
    return element(false);
}

nvl::XMLElement NVLXMLRPCStructValue::descriptionXMLElement() const
{
    return element(true);
}

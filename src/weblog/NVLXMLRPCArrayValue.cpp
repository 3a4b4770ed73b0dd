/*
 * Turns XML-RPC arrays into ordered lists of value objects and back into XML. Reading hands each
 * child of the data element to valueWithXMLElement, which calls back here for nested arrays, so
 * depth is handled by recursion. Writing goes through one helper whose flag picks the real or the
 * masked form.
 */
#include "weblog/NVLXMLRPCArrayValue.h"

std::shared_ptr<NVLXMLRPCArrayValue> NVLXMLRPCArrayValue::arrayValueWithElement(const nvl::XMLElement& element)
{
    const nvl::XMLElement data = element.childAt(0).toElement();
    if (data.isNull() || data.name() != QLatin1StringView("data")) {
        return nullptr;
    }
    auto result = create();
    for (const nvl::XMLElement& child : data.elements()) {
        if (NVLXMLRPCValuePtr value = valueWithXMLElement(child)) {
            result->addValue(value);
        }
    }
    return result;
}

std::shared_ptr<NVLXMLRPCArrayValue> NVLXMLRPCArrayValue::arrayOfStrings(const QStringList& strings)
{
    auto result = create();
    for (const QString& string : strings) {
        result->addValue(valueWithStringValue(string));
    }
    return result;
}

QVariant NVLXMLRPCArrayValue::objectValue() const
{
    QVariantList list;
    for (const NVLXMLRPCValuePtr& value : m_values) {
        // Values are dereferenced unchecked, so no null may be added. Absent objects are dropped
        // and later ones move up: 1, absent, 3 gives a list of two.
        const QVariant object = value->objectValue();
        if (object.isValid()) {
            list.append(object);
        }
    }
    return list;
}

nvl::XMLElement NVLXMLRPCArrayValue::element(bool forDescription) const
{
    nvl::XMLElement array = nvl::XMLElement::create(QStringLiteral("array"));
    nvl::XMLElement data = array.addChildElement(QStringLiteral("data"));
    for (const NVLXMLRPCValuePtr& value : m_values) {
        // A nested struct or array must be wrapped with valueWithContainer first, or its bare
        // element lands here without a value element around it.
        data.addChild(forDescription ? value->descriptionXMLElement() : value->xmlElement());
    }
    return array;
}

nvl::XMLElement NVLXMLRPCArrayValue::xmlElement() const
{
    return element(false);
}

nvl::XMLElement NVLXMLRPCArrayValue::descriptionXMLElement() const
{
    return element(true);
}

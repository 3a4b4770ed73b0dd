/*
 * Wraps one value in a param element for a call and unwraps it again from a response.
 */
#include "weblog/NVLXMLRPCParam.h"

std::shared_ptr<NVLXMLRPCParam> NVLXMLRPCParam::paramWithValue(const NVLXMLRPCValuePtr& value)
{
    return std::make_shared<NVLXMLRPCParam>(value);
}

std::shared_ptr<NVLXMLRPCParam> NVLXMLRPCParam::paramWithXMLElement(const nvl::XMLElement& element)
{
    const nvl::XMLElement value = element.elements().value(0);
    // QList::value gives a default-constructed element when the param is empty, where at(0) would
    // be out of range.
    if (value.isNull()) {
        return paramWithValue(NVLXMLRPCValue::valueWithValueType(NVLXMLRPCValue::String, QVariant()));
    }
    return paramWithValue(NVLXMLRPCValue::valueWithXMLElement(value));
}

nvl::XMLElement NVLXMLRPCParam::xmlElement() const
{
    nvl::XMLElement param = nvl::XMLElement::create(QStringLiteral("param"));
    // A null value still yields an empty param, so the parameters after it keep their positions.
    if (m_value) {
        param.addChild(m_value->xmlElement());
    }
    return param;
}

nvl::XMLElement NVLXMLRPCParam::descriptionXMLElement() const
{
    nvl::XMLElement param = nvl::XMLElement::create(QStringLiteral("param"));
    if (m_value) {
        param.addChild(m_value->descriptionXMLElement());
    }
    return param;
}

#pragma once

#include "weblog/NVLXMLRPCValue.h"

// One parameter of a call or a response.
class NVLXMLRPCParam final {
public:
    explicit NVLXMLRPCParam(NVLXMLRPCValuePtr value) : m_value(std::move(value)) {}

    static std::shared_ptr<NVLXMLRPCParam> paramWithValue(const NVLXMLRPCValuePtr& value);
    // Reads a param element: its first child is the value. A param without one holds an absent
    // string.
    static std::shared_ptr<NVLXMLRPCParam> paramWithXMLElement(const nvl::XMLElement& element);

    const NVLXMLRPCValuePtr& value() const { return m_value; }
    void setValue(const NVLXMLRPCValuePtr& value) { m_value = value; }

    nvl::XMLElement xmlElement() const;
    nvl::XMLElement descriptionXMLElement() const;

private:
    NVLXMLRPCValuePtr m_value;
};

using NVLXMLRPCParamPtr = std::shared_ptr<NVLXMLRPCParam>;

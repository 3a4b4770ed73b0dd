#pragma once

#include "weblog/NVLXMLRPCValue.h"

#include <QList>

// An XML-RPC array: values in order.
class NVLXMLRPCArrayValue final : public NVLXMLRPCValue {
public:
    NVLXMLRPCArrayValue() : NVLXMLRPCValue(Int, QVariant()) {}

    static std::shared_ptr<NVLXMLRPCArrayValue> create() { return std::make_shared<NVLXMLRPCArrayValue>(); }
    // Reads an array element; null when its first child is not "data".
    static std::shared_ptr<NVLXMLRPCArrayValue> arrayValueWithElement(const nvl::XMLElement& element);
    // An array of string values.
    static std::shared_ptr<NVLXMLRPCArrayValue> arrayOfStrings(const QStringList& strings);

    const QList<NVLXMLRPCValuePtr>& values() const { return m_values; }
    void addValue(const NVLXMLRPCValuePtr& value) { m_values.append(value); }
    void removeValue(const NVLXMLRPCValuePtr& value) { m_values.removeAll(value); }
    void setValues(const QList<NVLXMLRPCValuePtr>& values) { m_values = values; }

    // The plain values in order, without absent ones.
    QVariant objectValue() const override;
    nvl::XMLElement xmlElement() const override;
    nvl::XMLElement descriptionXMLElement() const override;

private:
    nvl::XMLElement element(bool forDescription) const;

    QList<NVLXMLRPCValuePtr> m_values;
};

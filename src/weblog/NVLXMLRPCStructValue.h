#pragma once

#include "weblog/NVLXMLRPCValue.h"

#include <QHash>

// An XML-RPC struct: members by name, written in the map's order (which carries no meaning).
class NVLXMLRPCStructValue final : public NVLXMLRPCValue {
public:
    NVLXMLRPCStructValue() : NVLXMLRPCValue(Int, QVariant()) {}

    static std::shared_ptr<NVLXMLRPCStructValue> create() { return std::make_shared<NVLXMLRPCStructValue>(); }
    // Reads a struct element; members without a name or a value are passed over.
    static std::shared_ptr<NVLXMLRPCStructValue> structValueWithElement(const nvl::XMLElement& element);

    const QHash<QString, NVLXMLRPCValuePtr>& members() const { return m_members; }
    void setValueForMemberName(const NVLXMLRPCValuePtr& value, const QString& name);
    void removeValueForMemberName(const QString& name) { m_members.remove(name); }
    NVLXMLRPCValuePtr valueForMemberName(const QString& name) const { return m_members.value(name); }
    QVariant objectValueForMemberName(const QString& name) const;

    // A map from member name to plain value, without members whose value is absent.
    QVariant objectValue() const override;
    nvl::XMLElement xmlElement() const override;
    nvl::XMLElement descriptionXMLElement() const override;

private:
    nvl::XMLElement element(bool forDescription) const;

    QHash<QString, NVLXMLRPCValuePtr> m_members;
};

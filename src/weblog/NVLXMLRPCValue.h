#pragma once

#include "platform/xml/XMLElement.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

#include <memory>

class NVLXMLRPCValue;
using NVLXMLRPCValuePtr = std::shared_ptr<NVLXMLRPCValue>;

// One typed XML-RPC value. A struct or an array stands inside a value element only through a
// container value (type Struct or Array) that wraps the NVLXMLRPCStructValue or
// NVLXMLRPCArrayValue; reading gives those objects directly.
class NVLXMLRPCValue {
public:
    enum ValueType : quint64 {
        Int = 0,
        I4 = 1,
        Boolean = 2,
        String = 3,
        Double = 4,
        DateTime = 5,
        Base64 = 6,
        Struct = 7,
        Array = 8,
    };

    NVLXMLRPCValue(quint64 valueType, QVariant objectValue);
    virtual ~NVLXMLRPCValue() = default;

    static NVLXMLRPCValuePtr valueWithValueType(quint64 valueType, const QVariant& objectValue);
    // A null string or an invalid date is an absent object: the type element is written empty.
    static NVLXMLRPCValuePtr valueWithStringValue(const QString& value);
    static NVLXMLRPCValuePtr valueWithBoolValue(bool value);
    static NVLXMLRPCValuePtr valueWithIntegerValue(qint64 value);
    static NVLXMLRPCValuePtr valueWithISO8601DateValue(const QDateTime& value);
    // A container value (Struct or Array, after the object's class) around a struct or an array.
    static NVLXMLRPCValuePtr valueWithContainer(const NVLXMLRPCValuePtr& container);

    // Reads a value element; structs and arrays come back as their own objects.
    static NVLXMLRPCValuePtr valueWithXMLElement(const nvl::XMLElement& element);

    quint64 valueType() const { return m_valueType; }
    void setValueType(quint64 valueType) { m_valueType = valueType; }
    // The plain value: a number, string or date; for a container value the wrapped object's plain
    // value; a map or list for structs and arrays.
    virtual QVariant objectValue() const;
    void setObjectValue(const QVariant& value) { m_objectValue = value; }
    const NVLXMLRPCValuePtr& container() const { return m_container; }
    bool isSecureValue() const { return m_secure; }
    void setSecureValue(bool secure) { m_secure = secure; }

    // The value element (structs and arrays: their bare struct or array element).
    virtual nvl::XMLElement xmlElement() const;
    // The same for logs, with the text of secure values masked.
    virtual nvl::XMLElement descriptionXMLElement() const;

private:
    nvl::XMLElement element(bool forDescription) const;
    QString writtenText() const;

    quint64 m_valueType = Int;
    QVariant m_objectValue;
    NVLXMLRPCValuePtr m_container;
    bool m_secure = false;
};

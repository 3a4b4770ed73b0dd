/*
 * Models single XML-RPC values: the factories pair a type with a plain object, valueWithXMLElement
 * reads them, and element writes them. Nested data is read by mutual recursion with the array and
 * struct classes. To write a struct or array inside another value, wrap it with
 * valueWithContainer, which supplies the surrounding value element. An invalid QVariant means an
 * absent object throughout, and arrays and structs leave it out of their plain values.
 */
#include "weblog/NVLXMLRPCValue.h"

#include "weblog/NVLXMLRPCArrayValue.h"
#include "weblog/NVLXMLRPCStructValue.h"
#include "weblog/XMLRPCText.h"

#include "text/DateExtensions.h"

namespace {

// Indexed by ValueType, so the order must match the enum from Int (0) to Base64 (6): type 5 gives
// dateTime.iso8601. Struct and Array have no entry.
const char* const TypeElementNames[] = {"int", "i4", "boolean", "string", "double", "dateTime.iso8601", "base64"};

const QString Base64Placeholder = QStringLiteral("DUMMY TEXT");
// The fixed length keeps the log from showing how long the secret is.
const QString MaskedText = QStringLiteral("********");

} // namespace

NVLXMLRPCValue::NVLXMLRPCValue(quint64 valueType, QVariant objectValue)
    : m_valueType(valueType), m_objectValue(std::move(objectValue))
{
}

NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithValueType(quint64 valueType, const QVariant& objectValue)
{
    return std::make_shared<NVLXMLRPCValue>(valueType, objectValue);
}

NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithStringValue(const QString& value)
{
    // An empty string that is not null stays a present object; only null becomes absent.
    return valueWithValueType(String, value.isNull() ? QVariant() : QVariant(value));
}

NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithBoolValue(bool value)
{
    return valueWithValueType(Boolean, value);
}

NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithIntegerValue(qint64 value)
{
    return valueWithValueType(Int, value);
}

NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithISO8601DateValue(const QDateTime& value)
{
    return valueWithValueType(DateTime, value.isValid() ? QVariant(value) : QVariant());
}

NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithContainer(const NVLXMLRPCValuePtr& container)
{
    // The class decides, not valueType, because bare structs and arrays are constructed with type
    // Int. Whatever is not an array is marked as a struct.
    const bool isArray = std::dynamic_pointer_cast<NVLXMLRPCArrayValue>(container) != nullptr;
    auto value = valueWithValueType(isArray ? Array : Struct, QVariant());
    value->m_container = container;
    return value;
}

QVariant NVLXMLRPCValue::objectValue() const
{
    if (m_valueType == Struct || m_valueType == Array) {
        return m_container ? m_container->objectValue() : QVariant();
    }
    return m_objectValue;
}

QString NVLXMLRPCValue::writtenText() const
{
    if (!m_objectValue.isValid()) {
        return {};
    }
    switch (m_valueType) {
    case Int:
    case I4:
        return QString::number(m_objectValue.toLongLong());
    case Boolean:
        return m_objectValue.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Double:
        // Seventeen significant digits let a double survive the round trip; 0.1 is written as
        // 0.10000000000000001.
        return QString::number(m_objectValue.toDouble(), 'g', 17);
    case DateTime:
        return DateExtensions::stringInXMLRPCISO8601Format(m_objectValue.toDateTime());
    case Base64:
        return Base64Placeholder;
    default:
        return m_objectValue.toString();
    }
}

nvl::XMLElement NVLXMLRPCValue::element(bool forDescription) const
{
    nvl::XMLElement value = nvl::XMLElement::create(QStringLiteral("value"));
    // The secure flag of a container value is not looked at here. Each value inside masks itself,
    // so the flag belongs on the inner values.
    if (m_valueType == Struct || m_valueType == Array) {
        if (m_container) {
            value.addChild(forDescription ? m_container->descriptionXMLElement() : m_container->xmlElement());
        }
        return value;
    }
    // Guards the table lookup below, since a type can be any number: 9 gives an empty value
    // element.
    if (m_valueType > Base64) {
        return value;
    }
    const QString name = QString::fromLatin1(TypeElementNames[m_valueType]);
    // Base64 payloads are never sent; the placeholder stands for one whatever the object.
    const QString text = m_valueType == Base64 ? Base64Placeholder : writtenText();
    value.addChildElement(name, forDescription && m_secure ? MaskedText : text);
    return value;
}

nvl::XMLElement NVLXMLRPCValue::xmlElement() const
{
    return element(false);
}

nvl::XMLElement NVLXMLRPCValue::descriptionXMLElement() const
{
    return element(true);
}

// Picks the type by the name of the first child and never returns null. Content that cannot be
// read as its type becomes a value with an absent object or a fallback, so one odd value does not
// fail the whole document.
NVLXMLRPCValuePtr NVLXMLRPCValue::valueWithXMLElement(const nvl::XMLElement& element)
{
    const nvl::XMLNode first = element.childAt(0);
    if (first.isNull() || first.toElement().isNull()) {
        // A value without a type element is a string.
        return valueWithValueType(String, element.stringValue());
    }
    const nvl::XMLElement typed = first.toElement();
    const QString name = typed.name();
    if (name == QLatin1StringView("array")) {
        auto array = NVLXMLRPCArrayValue::arrayValueWithElement(typed);
        return array ? NVLXMLRPCValuePtr(array) : valueWithValueType(Int, QVariant());
    }
    if (name == QLatin1StringView("struct")) {
        return NVLXMLRPCStructValue::structValueWithElement(typed);
    }
    const QString text = typed.stringValue();
    if (name == QLatin1StringView("int")) {
        return valueWithValueType(Int, XMLRPCText::leadingInteger(text));
    }
    if (name == QLatin1StringView("i4")) {
        return valueWithValueType(I4, XMLRPCText::leadingInteger(text));
    }
    if (name == QLatin1StringView("boolean")) {
        // Only 1 counts as true; 0 and 2 both give false.
        return valueWithValueType(Boolean, XMLRPCText::leadingInteger(text) == 1);
    }
    if (name == QLatin1StringView("string")) {
        return valueWithValueType(String, text);
    }
    if (name == QLatin1StringView("double")) {
        return valueWithValueType(Double, XMLRPCText::leadingDouble(text));
    }
    if (name == QLatin1StringView("dateTime.iso8601")) {
        const QDateTime date = XMLRPCText::dateFromText(text);
        // An unreadable date is stored as absent, so an invalid QDateTime never reaches the plain
        // values.
        return valueWithValueType(DateTime, date.isValid() ? QVariant(date) : QVariant());
    }
    if (name == QLatin1StringView("base64")) {
        // The payload is not decoded or kept; readers get the placeholder text.
        return valueWithValueType(Base64, Base64Placeholder);
    }
    // An unknown type name gives an absent object, which lists and maps then skip.
    return valueWithValueType(Int, QVariant());
}

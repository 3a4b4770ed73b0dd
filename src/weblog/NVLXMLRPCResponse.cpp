/*
 * Parses the bytes of an XML-RPC answer into parameters or a fault. The first params or fault
 * element under the root decides which; the root's own name is not checked, so other well-formed
 * XML also reads successfully and only hasMethodResponse tells it apart. Reading appends
 * parameters and clears nothing, so each document needs its own object.
 */
#include "weblog/NVLXMLRPCResponse.h"

#include "weblog/NVLXMLRPCStructValue.h"
#include "weblog/WeblogLogging.h"

#include "platform/xml/XMLDocument.h"

std::shared_ptr<NVLXMLRPCResponse> NVLXMLRPCResponse::responseWithXMLData(const QByteArray& data)
{
    auto response = std::make_shared<NVLXMLRPCResponse>();
    return response->readXMLData(data) ? response : nullptr;
}

bool NVLXMLRPCResponse::readXMLData(const QByteArray& data)
{
    nvl::XMLParseOptions options;
    options.maximumSize = MaximumSize;
    auto document = nvl::XMLDocument::fromData(data, options);
    if (!document || document->rootElement().isNull()) {
        qCWarning(lcWeblog).noquote() << QStringLiteral("Error parsing XML-RPC response: %1")
                                             .arg(document ? QStringLiteral("no root element")
                                                           : document.error().localizedDescription());
        return false;
    }
    for (const nvl::XMLElement& child : document->rootElement().elements()) {
        if (child.name() == QLatin1StringView("params")) {
            m_hasMethodResponse = true;
            for (const nvl::XMLElement& param : child.elements()) {
                m_params.append(NVLXMLRPCParam::paramWithXMLElement(param));
            }
            break;
        }
        if (child.name() == QLatin1StringView("fault")) {
            m_hasMethodResponse = true;
            readFault(child);
            break;
        }
    }
    return true;
}

void NVLXMLRPCResponse::readFault(const nvl::XMLElement& fault)
{
    // The struct sits two levels down, inside the fault's value element. If either level is empty,
    // value(0) gives a null element and an empty struct stands in.
    const nvl::XMLElement structElement = fault.elements().value(0).elements().value(0);
    auto members = structElement.isNull() ? NVLXMLRPCStructValue::create()
                                          : NVLXMLRPCStructValue::structValueWithElement(structElement);
    const qint64 code = members->objectValueForMemberName(QStringLiteral("faultCode")).toLongLong();
    // Zero means no fault to isFault, so a missing or zero code becomes -1, while 403 stays 403.
    m_faultCode = code == 0 ? -1 : code;
    m_faultString = members->objectValueForMemberName(QStringLiteral("faultString")).toString();
}

QVariant NVLXMLRPCResponse::paramsObjectValue() const
{
    if (m_params.isEmpty() || !m_params.first()->value()) {
        return {};
    }
    return m_params.first()->value()->objectValue();
}

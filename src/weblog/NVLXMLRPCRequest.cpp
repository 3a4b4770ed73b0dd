#include "weblog/NVLXMLRPCRequest.h"

#include "platform/xml/XMLDocument.h"

QByteArray NVLXMLRPCRequest::document(bool forDescription) const
{
    nvl::XMLElement root = nvl::XMLElement::create(QStringLiteral("methodCall"));
    root.addChildElement(QStringLiteral("methodName"), m_methodName);
    nvl::XMLElement params = root.addChildElement(QStringLiteral("params"));
    for (const NVLXMLRPCParamPtr& param : m_params) {
        params.addChild(forDescription ? param->descriptionXMLElement() : param->xmlElement());
    }
    nvl::XMLDocument document = nvl::XMLDocument::create(root);
    document.setVersion(QStringLiteral("1.0"));
    document.setCharacterEncoding(QStringLiteral("utf-8"));
    // Writing a tree we built cannot fail short of memory; an empty body is then refused by the peer.
    return document.XMLData(nvl::XMLOutputOption::PrettyPrint).value_or(QByteArray());
}

QByteArray NVLXMLRPCRequest::xmlData() const
{
    return document(false);
}

QString NVLXMLRPCRequest::description() const
{
    return QString::fromUtf8(document(true));
}

#pragma once

#include "weblog/NVLXMLRPCParam.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

// One parsed methodResponse: its parameters, or a fault (faultCode non-zero).
class NVLXMLRPCResponse {
public:
    NVLXMLRPCResponse() = default;
    virtual ~NVLXMLRPCResponse() = default;

    // Null when the bytes are no well-formed XML document.
    static std::shared_ptr<NVLXMLRPCResponse> responseWithXMLData(const QByteArray& data);
    // The parsing step; false when the bytes are no well-formed XML document.
    bool readXMLData(const QByteArray& data);

    const QList<NVLXMLRPCParamPtr>& params() const { return m_params; }
    qint64 faultCode() const { return m_faultCode; }
    void setFaultCode(qint64 faultCode) { m_faultCode = faultCode; }
    const QString& faultString() const { return m_faultString; }
    void setFaultString(const QString& faultString) { m_faultString = faultString; }
    bool isFault() const { return m_faultCode != 0; }
    // Whether the document held a params or fault element at all (an XML page of another kind
    // holds neither).
    bool hasMethodResponse() const { return m_hasMethodResponse; }

    // The plain value of the first parameter; invalid when there is none.
    QVariant paramsObjectValue() const;

    // Answers larger than this are refused unparsed.
    static constexpr qsizetype MaximumSize = 32 * 1024 * 1024;

private:
    void readFault(const nvl::XMLElement& fault);

    QList<NVLXMLRPCParamPtr> m_params;
    qint64 m_faultCode = 0;
    QString m_faultString;
    bool m_hasMethodResponse = false;
};

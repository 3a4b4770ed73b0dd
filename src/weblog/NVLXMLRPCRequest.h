#pragma once

#include "weblog/NVLWeblogRequest.h"
#include "weblog/NVLXMLRPCParam.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One methodCall document.
class NVLXMLRPCRequest : public NVLWeblogRequest {
public:
    NVLXMLRPCRequest() = default;

    const QString& methodName() const { return m_methodName; }
    void setMethodName(const QString& methodName) { m_methodName = methodName; }
    const QList<NVLXMLRPCParamPtr>& params() const { return m_params; }
    void addParam(const NVLXMLRPCParamPtr& param) { m_params.append(param); }
    void removeParam(const NVLXMLRPCParamPtr& param) { m_params.removeAll(param); }
    // Appends a parameter holding the value.
    void addValue(const NVLXMLRPCValuePtr& value) { addParam(NVLXMLRPCParam::paramWithValue(value)); }

    // The document as UTF-8, pretty-printed: what is posted.
    QByteArray xmlData() const;
    // The same document with every secure value masked: what goes to logs.
    QString description() const;

private:
    QByteArray document(bool forDescription) const;

    QString m_methodName;
    QList<NVLXMLRPCParamPtr> m_params;
};

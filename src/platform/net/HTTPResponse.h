#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

namespace nvl {

// The head of an HTTP answer: where it came from after redirections, its status and header fields.
struct HTTPResponse {
    QUrl url;
    int statusCode = 0;
    // In the order the server sent them; names as sent.
    QList<QPair<QByteArray, QByteArray>> headerFields;

    // The first field of that name (compared ignoring case); empty when there is none.
    QByteArray headerValue(const QByteArray& name) const;
    // The Content-Type without its parameters, lower-cased; empty when there is none.
    QString mimeType() const;
    // The Content-Type's charset parameter; empty when there is none.
    QString textEncodingName() const;
    // The Content-Length; -1 when the server gives none (or none that reads as a length).
    qint64 expectedContentLength() const;
    // The realm and scheme of a WWW-Authenticate field.
    QString authenticationScheme() const;
    QString authenticationRealm() const;
};

} // namespace nvl

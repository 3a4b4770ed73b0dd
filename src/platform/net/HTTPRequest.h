#pragma once

#include "platform/net/HTTPResponse.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrl>

#include <functional>

namespace nvl {

struct HTTPRequest {
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    QList<QPair<QByteArray, QByteArray>> headerFields;
    QByteArray body;
    // A file sent as the body in place of body, read as it goes out (memory stays bounded for
    // large files) and read again from its start when the request is sent again.
    QString bodyFilePath;
    // Called once the final answer's head has arrived (after redirections and logins); returning
    // false ends the transfer there, without its body, and the request succeeds with that head.
    std::function<bool(const HTTPResponse&)> responseHandler;
    // Bytes of the final body received so far, and the length the server announced (-1: none).
    std::function<void(qint64 received, qint64 expected)> progressHandler;
    // Bytes of the request's body sent so far, as they go out.
    std::function<void(qint64 sent)> uploadProgressHandler;
    // Asked before a redirection is followed, with the address that answered and the one it
    // points to; returning false ends the transfer there and the request succeeds with the
    // redirection's head. When set, a followed redirection keeps the method and the body (the
    // handler has approved where they go).
    std::function<bool(const QUrl& from, const QUrl& to)> redirectionHandler;
    // False sends a body at once, without waiting for the server's "100 Continue" (a round trip):
    // for a server that has answered this client already, where a refusal before the body is
    // unlikely.
    bool waitForContinue = true;

    HTTPRequest() = default;
    explicit HTTPRequest(QUrl requestURL) : url(std::move(requestURL)) {}
};

} // namespace nvl

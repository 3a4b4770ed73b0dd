#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HTTPAuthenticationChallenge.h"
#include "platform/net/HTTPBodySink.h"
#include "platform/net/HTTPRequest.h"
#include "platform/net/HTTPResponse.h"
#include "platform/net/HTTPSessionConfiguration.h"

#include <QByteArray>

#include <atomic>
#include <optional>

namespace nvl {

// One job's HTTP(S) connection over libcurl. Its requests block the calling thread (a worker of
// an OperationQueue, never the GUI thread) until the answer is in; cancel() may come from any
// thread and ends the request in flight, and every later one, with URLError::Cancelled.
//
// Redirections are followed up to the configuration's bound, over http and https only. A 401 answer
// goes to the delegate as a challenge naming the host and realm; the credential it gives is sent
// to that host alone, never to one a redirection leads to. Without a delegate a 401 is an answer
// like any other. A status of 400 to 599 is not an error here: the caller reads the status.
class HTTPSession final {
public:
    explicit HTTPSession(HTTPSessionConfiguration configuration = {});
    ~HTTPSession();
    HTTPSession(const HTTPSession&) = delete;
    HTTPSession& operator=(const HTTPSession&) = delete;

    const HTTPSessionConfiguration& configuration() const { return m_configuration; }
    // Not owned; must outlive the requests.
    void setDelegate(HTTPSessionDelegate* delegate) { m_delegate = delegate; }
    // A credential sent with the first try of each request, to the request's host only, with its
    // scheme, where an earlier challenge of the same server named it: a run of requests then pays
    // no 401 each. A refusal goes to the delegate as a challenge that has failed once.
    void setInitialCredential(std::optional<HTTPCredential> credential) { m_initialCredential = std::move(credential); }

    // Sends the request and hands the final answer's body to the sink.
    [[nodiscard]] Result<HTTPResponse> send(const HTTPRequest& request, HTTPBodySink& sink);
    // The same, keeping the body in memory.
    [[nodiscard]] Result<HTTPResponse> dataForRequest(const HTTPRequest& request, QByteArray& body);
    // The same, into a file: a temporary name in the target's folder, renamed into place once the
    // whole body is in. Nothing is left behind on failure.
    [[nodiscard]] Result<HTTPResponse> downloadToFile(const HTTPRequest& request, const QString& path);

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }

private:
    struct Transfer;
    [[nodiscard]] Result<HTTPResponse> perform(const HTTPRequest& request, const QUrl& url,
                                               const std::optional<HTTPCredential>& credential, HTTPBodySink& sink);

    HTTPSessionConfiguration m_configuration;
    HTTPSessionDelegate* m_delegate = nullptr;
    std::optional<HTTPCredential> m_initialCredential;
    std::atomic<bool> m_cancelled{false};
};

} // namespace nvl

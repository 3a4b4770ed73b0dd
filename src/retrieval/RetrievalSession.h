#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HTTPAuthenticationChallenge.h"
#include "platform/net/HTTPSession.h"

#include <QString>

#include <chrono>

class NVLAuthenticationPanel;

// What the retrieval operations share about their HTTP sessions.
namespace RetrievalSession {

// Limits of what one answer may hold.
constexpr qint64 MaximumFeedSize = 64 * 1024 * 1024;
constexpr qint64 MaximumPageSize = 8 * 1024 * 1024;
constexpr qint64 MaximumImageSize = 16 * 1024 * 1024;
constexpr qint64 MaximumLookupSize = 1024 * 1024;

// What a retrieval request must keep up: on average this many bytes a second over each minute, and an
// end within this time in all.
constexpr qint64 MinimumRate = 256;
constexpr std::chrono::milliseconds OverallTimeout = std::chrono::minutes(30);

// The default configuration with the given body limit, minimum rate and overall time-out.
nvl::HTTPSessionConfiguration configuration(qint64 maximumBodySize);

// The challenge rule of the retrieval operations: a credential the address carried is tried
// once; then a login the panel's storage keeps for the same scheme, host, port and realm, once;
// after that the authentication panel asks on the main queue while the request waits, and the
// storage keeps what was typed as the prompt says; without a panel, or when the user cancels, the
// request is cancelled.
class ChallengeHandler final : public nvl::HTTPSessionDelegate {
public:
    // Not owned; set before the request starts.
    void setPanel(NVLAuthenticationPanel* panel) { m_panel = panel; }

    std::optional<nvl::HTTPCredential>
    credentialForChallenge(const nvl::HTTPAuthenticationChallenge& challenge) override;

private:
    NVLAuthenticationPanel* m_panel = nullptr;
};

// A GET of one address for a sheet, its logins answered by the challenge rule above with the panel
// (none cancels them): the body of an answer below 400 goes to the sink, an error page's is not
// read (a login's is read and dropped before the retry). The status of the last answer, 0 when
// none came, goes to status.
nvl::Result<nvl::HTTPResponse> getAnsweringChallenges(nvl::HTTPSession& session, const QUrl& url,
                                                      nvl::HTTPBodySink& sink, NVLAuthenticationPanel* panel,
                                                      int& status);

// A page's text as UTF-8, decoded from the charset the server named (UTF-8 when it named none or
// one that is not known).
QByteArray pageAsUTF8(const QByteArray& data, const QString& textEncodingName);

} // namespace RetrievalSession

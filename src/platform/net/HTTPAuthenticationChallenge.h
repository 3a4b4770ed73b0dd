#pragma once

#include <QString>

#include <optional>

namespace nvl {

struct HTTPCredential {
    // How long a credential the user typed is kept: not at all, for this run, or in the keychain.
    enum class Persistence { None, ForSession, Permanent };

    QString user;
    QString password;
    Persistence persistence = Persistence::None;
    // The authentication scheme to log in with ("Basic", "Digest", ... as a challenge named it);
    // empty: whichever the server offers, found by asking it first.
    QString scheme{};

    bool hasPassword() const { return !password.isEmpty(); }
};

// A server's request for a login, as the session hands it to its delegate.
struct HTTPAuthenticationChallenge {
    // The scheme of the address that asked: "http" or "https".
    QString protocol;
    QString host;
    int port = -1;
    // The authentication scheme: "Basic", "Digest", ... as the server named it.
    QString scheme;
    QString realm;
    // How many credentials this host has refused for this request so far.
    int previousFailureCount = 0;
    // The credential tried last, or the one the address carried.
    HTTPCredential proposedCredential;
};

// Answers the challenges of a session. Called on the session's thread, which waits for the answer.
class HTTPSessionDelegate {
public:
    virtual ~HTTPSessionDelegate() = default;
    // A credential to send to the challenge's host, or nothing to cancel the request.
    virtual std::optional<HTTPCredential> credentialForChallenge(const HTTPAuthenticationChallenge& challenge) = 0;
};

} // namespace nvl

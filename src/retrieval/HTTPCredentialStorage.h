#pragma once

#include "platform/foundation/Error.h"
#include "platform/net/HTTPAuthenticationChallenge.h"

#include <QHash>
#include <QMutex>

#include <optional>

// The web logins of a run: a credential kept for the session stays in memory, a permanent one goes
// to the keychain as an internet password (the address's scheme, host and port, the realm in the
// item's path, the user as its account). A credential is found only for the same scheme, host,
// port and realm, so a login given over https is never sent to the http address of that host.
// Safe to use from any thread (the challenge handlers ask on the session's thread).
class HTTPCredentialStorage final {
public:
    HTTPCredentialStorage() = default;

    // The credential kept for the challenge's protection space: the session's, else the keychain's.
    std::optional<nvl::HTTPCredential> credentialForChallenge(const nvl::HTTPAuthenticationChallenge& challenge);
    // Keeps the credential as its persistence says (None keeps nothing); a permanent one replaces
    // the keychain's login of the space. The keychain's error when it could not be written.
    [[nodiscard]] nvl::Result<void> setCredential(const nvl::HTTPCredential& credential,
                                                  const nvl::HTTPAuthenticationChallenge& challenge);
    // Forgets the space's session credential (a refused one).
    void removeSessionCredential(const nvl::HTTPAuthenticationChallenge& challenge);

private:
    static QString spaceKey(const nvl::HTTPAuthenticationChallenge& challenge);

    QMutex m_mutex;
    QHash<QString, nvl::HTTPCredential> m_session;
};

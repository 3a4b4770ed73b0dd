#pragma once

#include "platform/net/HTTPAuthenticationChallenge.h"

#include <QString>

#include <functional>
#include <optional>

class HTTPCredentialStorage;

// The prompt for a user name and password, which the user interface provides and hands to the
// retrieval operations. Without one, they answer every challenge with a cancel.
class NVLAuthenticationPanel {
public:
    virtual ~NVLAuthenticationPanel() = default;

    using LoginAnswer = std::function<void(const std::optional<nvl::HTTPCredential>& credential)>;

    // Asks for a login to the challenge's host and realm, with the message as explanation, the
    // user name filled from the proposed credential, without waiting: the login the user
    // continued with, or none, comes once through the answer. Called on the main thread.
    virtual void showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge,
                                      LoginAnswer answer) = 0;
    // Where the logins of the run are kept, answered before anyone is asked; none keeps nothing.
    // Used from any thread.
    virtual HTTPCredentialStorage* credentialStorage() const { return nullptr; }
};

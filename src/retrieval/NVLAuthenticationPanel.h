#pragma once

#include "platform/net/HTTPAuthenticationChallenge.h"

#include <QString>

class HTTPCredentialStorage;

// The prompt for a user name and password, which the user interface provides and hands to the
// retrieval operations. Without one, they answer every challenge with a cancel.
class NVLAuthenticationPanel {
public:
    virtual ~NVLAuthenticationPanel() = default;

    // Asks for a login to the challenge's host and realm, with the message as explanation,
    // the user name filled from the proposed credential; true when the user continued, with
    // credential() set. Called on the main thread.
    virtual bool showPanelWithMessage(const QString& message, const nvl::HTTPAuthenticationChallenge& challenge) = 0;
    // The credential of the last confirmed prompt.
    virtual nvl::HTTPCredential credential() const = 0;
    // Where the logins of the run are kept, answered before anyone is asked; none keeps nothing.
    // Used from any thread.
    virtual HTTPCredentialStorage* credentialStorage() const { return nullptr; }
};

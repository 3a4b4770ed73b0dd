#pragma once

#include "platform/foundation/Error.h"

#include <QString>

#include <optional>

namespace nvl::feedsettings {

// What a password field's form knows when it says where the password is kept.
struct PasswordFacts {
    // "Keep the password in the keyring" is on.
    bool keep = false;
    // The field holds typed text not written yet.
    bool typing = false;
    // A password is held for this run (typed, or read from the keyring before).
    bool held = false;
    // The keyring could not be asked when the form was shown (no Secret Service).
    bool keyringUnreachable = false;
    // The error of the last keyring write of the password (the keyring refused it, was locked,
    // went away or did not answer); none when it took it or nothing was written.
    std::optional<nvl::Error> keyringError;
    // What validation asks for while no password is held ("Password is required."); empty when
    // nothing is asked.
    QString requiredMessage;
};

struct PasswordNote {
    QString text;
    // An error mark, as validation errors show; otherwise a plain note.
    bool isError = false;
};

// Said beside the field at once: a password the keyring did not take lasts for this session, and
// a password publishing cannot do without is missing.
PasswordNote passwordNote(const PasswordFacts& facts);

// A prompt or sheet whose Save has just stored a secret in the keyring (or tried to): the note it
// stays up to show beside the field, or an empty one when it closes. The secret was typed, so it
// is held for the session whatever the keyring did. The note it already stayed up for at an
// earlier Save lets it close, so that Save again goes on with the secret held for the session.
PasswordNote noteBeforeClosing(bool keep, const std::optional<nvl::Error>& keyringError, const QString& stayedFor);

} // namespace nvl::feedsettings

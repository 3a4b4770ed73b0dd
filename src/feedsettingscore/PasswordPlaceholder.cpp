/*
 * Words the placeholder of an empty password field from the answer of a callback that is not
 * called when keeping is off.
 */
#include "feedsettingscore/PasswordPlaceholder.h"

#include "model/publishing/NVLKeychainPasswords.h"

#include <QCoreApplication>

namespace nvl::feedsettings {

QString passwordPlaceholder(bool keep, const std::function<nvl::Result<bool>()>& held)
{
    if (!keep || !held) {
        return {};
    }
    const nvl::Result<bool> kept = held();
    if (!kept) {
        // Other errors leave the field without a text, so it claims neither that a password is
        // kept nor that none is.
        return NVLKeychainIsUnreachable(kept.error())
                   ? QCoreApplication::translate(
                         "PasswordPlaceholder",
                         "The keyring cannot be reached: a password typed here is kept until Nivolo quits")
                   : QString();
    }
    return *kept ? QCoreApplication::translate("PasswordPlaceholder", "Empty: the one kept in the keyring") : QString();
}

} // namespace nvl::feedsettings

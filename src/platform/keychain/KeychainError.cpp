/*
 * Builds errors in the one keychain domain, and turns attributes that lack their server or service
 * into a Parameter error. The addItem() methods of both backends run checkAttributes() before they
 * take a lock, so such a request touches no item.
 */
#include "platform/keychain/KeychainError.h"

#include "platform/keychain/KeychainItemAttributes.h"

#include <QCoreApplication>

namespace nvl::KeychainError {

Error make(int code, const QString& description)
{
    return Error(Domain, code, description);
}

Result<void> checkAttributes(const KeychainItemAttributes& attributes)
{
    if (attributes.isComplete()) {
        return ok();
    }
    return Unexpected(
        make(Parameter, attributes.itemClass() == KeychainItemClass::InternetPassword
                            ? QCoreApplication::translate("Keychain", "A keyring item needs a server.")
                            : QCoreApplication::translate("Keychain", "A keyring item needs a service.")));
}

} // namespace nvl::KeychainError

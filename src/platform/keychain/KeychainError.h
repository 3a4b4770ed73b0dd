#pragma once

#include "platform/foundation/Error.h"

namespace nvl {

class KeychainItemAttributes;

// Keychain failures carry the status codes of the keychain services Nivolo was designed for, in
// their domain, so that logs and callers read the same numbers everywhere.
namespace KeychainError {
inline const QString Domain = ErrorDomain::OSStatus;

// A malformed request (an attribute that must not be empty is).
constexpr int Parameter = -50;
// Something the Secret Service did went wrong; the underlying error says what.
constexpr int InternalComponent = -2070;
// No keychain service is reachable.
constexpr int NotAvailable = -25291;
constexpr int DuplicateItem = -25299;
constexpr int ItemNotFound = -25300;
// The keyring is locked and could not be unlocked.
constexpr int InteractionNotAllowed = -25308;

Error make(int code, const QString& description);
// Parameter, when the attributes cannot name an item.
[[nodiscard]] Result<void> checkAttributes(const KeychainItemAttributes& attributes);
} // namespace KeychainError

} // namespace nvl

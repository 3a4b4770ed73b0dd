#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <QLoggingCategory>

#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcKeychain)

namespace nvl {

// The process-wide keychain: by default the Secret Service of the user's session; tests install
// an in-memory backend. Never falls back to anything else when the service is missing or locked.
class Keychain final {
public:
    Keychain() = delete;

    static std::shared_ptr<KeychainBackend> currentBackend();
    // Null restores the Secret Service backend.
    static void setCurrentBackend(std::shared_ptr<KeychainBackend> backend);

    // The current backend's operations.
    [[nodiscard]] static Result<std::optional<KeychainItem>> findItem(const KeychainItemAttributes& attributes);
    [[nodiscard]] static Result<std::optional<KeychainItem>>
    findItemForAnyAccount(const KeychainItemAttributes& attributes);
    [[nodiscard]] static Result<void> addItem(const KeychainItemAttributes& attributes, const QByteArray& secret);
    [[nodiscard]] static Result<void> updateItem(const KeychainItemAttributes& attributes,
                                                 const QString& persistentReference, const QByteArray& secret);
    [[nodiscard]] static Result<bool> deleteItem(const KeychainItemAttributes& attributes);
    [[nodiscard]] static Result<bool> containsItem(const KeychainItemAttributes& attributes);
};

} // namespace nvl

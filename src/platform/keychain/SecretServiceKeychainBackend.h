#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <chrono>
#include <mutex>

namespace nvl {

// Items in the Secret Service of the user's session (gnome-keyring, KWallet, KeePassXC, ...), in
// its default collection, under Nivolo's own schemas. It talks to the service over D-Bus only:
// without a reachable service every call fails with KeychainError::NotAvailable, and a keyring
// that stays locked fails with KeychainError::InteractionNotAllowed; nothing is ever written to a
// file instead. Every call is bounded (SecretServiceCall): a keyring that goes away, never answers
// or is still asking when the program is to quit ends the call with an error.
class SecretServiceKeychainBackend final : public KeychainBackend {
public:
    static inline const char* InternetPasswordSchemaName = "com.corvantine.Nivolo.InternetPassword";
    static inline const char* GenericPasswordSchemaName = "com.corvantine.Nivolo.GenericPassword";

    SecretServiceKeychainBackend() = default;

    QString name() const override { return QStringLiteral("Secret Service"); }

    [[nodiscard]] Result<std::optional<KeychainItem>> findItem(const KeychainItemAttributes& attributes) override;
    [[nodiscard]] Result<std::optional<KeychainItem>>
    findItemForAnyAccount(const KeychainItemAttributes& attributes) override;
    [[nodiscard]] Result<void> addItem(const KeychainItemAttributes& attributes, const QByteArray& secret) override;
    [[nodiscard]] Result<void> updateItem(const KeychainItemAttributes& attributes, const QString& persistentReference,
                                          const QByteArray& secret) override;
    [[nodiscard]] Result<bool> deleteItem(const KeychainItemAttributes& attributes) override;
    // An attribute search alone: no secret is read and a locked keyring stays locked.
    [[nodiscard]] Result<bool> containsItem(const KeychainItemAttributes& attributes) override;

    // Whether the session bus is reachable and a Secret Service owns its name right now; asks
    // without starting one.
    static bool isSecretServiceRunning();

    // How long a call may wait for the service (an unlock prompt included); tests set it short.
    static void setCallTimeout(std::chrono::milliseconds limit);
    // A descriptor that becomes readable when the program is to quit: outstanding calls end then.
    static void setInterruptDescriptor(int descriptor);

private:
    [[nodiscard]] Result<std::optional<KeychainItem>> findFirst(const KeychainItemAttributes& attributes,
                                                                bool anyAccount);

    // One call at a time keeps the shared service proxy out of concurrent use; waiting for the
    // call before is bounded as the call itself is.
    [[nodiscard]] Result<std::unique_lock<std::timed_mutex>> lockCalls();
    std::timed_mutex m_mutex;
};

} // namespace nvl

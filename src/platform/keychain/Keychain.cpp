/*
 * Forwards keychain operations to one process-wide backend, created on first use and replaceable
 * at run time. Each operation fetches its own shared pointer, so the mutex covers the lookup but
 * not the backend's work, and a backend replaced during a call lives until that call ends.
 */
#include "platform/keychain/Keychain.h"

#include "platform/keychain/SecretServiceKeychainBackend.h"

#include <mutex>

Q_LOGGING_CATEGORY(lcKeychain, "nivolo.keychain")

namespace nvl {

namespace {

struct CurrentBackend {
    std::mutex mutex;
    std::shared_ptr<KeychainBackend> backend;
};

CurrentBackend& current()
{
    // Built on the first call, so it is ready even for code that runs during static
    // initialization.
    static CurrentBackend state;
    return state;
}

} // namespace

std::shared_ptr<KeychainBackend> Keychain::currentBackend()
{
    CurrentBackend& state = current();
    std::lock_guard lock(state.mutex);
    // Also the case after setCurrentBackend was given null: the next use creates a new default
    // backend.
    if (!state.backend) {
        state.backend = std::make_shared<SecretServiceKeychainBackend>();
    }
    return state.backend;
}

void Keychain::setCurrentBackend(std::shared_ptr<KeychainBackend> backend)
{
    CurrentBackend& state = current();
    std::lock_guard lock(state.mutex);
    state.backend = std::move(backend);
}

Result<bool> Keychain::containsItem(const KeychainItemAttributes& attributes)
{
    // Asks containsItem, not findItem, so a backend can answer without reading the secret.
    return currentBackend()->containsItem(attributes);
}

Result<std::optional<KeychainItem>> Keychain::findItem(const KeychainItemAttributes& attributes)
{
    return currentBackend()->findItem(attributes);
}

Result<std::optional<KeychainItem>> Keychain::findItemForAnyAccount(const KeychainItemAttributes& attributes)
{
    return currentBackend()->findItemForAnyAccount(attributes);
}

Result<void> Keychain::addItem(const KeychainItemAttributes& attributes, const QByteArray& secret)
{
    return currentBackend()->addItem(attributes, secret);
}

Result<void> Keychain::updateItem(const KeychainItemAttributes& attributes, const QString& persistentReference,
                                  const QByteArray& secret)
{
    return currentBackend()->updateItem(attributes, persistentReference, secret);
}

Result<bool> Keychain::deleteItem(const KeychainItemAttributes& attributes)
{
    return currentBackend()->deleteItem(attributes);
}

} // namespace nvl

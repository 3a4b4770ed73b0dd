#pragma once

#include "platform/foundation/Error.h"
#include "platform/keychain/KeychainItem.h"

#include <optional>

namespace nvl {

// Where keychain items live. Implementations are safe to call from any thread, never log a
// secret, and answer every failure (a missing or locked service among them) as an error.
class KeychainBackend {
public:
    virtual ~KeychainBackend() = default;

    // For logs: which service holds the items.
    virtual QString name() const = 0;

    // The first item matching the attributes; none when there is no such item.
    [[nodiscard]] virtual Result<std::optional<KeychainItem>> findItem(const KeychainItemAttributes& attributes) = 0;
    // The first item matching the attributes but the account, which the item found names.
    [[nodiscard]] virtual Result<std::optional<KeychainItem>>
    findItemForAnyAccount(const KeychainItemAttributes& attributes) = 0;
    // A new item; KeychainError::DuplicateItem when one with these attributes exists.
    [[nodiscard]] virtual Result<void> addItem(const KeychainItemAttributes& attributes, const QByteArray& secret) = 0;
    // Replaces the secret of the item with these attributes and this reference (from findItem);
    // KeychainError::ItemNotFound when there is none.
    [[nodiscard]] virtual Result<void> updateItem(const KeychainItemAttributes& attributes,
                                                  const QString& persistentReference, const QByteArray& secret) = 0;
    // Deletes every item matching the attributes; answers whether there was one.
    [[nodiscard]] virtual Result<bool> deleteItem(const KeychainItemAttributes& attributes) = 0;
    // Whether an item matches the attributes. A backend that can tell without reading the secret
    // (nor unlocking anything) does so; this one reads it.
    [[nodiscard]] virtual Result<bool> containsItem(const KeychainItemAttributes& attributes)
    {
        auto found = findItem(attributes);
        if (!found) {
            return Unexpected(found.error());
        }
        return found->has_value();
    }

protected:
    KeychainBackend() = default;
    KeychainBackend(const KeychainBackend&) = delete;
    KeychainBackend& operator=(const KeychainBackend&) = delete;
};

} // namespace nvl

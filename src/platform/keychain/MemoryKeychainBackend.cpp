/*
 * Keeps keychain items in a list guarded by one mutex, which each public operation on the items
 * holds for its whole run. The keychain operations answer the error given to setFailure() before
 * they look at the list, while items() and writeCount() go on answering. addItem() gives each item
 * the reference that updateItem() later asks for together with the attributes.
 */
#include "platform/keychain/MemoryKeychainBackend.h"

#include "platform/keychain/KeychainError.h"

#include <QCoreApplication>

namespace nvl {

Result<std::optional<KeychainItem>> MemoryKeychainBackend::findItem(const KeychainItemAttributes& attributes)
{
    QMutexLocker locker(&m_mutex);
    if (m_failure) {
        return Unexpected(*m_failure);
    }
    // The list is in the order of adding, so the oldest match wins. The caller gets a copy and can
    // keep it after the lock is gone.
    for (const KeychainItem& item : std::as_const(m_items)) {
        if (item.attributes.matches(attributes)) {
            return std::optional<KeychainItem>(item);
        }
    }
    return std::optional<KeychainItem>();
}

Result<std::optional<KeychainItem>>
MemoryKeychainBackend::findItemForAnyAccount(const KeychainItemAttributes& attributes)
{
    QMutexLocker locker(&m_mutex);
    if (m_failure) {
        return Unexpected(*m_failure);
    }
    for (const KeychainItem& item : std::as_const(m_items)) {
        if (item.attributes.matchesForAnyAccount(attributes)) {
            return std::optional<KeychainItem>(item);
        }
    }
    return std::optional<KeychainItem>();
}

Result<void> MemoryKeychainBackend::addItem(const KeychainItemAttributes& attributes, const QByteArray& secret)
{
    // Checked before the set failure, so incomplete attributes answer Parameter even while the
    // backend is told to fail.
    if (auto checked = KeychainError::checkAttributes(attributes); !checked) {
        return checked;
    }
    QMutexLocker locker(&m_mutex);
    if (m_failure) {
        return Unexpected(*m_failure);
    }
    for (const KeychainItem& item : std::as_const(m_items)) {
        if (item.attributes.matches(attributes)) {
            return Unexpected(
                KeychainError::make(KeychainError::DuplicateItem,
                                    QCoreApplication::translate("Keychain", "The keyring already holds an item for %1.")
                                        .arg(attributes.description())));
        }
    }
    // The counter only goes up, so a reference is not used again after a deletion: the first item
    // is "memory:1", and if it is deleted and added again it becomes "memory:2".
    m_items.append({attributes, secret, QStringLiteral("memory:%1").arg(m_nextReference++)});
    ++m_writeCount;
    return ok();
}

Result<void> MemoryKeychainBackend::updateItem(const KeychainItemAttributes& attributes,
                                               const QString& persistentReference, const QByteArray& secret)
{
    QMutexLocker locker(&m_mutex);
    if (m_failure) {
        return Unexpected(*m_failure);
    }
    for (KeychainItem& item : m_items) {
        // Both must fit. An old reference to an item since deleted and added again finds nothing
        // and ends in ItemNotFound, as does a right reference with other attributes.
        if (item.persistentReference == persistentReference && item.attributes.matches(attributes)) {
            item.secret = secret;
            ++m_writeCount;
            return ok();
        }
    }
    return Unexpected(KeychainError::make(
        KeychainError::ItemNotFound,
        QCoreApplication::translate("Keychain", "The keyring holds no item for %1.").arg(attributes.description())));
}

Result<bool> MemoryKeychainBackend::deleteItem(const KeychainItemAttributes& attributes)
{
    QMutexLocker locker(&m_mutex);
    if (m_failure) {
        return Unexpected(*m_failure);
    }
    // Removes every match and answers whether there was one; finding none is no error. Deletions
    // do not count as writes.
    return m_items.removeIf([&attributes](const KeychainItem& item) { return item.attributes.matches(attributes); }) >
           0;
}

void MemoryKeychainBackend::setFailure(std::optional<Error> error)
{
    QMutexLocker locker(&m_mutex);
    // An empty optional clears the failure. The items stay as they were, so a test can fail a call
    // and then go on with the same contents.
    m_failure = std::move(error);
}

QList<KeychainItem> MemoryKeychainBackend::items() const
{
    QMutexLocker locker(&m_mutex);
    return m_items;
}

int MemoryKeychainBackend::writeCount() const
{
    QMutexLocker locker(&m_mutex);
    return m_writeCount;
}

} // namespace nvl

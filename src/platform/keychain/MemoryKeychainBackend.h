#pragma once

#include "platform/keychain/KeychainBackend.h"

#include <QList>
#include <QMutex>

namespace nvl {

// Items held in this process only, for unit tests. It behaves as the Secret Service backend does
// (first match, duplicate and missing-item errors) and can be told to fail as a missing or locked
// service would.
class MemoryKeychainBackend final : public KeychainBackend {
public:
    MemoryKeychainBackend() = default;

    QString name() const override { return QStringLiteral("memory"); }

    [[nodiscard]] Result<std::optional<KeychainItem>> findItem(const KeychainItemAttributes& attributes) override;
    [[nodiscard]] Result<std::optional<KeychainItem>>
    findItemForAnyAccount(const KeychainItemAttributes& attributes) override;
    [[nodiscard]] Result<void> addItem(const KeychainItemAttributes& attributes, const QByteArray& secret) override;
    [[nodiscard]] Result<void> updateItem(const KeychainItemAttributes& attributes, const QString& persistentReference,
                                          const QByteArray& secret) override;
    [[nodiscard]] Result<bool> deleteItem(const KeychainItemAttributes& attributes) override;

    // Every operation fails with this error until cleared.
    void setFailure(std::optional<Error> error);
    // What is stored, in the order it was added.
    QList<KeychainItem> items() const;
    // Items added plus updates made.
    int writeCount() const;

private:
    mutable QMutex m_mutex;
    QList<KeychainItem> m_items;
    std::optional<Error> m_failure;
    int m_writeCount = 0;
    quint64 m_nextReference = 1;
};

} // namespace nvl

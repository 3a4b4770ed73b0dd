#pragma once

#include <QString>

namespace nvl {

enum class KeychainItemClass { InternetPassword, GenericPassword };

// Protocol attribute values of internet passwords.
namespace KeychainProtocol {
inline const QString FTP = QStringLiteral("ftp");
inline const QString HTTP = QStringLiteral("http");
} // namespace KeychainProtocol

// What names a keychain item. Internet passwords are found by server, account, protocol, port and
// path; generic passwords by service and account. The label is only shown to the user (a keyring
// manager lists it); it takes no part in finding an item.
class KeychainItemAttributes final {
public:
    static KeychainItemAttributes internetPassword(const QString& server, const QString& account,
                                                   const QString& protocol, int port = 0,
                                                   const QString& path = QString());
    static KeychainItemAttributes genericPassword(const QString& service, const QString& account);

    KeychainItemClass itemClass() const { return m_itemClass; }
    const QString& server() const { return m_server; }
    const QString& account() const { return m_account; }
    const QString& protocol() const { return m_protocol; }
    // 0: no port.
    int port() const { return m_port; }
    const QString& path() const { return m_path; }
    const QString& service() const { return m_service; }

    // The stored label, else one made from server or service and account.
    QString label() const;
    void setLabel(const QString& label) { m_label = label; }

    // Whether an item can be stored under these attributes: a server, respectively a service.
    bool isComplete() const;

    // Same class and the same identifying attributes; null and empty texts are the same.
    bool matches(const KeychainItemAttributes& other) const;
    // The same whatever the accounts.
    bool matchesForAnyAccount(const KeychainItemAttributes& other) const;
    // A copy naming another account.
    KeychainItemAttributes withAccount(const QString& account) const;

    // The identifying attributes for logs and error messages; never holds a secret.
    QString description() const;

private:
    KeychainItemClass m_itemClass = KeychainItemClass::GenericPassword;
    QString m_server;
    QString m_account;
    QString m_protocol;
    int m_port = 0;
    QString m_path;
    QString m_service;
    QString m_label;
};

} // namespace nvl

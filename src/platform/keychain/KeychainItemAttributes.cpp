/*
 * Builds the attributes that name a keychain item and compares them. The two factories each fill
 * only the fields of their own class, and the comparisons and texts then choose the fields to read
 * by that class. matches() is matchesForAnyAccount() plus the account, so a change to what
 * identifies an item belongs in the latter.
 */
#include "platform/keychain/KeychainItemAttributes.h"

namespace nvl {

namespace {

// Empty and null texts are one value: a stored attribute never tells them apart.
bool sameText(const QString& left, const QString& right)
{
    return left.isEmpty() ? right.isEmpty() : left == right;
}

} // namespace

KeychainItemAttributes KeychainItemAttributes::internetPassword(const QString& server, const QString& account,
                                                                const QString& protocol, int port, const QString& path)
{
    KeychainItemAttributes attributes;
    attributes.m_itemClass = KeychainItemClass::InternetPassword;
    attributes.m_server = server;
    attributes.m_account = account;
    attributes.m_protocol = protocol;
    // A negative port means no port and is stored as 0, so -1 and 0 name the same item and no sign
    // reaches a stored attribute.
    attributes.m_port = port < 0 ? 0 : port;
    attributes.m_path = path;
    return attributes;
}

KeychainItemAttributes KeychainItemAttributes::genericPassword(const QString& service, const QString& account)
{
    KeychainItemAttributes attributes;
    attributes.m_itemClass = KeychainItemClass::GenericPassword;
    attributes.m_service = service;
    attributes.m_account = account;
    return attributes;
}

QString KeychainItemAttributes::label() const
{
    if (!m_label.isEmpty()) {
        return m_label;
    }
    const QString& name = m_itemClass == KeychainItemClass::InternetPassword ? m_server : m_service;
    // Both texts go in with one arg() call, so a "%2" inside the server or service is not taken
    // for a placeholder. Server "host" and account "user" give "host (user)".
    return m_account.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, m_account);
}

bool KeychainItemAttributes::isComplete() const
{
    return m_itemClass == KeychainItemClass::InternetPassword ? !m_server.isEmpty() : !m_service.isEmpty();
}

bool KeychainItemAttributes::matches(const KeychainItemAttributes& other) const
{
    return sameText(m_account, other.m_account) && matchesForAnyAccount(other);
}

KeychainItemAttributes KeychainItemAttributes::withAccount(const QString& account) const
{
    KeychainItemAttributes copy = *this;
    copy.m_account = account;
    return copy;
}

bool KeychainItemAttributes::matchesForAnyAccount(const KeychainItemAttributes& other) const
{
    // The class must agree first: the fields compared below are filled for one class only.
    if (m_itemClass != other.m_itemClass) {
        return false;
    }
    if (m_itemClass == KeychainItemClass::GenericPassword) {
        return sameText(m_service, other.m_service);
    }
    return sameText(m_server, other.m_server) && sameText(m_protocol, other.m_protocol) && m_port == other.m_port &&
           sameText(m_path, other.m_path);
}

QString KeychainItemAttributes::description() const
{
    if (m_itemClass == KeychainItemClass::GenericPassword) {
        return QStringLiteral("service \"%1\", account \"%2\"").arg(m_service, m_account);
    }
    QString text = QStringLiteral("%1://%2").arg(m_protocol, m_server);
    if (m_port != 0) {
        text += u':' + QString::number(m_port);
    }
    text += m_path;
    return text + QStringLiteral(", account \"%1\"").arg(m_account);
}

} // namespace nvl

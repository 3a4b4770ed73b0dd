/*
 * Looks up and keeps web logins by protection space, in memory for the run and in the keychain
 * beyond it. A lookup asks the memory first and turns to the keychain when that has nothing.
 * Storing goes the same way, with the keychain written for permanent logins alone. The mutex
 * guards the hash of the run and is not held during keychain calls, so a slow keychain does not
 * block other threads' lookups in memory.
 */
#include "retrieval/HTTPCredentialStorage.h"

#include "platform/keychain/Keychain.h"

#include <QCoreApplication>

namespace {

// A challenge without a port gets the scheme's default, so that https without a port and https
// with port 443 are the same space.
int portOf(const nvl::HTTPAuthenticationChallenge& challenge)
{
    if (challenge.port > 0) {
        return challenge.port;
    }
    return challenge.protocol == u"https" ? 443 : 80;
}

// Describes the keychain item of the space. Searches for any account pass an empty user; storing
// passes the real one.
nvl::KeychainItemAttributes itemFor(const nvl::HTTPAuthenticationChallenge& challenge, const QString& user)
{
    nvl::KeychainItemAttributes attributes = nvl::KeychainItemAttributes::internetPassword(
        challenge.host, user, challenge.protocol.toLower(), portOf(challenge), challenge.realm);
    // One arg() call with all three values fills the places in a single pass, so a user name or
    // realm that contains %1 is not replaced in turn.
    attributes.setLabel(QCoreApplication::translate("HTTPCredentialStorage", "Nivolo web login: %1@%2 (%3)")
                            .arg(user, challenge.host, challenge.realm));
    return attributes;
}

} // namespace

// Scheme and host are compared without case, the realm exactly. HTTPS, Example.org, port 8443 and
// realm Feeds give https, example.org, 8443 and Feeds, joined by line breaks.
QString HTTPCredentialStorage::spaceKey(const nvl::HTTPAuthenticationChallenge& challenge)
{
    return challenge.protocol.toLower() + u'\n' + challenge.host.toLower() + u'\n' +
           QString::number(portOf(challenge)) + u'\n' + challenge.realm;
}

std::optional<nvl::HTTPCredential>
HTTPCredentialStorage::credentialForChallenge(const nvl::HTTPAuthenticationChallenge& challenge)
{
    if (challenge.protocol.isEmpty() || challenge.host.isEmpty()) {
        return std::nullopt;
    }
    {
        QMutexLocker locker(&m_mutex);
        if (auto found = m_session.constFind(spaceKey(challenge)); found != m_session.cend()) {
            return *found;
        }
    }
    const auto item = nvl::Keychain::findItemForAnyAccount(itemFor(challenge, QString()));
    // A keychain error and a missing item both count as no login, so the caller goes on as if none
    // was kept.
    if (!item || !*item) {
        return std::nullopt;
    }
    // Not copied into the session's hash: the next lookup of this space asks the keychain again.
    nvl::HTTPCredential credential{(*item)->attributes.account(), QString::fromUtf8((*item)->secret),
                                   nvl::HTTPCredential::Persistence::Permanent};
    return credential;
}

nvl::Result<void> HTTPCredentialStorage::setCredential(const nvl::HTTPCredential& credential,
                                                       const nvl::HTTPAuthenticationChallenge& challenge)
{
    if (credential.persistence == nvl::HTTPCredential::Persistence::None || challenge.host.isEmpty()) {
        return {};
    }
    {
        QMutexLocker locker(&m_mutex);
        // Permanent logins go in here too, and before the keychain is touched, so this run can use
        // the login even when the keychain write fails.
        m_session.insert(spaceKey(challenge), credential);
    }
    if (credential.persistence != nvl::HTTPCredential::Persistence::Permanent) {
        return {};
    }
    // One login per space: another user's item of the space goes.
    auto existing = nvl::Keychain::findItemForAnyAccount(itemFor(challenge, QString()));
    if (!existing) {
        return nvl::Unexpected(existing.error());
    }
    const nvl::KeychainItemAttributes attributes = itemFor(challenge, credential.user);
    const QByteArray secret = credential.password.toUtf8();
    // The same user's item is updated in place through its reference; a different user's is
    // deleted below before the new one is added.
    if (*existing && (*existing)->attributes.account() == credential.user) {
        return nvl::Keychain::updateItem(attributes, (*existing)->persistentReference, secret);
    }
    if (*existing) {
        if (auto removed = nvl::Keychain::deleteItem((*existing)->attributes); !removed) {
            return nvl::Unexpected(removed.error());
        }
    }
    return nvl::Keychain::addItem(attributes, secret);
}

void HTTPCredentialStorage::removeSessionCredential(const nvl::HTTPAuthenticationChallenge& challenge)
{
    QMutexLocker locker(&m_mutex);
    // The keychain is left alone, so a permanent login of the space is found there by the next
    // lookup.
    m_session.remove(spaceKey(challenge));
}

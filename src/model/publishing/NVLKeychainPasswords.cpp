/*
 * Builds the attributes that name a keychain item and reads, writes, looks up and deletes secrets
 * by them. Reading and saving the same kind of password go through the same attribute function, so
 * a save is found again by the matching read. passwordForAttributes and savePassword do the shared
 * work, and a save begins with a read to learn whether an item exists and what it holds. Errors
 * are handed back to the caller as well as logged, except that a failed lookup is logged only when
 * the keyring is unreachable.
 */
#include "model/publishing/NVLKeychainPasswords.h"

#include "model/publishing/NVLServer.h"

#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"

#include <QLoggingCategory>

#include <functional>
#include <mutex>

Q_LOGGING_CATEGORY(lcKeychainPasswords, "nivolo.model.keychain")

namespace {

// The log line of a failed write: whether it was an update, and the status.
using FailureText = std::function<QString(bool update, int status)>;

// A session without a Secret Service fails every keyring call alike: said once, not per call.
void logUnreachableOnce(const nvl::Error& error)
{
    // One flag serves the whole process and all threads: reads, saves and lookups share it, so
    // only the first unreachable error is worded in the log.
    static std::once_flag logged;
    std::call_once(logged, [&error] {
        qCWarning(lcKeychainPasswords).noquote()
            << QStringLiteral("The keyring cannot be reached (%1): passwords are kept for this session only.")
                   .arg(error.localizedDescription());
    });
}

[[nodiscard]] nvl::Result<std::optional<QString>> passwordForAttributes(const nvl::KeychainItemAttributes& attributes,
                                                                        QString* persistentReference)
{
    // Cleared before the search, so that after a failure or a missing item the caller does not go
    // on with a reference from an earlier call.
    if (persistentReference != nullptr) {
        persistentReference->clear();
    }
    auto found = nvl::Keychain::findItem(attributes);
    if (!found) {
        if (NVLKeychainIsUnreachable(found.error())) {
            logUnreachableOnce(found.error());
        } else {
            qCWarning(lcKeychainPasswords).noquote()
                << QStringLiteral("Cannot read the keychain item (%1): %2")
                       .arg(attributes.description(), found.error().debugDescription());
        }
        return nvl::Unexpected(found.error());
    }
    // No item is a success holding an empty optional, which callers must tell apart from the error
    // above.
    if (!found->has_value()) {
        return std::optional<QString>();
    }
    if (persistentReference != nullptr) {
        *persistentReference = (*found)->persistentReference;
    }
    // An item with an empty secret still answers a value, an empty string, and so differs from no
    // item.
    return std::optional<QString>(QString::fromUtf8((*found)->secret));
}

// Reads before it writes. That one read stops the save when the keyring fails, spares a write when
// nothing changed, and decides between updating and adding. With "a" stored, saving "a" writes
// nothing and saving "b" updates the item; with no item, "b" is added.
[[nodiscard]] nvl::Result<void> savePassword(const nvl::KeychainItemAttributes& attributes, const QString& password,
                                             const FailureText& failureText)
{
    QString reference;
    auto current = passwordForAttributes(attributes, &reference);
    if (!current) {
        // The read has already reported an unreachable keyring. Other errors get a second line
        // that names the save, worded as an add because it is not known whether an item exists.
        if (!NVLKeychainIsUnreachable(current.error())) {
            qCWarning(lcKeychainPasswords).noquote() << failureText(false, current.error().code());
        }
        return nvl::Unexpected(current.error());
    }
    // Both halves matter: without an item even an empty password goes on to be added, while an
    // empty one that is already stored is left alone.
    if (current->has_value() && **current == password) {
        return nvl::ok();
    }
    const bool update = current->has_value();
    const QByteArray secret = password.toUtf8();
    // The reference was filled in by the read above and means something only when an item was
    // found, which is just when the update branch uses it.
    auto written =
        update ? nvl::Keychain::updateItem(attributes, reference, secret) : nvl::Keychain::addItem(attributes, secret);
    if (!written) {
        qCWarning(lcKeychainPasswords).noquote()
            << failureText(update, written.error().code()) << written.error().localizedDescription();
        return written;
    }
    return nvl::ok();
}

// What a keyring manager lists: whose item it is, and which server.
QString keychainItemLabel(const QString& server)
{
    return QStringLiteral("Nivolo: %1").arg(server);
}

} // namespace

// Errors other than an unreachable keyring are answered without a log line, so the caller has to
// report them if they matter.
nvl::Result<bool> NVLKeychainHoldsPassword(const nvl::KeychainItemAttributes& attributes)
{
    auto held = nvl::Keychain::containsItem(attributes);
    if (!held && NVLKeychainIsUnreachable(held.error())) {
        logUnreachableOnce(held.error());
    }
    return held;
}

bool NVLKeychainIsUnreachable(const nvl::Error& error)
{
    // The domain is compared as well as the code, since a code is unique only within its domain.
    return error.domain() == nvl::KeychainError::Domain && error.code() == nvl::KeychainError::NotAvailable;
}

nvl::KeychainItemAttributes NVLFTPKeychainItemAttributes(const QUrl& serverURL, qint64 port, const QString& account,
                                                         qint64 protocol)
{
    const qint64 standardPort = NVLServer::standardPortForProtocol(protocol);
    // Port 0 and the standard port written out give the same item, so a password saved under one
    // is found under the other. Changing this rule, or any attribute passed below, would leave
    // stored passwords unfound.
    const qint64 itemPort = port != 0 ? port : standardPort;
    auto attributes = nvl::KeychainItemAttributes::internetPassword(
        serverURL.host(), account, nvl::KeychainProtocol::FTP, static_cast<int>(itemPort), serverURL.path());
    // The attributes stay those every stored item has (SFTP and FTPS are filed as FTP); the label
    // names the server as its user knows it.
    QUrl shown;
    // Any protocol other than SFTP and FTP over TLS is shown as ftp.
    shown.setScheme(protocol == NVLServer::SFTPProtocol         ? QStringLiteral("sftp")
                    : protocol == NVLServer::FTPWithTLSProtocol ? QStringLiteral("ftps")
                                                                : QStringLiteral("ftp"));
    shown.setHost(serverURL.host());
    shown.setUserName(account);
    // Only an unusual port is shown: with a standard port of 21, port 0 or 21 leaves the label
    // without one, while 2121 appears after the host.
    if (itemPort != standardPort) {
        shown.setPort(static_cast<int>(itemPort));
    }
    // A bare "/" is dropped from the label only; the attributes above received the path unchanged.
    shown.setPath(serverURL.path() == u"/" ? QString() : serverURL.path());
    attributes.setLabel(keychainItemLabel(shown.toDisplayString()));
    return attributes;
}

nvl::KeychainItemAttributes NVLHTTPKeychainItemAttributes(const QUrl& url, const QString& account)
{
    // The port is passed as 0 whatever the URL says, so a port in the URL shows in the label but
    // does not tell items apart.
    auto attributes =
        nvl::KeychainItemAttributes::internetPassword(url.host(), account, nvl::KeychainProtocol::HTTP, 0, url.path());
    QUrl shown = url;
    // Replaces any user name the URL carries, so the label names the account the item is filed
    // under.
    shown.setUserName(account);
    // A password written into the URL must not reach the label, which keyring managers display.
    attributes.setLabel(keychainItemLabel(shown.toDisplayString(QUrl::RemovePassword)));
    return attributes;
}

nvl::KeychainItemAttributes NVLGenericKeychainItemAttributes(const QString& service, const QString& account)
{
    auto attributes = nvl::KeychainItemAttributes::genericPassword(service, account);
    // Service "Blog" with account "anna" is listed as "Nivolo: Blog (anna)"; without an account
    // the brackets are left out.
    attributes.setLabel(
        keychainItemLabel(account.isEmpty() ? service : QStringLiteral("%1 (%2)").arg(service, account)));
    return attributes;
}

nvl::Result<std::optional<QString>> NVLFTPPasswordFromKeychain(const QUrl& serverURL, qint64 port,
                                                               const QString& account, qint64 protocol,
                                                               QString* persistentReference)
{
    return passwordForAttributes(NVLFTPKeychainItemAttributes(serverURL, port, account, protocol), persistentReference);
}

nvl::Result<void> NVLSaveFTPPasswordToKeychain(const QUrl& serverURL, qint64 port, const QString& account,
                                               const QString& password, qint64 protocol)
{
    // The lambda may hold references to the arguments because savePassword calls it, if at all,
    // before returning. The password is not among them, and toDisplayString() leaves out one
    // embedded in the URL.
    return savePassword(NVLFTPKeychainItemAttributes(serverURL, port, account, protocol), password,
                        [&serverURL, &account](bool update, int status) {
                            return (update
                                        ? QStringLiteral("Error updating FTP keychain item (Address: %1 User: %2): %3")
                                        : QStringLiteral("Error adding FTP keychain item (Address: %1 User: %2): %3"))
                                .arg(serverURL.toDisplayString(), account)
                                .arg(status);
                        });
}

nvl::Result<std::optional<QString>> NVLHTTPPasswordFromKeychain(const QUrl& url, const QString& account,
                                                                QString* persistentReference)
{
    return passwordForAttributes(NVLHTTPKeychainItemAttributes(url, account), persistentReference);
}

nvl::Result<void> NVLSaveHTTPPasswordToKeychain(const QUrl& url, const QString& account, const QString& password)
{
    // Works as the FTP save does; only the attributes and the wording of the log line differ.
    return savePassword(
        NVLHTTPKeychainItemAttributes(url, account), password, [&url, &account](bool update, int status) {
            return (update ? QStringLiteral("Error updating internet keychain item (URL: %1 User: %2): %3")
                           : QStringLiteral("Error adding internet keychain item (URL: %1 User: %2): %3"))
                .arg(url.toDisplayString(), account)
                .arg(status);
        });
}

nvl::Result<std::optional<QString>> NVLPasswordFromKeychain(const nvl::KeychainItemAttributes& attributes)
{
    // Null is accepted for the reference, for callers who want only the secret.
    return passwordForAttributes(attributes, nullptr);
}

nvl::Result<std::optional<QString>> NVLGenericPasswordFromKeychain(const QString& service, const QString& account,
                                                                   QString* persistentReference)
{
    return passwordForAttributes(NVLGenericKeychainItemAttributes(service, account), persistentReference);
}

nvl::Result<void> NVLSaveGenericPasswordToKeychain(const QString& service, const QString& account,
                                                   const QString& password)
{
    return savePassword(NVLGenericKeychainItemAttributes(service, account), password,
                        [&service](bool update, int status) {
                            return (update ? QStringLiteral("Error updating generic keychain item (%1): %2")
                                           : QStringLiteral("Error adding generic keychain item (%1): %2"))
                                .arg(service)
                                .arg(status);
                        });
}

nvl::Result<bool> NVLRemovePasswordFromKeychain(const nvl::KeychainItemAttributes& attributes)
{
    // Finding nothing to delete is not an error but a success holding false. Unlike the reads,
    // each failure is logged here, an unreachable keyring included.
    auto removed = nvl::Keychain::deleteItem(attributes);
    if (!removed) {
        qCWarning(lcKeychainPasswords).noquote()
            << QStringLiteral("Error removing keychain item (%1): %2")
                   .arg(attributes.description(), removed.error().debugDescription());
    }
    return removed;
}

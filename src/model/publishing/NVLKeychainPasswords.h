#pragma once

#include "platform/foundation/Error.h"
#include "platform/keychain/KeychainItemAttributes.h"

#include <QString>
#include <QUrl>

#include <optional>

// The keychain items of servers, SSH key passphrases and weblog accounts, each named by the
// attributes below so that the same item is found again on every run. Reads answer no password
// when there is no item and an error when the keychain cannot be used; saves write only when the
// password changed, updating the item that is there. Failures are logged (never a password) and
// answered; nothing is kept anywhere else instead.

// Internet password: server = host of the server URL, account, protocol FTP (for SFTP and FTP
// over TLS too), port = the port or the protocol's standard port when 0, path = the URL's path.
nvl::KeychainItemAttributes NVLFTPKeychainItemAttributes(const QUrl& serverURL, qint64 port, const QString& account,
                                                         qint64 protocol);
// Internet password: server = host of the URL, account, protocol HTTP (for https too), path of
// the URL, no port.
nvl::KeychainItemAttributes NVLHTTPKeychainItemAttributes(const QUrl& url, const QString& account);
// Generic password: service, account.
nvl::KeychainItemAttributes NVLGenericKeychainItemAttributes(const QString& service, const QString& account);

[[nodiscard]] nvl::Result<std::optional<QString>> NVLFTPPasswordFromKeychain(const QUrl& serverURL, qint64 port,
                                                                             const QString& account, qint64 protocol,
                                                                             QString* persistentReference = nullptr);
// Whether the keyring holds an item with these attributes, found by its attributes alone (no
// secret read, nothing unlocked); an error when the keyring cannot be asked.
[[nodiscard]] nvl::Result<bool> NVLKeychainHoldsPassword(const nvl::KeychainItemAttributes& attributes);
// Whether the error says that no keyring (Secret Service) can be reached in this session.
bool NVLKeychainIsUnreachable(const nvl::Error& error);

[[nodiscard]] nvl::Result<void> NVLSaveFTPPasswordToKeychain(const QUrl& serverURL, qint64 port, const QString& account,
                                                             const QString& password, qint64 protocol);

[[nodiscard]] nvl::Result<std::optional<QString>> NVLHTTPPasswordFromKeychain(const QUrl& url, const QString& account,
                                                                              QString* persistentReference = nullptr);
[[nodiscard]] nvl::Result<void> NVLSaveHTTPPasswordToKeychain(const QUrl& url, const QString& account,
                                                              const QString& password);

[[nodiscard]] nvl::Result<std::optional<QString>>
NVLGenericPasswordFromKeychain(const QString& service, const QString& account, QString* persistentReference = nullptr);
[[nodiscard]] nvl::Result<void> NVLSaveGenericPasswordToKeychain(const QString& service, const QString& account,
                                                                 const QString& password);

// The secret of the item with these attributes; none when there is none.
[[nodiscard]] nvl::Result<std::optional<QString>>
NVLPasswordFromKeychain(const nvl::KeychainItemAttributes& attributes);

// Deletes the item with these attributes; answers whether there was one. Used when the user no
// longer wants a password kept.
[[nodiscard]] nvl::Result<bool> NVLRemovePasswordFromKeychain(const nvl::KeychainItemAttributes& attributes);

// The error a keychain write answered, none when it succeeded: what setters, which cannot answer
// an error, keep for their caller to read.
template <class T>
std::optional<nvl::Error> NVLKeychainWriteError(const nvl::Result<T>& written)
{
    return written ? std::nullopt : std::optional<nvl::Error>(written.error());
}

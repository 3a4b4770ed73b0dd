#pragma once

#include "model/NVLBookmarkedURL.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/generated/NVLSFTPServerSettingsAccessors.h"
#include "model/publishing/NVLServerValidation.h"

#include <optional>

// Key-based login to an SFTP server: the key files, kept as bookmarks that resolve only on the
// computer where the user chose them, and the private key's passphrase, held in memory and kept
// in the keychain when the user wants it kept.
class NVLSFTPServerSettings final : public NVLSFTPServerSettingsAccessors,
                                    public NVLSecureResourceHandling,
                                    public NVLServerValidation {
public:
    // The validation result, in place of the store's validity of the object.
    using NVLServerValidation::isValid;

    // Posted on the main queue, object = the settings, after the passphrase was read from the
    // keychain.
    static inline const QString DidRetrievePasswordNotification =
        QStringLiteral("NVLSFTPServerSettingsDidRetrievePasswordNotification");
    // The keychain service of key passphrases; the account is the private key file's path.
    static inline const QString KeysPassphraseKeychainService = QStringLiteral("SSH");

    NVLSFTPServerSettings();
    ~NVLSFTPServerSettings() override;

    // Files the user chose on this computer; none clears them. A new private key file takes the
    // current passphrase along into the keychain.
    void setPublicKeyFile(const QVariant& value) override;
    void setPrivateKeyFile(const QVariant& value) override;
    QUrl publicKeyFileURL() const { return publicKeyFile().toUrl(); }
    QUrl privateKeyFileURL() const { return privateKeyFile().toUrl(); }

    // The passphrase held in memory, else (when it is to be kept and a private key file is set)
    // the one in the keychain, which is then held.
    QString keysPassphrase() const override;
    // The same, with the error of a keychain that could not be read where keysPassphrase()
    // answers an empty one.
    [[nodiscard]] nvl::Result<QString> readKeysPassphrase() const;
    void setKeysPassphrase(const QString& value) override;
    // Turning it on stores the current passphrase; turning it off removes it from the keychain.
    void setSaveKeysPassphrase(bool value) override;
    // The error of the keychain write the last of the passphrase, private key file and keeping
    // setters made; none when it succeeded or wrote nothing.
    const std::optional<nvl::Error>& keychainError() const { return m_keychainError; }
    // Holds the passphrase another copy of these settings holds in memory (an options sheet's,
    // whose context's save does not carry it), with what the keyring did with it: the keyring is
    // not asked again.
    void holdKeysPassphraseOf(const NVLSFTPServerSettings& copy);
    // Stores the passphrase for the private key file when it is to be kept; does nothing for an
    // empty passphrase or without a private key file.
    [[nodiscard]] nvl::Result<void> saveKeysPassphraseInKeychain(const QString& passphrase) const;

    // The private key file's path: the passphrase's name in the keychain and in the publish
    // operation's prompt.
    QString privateKeyPasswordIdentifier() const;
    // The same with the home folder shown as "~".
    QString privateKeyFileDisplayPath() const;
    // Publishing must ask for the passphrase: an SFTP server logging in with keys whose
    // passphrase is neither known nor kept.
    bool shouldPromptForKeysPassphrase() const;

    void stopAccessingSecureResources() override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;

private:
    QVariantMap currentErrors() const override;

    NVLBookmarkedURL m_bookmarkedPublicKeyFile;
    NVLBookmarkedURL m_bookmarkedPrivateKeyFile;
    // The passphrase read from the keychain, held without a change of the attribute.
    mutable std::optional<QString> m_keychainPassphrase;
    std::optional<nvl::Error> m_keychainError;
};

#pragma once

#include "model/generated/NVLServerAccessors.h"
#include "model/publishing/NVLServerValidation.h"

#include "platform/keychain/KeychainItemAttributes.h"

#include <functional>
#include <optional>

// A place a feed publishes to: the protocol, the account, the folder that is the site's root and
// the web address under which it is reachable, with one settings object per family of protocols
// (all five kept whatever the protocol). The password is held in memory only; its lasting copy
// is a keychain item named after address, port, user name and protocol.
class NVLServer final : public NVLServerAccessors, public NVLServerValidation {
public:
    // The validation result, in place of the store's validity of the object.
    using NVLServerValidation::isValid;

    enum Protocol : qint64 {
        FTPProtocol = 0,
        SFTPProtocol = 1,
        FTPWithTLSProtocol = 2,
        FileExportProtocol = 3,
        AmazonS3Protocol = 4,
        WebDAVProtocol = 5,
    };

    // The keychain service of Amazon S3 secret keys without a custom endpoint.
    static inline const QString AmazonS3KeychainService = QStringLiteral("Amazon S3");

    NVLServer() = default;

    // 21 for FTP and FTP over TLS, 22 for SFTP, 0 for the others (and for unknown numbers).
    static qint64 standardPortForProtocol(qint64 protocol);
    // FTP, SFTP and FTP over TLS: they share the host address and keep the account when the
    // user switches among them.
    static bool isProtocolFTPCompatible(qint64 protocol);
    // "FTP", "SFTP", "FTP with SSL/TLS", "File Export", "S3", "WebDAV"; empty for unknown numbers.
    static QString localizedKindNameForProtocol(qint64 protocol);

    // Creates the five settings objects and sets the standard port.
    void awakeFromInsert() override;

    // The record's parent is the owning settings' record: feed, then enclosure, then image
    // publishing settings; a server owned by none of them has no parent.
    void updateRecordWithCurrentValues(const NVLLibraryObjectCloudMapping& mapping,
                                       nvl::cloud::Record& record) const override;

    // A different protocol takes its standard port; unless both are FTP-compatible the account
    // (user name and password) is cleared; when both are, a kept password moves to the item of
    // the new standard port.
    void setProtocol(qint64 value) override;
    void setUserName(const QString& value) override;
    void setPort(qint64 value) override;
    // The password held in memory, else the keychain's when it is to be kept (then held).
    QString password() const override;
    // The same, with the error of a keychain that could not be read (locked, or no secret
    // service) where password() answers an empty one.
    [[nodiscard]] nvl::Result<QString> readPassword() const;
    // The password this run already holds (typed, or read from the keychain before); the keychain
    // is not asked.
    QString passwordInMemory() const;
    // Holds the password and stores it in the keychain when it is to be kept.
    void setPassword(const QString& value) override;
    // Holds the password another context's copy of this server took, with the error of the
    // keychain write that copy made: the keychain is not asked again.
    void holdPassword(const QString& value, const std::optional<nvl::Error>& keychainError);
    // Turning it on stores the current password; turning it off removes it from the keychain
    // (the password stays in memory for this run).
    void setSavePassword(bool value) override;
    // Makes a change of what names the password's keychain item (address, endpoint, port, user
    // name) and moves a kept password along: to the item the new values name, from the old one
    // (left in place while another server is named by it), so that what was typed is found.
    void changeKeychainItemAttributes(const std::function<void()>& change);
    // The same for a protocol's settings, whose server may not be set yet (then only the change).
    static void changeKeychainItemAttributes(NVLServer* server, const std::function<void()>& change);
    // The error of the keychain write the last of these setters made; none when it succeeded
    // or wrote nothing.
    const std::optional<nvl::Error>& keychainError() const { return m_keychainError; }

    // The site folder's path for a File Export server, empty for Amazon S3, else the stored path.
    QString path() const override;
    QString storedPath() const { return NVLServerAccessors::path(); }
    // The server's URL for Amazon S3, else the stored web address.
    QUrl webAddress() const override;
    QUrl storedWebAddress() const { return NVLServerAccessors::webAddress(); }

    // The server's address: "ftp" URLs (for SFTP and FTP over TLS too) with the host and a port
    // that is not the standard one; the bucket's URL for Amazon S3; the collection for WebDAV;
    // a file URL of the path for a File Export server.
    QUrl URL() const;
    // "address (kind)".
    QString displayName() const;
    // The label of the root folder in the server browser.
    QString rootPathDisplayName() const;

    bool isWebAddressRequired() const;
    bool isUserNameRequired() const;
    bool isPasswordRequired() const;
    // "Password is required." ("Secret Key is required." for Amazon S3) while the owning feed
    // publishes future items by itself and the protocol logs in with one; empty otherwise. Whether
    // a password is held is not asked here.
    QString passwordRequiredMessage() const;
    // The password is to be kept and the keychain item can be named.
    bool shouldSavePassword() const;
    // Enough is filled in to browse the server.
    bool canChoosePath() const;

    // The keychain item of this server's password as its protocol names it; none for a File
    // Export server.
    std::optional<nvl::KeychainItemAttributes> passwordKeychainItemAttributes() const;
    // None when there is no item (or the protocol keeps no password); an error when the keychain
    // cannot be used.
    [[nodiscard]] nvl::Result<std::optional<QString>> getPasswordFromKeychain() const;
    // Whether the keychain holds this server's password, asked by attributes alone (no secret is
    // read); false for a protocol without one, an error when the keychain cannot be asked.
    [[nodiscard]] nvl::Result<bool> holdsKeychainPassword() const;
    // Writes a non-empty password when it is to be kept; otherwise does nothing.
    [[nodiscard]] nvl::Result<void> savePasswordToKeychain(const QString& password) const;

    // Replaces a port of 0 (or none) by the protocol's standard port; always accepts.
    [[nodiscard]] nvl::Result<void> validatePort(QVariant& value) const;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

private:
    QString serverName() const;
    QVariantMap currentErrors() const override;
    void forgetKeychainPassword() { m_keychainPassword.reset(); }
    // Whether a server other than this one names its password's item by these attributes.
    bool isKeychainItemSharedWithAnotherServer(const nvl::KeychainItemAttributes& attributes) const;

    // The password read from the keychain, held without a change of the attribute.
    mutable std::optional<QString> m_keychainPassword;
    std::optional<nvl::Error> m_keychainError;
};

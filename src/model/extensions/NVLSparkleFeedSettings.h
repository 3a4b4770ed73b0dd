#pragma once

#include "model/NVLBookmarkedURL.h"
#include "model/NVLSecureResourceHandling.h"
#include "model/generated/NVLSparkleFeedSettingsAccessors.h"

#include "platform/crypto/Ed25519.h"
#include "platform/foundation/Error.h"
#include "platform/keychain/KeychainItemAttributes.h"

Q_DECLARE_LOGGING_CATEGORY(lcAppcast)

// A feed's appcast settings: the generation of the appcast format it is written for, whether
// attaching an update file signs it, and the private DSA key file. The Ed25519 key pair that signs
// updates is not kept here but read from the user's keychain, so one key serves every feed.
class NVLSparkleFeedSettings final : public NVLSparkleFeedSettingsAccessors, public NVLSecureResourceHandling {
public:
    static inline const QString ErrorDomain = QStringLiteral("NVLSparkleFeedSettings");
    static constexpr int EdDSAKeyNotFoundError = 10001;
    static constexpr int EdDSAKeychainAccessError = 10002;
    static constexpr int EdDSAKeyInvalidLengthError = 10003;

    // The keychain item of the Ed25519 key pair: a generic password with this service and the
    // account "ed25519" whose secret is base64 text of the 96-byte expanded secret and public key
    // or of the 32-byte seed. The service is the address of the update framework's project, under
    // which its key tool stores the pair; the user guide (docs/user-guide.md) tells how to store one with
    // secret-tool.
    static inline const QString EdDSAKeychainService = QStringLiteral("https://sparkle-project.org");
    static inline const QString EdDSAKeychainAccount = QStringLiteral("ed25519");
    static nvl::KeychainItemAttributes edDSAKeychainItemAttributes();

    NVLSparkleFeedSettings();
    ~NVLSparkleFeedSettings() override;

    // The key pair from the keychain: the 32-byte public key and the 64-byte expanded secret key.
    // Errors of this class's domain say what is wrong with the item; the secret is never logged.
    [[nodiscard]] static nvl::Result<nvl::Ed25519::KeyPair> getEdDSAPublicKey();
    // The same from the secret of a keychain item (base64 text), wiped after use.
    [[nodiscard]] static nvl::Result<nvl::Ed25519::KeyPair> edDSAKeyPairFromKeychainSecret(QByteArray secret);

    // Generation 0 has no Ed25519 signatures.
    bool canGenerateEdDSASignatures() const;

    // Revalidates the feed on the main queue, since item fields and signature messages follow it.
    void setFrameworkVersion(qint64 value) override;
    // A file the user chose on this computer; none clears it.
    void setPrivateDSAKeyFileURL(const QVariant& value) override;
    QUrl privateDSAKeyFile() const { return privateDSAKeyFileURL().toUrl(); }

    void awakeFromInsert() override;
    void stopAccessingSecureResources() override;

    QVariant valueForKey(const QString& key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override;

protected:
    QVariant decodeValueForKey(const QString& key) const override;

private:
    NVLBookmarkedURL m_bookmarkedKeyFile;
};

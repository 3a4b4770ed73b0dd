/*
 * Reads the Ed25519 key pair that signs updates from the keychain and keeps a feed's appcast
 * settings in step with the feed that owns them. A key read goes from the keychain item through
 * base64 decoding to a length check, which tells the two stored layouts apart; the text and
 * decoded buffers are wiped on the way. The private DSA key file takes another route: it is stored
 * as bookmark data and turned into a URL when its value is decoded. A change of the format
 * generation is stored first and then, on the main queue, validates the feed again.
 */
#include "model/extensions/NVLSparkleFeedSettings.h"

#include "model/feed/NVLFeed.h"
#include "model/feed/NVLFeedSettings.h"

#include "platform/crypto/SecretBytes.h"
#include "platform/keychain/Keychain.h"
#include "platform/keychain/KeychainError.h"
#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>

Q_LOGGING_CATEGORY(lcAppcast, "nivolo.model.appcast")

namespace {

const QString PrivateDSAKeyFileURLKey = QStringLiteral("privateDSAKeyFileURL");
const QString CanGenerateEdDSASignaturesKey = QStringLiteral("canGenerateEdDSASignatures");

// Keychain statuses the key read tells apart.
constexpr int AuthorizationFailedStatus = -25293;
constexpr int UserCancelledStatus = -128;

// 64 + 32 = 96 bytes, the expanded secret key first and the public key right behind it. The other
// layout, a bare seed, has 32 bytes, so the length alone decides which one was stored.
constexpr std::size_t StoredKeyPairBytes = nvl::Ed25519::ExpandedSecretKeyBytes + nvl::Ed25519::PublicKeyBytes;

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

nvl::Error settingsError(int code, const QString& description)
{
    return nvl::Error(NVLSparkleFeedSettings::ErrorDomain, code, description);
}

// The error of a keychain read that failed, logged as the user would want to read it.
nvl::Error keychainReadError(const nvl::Error& status)
{
    // The keychain's own domain and code travel along as the underlying error, so a caller can
    // still tell the exact status behind the shared EdDSAKeychainAccessError.
    const auto accessError = [&status](const char* logText, const char* description) {
        qCWarning(lcAppcast).noquote() << QString::fromLatin1(logText);
        nvl::Error error = settingsError(NVLSparkleFeedSettings::EdDSAKeychainAccessError, translated(description));
        error.setUnderlyingError(nvl::Error(status.domain(), status.code()));
        return error;
    };
    // Status numbers mean something only within their domain: a -128 from elsewhere must not be
    // reported as a cancelled request.
    if (status.domain() == nvl::KeychainError::Domain) {
        switch (status.code()) {
        case AuthorizationFailedStatus:
            return accessError("Access denied. Can't check for EdDSA item in the keychain.",
                               "Access denied. Can't check for the EdDSA item in the keyring.");
        case UserCancelledStatus:
            return accessError("User cancelled. Can't check for EdDSA item in the keychain.",
                               "You've cancelled the request to read the key from the keyring.");
        case nvl::KeychainError::InteractionNotAllowed:
            return accessError("OS blocked access. Can't check for EdDSA item in the keychain.",
                               "The system has blocked access to the keyring.");
        default:
            break;
        }
    }
    // Statuses without a message of their own go back unchanged, so callers can also meet errors
    // outside ErrorDomain.
    qCWarning(lcAppcast).noquote() << "Unable to access EdDSA item in the keychain." << status.debugDescription();
    return status;
}

// The bookmark-backed privateDSAKeyFileURL.
const NVLBookmarkedURL::Property PrivateDSAKeyFileURL{
    {"Cannot resolve privateDSAKeyFileURL: %1", "Cannot start accessing privateDSAKeyFileURL",
     "Cannot create bookmark data for private DSA file: %1"},
    [](const nvl::ManagedObject& owner) {
        return static_cast<const NVLSparkleFeedSettings&>(owner).privateDSAKeyFileBookmarkData();
    },
    [](nvl::ManagedObject& owner, const QByteArray& data) {
        static_cast<NVLSparkleFeedSettings&>(owner).setPrivateDSAKeyFileBookmarkData(data);
    },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // The qualified name picks the generated setter. A plain call would reach the override,
        // which hands the URL back to the bookmark object that runs this callback.
        static_cast<NVLSparkleFeedSettings&>(owner).NVLSparkleFeedSettingsAccessors::setPrivateDSAKeyFileURL(url);
    }};

} // namespace

NVLSparkleFeedSettings::NVLSparkleFeedSettings() : m_bookmarkedKeyFile(this, PrivateDSAKeyFileURL)
{
}

NVLSparkleFeedSettings::~NVLSparkleFeedSettings() = default;

nvl::KeychainItemAttributes NVLSparkleFeedSettings::edDSAKeychainItemAttributes()
{
    return nvl::KeychainItemAttributes::genericPassword(EdDSAKeychainService, EdDSAKeychainAccount);
}

nvl::Result<nvl::Ed25519::KeyPair> NVLSparkleFeedSettings::getEdDSAPublicKey()
{
    auto found = nvl::Keychain::findItem(edDSAKeychainItemAttributes());
    if (!found) {
        return nvl::Unexpected(keychainReadError(found.error()));
    }
    // The read itself worked but matched no item, which gets a different code from a refused read.
    if (!found->has_value()) {
        qCWarning(lcAppcast) << "Cannot find public EdDSA in the keychain.";
        return nvl::Unexpected(
            settingsError(EdDSAKeyNotFoundError, translated("The EdDSA Public Key cannot be found in your keyring.")));
    }
    // Copies of a QByteArray share one buffer, and writing to a shared one detaches it first. The
    // secret is therefore moved out and the item dropped, so that the wipe in the next call does
    // not zero a mere copy.
    QByteArray secret = std::move((*found)->secret);
    found->reset();
    return edDSAKeyPairFromKeychainSecret(std::move(secret));
}

nvl::Result<nvl::Ed25519::KeyPair> NVLSparkleFeedSettings::edDSAKeyPairFromKeychainSecret(QByteArray secret)
{
    // Standard base64 and nothing else: a line break or any other stray character makes it invalid.
    auto decoded = QByteArray::fromBase64Encoding(secret, QByteArray::AbortOnBase64DecodingErrors);
    // Wiped before the result is looked at, so that every return below leaves the text cleared.
    nvl::SecretBytes::wipe(secret);
    nvl::SecretBytes key;
    // Text that fails to decode leaves the key empty and so ends in the invalid length error, the
    // same as a key of the wrong size.
    if (decoded) {
        key = nvl::SecretBytes::fromBytes(decoded.decoded.constData(), std::size_t(decoded.decoded.size()));
    }
    nvl::SecretBytes::wipe(decoded.decoded);

    // 128 characters of base64 give these 96 bytes: 0 to 63 are the secret key, 64 to 95 the
    // public key, which is taken as stored and not derived again.
    if (key.size() == StoredKeyPairBytes) {
        const nvl::SecretBytes publicKey = key.mid(nvl::Ed25519::ExpandedSecretKeyBytes, nvl::Ed25519::PublicKeyBytes);
        return nvl::Ed25519::KeyPair{
            key.mid(0, nvl::Ed25519::ExpandedSecretKeyBytes),
            QByteArray(reinterpret_cast<const char*>(publicKey.data()), qsizetype(publicKey.size()))};
    }
    // 44 characters, padding included, give the 32-byte seed, from which both halves of the pair
    // are derived.
    if (key.size() == nvl::Ed25519::SeedBytes) {
        auto pair = nvl::Ed25519::keyPairFromSeed(key);
        if (!pair) {
            return nvl::Unexpected(pair.error());
        }
        return pair;
    }
    return nvl::Unexpected(
        settingsError(EdDSAKeyInvalidLengthError, translated("The EdDSA keyring item is an invalid length.")));
}

bool NVLSparkleFeedSettings::canGenerateEdDSASignatures() const
{
    return frameworkVersion() != 0;
}

void NVLSparkleFeedSettings::setFrameworkVersion(qint64 value)
{
    if (value == frameworkVersion()) {
        return;
    }
    // Stored before the feed is validated, because the rules read the generation back from here.
    NVLSparkleFeedSettingsAccessors::setFrameworkVersion(value);
    nvl::ManagedObjectContext* context = managedObjectContext();
    // With another kind of context, or none, the value is stored and nothing else happens.
    if (context && context->concurrencyType() == nvl::ManagedObjectContext::ConcurrencyType::MainQueue) {
        // The items' signature rules and errors already shown follow the format at once; a new feed
        // with neither (before its first create) is validated where it always is, at its create.
        const NVLFeedSettings* settings = feedSettings();
        if (NVLFeed* feed = settings ? settings->feed() : nullptr;
            feed && (!feed->items().isEmpty() || !feed->errors().isEmpty())) {
            feed->validate();
        }
    }
}

QVariant NVLSparkleFeedSettings::decodeValueForKey(const QString& key) const
{
    // This value comes from the bookmark, not from a stored URL, so the generated decoding is
    // bypassed.
    if (key == PrivateDSAKeyFileURLKey) {
        return m_bookmarkedKeyFile.resolve();
    }
    return NVLSparkleFeedSettingsAccessors::decodeValueForKey(key);
}

void NVLSparkleFeedSettings::setPrivateDSAKeyFileURL(const QVariant& value)
{
    // The held URL is the one the store resolved; choosing the same file again keeps it.
    (void)privateDSAKeyFileURL();
    m_bookmarkedKeyFile.setURL(value.toUrl());
}

void NVLSparkleFeedSettings::awakeFromInsert()
{
    NVLSparkleFeedSettingsAccessors::awakeFromInsert();
    // New settings start at generation 2, the same number the items assume without settings. The
    // generated setter is used so that an insert does not set off a validation.
    NVLSparkleFeedSettingsAccessors::setFrameworkVersion(2);
}

void NVLSparkleFeedSettings::stopAccessingSecureResources()
{
    m_bookmarkedKeyFile.stopAccessing();
}

QVariant NVLSparkleFeedSettings::valueForKey(const QString& key) const
{
    if (key == CanGenerateEdDSASignaturesKey) {
        return canGenerateEdDSASignatures();
    }
    return NVLSparkleFeedSettingsAccessors::valueForKey(key);
}

QStringList NVLSparkleFeedSettings::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // The flag is computed from the generation, so its observers have to be told when
    // frameworkVersion changes.
    if (key == CanGenerateEdDSASignaturesKey) {
        return {QStringLiteral("frameworkVersion")};
    }
    return NVLSparkleFeedSettingsAccessors::keyPathsForValuesAffectingValueForKey(key);
}

/*
 * Keeps the key files and passphrase of an SFTP login and checks that the files can be reached.
 * The files go through two bookmark helpers, which read and write the stored data and URL by way
 * of the callbacks below. The passphrase is looked for in the attribute, then in a cached keychain
 * value, then in the keychain itself, where the private key's path is the account. For that reason
 * a change of key file, passphrase or saving flag also writes to the keychain and records the
 * outcome in m_keychainError.
 */
#include "model/publishing/NVLSFTPServerSettings.h"

#include "model/publishing/NVLKeychainPasswords.h"
#include "model/publishing/NVLServer.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OperationQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QString PublicKeyFileKey = QStringLiteral("publicKeyFile");
const QString PrivateKeyFileKey = QStringLiteral("privateKeyFile");

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

bool isReachable(const QUrl& url)
{
    // An empty URL is not a local file, so an unset key counts as unreachable too.
    return url.isLocalFile() && QFileInfo::exists(url.toLocalFile());
}

// The bookmark-backed publicKeyFile.
const NVLBookmarkedURL::Property PublicKeyFile{
    {"Cannot resolve publicKeyFile: %1", "Cannot start accessing publicKeyFile",
     "Cannot create bookmark data for public key file: %1"},
    [](const nvl::ManagedObject& owner) {
        return static_cast<const NVLSFTPServerSettings&>(owner).publicKeyFileData();
    },
    [](nvl::ManagedObject& owner, const QByteArray& data) {
        static_cast<NVLSFTPServerSettings&>(owner).setPublicKeyFileData(data);
    },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // The qualified call goes past the overridden setter, which would hand the URL back to the
        // bookmark that is storing it.
        static_cast<NVLSFTPServerSettings&>(owner).NVLSFTPServerSettingsAccessors::setPublicKeyFile(url);
    }};
// The bookmark-backed privateKeyFile.
const NVLBookmarkedURL::Property PrivateKeyFile{
    {"Cannot resolve privateKeyFile: %1", "Cannot start accessing privateKeyFile",
     "Cannot create bookmark data for private key file: %1"},
    [](const nvl::ManagedObject& owner) {
        return static_cast<const NVLSFTPServerSettings&>(owner).privateKeyFileData();
    },
    [](nvl::ManagedObject& owner, const QByteArray& data) {
        static_cast<NVLSFTPServerSettings&>(owner).setPrivateKeyFileData(data);
    },
    [](nvl::ManagedObject& owner, const QVariant& url) {
        // Qualified for the same reason as in the public key's callback.
        static_cast<NVLSFTPServerSettings&>(owner).NVLSFTPServerSettingsAccessors::setPrivateKeyFile(url);
    }};

} // namespace

NVLSFTPServerSettings::NVLSFTPServerSettings()
    : m_bookmarkedPublicKeyFile(this, PublicKeyFile), m_bookmarkedPrivateKeyFile(this, PrivateKeyFile)
{
}

NVLSFTPServerSettings::~NVLSFTPServerSettings() = default;

// The two key files are resolved from their bookmarks; other keys decode as the base does.
QVariant NVLSFTPServerSettings::decodeValueForKey(const QString& key) const
{
    if (key == PublicKeyFileKey) {
        return m_bookmarkedPublicKeyFile.resolve();
    }
    if (key == PrivateKeyFileKey) {
        return m_bookmarkedPrivateKeyFile.resolve();
    }
    return NVLSFTPServerSettingsAccessors::decodeValueForKey(key);
}

void NVLSFTPServerSettings::setPublicKeyFile(const QVariant& value)
{
    m_bookmarkedPublicKeyFile.setURL(value.toUrl());
}

void NVLSFTPServerSettings::setPrivateKeyFile(const QVariant& value)
{
    m_bookmarkedPrivateKeyFile.setURL(value.toUrl());
    // The account in the keychain is the key file's path, so the passphrase has to be saved again
    // under the new one. With no passphrase in memory, keysPassphrase() already looks under the
    // new path, because the URL was set just before.
    m_keychainError = NVLKeychainWriteError(saveKeysPassphraseInKeychain(keysPassphrase()));
}

void NVLSFTPServerSettings::stopAccessingSecureResources()
{
    m_bookmarkedPublicKeyFile.stopAccessing();
    m_bookmarkedPrivateKeyFile.stopAccessing();
}

QString NVLSFTPServerSettings::keysPassphrase() const
{
    // A keychain error becomes a null string here; readKeysPassphrase() is the way to see it.
    return readKeysPassphrase().value_or(QString());
}

nvl::Result<QString> NVLSFTPServerSettings::readKeysPassphrase() const
{
    const QString held = NVLSFTPServerSettingsAccessors::keysPassphrase();
    // Null means that nothing is held, while an empty string that is not null is an answer and
    // ends the search.
    if (!held.isNull()) {
        return held;
    }
    if (m_keychainPassphrase) {
        return *m_keychainPassphrase;
    }
    const QString identifier = privateKeyPasswordIdentifier();
    if (!saveKeysPassphrase() || identifier.isEmpty()) {
        return {};
    }
    auto stored = NVLGenericPasswordFromKeychain(KeysPassphraseKeychainService, identifier);
    if (!stored) {
        return nvl::Unexpected(stored.error());
    }
    // A missing item is not cached, so the next call asks the keychain again.
    if (!stored->has_value()) {
        return QString();
    }
    m_keychainPassphrase = **stored;
    // Later than the read, on the main queue, as the options view expects.
    const void* object = this;
    nvl::OperationQueue::mainQueue()->addOperationWithBlock(
        [object] { nvl::NotificationCenter::defaultCenter().post(DidRetrievePasswordNotification, object); });
    return *m_keychainPassphrase;
}

void NVLSFTPServerSettings::setKeysPassphrase(const QString& value)
{
    // Dropped first, because a null value set below would otherwise let the next read fall through
    // to the old cached passphrase.
    m_keychainPassphrase.reset();
    NVLSFTPServerSettingsAccessors::setKeysPassphrase(value);
    m_keychainError = NVLKeychainWriteError(saveKeysPassphraseInKeychain(value));
}

void NVLSFTPServerSettings::holdKeysPassphraseOf(const NVLSFTPServerSettings& copy)
{
    // The attribute is read directly, so a passphrase the copy merely cached from the keychain
    // does not count as held. In that case this object keeps its own state.
    const QString held = copy.NVLSFTPServerSettingsAccessors::keysPassphrase();
    if (held.isNull()) {
        return;
    }
    m_keychainPassphrase.reset();
    NVLSFTPServerSettingsAccessors::setKeysPassphrase(held);
    m_keychainError = copy.m_keychainError;
}

void NVLSFTPServerSettings::setSaveKeysPassphrase(bool value)
{
    if (value == saveKeysPassphrase()) {
        return;
    }
    // Read before the flag changes, because with the flag off the keychain is no longer asked. The
    // read also caches a passphrase found there, which keeps it available after its item is
    // removed below.
    const QString passphrase = keysPassphrase();
    NVLSFTPServerSettingsAccessors::setSaveKeysPassphrase(value);
    if (value) {
        m_keychainError = NVLKeychainWriteError(saveKeysPassphraseInKeychain(passphrase));
        return;
    }
    // Not to be kept: the passphrase stays in memory for this run only.
    m_keychainError.reset();
    if (const QString identifier = privateKeyPasswordIdentifier(); !identifier.isEmpty()) {
        m_keychainError = NVLKeychainWriteError(
            NVLRemovePasswordFromKeychain(NVLGenericKeychainItemAttributes(KeysPassphraseKeychainService, identifier)));
    }
}

nvl::Result<void> NVLSFTPServerSettings::saveKeysPassphraseInKeychain(const QString& passphrase) const
{
    const QString identifier = privateKeyPasswordIdentifier();
    // These cases write nothing and count as success, so the callers record no error for them.
    if (passphrase.isEmpty() || !saveKeysPassphrase() || identifier.isEmpty()) {
        return nvl::ok();
    }
    return NVLSaveGenericPasswordToKeychain(KeysPassphraseKeychainService, identifier, passphrase);
}

QString NVLSFTPServerSettings::privateKeyPasswordIdentifier() const
{
    const QUrl file = privateKeyFileURL();
    // Without a local key file the result is null, which the callers take as having no account to
    // look under.
    return file.isLocalFile() ? file.toLocalFile() : QString();
}

QString NVLSFTPServerSettings::privateKeyFileDisplayPath() const
{
    const QString path = privateKeyPasswordIdentifier();
    const QString home = QDir::homePath();
    // The slash keeps a sibling folder from matching. With the home "/home/user",
    // "/home/user/.ssh/key" becomes "~/.ssh/key", since mid(10) keeps the slash, while
    // "/home/user2/key" stays whole.
    if (!home.isEmpty() && home != QStringLiteral("/") && (path == home || path.startsWith(home + u'/'))) {
        return u'~' + path.mid(home.size());
    }
    return path;
}

bool NVLSFTPServerSettings::shouldPromptForKeysPassphrase() const
{
    const NVLServer* owner = server();
    // With saving turned on the answer is no, even when the passphrase read is empty.
    return owner != nullptr && owner->protocol() == NVLServer::SFTPProtocol && usePasswordlessSSH() &&
           keysPassphrase().isEmpty() && !saveKeysPassphrase();
}

QVariantMap NVLSFTPServerSettings::currentErrors() const
{
    QVariantMap errors;
    // The key files matter only for a login with keys, so without it missing files are no errors.
    if (!usePasswordlessSSH()) {
        return errors;
    }
    if (!isReachable(privateKeyFileURL())) {
        // Empty bookmark data means that no file was chosen; data whose file is not reachable
        // means that the chosen one is gone.
        errors.insert(PrivateKeyFileKey, privateKeyFileData().isEmpty()
                                             ? translated("No SSH Private Key specified.")
                                             : translated("SSH Private Key File cannot be found."));
    }
    if (!isReachable(publicKeyFileURL())) {
        errors.insert(PublicKeyFileKey, publicKeyFileData().isEmpty()
                                            ? translated("No SSH Public Key File specified.")
                                            : translated("SSH Public Key File cannot be found."));
    }
    return errors;
}

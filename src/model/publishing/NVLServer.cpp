/*
 * Models one publishing destination whose address, account rules and errors depend on its
 * protocol. Each new server gets a settings object for every protocol, and the getters pick the
 * one that applies. The password is held in memory or read from a keychain item that is named by
 * the account's values, so the setters for protocol, port and user name go through
 * changeKeychainItemAttributes(), which moves the password to the item's new name. Key-value
 * access exposes the derived values, with a table of what they depend on.
 */
#include "model/publishing/NVLServer.h"

#include "model/publishing/NVLAmazonS3ServerSettings.h"
#include "model/publishing/NVLEnclosurePublishingSettings.h"
#include "model/publishing/NVLFTPServerSettings.h"
#include "model/publishing/NVLFeedPublishingSettings.h"
#include "model/publishing/NVLFileExportServerSettings.h"
#include "model/publishing/NVLImagePublishingSettings.h"
#include "model/publishing/NVLKeychainPasswords.h"
#include "model/publishing/NVLSFTPServerSettings.h"
#include "model/publishing/NVLWebDAVServerSettings.h"

#include "platform/store/ManagedObjectContext.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>

namespace {

// The feed publishing settings value that publishes items automatically when their date comes:
// then publishing runs unattended and needs the password at hand.
constexpr qint64 PublishFutureItemsAutomatically = 2;

QString translated(const char* text)
{
    return QCoreApplication::translate("Localizable", text);
}

template <class T>
T* insertSettings(nvl::ManagedObjectContext* context)
{
    return context->insertNewObject<T>(T::entityName());
}

} // namespace

// Zero stands for a protocol without a standard port here; file export, S3 and WebDAV get it.
qint64 NVLServer::standardPortForProtocol(qint64 protocol)
{
    switch (protocol) {
    case FTPProtocol:
    case FTPWithTLSProtocol:
        return 21;
    case SFTPProtocol:
        return 22;
    default:
        return 0;
    }
}

// The protocols of this group share the address in ftpSettings, the port, and the FTP functions
// for keychain items. A switch within the group can therefore keep the account.
bool NVLServer::isProtocolFTPCompatible(qint64 protocol)
{
    return protocol == FTPProtocol || protocol == SFTPProtocol || protocol == FTPWithTLSProtocol;
}

QString NVLServer::localizedKindNameForProtocol(qint64 protocol)
{
    switch (protocol) {
    case FTPProtocol:
        return translated("FTP");
    case SFTPProtocol:
        return translated("SFTP");
    case FTPWithTLSProtocol:
        return translated("FTP with SSL/TLS");
    case FileExportProtocol:
        return translated("File Export");
    case AmazonS3Protocol:
        return translated("S3");
    case WebDAVProtocol:
        return translated("WebDAV");
    default:
        // An unknown protocol has a null name.
        return {};
    }
}

void NVLServer::awakeFromInsert()
{
    NVLServerAccessors::awakeFromInsert();
    nvl::ManagedObjectContext* context = managedObjectContext();
    // All five are created whatever the protocol is, so a later switch finds its settings in
    // place.
    setFtpSettings(insertSettings<NVLFTPServerSettings>(context));
    setSftpSettings(insertSettings<NVLSFTPServerSettings>(context));
    setFileExportSettings(insertSettings<NVLFileExportServerSettings>(context));
    setAmazonS3Settings(insertSettings<NVLAmazonS3ServerSettings>(context));
    setWebDAVSettings(insertSettings<NVLWebDAVServerSettings>(context));
    // Comes after the settings, because setPort() may build the keychain attributes, which read
    // the address from them.
    setPort(standardPortForProtocol(protocol()));
}

// ---- account

void NVLServer::setProtocol(qint64 value)
{
    const qint64 previous = protocol();
    if (value == previous) {
        return;
    }
    // Both values are written through the base setters so that they change as one step. The
    // overridden setPort() would start a keychain move of its own between them. The port always
    // goes back to the standard one: FTP on port 2121 switched to SFTP ends with port 22.
    const auto change = [this, value] {
        NVLServerAccessors::setProtocol(value);
        NVLServerAccessors::setPort(standardPortForProtocol(value));
    };
    if (isProtocolFTPCompatible(previous) && isProtocolFTPCompatible(value)) {
        // The account stays, and its kept password goes to the item of the new standard port.
        changeKeychainItemAttributes(change);
        return;
    }
    change();
    // Outside the FTP group the user name and password belong to another kind of account, such as
    // an S3 access key and secret. The base setters are used because the overridden ones would
    // work on the keychain. Since readPassword() takes a null attribute as not held, the password
    // cached from the keychain has to be dropped as well.
    NVLServerAccessors::setUserName(QString());
    NVLServerAccessors::setPassword(QString());
    forgetKeychainPassword();
}

void NVLServer::setUserName(const QString& value)
{
    // An unchanged name leaves the keychain alone.
    if (value != userName()) {
        changeKeychainItemAttributes([this, &value] { NVLServerAccessors::setUserName(value); });
    }
}

void NVLServer::setPort(qint64 value)
{
    if (value != port()) {
        changeKeychainItemAttributes([this, value] { NVLServerAccessors::setPort(value); });
    }
}

// Runs a change to the values that name the keychain item and brings the password along. The
// attributes are taken before and after the change: for a port going from 21 to 2121, the first
// are built with 21 and the second with 2121. The change is made in every case, even when the
// keychain fails afterwards. A new setter for a value that names the item has to go through here,
// or the saved password is left under the old name.
void NVLServer::changeKeychainItemAttributes(const std::function<void()>& change)
{
    const std::optional<nvl::KeychainItemAttributes> before = passwordKeychainItemAttributes();
    change();
    const std::optional<nvl::KeychainItemAttributes> after = passwordKeychainItemAttributes();
    // Nothing is moved when no password is to be saved, when the new values do not name a complete
    // item, or when they name the same item as before.
    if (!shouldSavePassword() || !after || !after->isComplete() || (before && before->matches(*after))) {
        return;
    }
    const bool beforeNamesAnItem = before && before->isComplete();
    // A password typed before the item could be named is in memory only; one kept in an earlier
    // run is read where it was stored.
    QString secret = passwordInMemory();
    if (secret.isEmpty() && beforeNamesAnItem) {
        auto stored = NVLPasswordFromKeychain(*before);
        if (!stored) {
            // The old item could not be read, so it stays where it is and no new one is written.
            m_keychainError = stored.error();
            return;
        }
        if (!stored->has_value()) {
            return;
        }
        secret = **stored;
        // Kept in memory as well, so the password is still known to this object if writing the new
        // item fails.
        m_keychainPassword = secret;
    }
    if (secret.isEmpty()) {
        return;
    }
    m_keychainError = NVLKeychainWriteError(savePasswordToKeychain(secret));
    // The order protects the password: the old item is removed only after the new one was written
    // without an error, and only if no other server uses it.
    if (!m_keychainError && beforeNamesAnItem && !isKeychainItemSharedWithAnotherServer(*before)) {
        m_keychainError = NVLKeychainWriteError(NVLRemovePasswordFromKeychain(*before));
    }
}

void NVLServer::changeKeychainItemAttributes(NVLServer* server, const std::function<void()>& change)
{
    // For callers whose server may be null; the change is then simply made, as there is no
    // password to move.
    if (server) {
        server->changeKeychainItemAttributes(change);
    } else {
        change();
    }
}

bool NVLServer::isKeychainItemSharedWithAnotherServer(const nvl::KeychainItemAttributes& attributes) const
{
    nvl::ManagedObjectContext* context = managedObjectContext();
    // Without a context no other server can be looked up, so the item counts as unshared.
    if (!context) {
        return false;
    }
    auto servers = context->fetch(nvl::FetchRequest(entityName()));
    // When the servers cannot be listed the old item stays: a leftover item loses nothing.
    if (!servers) {
        return true;
    }
    return std::any_of(servers->cbegin(), servers->cend(), [this, &attributes](nvl::ManagedObject* object) {
        const auto* other = dynamic_cast<const NVLServer*>(object);
        // Another server shares the item only if it saves its password and its own values name a
        // matching item. This server is left out by its object ID, because it is among the fetched
        // ones too.
        if (!other || other->objectID() == objectID() || !other->savePassword()) {
            return false;
        }
        const std::optional<nvl::KeychainItemAttributes> named = other->passwordKeychainItemAttributes();
        return named && named->matches(attributes);
    });
}

QString NVLServer::password() const
{
    // A keychain error becomes a null string here; readPassword() reports it.
    return readPassword().value_or(QString());
}

nvl::Result<QString> NVLServer::readPassword() const
{
    const QString held = NVLServerAccessors::password();
    // An empty string that is not null counts as held, so it is returned and the keychain is not
    // asked. Only null goes on to the cached value.
    if (!held.isNull()) {
        return held;
    }
    if (m_keychainPassword) {
        return *m_keychainPassword;
    }
    if (!shouldSavePassword()) {
        return {};
    }
    // The keychain is read once per object while it has the password.
    auto stored = getPasswordFromKeychain();
    if (!stored) {
        return nvl::Unexpected(stored.error());
    }
    // No item is not an error: the answer is an empty password, and as nothing is cached the next
    // call looks again.
    if (!stored->has_value()) {
        return QString();
    }
    m_keychainPassword = **stored;
    return *m_keychainPassword;
}

QString NVLServer::passwordInMemory() const
{
    const QString held = NVLServerAccessors::password();
    // Same order as readPassword() but without going to the keychain, so
    // changeKeychainItemAttributes() can decide itself which item to read after the values have
    // changed.
    return held.isNull() ? m_keychainPassword.value_or(QString()) : held;
}

void NVLServer::setPassword(const QString& value)
{
    // The comparison may read the keychain. Null and empty strings compare equal in Qt, so
    // clearing a password that is not there does nothing.
    if (value == password()) {
        return;
    }
    forgetKeychainPassword();
    NVLServerAccessors::setPassword(value);
    m_keychainError = NVLKeychainWriteError(savePasswordToKeychain(value));
}

// Takes over a password together with the outcome of a keychain write made elsewhere, and does not
// write it again. An empty value changes nothing, not even the recorded error.
void NVLServer::holdPassword(const QString& value, const std::optional<nvl::Error>& keychainError)
{
    if (value.isEmpty()) {
        return;
    }
    forgetKeychainPassword();
    NVLServerAccessors::setPassword(value);
    m_keychainError = keychainError;
}

void NVLServer::setSavePassword(bool value)
{
    if (value == savePassword()) {
        return;
    }
    // Read before the flag changes, so that a password only the keychain had stays in memory.
    const QString current = password();
    NVLServerAccessors::setSavePassword(value);
    if (value) {
        m_keychainError = NVLKeychainWriteError(savePasswordToKeychain(current));
        return;
    }
    m_keychainError.reset();
    // The attributes are asked for directly because shouldSavePassword() is false once the flag is
    // off. An incomplete set names no item, so there is nothing to remove.
    if (auto attributes = passwordKeychainItemAttributes(); attributes && attributes->isComplete()) {
        m_keychainError = NVLKeychainWriteError(NVLRemovePasswordFromKeychain(*attributes));
    }
}

// Names the keychain item that belongs to the current values, or none for a protocol without a
// password, such as file export. The result may be incomplete, for instance while the user name is
// still missing, so callers check isComplete() before they use it.
std::optional<nvl::KeychainItemAttributes> NVLServer::passwordKeychainItemAttributes() const
{
    const qint64 kind = protocol();
    if (isProtocolFTPCompatible(kind)) {
        return NVLFTPKeychainItemAttributes(URL(), port(), userName(), kind);
    }
    if (kind == AmazonS3Protocol) {
        const NVLAmazonS3ServerSettings* settings = amazonS3Settings();
        const QString custom = settings != nullptr ? settings->customEndpoint() : QString();
        // The text of a custom endpoint is itself the service name, which keeps the same access
        // key on two endpoints in separate items. Without one the common S3 service is used.
        return NVLGenericKeychainItemAttributes(custom.isEmpty() ? AmazonS3KeychainService : custom, userName());
    }
    if (kind == WebDAVProtocol) {
        const NVLWebDAVServerSettings* settings = webDAVSettings();
        return NVLHTTPKeychainItemAttributes(settings != nullptr ? settings->addressURL() : QUrl(), userName());
    }
    return std::nullopt;
}

nvl::Result<bool> NVLServer::holdsKeychainPassword() const
{
    const std::optional<nvl::KeychainItemAttributes> attributes = passwordKeychainItemAttributes();
    // Values that do not fully name an item answer false without asking the keychain.
    if (!attributes || !attributes->isComplete()) {
        return false;
    }
    return NVLKeychainHoldsPassword(*attributes);
}

nvl::Result<std::optional<QString>> NVLServer::getPasswordFromKeychain() const
{
    const qint64 kind = protocol();
    if (isProtocolFTPCompatible(kind)) {
        return NVLFTPPasswordFromKeychain(URL(), port(), userName(), kind);
    }
    if (kind == AmazonS3Protocol || kind == WebDAVProtocol) {
        // Both dereferences rely on readPassword() having checked shouldSavePassword() first. For
        // WebDAV that requires the settings object, and these two protocols always have
        // attributes.
        const nvl::KeychainItemAttributes attributes = *passwordKeychainItemAttributes();
        return kind == AmazonS3Protocol ? NVLGenericPasswordFromKeychain(attributes.service(), userName())
                                        : NVLHTTPPasswordFromKeychain(webDAVSettings()->addressURL(), userName());
    }
    return std::optional<QString>();
}

nvl::Result<void> NVLServer::savePasswordToKeychain(const QString& value) const
{
    // An empty password is not written and counts as success. The second test also guards the code
    // below: it is true for WebDAV only when its settings exist, so they can be used without a
    // null check.
    if (value.isEmpty() || !shouldSavePassword()) {
        return nvl::ok();
    }
    const qint64 kind = protocol();
    if (isProtocolFTPCompatible(kind)) {
        return NVLSaveFTPPasswordToKeychain(URL(), port(), userName(), value, kind);
    }
    if (kind == AmazonS3Protocol) {
        return NVLSaveGenericPasswordToKeychain(passwordKeychainItemAttributes()->service(), userName(), value);
    }
    if (kind == WebDAVProtocol) {
        return NVLSaveHTTPPasswordToKeychain(webDAVSettings()->addressURL(), userName(), value);
    }
    return nvl::ok();
}

// ---- values overridden by protocol

QString NVLServer::path() const
{
    // File export takes its path from the chosen folder and S3 has none of its own; the others use
    // the stored value.
    switch (protocol()) {
    case FileExportProtocol: {
        const NVLFileExportServerSettings* settings = fileExportSettings();
        const QUrl site = settings != nullptr ? settings->sitePathURL() : QUrl();
        return site.isLocalFile() ? site.toLocalFile() : QString();
    }
    case AmazonS3Protocol:
        return QStringLiteral("");
    default:
        return storedPath();
    }
}

QUrl NVLServer::webAddress() const
{
    // For S3 the website is the address of the bucket itself, so a stored website is not used.
    return protocol() == AmazonS3Protocol ? URL() : storedWebAddress();
}

QUrl NVLServer::URL() const
{
    const qint64 kind = protocol();
    if (isProtocolFTPCompatible(kind)) {
        QUrl url;
        // SFTP and FTP with TLS get the "ftp" scheme as well, so the protocol cannot be told from
        // this URL. That is why the keychain functions are given the protocol separately.
        url.setScheme(QStringLiteral("ftp"));
        const NVLFTPServerSettings* settings = ftpSettings();
        url.setHost(settings != nullptr ? settings->address() : QString());
        // The port appears only when it differs from the protocol's standard: SFTP on 22 gives
        // none, SFTP on 2222 gives ":2222".
        if (port() != standardPortForProtocol(kind)) {
            url.setPort(static_cast<int>(port()));
        }
        return url;
    }
    if (kind == AmazonS3Protocol) {
        const NVLAmazonS3ServerSettings* settings = amazonS3Settings();
        if (settings == nullptr) {
            return {};
        }
        // A custom URL replaces the whole address, including the scheme and bucket put together
        // below.
        if (const QUrl custom = settings->customURL(); !custom.isEmpty()) {
            return custom;
        }
        QUrl url;
        url.setScheme(settings->generateSecureURLs() ? QStringLiteral("https") : QStringLiteral("http"));
        // A custom endpoint may carry a port.
        const QString bucket = settings->bucket();
        if (bucket.isEmpty()) {
            url.setAuthority(settings->endpoint());
        } else if (settings->useVirtualHostedURLStyle()) {
            // With the bucket "pics" and the endpoint "host:9000" this gives the authority
            // "pics.host:9000". The other style keeps "host:9000" and puts the bucket in the path
            // as "/pics".
            url.setAuthority(QStringLiteral("%1.%2").arg(bucket, settings->endpoint()));
        } else {
            url.setAuthority(settings->endpoint());
            url.setPath(u'/' + bucket);
        }
        return url;
    }
    if (kind == WebDAVProtocol) {
        const NVLWebDAVServerSettings* settings = webDAVSettings();
        return settings != nullptr ? settings->addressURL() : QUrl();
    }
    return QUrl::fromLocalFile(path());
}

QString NVLServer::serverName() const
{
    const qint64 kind = protocol();
    if (isProtocolFTPCompatible(kind)) {
        const NVLFTPServerSettings* settings = ftpSettings();
        return settings != nullptr ? settings->address() : QString();
    }
    if (kind == AmazonS3Protocol) {
        const NVLAmazonS3ServerSettings* settings = amazonS3Settings();
        return settings != nullptr ? settings->bucket() : QString();
    }
    // WebDAV and file export are named after the host of their website, since an exported folder
    // has no host of its own.
    return webAddress().host();
}

QString NVLServer::displayName() const
{
    // The form with two arguments fills both places in one pass, so a "%2" inside a server name is
    // not replaced. A server "host" over SFTP reads "host (SFTP)" when untranslated.
    return translated("%1 (%2)").arg(serverName(), localizedKindNameForProtocol(protocol()));
}

QString NVLServer::rootPathDisplayName() const
{
    return serverName();
}

// ---- requirements

bool NVLServer::isWebAddressRequired() const
{
    // The S3 address is derived from its settings in webAddress(), so the user need not enter one.
    return protocol() != AmazonS3Protocol;
}

bool NVLServer::isUserNameRequired() const
{
    return protocol() != FileExportProtocol;
}

bool NVLServer::isPasswordRequired() const
{
    switch (protocol()) {
    case FileExportProtocol:
        return false;
    case SFTPProtocol:
        // Missing SFTP settings count as a login with a password.
        return sftpSettings() == nullptr || !sftpSettings()->usePasswordlessSSH();
    default:
        return true;
    }
}

// Combines the user's wish to save with the values needed to name an item: a user name and, except
// for S3, an address. Reading and writing the keychain both depend on it, so a half-filled account
// does not reach the keychain through them.
bool NVLServer::shouldSavePassword() const
{
    if (!savePassword()) {
        return false;
    }
    const bool hasUserName = !userName().isEmpty();
    // The address of an SFTP server is kept in ftpSettings too.
    const bool hasAddress = ftpSettings() != nullptr && !ftpSettings()->address().isEmpty();
    switch (protocol()) {
    case FTPProtocol:
    case FTPWithTLSProtocol:
        return hasAddress && hasUserName;
    case SFTPProtocol:
        // With a key login there is no account password to save; the key's passphrase is handled
        // by the SFTP settings.
        return hasAddress && hasUserName && sftpSettings() != nullptr && !sftpSettings()->usePasswordlessSSH();
    case AmazonS3Protocol:
        return hasUserName;
    case WebDAVProtocol:
        return webDAVSettings() != nullptr && !webDAVSettings()->addressURL().isEmpty() && hasUserName;
    default:
        return false;
    }
}

bool NVLServer::canChoosePath() const
{
    const bool hasUserName = !userName().isEmpty();
    const bool hasAddress = ftpSettings() != nullptr && !ftpSettings()->address().isEmpty();
    switch (protocol()) {
    case FTPProtocol:
    case FTPWithTLSProtocol:
        // The password is tested last because reading it may go to the keychain; without an
        // address or user name it is not asked for.
        return hasAddress && hasUserName && !password().isEmpty();
    case SFTPProtocol: {
        const bool passwordless = sftpSettings() != nullptr && sftpSettings()->usePasswordlessSSH();
        // A login with keys needs no password, so for it the password is not read at all.
        return hasAddress && hasUserName && (passwordless || !password().isEmpty());
    }
    case FileExportProtocol: {
        const QUrl site = fileExportSettings() != nullptr ? fileExportSettings()->sitePathURL() : QUrl();
        // The folder has to exist at this moment, so the answer can change without any change to
        // the server's values.
        return site.isLocalFile() && QFileInfo::exists(site.toLocalFile());
    }
    case AmazonS3Protocol:
        return hasUserName && !password().isEmpty() && amazonS3Settings() != nullptr &&
               !amazonS3Settings()->bucket().isEmpty();
    case WebDAVProtocol:
        return webDAVSettings() != nullptr && !webDAVSettings()->addressURL().isEmpty() && hasUserName &&
               !password().isEmpty();
    default:
        return false;
    }
}

// ---- validation

QString NVLServer::passwordRequiredMessage() const
{
    const NVLFeedPublishingSettings* owner = feedPublishingSettings();
    // The message is null unless the server belongs to feed settings that publish automatically
    // and its protocol needs a password. currentErrors() takes an empty message as no requirement.
    if (owner == nullptr || owner->futureItemsAction() != PublishFutureItemsAutomatically || !isPasswordRequired()) {
        return {};
    }
    return translated(protocol() == AmazonS3Protocol ? "Secret Key is required." : "Password is required.");
}

nvl::Result<void> NVLServer::validatePort(QVariant& value) const
{
    // A missing or zero port is replaced rather than refused, for example with 22 for SFTP. Other
    // values pass unchanged and the result is always a success.
    if (!value.isValid() || value.toLongLong() == 0) {
        value = standardPortForProtocol(protocol());
    }
    return nvl::ok();
}

QVariantMap NVLServer::currentErrors() const
{
    QVariantMap errors;
    const qint64 kind = protocol();
    const bool isS3 = kind == AmazonS3Protocol;
    if (isUserNameRequired() && userName().isEmpty()) {
        errors.insert(QStringLiteral("userName"),
                      translated(isS3 ? "Access Key is required." : "User Name is required."));
    }
    // The password is read only when the message says that it is required, so other validations do
    // not reach the keychain from here.
    if (const QString required = passwordRequiredMessage(); !required.isEmpty() && password().isEmpty()) {
        errors.insert(QStringLiteral("password"), required);
    }
    if (isWebAddressRequired() && webAddress().isEmpty()) {
        errors.insert(QStringLiteral("webAddress"), translated("Website is required."));
    }
    // Puts a settings object's own errors under the name of its relation, so the result is a map
    // within the map. A missing settings object adds no error.
    const auto nest = [&errors](const char* key, NVLServerValidation* settings) {
        if (settings != nullptr && !settings->validate()) {
            errors.insert(QString::fromLatin1(key), settings->errors());
        }
    };
    // Only the settings of the current protocol are validated, because the unused ones exist too
    // and may be empty. SFTP passes this test and the next: its address is checked in ftpSettings
    // and its key files in sftpSettings.
    if (isProtocolFTPCompatible(kind)) {
        nest("ftpSettings", ftpSettings());
    }
    if (kind == SFTPProtocol) {
        nest("sftpSettings", sftpSettings());
    }
    if (kind == FileExportProtocol) {
        nest("fileExportSettings", fileExportSettings());
    }
    if (isS3) {
        nest("amazonS3Settings", amazonS3Settings());
    }
    if (kind == WebDAVProtocol) {
        nest("webDAVSettings", webDAVSettings());
    }
    return errors;
}

// ---- key-value access to the derived values

QVariant NVLServer::valueForKey(const QString& key) const
{
    // The table is built on the first call and shared by all servers, so its functions take the
    // server as an argument and must not capture this.
    static const QHash<QString, std::function<QVariant(const NVLServer*)>> derived{
        {QStringLiteral("URL"), [](const NVLServer* server) { return QVariant(server->URL()); }},
        {QStringLiteral("displayName"), [](const NVLServer* server) { return QVariant(server->displayName()); }},
        {QStringLiteral("rootPathDisplayName"),
         [](const NVLServer* server) { return QVariant(server->rootPathDisplayName()); }},
        {QStringLiteral("webAddressRequired"),
         [](const NVLServer* server) { return QVariant(server->isWebAddressRequired()); }},
        {QStringLiteral("userNameRequired"),
         [](const NVLServer* server) { return QVariant(server->isUserNameRequired()); }},
        {QStringLiteral("passwordRequired"),
         [](const NVLServer* server) { return QVariant(server->isPasswordRequired()); }},
        {QStringLiteral("shouldSavePassword"),
         [](const NVLServer* server) { return QVariant(server->shouldSavePassword()); }},
        {QStringLiteral("canChoosePath"), [](const NVLServer* server) { return QVariant(server->canChoosePath()); }},
    };
    if (const auto found = derived.constFind(key); found != derived.cend()) {
        return (*found)(this);
    }
    // Keys outside the table, including those of overridden getters such as the path, go to the
    // base.
    return NVLServerAccessors::valueForKey(key);
}

QStringList NVLServer::keyPathsForValuesAffectingValueForKey(const QString& key) const
{
    // The values that make up an S3 address, shared by the entries below that are derived from it.
    // The protocol is among them, so those entries need not name it again.
    static const QStringList s3Address{QStringLiteral("protocol"), QStringLiteral("amazonS3Settings.bucket"),
                                       QStringLiteral("amazonS3Settings.customURL"),
                                       QStringLiteral("amazonS3Settings.customEndpoint"),
                                       QStringLiteral("amazonS3Settings.generateSecureURLs")};
    // Lists for each derived key the values its getter reads. For instance, the path depends on
    // the protocol and on the bookmark data of the export folder. When a getter starts to read
    // another value, that value belongs here too, or observers of the key miss its changes.
    static const QHash<QString, QStringList> dependencies{
        {QStringLiteral("path"), {QStringLiteral("protocol"), QStringLiteral("fileExportSettings.pathURLData")}},
        {QStringLiteral("webAddress"), s3Address},
        {QStringLiteral("URL"), s3Address + QStringList{QStringLiteral("port"), QStringLiteral("ftpSettings.address"),
                                                        QStringLiteral("webDAVSettings.addressURL"),
                                                        QStringLiteral("fileExportSettings.pathURLData")}},
        {QStringLiteral("password"),
         {QStringLiteral("protocol"), QStringLiteral("userName"), QStringLiteral("savePassword")}},
        {QStringLiteral("displayName"),
         s3Address + QStringList{QStringLiteral("ftpSettings.address"), QStringLiteral("webAddress")}},
        {QStringLiteral("rootPathDisplayName"),
         s3Address + QStringList{QStringLiteral("ftpSettings.address"), QStringLiteral("webAddress")}},
        {QStringLiteral("webAddressRequired"), {QStringLiteral("protocol")}},
        {QStringLiteral("userNameRequired"), {QStringLiteral("protocol")}},
        {QStringLiteral("passwordRequired"),
         {QStringLiteral("protocol"), QStringLiteral("sftpSettings.usePasswordlessSSH")}},
        {QStringLiteral("shouldSavePassword"),
         {QStringLiteral("protocol"), QStringLiteral("savePassword"), QStringLiteral("userName"),
          QStringLiteral("ftpSettings.address"), QStringLiteral("sftpSettings.usePasswordlessSSH"),
          QStringLiteral("webDAVSettings.addressURL")}},
        {QStringLiteral("canChoosePath"),
         {QStringLiteral("protocol"), QStringLiteral("userName"), QStringLiteral("password"),
          QStringLiteral("ftpSettings.address"), QStringLiteral("sftpSettings.usePasswordlessSSH"),
          QStringLiteral("amazonS3Settings.bucket"), QStringLiteral("fileExportSettings.pathURLData"),
          QStringLiteral("webDAVSettings.addressURL")}},
    };
    if (const auto found = dependencies.constFind(key); found != dependencies.cend()) {
        return *found;
    }
    return NVLServerAccessors::keyPathsForValuesAffectingValueForKey(key);
}

void NVLServer::updateRecordWithCurrentValues(const NVLLibraryObjectCloudMapping& mapping,
                                              nvl::cloud::Record& record) const
{
    NVLServerAccessors::updateRecordWithCurrentValues(mapping, record);
    // The first owner found becomes the candidate for the parent, in the order feed, enclosure and
    // image settings.
    const NVLLibraryObject* owner = feedPublishingSettings();
    if (!owner) {
        owner = enclosurePublishingSettings();
    }
    if (!owner) {
        owner = imagePublishingSettings();
    }
    // A parent lives in its child's zone; a shared feed's settings have a zone of their own.
    const auto parent = owner ? std::optional(owner->cloudRecordID(mapping)) : std::nullopt;
    // The parent is set only when both records are in the same zone. Otherwise it is set to none,
    // which also replaces a parent the record had before.
    record.setParent(parent && parent->zoneID == record.recordID().zoneID
                         ? std::optional(nvl::cloud::Reference{*parent})
                         : std::nullopt);
}

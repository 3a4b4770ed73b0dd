#pragma once

#include "platform/foundation/Error.h"
#include "platform/store/ManagedObjectID.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class NVLAmazonS3ServerSettings;
class NVLFeedPublishingSettings;
class NVLSFTPServerSettings;
class NVLServer;
class NVLWeblog;

namespace nvl {
class ManagedObjectContext;
class UserDefaults;
} // namespace nvl

// What the server forms, the server option sheets and the login and passphrase prompts write into
// a server's settings: the fields in (a sheet's own context is then kept with
// ValueOperations::keepEdits). Secrets go to the keyring through the settings' own setters.
namespace ServerLoginEdits {

// The login a person typed: the user name, whether the keyring keeps the password (set first, so
// that an unticked box stores nothing), then the password. Unchanged values are not written.
void keepLogin(NVLServer* server, const QString& userName, bool savePassword, const QString& password);
// A password typed into a server's or a weblog's form.
void setPassword(NVLServer* server, const QString& password);
void setWeblogPassword(NVLWeblog* weblog, const QString& password);
// The SSH keys' passphrase when given, after whether the keyring keeps it when that is given.
void keepKeysPassphrase(NVLSFTPServerSettings* settings, std::optional<bool> savePassphrase,
                        const std::optional<QString>& passphrase);
// The SFTP sheet's key files. The one chosen last in any sheet is remembered in the defaults
// under its key, so that the next server's sheet starts from it.
enum class KeyFile { Public, Private };
inline const QString LastUsedPublicKeyDataKey = QStringLiteral("NVLSFTPServerOptionsLastUsedPublicKeyData");
inline const QString LastUsedPrivateKeyDataKey = QStringLiteral("NVLSFTPServerOptionsLastUsedPrivateKeyData");
// A key file chosen: kept in the settings and remembered.
void chooseKeyFile(NVLSFTPServerSettings* settings, KeyFile kind, const QUrl& file, nvl::UserDefaults& defaults);
// Passwordless SSH switched on: a key file the settings lack is the one remembered, where that
// still leads to a file.
void fillInRememberedKeyFiles(NVLSFTPServerSettings* settings, const nvl::UserDefaults& defaults);
// The S3 sheet's endpoint and its scheme.
void setS3Endpoint(NVLAmazonS3ServerSettings* settings, const QString& endpoint, bool useHTTPS);

// The passwords a sheet's own context holds for the servers a feed publishes to (the feed's, and
// those of its files kept apart). Passwords are never saved with the library, so once the sheet's
// context is kept they are handed to the same servers in the context the publish reads, with the
// keychain's answer the sheet already had: no second keychain write, no error lost.
class HeldPasswords {
public:
    static HeldPasswords of(const NVLFeedPublishingSettings* settings);
    void handTo(nvl::ManagedObjectContext& context) const;
    bool isEmpty() const { return m_held.isEmpty(); }

private:
    struct Held {
        nvl::ManagedObjectID server;
        QString password;
        std::optional<nvl::Error> keychainError;
    };
    QList<Held> m_held;
};

} // namespace ServerLoginEdits

#pragma once

#include <QString>
#include <QUrl>

#include <optional>

class NVLAmazonS3ServerSettings;
class NVLSFTPServerSettings;
class NVLServer;
class NVLWeblog;

namespace nvl {
class UserDefaults;
}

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

} // namespace ServerLoginEdits

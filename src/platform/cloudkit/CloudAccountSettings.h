#pragma once

#include "platform/cloudkit/CloudDatabase.h"
#include "platform/cloudkit/PostgresCloudBackend.h"

#include <memory>
#include <optional>

namespace nvl::cloud {

enum class CloudBackendKind { Sqlite, Postgres };

// Posted on the default notification centre when the cloud settings were written: whoever is
// signed in checks the account again.
inline const QString AccountChangedNotification = QStringLiteral("CKAccountChangedNotification");

// Which record database the cloud layer uses and how to reach it; shared by Nivolo and Sharlet.
// The password is never part of it: it lives in the keychain.
struct CloudAccountSettings {
    CloudBackendKind backend = CloudBackendKind::Sqlite;
    // SQLite: the file; empty means "CloudRecords.sqlite" in the application-group container.
    QString sqlitePath;
    // PostgreSQL: the server, its database and TLS checking (verify-full unless turned down, which
    // the backend allows only for a server on this machine).
    QString host;
    int port = 5432;
    QString databaseName = QStringLiteral("nivolo");
    PostgresTls tls = PostgresTls::VerifyFull;
    QString rootCertificatePath;
    // The user: a database role on PostgreSQL, a name inside the file on SQLite.
    QString userName;

    bool operator==(const CloudAccountSettings&) const = default;
};

// The one place the cloud settings are read and written: "CloudAccount.ini" in the
// application-group container, with the PostgreSQL password in the keychain (a generic password of
// the service "Nivolo Cloud", account "user@host:port/database").
class CloudAccount final {
public:
    CloudAccount() = delete;

    // The stored settings, or the defaults when none are stored.
    [[nodiscard]] static Result<CloudAccountSettings> settings();
    // Stores the settings; with a password, stores that in the keychain too.
    [[nodiscard]] static Result<void> setSettings(const CloudAccountSettings& settings,
                                                  const std::optional<QByteArray>& password = std::nullopt);
    // The keychain's password for these settings, if one is stored.
    [[nodiscard]] static Result<std::optional<QByteArray>> password(const CloudAccountSettings& settings);

    // The configured user's private database, as this client (`clientID`) sees it.
    [[nodiscard]] static Result<std::unique_ptr<CloudDatabase>>
    openPrivateDatabase(const CloudAccountSettings& settings, const QString& clientID);
};

} // namespace nvl::cloud

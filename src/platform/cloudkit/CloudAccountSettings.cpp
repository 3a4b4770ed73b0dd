/*
 * Keeps the cloud account in two stores, an INI file for the settings and the keychain for the
 * password, and opens the record database that a set of settings describes. The two are joined
 * only by an account string built from user, host, port and database, so a password is found again
 * only with the same four values it was saved under. Nothing is cached between calls: reading goes
 * back to the file, and opening works from the settings it is handed, not from the stored ones.
 * Failures come back as errors in the Result.
 */
#include "platform/cloudkit/CloudAccountSettings.h"

#include "platform/cloudkit/SqliteCloudBackend.h"
#include "platform/foundation/ContainerDirectory.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/keychain/Keychain.h"

#include <QSettings>

namespace nvl::cloud {

namespace {

// Part of what identifies a stored password: with a different name here, items saved earlier would
// no longer be found.
const QString KeychainService = QStringLiteral("Nivolo Cloud");

QString settingsPath()
{
    return containerDirectory() + QStringLiteral("/CloudAccount.ini");
}

KeychainItemAttributes passwordAttributes(const CloudAccountSettings& settings)
{
    auto attributes =
        KeychainItemAttributes::genericPassword(KeychainService, QStringLiteral("%1@%2:%3/%4")
                                                                     .arg(settings.userName, settings.host)
                                                                     .arg(settings.port)
                                                                     .arg(settings.databaseName));
    // The label leaves out port and database, so two databases on one server look alike by label
    // while their accounts differ.
    attributes.setLabel(QStringLiteral("Nivolo Cloud (%1 on %2)").arg(settings.userName, settings.host));
    return attributes;
}

QString tlsName(PostgresTls tls)
{
    // VerifyFull leaves the switch and shares the final return, so a value outside the enumerators
    // is also written as the strictest mode.
    switch (tls) {
    case PostgresTls::VerifyFull:
        break;
    case PostgresTls::RequireUnverified:
        return QStringLiteral("require");
    case PostgresTls::DisabledOnLoopback:
        return QStringLiteral("disable");
    }
    return QStringLiteral("verify-full");
}

// Inverse of tlsName(), so both must keep the same spellings. The match is exact: "Require" or a
// missing entry gives VerifyFull.
PostgresTls tlsFromName(const QString& name)
{
    if (name == QLatin1String("require")) {
        return PostgresTls::RequireUnverified;
    }
    if (name == QLatin1String("disable")) {
        return PostgresTls::DisabledOnLoopback;
    }
    return PostgresTls::VerifyFull; // anything unknown is checked in full
}

// QSettings records trouble in its status instead of throwing, so this has to be asked after
// loading and again after writing. A file that does not exist yet counts as no error.
Result<void> settingsStatus(const QSettings& file)
{
    if (file.status() != QSettings::NoError) {
        return Unexpected(
            cloudError(ErrorCode::InternalError,
                       QStringLiteral("The cloud settings file %1 cannot be used.").arg(file.fileName())));
    }
    return ok();
}

} // namespace

Result<CloudAccountSettings> CloudAccount::settings()
{
    QSettings file(settingsPath(), QSettings::IniFormat);
    if (auto status = settingsStatus(file); !status) {
        return Unexpected(status.error());
    }
    CloudAccountSettings settings;
    // Only the exact word "postgresql" selects the server; a missing or unknown entry falls back
    // to SQLite.
    settings.backend = file.value(QStringLiteral("backend")).toString() == QLatin1String("postgresql")
                           ? CloudBackendKind::Postgres
                           : CloudBackendKind::Sqlite;
    settings.sqlitePath = file.value(QStringLiteral("sqlite/path")).toString();
    settings.host = file.value(QStringLiteral("postgresql/host")).toString();
    settings.port = file.value(QStringLiteral("postgresql/port"), 5432).toInt();
    // The fallback is the struct's own default and applies only when the key is absent; a name
    // stored as empty stays empty.
    settings.databaseName = file.value(QStringLiteral("postgresql/database"), settings.databaseName).toString();
    settings.tls = tlsFromName(file.value(QStringLiteral("postgresql/tls")).toString());
    settings.rootCertificatePath = file.value(QStringLiteral("postgresql/rootCertificate")).toString();
    settings.userName = file.value(QStringLiteral("user")).toString();
    return settings;
}

Result<void> CloudAccount::setSettings(const CloudAccountSettings& settings, const std::optional<QByteArray>& password)
{
    // The password goes first, so a keychain failure returns with the file untouched and nothing
    // posted. Without a password the keychain is left alone, even if a new host or user now points
    // to a different item.
    if (password) {
        if (settings.userName.isEmpty() || settings.host.isEmpty()) {
            return Unexpected(cloudError(ErrorCode::InvalidArguments,
                                         QStringLiteral("A password needs a user and a server to belong to.")));
        }
        const auto attributes = passwordAttributes(settings);
        // Two layers: the Result tells whether the lookup worked, the optional inside whether an
        // item exists.
        auto existing = Keychain::findItem(attributes);
        if (!existing) {
            return Unexpected(existing.error());
        }
        auto stored = *existing ? Keychain::updateItem(attributes, (*existing)->persistentReference, *password)
                                : Keychain::addItem(attributes, *password);
        if (!stored) {
            return stored;
        }
    }
    QSettings file(settingsPath(), QSettings::IniFormat);
    file.setValue(QStringLiteral("backend"), settings.backend == CloudBackendKind::Postgres
                                                 ? QStringLiteral("postgresql")
                                                 : QStringLiteral("sqlite"));
    file.setValue(QStringLiteral("sqlite/path"), settings.sqlitePath);
    file.setValue(QStringLiteral("postgresql/host"), settings.host);
    file.setValue(QStringLiteral("postgresql/port"), settings.port);
    file.setValue(QStringLiteral("postgresql/database"), settings.databaseName);
    file.setValue(QStringLiteral("postgresql/tls"), tlsName(settings.tls));
    file.setValue(QStringLiteral("postgresql/rootCertificate"), settings.rootCertificatePath);
    file.setValue(QStringLiteral("user"), settings.userName);
    // Writes the pending values now. Otherwise they could reach the disk only when the object is
    // destroyed, after the status below was taken.
    file.sync();
    auto status = settingsStatus(file);
    // Posted only after a successful write, so a listener that calls settings() in response reads
    // the new values.
    if (status) {
        NotificationCenter::defaultCenter().post(AccountChangedNotification);
    }
    return status;
}

// Three outcomes: an error if the keychain lookup failed, an empty optional if no item matches,
// otherwise the secret.
Result<std::optional<QByteArray>> CloudAccount::password(const CloudAccountSettings& settings)
{
    auto item = Keychain::findItem(passwordAttributes(settings));
    if (!item) {
        return Unexpected(item.error());
    }
    if (!*item) {
        return std::optional<QByteArray>();
    }
    return std::optional<QByteArray>((*item)->secret);
}

Result<std::unique_ptr<CloudDatabase>> CloudAccount::openPrivateDatabase(const CloudAccountSettings& settings,
                                                                         const QString& clientID)
{
    if (settings.backend == CloudBackendKind::Sqlite) {
        SqliteCloudBackend::Options options;
        options.path = settings.sqlitePath.isEmpty() ? containerDirectory() + QStringLiteral("/CloudRecords.sqlite")
                                                     : settings.sqlitePath;
        // An empty name is not passed on, which leaves the default of the backend's options in
        // place.
        if (!settings.userName.isEmpty()) {
            options.userName = settings.userName;
        }
        options.clientID = clientID;
        auto backend = SqliteCloudBackend::open(options);
        if (!backend) {
            return Unexpected(backend.error());
        }
        return std::unique_ptr<CloudDatabase>(std::move(*backend));
    }
    auto secret = password(settings);
    if (!secret) {
        return Unexpected(secret.error());
    }
    // Stops before any connection is tried; NotAuthenticated sets a missing password apart from a
    // failed keychain lookup.
    if (!*secret) {
        return Unexpected(
            cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No password for the cloud account is stored.")));
    }
    PostgresCloudBackend::Options options;
    options.host = settings.host;
    options.port = settings.port;
    options.databaseName = settings.databaseName;
    options.userName = settings.userName;
    // The first dereference opens the Result, the second the optional; both were checked above.
    options.password = **secret;
    options.tls = settings.tls;
    options.rootCertificatePath = settings.rootCertificatePath;
    options.clientID = clientID;
    options.assetCacheFolder = containerDirectory() + QStringLiteral("/CloudAssets");
    auto backend = PostgresCloudBackend::open(options);
    if (!backend) {
        return Unexpected(backend.error());
    }
    // Hands ownership to the caller through the base type, so code using the database need not
    // know which backend was chosen.
    return std::unique_ptr<CloudDatabase>(std::move(*backend));
}

} // namespace nvl::cloud

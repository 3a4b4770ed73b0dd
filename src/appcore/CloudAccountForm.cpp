/*
 * Converts between the stored account settings and the text a form holds. On the way back the
 * fields are trimmed and checked first, the password is picked out separately, and both reach
 * CloudAccount::setSettings in one call, so a failed check writes nothing. Each refusal has its
 * own code, 1 to 6, within one error domain.
 */
#include "appcore/CloudAccountForm.h"

#include <QCoreApplication>

namespace CloudAccountForm {

namespace {

const QString ErrorDomain = QStringLiteral("NVLCloudAccountFormErrorDomain");

nvl::Error formError(int code, const char* text)
{
    return nvl::Error(ErrorDomain, code, QCoreApplication::translate("CloudAccountForm", text));
}

} // namespace

Fields fieldsFromSettings(const nvl::cloud::CloudAccountSettings& settings)
{
    Fields fields;
    fields.backend = settings.backend;
    fields.sqlitePath = settings.sqlitePath;
    fields.host = settings.host;
    fields.port = QString::number(settings.port);
    fields.databaseName = settings.databaseName;
    fields.tls = settings.tls;
    fields.rootCertificatePath = settings.rootCertificatePath;
    fields.userName = settings.userName;
    return fields;
}

// The checks run in a fixed order and the first failure is the one reported, so a form with
// several mistakes shows them one at a time.
nvl::Result<nvl::cloud::CloudAccountSettings> settingsFromFields(const Fields& fields)
{
    nvl::cloud::CloudAccountSettings settings;
    settings.backend = fields.backend;
    settings.sqlitePath = fields.sqlitePath.trimmed();
    settings.host = fields.host.trimmed();
    settings.databaseName = fields.databaseName.trimmed();
    settings.tls = fields.tls;
    settings.rootCertificatePath = fields.rootCertificatePath.trimmed();
    settings.userName = fields.userName.trimmed();
    // Stays false for an empty or non-numeric port, for which toInt returns 0.
    bool isNumber = false;
    const int port = fields.port.trimmed().toInt(&isNumber);
    // A bad port is no error for this backend: with "70000" or "abc" the port a new settings
    // object starts with is kept.
    if (settings.backend == nvl::cloud::CloudBackendKind::Sqlite) {
        // The PostgreSQL fields are kept as they were for a later switch back.
        settings.port = isNumber && port > 0 && port <= 65535 ? port : settings.port;
        // An empty path passes; only a relative one is refused.
        if (!settings.sqlitePath.isEmpty() && !settings.sqlitePath.startsWith(u'/')) {
            return nvl::Unexpected(formError(1, "The database file must be given with its full path."));
        }
        return settings;
    }
    if (settings.host.isEmpty()) {
        return nvl::Unexpected(formError(2, "Enter the address of the database server."));
    }
    if (!isNumber || port <= 0 || port > 65535) {
        return nvl::Unexpected(formError(3, "The port must be a number from 1 to 65535."));
    }
    settings.port = port;
    if (settings.databaseName.isEmpty()) {
        return nvl::Unexpected(formError(4, "Enter the name of the database."));
    }
    if (settings.userName.isEmpty()) {
        return nvl::Unexpected(formError(5, "Enter the role name you sign in with."));
    }
    // The certificate is optional, so only a relative path is refused.
    if (!settings.rootCertificatePath.isEmpty() && !settings.rootCertificatePath.startsWith(u'/')) {
        return nvl::Unexpected(formError(6, "The root certificate must be given with its full path."));
    }
    return settings;
}

// The password is encoded untrimmed, unlike the other fields, so spaces at its ends count.
std::optional<QByteArray> passwordToStore(const Fields& fields)
{
    if (fields.backend != nvl::cloud::CloudBackendKind::Postgres || fields.password.isEmpty()) {
        return std::nullopt;
    }
    return fields.password.toUtf8();
}

nvl::Result<nvl::cloud::CloudAccountSettings> save(const Fields& fields)
{
    auto settings = settingsFromFields(fields);
    if (!settings) {
        return settings;
    }
    if (auto stored = nvl::cloud::CloudAccount::setSettings(*settings, passwordToStore(fields)); !stored) {
        return nvl::Unexpected(stored.error());
    }
    // Returns the trimmed settings that were written, which can differ from the text in the
    // fields.
    return settings;
}

} // namespace CloudAccountForm

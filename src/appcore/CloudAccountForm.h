#pragma once

#include "platform/cloudkit/CloudAccountSettings.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The cloud account section of the General settings, which stands in for the system's account
// settings: the record database the library syncs with, as the form shows and edits it. The
// password field is write-only: it starts empty, and an empty field keeps the stored password.
namespace CloudAccountForm {

struct Fields {
    nvl::cloud::CloudBackendKind backend = nvl::cloud::CloudBackendKind::Sqlite;
    QString sqlitePath;
    QString host;
    QString port = QStringLiteral("5432");
    QString databaseName = QStringLiteral("nivolo");
    nvl::cloud::PostgresTls tls = nvl::cloud::PostgresTls::VerifyFull;
    QString rootCertificatePath;
    QString userName;
    // Typed by the user; never filled from the keychain.
    QString password;
    bool operator==(const Fields&) const = default;
};

// The stored settings as the form shows them, the password field empty.
Fields fieldsFromSettings(const nvl::cloud::CloudAccountSettings& settings);
// The settings the fields describe, trimmed, or why they cannot be used (the password never
// appears in the text).
nvl::Result<nvl::cloud::CloudAccountSettings> settingsFromFields(const Fields& fields);
// The password to put in the keychain: none for an empty field or the SQLite backend.
std::optional<QByteArray> passwordToStore(const Fields& fields);
// Checks the fields and writes them through CloudAccount::setSettings, the password only into the
// keychain.
nvl::Result<nvl::cloud::CloudAccountSettings> save(const Fields& fields);

} // namespace CloudAccountForm

#include "cloud/CloudAccountStatus.h"

#include "cloud/CloudRetryPolicy.h"

#include <QCoreApplication>
#include <QLocale>

namespace nvl::cloud {

namespace {

const char* statusText(AccountStatus status)
{
    switch (status) {
    case AccountStatus::CouldNotDetermine:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Could Not Determine");
    case AccountStatus::Available:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Available");
    case AccountStatus::Restricted:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Restricted");
    case AccountStatus::NoAccount:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "No Account");
    case AccountStatus::TemporarilyUnavailable:
        return QT_TRANSLATE_NOOP("NVLCloudDatabaseManager", "Temporarily Unavailable");
    }
    return nullptr;
}

} // namespace

QString localizedAccountStatus(AccountStatus status)
{
    if (const char* text = statusText(status)) {
        return QCoreApplication::translate("NVLCloudDatabaseManager", text);
    }
    return QCoreApplication::translate("NVLCloudDatabaseManager", "Unknown (%1)")
        .arg(QLocale().toString(qint64(status)));
}

QString unlocalizedAccountStatus(AccountStatus status)
{
    if (const char* text = statusText(status)) {
        return QString::fromLatin1(text);
    }
    return QStringLiteral("Unknown (%1)").arg(qint64(status));
}

std::optional<AccountStatus> accountStatusForError(const Error& error)
{
    if (error.domain() != ErrorDomainName) {
        return std::nullopt;
    }
    switch (error.code()) {
    case ErrorCode::NotAuthenticated:
        return AccountStatus::NoAccount;
    case ErrorCode::PermissionFailure:
        return AccountStatus::Restricted;
    default:
        // What is worth retrying is a server that cannot answer now.
        if (retry::shouldRetryCloudDatabaseOperation(error)) {
            return AccountStatus::TemporarilyUnavailable;
        }
        return std::nullopt;
    }
}

Result<AccountStatus> accountStatus(const Result<CloudDatabase*>& opened)
{
    if (!opened || !*opened) {
        const auto error =
            opened ? cloudError(ErrorCode::NotAuthenticated, QStringLiteral("No cloud database.")) : opened.error();
        if (const auto status = accountStatusForError(error)) {
            return *status;
        }
        // Settings or credentials that cannot be read (a locked keychain) leave nobody signed in.
        if (error.domain() != ErrorDomainName) {
            return AccountStatus::NoAccount;
        }
        return Unexpected(error);
    }
    // Listing the subscriptions reads little and needs valid credentials on every backend.
    auto answered = (*opened)->fetchAllSubscriptions();
    if (answered) {
        return AccountStatus::Available;
    }
    if (const auto status = accountStatusForError(answered.error())) {
        return *status;
    }
    return Unexpected(answered.error());
}

} // namespace nvl::cloud

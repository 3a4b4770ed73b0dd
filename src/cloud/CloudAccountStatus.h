#pragma once

#include "platform/cloudkit/CloudAccountSettings.h"

#include <QString>

namespace nvl::cloud {

// Whether this machine is signed in to the record database, with the platform's values.
enum class AccountStatus : qint64 {
    CouldNotDetermine = 0,
    Available = 1,
    Restricted = 2,
    NoAccount = 3,
    TemporarilyUnavailable = 4,
};

QString localizedAccountStatus(AccountStatus status);
QString unlocalizedAccountStatus(AccountStatus status);

// "Signed in" means a database is configured and answers with valid credentials: the status of
// opening it and of one cheap request to it (synchronous; for a worker thread). An error that
// says nothing about the account (a fault of the server) comes back as the error.
Result<AccountStatus> accountStatus(const Result<CloudDatabase*>& opened);
// The status an error of the database stands for, if it speaks of the account at all.
std::optional<AccountStatus> accountStatusForError(const Error& error);

} // namespace nvl::cloud

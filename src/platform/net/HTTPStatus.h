#pragma once

#include "platform/foundation/Error.h"

#include <QString>

namespace nvl::HTTPStatus {

// Whether a status is a client or server error (400 to 599).
constexpr bool isError(int status)
{
    return status >= 400 && status <= 599;
}

// The standard reason phrase, lower-case as the platform gives it ("not found"); a generic phrase
// for the class of an unknown status.
QString localizedReasonPhrase(int status);

// The reason phrase with every word capitalised ("Not Found").
QString capitalizedReasonPhrase(int status);

// "Error %1$ld: %2$@" of the status and its capitalised reason phrase, as an error of domain with
// the given code ("Error 404: Not Found").
Error error(const QString& domain, int code, int status);

} // namespace nvl::HTTPStatus

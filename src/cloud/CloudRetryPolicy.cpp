/*
 * Judges a failed cloud request from its error alone: whether another try is worthwhile, how many
 * seconds to wait, and how the item errors of a partial failure group by zone or share one domain
 * and code. No state is kept here; the number of attempts travels inside the timeout error.
 */
#include "cloud/CloudRetryPolicy.h"

namespace nvl::cloud::retry {

namespace {

constexpr double DefaultRetrySeconds = 10.0;
constexpr quint64 MaximumTimedOutRetries = 3;

} // namespace

bool shouldRetryCloudDatabaseOperation(const Error& error)
{
    if (error.domain() == ErrorDomainName) {
        switch (error.code()) {
        case ErrorCode::NetworkUnavailable:
        case ErrorCode::NetworkFailure:
        case ErrorCode::ServiceUnavailable:
        case ErrorCode::RequestRateLimited:
        case ErrorCode::ZoneBusy:
        case ErrorCode::ServerResponseLost:
            return true;
        default:
            return false;
        }
    }
    if (error.is(OperationErrorDomain, OperationTimedOut)) {
        // A timeout without a count reads as 0 and is retried; counts 0, 1 and 2 pass, 3 ends the
        // retries.
        return error.userInfo().value(RetryCountKey).toULongLong() < MaximumTimedOutRetries;
    }
    return false;
}

double numberOfSecondsBeforeRetry(const Error& error)
{
    if (error.is(OperationErrorDomain, OperationTimedOut)) {
        return DefaultRetrySeconds;
    }
    if (error.domain() == ErrorDomainName) {
        return retryAfterSeconds(error).value_or(DefaultRetrySeconds);
    }
    // Errors that get zero here are ones shouldRetryCloudDatabaseOperation refuses, so zero does
    // not mean "retry at once".
    return 0.0;
}

std::optional<QHash<RecordZoneID, QList<Error>>> errorsByZoneID(const Error& error)
{
    if (!error.is(ErrorDomainName, ErrorCode::PartialFailure)) {
        return std::nullopt;
    }
    QHash<RecordZoneID, QList<Error>> grouped;
    const auto errors = partialErrors(error);
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        // Two failed records of one zone land in one list, created by the first.
        grouped[it.key().zoneID].append(it.value());
    }
    return grouped;
}

std::optional<std::pair<QString, int>> commonDomainAndCode(const QList<Error>& errors)
{
    if (errors.isEmpty()) {
        return std::nullopt;
    }
    for (const auto& error : errors) {
        if (error.domain() != errors.first().domain() || error.code() != errors.first().code()) {
            return std::nullopt;
        }
    }
    return std::pair{errors.first().domain(), errors.first().code()};
}

} // namespace nvl::cloud::retry

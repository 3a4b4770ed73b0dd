#pragma once

#include "platform/cloudkit/CloudTypes.h"

// Whether and when a failed cloud request is worth repeating.
namespace nvl::cloud::retry {

// The cloud operations' own errors.
inline const QString OperationErrorDomain = QStringLiteral("NVLCloudOperationErrorDomain");
// No response from the database within the watchdog's time.
constexpr int OperationTimedOut = 10002;
// A retryable error on an operation that has been tried often enough.
constexpr int RetriesExhausted = 10003;
// The attempt count a timed-out operation carries.
inline const QString RetryCountKey = QStringLiteral("NVLCloudRetryCount");

bool shouldRetryCloudDatabaseOperation(const Error& error);
double numberOfSecondsBeforeRetry(const Error& error);
// The per-item errors of a partial failure grouped by zone; none for any other error.
std::optional<QHash<RecordZoneID, QList<Error>>> errorsByZoneID(const Error& error);
// One domain and one code among all the errors (an empty list has none).
std::optional<std::pair<QString, int>> commonDomainAndCode(const QList<Error>& errors);

} // namespace nvl::cloud::retry

#pragma once

#include "platform/foundation/Error.h"

#include <QUrl>

namespace nvl::URLError {

// The codes of "NSURLErrorDomain" that the HTTP layer reports.
constexpr int Cancelled = -999;
constexpr int BadURL = -1000;
constexpr int TimedOut = -1001;
constexpr int UnsupportedURL = -1002;
constexpr int CannotFindHost = -1003;
constexpr int CannotConnectToHost = -1004;
constexpr int NetworkConnectionLost = -1005;
constexpr int HTTPTooManyRedirects = -1007;
constexpr int BadServerResponse = -1011;
constexpr int UserCancelledAuthentication = -1012;
constexpr int DataLengthExceedsMaximum = -1103;
constexpr int SecureConnectionFailed = -1200;
constexpr int ServerCertificateUntrusted = -1202;
constexpr int FileDoesNotExist = -1100;
constexpr int CannotWriteToFile = -3003;

// The user-info key naming the address that failed.
inline const QString FailingURLStringKey = QStringLiteral("NSErrorFailingURLStringKey");

// An error of the domain with the failing address in its user info.
Error error(int code, const QString& description, const QUrl& url);

} // namespace nvl::URLError

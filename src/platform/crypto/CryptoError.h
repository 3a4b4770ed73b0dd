#pragma once

#include <QString>

namespace nvl::CryptoError {

// Errors of the crypto layer; the description carries OpenSSL's own message where there is one.
inline const QString Domain = QStringLiteral("NVLCryptoErrorDomain");

constexpr int OperationFailed = 11001; // the library refused or failed an operation (out of memory, unknown algorithm)

} // namespace nvl::CryptoError

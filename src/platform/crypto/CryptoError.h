#pragma once

#include <QString>

namespace nvl::CryptoError {

// Errors of the crypto layer; the description carries OpenSSL's own message where there is one.
inline const QString Domain = QStringLiteral("NVLCryptoErrorDomain");

constexpr int OperationFailed = 11001; // the library refused or failed an operation (out of memory, unknown algorithm)
constexpr int InvalidKey = 11002;      // a key file or key that is missing, malformed or of the wrong kind

} // namespace nvl::CryptoError

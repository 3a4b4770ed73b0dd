#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

namespace nvl::DSASignature {

// The DER-encoded DSA signature of the SHA-1 of data, with the private key in a PEM file (the
// traditional "DSA PRIVATE KEY" or the PKCS #8 form, unencrypted). The key is read in process and
// its bytes wiped after use; a file that is missing, unreadable, encrypted, malformed or holds
// another kind of key gives an error naming the file.
[[nodiscard]] Result<QByteArray> signSHA1(const QByteArray& data, const QString& privateKeyPath);

} // namespace nvl::DSASignature

#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>

namespace nvl::Digest {

// SHA-1 of data: 20 bytes (for recognising repeated pictures, not for security).
Result<QByteArray> sha1(const QByteArray& data);

// SHA-256 of data: 32 bytes.
Result<QByteArray> sha256(const QByteArray& data);

// HMAC-SHA256 of data under key (RFC 2104): 32 bytes. Any key length, the empty key included.
Result<QByteArray> hmacSHA256(const QByteArray& key, const QByteArray& data);

} // namespace nvl::Digest

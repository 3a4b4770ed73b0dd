#include "platform/crypto/Digest.h"

#include "platform/crypto/OpenSSLSupport.h"

#include <openssl/evp.h>

namespace nvl::Digest {

namespace {

constexpr int SHA256Bytes = 32;

using OpenSSLSupport::bytes;

} // namespace

Result<QByteArray> sha256(const QByteArray& data)
{
    QByteArray digest(SHA256Bytes, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), bytes(digest), &length, EVP_sha256(), nullptr) != 1 ||
        length != SHA256Bytes) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("SHA-256")));
    }
    return digest;
}

Result<QByteArray> hmacSHA256(const QByteArray& key, const QByteArray& data)
{
    QByteArray mac(SHA256Bytes, Qt::Uninitialized);
    size_t length = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()), bytes(data),
                  size_t(data.size()), bytes(mac), size_t(mac.size()), &length) == nullptr ||
        length != SHA256Bytes) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("HMAC-SHA256")));
    }
    return mac;
}

} // namespace nvl::Digest

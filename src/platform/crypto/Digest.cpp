/*
 * Computes whole digests and MACs of data already in memory, each in a single OpenSSL call with no
 * context kept between calls. A result is returned only if OpenSSL reports success and exactly the
 * expected length.
 */
#include "platform/crypto/Digest.h"

#include "platform/crypto/OpenSSLSupport.h"

#include <openssl/evp.h>

namespace nvl::Digest {

namespace {

constexpr unsigned int SHA1Bytes = 20;
constexpr unsigned int SHA256Bytes = 32;

using OpenSSLSupport::bytes;

Result<QByteArray> digestOf(const QByteArray& data, const EVP_MD* algorithm, unsigned int size, const QString& name)
{
    QByteArray digest(qsizetype(size), Qt::Uninitialized);
    unsigned int length = 0;
    // The buffer starts uninitialised, so a length other than size must fail rather than return
    // bytes that were never written.
    if (EVP_Digest(data.constData(), size_t(data.size()), bytes(digest), &length, algorithm, nullptr) != 1 ||
        length != size) {
        return Unexpected(OpenSSLSupport::error(name));
    }
    return digest;
}

} // namespace

Result<QByteArray> sha1(const QByteArray& data)
{
    return digestOf(data, EVP_sha1(), SHA1Bytes, QStringLiteral("SHA-1"));
}

Result<QByteArray> sha256(const QByteArray& data)
{
    return digestOf(data, EVP_sha256(), SHA256Bytes, QStringLiteral("SHA-256"));
}

Result<QByteArray> hmacSHA256(const QByteArray& key, const QByteArray& data)
{
    QByteArray mac(SHA256Bytes, Qt::Uninitialized);
    size_t length = 0;
    // constData() is not null even for an empty key, so OpenSSL sees a key of zero length rather
    // than no key.
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()), bytes(data),
                  size_t(data.size()), bytes(mac), size_t(mac.size()), &length) == nullptr ||
        length != SHA256Bytes) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("HMAC-SHA256")));
    }
    return mac;
}

} // namespace nvl::Digest

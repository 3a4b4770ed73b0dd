#include "platform/crypto/Digest.h"

#include "platform/crypto/CryptoError.h"

#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace nvl::Digest {

namespace {

constexpr unsigned int SHA1Bytes = 20;
constexpr unsigned int SHA256Bytes = 32;

// Takes OpenSSL's error queue (so that it does not leak into the next call) into an Error.
Error openSSLError(const QString& operation)
{
    QStringList reasons;
    while (const unsigned long code = ERR_get_error()) {
        char text[256];
        ERR_error_string_n(code, text, sizeof text);
        reasons.append(QString::fromLatin1(text));
    }
    QString description = operation + QStringLiteral(" failed");
    if (!reasons.isEmpty()) {
        description += QStringLiteral(": ") + reasons.join(QStringLiteral("; "));
    }
    return Error(CryptoError::Domain, CryptoError::OperationFailed, description);
}

unsigned char* bytes(QByteArray& array)
{
    return reinterpret_cast<unsigned char*>(array.data());
}

const unsigned char* bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

} // namespace

namespace {

Result<QByteArray> digestOf(const QByteArray& data, const EVP_MD* algorithm, unsigned int size, const QString& name)
{
    QByteArray digest(qsizetype(size), Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), bytes(digest), &length, algorithm, nullptr) != 1 ||
        length != size) {
        return Unexpected(openSSLError(name));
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
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, key.constData(), size_t(key.size()), bytes(data),
                  size_t(data.size()), bytes(mac), size_t(mac.size()), &length) == nullptr ||
        length != SHA256Bytes) {
        return Unexpected(openSSLError(QStringLiteral("HMAC-SHA256")));
    }
    return mac;
}

} // namespace nvl::Digest

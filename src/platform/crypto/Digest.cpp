#include "platform/crypto/Digest.h"

#include "platform/crypto/CryptoError.h"

#include <QStringList>

#include <openssl/err.h>
#include <openssl/evp.h>

namespace nvl::Digest {

namespace {

constexpr int SHA256Bytes = 32;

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

Result<QByteArray> sha256(const QByteArray& data)
{
    QByteArray digest(SHA256Bytes, Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), bytes(digest), &length, EVP_sha256(), nullptr) != 1 ||
        length != SHA256Bytes) {
        return Unexpected(openSSLError(QStringLiteral("SHA-256")));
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
        return Unexpected(openSSLError(QStringLiteral("HMAC-SHA256")));
    }
    return mac;
}

} // namespace nvl::Digest

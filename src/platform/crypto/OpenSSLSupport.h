#pragma once

// The crypto module's own helpers around OpenSSL: one RAII type per handle and the error queue as
// an Error. Not for other modules (OpenSSL's headers are this module's alone).

#include "platform/foundation/Error.h"

#include <openssl/bio.h>
#include <openssl/evp.h>

#include <memory>

namespace nvl::OpenSSLSupport {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BIOFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextFree>;
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using BIOPointer = std::unique_ptr<BIO, BIOFree>;

// Takes OpenSSL's error queue (so that it does not leak into the next call) into an Error of the
// crypto domain: "<operation> failed: <reasons>".
Error error(const QString& operation);

inline unsigned char* bytes(QByteArray& array)
{
    return reinterpret_cast<unsigned char*>(array.data());
}
inline const unsigned char* bytes(const QByteArray& array)
{
    return reinterpret_cast<const unsigned char*>(array.constData());
}

} // namespace nvl::OpenSSLSupport

/*
 * Signs data with a DSA key that is loaded from its PEM file anew for every call and freed when
 * the call ends. Problems with the file or the kind of key become InvalidKey errors that carry the
 * path, while failures of the signing itself take their text from OpenSSL's error queue.
 */
#include "platform/crypto/DSASignature.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/OpenSSLSupport.h"
#include "platform/crypto/SecretBytes.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace nvl::DSASignature {

namespace {

// A PEM DSA key of any usual size is a few kilobytes; anything much larger is not a key.
constexpr qint64 MaximumKeyFileBytes = 64 * 1024;

Error keyError(const QString& path, const QString& reason)
{
    Error error(CryptoError::Domain, CryptoError::InvalidKey,
                QStringLiteral("The private DSA key file “%1” cannot be used: %2").arg(path, reason));
    error.setUserInfoValue(ErrorKey::FilePath, path);
    return error;
}

// Never asks for a passphrase (OpenSSL would prompt on the terminal): an encrypted key fails.
int refusePassphrase(char*, int, int, void*)
{
    return -1;
}

Result<OpenSSLSupport::Key> readPrivateKey(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Unexpected(keyError(path, file.errorString()));
    }
    if (file.size() > MaximumKeyFileBytes) {
        return Unexpected(keyError(path, QStringLiteral("the file is too large to be a key")));
    }
    // The BIO reads this buffer in place, without a copy, so the buffer has to stay intact until
    // the PEM parser is done.
    QByteArray contents = file.read(MaximumKeyFileBytes);
    const OpenSSLSupport::BIOPointer bio(BIO_new_mem_buf(contents.constData(), int(contents.size())));
    OpenSSLSupport::Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, refusePassphrase, nullptr) : nullptr);
    // Wiped before the result is looked at, so the failure paths below leave no key text behind
    // either.
    SecretBytes::wipe(contents);
    if (!key) {
        // The parser's queued errors are dropped here; otherwise they would turn up in the text of
        // the next OpenSSLSupport::error.
        ERR_clear_error();
        return Unexpected(keyError(path, QStringLiteral("it holds no unencrypted PEM private key")));
    }
    if (!EVP_PKEY_is_a(key.get(), "DSA")) {
        return Unexpected(keyError(path, QStringLiteral("it holds a %1 key, not a DSA key")
                                             .arg(QString::fromLatin1(EVP_PKEY_get0_type_name(key.get())))));
    }
    return key;
}

} // namespace

Result<QByteArray> signSHA1(const QByteArray& data, const QString& privateKeyPath)
{
    auto key = readPrivateKey(privateKeyPath);
    if (!key) {
        return Unexpected(key.error());
    }
    const OpenSSLSupport::DigestContext context(EVP_MD_CTX_new());
    std::size_t length = 0;
    // With no output buffer, EVP_DigestSign only reports the largest size the signature can have.
    if (!context || EVP_DigestSignInit_ex(context.get(), nullptr, "SHA1", nullptr, nullptr, key->get(), nullptr) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, OpenSSLSupport::bytes(data), std::size_t(data.size())) != 1) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("DSA signing")));
    }
    QByteArray signature(int(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), OpenSSLSupport::bytes(signature), &length, OpenSSLSupport::bytes(data),
                       std::size_t(data.size())) != 1) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("DSA signing")));
    }
    // DER integers vary in length, so the signature is often shorter than that maximum. With a
    // 160-bit q the maximum is 48 bytes, but it takes 46 when neither r nor s needs a leading zero
    // byte.
    signature.truncate(int(length));
    return signature;
}

} // namespace nvl::DSASignature

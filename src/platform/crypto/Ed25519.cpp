/*
 * Derives Ed25519 key pairs from seeds with OpenSSL and signs with libsodium's scalar and point
 * arithmetic, which can start from an expanded key when the seed is not at hand. Both public
 * signing functions wrap their message in a feeder and go through one routine, which calls the
 * feeder twice: once for the nonce and once for the challenge. Before it hashes anything, that
 * routine recomputes the public key and compares it with the one given. Secret intermediate values
 * live in SecretBytes, so early returns wipe them too.
 */
#include "platform/crypto/Ed25519.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/OpenSSLSupport.h"
#include "platform/crypto/StreamedDigest.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <functional>
#include <mutex>

namespace nvl::Ed25519 {

namespace {

constexpr std::size_t ScalarBytes = crypto_core_ed25519_SCALARBYTES;
constexpr std::size_t NonreducedScalarBytes = crypto_core_ed25519_NONREDUCEDSCALARBYTES;

// The code below uses ScalarBytes both as the size of a scalar and as the offset of the second
// half of the expanded key and of the signature, so these sizes must agree.
static_assert(ScalarBytes == 32 && NonreducedScalarBytes == 64 && crypto_core_ed25519_BYTES == PublicKeyBytes);

// Adds the message to a digest: its bytes, or a file's content.
using MessageFeeder = std::function<Result<void>(StreamedDigest&)>;

Error cryptoError(const QString& description)
{
    return Error(CryptoError::Domain, CryptoError::OperationFailed, description);
}

Result<void> initializeSodium()
{
    // Runs sodium_init once even when several threads sign at the same time, and remembers the
    // outcome, so a failure is reported again on later calls. sodium_init returns 1 when the
    // library was already initialised, hence only a negative status is an error.
    static std::once_flag once;
    static int status = -1;
    std::call_once(once, [] { status = sodium_init(); });
    if (status < 0) {
        return Unexpected(cryptoError(QStringLiteral("The Ed25519 library could not be initialised")));
    }
    return ok();
}

// SHA-512 of a prefix and the message, reduced modulo the group order. The digest can stand for a
// secret (the nonce): it is wiped before the function returns.
Result<SecretBytes> reducedDigest(const QByteArray& before, const unsigned char* secretBefore,
                                  std::size_t secretBeforeSize, const MessageFeeder& feedMessage)
{
    auto digest = StreamedDigest::start(StreamedDigest::Algorithm::SHA512);
    if (!digest) {
        return Unexpected(digest.error());
    }
    // Null for the challenge, whose prefix is public; the nonce passes the second half of the
    // expanded key here.
    if (secretBefore) {
        if (auto added = digest->update(secretBefore, secretBeforeSize); !added) {
            return Unexpected(added.error());
        }
    }
    if (auto added = digest->update(before); !added) {
        return Unexpected(added.error());
    }
    if (auto added = feedMessage(*digest); !added) {
        return Unexpected(added.error());
    }
    auto hash = digest->finish();
    if (!hash) {
        return Unexpected(hash.error());
    }
    // A SHA-512 digest is 64 bytes, just what the reduction reads. The array from finish() does
    // not wipe itself, so it is overwritten as soon as it has been copied.
    SecretBytes wide = SecretBytes::fromBytes(hash->constData(), std::size_t(hash->size()));
    SecretBytes::wipe(*hash);
    SecretBytes reduced(ScalarBytes);
    crypto_core_ed25519_scalar_reduce(reduced.data(), wide.data());
    return reduced;
}

// The secret scalar of the expanded key, reduced modulo the group order.
SecretBytes reducedScalar(const SecretBytes& expandedSecretKey)
{
    // The holder starts zeroed, so the 32 little-endian bytes copied into its low half keep their
    // value when read as 64. A clamped scalar has bit 254 set and so exceeds the group order,
    // which is a little over 2^252; the base point has that order, so the reduced scalar gives the
    // same public key.
    SecretBytes wide(NonreducedScalarBytes);
    std::copy_n(expandedSecretKey.data(), ScalarBytes, wide.data());
    SecretBytes scalar(ScalarBytes);
    crypto_core_ed25519_scalar_reduce(scalar.data(), wide.data());
    return scalar;
}

Result<QByteArray> sign(const MessageFeeder& feedMessage, const SecretBytes& expandedSecretKey,
                        const QByteArray& publicKey)
{
    if (auto initialized = initializeSodium(); !initialized) {
        return Unexpected(initialized.error());
    }
    if (expandedSecretKey.size() != ExpandedSecretKeyBytes || std::size_t(publicKey.size()) != PublicKeyBytes) {
        return Unexpected(cryptoError(QStringLiteral("An Ed25519 key pair is a 64-byte expanded secret key and a "
                                                     "32-byte public key")));
    }
    const SecretBytes scalar = reducedScalar(expandedSecretKey);
    QByteArray derivedPublicKey(int(PublicKeyBytes), Qt::Uninitialized);
    // The variant without clamping is needed because the scalar is already reduced; clamping would
    // change its bits and yield another point.
    if (crypto_scalarmult_ed25519_base_noclamp(OpenSSLSupport::bytes(derivedPublicKey), scalar.data()) != 0 ||
        derivedPublicKey != publicKey) {
        return Unexpected(cryptoError(QStringLiteral("The Ed25519 public key does not belong to the secret key")));
    }

    // r = SHA-512(prefix || M) mod L; R = rB.
    auto nonce = reducedDigest({}, expandedSecretKey.data() + ScalarBytes, ScalarBytes, feedMessage);
    if (!nonce) {
        return Unexpected(nonce.error());
    }
    QByteArray signature(int(SignatureBytes), Qt::Uninitialized);
    // The signature is R followed by S, 32 bytes each, and both are written straight into place.
    unsigned char* R = OpenSSLSupport::bytes(signature);
    unsigned char* S = R + ScalarBytes;
    if (crypto_scalarmult_ed25519_base_noclamp(R, nonce->data()) != 0) {
        return Unexpected(cryptoError(QStringLiteral("Ed25519 signing failed")));
    }

    // k = SHA-512(R || A || M) mod L; S = (r + k s) mod L.
    const QByteArray challengePrefix = QByteArray(reinterpret_cast<const char*>(R), int(ScalarBytes)) + publicKey;
    auto challenge = reducedDigest(challengePrefix, nullptr, 0, feedMessage);
    if (!challenge) {
        return Unexpected(challenge.error());
    }
    // The challenge can be computed by anyone who has the signature, so this product would give
    // away the secret scalar; it is held in wiped memory.
    SecretBytes product(ScalarBytes);
    crypto_core_ed25519_scalar_mul(product.data(), challenge->data(), scalar.data());
    crypto_core_ed25519_scalar_add(S, nonce->data(), product.data());
    return signature;
}

} // namespace

Result<KeyPair> keyPairFromSeed(const SecretBytes& seed)
{
    if (seed.size() != SeedBytes) {
        return Unexpected(cryptoError(QStringLiteral("An Ed25519 seed is 32 bytes")));
    }
    const OpenSSLSupport::Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
    QByteArray publicKey(int(PublicKeyBytes), Qt::Uninitialized);
    std::size_t publicKeySize = PublicKeyBytes;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), OpenSSLSupport::bytes(publicKey), &publicKeySize) != 1 ||
        publicKeySize != PublicKeyBytes) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("Ed25519 key derivation")));
    }

    KeyPair pair{SecretBytes(ExpandedSecretKeyBytes), publicKey};
    unsigned int digestSize = 0;
    // The hash goes directly into the SecretBytes, so no unwiped copy of the expanded key is made
    // here.
    if (EVP_Digest(seed.data(), seed.size(), pair.expandedSecretKey.data(), &digestSize, EVP_sha512(), nullptr) != 1 ||
        digestSize != ExpandedSecretKeyBytes) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("Ed25519 key derivation")));
    }
    unsigned char* scalar = pair.expandedSecretKey.data();
    // Clamping clears the lowest three bits, which makes the scalar a multiple of the cofactor 8,
    // then clears bit 255 and sets bit 254. A first byte of 0xFF becomes 0xF8, and a last byte of
    // 0x81 becomes 0x01 and then 0x41.
    scalar[0] &= 248;
    scalar[31] &= 127;
    scalar[31] |= 64;
    return pair;
}

Result<QByteArray> signMessage(const QByteArray& message, const SecretBytes& expandedSecretKey,
                               const QByteArray& publicKey)
{
    return sign([&message](StreamedDigest& digest) { return digest.update(message); }, expandedSecretKey, publicKey);
}

Result<QByteArray> signFile(const QString& path, const SecretBytes& expandedSecretKey, const QByteArray& publicKey)
{
    return sign([&path](StreamedDigest& digest) { return digest.updateWithFile(path); }, expandedSecretKey, publicKey);
}

} // namespace nvl::Ed25519

#pragma once

#include "platform/crypto/SecretBytes.h"
#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

namespace nvl::Ed25519 {

constexpr std::size_t SeedBytes = 32;
// The SHA-512 of the seed with its first half clamped (the secret scalar) and the second half
// kept (the prefix that makes the per-message nonce).
constexpr std::size_t ExpandedSecretKeyBytes = 64;
constexpr std::size_t PublicKeyBytes = 32;
constexpr std::size_t SignatureBytes = 64;

struct KeyPair {
    SecretBytes expandedSecretKey;
    QByteArray publicKey;
};

// The key pair of a 32-byte seed (RFC 8032 section 5.1.5).
[[nodiscard]] Result<KeyPair> keyPairFromSeed(const SecretBytes& seed);

// RFC 8032 signatures (section 5.1.6) computed from the expanded secret key and its public key,
// so that a key held without its seed signs too. The public key must belong to the secret key:
// a pair that does not match gives an error, never a signature no one can verify.
[[nodiscard]] Result<QByteArray> signMessage(const QByteArray& message, const SecretBytes& expandedSecretKey,
                                             const QByteArray& publicKey);
// The same over the whole content of a file, read twice in pieces (the nonce and the challenge
// each hash the message), so that a file of any size signs in little memory. The file's reading
// error is passed on as it is.
[[nodiscard]] Result<QByteArray> signFile(const QString& path, const SecretBytes& expandedSecretKey,
                                          const QByteArray& publicKey);

} // namespace nvl::Ed25519

/*
 * Hashes data in pieces through an OpenSSL context that lives from start() to finish(). Files are
 * read in chunks that go through the same update() as bytes in memory, so both kinds of input can
 * be mixed in one digest. Finishing drops the context, and an object without one, finished or
 * moved from, refuses further use with an error.
 */
#include "platform/crypto/StreamedDigest.h"

#include "platform/crypto/CryptoError.h"
#include "platform/crypto/OpenSSLSupport.h"

#include <QFile>

#include <openssl/evp.h>

#include <vector>

namespace nvl {

namespace {

// Large enough that the digest, not the reads, sets the pace; small enough to be no memory at all.
constexpr std::size_t FileBufferBytes = 1 << 20;

Error fileError(const QFile& file, int code)
{
    Error error(ErrorDomain::Cocoa, code,
                QStringLiteral("The file “%1” couldn’t be read: %2").arg(file.fileName(), file.errorString()));
    error.setUserInfoValue(ErrorKey::FilePath, file.fileName());
    return error;
}

} // namespace

// Defined here so that the header needs no OpenSSL types; the destructor and the moves are
// defaulted below, where this type is complete.
struct StreamedDigest::Context {
    OpenSSLSupport::DigestContext digest;
};

StreamedDigest::StreamedDigest(std::unique_ptr<Context> context) : m_context(std::move(context))
{
}
StreamedDigest::~StreamedDigest() = default;
StreamedDigest::StreamedDigest(StreamedDigest&& other) noexcept = default;
StreamedDigest& StreamedDigest::operator=(StreamedDigest&& other) noexcept = default;

Result<StreamedDigest> StreamedDigest::start(Algorithm algorithm)
{
    auto context = std::make_unique<Context>();
    context->digest.reset(EVP_MD_CTX_new());
    const EVP_MD* type = algorithm == Algorithm::SHA1 ? EVP_sha1() : EVP_sha512();
    if (!context->digest || EVP_DigestInit_ex(context->digest.get(), type, nullptr) != 1) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("Starting a digest")));
    }
    return StreamedDigest(std::move(context));
}

Result<void> StreamedDigest::update(const void* data, std::size_t size)
{
    // The error queue may be empty when the context is missing, and the error then reads just
    // "Digest failed".
    if (!m_context || EVP_DigestUpdate(m_context->digest.get(), data, size) != 1) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("Digest")));
    }
    return ok();
}

Result<void> StreamedDigest::updateWithFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that exists but will not open is reported as a permission problem, whatever the
        // cause; the system's own reason is still in the description.
        const int code = file.exists() ? CocoaError::FileReadNoPermission : CocoaError::FileReadNoSuchFile;
        return Unexpected(fileError(file, code));
    }
    std::vector<char> buffer(FileBufferBytes);
    for (;;) {
        const qint64 count = file.read(buffer.data(), qint64(buffer.size()));
        if (count < 0) {
            return Unexpected(fileError(file, CocoaError::FileReadUnknown));
        }
        // Zero bytes means the end of the file, so an empty file adds nothing and succeeds.
        if (count == 0) {
            return ok();
        }
        // A failure partway leaves the earlier chunks in the digest, so the object should then be
        // abandoned, as ofFile does.
        if (auto updated = update(buffer.data(), std::size_t(count)); !updated) {
            return updated;
        }
    }
}

Result<QByteArray> StreamedDigest::finish()
{
    if (!m_context) {
        return Unexpected(Error(CryptoError::Domain, CryptoError::OperationFailed,
                                QStringLiteral("The digest was already finished")));
    }
    // Sized for the longest digest OpenSSL has and cut to the real length below: 20 bytes for
    // SHA-1, 64 for SHA-512.
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    const bool finished =
        EVP_DigestFinal_ex(m_context->digest.get(), reinterpret_cast<unsigned char*>(digest.data()), &length) == 1;
    // Released before the result is checked, so a failed finish uses up the object as well.
    m_context.reset();
    if (!finished) {
        return Unexpected(OpenSSLSupport::error(QStringLiteral("Digest")));
    }
    digest.truncate(int(length));
    return digest;
}

Result<QByteArray> StreamedDigest::ofFile(Algorithm algorithm, const QString& path)
{
    auto digest = start(algorithm);
    if (!digest) {
        return Unexpected(digest.error());
    }
    if (auto read = digest->updateWithFile(path); !read) {
        return Unexpected(read.error());
    }
    return digest->finish();
}

} // namespace nvl

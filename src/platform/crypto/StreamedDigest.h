#pragma once

#include "platform/foundation/Error.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace nvl {

// A digest fed piece by piece, files included, so that a file of any size is hashed in a buffer of
// fixed size and never held in memory whole.
class StreamedDigest final {
public:
    enum class Algorithm { SHA1, SHA512 };

    static constexpr int SHA1Bytes = 20;
    static constexpr int SHA512Bytes = 64;

    [[nodiscard]] static Result<StreamedDigest> start(Algorithm algorithm);
    ~StreamedDigest();
    StreamedDigest(StreamedDigest&& other) noexcept;
    StreamedDigest& operator=(StreamedDigest&& other) noexcept;

    [[nodiscard]] Result<void> update(const void* data, std::size_t size);
    [[nodiscard]] Result<void> update(const QByteArray& data)
    {
        return update(data.constData(), std::size_t(data.size()));
    }
    // The whole content of the file. A file that cannot be opened or read gives the file system's
    // error (Cocoa domain, with the path).
    [[nodiscard]] Result<void> updateWithFile(const QString& path);
    // The digest; the object is used up.
    [[nodiscard]] Result<QByteArray> finish();

    // The digest of a whole file.
    [[nodiscard]] static Result<QByteArray> ofFile(Algorithm algorithm, const QString& path);

private:
    struct Context;
    explicit StreamedDigest(std::unique_ptr<Context> context);
    std::unique_ptr<Context> m_context;
};

} // namespace nvl

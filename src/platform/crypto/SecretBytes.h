#pragma once

#include <QByteArray>

#include <cstddef>

namespace nvl {

// Bytes of a private key (or anything derived from one) that must not outlive their use: the
// buffer is wiped when the holder is destroyed, cleared or moved from, and the type is move-only so
// that no stray copy is left behind. Never log or store what it holds.
class SecretBytes final {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::size_t size);
    // Copies the bytes; the caller wipes its own copy (see wipe).
    static SecretBytes fromBytes(const void* data, std::size_t size);
    ~SecretBytes();

    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;

    unsigned char* data() { return m_data; }
    const unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    // The bytes from offset, count long, as a new holder.
    SecretBytes mid(std::size_t offset, std::size_t count) const;

    void clear();

    // Overwrites the array's own buffer and empties it. Hand over the last holder of the bytes: a
    // buffer still shared with another array is copied first, and the other keeps its bytes.
    static void wipe(QByteArray& array);
    static void wipe(void* data, std::size_t size);

private:
    unsigned char* m_data = nullptr;
    std::size_t m_size = 0;
};

} // namespace nvl

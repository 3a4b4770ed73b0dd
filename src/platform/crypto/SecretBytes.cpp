/*
 * Owns a heap buffer for secrets and overwrites it before freeing it. Destruction and move
 * assignment both go through clear(), and a moved-from holder is left empty. OPENSSL_cleanse is
 * used because a compiler may drop a plain memset on memory about to be freed.
 */
#include "platform/crypto/SecretBytes.h"

#include <openssl/crypto.h>

#include <cstring>
#include <new>
#include <utility>

namespace nvl {

// The bytes start at zero; a size of 0 allocates nothing and leaves data() null.
SecretBytes::SecretBytes(std::size_t size) : m_data(size ? new unsigned char[size]() : nullptr), m_size(size)
{
}

SecretBytes SecretBytes::fromBytes(const void* data, std::size_t size)
{
    SecretBytes bytes(size);
    if (size) {
        std::memcpy(bytes.m_data, data, size);
    }
    return bytes;
}

SecretBytes::~SecretBytes()
{
    clear();
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0))
{
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept
{
    if (this != &other) {
        clear();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

SecretBytes SecretBytes::mid(std::size_t offset, std::size_t count) const
{
    if (offset >= m_size) {
        return {};
    }
    // Subtracting avoids overflow in offset + count: from 64 bytes, offset 32 and count 100 give
    // 32 bytes.
    return fromBytes(m_data + offset, std::min(count, m_size - offset));
}

void SecretBytes::clear()
{
    if (m_data) {
        OPENSSL_cleanse(m_data, m_size);
        delete[] m_data;
    }
    m_data = nullptr;
    m_size = 0;
}

void SecretBytes::wipe(QByteArray& array)
{
    if (!array.isEmpty()) {
        // data() detaches: only this array's own buffer is overwritten.
        OPENSSL_cleanse(array.data(), std::size_t(array.size()));
    }
    array.clear();
}

void SecretBytes::wipe(void* data, std::size_t size)
{
    OPENSSL_cleanse(data, size);
}

} // namespace nvl

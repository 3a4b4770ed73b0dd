#pragma once

// The GLib and libsecret handles the Secret Service backend holds, each owned by one RAII type.

#include <libsecret/secret.h>

#include <memory>

namespace nvl::KeychainHandles {

struct GObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPointer = std::unique_ptr<T, GObjectDeleter>;

struct GHashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
using GHashTablePointer = std::unique_ptr<GHashTable, GHashTableDeleter>;

struct GVariantDeleter {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using GVariantPointer = std::unique_ptr<GVariant, GVariantDeleter>;

struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using SecretValuePointer = std::unique_ptr<SecretValue, SecretValueDeleter>;

// A list of GObjects as libsecret's searches answer it: the list and a reference to each member.
struct GObjectListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using GObjectListPointer = std::unique_ptr<GList, GObjectListDeleter>;

// Collects a GError out-parameter: `call(..., error.out())`.
class GErrorOut final {
public:
    GErrorOut() = default;
    ~GErrorOut() { clear(); }
    GErrorOut(const GErrorOut&) = delete;
    GErrorOut& operator=(const GErrorOut&) = delete;

    GError** out()
    {
        clear();
        return &m_error;
    }
    const GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }

private:
    void clear()
    {
        if (m_error != nullptr) {
            g_error_free(m_error);
            m_error = nullptr;
        }
    }

    GError* m_error = nullptr;
};

} // namespace nvl::KeychainHandles

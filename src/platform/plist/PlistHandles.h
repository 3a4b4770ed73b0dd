#pragma once

// RAII owners for libplist's C handles. Every libplist pointer that Nivolo owns goes into one of these.

#include <plist/plist.h>

#include <cstdlib>
#include <memory>

namespace nvl::plist {

struct NodeDeleter {
    // Only for nodes not linked into a parent container.
    void operator()(plist_t node) const { plist_free(node); }
};
// Strings, iterators and serialized buffers that libplist allocates with malloc.
struct MallocDeleter {
    void operator()(void* memory) const { std::free(memory); }
};

using NodePtr = std::unique_ptr<void, NodeDeleter>;
using CharPtr = std::unique_ptr<char, MallocDeleter>;
using IteratorPtr = std::unique_ptr<void, MallocDeleter>;

} // namespace nvl::plist

#pragma once

#include <cstddef>

namespace nvl {

// Memory for managed objects, by exact size: a large library holds hundreds of thousands of
// object shells of a handful of sizes, and the general allocator rounds each up and adds a header.
// Slabs of one size are carved in order and handed back to the system once all their objects are
// gone. Thread-safe: objects are made and destroyed on their contexts' threads.
namespace ObjectPool {

void* allocate(std::size_t size);
void deallocate(void* pointer, std::size_t size) noexcept;

} // namespace ObjectPool

} // namespace nvl

#include "platform/store/ObjectPool.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <new>

namespace nvl::ObjectPool {

namespace {

// Under AddressSanitizer objects come from the general allocator, which it watches.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif

constexpr std::uintptr_t SlabSize = 64 * 1024;
constexpr std::size_t Granule = 8;
constexpr std::size_t LargestPooled = 1024;

struct FreeSlot {
    FreeSlot* next;
};

// At the start of its slab, which is aligned to its size: an object finds its slab by masking.
struct Slab {
    Slab* previous = nullptr;
    Slab* next = nullptr;
    FreeSlot* freeSlots = nullptr;
    // Objects are carved from here on as needed, so pages not yet used are never touched.
    char* unused = nullptr;
    char* end = nullptr;
    std::size_t live = 0;
    // In its size's list of slabs with room.
    bool listed = false;
};
// Objects start 16-aligned: sizes that are a multiple of 16 stay so, the others need at most 8.
constexpr std::size_t SlabHeader = (sizeof(Slab) + 15) / 16 * 16;

struct Pool {
    std::mutex mutex;
    std::array<Slab*, LargestPooled / Granule + 1> withRoom{};
};

// Never destroyed: objects of static contexts may go after static destructors ran.
Pool& pool()
{
    static Pool* instance = new Pool;
    return *instance;
}

Slab* newSlab()
{
    // Twice the size, then trimmed to an aligned slab.
    void* mapped = mmap(nullptr, 2 * SlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + SlabSize - 1) & ~(SlabSize - 1);
    if (aligned > start) {
        munmap(mapped, aligned - start);
    }
    if (const std::uintptr_t tail = start + 2 * SlabSize - (aligned + SlabSize); tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + SlabSize), tail);
    }
    auto* slab = new (reinterpret_cast<void*>(aligned)) Slab;
    slab->unused = reinterpret_cast<char*>(aligned) + SlabHeader;
    slab->end = reinterpret_cast<char*>(aligned) + SlabSize;
    return slab;
}

void link(Slab*& head, Slab* slab)
{
    slab->previous = nullptr;
    slab->next = head;
    if (head) {
        head->previous = slab;
    }
    head = slab;
    slab->listed = true;
}

void unlink(Slab*& head, Slab* slab)
{
    if (slab->previous) {
        slab->previous->next = slab->next;
    } else {
        head = slab->next;
    }
    if (slab->next) {
        slab->next->previous = slab->previous;
    }
    slab->previous = slab->next = nullptr;
    slab->listed = false;
}

bool pooled(std::size_t size)
{
    return Pooled && size >= sizeof(FreeSlot) && size <= LargestPooled;
}

} // namespace

void* allocate(std::size_t size)
{
    if (!pooled(size)) {
        return ::operator new(size);
    }
    const std::size_t slots = (size + Granule - 1) / Granule;
    const std::size_t stride = slots * Granule;
    Pool& instance = pool();
    std::lock_guard locker(instance.mutex);
    Slab*& head = instance.withRoom[slots];
    Slab* slab = head;
    if (!slab) {
        slab = newSlab();
        if (!slab) {
            throw std::bad_alloc();
        }
        link(head, slab);
    }
    void* object = nullptr;
    if (slab->freeSlots) {
        object = slab->freeSlots;
        slab->freeSlots = slab->freeSlots->next;
    } else {
        object = slab->unused;
        slab->unused += stride;
    }
    ++slab->live;
    if (!slab->freeSlots && slab->unused + stride > slab->end) {
        unlink(head, slab);
    }
    return object;
}

void deallocate(void* pointer, std::size_t size) noexcept
{
    if (!pointer) {
        return;
    }
    if (!pooled(size)) {
        ::operator delete(pointer);
        return;
    }
    const std::size_t slots = (size + Granule - 1) / Granule;
    auto* slab = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(pointer) & ~(SlabSize - 1));
    Pool& instance = pool();
    std::lock_guard locker(instance.mutex);
    Slab*& head = instance.withRoom[slots];
    auto* slot = static_cast<FreeSlot*>(pointer);
    slot->next = slab->freeSlots;
    slab->freeSlots = slot;
    --slab->live;
    if (slab->live == 0) {
        // An empty slab goes back unless it is the only one with room for this size.
        if (slab->listed) {
            unlink(head, slab);
        }
        if (head) {
            munmap(slab, SlabSize);
        } else {
            // Kept, without the pages its objects used.
            constexpr std::uintptr_t Page = 4096;
            madvise(reinterpret_cast<char*>(slab) + Page, SlabSize - Page, MADV_DONTNEED);
            slab->freeSlots = nullptr;
            slab->unused = reinterpret_cast<char*>(slab) + SlabHeader;
            link(head, slab);
        }
        return;
    }
    if (!slab->listed) {
        link(head, slab);
    }
}

} // namespace nvl::ObjectPool

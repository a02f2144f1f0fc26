/*
 * Routes EASTL allocations through navcore's sized allocator and keeps a process-wide default
 * allocator that callers can swap. Requests too large for 32 bits return null. The overload with
 * extra size arguments ignores them and forwards the request.
 */
#include "navcore_eastl_allocator.h"

#include "navcore_alloc_mgmt.h"

namespace eastl {

namespace {

allocator g_default_allocator;
allocator* g_default = &g_default_allocator;

}  // namespace

void* allocator::allocate(std::size_t n, int) {
    if (n > 0xFFFFFFFFu)
        return nullptr;
    std::uint32_t size = std::uint32_t(n);
    return navcore::navcore_alloc_sized(size);
}

void* allocator::allocate(std::size_t n, std::size_t, std::size_t, int flags) {
    return allocate(n, flags);
}

void allocator::deallocate(void* p, std::size_t n) {
    navcore::navcore_free_sized(p, std::uint32_t(n));
}

allocator* GetDefaultAllocator() { return g_default; }

// Returns the replaced pointer so the caller can put it back later.
allocator* SetDefaultAllocator(allocator* replacement) {
    allocator* previous = g_default;
    g_default = replacement;
    return previous;
}

}  // namespace eastl

#pragma once
// Engine memory: the process-wide operator new and delete, sized allocation
// by size class (blocks of up to 128 bytes from the small-block pool, larger
// ones from engine heap 0), raw buffers, and the two out-of-memory handlers
// that trim the caches and let a failed request be retried.
//
// Block header of operator new (16 bytes, so blocks stay 16-byte aligned):
//   offset  size  meaning
//   0       4     total size of the allocation: requested bytes + 16
//   4       4     the total xor navcore_header_check (catches a foreign or
//                 overwritten block at delete)
//   8       8     unused
// A request whose total does not fit the 32-bit word raises std::bad_alloc.
//
// Built with NAVCORE_SYSTEM_ALLOC the global operators are the system's and
// sized allocation goes straight to malloc, so sanitizers see every block.
//
// State: the running total of heap requests and its 512 KiB mark, and the
// counters of each out-of-memory handler, are atomics; no lock here. Each
// thread adds its requests to the total in steps of 16 KiB.

#include <cstddef>
#include <cstdint>

namespace navcore {

constexpr std::size_t navcore_new_header = 16;
constexpr std::uint32_t navcore_header_check = 0x5A17C0DEu;
constexpr std::size_t navcore_new_max = 0xFFFFFFFFu - navcore_new_header;
constexpr int navcore_heap_last = 3;

// The whole of operator new: bad_alloc for a size above navcore_new_max, else
// header allocation retried through navcore_new_oom_handler until it gives up.
void* navcore_operator_new(std::size_t size);

// Header allocation without retry: null on failure. Size 0 gives a unique block.
void* navcore_new_impl(std::size_t size);
// Null: nothing. Otherwise releases by the header's size word.
void navcore_delete_impl(void* block);

// Size-class dispatch. size is rounded up to the pool class (a multiple of 16)
// when the pool serves it. No header, no out-of-memory handler: null on failure.
void* navcore_alloc_sized(std::uint32_t& size);
void navcore_free_sized(void* block, std::uint32_t size);

// A buffer whose size the caller keeps; null on failure, null ignored on free.
void* navcore_alloc_raw(std::uint32_t size);
void navcore_free_raw(void* buffer, std::uint32_t size);

// Engine heap allocation (heap 0..2; 0 is the one in use). Every 512 KiB of
// requests wakes the memory watcher to refresh the free-memory limit.
void* navcore_heap_alloc(int heap, std::uint32_t bytes);
// The same for a caller that holds an allocator lock (the pool fetching a
// chunk): a check that falls due waits for the thread's next allocation
// outside the locks, since waking the watcher takes the wake event's lock.
void* navcore_heap_alloc_locked(int heap, std::uint32_t bytes);
void navcore_heap_free(int heap, void* block, std::uint32_t bytes);

// Return true to ask for a retry; raise std::bad_alloc when they give up
// (a size above 1 GiB at once, or the 21st consecutive failure of one size).
bool navcore_new_oom_handler(std::size_t size);
bool navcore_virtual_alloc_oom_handler(std::size_t size);

// Installs the standard new-handler, so that allocation that does not pass
// through the engine's operators (the system's, in a pass-through build) trims
// the caches before it fails.
void navcore_install_new_handler();

// Test hooks: the next `count` engine heap requests of exactly `bytes` (for
// operator new: the size plus the header) fail as if the heap were
// exhausted; the total of bytes requested, as published so far.
void navcore_inject_heap_failures(std::uint32_t count, std::uint32_t bytes);
std::uint64_t navcore_heap_requested_total();
// Blocks the calling thread has taken through operator new (the engine's
// operators only), for benchmarks that show a path allocates nothing.
std::uint64_t navcore_thread_new_count();

// Whether the global operators are the engine's (false in a pass-through build).
constexpr bool navcore_owns_global_new() {
#ifdef NAVCORE_SYSTEM_ALLOC
    return false;
#else
    return true;
#endif
}

}  // namespace navcore

// The cache manager that the out-of-memory handlers trim is part of the
// engine memory interface.
#include "navcore_cache_manager.h"

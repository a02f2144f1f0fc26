#pragma once
// Per-thread caches in front of the process-wide small-block pool and of the
// small classes (up to 1 KiB) of engine heap 0: each thread keeps a short
// free list per size class and moves blocks to and from the shared lists in
// batches (one lock taking per batch), so most small allocations and frees
// take no lock and touch no shared cache line.
//
// A thread's cache comes to life at its first small allocation and is flushed
// back to the pool when the thread exits. Before that (thread-local storage
// not yet set up for the thread) and after it, requests go straight to the
// constant-initialised pool and heap. The main thread's cache is not flushed at
// process exit: its blocks stay allocated, as pool memory always does.
//
// State: thread-local only; no lock of its own.

#include <cstdint>

namespace navcore {

// size: 1..128 on entry, the class size on return; null as the pool gives it.
void* small_block_alloc(std::uint32_t& size);
// size: any size of the block's class.
void small_block_free(void* block, std::uint32_t size);

constexpr std::uint32_t cached_heap_limit = 1024;

// Engine heap 0: blocks of up to cached_heap_limit bytes through the cache,
// larger ones straight from the heap. bytes: as given to the heap.
void* heap0_block_alloc(std::uint32_t bytes);
void heap0_block_free(void* block, std::uint32_t bytes);

// Blocks the calling thread's cache holds for size's class (for tests).
std::uint32_t thread_cached_blocks(std::uint32_t size);

}  // namespace navcore

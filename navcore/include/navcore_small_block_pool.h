#pragma once
// Small-block pool: blocks of 1 to 128 bytes in eight size classes of 16-byte
// steps (16, 32, ... 128), so that every block keeps the 16-byte alignment of
// the chunks it is cut from.
//
// Invariants: a free block's first word links to the next free block of its
// class (null ends the list); the reserve [reserve_start_, reserve_end_) is the
// uncut rest of the newest chunk, a multiple of 16 bytes long, and empty when
// both are null; growth_ is a sixteenth of all chunk bytes fetched so far.
// Memory never goes back to the chunk source: a freed block only returns to
// the list of its class.
// Locks (constant-initialised, never destroyed, so the pool serves the first
// and the last allocation of the process): each class's mutex, on a cache line
// of its own, guards its list; reserve_mutex_ (recursive) guards the reserve
// and growth_ and is held during a refill, chunk request included. Order:
// reserve_mutex_ before a class mutex, never the other way round.
//
// The process-wide pool sits behind per-thread caches (navcore_thread_block_cache.h),
// which move blocks to and from its lists in batches.

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace navcore {

class Small_block_pool {
public:
    static constexpr std::uint32_t granule = 16;
    static constexpr std::uint32_t max_block = 128;
    static constexpr std::uint32_t class_count = max_block / granule;
    static constexpr std::uint32_t refill_count = 20;

    // Gives `bytes` of 16-byte aligned memory, or null when there is none.
    using Chunk_source = void* (*)(std::size_t bytes);

    constexpr explicit Small_block_pool(Chunk_source source) : source_(source) {}

    // size: 1..128 on entry, the class size on return. Null when the chunk
    // source refuses both a chunk and the bare request and no larger free
    // block is left.
    void* alloc(std::uint32_t& size);
    // size: any size of the block's class (the one asked for or the rounded one).
    void free(void* block, std::uint32_t size);

    // Up to `count` (>= 1) blocks of size's class under one lock taking,
    // linked through their first word (null ends the chain) from `first`;
    // size as for alloc. Returns how many, 0 when alloc would give null.
    std::uint32_t alloc_batch(std::uint32_t& size, std::uint32_t count, void*& first);
    // A chain of blocks of size's class linked through their first word from
    // first to last (whose link is overwritten).
    void free_batch(void* first, void* last, std::uint32_t size);

    static std::uint32_t class_of(std::uint32_t size) { return (size - 1) / granule; }
    static std::uint32_t class_size(std::uint32_t size) { return (class_of(size) + 1) * granule; }

    // Figures for tests and diagnostics (taken under the lock).
    std::uint32_t free_count(std::uint32_t size);
    std::size_t reserve_bytes();
    std::size_t growth();

private:
    struct Free_block {
        Free_block* next;
    };

    struct alignas(64) Class_list {
        Free_block* head = nullptr;
        pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    };

    Class_list& list_of(std::uint32_t size) { return lists_[class_of(size)]; }
    std::uint32_t pop_chain(std::uint32_t size, std::uint32_t count, void*& first);
    void* refill(std::uint32_t size);
    char* cut(std::uint32_t size, std::uint32_t& count);
    bool adopt_larger_free_block(std::uint32_t size);
    void push(void* block, std::uint32_t size);

    Chunk_source source_;
    Class_list lists_[class_count] = {};
    char* reserve_start_ = nullptr;
    char* reserve_end_ = nullptr;
    std::size_t growth_ = 0;
    pthread_mutex_t reserve_mutex_ = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
};

// The process-wide pool; its chunks come from engine heap 0.
Small_block_pool& process_small_block_pool();

}  // namespace navcore

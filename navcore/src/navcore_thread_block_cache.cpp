/*
 * Keeps per-thread free lists of blocks, one per size class, in front of two shared allocators:
 * the process small-block pool, and engine heap 0 for requests up to cached_heap_limit. Allocation
 * pops from the class list and refills it with a batch from its source when it is empty. Freeing
 * pushes the block, and once a list holds more than two batches, one batch goes back. Free blocks
 * are linked through their own first bytes. On first use a thread registers its cache with a
 * pthread key whose destructor returns all cached blocks at thread exit. After that exit, or
 * whenever registration fails, calls go straight to the shared allocators.
 */
#include "navcore_thread_block_cache.h"

#include "navcore_private_heap.h"
#include "navcore_small_block_pool.h"

#include <pthread.h>

namespace navcore {

namespace {

struct Cached_block {
    Cached_block* next;
};

struct Class_cache {
    Cached_block* head;
    std::uint32_t count;
};

// Where the blocks of one kind of class come from and go back to, and how
// many move at once (a cache holds at most two batches per class).
struct Block_source {
    // take hands back a chain in first and returns its length, which becomes the class's count.
    // The chain is walked through Cached_block::next, and give receives such a chain from first to
    // last.
    std::uint32_t (*take)(std::uint32_t index, std::uint32_t count, void*& first);
    void (*give)(void* first, void* last, std::uint32_t index);
    std::uint32_t batch;
};

// Pool class i holds blocks of (i + 1) granules, e.g. index 2 means three granules.
std::uint32_t pool_size(std::uint32_t index) { return (index + 1) * Small_block_pool::granule; }

std::uint32_t take_from_pool(std::uint32_t index, std::uint32_t count, void*& first) {
    std::uint32_t size = pool_size(index);
    return process_small_block_pool().alloc_batch(size, count, first);
}

void give_to_pool(void* first, void* last, std::uint32_t index) {
    process_small_block_pool().free_batch(first, last, pool_size(index));
}

std::uint32_t take_from_heap(std::uint32_t index, std::uint32_t count, void*& first) {
    return engine_heap(0).alloc_batch(index, count, first);
}

void give_to_heap(void* first, void* last, std::uint32_t index) { engine_heap(0).free_batch(first, last, index); }

constexpr Block_source pool_source{take_from_pool, give_to_pool, 32};
constexpr Block_source heap_source{take_from_heap, give_to_heap, 8};
// One heap class for each index up to and including the class of cached_heap_limit.
constexpr std::uint32_t heap_classes = Private_heap::class_index(cached_heap_limit) + 1;

// unborn is the zero value of a fresh thread's cache. It becomes live once the exit key is set,
// and gone after the exit flush.
enum class Cache_state : std::uint8_t { unborn, live, gone };

// Trivially destructible and zero-initialised, so reading it never runs a
// constructor or registers a destructor behind the allocator's back.
struct Thread_cache {
    Class_cache pool[Small_block_pool::class_count];
    Class_cache heap[heap_classes];
    Cache_state state;
};

thread_local Thread_cache t_cache;

pthread_key_t g_exit_key;
pthread_once_t g_exit_key_once = PTHREAD_ONCE_INIT;

// Returns `count` blocks from the head of the class cache to their source.
void give_back(const Block_source& source, Class_cache& cache, std::uint32_t index, std::uint32_t count) {
    // Walks count - 1 links to find the last block, so count must not exceed cache.count. The
    // blocks given back are the most recently freed ones, at the head.
    Cached_block* first = cache.head;
    Cached_block* last = first;
    for (std::uint32_t i = 1; i < count; ++i)
        last = last->next;
    cache.head = last->next;
    cache.count -= count;
    source.give(first, last, index);
}

void* take(const Block_source& source, Class_cache& cache, std::uint32_t index) {
    // An empty list is refilled with one batch. If the source gives nothing, null is returned and
    // the list stays empty.
    if (!cache.head) {
        void* first = nullptr;
        cache.count = source.take(index, source.batch, first);
        cache.head = static_cast<Cached_block*>(first);
        if (!cache.head)
            return nullptr;
    }
    Cached_block* block = cache.head;
    cache.head = block->next;
    --cache.count;
    return block;
}

void put(const Block_source& source, Class_cache& cache, std::uint32_t index, void* block) {
    Cached_block* freed = static_cast<Cached_block*>(block);
    freed->next = cache.head;
    cache.head = freed;
    // With the pool's batch of 32, the 65th cached block sends 32 back and leaves 33. A thread
    // that frees steadily therefore returns blocks in batches rather than one by one.
    if (++cache.count > 2 * source.batch)
        give_back(source, cache, index, source.batch);
}

void flush_at_thread_exit(void* data) {
    Thread_cache* cache = static_cast<Thread_cache*>(data);
    // Marked gone first, so frees made later during thread exit bypass the cache instead of
    // refilling it.
    cache->state = Cache_state::gone;
    for (std::uint32_t i = 0; i < Small_block_pool::class_count; ++i)
        if (cache->pool[i].count)
            give_back(pool_source, cache->pool[i], i, cache->pool[i].count);
    for (std::uint32_t i = 0; i < heap_classes; ++i)
        if (cache->heap[i].count)
            give_back(heap_source, cache->heap[i], i, cache->heap[i].count);
}

void make_exit_key() { pthread_key_create(&g_exit_key, flush_at_thread_exit); }

// The calling thread's cache, or null while it may not be used.
Thread_cache* usable_cache() {
    Thread_cache& cache = t_cache;
    if (cache.state == Cache_state::live)
        return &cache;
    if (cache.state == Cache_state::gone)
        return nullptr;
    pthread_once(&g_exit_key_once, make_exit_key);
    // Storing the cache as the key's value is what makes pthread pass it to flush_at_thread_exit.
    // On failure the state stays unborn, and the next call tries again.
    if (pthread_setspecific(g_exit_key, &cache) != 0)
        return nullptr;
    cache.state = Cache_state::live;
    return &cache;
}

}  // namespace

void* small_block_alloc(std::uint32_t& size) {
    Thread_cache* cache = usable_cache();
    if (!cache)
        return process_small_block_pool().alloc(size);
    // On the cached path, the caller's size is rounded up to its class size, so the caller sees
    // the real block size.
    size = Small_block_pool::class_size(size);
    const std::uint32_t index = Small_block_pool::class_of(size);
    return take(pool_source, cache->pool[index], index);
}

void small_block_free(void* block, std::uint32_t size) {
    Thread_cache* cache = usable_cache();
    if (!cache) {
        process_small_block_pool().free(block, size);
        return;
    }
    const std::uint32_t index = Small_block_pool::class_of(size);
    put(pool_source, cache->pool[index], index, block);
}

void* heap0_block_alloc(std::uint32_t bytes) {
    // Requests above cached_heap_limit never touch the cache.
    Thread_cache* cache = bytes <= cached_heap_limit ? usable_cache() : nullptr;
    if (!cache)
        return engine_heap(0).alloc(bytes);
    const std::uint32_t index = Private_heap::class_index(bytes);
    return take(heap_source, cache->heap[index], index);
}

void heap0_block_free(void* block, std::uint32_t bytes) {
    Thread_cache* cache = bytes <= cached_heap_limit ? usable_cache() : nullptr;
    if (!cache) {
        engine_heap(0).free(block, bytes);
        return;
    }
    const std::uint32_t index = Private_heap::class_index(bytes);
    put(heap_source, cache->heap[index], index, block);
}

std::uint32_t thread_cached_blocks(std::uint32_t size) {
    // Reads the calling thread's count directly, without registering the thread.
    return t_cache.pool[Small_block_pool::class_of(size)].count;
}

}  // namespace navcore

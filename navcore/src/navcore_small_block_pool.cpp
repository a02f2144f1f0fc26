/*
 * Keeps one locked free list per size class of small blocks and carves new blocks from a shared
 * reserve chunk under reserve_mutex_, which source_ supplies; the process pool takes its chunks
 * from heap 0. Allocation rounds the size to its class, reports that size back through the
 * argument, and tries the class list before refilling from the reserve. Freed blocks go back on
 * their class list and are not handed back to the source.
 */
#include "navcore_small_block_pool.h"

#include "navcore_alloc_mgmt.h"
#include "navcore_pthread_lock.h"

namespace navcore {

void* Small_block_pool::alloc(std::uint32_t& size) {
    size = class_size(size);
    void* block = nullptr;
    if (pop_chain(size, 1, block))
        return block;
    // The class lock was dropped inside pop_chain before the reserve lock is taken; refill() then
    // takes class locks while holding it.
    Pthread_mutex_lock lock(reserve_mutex_);
    return refill(size);
}

void Small_block_pool::free(void* block, std::uint32_t size) { push(block, size); }

std::uint32_t Small_block_pool::alloc_batch(std::uint32_t& size, std::uint32_t count, void*& first) {
    size = class_size(size);
    std::uint32_t got = pop_chain(size, count, first);
    // Blocks already on the list are returned as they are, even if fewer than count.
    if (got)
        return got;
    Pthread_mutex_lock lock(reserve_mutex_);
    first = refill(size);
    if (!first)
        return 0;
    // refill() left its other blocks on the list, so up to count - 1 more are taken from there and
    // linked behind the first.
    Free_block* block = static_cast<Free_block*>(first);
    block->next = nullptr;
    void* rest = nullptr;
    got = pop_chain(size, count - 1, rest);
    block->next = static_cast<Free_block*>(rest);
    return got + 1;
}

void Small_block_pool::free_batch(void* first, void* last, std::uint32_t size) {
    Class_list& list = list_of(size);
    Pthread_mutex_lock lock(list.mutex);
    static_cast<Free_block*>(last)->next = list.head;
    list.head = static_cast<Free_block*>(first);
}

// Detaches up to count blocks from the head of the class list; the last one
// taken ends the chain.
std::uint32_t Small_block_pool::pop_chain(std::uint32_t size, std::uint32_t count, void*& first) {
    Class_list& list = list_of(size);
    Pthread_mutex_lock lock(list.mutex);
    Free_block* head = list.head;
    if (!head || count == 0)
        return 0;
    Free_block* last = head;
    std::uint32_t got = 1;
    while (got < count && last->next) {
        last = last->next;
        ++got;
    }
    list.head = last->next;
    last->next = nullptr;
    first = head;
    return got;
}

void Small_block_pool::push(void* block, std::uint32_t size) {
    Class_list& list = list_of(size);
    Pthread_mutex_lock lock(list.mutex);
    Free_block* freed = static_cast<Free_block*>(block);
    freed->next = list.head;
    list.head = freed;
}

void* Small_block_pool::refill(std::uint32_t size) {
    std::uint32_t count = refill_count;
    char* chunk = cut(size, count);
    if (!chunk || count == 1)
        return chunk;
    // Blocks 2..count go on the (empty) list in address order, lowest first.
    for (std::uint32_t i = count - 1; i >= 1; --i)
        push(chunk + std::size_t(i) * size, size);
    return chunk;
}

char* Small_block_pool::cut(std::uint32_t size, std::uint32_t& count) {
    for (;;) {
        const std::size_t total = std::size_t(size) * count;
        const std::size_t left = std::size_t(reserve_end_ - reserve_start_);
        // If even one block fits, as many as fit are cut, up to count, and count is lowered to the
        // number cut.
        if (left >= size) {
            if (left < total)
                count = std::uint32_t(left / size);
            char* piece = reserve_start_;
            reserve_start_ += std::size_t(size) * count;
            return piece;
        }
        // A scrap too small for this class goes on the list for its own size.
        if (left > 0)
            push(reserve_start_, std::uint32_t(left));
        reserve_start_ = reserve_end_ = nullptr;

        // Asks for twice the blocks needed plus growth_ rounded up to a granule; size 32 and count
        // 8 give a total of 256, so with growth_ at 0 the request is 512 and growth_ then becomes
        // 32.
        std::size_t request = 2 * total + ((growth_ + granule - 1) / granule) * granule;
        char* chunk = static_cast<char*>(source_(request));
        if (!chunk) {
            // A refused request first tries a larger free block as the reserve, then asks for
            // exactly total.
            if (adopt_larger_free_block(size))
                continue;
            request = total;
            chunk = static_cast<char*>(source_(request));
            if (!chunk)
                return nullptr;
        }
        growth_ += request / 16;
        reserve_start_ = chunk;
        reserve_end_ = chunk + request;
    }
}

// A refused chunk: the first free block of this class or a larger one becomes
// the reserve, so the request is still met from memory the pool holds.
bool Small_block_pool::adopt_larger_free_block(std::uint32_t size) {
    // Class c holds blocks of (c + 1) * granule bytes, so the search starts at the class of size
    // and goes up.
    for (std::uint32_t c = class_of(size); c < class_count; ++c) {
        void* block = nullptr;
        if (!pop_chain((c + 1) * granule, 1, block))
            continue;
        reserve_start_ = reinterpret_cast<char*>(block);
        reserve_end_ = reserve_start_ + (c + 1) * granule;
        return true;
    }
    return false;
}

std::uint32_t Small_block_pool::free_count(std::uint32_t size) {
    Class_list& list = list_of(size);
    Pthread_mutex_lock lock(list.mutex);
    std::uint32_t n = 0;
    for (Free_block* b = list.head; b; b = b->next)
        ++n;
    return n;
}

std::size_t Small_block_pool::reserve_bytes() {
    Pthread_mutex_lock lock(reserve_mutex_);
    return std::size_t(reserve_end_ - reserve_start_);
}

std::size_t Small_block_pool::growth() {
    Pthread_mutex_lock lock(reserve_mutex_);
    return growth_;
}

namespace {

void* heap0_chunk(std::size_t bytes) {
    return navcore_heap_alloc_locked(0, std::uint32_t(bytes));
}

// Constant-initialised: usable before any constructor of the process runs.
Small_block_pool g_pool(heap0_chunk);

}  // namespace

Small_block_pool& process_small_block_pool() { return g_pool; }

}  // namespace navcore

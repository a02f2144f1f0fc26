#include "navcore_small_block_pool.h"

#include "navcore_alloc_mgmt.h"
#include "navcore_pthread_lock.h"

namespace navcore {

void* Small_block_pool::alloc(std::uint32_t& size) {
    size = class_size(size);
    Pthread_mutex_lock lock(mutex_);
    Free_block*& head = lists_[class_of(size)];
    if (head) {
        Free_block* block = head;
        head = block->next;
        return block;
    }
    return refill(size);
}

void Small_block_pool::free(void* block, std::uint32_t size) {
    Pthread_mutex_lock lock(mutex_);
    push(block, size);
}

void Small_block_pool::push(void* block, std::uint32_t size) {
    Free_block*& head = lists_[class_of(size)];
    Free_block* freed = static_cast<Free_block*>(block);
    freed->next = head;
    head = freed;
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
        if (left >= size) {
            if (left < total)
                count = std::uint32_t(left / size);
            char* piece = reserve_start_;
            reserve_start_ += std::size_t(size) * count;
            return piece;
        }
        if (left > 0)
            push(reserve_start_, std::uint32_t(left));
        reserve_start_ = reserve_end_ = nullptr;

        std::size_t request = 2 * total + ((growth_ + granule - 1) / granule) * granule;
        char* chunk = static_cast<char*>(source_(request));
        if (!chunk) {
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
    for (std::uint32_t c = class_of(size); c < class_count; ++c) {
        Free_block* block = lists_[c];
        if (!block)
            continue;
        lists_[c] = block->next;
        reserve_start_ = reinterpret_cast<char*>(block);
        reserve_end_ = reserve_start_ + (c + 1) * granule;
        return true;
    }
    return false;
}

std::uint32_t Small_block_pool::free_count(std::uint32_t size) {
    Pthread_mutex_lock lock(mutex_);
    std::uint32_t n = 0;
    for (Free_block* b = lists_[class_of(size)]; b; b = b->next)
        ++n;
    return n;
}

std::size_t Small_block_pool::reserve_bytes() {
    Pthread_mutex_lock lock(mutex_);
    return std::size_t(reserve_end_ - reserve_start_);
}

std::size_t Small_block_pool::growth() {
    Pthread_mutex_lock lock(mutex_);
    return growth_;
}

namespace {

void* heap0_chunk(std::size_t bytes) {
    return navcore_heap_alloc(0, std::uint32_t(bytes));
}

// Constant-initialised: usable before any constructor of the process runs.
Small_block_pool g_pool(heap0_chunk);

}  // namespace

void* small_block_alloc(std::uint32_t& size) { return g_pool.alloc(size); }

void small_block_free(void* block, std::uint32_t size) { g_pool.free(block, size); }

}  // namespace navcore

/*
 * Hands out memory from a chain of blocks by moving a position forward in 8-byte steps, and takes
 * it back only in bulk by rolling back to an earlier position. Each block opens with a 16-byte
 * header naming the previous block and the block's end. Only the newest block is allocated from;
 * when it lacks room a new one is chained in front and the older block's unused end stays unused.
 * Blocks come from alloc_fn and go back through free_fn, both given user_data and defaulting to
 * operator new and delete.
 */
#include "navcore_stack_allocator.h"

#include "navcore_tools.h"

#include <algorithm>
#include <cstring>

namespace navcore {

namespace {

struct Block_header {
    char* previous;
    char* end;
};
static_assert(sizeof(Block_header) == Stack_allocator::header_size, "block header is 16 bytes");

Block_header& header_of(char* block) { return *reinterpret_cast<Block_header*>(block); }
const Block_header& header_of(const char* block) { return *reinterpret_cast<const Block_header*>(block); }

std::uint64_t round8(std::uint64_t n) { return (n + 7) & ~std::uint64_t(7); }

char* round8(char* p) {
    return reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + 7) & ~std::uintptr_t(7));
}

void* stack_default_alloc(std::uint32_t size, std::uint32_t& actual, void*) {
    void* block = ::operator new(size);
    actual = block ? size : 0;
    return block;
}

void stack_default_free(void* block, void*) { ::operator delete(block); }

bool holds(const char* block, const void* address) {
    const char* a = static_cast<const char*>(address);
    // The end is inclusive, so a mark taken when a block was exactly full still belongs to it.
    return block + Stack_allocator::header_size <= a && a <= header_of(block).end;
}

}  // namespace

Stack_allocator::Stack_allocator(void* first, std::int64_t size, Alloc_fn alloc, Free_fn free,
                                 void* data)
    : alloc_fn(alloc ? alloc : stack_default_alloc), free_fn(free ? free : stack_default_free) {
    // A size of -1 leaves the allocator with no block until init() is called.
    if (size != -1)
        init(first, size, alloc, free, data);
}

Stack_allocator::~Stack_allocator() { clear(); }

void Stack_allocator::init(void* first, std::int64_t size, Alloc_fn alloc, Free_fn free, void* data) {
    if (current_block)
        return;
    if (alloc)
        alloc_fn = alloc;
    if (free)
        free_fn = free;
    user_data = data;
    // Size 0 means block_size, anything below min_block is raised to it, and anything beyond 32
    // bits is cut to 0xFFFFFFFF.
    if (size == 0)
        size = block_size;
    if (size < min_block)
        size = min_block;
    std::uint32_t actual = std::uint32_t(std::min<std::int64_t>(size, 0xFFFFFFFF));
    // alloc_fn may report through actual a size other than the one asked, and the block is set up
    // with the reported size.
    if (!first)
        first = alloc_fn(actual, actual, user_data);
    if (first)
        start_block(static_cast<char*>(first), actual, nullptr);
}

void Stack_allocator::start_block(char* block, std::uint64_t size, char* previous) {
    header_of(block) = Block_header{previous, block + size};
    current_block = block;
    limit = block + size;
    position = round8(block + header_size);
}

bool Stack_allocator::new_block(std::uint64_t request) {
    // Adds the header and half a block_size of spare, with block_size as the floor, so any request
    // below block_size / 2 - 16 gets exactly block_size.
    std::uint64_t size = request + header_size + block_size / 2;
    if (size < block_size)
        size = block_size;
    if (size > 0xFFFFFFFFu)
        return false;
    std::uint32_t actual = std::uint32_t(size);
    char* block = static_cast<char*>(alloc_fn(actual, actual, user_data));
    if (!block)
        return false;
    start_block(block, actual, current_block);
    return true;
}

void* Stack_allocator::allocate(std::uint32_t bytes) {
    const std::uint64_t n = round8(bytes);
    // With no block yet, limit and position are both null, so the room is 0 and a first block is
    // made; 13 bytes take 16.
    if (std::uint64_t(limit - position) < n && !new_block(n))
        return nullptr;
    char* piece = position;
    position += n;
    return piece;
}

void* Stack_allocator::allocate_aligned(std::uint32_t bytes, std::uint32_t alignment,
                                        std::uint32_t offset) {
    const std::uintptr_t mask = std::uintptr_t(alignment ? alignment - 1 : 0) | 7;
    const std::uint64_t n = round8(bytes);
    auto aligned = [&] {
        // Aligns position + offset, not position; alignment 32, offset 8 and position 0x1010 give
        // 0x1018, and 0x1018 + 8 = 0x1020.
        return ((offset + reinterpret_cast<std::uintptr_t>(position) + mask) & ~mask) - offset;
    };
    std::uintptr_t p = aligned();
    if (reinterpret_cast<std::uintptr_t>(limit) < p + n) {
        // The new block must also hold the worst-case padding, mask + offset + 1 more bytes.
        if (!new_block(n + mask + offset + 1))
            return nullptr;
        p = aligned();
    }
    position = reinterpret_cast<char*>(p + n);
    return reinterpret_cast<void*>(p);
}

void* Stack_allocator::reallocate(void* old, std::uint32_t bytes) {
    if (!old)
        return allocate(bytes);
    // Size 0 returns null and leaves old in place.
    if (bytes == 0)
        return nullptr;
    const char* block = static_cast<const char*>(find_block(old));
    NAVCORE_ASSERT(block != nullptr);
    // The old size is not stored, so copying runs to the end of old's block, capped at bytes; old
    // stays allocated until free_to().
    const std::uint64_t room = std::uint64_t(header_of(block).end - static_cast<char*>(old));
    void* piece = allocate(bytes);
    if (piece)
        std::memmove(piece, old, std::min<std::uint64_t>(room, bytes));
    return piece;
}

void Stack_allocator::free_to(void* mark) {
    char* block = current_block;
    // Frees blocks newest first until one holds mark; a mark no block holds, null included, frees
    // every block and leaves the allocator empty.
    while (block && !holds(block, mark)) {
        char* previous = header_of(block).previous;
        free_fn(block, user_data);
        block = previous;
    }
    current_block = block;
    limit = block ? header_of(block).end : nullptr;
    position = block ? static_cast<char*>(mark) : nullptr;
}

std::uint64_t Stack_allocator::memory_used() const {
    if (!current_block)
        return 0;
    // The current block counts up to position; older blocks count whole, their unused ends
    // included.
    std::uint64_t used = std::uint64_t(position - current_block - header_size);
    for (const char* b = header_of(current_block).previous; b; b = header_of(b).previous)
        used += std::uint64_t(header_of(b).end - b - header_size);
    return used;
}

void* Stack_allocator::find_block(const void* address) const {
    for (char* b = current_block; b; b = header_of(b).previous)
        if (holds(b, address))
            return b;
    return nullptr;
}

}  // namespace navcore

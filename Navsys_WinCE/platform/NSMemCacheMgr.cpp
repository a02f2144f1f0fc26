/*
 * Hands out 16-byte-aligned data areas carved from large shared anonymous mappings. alloc takes
 * the first free block big enough, or maps a new region whose single block is first pushed onto
 * the free list. The block is then split, with the remainder replacing it in the list, or unlinked
 * whole. free only pushes a block back onto the list; nothing merges or unmaps until destruction
 * walks the region list.
 */
#include "NSMemCacheMgr.h"

#include <sys/mman.h>

#include <new>

namespace navsys {

struct CMemCacheMgr::Block {
    Block* prev;
    Block* next;
    std::size_t size;
    std::size_t unused;
};
static_assert(sizeof(CMemCacheMgr::Block) == CMemCacheMgr::headerSize, "block header is 32 bytes");

struct CMemCacheMgr::Region {
    void* view;
    std::size_t size;
    Region* next;
};

namespace {

// Rounds up to a multiple of 16, for example 100 becomes 112 and 112 stays 112.
std::size_t round16(std::size_t n) { return (n + 15) & ~std::size_t(15); }

char* dataOf(CMemCacheMgr::Block* block) { return reinterpret_cast<char*>(block) + CMemCacheMgr::headerSize; }

}  // namespace

CMemCacheMgr::~CMemCacheMgr() {
    // Each region record is deleted after its view is unmapped, so every block pointer handed out
    // becomes invalid.
    while (regions_) {
        Region* region = regions_;
        regions_ = region->next;
        munmap(region->view, region->size);
        delete region;
    }
}

CMemCacheMgr& CMemCacheMgr::instance() {
    static CMemCacheMgr pool;
    return pool;
}

void* CMemCacheMgr::alloc(std::size_t n) {
    n = round16(n);
    Block* block = takeFirstFit(n);
    if (!block)
        block = mapRegion(n);
    if (!block)
        return nullptr;
    // A split needs room for a header plus at least 16 bytes. For example, a 1 MiB region holds a
    // block of 1048544 bytes, and a request of 112 leaves a free rest of 1048544 - 112 - 32 =
    // 1048400 bytes.
    if (block->size > n + headerSize) {
        // The rest becomes a free block that takes this block's place.
        Block* rest = reinterpret_cast<Block*>(dataOf(block) + n);
        rest->size = block->size - n - headerSize;
        rest->prev = block->prev;
        rest->next = block->next;
        if (rest->prev)
            rest->prev->next = rest;
        else
            free_ = rest;
        if (rest->next)
            rest->next->prev = rest;
        block->size = n;
    } else {
        // When too little would be left, the whole block goes out, so its recorded size can exceed
        // the request.
        unlink(block);
    }
    // A handed-out block keeps null links, as the header layout describes.
    block->prev = block->next = nullptr;
    return dataOf(block);
}

CMemCacheMgr::Block* CMemCacheMgr::takeFirstFit(std::size_t n) {
    for (Block* b = free_; b; b = b->next)
        if (b->size >= n)
            return b;
    return nullptr;
}

// A shared anonymous mapping stands for the page-file-backed file mapping:
// memory outside the process heap, given back whole when unmapped.
CMemCacheMgr::Block* CMemCacheMgr::mapRegion(std::size_t n) {
    // A request above 0xFFFFF bytes gets a region of exactly request + header; anything smaller
    // gets a full 1 MiB region to be split later.
    const std::size_t size = n > ownRegionAbove ? n + headerSize : minRegionSize;
    void* view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (view == MAP_FAILED)
        return nullptr;
    Region* region = new (std::nothrow) Region{view, size, regions_};
    if (!region) {
        munmap(view, size);
        return nullptr;
    }
    regions_ = region;
    Block* block = static_cast<Block*>(view);
    block->size = size - headerSize;
    // The new block is put on the free list so that alloc splits or unlinks it like any other free
    // block.
    pushFree(block);
    return block;
}

void CMemCacheMgr::pushFree(Block* block) {
    block->prev = nullptr;
    block->next = free_;
    if (free_)
        free_->prev = block;
    free_ = block;
}

void CMemCacheMgr::unlink(Block* block) {
    if (block->prev)
        block->prev->next = block->next;
    else
        free_ = block->next;
    if (block->next)
        block->next->prev = block->prev;
}

void CMemCacheMgr::free(void* p) {
    // Without regions no block can have been handed out, so the call is ignored.
    if (!p || !regions_)
        return;
    // The block goes to the front with its full size and is never merged with its neighbours.
    pushFree(reinterpret_cast<Block*>(static_cast<char*>(p) - headerSize));
}

std::size_t CMemCacheMgr::blockSize(const void* p) {
    return reinterpret_cast<const Block*>(static_cast<const char*>(p) - headerSize)->size;
}

std::size_t CMemCacheMgr::regionCount() const {
    std::size_t n = 0;
    for (Region* r = regions_; r; r = r->next)
        ++n;
    return n;
}

std::size_t CMemCacheMgr::freeBlockCount() const {
    std::size_t n = 0;
    for (Block* b = free_; b; b = b->next)
        ++n;
    return n;
}

}  // namespace navsys

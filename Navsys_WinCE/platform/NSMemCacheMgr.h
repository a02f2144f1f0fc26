#pragma once
// Pool of large pixel buffers in shared anonymous mappings of at least 1 MiB,
// handed out first-fit from an unsorted free list.
//
// Block layout (64-bit), in front of the pointer handed out:
//   offset  size  meaning
//   0       8     previous free block (null while handed out)
//   8       8     next free block (null while handed out)
//   16      8     size of the data area in bytes (a multiple of 16)
//   24      8     unused, keeps the data 16-byte aligned
// Requests are rounded up to multiples of 16.
//
// Invariants: regions_ is newest first and never shrinks before destruction;
// free_ links free blocks through their headers, most recently freed first;
// blocks are never merged. No lock of its own: callers that share a pool
// between threads lock around it (the graphics layers do, for the drawing
// and the map render threads).

#include <cstddef>
#include <cstdint>

namespace navsys {

class CMemCacheMgr {
public:
    static constexpr std::size_t headerSize = 32;
    static constexpr std::size_t minRegionSize = 0x100000;
    // Above this a region is sized to the request (request + header).
    static constexpr std::size_t ownRegionAbove = 0xFFFFF;

    CMemCacheMgr() = default;
    // Unmaps every region: every block becomes invalid.
    ~CMemCacheMgr();
    CMemCacheMgr(const CMemCacheMgr&) = delete;
    CMemCacheMgr& operator=(const CMemCacheMgr&) = delete;
    CMemCacheMgr(CMemCacheMgr&&) = delete;
    CMemCacheMgr& operator=(CMemCacheMgr&&) = delete;

    // The pool of the graphics back-end, made on first use, destroyed at exit.
    static CMemCacheMgr& instance();

    // n writable bytes (16-byte aligned), or null when no region can be mapped.
    void* alloc(std::size_t n);
    // p must come from alloc of this pool; nothing before the first region.
    void free(void* p);

    // Diagnostics: the data size recorded for a handed-out block, the number
    // of regions and of free blocks.
    static std::size_t blockSize(const void* p);
    std::size_t regionCount() const;
    std::size_t freeBlockCount() const;

    struct Block;

private:
    struct Region;

    Block* takeFirstFit(std::size_t n);
    Block* mapRegion(std::size_t n);
    void pushFree(Block* block);
    void unlink(Block* block);

    Region* regions_ = nullptr;
    Block* free_ = nullptr;
};

}  // namespace navsys

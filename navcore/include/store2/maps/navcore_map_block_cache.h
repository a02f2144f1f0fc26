#pragma once
// The decoded map block cache: map block pages of the store (tag 3) turned
// into blocks of compact path records, shared by every reader of a page.
//
// Invariants: blocks_ has one entry per page ever decoded; an entry's strong
// reference is set exactly while the block has users (get_block_ptr calls
// not yet released); an idle block lives only in the cache manager's buffer
// queue and is found again through the entry's weak reference, unless the
// manager dropped it, after which the next get decodes the page anew.
// arenas_ only grows; an arena that gave its reservation back stays listed
// and never fits again.
// Lock: mutex_ (re-entrant) guards blocks_ and arenas_ and is held for the
// whole of get_block_ptr, page read and decode included, so decodes are
// serialised. Users are atomic. A block dies on whichever thread drops its
// last reference (usually the cache manager trimming); that takes no
// blocking lock of this cache, since a block's region has let go of its
// arena by the time the block is published.

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "navcore_cache_manager.h"
#include "navcore_map_block_memory.h"
#include "navcore_mutex.h"
#include "navcore_obj_id.h"
#include "navcore_shared_ptr.h"
#include "navcore_store_format.h"
#include "navcore_world_rect.h"

namespace navcore {

class Map_block : public Cache_manager::Buffer {
public:
    static constexpr std::uint32_t map_block_type = 1;

    Map_block(std::uint32_t type, Page_id page_id, Map_block_cache& cache);
    // Releases the region and with it all the block's memory.
    ~Map_block() override = default;
    Map_block(const Map_block&) = delete;
    Map_block& operator=(const Map_block&) = delete;
    Map_block(Map_block&&) = delete;
    Map_block& operator=(Map_block&&) = delete;

    std::uint32_t size_bytes() const override { return region_->size_bytes(); }

    std::uint32_t type;
    Page_id page_id;
    std::atomic<std::uint32_t> users{1};

    Map_block_memory_region& region() const { return *region_; }
    template <class T>
    const T* record(Region_offset offset) const {
        return reinterpret_cast<const T*>(region_->address(offset));
    }

private:
    shared_ptr<Map_block_memory_region> region_;
};

class Map_path_block : public Map_block {
public:
    Map_path_block(Page_id page_id, Map_block_cache& cache) : Map_block(map_block_type, page_id, cache) {}

    Rect bbox{};
    // First path record in page order (0 = none); the records chain through
    // their next fields.
    Region_offset paths = 0;
};

class Map_block_cache : public Resizable_cache {
public:
    Map_block_cache();
    ~Map_block_cache() override;
    Map_block_cache(const Map_block_cache&) = delete;
    Map_block_cache& operator=(const Map_block_cache&) = delete;
    Map_block_cache(Map_block_cache&&) = delete;
    Map_block_cache& operator=(Map_block_cache&&) = delete;

    std::string name() const override { return "map-block-cache"; }
    // Blocks go back only through the cache manager's queue: frees nothing.
    bool shrink(std::uint32_t bytes) override;

    // The decoded block of a map block page, with one more user. Pair every
    // call with one release_block_ptr of the same page. A page of another tag
    // or a damaged page raises E_store_db_error and caches nothing.
    Map_path_block* get_block_ptr(Page_id page);
    // Ends one use; after the last the block waits in the cache manager's queue.
    void release_block_ptr(Page_id page);
    // A new block decoded from the bytes of a pinned map block page.
    shared_ptr<Map_path_block> decode_block(Page_id page, const Store2_page& bytes);

    // An arena, locked for the caller, that takes n bytes in a new region.
    shared_ptr<Map_block_arena> find_arena(std::size_t n);
    // A region is done allocating from the arena: unlock it after the
    // check that may give its reservation back.
    void let_go(Map_block_arena& arena);

    std::size_t arena_count();
    // Pages decoded since the cache was made.
    std::uint64_t decode_count() const { return decodes_; }

private:
    struct Block_entry {
        weak_ptr<Cache_manager::Buffer> weak;
        shared_ptr<Map_path_block> strong;
    };

    Map_path_block* reuse_cached(Block_entry& entry);

    CNamedMutex mutex_;
    std::vector<shared_ptr<Map_block_arena>> arenas_;
    std::unordered_map<Page_id, Block_entry> blocks_;
    std::atomic<std::uint64_t> decodes_{0};
};

// One use of a decoded block for a scope.
class Map_block_handle {
public:
    Map_block_handle(Map_block_cache& cache, Page_id page)
        : cache_(&cache), page_(page), block_(cache.get_block_ptr(page)) {}
    ~Map_block_handle() { cache_->release_block_ptr(page_); }
    Map_block_handle(const Map_block_handle&) = delete;
    Map_block_handle& operator=(const Map_block_handle&) = delete;
    Map_block_handle(Map_block_handle&&) = delete;
    Map_block_handle& operator=(Map_block_handle&&) = delete;

    const Map_path_block& operator*() const { return *block_; }
    const Map_path_block* operator->() const { return block_; }
    const Map_path_block* get() const { return block_; }
    Page_id page_id() const { return page_; }

private:
    Map_block_cache* cache_;
    Page_id page_;
    Map_path_block* block_;
};

// The environment's block cache, made on first use.
Map_block_cache& navcore_map_block_cache();

}  // namespace navcore

/*
 * Keeps decoded map path blocks per page, plus a pool of virtual-memory arenas that the blocks'
 * memory regions draw from. get_block_ptr returns a block in use, either revived from a weakly
 * held buffer or freshly decoded from the page. release_block_ptr balances it: when the user count
 * reaches zero, the strong reference is dropped and the buffer is handed to the cache manager
 * through add_buffer. After that only the weak pointer remains, and a later get can revive it
 * until the manager lets it go. The block map and arena list are guarded by mutex_.
 */
#include "navcore_map_block_cache.h"

#include <array>

#include "navcore_compact_paths.h"
#include "navcore_dataset_tables.h"
#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "navcore_log.h"
#include "navcore_page_stream.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

Map_block::Map_block(std::uint32_t type, Page_id page_id, Map_block_cache& cache)
    : type(type), page_id(page_id), region_(new Map_block_memory_region(cache)) {}

Map_block_cache::Map_block_cache() : mutex_("Map_block_cache::mutex") {}

// Blocks still queued with the cache manager keep their arenas alive
// through their regions; the cache owns no more than its list.
Map_block_cache::~Map_block_cache() = default;

// Frees nothing and reports that nothing was freed.
bool Map_block_cache::shrink(std::uint32_t) { return false; }

// Without a strong reference, tries to take the buffer back from the cache manager through the
// weak pointer. A null result means the block is gone and must be decoded again.
Map_path_block* Map_block_cache::reuse_cached(Block_entry& entry) {
    if (!entry.strong) {
        const shared_ptr<Cache_manager::Buffer> buffer = acquire_buffer(entry.weak);
        entry.strong = static_pointer_cast<Map_path_block>(buffer);
    }
    if (!entry.strong)
        return nullptr;
    ++entry.strong->users;
    return entry.strong.get();
}

Map_path_block* Map_block_cache::get_block_ptr(Page_id page) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    const auto found = blocks_.find(page);
    if (found != blocks_.end()) {
        if (Map_path_block* block = reuse_cached(found->second))
            return block;
    }
    // The page is pinned while its tag and fit are checked and while it is decoded. A failing
    // check throws a database error naming the page's database file.
    const Page_read_ptr pinned(page);
    const std::uint32_t tag = pinned->tag();
    if (tag != Store2_page::tag_map_block || !pinned->map_block_fits()) {
        se_log_err("Map_block_cache::get_block_ptr(%x): unrecognized page tag %d", page, int(tag));
        throw E_store_db_error(NAVCORE_CHECK_PTR(get_navcore_env().pager)->db_path(page_id_db_slot(page)),
                               "tag/checksum error");
    }
    // Decoding runs while the cache mutex is held, so concurrent requests for any page wait for
    // it.
    shared_ptr<Map_path_block> block = decode_block(page, *pinned);
    navcore_assert(static_cast<bool>(block), "block", __FILE__, __LINE__);
    Block_entry& entry = blocks_[page];
    entry.weak = block;
    entry.strong = block;
    ++decodes_;
    return block.get();
}

void Map_block_cache::release_block_ptr(Page_id page) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    const auto found = blocks_.find(page);
    navcore_assert(found != blocks_.end(), "it != blocks_.end()", __FILE__, __LINE__);
    Block_entry& entry = found->second;
    navcore_assert(entry.strong && entry.strong->users > 0, "ref_count > 0", __FILE__, __LINE__);
    if (--entry.strong->users == 0) {
        shared_ptr<Cache_manager::Buffer> buffer = entry.strong;
        entry.strong = shared_ptr<Map_path_block>();
        add_buffer(buffer);
    }
}

// Each item is a run of paths for one layer, streamed from its offset up to the next item's offset
// (0 for the last item). Paths are read until a read fails or the reader leaves its first buffer.
shared_ptr<Map_path_block> Map_block_cache::decode_block(Page_id page, const Store2_page& bytes) {
    const std::array<std::int32_t, 4> params = bytes.packed_params();
    shared_ptr<Map_path_block> block(new Map_path_block(page, *this));
    Map_path_block_builder builder(block);
    block->bbox = Rect::from_corners(params[0], params[1], params[2], params[3]);
    const std::uint32_t items = bytes.item_count();
    for (std::uint32_t i = 0; i < items; ++i) {
        builder.set_layer(global_obj_id(make_layer_id(std::int32_t(bytes.item_layer(i)), page_id_db_slot(page))));
        const std::uint32_t finish = i + 1 < items ? bytes.item_offset(i + 1) : 0;
        Map_path_page_stream stream(page, int(bytes.item_offset(i)), int(finish), false, true);
        Packed_map_reader reader(stream);
        while (reader.read_path(builder, bytes.item_layer(i)) && !reader.past_first_buffer()) {
        }
    }
    builder.finish();
    // After building, the region gives up its arena lock so other regions can share the arena.
    // Later allocations then move the region to a new range.
    block->region().release_arena();
    return block;
}

// Returns an arena that is locked for the caller, who must hand it back through let_go. Arenas
// locked by others are skipped. An arena without page-aligned room for n is decommitted (a no-op
// unless it is empty) and unlocked. If none fits, a new arena sized for n is created, locked and
// appended.
shared_ptr<Map_block_arena> Map_block_cache::find_arena(std::size_t n) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    for (const shared_ptr<Map_block_arena>& arena : arenas_) {
        if (!arena->try_lock())
            continue;
        if (arena->fits(n, 0, true))
            return arena;
        arena->decommit();
        arena->unlock();
    }
    shared_ptr<Map_block_arena> arena(new Map_block_arena);
    arena->create(n);
    navcore_assert(arena->try_lock(), "new_arena->try_lock()", __FILE__, __LINE__);
    arenas_.push_back(arena);
    return arena;
}

void Map_block_cache::let_go(Map_block_arena& arena) {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    arena.decommit();
    arena.unlock();
}

std::size_t Map_block_cache::arena_count() {
    Timed_mutex_lock lock(mutex_, NAVCORE_SOURCE_POS);
    return arenas_.size();
}

// The fast path reads the environment directly. Otherwise the check is repeated inside an
// environment update before a cache is created.
Map_block_cache& navcore_map_block_cache() {
    if (Map_block_cache* cache = get_navcore_env().map_block_cache)
        return *cache;
    Env_update update(true);
    if (update->map_block_cache == nullptr)
        update->map_block_cache = new Map_block_cache;  // lives as long as the engine
    return *update->map_block_cache;
}

}  // namespace navcore

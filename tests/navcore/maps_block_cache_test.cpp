// The decoded map block cache over real store files: shared blocks, idle
// blocks given back when the cache manager trims, damaged pages, and the
// compact records of a decoded block; the arenas and regions underneath.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "maps_test_support.h"
#include "navcore_cache_manager.h"
#include "navcore_compact_paths.h"
#include "navcore_dataset_tables.h"
#include "navcore_exceptions.h"
#include "navcore_log_capture.h"
#include "navcore_map_block_cache.h"
#include "store_test_support.h"

namespace {

using map_writer::Block_params;
using map_writer::Bytes;
using map_writer::Path_record;
using navcore::Map_block_cache;
using navcore::Map_block_handle;
using navcore::Map_path_block;
using navcore::Obj_id;
using navcore::Page_id;
using navcore::Point;
using navcore::Rect;
using navcore::Region_offset;

// Its first four values come back as the decoded block's bbox, and 5000 plus a road's source_delta
// gives that road's road_id (see the compact record test).
const Block_params params{0, 0, 640, 640, 1, 5000, 0};

// Decoding turns layer, language and hierarchy tag numbers into global ids through these tables.
// SetUp installs them and TearDown clears them, so no later test reaches the fixture's tables
// after they are gone.
void set_env_tables(navcore::Dataset_tables* tables) {
    navcore::Env_update update(true);
    update->dataset_tables = tables;
}

// Gives every idle buffer back, as a cache manager under pressure would.
void trim_all_caches() { navcore::shrink_caches(std::uint64_t(1) << 40, true); }

// Builds a type 1 path with one segment for each point list, encoded against params.
Path_record plain_path(std::vector<std::vector<Point>> segments) {
    Path_record record;
    record.type = 1;
    for (const auto& points : segments)
        record.segments.push_back(map_writer::segment_of(params, 2, points));
    return record;
}

class MapBlockCache : public maps_test::Map_store_test {
protected:
    void SetUp() override {
        Map_store_test::SetUp();
        // Layers 0 to 3 of db_ must be known before any block names them as item numbers.
        for (std::uint32_t i = 0; i < 4; ++i)
            tables_.add_layer(db_, i, "layer" + std::to_string(i), 0);
        set_env_tables(&tables_);
    }
    void TearDown() override {
        // Idle blocks are given back before the tables are cleared and the store is closed.
        trim_all_caches();
        set_env_tables(nullptr);
        Map_store_test::TearDown();
    }

    // A block page with one item per layer, each holding the records.
    Page_id page_of(const std::vector<std::pair<std::uint32_t, std::vector<Path_record>>>& items,
                    const std::vector<Bytes>& prefix = {}) {
        // Prefix bytes come before the items; in the name test, shared_attribute(0) refers to the
        // first of them.
        map_writer::Map_block_assembler block(page_size, params);
        for (const Bytes& bytes : prefix)
            block.add_prefix(bytes);
        for (const auto& item : items) {
            // Each item opens with its layer number and then holds its encoded records.
            block.begin_item(item.first);
            for (const Path_record& record : item.second)
                block.add_record(map_writer::encode_path_record(record));
        }
        // The block is stored, and the first page id it gets is the block page.
        return store(block).front();
    }
    // One layer 0 path from (10, 10) to (20, 30); the trim tests check its bbox, Rect{10, 10, 20,
    // 30}, after decoding again.
    Page_id simple_page() { return page_of({{0, {plain_path({{{10, 10}, {20, 30}}})}}}); }

    navcore::Dataset_tables tables_;
    Map_block_cache cache_;
};

std::vector<Region_offset> paths_of(const Map_path_block& block) {
    std::vector<Region_offset> paths;
    // Paths form a list linked through next, and offset 0 ends it.
    for (Region_offset p = block.paths; p != 0; p = block.record<navcore::Map_block_path>(p)->next)
        paths.push_back(p);
    return paths;
}

TEST_F(MapBlockCache, TwoReadersShareOneBlockThatGoesIdleOnlyAfterTheLastRelease) {
    const Page_id page = simple_page();
    const std::size_t queued_before = navcore::Cache_manager::instance().queued_buffers();
    Map_path_block* first = cache_.get_block_ptr(page);
    Map_path_block* second = cache_.get_block_ptr(page);
    EXPECT_EQ(first, second);
    // Both gets share one decoded block: users counts the holders, and decoding ran once.
    EXPECT_EQ(first->users, 2u);
    EXPECT_EQ(cache_.decode_count(), 1u);
    // The decoded block keeps no pin on the store page.
    EXPECT_EQ(pins(page), 0);

    cache_.release_block_ptr(page);
    // Only the last release makes the block idle and queues its buffer with the cache manager,
    // which raises the count by one.
    EXPECT_EQ(navcore::Cache_manager::instance().queued_buffers(), queued_before);
    cache_.release_block_ptr(page);
    EXPECT_EQ(navcore::Cache_manager::instance().queued_buffers(), queued_before + 1);

    Map_block_handle again(cache_, page);
    // Getting an idle block takes it back without decoding.
    EXPECT_EQ(again.get(), first);
    EXPECT_EQ(paths_of(*again).size(), 1u);
    EXPECT_EQ(cache_.decode_count(), 1u);
}

TEST_F(MapBlockCache, AnIdleBlockTrimmedByTheCacheManagerIsDecodedAgainOnTheNextGet) {
    const Page_id page = simple_page();
    { Map_block_handle use(cache_, page); }
    // The handle released at the end of the braces above left the block idle, so the trim frees
    // its memory and the next get must decode again, giving a decode count of 2 and the same
    // content.
    const std::uint32_t allocated = navcore::currently_allocated();
    trim_all_caches();
    EXPECT_LT(navcore::currently_allocated(), allocated);

    Map_block_handle again(cache_, page);
    EXPECT_EQ(cache_.decode_count(), 2u);
    ASSERT_EQ(paths_of(*again).size(), 1u);
    const auto* path = again->record<navcore::Map_block_path>(again->paths);
    EXPECT_EQ(path->bbox, (Rect{10, 10, 20, 30}));
}

TEST_F(MapBlockCache, ABlockInUseSurvivesATrim) {
    const Page_id page = simple_page();
    // A live handle keeps the block out of the trim, and the second handle shares it with no new
    // decode.
    Map_block_handle use(cache_, page);
    trim_all_caches();
    EXPECT_EQ(use->record<navcore::Map_block_path>(use->paths)->bbox, (Rect{10, 10, 20, 30}));
    Map_block_handle second(cache_, page);
    EXPECT_EQ(second.get(), use.get());
    EXPECT_EQ(cache_.decode_count(), 1u);
}

TEST_F(MapBlockCache, PagesOfAnotherTagAreReportedAndLeaveNoEntry) {
    // Gist node and metadata pages are valid store pages whose tag is wrong for a block.
    for (std::uint32_t tag : {navcore::Store2_page::tag_gist_node, navcore::Store2_page::tag_metadata}) {
        const Page_id page = store_image(Bytes(page_size, 0), tag);
        testing_support::Captured_log log;
        // Both attempts throw and both log, so a refused page leaves no entry that would skip the
        // check on the second try.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                cache_.get_block_ptr(page);
                ADD_FAILURE() << "tag " << tag << " decoded";
            } catch (const navcore::E_store_db_error& e) {
                EXPECT_EQ(e.message(), "tag/checksum error");
                EXPECT_EQ(e.path(), pager_.db_path(db_));
            }
        }
        EXPECT_EQ(log.count(printf_to_string("Map_block_cache::get_block_ptr(%x): unrecognized page tag %u",
                                                      page, tag)),
                  2);
        // The failed get leaves no pin, and with no entry to release, release_block_ptr fails its
        // assertion.
        EXPECT_EQ(pins(page), 0);
        EXPECT_THROW(cache_.release_block_ptr(page), navcore::E_assertion_failed);
    }
    EXPECT_EQ(cache_.decode_count(), 0u);
}

TEST_F(MapBlockCache, ADamagedBlockPageIsReportedNotDecoded) {
    const Page_id page = simple_page();
    const std::string path = pager_.db_path(db_);
    // The file is closed so the byte can be changed on disk, then reopened.
    pager_.close_db(db_);
    // The low 24 bits of a page id index the pages in the file, so for page index 3 the changed
    // byte sits at 3 * page_size + 60; the XOR with 0x40 flips one bit.
    const std::uint64_t at = std::uint64_t(page & 0xffffff) * page_size + 60;
    const std::uint8_t flipped = store_test::read_bytes(path, at, 1)[0] ^ 0x40;
    store_test::write_bytes(path, at, &flipped, 1);
    db_ = pager_.open_db(path, true);
    // The reopened store may get another db number, so the id is rebuilt with the new db_ in the
    // top bits and the old page index in the low ones.
    const Page_id reopened = (db_ << 24) | (page & 0xffffff);

    // The damaged page throws a store error, nothing is decoded, and no entry is left to release.
    EXPECT_THROW(cache_.get_block_ptr(reopened), navcore::E_store_db_error);
    EXPECT_EQ(cache_.decode_count(), 0u);
    EXPECT_THROW(cache_.release_block_ptr(reopened), navcore::E_assertion_failed);
}

TEST_F(MapBlockCache, MoreReleasesThanGetsFailTheAssertion) {
    const Page_id page = simple_page();
    cache_.get_block_ptr(page);
    cache_.release_block_ptr(page);
    // Each get allows one release, so the extra release fails the assertion.
    EXPECT_THROW(cache_.release_block_ptr(page), navcore::E_assertion_failed);
}


// ---- compact records -----------------------------------------------------------------

using navcore::Map_block_hier_link;
using navcore::Map_block_path;
using navcore::Map_block_point;
using navcore::Map_block_road_segment;

TEST_F(MapBlockCache, PathsOfEveryKindDecodeIntoCompactRecordsInPageOrder) {
    Path_record plain = plain_path({{{10, 10}, {20, 30}}, {{1, 2}}, {{5, 5}, {6, 6}, {7, 8}}});
    Path_record road = plain_path({{{100, 100}, {110, 120}}});
    road.type = 2;
    // r7 = 5, r8 = 9, r6 = 3, r4 = 0x1b, r5 = 0xa, r3 = 0x1234
    road.road.bits = 5 | 9 << 4 | 3 << 8 | 0x1b << 12 | 0xa << 17 | std::uint64_t(0x1234) << 21;
    road.road.value1 = 0;        // r1 none
    road.road.value2 = 0x12346;  // r2 = 0x12345
    road.road.param1 = 0x1ff;
    road.road.param2 = 7;
    road.road.source_delta = 77;
    Path_record point = plain_path({{{300, 310}}});
    point.type = 3;
    // Layer 1 holds the plain path and the road, and layer 2 holds the point; the path list keeps
    // this page order.
    const Page_id page = page_of({{1, {plain, road}}, {2, {point}}});

    Map_block_handle block(cache_, page);
    EXPECT_EQ(block->bbox, (Rect{0, 0, 640, 640}));
    const std::vector<Region_offset> paths = paths_of(*block);
    ASSERT_EQ(paths.size(), 3u);

    const auto* first = block->record<Map_block_path>(paths[0]);
    // The kind in the header is the record's type.
    EXPECT_EQ(navcore::block_path_kind(first->header), 1u);
    // The header holds the global object id of layer 1 in db_, not the layer number itself.
    EXPECT_EQ(navcore::block_path_layer_index(first->header), navcore::obj_id_integral(tables_.global_obj_id(
                                                                  navcore::make_layer_id(1, db_))));
    EXPECT_EQ(navcore::block_path_link_level(first->header), 0u);
    EXPECT_EQ(first->hier_links, 0u);
    // The bbox covers all three segments, including the lone point (1, 2): x runs from 1 to 20 and
    // y from 2 to 30.
    EXPECT_EQ(first->bbox, (Rect{1, 2, 20, 30}));
    const std::vector<Region_offset> segments = navcore::list_elements(*block, first->segments);
    ASSERT_EQ(segments.size(), 3u);
    // The low two bits of segments are not part of the offset; the road below masks them off with
    // ~3.
    EXPECT_EQ(first->segments & 3, 2u);
    const std::vector<std::uint32_t> counts = {2, 1, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::uint32_t head = *block->record<std::uint32_t>(segments[i]);
        // Each segment head carries its point count: 2, 1 and 3.
        EXPECT_EQ(navcore::block_segment_count(head), counts[i]);
        EXPECT_EQ(navcore::block_segment_kind(head), 2u);
    }
    const Point* points = navcore::block_segment_points(*block, segments[2], 1);
    EXPECT_EQ(points[2].x, 7);
    EXPECT_EQ(points[2].y, 8);

    const auto* second = block->record<Map_block_path>(paths[1]);
    EXPECT_EQ(navcore::block_path_kind(second->header), 2u);
    EXPECT_EQ(second->segments & 3, 1u);  // one element, no node
    const Region_offset road_segment = second->segments & ~3u;
    const auto* r = block->record<Map_block_road_segment>(road_segment);
    // With value1 at 0 (no r1), forward holds the no-link marker under a top byte of 0xff.
    EXPECT_EQ(r->forward, 0xff000000u | navcore::block_road_no_link);
    // The top byte 0x07 is param2, and the low bits 0x012345 are value2 less one.
    EXPECT_EQ(r->backward, 0x07012345u);
    EXPECT_EQ(r->unused_links, 0x3fffu | 0x3fffu << 14 | 5u << 28);
    // Of r4 = 0x1b only the low four bits appear, as 0xb; r3, r5 and r6 sit beside them.
    EXPECT_EQ(r->classes, 0x1234u << 3 | 0xbu << 16 | 0xau << 20 | 3u << 24);
    EXPECT_EQ(r->pair1, 0);
    EXPECT_EQ(r->pair2, 0);
    // 5077 is the 5000 of params plus the record's source_delta of 77.
    EXPECT_EQ(r->road_id, 5077u);
    EXPECT_EQ(navcore::block_segment_points(*block, road_segment, 2)[1].y, 120);
    // Road segment records start on 8-byte boundaries.
    EXPECT_EQ(road_segment % 8, 0u);

    const auto* third = block->record<Map_block_point>(paths[2]);
    EXPECT_EQ(navcore::block_path_kind(third->header), 3u);
    // A point record holds its coordinates directly.
    EXPECT_EQ(third->x, 300);
    EXPECT_EQ(third->y, 310);
}

TEST_F(MapBlockCache, NamesAndHierarchyLinksBecomeSharedLinkRecords) {
    const Bytes name = map_writer::name_value(1, 2, 0, -1, "Main Street");
    Bytes shared_name = map_writer::encode_attribute(map_writer::inline_attribute(2, name));
    Path_record named = plain_path({{{10, 10}}});
    Path_record linked = plain_path({{{10, 10}}});
    Path_record sharing_same = plain_path({{{10, 10}}});
    Path_record sharing_other_tags = plain_path({{{10, 10}}});
    const Bytes link2 = map_writer::hier_value(1, 20, 50, 12, {0, 1});
    const Bytes link1 = map_writer::hier_value(1, 3, 50, 12, {1});
    named.attributes = {map_writer::shared_attribute(0), map_writer::inline_attribute(3, link2)};
    linked.attributes = {map_writer::inline_attribute(3, link1)};
    sharing_same.attributes = {map_writer::shared_attribute(0), map_writer::inline_attribute(3, link2)};
    sharing_other_tags.attributes = {map_writer::shared_attribute(0), map_writer::inline_attribute(3, link1)};
    // Hierarchy tags 0 and 1 of db_ must be known, since each link stores its tags as global tag
    // ids.
    for (std::uint32_t i = 0; i < 2; ++i)
        tables_.add_hier_tag(db_, i, "tag" + std::to_string(i));
    // shared_name is the first prefix entry, which shared_attribute(0) in three of the paths
    // refers to.
    const Page_id page = page_of({{0, {named, linked, sharing_same, sharing_other_tags}}}, {shared_name});

    Map_block_handle block(cache_, page);
    const std::vector<Region_offset> paths = paths_of(*block);
    ASSERT_EQ(paths.size(), 4u);
    std::vector<std::vector<Region_offset>> links;
    for (Region_offset p : paths)
        links.push_back(navcore::list_elements(*block, block->record<Map_block_path>(p)->hier_links));

    // The path whose link was built with 20 reads back a link level of 15; the one built with 3
    // reads back 3.
    EXPECT_EQ(navcore::block_path_link_level(block->record<Map_block_path>(paths[0])->header), 15u);
    EXPECT_EQ(navcore::block_path_link_level(block->record<Map_block_path>(paths[1])->header), 3u);
    ASSERT_EQ(links[0].size(), 1u);
    const auto* named_link = block->record<Map_block_hier_link>(links[0][0]);
    EXPECT_EQ(navcore::block_link_name_type(named_link->head), 1u);
    EXPECT_EQ(navcore::block_link_name_value(named_link->head), 2u);
    EXPECT_EQ(navcore::block_link_kind(named_link->head), 1u);
    // The two tags come from link2's list {0, 1}.
    EXPECT_EQ(navcore::block_link_tag_count(named_link->head), 2u);
    EXPECT_STREQ(navcore::block_link_text(*block, links[0][0]), "Main Street");
    EXPECT_EQ(named_link->lang_id, tables_.global_obj_id(navcore::make_lang_id(0, db_)));
    // Page index 50 and offset 12 are the values hier_value was given.
    EXPECT_EQ(navcore::obj_id_page_index(named_link->hier_obj_id), 50u);
    EXPECT_EQ(navcore::obj_id_offset(named_link->hier_obj_id), 12u);
    EXPECT_EQ(navcore::block_link_tags(*block, links[0][0])[1],
              tables_.global_hier_tag_id(navcore::make_hier_tag_id(1, db_)));

    ASSERT_EQ(links[1].size(), 1u);  // a link without a name
    const auto* bare = block->record<Map_block_hier_link>(links[1][0]);
    EXPECT_EQ(navcore::block_link_name_type(bare->head), 0u);
    EXPECT_EQ(bare->text, 0u);
    EXPECT_EQ(bare->lang_id, 0u);
    EXPECT_EQ(bare->nameclass_id, 0u);

    ASSERT_EQ(links[2].size(), 1u);
    EXPECT_EQ(links[2][0], links[0][0]);  // same attribute, same link: one record
    ASSERT_EQ(links[3].size(), 1u);
    EXPECT_NE(links[3][0], links[0][0]);  // other tag count: its own record, the same name
    // The two records share one copy of the name text.
    EXPECT_EQ(block->record<Map_block_hier_link>(links[3][0])->text, named_link->text);
    EXPECT_EQ(navcore::block_link_tag_count(block->record<Map_block_hier_link>(links[3][0])->head), 1u);
}

TEST_F(MapBlockCache, ALayerIndexKeepsItsLowTwelveBits) {
    // Adds 4096 layers to another db; with the four from SetUp, the next layer gets integral id
    // 4100.
    for (std::uint32_t i = 4; i < 4100; ++i)
        tables_.add_layer(99, i, "other" + std::to_string(i), 0);
    const Obj_id layer = tables_.add_layer(db_, 5, "layer4100", 0);
    ASSERT_EQ(navcore::obj_id_integral(layer), 4100u);
    const Page_id page = page_of({{5, {plain_path({{{10, 10}}})}}});
    Map_block_handle block(cache_, page);
    ASSERT_NE(block->paths, 0u);
    // 4100 is 0x1004, so its low twelve bits give 4.
    EXPECT_EQ(navcore::block_path_layer_index(block->record<Map_block_path>(block->paths)->header), 4u);
}

}  // namespace

// ---- arenas and regions --------------------------------------------------------------

namespace {

using navcore::Map_block_arena;
using navcore::Map_block_memory_region;

constexpr std::uint32_t mib = 1u << 20;

TEST(MapBlockMemory, ARegionThatOutgrowsItsArenaMovesWholeAndKeepsItsOffsets) {
    Map_block_cache cache;
    Map_block_memory_region filler(cache);
    // The filler takes 10 MiB of an arena and then releases it, so the next region is placed in
    // the same arena with little room left.
    filler.allocate(10 * mib, 8, 0, "filler");
    filler.release_arena();

    Map_block_memory_region region(cache);
    const Region_offset first = region.allocate(4 * mib, 8, 0, "path");
    // Filling the first allocation shows whether its bytes survive the move.
    std::memset(region.address(first), 0x5a, 4 * mib);
    const Map_block_arena* full = region.arena();
    EXPECT_EQ(full, filler.arena());

    testing_support::Captured_log log;
    // 10 MiB plus 8 MiB does not fit where 10 plus 4 did, so the region moves to a second arena,
    // and the failure is logged once.
    const Region_offset second = region.allocate(4 * mib, 8, 0, "path");
    EXPECT_NE(region.arena(), full);
    EXPECT_EQ(cache.arena_count(), 2u);
    EXPECT_EQ(region.address(first)[0], 0x5a);
    EXPECT_EQ(region.address(first)[4 * mib - 1], 0x5a);
    // Offsets are relative to the region, so the first stays valid and the second follows it
    // directly.
    EXPECT_EQ(second, first + 4 * mib);
    EXPECT_EQ(log.count(printf_to_string("Map_block_memory_region::allocate(%d, 8, 0, path): arena %08x could not "
                                         "allocate the required amount of storage",
                                         int(4 * mib), unsigned(reinterpret_cast<std::uintptr_t>(full)))),
              1);
}

TEST(MapBlockMemory, AnAllocationAboveSixteenMebibytesGetsAnArenaOfItsOwnSize) {
    Map_block_cache cache;
    Map_block_memory_region region(cache);
    // 20 MiB + 1 is above the sixteen mebibytes in the test's name, so the region gets an arena
    // sized to it.
    region.allocate(20 * mib + 1, 4, 0, "");
    const Map_block_arena* arena = region.arena();
    const std::size_t reserved = std::size_t(arena->reserved_finish() - arena->reserved_start());
    EXPECT_EQ(reserved % Map_block_arena::allocation_granularity, 0u);
    // The reservation covers the request plus the region header, rounded up to a whole number of
    // allocation_granularity units, and is never a full unit more.
    EXPECT_GE(reserved, 20 * mib + 1 + Map_block_memory_region::header_bytes);
    EXPECT_LT(reserved, 20 * mib + 1 + Map_block_arena::allocation_granularity + Map_block_memory_region::header_bytes);
}

TEST(MapBlockMemory, AUsedUpArenaGivesItsReservationBackWhenItsLastRegionDies) {
    Map_block_cache cache;
    const Map_block_arena* arena;
    {
        Map_block_memory_region region(cache);
        // Asking for min_reservation less the header fills the arena exactly, so its committed
        // pages add up to min_reservation.
        region.allocate(std::uint32_t(Map_block_arena::min_reservation - Map_block_memory_region::header_bytes), 4,
                        0, "");
        region.release_arena();
        arena = region.arena();
        EXPECT_NE(arena->reserved_start(), nullptr);
        EXPECT_EQ(arena->committed_pages() * arena->page_size(), Map_block_arena::min_reservation);
    }
    // With no room left and no region alive, the arena gives back its reservation and keeps
    // nothing committed.
    EXPECT_EQ(arena->reserved_start(), nullptr);
    EXPECT_EQ(arena->committed_pages(), 0u);

    Map_block_memory_region next(cache);
    next.allocate(64, 4, 0, "");
    // The used-up arena is not reused: the next region gets a second arena.
    EXPECT_NE(next.arena(), arena);
    EXPECT_EQ(cache.arena_count(), 2u);
}

TEST(MapBlockMemory, ADeadRegionDecommitsItsPagesButAnArenaWithRoomStays) {
    Map_block_cache cache;
    const std::uint32_t allocated = navcore::currently_allocated();
    const Map_block_arena* arena;
    {
        Map_block_memory_region region(cache);
        // Three pages of 4096 bytes.
        region.allocate(3 * 4096, 4, 0, "");
        region.release_arena();
        arena = region.arena();
        EXPECT_GT(navcore::currently_allocated(), allocated);
    }
    // The dead region's pages are decommitted, so the allocation count returns to where it began,
    // while the reservation stays for later regions.
    EXPECT_EQ(navcore::currently_allocated(), allocated);
    EXPECT_EQ(arena->committed_pages(), 0u);
    EXPECT_NE(arena->reserved_start(), nullptr);
}

}  // namespace

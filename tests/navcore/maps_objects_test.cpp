// Decoded map objects and their caches over real store files: the ring test
// on its half-open edges, lengths, string attributes, hierarchy records with
// their cache charge, reference points, item boxes, and the object caches.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "hier_record_writer.h"
#include "maps_test_support.h"
#include "navcore_exceptions.h"
#include "navcore_geodesy.h"
#include "navcore_log_capture.h"
#include "navcore_map_obj_cache.h"
#include "navcore_strings.h"
#include "record_pages.h"

namespace {

using map_writer::Block_params;
using map_writer::Bytes;
using map_writer::Hier_record;
using navcore::Map_hier_name;
using navcore::Map_hier_obj;
using navcore::Map_obj_cache;
using navcore::Map_path;
using navcore::Map_path_seg;
using navcore::Obj_id;
using navcore::Page_id;
using navcore::Point;
using navcore::Rect;

// ---- rings -----------------------------------------------------------------------------

Map_path_seg ring(std::uint32_t kind, std::vector<Point> points) {
    // Builds a segment of the given kind. Kinds 3 and 1 are rings that can enclose a point; kind 2
    // is used as an open line.
    Map_path_seg seg;
    seg.kind = kind;
    seg.points = std::move(points);
    return seg;
}

// The same four corners in reverse order.
const std::vector<Point> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
const std::vector<Point> square_clockwise = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
// Vertices on the axes, so points level with the left and right vertices test the rule for a
// vertex lying between two counted edges.
const std::vector<Point> diamond = {{0, -10}, {10, 0}, {0, 10}, {-10, 0}};

TEST(MapPathSeg, EnclosesByWindingOnHalfOpenEdges) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        Point p;
        bool inside;
    };
    // Kind 3 and kind 1 are checked against the same expectations, so the answer depends only on
    // the points.
    const std::vector<Case> cases = {
        {"centre", square, {5, 5}, true},
        {"right of the ring", square, {15, 5}, false},
        {"clockwise centre", square_clockwise, {5, 5}, true},
        {"clockwise outside", square_clockwise, {-1, 5}, false},
        // A horizontal edge counts for nothing; the side edges decide: the
        // lower edge and the left edge are inside, the upper and right ones not.
        {"on the lower edge", square, {5, 0}, true},
        {"on the upper edge", square, {5, 10}, false},
        {"on the left edge", square, {0, 5}, true},
        {"on the right edge", square, {10, 5}, false},
        {"clockwise, on the lower edge", square_clockwise, {5, 0}, true},
        {"clockwise, on the upper edge", square_clockwise, {5, 10}, false},
        // Level with a vertex the ring passes through: only one of its two
        // edges counts, so the point is counted once, not twice or never.
        {"level with the right vertex", diamond, {5, 0}, true},
        {"level with the left vertex", diamond, {-5, 0}, true},
        {"level with a vertex, outside", diamond, {15, 0}, false},
        // A vertex itself lies on both its edges' lines (c = 0): neither counts.
        {"the top vertex", diamond, {0, 10}, false},
        {"the bottom vertex", diamond, {0, -10}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ring(3, c.points).encloses(c.p), c.inside) << c.what;
        EXPECT_EQ(ring(1, c.points).encloses(c.p), c.inside) << c.what << " (inner ring)";
    }
}

TEST(MapPathSeg, OnlyWellFormedRingsEncloseAndBadOnesAreLogged) {
    testing_support::Captured_log log;
    // Kinds 0 and 2 never enclose anything and log nothing.
    EXPECT_FALSE(ring(0, square).encloses({5, 5}));
    EXPECT_FALSE(ring(2, square).encloses({5, 5}));
    EXPECT_EQ(log.lines().size(), 0u);

    // With fewer than 3 points the result is false, and one line is logged.
    EXPECT_FALSE(ring(3, {{0, 0}, {10, 0}}).encloses({5, 0}));
    EXPECT_EQ(log.count("Map_path_seg::encloses(): polygon has less than 3 points"), 1);

    // Repeating the first vertex at the end closes the ring explicitly, which is rejected and
    // logged.
    std::vector<Point> repeated = square;
    repeated.push_back({0, 0});
    EXPECT_FALSE(ring(3, repeated).encloses({5, 5}));
    EXPECT_EQ(log.count("Map_path_seg::encloses(): polygon first/last vertexes are equal"), 1);
}

TEST(MapPathSeg, LengthFollowsThePointsAndLeavesOutTheClosingEdge) {
    using navcore::Map_global_csys;
    // Kind 3 here, yet the sum covers only the two listed edges; the edge from (100000, 100000)
    // back to the origin is not added.
    const Map_path_seg closed = ring(3, {{0, 0}, {100000, 0}, {100000, 100000}});
    const double expected = Map_global_csys::world_distance({0, 0}, {100000, 0}) +
                            Map_global_csys::world_distance({100000, 0}, {100000, 100000});
    EXPECT_DOUBLE_EQ(closed.length(), expected);
    EXPECT_GT(expected, 0.0);
    // A single point has no edge, and asking for its length fails an assertion.
    EXPECT_THROW(ring(2, {{0, 0}}).length(), navcore::E_assertion_failed);
}

// ---- nearest points and distances ----------------------------------------------------------

Map_path path_of(std::vector<Map_path_seg> segments) {
    Map_path path;
    path.segments = std::move(segments);
    return path;
}

TEST(MapPath, TheNearestPointLiesOnAnEdgeAndRingsCloseTheirBorder) {
    struct Case {
        const char* what;
        Map_path_seg seg;
        Point p;
        std::uint64_t squared;
        Point nearest;
    };
    // Squared distances are in world units. From (14,3) past the end at (10,0): 16 + 9 = 25. For
    // kind 3, the closing edge gives (0,5) at 9. As a kind 2 line the same points have no closing
    // edge, so (0,0) is nearest at 9 + 25 = 34. A point inside a ring is measured to the border:
    // (5,2) to (5,0) gives 4.
    const std::vector<Case> cases = {
        {"inside an edge", ring(2, {{0, 0}, {10, 0}}), {4, 3}, 9, {4, 0}},
        {"past the end", ring(2, {{0, 0}, {10, 0}}), {14, 3}, 25, {10, 0}},
        {"a single point", ring(2, {{7, 7}}), {4, 3}, 25, {7, 7}},
        {"a ring's closing edge", ring(3, square), {-3, 5}, 9, {0, 5}},
        {"the same points as a line", ring(2, square), {-3, 5}, 34, {0, 0}},
        {"inside a ring: its border", ring(3, square), {5, 2}, 4, {5, 0}},
    };
    for (const Case& c : cases) {
        // Preset to (-1,-1) so that an output never written shows up.
        Point nearest{-1, -1};
        EXPECT_EQ(path_of({c.seg}).nearest_point(c.p, &nearest), c.squared) << c.what;
        EXPECT_EQ(nearest.x, c.nearest.x) << c.what;
        EXPECT_EQ(nearest.y, c.nearest.y) << c.what;
    }
    // An empty path returns the largest uint64 value, and the nearest point may be omitted.
    EXPECT_EQ(path_of({}).nearest_point({0, 0}), ~std::uint64_t(0));
}

TEST(MapPath, DistanceInMetresFromAGeographicPoint) {
    using navcore::Map_global_csys;
    const Point origin{1 << 28, 1 << 27};
    const Map_path line = path_of({ring(2, {{origin.x, origin.y - 500}, {origin.x, origin.y + 500}})});
    const std::vector<std::int32_t> offsets = {0, 300, -4000, 20000};
    for (std::int32_t east : offsets) {
        double lon, lat;
        Map_global_csys::world_to_lon_lat(origin.x + east, origin.y, lon, lat);
        const double expected = Map_global_csys::world_distance({origin.x + east, origin.y}, {origin.x, origin.y});
        // Checks the geographic input against the world distance to within 0.05 metres. Offset 0
        // expects zero.
        EXPECT_NEAR(line.distance_meters(lon, lat), expected, 0.05) << east;
    }
    // An empty path is infinitely far away.
    EXPECT_EQ(path_of({}).distance_meters(0.1, 0.1), std::numeric_limits<double>::infinity());
}

// ---- string attributes -----------------------------------------------------------------

navcore::Map_string_attr attr(std::uint32_t type, std::string text, std::uint32_t start, std::uint32_t finish) {
    navcore::Map_string_attr a;
    a.type = type;
    a.text = std::move(text);
    a.item_range_start = start;
    a.item_range_finish = finish;
    return a;
}

TEST(MapHierObj, StringAttributesMatchTypeAndHalfOpenItemRange) {
    Map_hier_obj object;
    // Ranges are half-open [start, finish). The two type-4 texts "101000" cover items 2 to 4 and 7
    // to 8; "101001" has the empty range [0,0).
    object.attrs = {attr(4, "101000", 2, 5), attr(5, "cladr", 0, 0), attr(4, "101001", 0, 0),
                    attr(4, "101000", 7, 9)};
    // Index -1 matches the first type-4 attribute whatever its range. Indices 1 and 5 fall outside
    // every non-empty range, and the empty range [0,0) matches no index.
    const std::vector<std::pair<std::int32_t, bool>> indices = {{-1, true}, {1, false}, {2, true},
                                                                {4, true},  {5, false}, {8, true}};
    for (const auto& index : indices) {
        std::string text = "unchanged";
        // On a miss the text is left untouched.
        EXPECT_EQ(object.string_attr(4, text, index.first), index.second) << index.first;
        EXPECT_EQ(text, index.second ? "101000" : "unchanged") << index.first;
    }
    EXPECT_EQ(object.string_attr_or_empty(6), "");
    EXPECT_EQ(object.string_attr_or_empty(5), "cladr");
    // The vector keeps every type-4 text in stored order, including the duplicate and the one with
    // an empty range; the set keeps each text once.
    EXPECT_EQ(object.string_attr_vector(4), (std::vector<std::string>{"101000", "101001", "101000"}));
    EXPECT_EQ(object.string_attr_set_copy(4), (std::set<std::string>{"101000", "101001"}));

    testing_support::Captured_log log;
    std::vector<std::string> texts{"stale"};
    // Replaces "stale". Index 3 falls only in [2,5), and a debug line is logged for the query and
    // for each matching attribute.
    EXPECT_TRUE(object.string_attrs(4, texts, 3));
    EXPECT_EQ(texts, std::vector<std::string>{"101000"});
    EXPECT_EQ(log.count("Map_hier_obj::string_attrs(): type 4, index 3"), 1);
    EXPECT_EQ(log.count("Map_hier_obj::string_attrs():   attr 101000: [2, 5)"), 1);
    std::set<std::string> set{"stale"};
    // A miss returns false but still empties the output set.
    EXPECT_FALSE(object.string_attr_set(6, set));
    EXPECT_TRUE(set.empty());
}

// ---- decoded objects through the caches -------------------------------------------------

const Block_params params{0, 0, 640, 640, 1, 0, 0};

class MapObjects : public maps_test::Map_store_test {
protected:
    // The base fixture opens the store first; then this fixture's three object caches are
    // installed.
    void SetUp() override {
        Map_store_test::SetUp();
        navcore::Env_update update(true);
        update->map_path_cache = &paths_;
        update->hier_obj_cache = &objects_;
        update->hier_name_cache = &names_;
    }
    void TearDown() override {
        {
            navcore::Env_update update(true);
            update->map_path_cache = nullptr;
            update->hier_obj_cache = nullptr;
            update->hier_name_cache = nullptr;
        }
        Map_store_test::TearDown();
    }

    // Path ids of records stored in one block page, item 0.
    std::vector<Obj_id> store_paths(const std::vector<map_writer::Path_record>& records) {
        // All records go into one block page under item 0. Each id uses the offset add_record
        // returned, with layer 0.
        map_writer::Map_block_assembler block(page_size, params);
        block.begin_item(0);
        std::vector<std::uint32_t> offsets;
        for (const auto& record : records)
            offsets.push_back(block.add_record(map_writer::encode_path_record(record)));
        const Page_id page = store(block).front();
        std::vector<Obj_id> ids;
        for (std::uint32_t offset : offsets)
            ids.push_back(navcore::make_path_id(page, offset, 0));
        return ids;
    }
    std::vector<Obj_id> store_objects(const std::vector<Hier_record>& records) {
        // Records may span several pages. Each position holds a page index within the stream,
        // which is mapped to the stored page id after the transaction commits.
        map_writer::Record_stream stream(page_size);
        std::vector<map_writer::Record_pos> positions;
        for (const Hier_record& record : records)
            positions.push_back(stream.append(map_writer::encode_hier_record(record)));
        navcore::Store2_pager::Txn_scope txn(pager_);
        const std::vector<Page_id> pages = map_writer::store_record_stream(pager_, db_, stream, 0);
        EXPECT_TRUE(txn.commit());
        std::vector<Obj_id> ids;
        for (const auto& pos : positions)
            ids.push_back(navcore::make_hier_obj_id(pages[pos.page], pos.offset));
        return ids;
    }

    Map_obj_cache<Map_path> paths_;
    Map_obj_cache<Map_hier_obj> objects_;
    Map_obj_cache<Map_hier_name> names_;
};

map_writer::Path_record path_with(Rect box, std::vector<map_writer::Attribute> attributes = {}) {
    // The caller's attributes come first, then a type-1 box attribute and one kind-2 segment from
    // the box's top-left corner to its bottom-right corner.
    map_writer::Path_record record;
    record.attributes = std::move(attributes);
    record.attributes.push_back(map_writer::inline_attribute(1, map_writer::rect_value(params, box)));
    record.segments.push_back(map_writer::segment_of(params, 2, {{box.left, box.top}, {box.right, box.bottom}}));
    return record;
}

map_writer::Attribute point_attr(Point p) {
    // Type-5 attribute carrying a single point.
    return map_writer::inline_attribute(5, map_writer::point_value(params, p));
}

TEST_F(MapObjects, APathIsDecodedOnceAndEveryGetReturnsTheSameObject) {
    const std::vector<Obj_id> ids = store_paths({path_with({10, 20, 30, 40})});
    const Map_path* first = navcore::get_map_path(ids[0]);
    const Map_path* second = navcore::get_map_path(ids[0]);
    EXPECT_EQ(first, second);
    EXPECT_EQ(paths_.item_count(), 1u);
    EXPECT_EQ(first->bbox, (Rect{10, 20, 30, 40}));
    EXPECT_TRUE(first->valid_fields & Map_path::field_bbox);
    // The cache charges 4 bytes on top of the object's own size.
    EXPECT_EQ(paths_.size_bytes(), 4 + first->size_bytes());
}

TEST_F(MapObjects, AnIdOfAnotherTypeStopsAtTheTypeAssertionAndCachesNothing) {
    const Obj_id object = navcore::make_hier_obj_id(navcore::Page_id(db_ << 24 | 9), 4);
    // The type is checked before any lookup, so each wrong-type id throws and no cache gains an
    // item.
    EXPECT_THROW(navcore::get_map_path(object), navcore::E_assertion_failed);
    EXPECT_THROW(navcore::get_map_hier_name(object), navcore::E_assertion_failed);
    const Obj_id path = navcore::make_path_id(navcore::Page_id(db_ << 24 | 9), 4, 0);
    EXPECT_THROW(navcore::get_map_hier_obj(path), navcore::E_assertion_failed);
    EXPECT_EQ(paths_.item_count() + objects_.item_count() + names_.item_count(), 0u);
}

TEST_F(MapObjects, AStoreErrorWhileBuildingLeavesNoItemAndTheNextGetTriesAgain) {
    // Page 500 was never stored, so building the path fails with a store error.
    const Obj_id missing = navcore::make_path_id(navcore::Page_id(db_ << 24 | 500), 0, 0);
    EXPECT_THROW(navcore::get_map_path(missing), navcore::E_base_mixin);
    // The failed build leaves nothing cached, so the next get reads the store again and throws
    // again.
    EXPECT_EQ(paths_.item_count(), 0u);
    EXPECT_THROW(navcore::get_map_path(missing), navcore::E_base_mixin);
}

TEST_F(MapObjects, AHierarchyNameNeverPutIsEmptyAndAPutNeverDestroysWhatReadersHold) {
    const Obj_id id = navcore::make_hier_name_id(navcore::Page_id(db_ << 24 | 9), 12);
    // A name never put is still returned: an empty object carrying the id, and it is cached.
    const Map_hier_name* empty = navcore::get_map_hier_name(id);
    EXPECT_EQ(empty->id, id);
    EXPECT_TRUE(empty->text.empty());
    EXPECT_EQ(navcore::get_map_hier_name(id), empty);

    Map_hier_name filled(id);
    filled.text = "Moscow";
    // The put replaces the cached item for later gets, while the earlier pointer stays valid.
    const Map_hier_name* put = names_.put(filled);
    EXPECT_EQ(navcore::get_map_hier_name(id), put);
    EXPECT_EQ(put->text, "Moscow");
    // A reader that took the empty name before the put still reads it whole.
    EXPECT_EQ(empty->id, id);
    EXPECT_TRUE(empty->text.empty());
    EXPECT_EQ(names_.item_count(), 1u);
}

TEST_F(MapObjects, EveryTwoHundredFiftySixthNewItemLogsTheCacheTotals) {
    testing_support::Captured_log log;
    // 511 distinct new names cross the 256 mark once, giving exactly one statistics line.
    for (std::uint32_t i = 0; i < 511; ++i)
        navcore::get_map_hier_name(navcore::make_hier_name_id(navcore::Page_id(db_ << 24 | 9), i));
    std::vector<std::string> stats;
    for (const std::string& l : log.lines())
        if (l.find("_cache::get(): new item") != std::string::npos)
            stats.push_back(l);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_NE(stats[0].find("Map_hier_name_cache::get(): new item; total 256 items occupying"), std::string::npos)
        << stats[0];
    // The 512th new item logs the totals again.
    navcore::get_map_hier_name(navcore::make_hier_name_id(navcore::Page_id(db_ << 24 | 9), 511));
    EXPECT_EQ(log.count("total 512 items"), 1);
}

TEST_F(MapObjects, ADamagedPathKeepsTheMembersDecodedBeforeTheDamage) {
    // A box whose right edge lies past the 32-bit world.
    const Bytes bad_box = {0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x0F, 0x00};
    map_writer::Path_record record;
    record.attributes = {point_attr({5, 6}), map_writer::inline_attribute(1, bad_box)};
    record.segments.push_back(map_writer::segment_of(params, 2, {{10, 20}, {30, 40}}));
    testing_support::Captured_log log;
    // Decoding stops at the damaged box. The point attribute before it is kept, while the segment
    // after it is never read.
    const Map_path* path = navcore::get_map_path(store_paths({record})[0]);
    EXPECT_EQ(path->valid_fields, Map_path::field_attr_point);
    EXPECT_EQ(path->attr_point.x, 5);
    EXPECT_TRUE(path->segments.empty());
    EXPECT_GE(log.count("packed map abort at"), 1);
    // The partial object is cached, so a second get returns the same pointer.
    EXPECT_EQ(navcore::get_map_path(path->id), path);
}

TEST_F(MapObjects, AHierarchyRecordDecodesWithItsCacheCharge) {
    const std::vector<Obj_id> paths = store_paths({path_with({10, 10, 20, 20})});
    Hier_record record;
    record.value = 7;
    record.point = {100, 200};
    record.box = {50, 150, 300, 400};
    record.paths = paths;
    record.names = {{4, 0, -1, -1, 0, 0, "zip"}, {2, 0, 0, 1, 1, 2, "Street"}};
    record.tags = {3, 4};
    record.items = {{"12a", -1, false, {paths[0]}}};
    // The empty record lets the base charge be read separately.
    const std::vector<Obj_id> ids = store_objects({record, Hier_record{}});

    const Map_hier_obj* object = navcore::get_map_hier_obj(ids[0]);
    EXPECT_EQ(object->value, 7u);
    EXPECT_EQ(object->bbox, (Rect{50, 150, 300, 400}));
    EXPECT_EQ(object->path_ids, paths);
    ASSERT_EQ(object->attrs.size(), 2u);
    EXPECT_EQ(object->attrs[1].text, "Street");
    // The second name's range decodes as [1,3).
    EXPECT_EQ(object->attrs[1].item_range_start, 1u);
    EXPECT_EQ(object->attrs[1].item_range_finish, 3u);
    EXPECT_EQ(object->tags, (std::vector<std::uint32_t>{3, 4}));
    ASSERT_EQ(object->items.size(), 1u);
    EXPECT_EQ(object->items[0].text, "12a");
    // 136 for an empty record (as ids[1] shows), plus 8 per path id, 56 per string attribute, 4
    // per tag, and 3 and 6 more bytes: 136 + 8 + 112 + 8 + 9 = 273.
    EXPECT_EQ(object->memory_size, 136u + 8 * 1 + 56 * 2 + 4 * 2 + 3 + 6);
    EXPECT_EQ(objects_.size_bytes(), 4 + object->memory_size);

    const Map_hier_obj* empty = navcore::get_map_hier_obj(ids[1]);
    EXPECT_EQ(empty->memory_size, 136u);
    // With nothing stored, the box decodes as all zeros.
    EXPECT_EQ(empty->bbox, (Rect{0, 0, 0, 0}));
}

TEST_F(MapObjects, TheReferencePointIsTheSharedPathPointOnlyInsideTheBox) {
    const std::vector<Obj_id> paths = store_paths({path_with({10, 10, 20, 20}, {point_attr({15, 15})}),
                                                    path_with({30, 30, 40, 40}, {point_attr({15, 15})}),
                                                    path_with({30, 30, 40, 40}, {point_attr({16, 15})}),
                                                    path_with({30, 30, 40, 40})});
    struct Case {
        const char* what;
        std::vector<Obj_id> paths;
        Rect box;
        Point expected;
    };
    const Point own{12, 13};
    // The own point is replaced only when every path has a point attribute, all the points are
    // equal, and the point lies inside the box. The box 0 to 14 excludes x = 15, and a path
    // without a point vetoes it whether it comes first or second.
    const std::vector<Case> cases = {
        {"no paths", {}, {0, 0, 100, 100}, own},
        {"one common point inside", {paths[0], paths[1]}, {0, 0, 100, 100}, {15, 15}},
        {"common point outside the box", {paths[0], paths[1]}, {0, 0, 14, 100}, own},
        {"different points", {paths[0], paths[2]}, {0, 0, 100, 100}, own},
        {"a path without a point", {paths[0], paths[3]}, {0, 0, 100, 100}, own},
        {"first path without a point", {paths[3], paths[0]}, {0, 0, 100, 100}, own},
    };
    std::vector<Hier_record> records;
    for (const Case& c : cases) {
        Hier_record record;
        record.point = own;
        record.box = c.box;
        record.paths = c.paths;
        records.push_back(record);
    }
    const std::vector<Obj_id> ids = store_objects(records);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Point p = navcore::get_map_hier_obj(ids[i])->ref_point();
        EXPECT_EQ(p.x, cases[i].expected.x) << cases[i].what;
        EXPECT_EQ(p.y, cases[i].expected.y) << cases[i].what;
    }
}

TEST_F(MapObjects, AnItemBoxIsTheUnionOfItsPathsOrItsParentsBox) {
    const std::vector<Obj_id> paths = store_paths({path_with({10, 10, 20, 20}), path_with({30, 5, 40, 15})});
    Hier_record record;
    record.point = {0, 0};
    record.box = {-50, -60, 70, 80};
    // Null ids among an item's paths are skipped; an item with only null ids has no valid paths.
    record.items = {{"1", -1, false, {paths[0], navcore::null_obj_id, paths[1]}},
                    {"2", -1, false, {navcore::null_obj_id}}};
    const std::vector<Obj_id> ids = store_objects({record});
    const Map_hier_obj* object = navcore::get_map_hier_obj(ids[0]);
    ASSERT_EQ(object->items.size(), 2u);
    // The union of (10,10,20,20) and (30,5,40,15) is left 10, top 5, right 40, bottom 20, and its
    // centre x is (10 + 40) / 2 = 25.
    EXPECT_EQ(object->items[0].bbox(), (Rect{10, 5, 40, 20}));
    EXPECT_EQ(object->items[0].center().x, 25);

    testing_support::Captured_log log;
    // Falls back to the parent's box and logs it, giving centre x (-50 + 70) / 2 = 10.
    EXPECT_EQ(object->items[1].bbox(), (Rect{-50, -60, 70, 80}));
    EXPECT_EQ(log.count("Map_hier_obj_item::bbox(): no valid path_ids; using parent bbox"), 1);
    EXPECT_EQ(object->items[1].center().x, 10);
}

}  // namespace

// The current street around a point over a map database written by the map
// writer: roads whose parent hierarchy object has a name to show, nearest
// first; unnamed, parentless and non-road paths are passed over; equal
// distances keep the order found; and the name chosen for a hierarchy object
// by language and name class.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "dataset_record_writer.h"
#include "hier_record_writer.h"
#include "map_block_assembler.h"
#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_geodesy.h"
#include "navcore_global_dataset.h"
#include "navcore_map_obj_cache.h"
#include "navcore_name_select.h"
#include "navcore_path_queries.h"
#include "navcore_rt_ext.h"
#include "navcore_store_pager.h"
#include "record_pages.h"
#include "temp_dir.h"
#include "tree_loader.h"

namespace {

using namespace navcore;
using map_writer::Bytes;
using map_writer::Hier_name;

constexpr std::uint32_t page_size = 8192;  // a search-tree node needs 8192
constexpr std::uint32_t lang_en = 0, lang_ru = 1, lang_de = 2;
constexpr std::int32_t class_street = 0, class_avenue = 1;  // dataset-wide classes 0 and 1
constexpr std::uint32_t residential = 0, primary = 1, water = 2;

// The query point in world units; paths lie east of it at these offsets.
const Point center{1 << 28, 1 << 27};

void append_u32(Bytes& bytes, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(std::uint8_t(v >> (8 * i)));
}

struct Road {
    std::uint32_t layer;
    std::int32_t east;          // units east of the centre, a north-south line of 200 units through it
    int primary_parent = -1;    // index of the hierarchy object, -1 none
    int second_parent = -1;
};

class Current_street_test : public ::testing::Test {
protected:
    // Hierarchy objects, by index.
    enum { oak, elm, birch, lime, unnamed, empty_text, lake, object_count };

    // The Env_update sits in its own block, so it is gone before the transaction below begins; it
    // installs the pager, dataset and the three object caches that the writes and later queries
    // reach through the environment.
    void SetUp() override {
        {
            Env_update update(true);
            update->pager = &pager_;
            update->gds = &gds_;
            update->dataset_tables = &gds_.tables();
            update->map_path_cache = &paths_;
            update->hier_obj_cache = &objects_;
            update->hier_name_cache = &names_;
        }
        // Records streams and map blocks below are built with the same page_size, so their pages
        // match the database's pages; db_ names this database in every later write and query.
        db_ = pager_.create_db(dir_.file("streets.db"), page_size);
        // Metadata and hierarchy objects go into one transaction; the roads come later in a second
        // one from write_roads, after each test chooses them.
        Store2_pager::Txn_scope txn(pager_);
        write_metadata();
        write_objects();
        ASSERT_TRUE(txn.commit());
    }
    // Each pointer set in SetUp is cleared here, because the fixture members it points to are
    // destroyed once the test ends.
    void TearDown() override {
        Env_update update(true);
        update->pager = nullptr;
        update->gds = nullptr;
        update->dataset_tables = nullptr;
        update->map_path_cache = nullptr;
        update->hier_obj_cache = nullptr;
        update->hier_name_cache = nullptr;
    }

    void write_metadata() {
        map_writer::Dataset_metadata m;
        m.languages = {{lang_en, "en_US"}, {lang_ru, "ru_RU"}, {lang_de, "de_DE"}};
        // Residential and primary carry 2 with names that differ in case, water carries 1; the
        // first test expects paths in the water layer to be passed over though they are named and
        // nearest.
        m.layers = {{residential, 2, "road:residential"}, {primary, 2, "Road:Primary"}, {water, 1, "water"}};
        // Class 0 has English forms whose second entry, "St.", is the brief prefix shown as "St.
        // Oak" in the last test; class 1 has no forms, so Birch is shown bare.
        m.name_classes = {{0, "street", {{lang_en, {"Street", "St.", "", "", ""}}}}, {1, "avenue", {}}};
        map_writer::Record_stream stream(page_size);
        stream.append(map_writer::encode_dataset_metadata(m));
        // The metadata record goes to the pager's default metadata page index rather than page 0,
        // which the hierarchy objects use.
        map_writer::store_record_stream(pager_, db_, stream, Store2_pager::default_metadata_record_page_index);
    }

    // A language or class of -1 makes an entry with neither, as Elm's name is written.
    static Hier_name name(std::int32_t language, std::int32_t name_class, const std::string& text) {
        Hier_name n;
        n.language = language;
        n.name_class = name_class;
        n.text = text;
        return n;
    }

    // One hierarchy record per enum value, in enum order, so names[i] and objects_ids_[i] both
    // belong to enum value i; unnamed gets no names and empty_text one name with empty text.
    void write_objects() {
        std::vector<std::vector<Hier_name>> names(object_count);
        // The Russian entry comes first, so an English lookup has to pass over it to reach "Oak".
        names[oak] = {name(lang_ru, class_street, "Dub"), name(lang_en, class_street, "Oak")};
        names[elm] = {name(-1, -1, "Elm Road")};
        names[birch] = {name(lang_ru, class_avenue, "Birch")};
        // Two German entries: a language with no entry of its own gets the last one, "Lindenweg".
        names[lime] = {name(lang_de, class_street, "Linde"), name(lang_de, class_street, "Lindenweg")};
        names[empty_text] = {name(lang_en, class_street, "")};
        names[lake] = {name(lang_en, class_street, "Lake")};
        map_writer::Record_stream stream(page_size);
        std::vector<map_writer::Record_pos> positions;
        for (const auto& object_names : names) {
            map_writer::Hier_record record;
            record.names = object_names;
            positions.push_back(stream.append(map_writer::encode_hier_record(record)));
        }
        // The returned pages are in stream order, so pos.page indexes them directly.
        const std::vector<Page_id> pages = map_writer::store_record_stream(pager_, db_, stream, 0);
        for (const auto& pos : positions)
            objects_ids_.push_back(make_hier_obj_id(pages[pos.page], pos.offset));
    }

    // One map block page of the roads, one item per layer in layer order, and
    // the index over it; then the database is registered.
    void write_roads(const std::vector<Road>& roads) {
        // The block is 80000 units square, centred on the query point, and holds every test path.
        const map_writer::Block_params params{center.x - 40000, center.y - 40000, center.x + 40000,
                                              center.y + 40000, 1, 0, 0};
        map_writer::Map_block_assembler block(page_size, params);
        std::vector<std::uint32_t> layers;
        std::vector<std::pair<std::size_t, std::uint32_t>> placed;  // road, offset
        // Items follow this fixed layer order whatever the order of roads, and a layer gets an
        // item only if some road uses it; the equal-distance test relies on residential paths
        // being found before primary ones.
        for (std::uint32_t layer : {residential, primary, water}) {
            bool begun = false;
            for (std::size_t i = 0; i < roads.size(); ++i) {
                if (roads[i].layer != layer)
                    continue;
                if (!begun) {
                    block.begin_item(layer);
                    layers.push_back(layer);
                    begun = true;
                }
                placed.push_back({i, block.add_record(map_writer::encode_path_record(record_of(params, roads[i])))});
            }
        }
        Store2_pager::Txn_scope txn(pager_);
        // Only the first page is used, so the roads given must fit in one map block page.
        const Page_id page = map_writer::store_map_block(pager_, db_, block).front();
        // road_ids_ follows the input order of roads, whatever layer order placed them in; the
        // layer is part of each id.
        road_ids_.assign(roads.size(), null_obj_id);
        for (const auto& p : placed)
            road_ids_[p.first] = make_path_id(page, p.second, roads[p.first].layer);
        map_writer::Tree_item item;
        // The index key is four doubles, x_min, x_max, y_min, y_max, covering the whole block; 32
        // bytes.
        const double key[4] = {double(params.x_min), double(params.x_max), double(params.y_min),
                               double(params.y_max)};
        item.key.resize(sizeof key);
        std::memcpy(item.key.data(), key, sizeof key);
        // Item data: the block page as an external page id (low 24 bits kept), the number of
        // items, then three words per layer in item order: the layer and two zeros.
        append_u32(item.data, Store2_pager::page_id_to_ext(make_page_id(0, page & 0xFFFFFF)));
        append_u32(item.data, block.item_count());
        for (std::uint32_t layer : layers) {
            append_u32(item.data, layer);
            append_u32(item.data, 0);
            append_u32(item.data, 0);
        }
        ASSERT_EQ(map_writer::load_tree(pager_, db_, Store2_pager::default_rtree_root_page_index, rt_rect_ext, {item}),
                  RCOK);
        // The keyword trees and the source-id map are loaded empty, so every default tree root
        // exists even though no test searches them.
        for (std::uint32_t root : {Store2_pager::default_keyword_btree_root_page_index,
                                   Store2_pager::default_parent_keyword_btree_root_page_index})
            ASSERT_EQ(map_writer::load_tree(pager_, db_, root, bt_str_ext, {}), RCOK);
        ASSERT_EQ(map_writer::load_tree(pager_, db_, Store2_pager::default_source_id_map_btree_root_page_index,
                                        bt_int64_ext, {}),
                  RCOK);
        ASSERT_TRUE(txn.commit());
        // Registration comes after the commit; en() and the candidate queries look through the
        // registered database.
        gds_.register_db(db_);
    }

    map_writer::Path_record record_of(const map_writer::Block_params& params, const Road& road) const {
        const std::vector<Point> line = {{center.x + road.east, center.y - 100}, {center.x + road.east, center.y + 100}};
        map_writer::Path_record record;
        record.cell_box = map_writer::cell_box_of(params, {line[0].x, line[0].y, line[1].x, line[1].y});
        // The primary parent is linked with 2 and the second with 1; a parent of -1 adds no
        // attribute.
        for (const auto& link : {std::make_pair(road.primary_parent, 2u), std::make_pair(road.second_parent, 1u)}) {
            if (link.first < 0)
                continue;
            const Obj_id object = objects_ids_[std::size_t(link.first)];
            record.attributes.push_back(map_writer::inline_attribute(
                3, map_writer::hier_value(link.second, 0, obj_id_page_id(object) & 0xFFFFFF,
                                          std::uint16_t(obj_id_offset(object)), {})));
        }
        record.segments.push_back(map_writer::segment_of(params, 2, line));
        return record;
    }

    std::vector<Current_street_record> candidates(Point at, Obj_id lang) {
        double lon, lat;
        Map_global_csys::world_to_lon_lat(at.x, at.y, lon, lat);
        // Only db_ is searched, within a radius of 200.0; road 7, 30000 units out, lies beyond it
        // while road 4 at 3000 does not.
        return current_street_candidates(gds_, {db_}, lon, lat, lang, 200.0);
    }
    std::vector<Obj_id> ids_of(const std::vector<Current_street_record>& records) const {
        std::vector<Obj_id> ids;
        for (const auto& r : records)
            ids.push_back(r.path_id);
        return ids;
    }
    // The language is found by locale name, so the database must be registered first.
    Obj_id en() const { return gds_.find_lang_id("en_US"); }

    // dir_ is declared before pager_, so it is built first and its path exists when the pager is
    // constructed.
    testing_support::TempDir dir_;
    Store2_pager pager_{dir_.path()};
    Global_dataset gds_;
    Map_obj_cache<Map_path> paths_;
    Map_obj_cache<Map_hier_obj> objects_;
    Map_obj_cache<Map_hier_name> names_;
    std::uint32_t db_ = 0;
    std::vector<Obj_id> objects_ids_;
    std::vector<Obj_id> road_ids_;
};

TEST_F(Current_street_test, TheNearestNamedRoadComesFirstAndUnnamedOrOtherPathsAreLeftOut) {
    write_roads({
        {residential, 50, unnamed},           // 0: nearest, but its parent has no name
        {residential, 80},                    // 1: no parent at all
        {residential, 120, empty_text},       // 2: the parent's name is an empty text
        {residential, 400, unnamed, oak},     // 3: the primary parent decides, though the second is named
        {residential, -3000, oak},            // 4
        {primary, 2000, -1, elm},             // 5: reached through its second parent only
        {water, 30, lake},                    // 6: named, nearest, not a road
        {residential, 30000, oak},            // 7: beyond 200 m
    });
    const std::vector<Current_street_record> found = candidates(center, en());
    // Road 3 is left out though its second parent is named, because its primary parent has no
    // name; road 5 comes in through its second parent alone.
    ASSERT_EQ(ids_of(found), (std::vector<Obj_id>{road_ids_[5], road_ids_[4]}));
    // Each line passes due east or west of the centre, so its distance is its offset in units
    // times the meters per unit there: 2000 units for road 5, 3000 for road 4.
    const double unit = Map_global_csys::units_to_meters_at(1, {center.x, center.y});
    EXPECT_NEAR(found[0].distance, 2000 * unit, 0.1);
    EXPECT_NEAR(found[1].distance, 3000 * unit, 0.1);
}

TEST_F(Current_street_test, EqualDistancesKeepTheOrderFound) {
    // The same line twice in two layers, and once more nearer in the later layer.
    write_roads({{residential, 1500, oak}, {primary, 1500, birch}, {primary, 900, lime}});
    const std::vector<Current_street_record> found = candidates(center, en());
    // Road 2 at 900 units comes first; roads 0 and 1 lie on the same line, and residential is
    // written and found before primary, so 0 precedes 1.
    ASSERT_EQ(ids_of(found), (std::vector<Obj_id>{road_ids_[2], road_ids_[0], road_ids_[1]}));
    EXPECT_EQ(found[1].distance, found[2].distance);
}

TEST_F(Current_street_test, NoRoadNearbyGivesNoCandidate) {
    // Road 0 is too far, road 1's parent has no name and the water path is not a road.
    write_roads({{residential, 20000, oak}, {primary, 100, unnamed}, {water, 0, lake}});
    EXPECT_TRUE(candidates(center, en()).empty());
    EXPECT_TRUE(candidates({center.x - 30000, center.y}, en()).empty()) << "nothing at all around the point";
}

TEST_F(Current_street_test, AHierarchyObjectsNameByLanguageThenClass) {
    // No roads are written here; registering is needed for find_lang_id and the name lookups.
    gds_.register_db(db_);
    const Obj_id ru = gds_.find_lang_id("ru_RU");
    // null_obj_id stands for a language no name uses, so Lime falls back to its last entry.
    const Obj_id fr = null_obj_id;
    struct Case {
        int object;
        Obj_id lang;
        bool found;
        std::string text;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {oak, en(), true, "Oak", "St. Oak"},       // the wanted language first, with its class's brief prefix
        {oak, ru, true, "Dub", "Dub"},             // no prefix in that language
        {elm, en(), true, "Elm Road", "Elm Road"},  // an entry without a language comes next
        {birch, en(), true, "Birch", "Birch"},     // only class 1: asked for when class 0 has nothing
        {lime, fr, true, "Lindenweg", "Lindenweg"},  // other languages only: the last of them
        {unnamed, en(), false, "", ""},
    };
    for (const Case& c : cases) {
        Map_string_attr entry;
        // The preset text shows that a failed lookup leaves the entry as it was.
        entry.text = "untouched";
        EXPECT_EQ(hier_obj_name_entry(objects_ids_[std::size_t(c.object)], entry, c.lang), c.found) << c.object;
        if (!c.found) {
            EXPECT_EQ(entry.text, "untouched");
            continue;
        }
        EXPECT_EQ(entry.text, c.text) << c.object;
        EXPECT_EQ(format_object_name(gds_, entry, name_brief), c.shown) << c.object;
    }
}

}  // namespace

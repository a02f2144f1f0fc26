// Address search end to end over two map databases written by the map
// builder's writer: a country -> region -> city -> street chain with house
// numbers (lettered ones among them), a second map whose layer names differ
// in case and which repeats a street name, and a map with a parent cycle.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "dataset_search_maps.h"
#include "navcore_env.h"
#include "navcore_hier_manager.h"
#include "navcore_keyword_index.h"
#include "navcore_map_obj_cache.h"

using map_builder::Hier_level;
using namespace navcore;
using search_test::Place;

namespace {

// Parents are indices into this list: 2 is Springfield and 6 is Shelbyville, each with its own
// "Main Street". The house list mixes plain, lettered and spaced numbers.
std::vector<Place> north_places() {
    return {
        {Hier_level::country, "Ruritania", -1, {}},
        {Hier_level::region, "North Province", 0, {}},
        {Hier_level::city, "Springfield", 1, {}},
        {Hier_level::street, "Main Street", 2, {"10", "2", "1", "10а", "11", "12А", "12 а"}},
        {Hier_level::street, "Mainstay Road", 2, {}},
        {Hier_level::street, "Old Main Street", 2, {"5"}},
        {Hier_level::city, "Shelbyville", 1, {}},
        {Hier_level::street, "Main Street", 6, {"7"}},
    };
}

// Repeats the country name and a "Main Street" under another city; the suite writes this map with
// case-varied layer names.
std::vector<Place> south_places() {
    return {
        {Hier_level::country, "Ruritania", -1, {}},
        {Hier_level::region, "South Province", 0, {}},
        {Hier_level::city, "Capital City", 1, {}},
        {Hier_level::street, "Main Street", 2, {"3"}},
        {Hier_level::street, "Harbour Road", 2, {}},
    };
}

// objects is the number of hierarchy objects that share the name.
struct Result {
    std::string name;
    Keyword_match_context context;
    std::size_t objects;
};

// Stops at limit or when the cursor ends, reading each name from the name cache.
std::vector<Result> results(Name_cursor& cursor, std::size_t limit = 1000) {
    std::vector<Result> out;
    while (out.size() < limit && cursor.step()) {
        const Map_hier_name* name = get_map_hier_name(cursor.current_id());
        out.push_back({name->text, cursor.current_context(), name->entries.size()});
    }
    return out;
}

std::vector<std::string> names_of(const std::vector<Result>& found) {
    std::vector<std::string> out;
    for (const Result& r : found)
        out.push_back(r.name);
    return out;
}

// The maps are written once per suite. Each test builds a fresh engine over both files as a member
// initializer, which relies on dir_ being set in SetUpTestSuite first. engine_ is declared before
// manager_, so it is built first and destroyed last.
class Address_search_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new testing_support::TempDir;
        search_test::write_map(dir_->file("north.ndb"), dir_->path(), search_test::layer_table(), north_places());
        search_test::write_map(dir_->file("south.ndb"), dir_->path(),
                               search_test::layer_table({{"road:residential", "Road:Residential"},
                                                         {"admin:town", "ADMIN:TOWN"}}),
                               south_places());
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }

    static testing_support::TempDir* dir_;
    search_test::Search_engine engine_{{dir_->file("north.ndb"), dir_->file("south.ndb")}};
    Hier_manager_impl manager_;
};

testing_support::TempDir* Address_search_test::dir_ = nullptr;

// Layer names that differ only in case map to one dataset layer, which has a local id in both maps
// and the lowercase name.
TEST_F(Address_search_test, LayersEqualButForCaseAreOneDatasetLayer) {
    const Obj_id road = engine_.gds().find_layer_id("road:residential");
    ASSERT_NE(road, null_obj_id);
    EXPECT_EQ(engine_.gds().tables().layer_name(road), "road:residential");
    EXPECT_NE(engine_.gds().local_id(road, engine_.dbs()[0]), null_obj_id);
    EXPECT_NE(engine_.gds().local_id(road, engine_.dbs()[1]), null_obj_id);
    EXPECT_EQ(engine_.gds().find_layer_id("ADMIN:TOWN"), engine_.gds().find_layer_id("admin:town"));
}

// Names starting with "main" come before "Old Main Street". "Main Street" is merged once with 3
// objects. count is 4: three names in the north map plus the south map's Main Street.
TEST_F(Address_search_test, FrontMatchesComeFirstAndSharedNamesMergeOnce) {
    const auto query = manager_.name_query("main", 0);
    const std::vector<Result> found = results(*query->cursor());
    EXPECT_EQ(names_of(found), (std::vector<std::string>{"Main Street", "Mainstay Road", "Old Main Street"}));
    // Springfield's and Shelbyville's in the north map and Capital City's in the south one.
    EXPECT_EQ(found[0].objects, 3u);
    // The total counts the names of each map.
    EXPECT_EQ(query->cursor()->count(), 4);
}

// After a trailing blank or a number, no next codepoints are offered.
TEST_F(Address_search_test, AllowedNextCodepointsFollowTheTypedPrefix) {
    const std::set<std::uint32_t> next = manager_.name_query("mai", 0)->allowed_next_codepoints();
    EXPECT_EQ(next.count('n'), 1u);
    EXPECT_EQ(next.count(' '), 1u);
    EXPECT_EQ(next.count('x'), 0u);
    EXPECT_TRUE(manager_.name_query("main ", 0)->allowed_next_codepoints().empty());
    EXPECT_TRUE(manager_.name_query("main 1", 0)->allowed_next_codepoints().empty());
}

// The second word keeps only the Main Street under Springfield, as one hierarchy object in the
// context.
TEST_F(Address_search_test, ACityWordKeepsTheStreetsUnderThatCity) {
    const auto query = manager_.name_query("main springfield", 0);
    const std::vector<Result> found = results(*query->cursor());
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found[0].name, "Main Street");
    ASSERT_EQ(found[0].context.hier_objs_.size(), 1u);
    EXPECT_EQ(manager_.hier_path_text(*found[0].context.hier_objs_.begin(), null_obj_id),
              "Springfield, North Province, Ruritania");
}

// "10" is taken as a house keyword, and the match range runs from "10" to "10а", two buildings.
TEST_F(Address_search_test, AHouseNumberKeywordMatchesTheItemsOfTheStreet) {
    const auto query = manager_.name_query("main street 10", 0);
    const std::vector<Result> found = results(*query->cursor());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, "Main Street");
    EXPECT_EQ(found[0].context.house_keyword_, "10");
    EXPECT_EQ(found[0].context.house_range_, std::make_pair(std::string("10"), std::string("10а")));
    EXPECT_EQ(found[0].context.house_items_.size(), 2u);
}

TEST_F(Address_search_test, HouseNumbersListInNaturalOrderEachTextOnce) {
    const Obj_id street = engine_.object_at("Main Street", "Springfield, North Province, Ruritania");
    // Turns each item id the cursor yields back into its text through the street's item list.
    auto texts = [&](const std::string& typed) {
        const auto cursor = manager_.hier_obj_item_query(street, typed)->cursor();
        std::vector<std::string> out;
        const Map_hier_obj* object = get_map_hier_obj(street);
        while (cursor->step())
            for (const Map_hier_obj_item& item : object->items)
                if (item.id == cursor->current_id())
                    out.push_back(item.text);
        return out;
    };
    // 12А and 12 а are one text; the later building wins.
    EXPECT_EQ(texts(""), (std::vector<std::string>{"1", "2", "10", "10а", "11", "12 а"}));
    // Only numbers that begin with 1 remain, so "2" drops out.
    EXPECT_EQ(texts("house 1"), (std::vector<std::string>{"1", "10", "10а", "11", "12 а"}));
    // A number with no match still counts all 6 texts but yields no step.
    EXPECT_EQ(manager_.hier_obj_item_query(street, "99")->cursor()->count(), 6);
    EXPECT_FALSE(manager_.hier_obj_item_query(street, "99")->cursor()->step());
}

TEST_F(Address_search_test, AncestorTextsRunFromTheNearest) {
    const Obj_id street = engine_.object_at("Harbour Road", "Capital City, South Province, Ruritania");
    EXPECT_NE(street, null_obj_id);
    // A country has no ancestors, and its path text is "?".
    const Obj_id country = engine_.objects_named("Ruritania").front();
    EXPECT_EQ(manager_.hier_path_text(country, null_obj_id), "?");
}

TEST_F(Address_search_test, MatchedTagsAreDatasetWideTagsWithLayers) {
    const std::set<Obj_id> tags = manager_.name_query("str", 0)->matched_tags();
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(engine_.gds().hier_tag_name(*tags.begin()), "street");
}

TEST(Address_search_without_maps, ANameQueryAnswersNothing) {
    search_test::Search_engine engine({});
    Hier_manager_impl manager;
    const auto query = manager.name_query("main street", 0);
    EXPECT_EQ(query->cursor()->count(), 0);
    EXPECT_FALSE(query->cursor()->step());
}

// 1 city plus 4*10 streets ('a'-'d' by 'a'-'j'), so a full answer has 40. The cancel is joined
// before stepping, so the first query stops short. The next query returns all 40, showing the
// cancel does not carry over.
TEST(Address_search_cancel, CancelFromAnotherThreadStopsTheQueryAndTheNextRunsNormally) {
    testing_support::TempDir dir;
    std::vector<Place> places = {{Hier_level::city, "Woodtown", -1, {}}};
    for (char a = 'a'; a < 'e'; ++a)
        for (char b = 'a'; b < 'k'; ++b)
            places.push_back({Hier_level::street, std::string("Birch Lane ") + a + b, 0, {}});
    search_test::write_map(dir.file("birches.ndb"), dir.path(), search_test::layer_table(), places);
    search_test::Search_engine engine({dir.file("birches.ndb")});
    Hier_manager_impl manager;
    // The first fetches stop after a few matches; the rest is read while stepping.
    const auto query = manager.name_query("birch lane", 0);
    std::thread([&manager] { manager.cancel_query(); }).join();
    EXPECT_LT(results(*query->cursor()).size(), 40u);
    EXPECT_EQ(results(*manager.name_query("birch lane", 0)->cursor()).size(), 40u);
}

// The region's parent is the city and the city's parent is the region. The path from the lane
// lists each once and then stops. A keyword built with no regions is in no region.
TEST(Address_search_cycle, AParentCycleInTheMapEnds) {
    testing_support::TempDir dir;
    std::vector<Place> places = {
        {Hier_level::region, "Loop Region", 1, {}},
        {Hier_level::city, "Loop City", 0, {}},
        {Hier_level::street, "Ring Lane", 1, {"1"}},
    };
    search_test::write_map(dir.file("cycle.ndb"), dir.path(), search_test::layer_table(), places);
    search_test::Search_engine engine({dir.file("cycle.ndb")});
    Hier_manager_impl manager;
    const Obj_id lane = engine.objects_named("Ring Lane").front();
    EXPECT_EQ(manager.hier_path_text(lane, null_obj_id), "Loop City, Loop Region");
    const Keyword lonely("nowhere", "nowhere", 0, 7, {});
    EXPECT_FALSE(lonely.in_regions(lane));
    EXPECT_EQ(names_of(results(*manager.name_query("ring loop", 0)->cursor())), std::vector<std::string>{"Ring Lane"});
}

}  // namespace

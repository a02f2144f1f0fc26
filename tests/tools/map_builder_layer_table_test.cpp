/*
 * Tests the layer table, which maps an OpenStreetMap object's tags and shape to a layer index, or
 * to -1 when no layer takes the object. The first test checks the repository's own table against
 * the layers that common tags should reach. The next checks its lookups for layer types, border
 * layers, languages and hierarchy tags. Small inline tables then pin down the condition rules, and
 * malformed tables must fail with a Build_error that names the file and the entry. Tags are built
 * as real libosmium tag lists, so match sees the same type a reader would hand it.
 */
#include <gtest/gtest.h>

#include <osmium/builder/attr.hpp>
#include <osmium/memory/buffer.hpp>
#include <osmium/osm/node.hpp>

#include <string>
#include <vector>

#include "layer_table.h"

using namespace map_builder;

namespace {

using Tag_pairs = std::vector<std::pair<std::string, std::string>>;

// Tags of one node, built by libosmium as a reader would.
class Tags {
public:
    // The constructor writes one node with id 1 and the given tags into buffer_, at offset 0.
    explicit Tags(const Tag_pairs& tags) {
        using namespace osmium::builder::attr;
        osmium::builder::add_node(buffer_, _id(1), _tags(tags));
    }
    // The list points into buffer_, so it is valid only while this Tags lives. In layer_of the
    // temporary Tags lasts until the end of the full expression, which covers the match call.
    const osmium::TagList& list() const { return buffer_.get<osmium::Node>(0).tags(); }

private:
    // The buffer starts at 1024 bytes and grows on demand, so large tag sets still fit.
    osmium::memory::Buffer buffer_{1024, osmium::memory::Buffer::auto_grow::yes};
};

const Layer_table& repository_table() {
    static const Layer_table table = Layer_table::load(MAP_BUILDER_LAYERS_PATH);
    return table;
}

std::string layer_of(const std::vector<std::pair<std::string, std::string>>& tags, Shape shape) {
    const int i = repository_table().match(Tags(tags).list(), shape);
    // No match becomes "-", so the cases below can expect it like a layer name.
    return i < 0 ? "-" : repository_table().layers()[std::size_t(i)].name;
}

TEST(MapBuilderLayerTable, RepositoryTableSendsObjectsToTheNamedLayers) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> tags;
        Shape shape;
        const char* layer;
    };
    // Some rows check precedence and exclusion. highway=primary as an area matches nothing,
    // admin_level 11 matches nothing, and a house number together with amenity=cafe goes to
    // poi:food rather than to the address point layer.
    const Case cases[] = {
        {{{"highway", "primary"}}, Shape::line, "road:primary"},
        {{{"highway", "motorway_link"}}, Shape::line, "road:motorway"},
        {{{"highway", "footway"}}, Shape::line, "road:footway"},
        {{{"highway", "proposed"}}, Shape::line, "road:other"},
        {{{"highway", "primary"}}, Shape::area, "-"},
        {{{"building", "yes"}}, Shape::area, "struct:building"},
        {{{"building", "house"}}, Shape::area, "struct:house"},
        {{{"building", "warehouse"}}, Shape::area, "struct:building industrial"},
        {{{"boundary", "administrative"}, {"admin_level", "2"}}, Shape::area, "admin:country"},
        {{{"boundary", "administrative"}, {"admin_level", "4"}}, Shape::area, "admin:region"},
        {{{"boundary", "administrative"}, {"admin_level", "8"}}, Shape::area, "admin:town"},
        {{{"boundary", "administrative"}, {"admin_level", "10"}}, Shape::area, "admin:district"},
        {{{"boundary", "administrative"}, {"admin_level", "11"}}, Shape::area, "-"},
        {{{"addr:housenumber", "5"}}, Shape::point, "struct:address point"},
        {{{"addr:housenumber", "5"}, {"amenity", "cafe"}}, Shape::point, "poi:food"},
        {{{"amenity", "bench"}}, Shape::point, "poi:amenity"},
        {{{"natural", "water"}}, Shape::area, "water:area"},
        {{{"natural", "coastline"}}, Shape::line, "water:coastline"},
        {{{"landuse", "forest"}}, Shape::area, "land:forest"},
        {{{"railway", "rail"}}, Shape::line, "rail:railway"},
        {{{"name", "nothing else"}}, Shape::point, "-"},
    };
    // Only the first tag pair goes into the failure message, which is enough to tell the rows
    // apart.
    for (const Case& c : cases)
        EXPECT_EQ(layer_of(c.tags, c.shape), c.layer) << c.tags.front().first << "=" << c.tags.front().second;
}

TEST(MapBuilderLayerTable, RepositoryTableNamesItsLevelsLanguagesAndBorders) {
    const Layer_table& t = repository_table();
    // Both layers come from highway tags, yet road:primary joins the road network while
    // road:footway is only a map layer.
    EXPECT_EQ(t.layers()[std::size_t(t.find_layer("road:primary"))].type, layer_road_network);
    EXPECT_EQ(t.layers()[std::size_t(t.find_layer("road:footway"))].type, layer_map);
    EXPECT_EQ(t.layers()[std::size_t(t.find_layer("poi:shop"))].type, layer_poi);
    EXPECT_EQ(t.layers()[std::size_t(t.find_layer("admin:town"))].hierarchy, Hier_level::city);
    // The result lists the layers whose border_of names the country layer; the repository table
    // has exactly one.
    const std::vector<int> borders = t.borders_of(t.find_layer("admin:country"));
    ASSERT_EQ(borders.size(), 1u);
    EXPECT_EQ(t.layers()[std::size_t(borders[0])].name, "admin:country border");
    EXPECT_GE(t.language_of("fr"), 0);
    EXPECT_EQ(t.languages()[std::size_t(t.language_of("fr"))].locale, "fr_FR");
    // An unknown language code gives -1, and the house level has no hierarchy tag.
    EXPECT_EQ(t.language_of("xx"), -1);
    ASSERT_GE(t.hier_tag_of(Hier_level::country), 0);
    EXPECT_EQ(t.hier_tags()[std::size_t(t.hier_tag_of(Hier_level::country))].name, "country");
    EXPECT_EQ(t.hier_tag_of(Hier_level::house), -1);
}

TEST(MapBuilderLayerTable, ConditionsOnAbsentTagsAndAlternatives) {
    // In this table, layer a takes points where x=1 with no y tag at all, or where z is 2 or 3.
    // Layer b takes points or lines with any value of x. Each when entry is one alternative.
    const Layer_table t = Layer_table::parse(R"({
        "languages": [], "hierarchy_tags": [],
        "layers": [
          {"name": "a", "type": "map", "geometry": ["point"], "when": [{"x": "1", "y": null}, {"z": ["2", "3"]}]},
          {"name": "b", "type": "poi", "geometry": ["point", "line"], "when": [{"x": "*"}]}
        ]})",
                                             "inline");
    EXPECT_EQ(t.match(Tags(Tag_pairs{{"x", "1"}}).list(), Shape::point), 0);
    // Here y is present, so a's first alternative fails and its second lacks z, but b still takes
    // the node through x=*.
    EXPECT_EQ(t.match(Tags(Tag_pairs{{"x", "1"}, {"y", "0"}}).list(), Shape::point), 1);
    EXPECT_EQ(t.match(Tags(Tag_pairs{{"z", "3"}}).list(), Shape::point), 0);
    // With z=4, a's second alternative fails, and b needs an x tag, so nothing matches.
    EXPECT_EQ(t.match(Tags(Tag_pairs{{"z", "4"}}).list(), Shape::point), -1);
    // Layer a has no line geometry, so the same tags fall through to b. As an area, neither layer
    // accepts them.
    EXPECT_EQ(t.match(Tags(Tag_pairs{{"x", "1"}}).list(), Shape::line), 1);
    EXPECT_EQ(t.match(Tags(Tag_pairs{{"x", "1"}}).list(), Shape::area), -1);
}

TEST(MapBuilderLayerTable, BadTablesNameTheFileAndTheEntry) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is checked as a substring. Errors start with the file name passed to parse, and
    // they name a layer by its 1-based position and its name.
    const Case cases[] = {
        {"{", "t.json: not valid JSON"},
        {"[]", "t.json: the table must be a JSON object"},
        {R"({"languages": [], "hierarchy_tags": []})", "t.json: the table: \"layers\" is missing"},
        {R"({"languages": [], "hierarchy_tags": [], "layers": [{"name": "a", "type": "odd", "geometry": ["point"],
            "when": []}]})",
         "t.json: layer 1 (a): unknown layer type \"odd\""},
        {R"({"languages": [], "hierarchy_tags": [], "layers": [{"name": "a", "type": "map", "geometry": ["blob"],
            "when": []}]})",
         "unknown geometry \"blob\""},
        {R"({"languages": [], "hierarchy_tags": [], "layers": [
            {"name": "a", "type": "map", "geometry": ["point"], "when": []},
            {"name": "a", "type": "map", "geometry": ["point"], "when": []}]})",
         "layer 2: the name \"a\" is used twice"},
        {R"({"languages": [], "hierarchy_tags": [], "layers": [{"name": "a", "type": "map", "geometry": ["border"],
            "border_of": "b", "when": []}]})",
         "\"border_of\" names no layer"},
        {R"({"languages": [], "hierarchy_tags": [], "layers": [{"name": "a", "type": "map", "geometry": ["line"],
            "road": {"class": 16, "speed": 5}, "when": []}]})",
         "road class must be 0-15"},
        {R"({"languages": [], "hierarchy_tags": [], "layers": [{"name": "a", "type": "map", "geometry": ["line"],
            "when": [{"k": 5}]}]})",
         "condition on \"k\" must be"},
    };
    for (const Case& c : cases) {
        try {
            Layer_table::parse(c.text, "t.json");
            // Reached only if parse returned normally, so a table that should have been refused
            // fails the test.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const Build_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A file that cannot be read also throws Build_error rather than returning an empty table.
    EXPECT_THROW(Layer_table::load("/nonexistent/layers.json"), Build_error);
}

}  // namespace

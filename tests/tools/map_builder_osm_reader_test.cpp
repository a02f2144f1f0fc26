/*
 * Feeds small OpenStreetMap extracts through read_osm with the layer table from
 * MAP_BUILDER_LAYERS_PATH and checks the Read_result: counts of nodes, ways and relations, counts
 * of broken or repaired input, and the features placed on each layer with their segments,
 * coordinates, speeds, names and addresses. The helpers load the table once and find the first
 * feature on a named layer. They also convert degrees to world coordinates, write a generated grid
 * extract and run the reader with a chosen node index. The tests cover the XML sample, boundaries
 * cut open by an extract, matching output from the memory and disk node indexes, and the error
 * text for unreadable inputs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "address_hierarchy.h"
#include "grid_extract.h"
#include "layer_table.h"
#include "osm_reader.h"
#include "temp_dir.h"

using namespace map_builder;

namespace {

// Two squares (the second a hole of the first), a building, a road, a road
// with a node the file lacks, a café, an address node of an associatedStreet
// relation, a forest multipolygon with the hole, a country boundary on the
// outer square, and a lake relation whose second way is missing.
const char* const sample_osm = R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6" generator="test">
 <node id="1" version="1" lat="43.70" lon="7.40"/>
 <node id="2" version="1" lat="43.70" lon="7.44"/>
 <node id="3" version="1" lat="43.74" lon="7.44"/>
 <node id="4" version="1" lat="43.74" lon="7.40"/>
 <node id="5" version="1" lat="43.71" lon="7.41"/>
 <node id="6" version="1" lat="43.71" lon="7.42"/>
 <node id="7" version="1" lat="43.72" lon="7.42"/>
 <node id="8" version="1" lat="43.72" lon="7.41"/>
 <node id="9" version="1" lat="43.730" lon="7.430"/>
 <node id="10" version="1" lat="43.730" lon="7.431"/>
 <node id="11" version="1" lat="43.731" lon="7.431"/>
 <node id="12" version="1" lat="43.731" lon="7.430"/>
 <node id="13" version="1" lat="43.7234567" lon="7.4123456"/>
 <node id="14" version="1" lat="43.7298765" lon="7.4387654"/>
 <node id="15" version="1" lat="43.725" lon="7.425">
  <tag k="amenity" v="cafe"/><tag k="name" v="Café Bleu"/><tag k="name:en" v="Blue Cafe"/><tag k="name:xx" v="?"/>
 </node>
 <node id="16" version="1" lat="43.726" lon="7.426"><tag k="addr:housenumber" v="7"/></node>
 <way id="100" version="1"><nd ref="1"/><nd ref="2"/><nd ref="3"/><nd ref="4"/><nd ref="1"/></way>
 <way id="101" version="1"><nd ref="5"/><nd ref="6"/><nd ref="7"/><nd ref="8"/><nd ref="5"/></way>
 <way id="102" version="1"><nd ref="9"/><nd ref="10"/><nd ref="11"/><nd ref="12"/><nd ref="9"/>
  <tag k="building" v="yes"/><tag k="addr:housenumber" v="3"/><tag k="addr:street" v="Main Street"/></way>
 <way id="103" version="1"><nd ref="13"/><nd ref="14"/>
  <tag k="highway" v="primary"/><tag k="name" v="Main Street"/><tag k="oneway" v="yes"/><tag k="maxspeed" v="30 mph"/></way>
 <way id="104" version="1"><nd ref="13"/><nd ref="99"/><tag k="highway" v="residential"/></way>
 <relation id="200" version="1"><member type="way" ref="100" role="outer"/><member type="way" ref="101" role="inner"/>
  <tag k="type" v="multipolygon"/><tag k="landuse" v="forest"/></relation>
 <relation id="201" version="1"><member type="way" ref="100" role="outer"/>
  <tag k="type" v="boundary"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="2"/><tag k="name" v="Testland"/></relation>
 <relation id="202" version="1"><member type="way" ref="100" role="outer"/><member type="way" ref="999" role="outer"/>
  <tag k="type" v="multipolygon"/><tag k="natural" v="water"/></relation>
 <relation id="203" version="1"><member type="node" ref="16" role="house"/><member type="way" ref="103" role="street"/>
  <tag k="type" v="associatedStreet"/><tag k="name" v="Main Street"/></relation>
</osm>
)";

// The function-local static is loaded on the first call and then shared by every test, so on_layer
// and read use the same layer indexes.
const Layer_table& table() {
    static const Layer_table t = Layer_table::load(MAP_BUILDER_LAYERS_PATH);
    return t;
}

// Returns only the first feature of r whose layer equals the table's index for that name, or null
// when none does; the tests rely on null to assert that the reader dropped a feature.
const Feature* on_layer(const Read_result& r, const char* layer) {
    const int index = table().find_layer(layer);
    for (const Feature& f : r.features)
        if (int(f.layer) == index)
            return &f;
    return nullptr;
}

// Converts degrees to radians before the call, as the multiplication by k shows the call expects.
// The tests compare with EXPECT_EQ, so the reader must produce exactly the same doubles for the
// same node.
World_point world(double lon, double lat) {
    const double k = 3.14159265358979323846 / 180.0;
    return navcore::Map_global_csys::lon_lat_to_world(lon * k, lat * k);
}

// A grid-city extract of n streets in the folder.
std::string grid_file(const testing_support::TempDir& dir, int n) {
    // Only n is set and the other grid options keep their defaults. The file name carries n, so
    // grids of different sizes written into one folder do not overwrite each other.
    osm_grid::Grid_options grid;
    grid.n = n;
    const std::string path = dir.file("grid" + std::to_string(n) + ".osm.pbf");
    osm_grid::write_grid_extract(path, grid);
    return path;
}

// Runs read_osm on one file with the shared table. The scratch folder is passed for the disk index
// and defaults to the working directory; the disk test gives the temporary folder instead.
Read_result read(const std::string& path, Node_index index = Node_index::memory, const std::string& scratch = ".") {
    Read_options options;
    options.input = path;
    options.node_index = index;
    options.scratch_dir = scratch;
    return read_osm(options, table());
}

// The expected counts follow the sample. Way 104 refers to node 99, which the file lacks, and
// relation 202 refers to way 999, so each is counted once as missing. Dropping relation 202 does
// not count as a failed area.
TEST(MapBuilderOsmReader, TakesNodesWaysAndAreasWithExactWorldCoordinates) {
    testing_support::TempDir dir;
    const Read_result r = read(dir.write("sample.osm", sample_osm));
    EXPECT_EQ(r.nodes, 16u);
    EXPECT_EQ(r.ways, 5u);
    EXPECT_EQ(r.relations, 4u);
    EXPECT_EQ(r.ways_missing_nodes, 1u);
    EXPECT_EQ(r.relations_missing_members, 1u);
    EXPECT_EQ(r.areas_failed, 0u);

    // Way 103 becomes road:primary. Its maxspeed of 30 mph is about 48.3 km/h, stored as 48, and
    // oneway=yes leaves the backward speed at 0. Way 104 is not built because of its missing node,
    // so no residential road appears.
    const Feature* road = on_layer(r, "road:primary");
    ASSERT_NE(road, nullptr);
    EXPECT_EQ(road->source_id, 103u);
    ASSERT_EQ(road->segments.size(), 1u);
    EXPECT_EQ(road->segments[0].op, seg_line);
    ASSERT_EQ(road->segments[0].points.size(), 2u);
    EXPECT_EQ(road->segments[0].points[0].x, world(7.4123456, 43.7234567).x);
    EXPECT_EQ(road->segments[0].points[0].y, world(7.4123456, 43.7234567).y);
    EXPECT_EQ(road->speed_forward, 48);  // 30 mph
    EXPECT_EQ(road->speed_backward, 0);
    EXPECT_EQ(on_layer(r, "road:residential"), nullptr);

    // Closed way 102 with building=yes becomes an outer ring of five points, with the first point
    // repeated at the end, and it carries its own addr:housenumber and addr:street tags.
    const Feature* building = on_layer(r, "struct:building");
    ASSERT_NE(building, nullptr);
    EXPECT_EQ(building->segments[0].op, seg_outer_ring);
    EXPECT_EQ(building->segments[0].points.size(), 5u);
    EXPECT_EQ(building->house_number, "3");
    EXPECT_EQ(building->street, "Main Street");

    // Node 16 has only a house number. Its source id is the node id with source_node_bit set,
    // which keeps it apart from way ids, and its street is filled in although the node has no
    // addr:street tag.
    const Feature* address = on_layer(r, "struct:address point");
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->source_id, source_node_bit | 16u);
    EXPECT_EQ(address->street, "Main Street");  // from the associatedStreet relation

    // The plain name comes first with language -1. name:en follows, and its language value is an
    // index into table().languages().
    const Feature* cafe = on_layer(r, "poi:food");
    ASSERT_NE(cafe, nullptr);
    ASSERT_EQ(cafe->names.size(), 2u);  // name:xx is not a kept language
    EXPECT_EQ(cafe->names[0].language, -1);
    EXPECT_EQ(cafe->names[0].text, "Café Bleu");
    EXPECT_EQ(table().languages()[std::size_t(cafe->names[1].language)].osm, "en");

    // Relation 200 becomes one feature whose id carries source_relation_bit. Way 100 supplies the
    // outer ring and way 101 the inner ring, in that order.
    const Feature* forest = on_layer(r, "land:forest");
    ASSERT_NE(forest, nullptr);
    EXPECT_EQ(forest->source_id, source_relation_bit | 200u);
    ASSERT_EQ(forest->segments.size(), 2u);
    EXPECT_EQ(forest->segments[0].op, seg_outer_ring);
    EXPECT_EQ(forest->segments[1].op, seg_inner_ring);

    // Relation 201 gives two features: the country area with its admin level and name, and a
    // border line built from member way 100, which keeps the plain way id. Relation 202 lacks way
    // 999, so no water area is built.
    const Feature* country = on_layer(r, "admin:country");
    ASSERT_NE(country, nullptr);
    EXPECT_EQ(country->admin_level, 2);
    EXPECT_EQ(*country->plain_name(), "Testland");
    const Feature* border = on_layer(r, "admin:country border");
    ASSERT_NE(border, nullptr);
    EXPECT_EQ(border->source_id, 100u);
    EXPECT_EQ(border->segments[0].op, seg_line);
    EXPECT_EQ(on_layer(r, "water:area"), nullptr);
}

// Two towns whose boundaries the extract cut open (three sides of a square
// each): the one whose admin_centre lies inside the closed ring is kept, the
// one whose centre lies outside (the ring would be its complement) is not.
TEST(MapBuilderOsmReader, CutBoundariesCloseOnlyAroundTheirCentre) {
    testing_support::TempDir dir;
    const Read_result r = read(dir.write("cut.osm", R"(<?xml version='1.0' encoding='UTF-8'?>
<osm version="0.6">
 <node id="1" version="1" lat="43.70" lon="7.40"/>
 <node id="2" version="1" lat="43.70" lon="7.42"/>
 <node id="3" version="1" lat="43.72" lon="7.42"/>
 <node id="4" version="1" lat="43.72" lon="7.40"/>
 <node id="5" version="1" lat="43.71" lon="7.41"><tag k="place" v="town"/></node>
 <node id="6" version="1" lat="43.75" lon="7.41"><tag k="place" v="town"/></node>
 <way id="10" version="1"><nd ref="4"/><nd ref="1"/><nd ref="2"/></way>
 <way id="11" version="1"><nd ref="2"/><nd ref="3"/></way>
 <relation id="20" version="1"><member type="way" ref="10" role="outer"/><member type="way" ref="11" role="outer"/>
  <member type="node" ref="5" role="admin_centre"/>
  <tag k="type" v="boundary"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="8"/><tag k="name" v="Inside"/></relation>
 <relation id="21" version="1"><member type="way" ref="10" role="outer"/><member type="way" ref="11" role="outer"/>
  <member type="node" ref="6" role="admin_centre"/>
  <tag k="type" v="boundary"/><tag k="boundary" v="administrative"/><tag k="admin_level" v="8"/><tag k="name" v="Outside"/></relation>
</osm>
)"));
    // Both relations share ways 10 and 11, which run from node 4 through 1 and 2 to 3 and leave
    // the ring open. Relation 20's centre, node 5, lies inside the closed square, so it counts as
    // repaired. Relation 21's centre, node 6 at latitude 43.75, lies north of the square at 43.70
    // to 43.72, so it counts as failed.
    EXPECT_EQ(r.areas_repaired, 1u);
    EXPECT_EQ(r.areas_failed, 1u);
    const Feature* town = on_layer(r, "admin:town");
    ASSERT_NE(town, nullptr);
    EXPECT_EQ(*town->plain_name(), "Inside");
    ASSERT_EQ(town->segments.size(), 1u);
    EXPECT_EQ(town->segments[0].points.size(), 5u);  // closed from node 3 back to node 4
    // area_contains confirms that the closed ring encloses the position of the centre node.
    EXPECT_TRUE(area_contains(*town, world(7.41, 43.71)));
}

// Reads the same 6-street grid with both node indexes. The features must come out in the same
// order, with equal ids and exactly equal points.
TEST(MapBuilderOsmReader, DiskIndexGivesTheSameFeatures) {
    testing_support::TempDir dir;
    const std::string path = grid_file(dir, 6);
    const Read_result memory = read(path, Node_index::memory);
    const Read_result disk = read(path, Node_index::disk, dir.path());
    // disk_index reports which node index the reader actually used.
    EXPECT_FALSE(memory.disk_index);
    EXPECT_TRUE(disk.disk_index);
    EXPECT_EQ(memory.source_date, "2024-01-01T00:00:00Z");
    ASSERT_EQ(memory.features.size(), disk.features.size());
    for (std::size_t i = 0; i < memory.features.size(); ++i) {
        const Feature& a = memory.features[i];
        const Feature& b = disk.features[i];
        ASSERT_EQ(a.source_id, b.source_id);
        ASSERT_EQ(a.segments.size(), b.segments.size());
        for (std::size_t s = 0; s < a.segments.size(); ++s)
            EXPECT_TRUE(std::equal(a.segments[s].points.begin(), a.segments[s].points.end(),
                                   b.segments[s].points.begin(),
                                   [](World_point p, World_point q) { return p.x == q.x && p.y == q.y; }));
    }
    // The scratch file of the disk index is gone.
    std::size_t left = 0;
    // rfind(prefix, 0) == 0 is a starts-with test, so any entry left in the folder whose name
    // begins with .map_builder makes left nonzero.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        left += entry.path().filename().string().rfind(".map_builder", 0) == 0;
    EXPECT_EQ(left, 0u);
}

TEST(MapBuilderOsmReader, BadInputsRaiseAnErrorNamingTheFile) {
    testing_support::TempDir dir;
    // A valid 30-street grid supplies the bytes for two of the cases. The truncated file keeps the
    // first two thirds, and the corrupted one XORs 64 bytes from the middle with 0x5A while
    // leaving the start of the file as it was.
    const std::string good = grid_file(dir, 30);
    const std::string bytes = testing_support::read_file(good);
    std::string corrupted = bytes;
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
        corrupted[i] = char(corrupted[i] ^ 0x5A);

    struct Case {
        std::string path;
        const char* message;
    };
    // The cases cover a missing file, text under a PBF name, broken XML, truncated and corrupted
    // PBF, an unknown extension and a directory. Each message is searched for as a substring.
    const Case cases[] = {
        {dir.file("missing.osm.pbf"), "No such file"},
        {dir.write("text.osm.pbf", "this is not an OpenStreetMap file\n"), "not a readable OpenStreetMap file"},
        {dir.write("bad.osm", "<osm><node id='1' lat='x'"), "not a readable OpenStreetMap file"},
        {dir.write("truncated.osm.pbf", bytes.substr(0, bytes.size() * 2 / 3)), "not a readable OpenStreetMap file"},
        {dir.write("corrupted.osm.pbf", corrupted), "not a readable OpenStreetMap file"},
        {dir.write("unknown.format", "x"), "not a readable OpenStreetMap file"},
        {dir.path(), "not a regular file"},
    };
    // Each case must throw Build_error whose text begins with the path followed by ": " and
    // contains the expected message. A return without a throw is recorded as a failure, and any
    // other exception type leaves the loop and fails the test.
    for (const Case& c : cases) {
        try {
            read(c.path);
            ADD_FAILURE() << "accepted " << c.path;
        } catch (const Build_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind(c.path + ": ", 0), 0u) << what;
            EXPECT_NE(what.find(c.message), std::string::npos) << what;
        }
    }
}

}  // namespace

/*
 * Tests the address hierarchy builder and the polygon and boundary-ring helpers on small
 * hand-built features in integer world coordinates. The helpers below build features: ring makes a
 * closed axis-aligned rectangle, area gives it a layer, an admin level and one name, road makes a
 * named residential line, and house gives a shape a number and a street. Layer indices come from
 * the repository layer table, loaded once. The tests read Hierarchy.owner, which maps each input
 * feature's index to an object index or -1. They then follow each object's parent index up to the
 * root.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "address_hierarchy.h"
#include "boundary_rings.h"
#include "layer_table.h"

using namespace map_builder;

namespace {

// The table is loaded on the first call and kept for the process, so every helper and
// build_hierarchy see the same layer indices.
const Layer_table& table() {
    static const Layer_table t = Layer_table::load(MAP_BUILDER_LAYERS_PATH);
    return t;
}

std::uint32_t layer(const char* name) {
    const int i = table().find_layer(name);
    // A missing name fails the test but still returns, and -1 then becomes 4294967295 as a layer.
    // The failure message is the thing to read.
    EXPECT_GE(i, 0) << name;
    return std::uint32_t(i);
}

// The first point repeats at the end, so ring(0, 0, 10, 10) gives (0,0), (10,0), (10,10), (0,10),
// (0,0). Passing seg_inner_ring makes the same shape a hole.
Segment ring(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, Segment_op op = seg_outer_ring) {
    return {op, {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}}};
}

Feature area(const char* layer_name, int admin_level, const char* name, Segment outer) {
    Feature f;
    f.layer = layer(layer_name);
    f.admin_level = admin_level;
    f.names.push_back({-1, name});
    f.segments.push_back(std::move(outer));
    return f;
}

Feature road(const char* name, std::vector<World_point> points) {
    Feature f;
    f.layer = layer("road:residential");
    f.names.push_back({-1, name});
    f.segments.push_back({seg_line, std::move(points)});
    return f;
}

Feature house(const char* layer_name, const char* number, const char* street, Segment shape) {
    Feature f;
    f.layer = layer(layer_name);
    f.house_number = number;
    f.street = street;
    f.segments.push_back(std::move(shape));
    return f;
}

std::string name_of(const Hierarchy& h, int object) {
    // A negative index, such as a root's parent, prints as "-". Otherwise the object's first name
    // is returned, so that object must have at least one name.
    return object < 0 ? "-" : h.objects[std::size_t(object)].names.front().text;
}

// A country holding a region holding two cities side by side, a district in
// the first city; streets of one name in both cities and one in the region
// outside the cities; houses on them.
TEST(MapBuilderHierarchy, AreasNestByContainmentAndStreetsJoinTheirCity) {
    // The trailing number on each push_back below is the feature's position in f, which is also
    // its key into h.owner.
    std::vector<Feature> f;
    f.push_back(area("admin:country", 2, "Land", ring(0, 0, 1000, 1000)));  // 0
    f.push_back(area("admin:region", 4, "Region", ring(100, 100, 900, 900)));  // 1
    f.push_back(area("admin:town", 8, "Alpha", ring(100, 100, 500, 500)));  // 2
    f.push_back(area("admin:town", 8, "Beta", ring(500, 100, 900, 500)));  // 3
    f.push_back(area("admin:district", 10, "Old Town", ring(150, 150, 300, 300)));  // 4
    f.push_back(road("Main Street", {{150, 200}, {200, 200}, {250, 200}}));  // 5: in Alpha
    f.push_back(road("Main Street", {{300, 400}, {350, 400}, {400, 400}}));  // 6: in Alpha
    f.push_back(road("Main Street", {{600, 200}, {700, 200}, {800, 200}}));  // 7: in Beta
    f.push_back(road("Side Road", {{600, 700}, {650, 700}, {700, 700}}));  // 8: region only
    f.push_back(house("struct:house", "1", "Main Street", ring(210, 210, 220, 220)));  // 9
    f.push_back(house("struct:building", "2", "Main Street", ring(610, 210, 620, 220)));  // 10
    // This address point names a street that no road carries, yet it still gets a street object:
    // one with no features, placed under the city it lies in (Alpha spans 100..500).
    f.push_back(house("struct:address point", "5", "Nowhere Lane", {seg_points, {{400, 300}}}));  // 11
    // With no street, this house is counted in houses_without_street and left unowned.
    f.push_back(house("struct:house", "9", "", ring(400, 410, 410, 420)));  // 12
    const Hierarchy h = build_hierarchy(f, table());

    // Gives the name of the given object's parent, or "-" for a root.
    auto parent_name = [&h](int object) { return name_of(h, h.objects[std::size_t(object)].parent); };
    const int country = h.owner[0];
    const int region = h.owner[1];
    const int alpha = h.owner[2];
    const int beta = h.owner[3];
    const int district = h.owner[4];
    EXPECT_EQ(h.objects[std::size_t(country)].parent, -1);
    EXPECT_EQ(parent_name(region), "Land");
    EXPECT_EQ(parent_name(alpha), "Region");
    EXPECT_EQ(parent_name(beta), "Region");
    EXPECT_EQ(parent_name(district), "Alpha");
    EXPECT_EQ(h.objects[std::size_t(country)].level, Hier_level::country);
    EXPECT_EQ(table().hier_tags()[std::size_t(h.objects[std::size_t(country)].tag)].name, "country");

    const int main_alpha = h.owner[5];
    // Features 5 and 6 share a name and a city, so they map to one street object. Feature 7 has
    // the same name in Beta and gets its own object.
    EXPECT_EQ(h.owner[6], main_alpha);
    const int main_beta = h.owner[7];
    EXPECT_NE(main_beta, main_alpha);
    EXPECT_EQ(parent_name(main_alpha), "Alpha");  // not the district the way crosses
    EXPECT_EQ(parent_name(main_beta), "Beta");
    // Side Road lies at y = 700, below both cities (which end at y = 500), so its parent is the
    // region.
    EXPECT_EQ(parent_name(h.owner[8]), "Region");
    EXPECT_EQ(h.objects[std::size_t(main_alpha)].features, (std::vector<std::uint32_t>{5, 6}));

    ASSERT_EQ(h.objects[std::size_t(main_alpha)].items.size(), 1u);
    EXPECT_EQ(h.objects[std::size_t(main_alpha)].items[0].text, "1");
    EXPECT_EQ(h.objects[std::size_t(main_alpha)].items[0].feature, 9u);
    EXPECT_EQ(h.owner[9], main_alpha);
    ASSERT_EQ(h.objects[std::size_t(main_beta)].items.size(), 1u);
    EXPECT_EQ(h.objects[std::size_t(main_beta)].items[0].text, "2");
    const int nowhere = h.owner[11];
    ASSERT_GE(nowhere, 0);
    EXPECT_EQ(name_of(h, nowhere), "Nowhere Lane");
    EXPECT_TRUE(h.objects[std::size_t(nowhere)].features.empty());
    EXPECT_EQ(parent_name(nowhere), "Alpha");
    EXPECT_EQ(h.owner[12], -1);
    // All four houses are counted, including the one without a street.
    EXPECT_EQ(h.houses, 4u);
    EXPECT_EQ(h.houses_without_street, 1u);

    // chain lists the object itself first and then each ancestor up to the root.
    EXPECT_EQ(h.chain(district), (std::vector<int>{district, alpha, region, country}));
}

// The parents 0 -> 1 -> 2 -> 0 form a loop. chain stops before it would visit object 0 a second
// time, so each object appears once.
TEST(MapBuilderHierarchy, ChainStopsAtACycle) {
    Hierarchy h;
    h.objects.resize(3);
    h.objects[0].parent = 1;
    h.objects[1].parent = 2;
    h.objects[2].parent = 0;
    EXPECT_EQ(h.chain(0), (std::vector<int>{0, 1, 2}));
}

// The outer ring is 100 x 100 = 10000 and the hole is 60 x 60 = 3600, so the area is 6400. The
// point (50, 50) lies in the hole and (10, 50) lies in the band around it.
TEST(MapBuilderHierarchy, PolygonHelpersHandleHolesAndConcaveRings) {
    Feature donut;
    donut.segments.push_back(ring(0, 0, 100, 100));
    donut.segments.push_back(ring(20, 20, 80, 80, seg_inner_ring));
    EXPECT_TRUE(area_contains(donut, {10, 50}));
    EXPECT_FALSE(area_contains(donut, {50, 50}));
    EXPECT_FALSE(area_contains(donut, {150, 50}));
    EXPECT_DOUBLE_EQ(polygon_area(donut), 10000.0 - 3600.0);
    EXPECT_TRUE(area_contains(donut, interior_point(donut)));

    // A U: the middle line runs through both arms; the point lands in one.
    Feature u;
    u.segments.push_back(
        {seg_outer_ring, {{0, 0}, {100, 0}, {100, 100}, {70, 100}, {70, 30}, {30, 30}, {30, 100}, {0, 100}, {0, 0}}});
    const World_point p = interior_point(u);
    EXPECT_TRUE(area_contains(u, p)) << p.x << "," << p.y;
}

// A node id sets its position: x = (id % 10) * 100 and y = (id / 10) * 100. Equal ids at the ends
// of two ways are how they join.
Way_line line(std::vector<std::int64_t> ids) {
    Way_line l;
    for (std::int64_t id : ids) {
        l.ids.push_back(id);
        l.points.push_back({std::int32_t(id % 10) * 100, std::int32_t(id / 10) * 100});
    }
    return l;
}

// Node ids name grid points: id 21 lies at (100, 200).
TEST(MapBuilderHierarchy, BoundaryRingsJoinWaysAndCloseOneGapAnExtractLeft) {
    // A square in three ways, one of them drawn backwards: one closed ring.
    std::vector<Segment> rings = boundary_rings({line({0, 2}), line({22, 20, 0}), line({22, 2})});
    // Ways 0-2, 22-20-0 (reversed) and 22-2 chain into 0, 2, 22, 20, 0: five points with the first
    // repeated.
    ASSERT_EQ(rings.size(), 1u);
    EXPECT_EQ(rings[0].op, seg_outer_ring);
    EXPECT_EQ(rings[0].points.size(), 5u);
    EXPECT_EQ(rings[0].points.front().x, rings[0].points.back().x);
    EXPECT_EQ(rings[0].points.front().y, rings[0].points.back().y);

    // A square whose top side the extract cut away: one open line, its
    // ends joined across the gap.
    rings = boundary_rings({line({12, 2}), line({20, 0, 2}), line({12, 22})});
    ASSERT_EQ(rings.size(), 1u);
    Feature area;
    area.segments = rings;
    // The points are 22, 12, 2, 0, 20 and the first one again, which makes six; the closing edge
    // from 20 back to 22 stands in for the cut top side. The point (110, 110) lies inside and
    // (110, 250) lies above y = 200.
    EXPECT_EQ(rings[0].points.size(), 6u);
    EXPECT_TRUE(area_contains(area, {110, 110}));
    EXPECT_FALSE(area_contains(area, {110, 250}));

    // A closed ring beside one open line: both kept.
    rings = boundary_rings({line({0, 2, 22, 20, 0}), line({5, 6, 16})});
    EXPECT_EQ(rings.size(), 2u);

    // Two open lines could be bridged two ways: no ring.
    EXPECT_TRUE(boundary_rings({line({20, 0, 2}), line({12, 22})}).empty());
    // A lone two-point line cannot be closed into a ring, and empty input gives no rings.
    EXPECT_TRUE(boundary_rings({line({0, 1})}).empty());
    EXPECT_TRUE(boundary_rings({}).empty());
}

}  // namespace

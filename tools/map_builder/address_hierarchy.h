#pragma once
// The address hierarchy of a map: countries, regions, cities and districts
// from the named areas of the administrative layers, each under the smallest
// area of a lower admin level that contains it; streets from the named ways
// of street layers, one street per name and city (the city whose area
// contains the way's middle point); house numbers as items of their street
// (addr:street, or the street of an associatedStreet relation), each drawn
// by its building or address point.

#include <cstdint>
#include <string>
#include <vector>

#include "layer_table.h"
#include "map_features.h"

namespace map_builder {

struct House_item {
    std::string text;
    std::uint32_t feature = 0;  // the building or address point that carries it
};

struct Hier_object {
    Hier_level level = Hier_level::none;
    std::vector<Name> names;
    int parent = -1;  // index of the parent object, -1 at the top
    std::vector<std::uint32_t> features;  // the paths that draw the object
    std::vector<House_item> items;
    World_rect bbox;
    World_point point{0, 0};  // reference point
    int tag = -1;  // hierarchy tag index
};

struct Hierarchy {
    std::vector<Hier_object> objects;
    // Per feature: the object it belongs to (its first hierarchy link), or -1.
    std::vector<int> owner;
    std::uint64_t houses = 0;
    std::uint64_t houses_without_street = 0;

    // Indices of the object and its ancestors, nearest first; stops at a
    // repeated object so that a bad parent chain cannot loop.
    std::vector<int> chain(int object) const;
};

Hierarchy build_hierarchy(const std::vector<Feature>& features, const Layer_table& table);

// Geometry helpers the hierarchy uses, exposed for their tests.
// Even-odd test over all rings of the feature (points on an edge may fall
// either way).
bool area_contains(const Feature& area, World_point p);
// A point inside the first outer ring and outside its holes (the middle of
// the widest run of a horizontal line through the ring), or the ring's first
// point for a degenerate ring.
World_point interior_point(const Feature& area);
// Outer rings minus inner rings, in square world units.
double polygon_area(const Feature& area);

}  // namespace map_builder

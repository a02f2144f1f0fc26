#pragma once
// The map objects the builder collects from an OpenStreetMap file, in world
// coordinates, before they are grouped into map blocks: one Feature per
// object that the layer table takes, in the order the file gives them.

#include <cstdint>
#include <string>
#include <vector>

#include "navcore_geodesy.h"

namespace map_builder {

using navcore::World_point;

struct World_rect {
    std::int32_t left = INT32_MAX;
    std::int32_t top = INT32_MAX;
    std::int32_t right = INT32_MIN;
    std::int32_t bottom = INT32_MIN;

    bool empty() const { return left > right || top > bottom; }
    void add(World_point p) {
        left = p.x < left ? p.x : left;
        top = p.y < top ? p.y : top;
        right = p.x > right ? p.x : right;
        bottom = p.y > bottom ? p.y : bottom;
    }
    void add(const World_rect& r) {
        if (r.empty())
            return;
        add(World_point{r.left, r.top});
        add(World_point{r.right, r.bottom});
    }
    bool contains(World_point p) const { return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom; }
};

// Segment kinds as path records store them.
enum Segment_op : std::uint8_t { seg_points = 0, seg_inner_ring = 1, seg_line = 2, seg_outer_ring = 3 };

struct Segment {
    Segment_op op = seg_line;
    std::vector<World_point> points;
};

// A name in one language; language -1 is the object's name without a
// language (the plain "name" tag).
struct Name {
    int language = -1;
    std::string text;
};

// Source ids: the way id for ways (so that road records carry it), the
// object type in the top bits for nodes and relations.
constexpr std::uint64_t source_node_bit = std::uint64_t(1) << 62;
constexpr std::uint64_t source_relation_bit = std::uint64_t(2) << 62;

struct Feature {
    std::uint32_t layer = 0;
    std::uint64_t source_id = 0;
    std::vector<Segment> segments;
    std::vector<Name> names;
    int admin_level = 0;  // boundary areas: their admin_level tag
    int speed_forward = 0;  // road records: km/h, 0 = no travel that way
    int speed_backward = 0;
    std::string house_number;  // addr:housenumber
    std::string street;  // addr:street, or the street of an associatedStreet relation

    World_rect bbox() const {
        World_rect r;
        for (const Segment& s : segments)
            for (World_point p : s.points)
                r.add(p);
        return r;
    }
    const std::string* plain_name() const {
        for (const Name& n : names)
            if (n.language < 0)
                return &n.text;
        return names.empty() ? nullptr : &names.front().text;
    }
};

}  // namespace map_builder

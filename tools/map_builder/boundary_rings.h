#pragma once
// Rings of a boundary whose member ways do not close, as happens at the edge
// of an extract that cut part of the boundary off: the ways are joined where
// they share end nodes and lines that close become rings; when exactly one
// line stays open, its two ends are joined by a straight gap. With more open
// lines the gaps could be bridged in more than one way, so no ring is made.
// The hierarchy needs these rings to know what lies inside a country, a
// region or a city that the extract shows in part.

#include <cstdint>
#include <vector>

#include "map_features.h"

namespace map_builder {

// One member way: its node ids and their locations.
struct Way_line {
    std::vector<std::int64_t> ids;
    std::vector<World_point> points;
};

// Outer rings (closed, first point repeated at the end); empty when more
// than one line stays open or a ring would have fewer than three distinct
// points.
std::vector<Segment> boundary_rings(std::vector<Way_line> lines);

}  // namespace map_builder

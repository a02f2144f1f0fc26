#pragma once
// Groups path records into map block pages: records of a similar size class
// that lie close together (in Hilbert order of their box centres) share a
// page, as many as fit; a page's rectangle is the union of its records'
// boxes, so each page stays small on the map and the R-tree over the pages
// answers window queries with few pages. Inside a page the records are
// grouped by layer into items, in ascending layer order.
//
// A record's size depends on the page rectangle (its coordinates are stored
// relative to the page centre), so the planner asks for it again whenever a
// page's rectangle grows. A record too large for a page gets a page of its
// own, continued on as many following pages as it needs.

#include <cstdint>
#include <functional>
#include <vector>

#include "navcore_world_rect.h"

namespace map_writer {

struct Plan_path {
    std::uint32_t layer = 0;
    navcore::Rect box;
};

struct Plan_item {
    std::uint32_t layer = 0;
    std::vector<std::uint32_t> paths;  // indices into the planner's input, in record order
};

struct Plan_page {
    navcore::Rect rect;  // the page rectangle (union of its paths' boxes)
    std::vector<Plan_item> items;
    std::uint32_t continuation_pages = 0;  // pages after it that hold the rest of its last record
};

// Bytes of the paths area a page can give its records, after the 44-byte
// header and the item table of item_count entries.
std::uint32_t paths_area_size(std::uint32_t page_size, std::uint32_t item_count);

// Whether a path's box can be on a map block page: not empty, and neither
// wider nor taller than a page rectangle can be (2^31 - 1 world units).
bool fits_block_page(const navcore::Rect& box);

// size(path, rect): the record's byte size on a page of that rectangle.
// Paths that do not fit a page are left out; they come back in skipped.
std::vector<Plan_page> plan_blocks(const std::vector<Plan_path>& paths, std::uint32_t page_size,
                                   const std::function<std::uint32_t(std::uint32_t, const navcore::Rect&)>& size,
                                   std::vector<std::uint32_t>& skipped);

// Position of a point on the Hilbert curve over the 32-bit plane.
std::uint64_t hilbert_index(std::int32_t x, std::int32_t y);

}  // namespace map_writer

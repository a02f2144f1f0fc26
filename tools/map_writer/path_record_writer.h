#pragma once
// Encodes path records and their attributes in the layout that
// Packed_map_reader::read_path reads (drawn in store2/maps/navcore_map_block.h).
// Values are given as the record stores them: cell boxes as their 24-bit
// word, coordinates as offsets from the page's corner or centre in stored
// units; the helpers below turn world coordinates into those forms.

#include <cstdint>
#include <string>
#include <vector>

#include "byte_vector_stream.h"
#include "navcore_world_rect.h"

namespace map_writer {

// Parameters of a map block page.
struct Block_params {
    std::int32_t x_min = 0;
    std::int32_t y_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_max = 0;
    std::uint32_t shift = 1;  // coordinate shift s: a delta unit is 2^(s - 1) world units
    std::uint64_t id_base = 0;
    std::uint32_t format = 0;  // page format byte
};

struct Attribute {
    bool shared = false;
    std::uint32_t tag = 0;        // inline
    Bytes value;                  // inline
    std::uint32_t offset = 0;     // shared: paths-area offset of the inline record
};

struct Segment {
    std::uint32_t op = 2;
    std::vector<navcore::Point> deltas;  // stored units, summed from 0
};

struct Road {
    std::uint64_t bits = 0;
    std::uint32_t value1 = 0;  // stored (value + 1; 0 = none)
    std::uint32_t value2 = 0;
    std::uint32_t param1 = 0;
    std::uint32_t param2 = 0;
    std::uint64_t source_delta = 0;
};

struct Path_record {
    std::uint32_t type = 1;
    std::uint32_t cell_box = 0;
    bool store_length = true;
    Road road;  // type 2
    std::vector<Attribute> attributes;
    std::vector<Segment> segments;  // at least one
};

Attribute inline_attribute(std::uint32_t tag, Bytes value);
Attribute shared_attribute(std::uint32_t offset);

// Attribute values; world coordinates relative to the page's minimum corner.
Bytes rect_value(const Block_params& params, const navcore::Rect& rect);
Bytes name_value(std::uint32_t kind, std::uint32_t r, std::uint32_t language, std::int32_t name_class,
                 const std::string& utf8_text);
Bytes hier_value(std::uint32_t flags, std::uint32_t number, std::uint32_t page_index, std::uint16_t offset,
                 const std::vector<std::uint32_t>& tags);
Bytes pair_value(std::int32_t first, std::int32_t second);
Bytes point_value(const Block_params& params, navcore::Point point);

// The smallest cell box word whose box holds rect (counts capped at 63).
std::uint32_t cell_box_of(const Block_params& params, const navcore::Rect& rect);
// A segment through world points, which must lie on the page's delta grid.
Segment segment_of(const Block_params& params, std::uint32_t op, const std::vector<navcore::Point>& points);

Bytes encode_attribute(const Attribute& attribute);
Bytes encode_path_record(const Path_record& record);

}  // namespace map_writer

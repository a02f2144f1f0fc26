#pragma once
// Decoded map objects as the object caches hold them (navcore_map_obj_cache.h):
// a single path with everything its record carries, a hierarchy object with
// its names, links, paths and items, a hierarchy name; and the geometry and
// attribute questions asked of them.
//
// Hierarchy object record (record pages, read through Map_hier_page_stream;
// varints unless marked, zigzag = signed varint):
//   present (0: empty record, nothing more), value, parent count, path count,
//   attr count, tag count, reserved count (occupies no bytes), item count,
//   zigzag x, y (own point), zigzag dx1, dy1, dx2, dy2 (box from the point),
//   links (hierarchy object pointer, kind: 0 parent, 1 the link, other
//   dropped), path pointers, attributes, tag indices, items.
// Attribute: type, [type_arg when type is 1], A = start << 8 | language
//   (0xFFFFFFFF: none), B = count << 12 | name class (0xFFFFFFFF: none),
//   prefixed text.
// Item: h (bits 0-1 kind, 2 interpolated, 3 second, 4-31 n); kind 0: L
//   (language + 1), n text bytes; else first number; interpolated: position
//   base [, span for kind != 0] and nothing more; else path count, pointers.
//
// Ids made from database-local indices (languages, name classes, tags) are
// made dataset-wide through the environment's Dataset_tables.

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "navcore_obj_id.h"
#include "navcore_world_rect.h"

namespace navcore {

class Packed_map_reader;

struct Map_string_attr {
    std::uint32_t type = 0;
    std::uint32_t type_arg = 0;
    std::uint32_t value = 0;
    Obj_id lang_id = null_obj_id;
    Obj_id nameclass_id = null_obj_id;
    std::string text;
    std::uint32_t item_range_start = 0;
    std::uint32_t item_range_finish = 0;

    // index -1: any item.
    bool matches(std::uint32_t wanted_type, std::int32_t index) const;
};

struct Map_path_seg {
    std::uint32_t kind = 0;  // 3 outer ring, 1 inner ring (closed, first vertex not repeated)
    std::vector<Point> points;

    std::uint32_t point_count() const { return std::uint32_t(points.size()); }
    // Non-zero winding, half-open edges (a.y <= y < b.y upward, b.y <= y < a.y
    // downward); false for a segment that is not a ring.
    bool encloses(const Point& p) const;
    // Metres along the points in order, the closing edge of a ring excluded.
    double length() const;
};

struct Map_path {
    static constexpr std::uint32_t field_bbox = 0x02;
    static constexpr std::uint32_t field_names = 0x04;
    static constexpr std::uint32_t field_last_point = 0x08;
    static constexpr std::uint32_t field_segments = 0x10;
    static constexpr std::uint32_t field_hier_link = 0x20;
    static constexpr std::uint32_t field_attr_pair = 0x40;
    static constexpr std::uint32_t field_attr_point = 0x80;

    explicit Map_path(Obj_id path_id = null_obj_id) : id(path_id) {}

    Obj_id id;
    std::uint32_t valid_fields = 0;
    std::uint32_t kind = 0;
    std::uint32_t road[12] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::uint64_t road_id = 0;
    std::uint64_t reserved = 0;
    Rect bbox{0, 0, 0, 0};
    Point attr_point{0, 0};
    std::vector<Map_string_attr> names;
    Obj_id link_b_id = null_obj_id;
    Obj_id link_a_id = null_obj_id;
    std::uint32_t link_b_value = 0;
    std::uint32_t link_a_value = 0;
    std::set<Obj_id> tag_ids;
    Point attr_pair{0, 0};
    Point first_point{0, 0};
    Point last_point{0, 0};
    std::vector<Map_path_seg> segments;
    std::uint32_t seg_count = 0;
    std::uint32_t cur_point_count = 0;
    std::uint32_t cur_segment = 0;

    // The hierarchy object the path belongs to: the primary parent (link b),
    // else the second one (link a); null when it has neither.
    Obj_id parent_id() const { return link_b_id != null_obj_id ? link_b_id : link_a_id; }
    // The squared world distance from p to the nearest point of the lines
    // and ring borders (closing edges included), rounded; that point goes to
    // nearest when given. A path without points answers the largest value.
    std::uint64_t nearest_point(const Point& p, Point* nearest = nullptr) const;
    // Metres along the great circle from the point (radians) to the nearest
    // point of the path; infinity for a path without points.
    double distance_meters(double lon, double lat) const;
    // The reference point: the point attribute, when present.
    bool has_ref_point() const { return (valid_fields & field_attr_point) != 0; }
    const Point& ref_point() const { return attr_point; }
    // The object cache's charge: 224 plus the points of the segments.
    std::uint32_t size_bytes() const;
};

// Decodes one path record at the reader's position into the path.
bool read_map_path(Packed_map_reader& reader, Map_path& path, std::uint32_t layer_index);

struct Map_hier_obj_item {
    Obj_id id = null_obj_id;
    std::string text;
    Obj_id lang_id = null_obj_id;
    std::vector<Obj_id> path_ids;
    float position = 0.0f;
    bool second_flag = false;

    // The union of the boxes of its paths; the parent object's box when it has none.
    Rect bbox() const;
    Point center() const;
};

struct Map_hier_obj {
    explicit Map_hier_obj(Obj_id object_id = null_obj_id) : id(object_id) {}

    Obj_id id;
    std::uint32_t value = 0;
    Rect bbox{0, 0, 0, 0};
    Point point{0, 0};
    std::vector<Map_string_attr> attrs;
    std::vector<Obj_id> parent_ids;
    std::vector<Obj_id> path_ids;
    Obj_id link_id = null_obj_id;
    std::vector<std::uint32_t> tags;
    std::vector<Map_hier_obj_item> items;
    std::uint32_t memory_size = 0;

    // Attribute lookups by type; index -1 matches every item.
    bool string_attr(std::uint32_t type, std::string& out, std::int32_t index = -1) const;
    std::string string_attr_or_empty(std::uint32_t type, std::int32_t index = -1) const;
    bool string_attrs(std::uint32_t type, std::vector<std::string>& out, std::int32_t index = -1) const;
    std::vector<std::string> string_attr_vector(std::uint32_t type, std::int32_t index = -1) const;
    bool string_attr_set(std::uint32_t type, std::set<std::string>& out, std::int32_t index = -1) const;
    std::set<std::string> string_attr_set_copy(std::uint32_t type, std::int32_t index = -1) const;
    // The reference point its paths share when it lies in the box, else its own point.
    Point ref_point() const;
    std::uint32_t size_bytes() const { return memory_size; }
};

// Decodes one hierarchy object record; false (logged) on damage, the fields
// read so far kept.
bool read_hier_obj(Packed_map_reader& reader, Map_hier_obj& object);

struct Map_hier_name {
    explicit Map_hier_name(Obj_id name_id = null_obj_id) : id(name_id) {}

    Obj_id id;
    std::string text;
    std::string second_text;
    std::unordered_multimap<Obj_id, Obj_id> entries;  // hierarchy tag -> object

    std::uint32_t size_bytes() const { return std::uint32_t(text.capacity() + 32 * entries.size() + 88); }
};

}  // namespace navcore

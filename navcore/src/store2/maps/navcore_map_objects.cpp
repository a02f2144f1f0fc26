/*
 * Map objects and their decoding. Paths and their segments support polygon containment, length and
 * nearest-point queries. Hierarchy objects look up string attributes by type and item index and
 * derive a reference point and bounding boxes, loading paths through the object caches.
 * read_map_path fills a Map_path through visitor callbacks that the packed reader calls in record
 * order. read_hier_obj reads a count block and coordinates, then the parent, path, attribute, tag
 * and item sections in a fixed order.
 */
#include "navcore_map_objects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "navcore_dataset_tables.h"
#include "navcore_geodesy.h"
#include "navcore_log.h"
#include "navcore_map_block.h"
#include "navcore_map_obj_cache.h"
#include "navcore_tools.h"

namespace navcore {

// ---- attributes and geometry --------------------------------------------------------

bool Map_string_attr::matches(std::uint32_t wanted_type, std::int32_t index) const {
    // An index of -1 matches any range. Otherwise the index must lie in the half-open range
    // [item_range_start, item_range_finish).
    return type == wanted_type &&
           (index == -1 || (item_range_start <= std::uint32_t(index) && std::uint32_t(index) < item_range_finish));
}

// Only kinds 1 and 3 count as polygons. The ring is closed implicitly, so a repeated closing
// vertex is rejected. This is a winding-number test: an upward edge with p to its left adds 1 and
// a downward edge with p to its right subtracts 1. For the square (0,0),(10,0),(10,10),(0,10) and
// p = (5,5), only the right edge counts, so winding = 1 and p is inside.
bool Map_path_seg::encloses(const Point& p) const {
    if (kind != 3 && kind != 1)
        return false;
    const std::size_t n = points.size();
    if (n < 3) {
        se_log_warn("Map_path_seg::encloses(): polygon has less than 3 points");
        return false;
    }
    if (points.front().x == points.back().x && points.front().y == points.back().y) {
        se_log_warn("Map_path_seg::encloses(): polygon first/last vertexes are equal");
        return false;
    }
    int winding = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 == n ? 0 : i + 1];
        const std::int64_t c = std::int64_t(std::int32_t(b.x - a.x)) * std::int32_t(p.y - a.y) -
                               std::int64_t(std::int32_t(p.x - a.x)) * std::int32_t(b.y - a.y);
        if (a.y <= p.y && p.y < b.y && c > 0)
            ++winding;
        else if (b.y <= p.y && p.y < a.y && c < 0)
            --winding;
    }
    return winding != 0;
}

// Sums world_distance over consecutive points; at least two points are required.
double Map_path_seg::length() const {
    navcore_assert(point_count() > 1, "point_count() > 1", __FILE__, __LINE__);
    double total = 0;
    for (std::size_t i = 1; i < points.size(); ++i)
        total += Map_global_csys::world_distance({points[i - 1].x, points[i - 1].y}, {points[i].x, points[i].y});
    return total;
}

namespace {

// Keeps the point of the edge a-b nearest to p when it is nearer than best.
void take_nearer_on_edge(const Point& p, const Point& a, const Point& b, std::uint64_t& best, Point& nearest) {
    const double dx = double(b.x) - a.x;
    const double dy = double(b.y) - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((double(p.x) - a.x) * dx + (double(p.y) - a.y) * dy) / length2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    const double x = a.x + t * dx;
    const double y = a.y + t * dy;
    const std::uint64_t squared = std::uint64_t(std::llround((x - p.x) * (x - p.x) + (y - p.y) * (y - p.y)));
    if (squared < best) {
        best = squared;
        nearest = {std::int32_t(std::llround(x)), std::int32_t(std::llround(y))};
    }
}

}  // namespace

// Returns the squared world distance, or all bits set when no segment has points, in which case
// nearest receives p. A lone point is checked as a zero-length edge, and polygon kinds also test
// their closing edge.
std::uint64_t Map_path::nearest_point(const Point& p, Point* nearest) const {
    std::uint64_t best = ~std::uint64_t(0);
    Point found = p;
    for (const Map_path_seg& seg : segments) {
        const std::vector<Point>& points = seg.points;
        if (points.size() == 1)
            take_nearer_on_edge(p, points[0], points[0], best, found);
        for (std::size_t i = 1; i < points.size(); ++i)
            take_nearer_on_edge(p, points[i - 1], points[i], best, found);
        if ((seg.kind == 3 || seg.kind == 1) && points.size() > 2)
            take_nearer_on_edge(p, points.back(), points.front(), best, found);
    }
    if (nearest != nullptr)
        *nearest = found;
    return best;
}

// Returns infinity for a path with no points. Otherwise it converts the nearest world point back
// to longitude and latitude and measures the great-circle distance to it.
double Map_path::distance_meters(double lon, double lat) const {
    const World_point from = Map_global_csys::lon_lat_to_world(lon, lat);
    Point nearest;
    if (nearest_point({from.x, from.y}, &nearest) == ~std::uint64_t(0))
        return std::numeric_limits<double>::infinity();
    double nearest_lon, nearest_lat;
    Map_global_csys::world_to_lon_lat(nearest.x, nearest.y, nearest_lon, nearest_lat);
    return Map_global_csys::haversine_distance(lon, lat, nearest_lon, nearest_lat);
}

// A rough footprint: a fixed base, 32 per segment and 8 per reserved point slot. Names are not
// counted.
std::uint32_t Map_path::size_bytes() const {
    std::uint32_t total = 224;
    for (const Map_path_seg& seg : segments)
        total += 32 + 8 * std::uint32_t(seg.points.capacity());
    return total;
}

// Returns the first matching attribute in stored order and leaves out untouched when none matches.
bool Map_hier_obj::string_attr(std::uint32_t type, std::string& out, std::int32_t index) const {
    for (const Map_string_attr& attr : attrs) {
        if (attr.matches(type, index)) {
            out = attr.text;
            return true;
        }
    }
    return false;
}

std::string Map_hier_obj::string_attr_or_empty(std::uint32_t type, std::int32_t index) const {
    std::string text;
    string_attr(type, text, index);
    return text;
}

// Logs the query and every attribute examined, whether or not it matches.
bool Map_hier_obj::string_attrs(std::uint32_t type, std::vector<std::string>& out, std::int32_t index) const {
    out.clear();
    se_log_info("Map_hier_obj::string_attrs(): type %d, index %d", int(type), int(index));
    for (const Map_string_attr& attr : attrs) {
        se_log_info("Map_hier_obj::string_attrs():   attr %s: [%d, %d)", attr.text.c_str(),
                    int(attr.item_range_start), int(attr.item_range_finish));
        if (attr.matches(type, index))
            out.push_back(attr.text);
    }
    return !out.empty();
}

std::vector<std::string> Map_hier_obj::string_attr_vector(std::uint32_t type, std::int32_t index) const {
    std::vector<std::string> out;
    for (const Map_string_attr& attr : attrs)
        if (attr.matches(type, index))
            out.push_back(attr.text);
    return out;
}

bool Map_hier_obj::string_attr_set(std::uint32_t type, std::set<std::string>& out, std::int32_t index) const {
    out.clear();
    se_log_info("Map_hier_obj::string_attr_set(): type %d, index %d", int(type), int(index));
    for (const Map_string_attr& attr : attrs) {
        se_log_info("Map_hier_obj::string_attr_set():   attr %s: [%d, %d)", attr.text.c_str(),
                    int(attr.item_range_start), int(attr.item_range_finish));
        if (attr.matches(type, index))
            out.insert(attr.text);
    }
    return !out.empty();
}

std::set<std::string> Map_hier_obj::string_attr_set_copy(std::uint32_t type, std::int32_t index) const {
    std::set<std::string> out;
    for (const Map_string_attr& attr : attrs)
        if (attr.matches(type, index))
            out.insert(attr.text);
    return out;
}

// Uses the paths' shared reference point only if every path has one, all are equal, and the point
// lies inside bbox (edges included). In every other case, including no paths, it returns the
// stored point.
Point Map_hier_obj::ref_point() const {
    if (path_ids.empty())
        return point;
    const Map_path* first = get_map_path(path_ids.front());
    if (!first->has_ref_point())
        return point;
    const Point common = first->ref_point();
    for (std::size_t i = 1; i < path_ids.size(); ++i) {
        const Map_path* path = get_map_path(path_ids[i]);
        if (!path->has_ref_point() || path->ref_point().x != common.x || path->ref_point().y != common.y)
            return point;
    }
    const bool inside = bbox.left <= common.x && common.x <= bbox.right && bbox.top <= common.y &&
                        common.y <= bbox.bottom;
    return inside ? common : point;
}

namespace {

struct Degrees_box {
    double west, south, east, north;
};

// The conversion returns radians, which are scaled to degrees here for log output.
Degrees_box degrees_of(const Rect& box) {
    constexpr double to_degrees = 180.0 / M_PI;
    double lon0, lat0, lon1, lat1;
    Map_global_csys::world_to_lon_lat(box.left, box.top, lon0, lat0);
    Map_global_csys::world_to_lon_lat(box.right, box.bottom, lon1, lat1);
    return {lon0 * to_degrees, lat0 * to_degrees, lon1 * to_degrees, lat1 * to_degrees};
}

Rect union_of(const Rect& a, const Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

}  // namespace

// The union of the bboxes of all non-null paths. Each such path must already carry a bbox. If
// there is none, the parent hierarchy object's bbox is used, found from the page position in this
// item's id.
Rect Map_hier_obj_item::bbox() const {
    Rect box{0, 0, 0, 0};
    bool any = false;
    for (const Obj_id path_id : path_ids) {
        if (path_id == null_obj_id)
            continue;
        const Map_path* path = get_map_path(path_id);
        navcore_assert((path->valid_fields & Map_path::field_bbox) != 0,
                       "path.valid_fields & Map_path::field_bbox", __FILE__, __LINE__);
        const Degrees_box d = degrees_of(path->bbox);
        se_log_info("Map_hier_obj::bbox(): path %s, bbox (%lf %lf %lf %lf)", format_obj_id(path_id).c_str(), d.west,
                    d.south, d.east, d.north);
        box = any ? union_of(box, path->bbox) : path->bbox;
        any = true;
    }
    if (!any) {
        se_log_info("Map_hier_obj_item::bbox(): no valid path_ids; using parent bbox");
        const Page_pos pos = obj_id_to_page_pos(id);
        box = get_map_hier_obj(make_hier_obj_id(pos.first, pos.second))->bbox;
    }
    const Degrees_box d = degrees_of(box);
    se_log_info("Map_hier_obj_item::bbox(): (%lf %lf %lf %lf)", d.west, d.south, d.east, d.north);
    return box;
}

// Sums in 64 bits so that, for example, left = right = 2e9 averages to 2e9 instead of overflowing.
Point Map_hier_obj_item::center() const {
    const Rect box = bbox();
    return {std::int32_t((std::int64_t(box.left) + box.right) / 2),
            std::int32_t((std::int64_t(box.top) + box.bottom) / 2)};
}

// ---- single path ------------------------------------------------------------------------

namespace {

// Receives the reader's callbacks for one record. path comes first and resets the target, then
// attributes, then each segment followed by its points, then path_complete.
class Map_path_filler : public Path_visitor {
public:
    explicit Map_path_filler(Map_path& path) : path_(path) {}

    // The bbox starts empty so points can grow it unless a rect attribute sets it. seg_count is
    // kept for the last-point rule in path_seg_point.
    bool path(Obj_id id, std::uint32_t kind, std::uint32_t segments, std::uint32_t attributes, std::int32_t,
              std::int32_t, std::int32_t, std::int32_t) {
        db_ = obj_id_db_slot(id);
        path_.kind = kind;
        path_.segments.clear();
        path_.segments.reserve(segments);
        path_.bbox = Rect::empty_box();
        path_.names.clear();
        path_.names.reserve(attributes);
        path_.reserved = 0;
        path_.seg_count = segments;
        return true;
    }
    bool path_road(std::int32_t v1, std::int32_t v2, std::uint32_t r3, std::uint32_t r4, std::uint32_t r5,
                   std::uint32_t r6, std::uint32_t r7, std::uint32_t r8, std::int32_t r9, std::int32_t r10,
                   std::uint32_t r11, std::uint32_t r12, std::uint64_t road_id) {
        // The twelve road values are stored as uint32, and the signed ones are reinterpreted bit
        // for bit.
        const std::uint32_t values[12] = {std::uint32_t(v1), std::uint32_t(v2), r3, r4, r5, r6, r7, r8,
                                          std::uint32_t(r9), std::uint32_t(r10), r11, r12};
        std::copy(values, values + 12, path_.road);
        path_.road_id = road_id;
        return true;
    }
    // Only attribute tags 1 to 5 are decoded; any other tag is skipped.
    bool path_attr(Obj_id, std::uint32_t tag, int& mode, const Page_pos&) {
        mode = tag >= 1 && tag <= 5 ? attr_decode : attr_skip;
        return true;
    }
    bool path_attr_rect(Obj_id, const Rect& rect) {
        path_.bbox = rect;
        path_.valid_fields |= Map_path::field_bbox;
        return true;
    }
    bool path_attr_name(Obj_id, std::uint32_t kind, std::uint32_t value, std::uint32_t language,
                        std::int32_t name_class, const std::string& text) {
        Map_string_attr name;
        name.type = kind;
        name.value = value;
        name.lang_id = global_obj_id(make_lang_id(std::int32_t(language), db_));
        name.nameclass_id = global_obj_id(make_nameclass_id(name_class, db_));
        name.text = text;
        path_.names.push_back(std::move(name));
        path_.valid_fields |= Map_path::field_names;
        return true;
    }
    bool path_attr_hier(Obj_id, std::uint32_t flags, std::uint32_t value, Obj_id hier_obj, std::uint32_t) {
        if (flags & 1) {
            path_.link_a_id = hier_obj;
            path_.link_a_value = value;
        }
        if (flags & 2) {
            path_.link_b_id = hier_obj;
            path_.link_b_value = value;
        }
        path_.valid_fields |= Map_path::field_hier_link;
        return true;
    }
    bool path_attr_hier_item(std::uint32_t, std::uint32_t tag) {
        path_.tag_ids.insert(global_hier_tag_id(make_hier_tag_id(std::int32_t(tag), db_)));
        return true;
    }
    bool path_attr_pair(Obj_id, std::int32_t first, std::int32_t second) {
        path_.attr_pair = {first, second};
        path_.valid_fields |= Map_path::field_attr_pair;
        return true;
    }
    bool path_attr_point(Obj_id, const Point& point) {
        path_.attr_point = point;
        path_.valid_fields |= Map_path::field_attr_point;
        return true;
    }
    // Starts a segment that the following path_seg_point calls fill, and records its point count
    // for the last-point check.
    bool path_seg(Obj_id seg_id, std::uint32_t kind, std::uint32_t points) {
        Map_path_seg seg;
        seg.kind = kind;
        seg.points.reserve(points);
        path_.segments.push_back(std::move(seg));
        path_.valid_fields |= Map_path::field_segments;
        path_.cur_segment = obj_id_item_index(seg_id);
        path_.cur_point_count = points;
        return true;
    }
    // Points grow the bbox only while no rect attribute has set it. first_point comes from index 0
    // of the first segment. For multi-segment paths, last_point is rewritten at the end of each
    // segment, so the final segment's end wins.
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t index) {
        path_.segments.back().points.push_back({x, y});
        if (!(path_.valid_fields & Map_path::field_bbox))
            path_.bbox.add_point(x, y);
        if (index == 0 && path_.segments.size() == 1)
            path_.first_point = {x, y};
        if (path_.seg_count > 1 && index + 1 == path_.cur_point_count) {
            path_.last_point = {x, y};
            path_.valid_fields |= Map_path::field_last_point;
        }
        return true;
    }
    // Marks the bbox valid whatever its source. A path with no points and no rect is left with the
    // empty box.
    bool path_complete() {
        path_.valid_fields |= Map_path::field_bbox;
        return true;
    }

private:
    Map_path& path_;
    std::uint32_t db_ = 0;
};

}  // namespace

bool read_map_path(Packed_map_reader& reader, Map_path& path, std::uint32_t layer_index) {
    Map_path_filler filler(path);
    return reader.read_path(filler, layer_index);
}

// ---- hierarchy object records -----------------------------------------------------------

namespace {

// Bits in a hierarchy item header: 4 marks an interpolated entry, 8 sets second_flag.
constexpr std::uint32_t hier_obj_item_flags_interpolated = 4;
constexpr std::uint32_t hier_obj_item_flags_second = 8;

// Each count must fit the remaining bytes at one byte per element. The count at index 5 is checked
// with zero bytes, so it always passes.
bool read_counts(Packed_map_reader& reader, std::uint32_t* counts, int n) {
    for (int i = 0; i < n; ++i)
        if (!reader.read_varint32(counts[i]) || !reader.counts_fit(counts[i], i == 5 ? 0 : 1))
            return false;
    return true;
}

// Type 1 carries an extra argument. a packs start << 8 | language and b packs length << 12 | name
// class, and all-ones means absent (-1, range left as is). For example, a = 0x305 and b = 0x2007
// give the range [3, 5), language 5 and class 7.
bool read_hier_attr(Packed_map_reader& reader, std::uint32_t db, Map_string_attr& attr) {
    std::uint32_t a, b;
    if (!reader.read_varint32(attr.type) || (attr.type == 1 && !reader.read_varint32(attr.type_arg)) ||
        !reader.read_varint32(a) || !reader.read_varint32(b))
        return NAVCORE_PACKED_MAP_ABORT();
    std::int32_t language = -1;
    if (a != 0xFFFFFFFFu) {
        attr.item_range_start = a >> 8;
        language = std::int32_t(a & 0xFF);
    }
    std::int32_t name_class = -1;
    if (b != 0xFFFFFFFFu) {
        attr.item_range_finish = (b >> 12) + attr.item_range_start;
        name_class = std::int32_t(b & 0xFFF);
    }
    navcore_assert(attr.item_range_finish >= attr.item_range_start, "item_range_finish >= item_range_start",
                   __FILE__, __LINE__);
    attr.lang_id = global_obj_id(make_lang_id(language, db));
    attr.nameclass_id = global_obj_id(make_nameclass_id(name_class, db));
    // A failed string read goes through the abort path instead of returning a plain false.
    return reader.read_prefixed_string(attr.text) || NAVCORE_PACKED_MAP_ABORT();
}

// False on damage; an interpolated entry leaves item.id null (no item).
bool read_hier_item(Packed_map_reader& reader, std::uint32_t db, Map_hier_obj_item& item) {
    std::uint32_t h;
    if (!reader.read_varint32(h))
        return NAVCORE_PACKED_MAP_ABORT();
    const std::uint32_t kind = h & 3;
    const std::uint32_t n = h >> 4;
    const bool interpolated = (h & hier_obj_item_flags_interpolated) != 0;
    if (kind == 0) {
        std::uint32_t language_plus_one;
        if (!reader.read_varint32(language_plus_one) || !reader.counts_fit(n, 1) || !reader.read_string(n, item.text))
            return NAVCORE_PACKED_MAP_ABORT();
        item.lang_id = global_obj_id(make_lang_id(std::int32_t(language_plus_one) - 1, db));
    } else {
        std::uint32_t first_number;
        if (!reader.read_varint32(first_number))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    // The interpolation fields are read only to get past them; the entry yields no item.
    if (interpolated) {
        std::uint32_t base, span;
        if (!reader.read_varint32(base) || (kind != 0 && !reader.read_varint32(span)))
            return NAVCORE_PACKED_MAP_ABORT();
        item.id = null_obj_id;
        return true;
    }
    std::uint32_t path_id_count;
    if (!reader.read_varint32(path_id_count) || !reader.counts_fit(path_id_count, 1))
        return NAVCORE_PACKED_MAP_ABORT();
    // A non-interpolated item must be of kind 0; anything else trips the assertions.
    if (kind != 0) {
        navcore_assert(path_id_count == 0, "path_id_count == 0", __FILE__, __LINE__);
        navcore_assert(false, "flags & hier_obj_item_flags_interpolated", __FILE__, __LINE__);
    }
    item.second_flag = (h & hier_obj_item_flags_second) != 0;
    item.path_ids.reserve(path_id_count);
    for (std::uint32_t k = 0; k < path_id_count; ++k) {
        Obj_id path_id;
        if (!reader.read_path_id(path_id))
            return NAVCORE_PACKED_MAP_ABORT();
        item.path_ids.push_back(path_id);
    }
    return true;
}

}  // namespace

// A zero first varint means an empty record. The object is then left as it was and true is
// returned.
bool read_hier_obj(Packed_map_reader& reader, Map_hier_obj& object) {
    const Page_id page = obj_id_page_id(object.id);
    const std::uint32_t offset = obj_id_offset(object.id);
    const std::uint32_t db = obj_id_db_slot(object.id);
    std::uint32_t present;
    {
        Packed_input::Single_buffer_scope single(reader);
        if (!reader.read_varint32(present))
            return NAVCORE_PACKED_MAP_ABORT();
    }
    if (present == 0)
        return true;
    // value, parents, paths, attributes, tags, reserved, items
    std::uint32_t c[7];
    std::int32_t x, y, dx1, dy1, dx2, dy2;
    if (!read_counts(reader, c, 7) || !reader.read_svarint32(x) || !reader.read_svarint32(y) ||
        !reader.read_svarint32(dx1) || !reader.read_svarint32(dy1) || !reader.read_svarint32(dx2) ||
        !reader.read_svarint32(dy2))
        return NAVCORE_PACKED_MAP_ABORT();
    object.value = c[0];
    object.point = {x, y};
    // Adding in unsigned arithmetic wraps instead of overflowing a signed value.
    object.bbox = Rect::from_corners(std::int32_t(std::uint32_t(x) + std::uint32_t(dx1)),
                                     std::int32_t(std::uint32_t(y) + std::uint32_t(dy1)),
                                     std::int32_t(std::uint32_t(x) + std::uint32_t(dx2)),
                                     std::int32_t(std::uint32_t(y) + std::uint32_t(dy2)));
    object.parent_ids.clear();
    object.parent_ids.reserve(c[1]);
    object.path_ids.clear();
    object.path_ids.reserve(c[2]);
    object.attrs.clear();
    object.attrs.reserve(c[3]);
    object.tags.clear();
    object.tags.reserve(c[4]);
    object.items.clear();
    object.items.reserve(c[6]);
    object.link_id = null_obj_id;
    // A size estimate from the declared counts. Attribute text lengths are added as the attributes
    // are read.
    object.memory_size = 136 + 8 * c[1] + 8 * c[2] + 56 * c[3] + 4 * c[4];
    // A kind-0 target is a parent and a kind-1 target is the link, with the last one winning.
    // Other kinds are read and dropped.
    for (std::uint32_t i = 0; i < c[1]; ++i) {
        Obj_id target;
        std::uint32_t kind;
        if (!reader.read_hier_obj_id(target) || !reader.read_varint32(kind))
            return NAVCORE_PACKED_MAP_ABORT();
        if (kind == 0)
            object.parent_ids.push_back(target);
        else if (kind == 1)
            object.link_id = target;
    }
    for (std::uint32_t i = 0; i < c[2]; ++i) {
        Obj_id path_id;
        if (!reader.read_path_id(path_id))
            return NAVCORE_PACKED_MAP_ABORT();
        object.path_ids.push_back(path_id);
    }
    for (std::uint32_t i = 0; i < c[3]; ++i) {
        Map_string_attr attr;
        if (!read_hier_attr(reader, db, attr))
            return false;
        object.memory_size += std::uint32_t(attr.text.size());
        object.attrs.push_back(std::move(attr));
    }
    for (std::uint32_t i = 0; i < c[4]; ++i) {
        std::uint32_t tag;
        if (!reader.read_varint32(tag))
            return NAVCORE_PACKED_MAP_ABORT();
        object.tags.push_back(tag);
    }
    for (std::uint32_t i = 0; i < c[6]; ++i) {
        Map_hier_obj_item item;
        // Ids use the entry's position in the record, interpolated entries included, so a kept
        // item's id still names its own slot.
        item.id = make_hier_obj_item_id(page, offset, i);
        if (!read_hier_item(reader, db, item))
            return false;
        if (item.id != null_obj_id)
            object.items.push_back(std::move(item));
    }
    return true;
}

}  // namespace navcore

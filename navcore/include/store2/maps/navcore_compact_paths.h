#pragma once
// Compact path records of a decoded map block, and Map_path_block_builder,
// the path visitor that lays a block's paths out as these records in the
// block's memory region.
//
// Every reference between records is a Region_offset (32 bits, 0 = none)
// from the base of the block's region: a block resolves it with
// Map_block::record<T>(offset). Records are never freed one by one; they
// live as long as the block. Bits are numbered from 0 = least significant.
//
// Path header word (first word of Map_block_path and Map_block_point):
//   bits  0-12  offset of the path record in its page (low 13 bits)
//         13-14 kind: 1 plain, 2 road, 3 point
//         15    0
//         16-19 link level: value of the hierarchy link, at most 15 (0: none)
//         20-31 dataset-wide layer index (low 12 bits)
//
// Map_block_path ("path", kinds 1 and 2), 32 bytes:
//    0  4  header word          12 16  bounding box (starts empty)
//    4  4  next path            28  4  segments (list, record order)
//    8  4  hierarchy links (list)
// Map_block_point ("path_point", kind 3), 20 bytes:
//    0  4  header word    4  4  next path    8  4  hierarchy links
//   12  4  x             16  4  y
// Map_block_segment ("path_segment", kind 1): 4 bytes, then the points
//    0  4  bits 0-3 segment kind (0-3), bits 4-31 point count
//    4  8  each point: x, y
// Map_block_road_segment ("path_network_segment", kind 2): 32 bytes, then
// the points. r1 ... r12 are the road values in the decoder's order:
//    0  4  as in Map_block_segment
//    4  4  bits 0-23 r1 (forward link; 0xffffff = none), 24-31 r11 (low 8)
//    8  4  bits 0-23 r2 (backward link), 24-31 r12 (low 8)
//   12  4  bits 0-13 r9, 14-27 r10, 28-30 r7 (low 3)
//   16  4  bits 3-15 r3, 16-19 r4 (low 4), 20-23 r5, 24-27 r6
//   20  2  pair value 1 (int16)   22  2  pair value 2 (int16)
//   24  8  road id
//   32  8  each point: x, y
// Map_block_hier_link ("path_hier_link"), 32 bytes, then 8 per tag id:
//    0  4  bits 0-2 name type, 10-12 name value, 13-15 link kind,
//          16-31 tag count t
//    4  4  name text: UTF-8 with a closing zero byte ("name"), or 0
//    8  8  dataset-wide language id, or 0
//   16  8  dataset-wide name class id, or 0
//   24  8  hierarchy object id of the link, or 0
//   32  8  each dataset-wide hierarchy tag id
// List (compressed_ptr_slist), one word; elements are 4-aligned:
//   low bits 0: empty (the word is 0); 1: one element, word & ~3;
//   2: chain of nodes from the node at word & ~3; 3: not used.
// Compressed_ptr_slist_node ("compressed_ptr_slist::node"), 8 bytes:
//    0  4  next node (0 at the end)    4  4  element

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "navcore_map_block.h"
#include "navcore_map_block_cache.h"

namespace navcore {

// ---- records ---------------------------------------------------------------------------

struct Map_block_path {
    std::uint32_t header;
    Region_offset next;
    std::uint32_t hier_links;
    Rect bbox;
    std::uint32_t segments;
};

struct Map_block_point {
    std::uint32_t header;
    Region_offset next;
    std::uint32_t hier_links;
    std::int32_t x;
    std::int32_t y;
};

struct Map_block_segment {
    std::uint32_t head;
};

struct alignas(8) Map_block_road_segment {
    std::uint32_t head;
    std::uint32_t forward;
    std::uint32_t backward;
    std::uint32_t unused_links;
    std::uint32_t classes;
    std::int16_t pair1;
    std::int16_t pair2;
    std::uint64_t road_id;
};

struct Map_block_hier_link {
    std::uint32_t head;
    Region_offset text;
    Obj_id lang_id;
    Obj_id nameclass_id;
    Obj_id hier_obj_id;
};

struct Compressed_ptr_slist_node {
    Region_offset next;
    Region_offset element;
};

static_assert(sizeof(Map_block_path) == 32, "path record is eight words");
static_assert(sizeof(Map_block_point) == 20, "point record is five words");
static_assert(sizeof(Map_block_segment) == 4, "segment head is one word");
static_assert(sizeof(Map_block_road_segment) == 32, "road segment head is eight words");
static_assert(sizeof(Map_block_hier_link) == 32, "hierarchy link head is four words and three ids");
static_assert(sizeof(Compressed_ptr_slist_node) == 8, "list node is two words");

// ---- fields ----------------------------------------------------------------------------

constexpr std::uint32_t block_path_kind_plain = 1;
constexpr std::uint32_t block_path_kind_road = 2;
constexpr std::uint32_t block_path_kind_point = 3;
constexpr std::uint32_t block_road_no_link = 0xffffff;

inline std::uint32_t block_path_offset(std::uint32_t header) { return header & 0x1fff; }
inline std::uint32_t block_path_kind(std::uint32_t header) { return (header >> 13) & 3; }
inline std::uint32_t block_path_link_level(std::uint32_t header) { return (header >> 16) & 0xf; }
inline std::uint32_t block_path_layer_index(std::uint32_t header) { return header >> 20; }

inline std::uint32_t block_segment_kind(std::uint32_t head) { return head & 0xf; }
inline std::uint32_t block_segment_count(std::uint32_t head) { return head >> 4; }

inline std::uint32_t block_link_name_type(std::uint32_t head) { return head & 7; }
inline std::uint32_t block_link_name_value(std::uint32_t head) { return (head >> 10) & 7; }
inline std::uint32_t block_link_kind(std::uint32_t head) { return (head >> 13) & 7; }
inline std::uint32_t block_link_tag_count(std::uint32_t head) { return head >> 16; }

// The points of a segment record of either kind.
const Point* block_segment_points(const Map_block& block, Region_offset segment, std::uint32_t path_kind);
// The hierarchy tag ids of a link record.
const Obj_id* block_link_tags(const Map_block& block, Region_offset link);
// The name text of a link record, "" when it has none.
const char* block_link_text(const Map_block& block, Region_offset link);

// Walks a list word in order: for (cursor; !cursor.done(); cursor.advance()).
class Compressed_list_cursor {
public:
    Compressed_list_cursor(const Map_block& block, std::uint32_t word);

    bool done() const { return element_ == 0; }
    Region_offset element() const { return element_; }
    void advance();

private:
    const Map_block* block_;
    Region_offset node_ = 0;
    Region_offset element_ = 0;
};

// Elements of a list word, in order.
std::vector<Region_offset> list_elements(const Map_block& block, std::uint32_t word);

// ---- builder ---------------------------------------------------------------------------

// The visitor of Packed_map_reader::read_path for a block decode. The caller
// sets the layer of each item range before its records are read. Every
// operation accepts; records of a path that fails part-way stay unlinked.
class Map_path_block_builder : public Path_visitor {
public:
    explicit Map_path_block_builder(const shared_ptr<Map_path_block>& block);

    const shared_ptr<Map_path_block>& block() const { return block_; }
    // Dataset-wide layer id of the records read next.
    void set_layer(Obj_id layer_id) { layer_id_ = layer_id; }
    // Puts the block's path list into page order (paths are linked newest first).
    void finish();

    bool path(Obj_id id, std::uint32_t kind, std::uint32_t segments, std::uint32_t attributes, std::int32_t x0,
              std::int32_t y0, std::int32_t x1, std::int32_t y1);
    bool path_road(std::int32_t r1, std::int32_t r2, std::uint32_t r3, std::uint32_t r4, std::uint32_t r5,
                   std::uint32_t r6, std::uint32_t r7, std::uint32_t r8, std::int32_t r9, std::int32_t r10,
                   std::uint32_t r11, std::uint32_t r12, std::uint64_t road_id);
    bool path_attr(Obj_id attr_id, std::uint32_t tag, int& mode, const Page_pos& position);
    bool path_attr_name(Obj_id attr_id, std::uint32_t type, std::uint32_t value, std::uint32_t language,
                        std::int32_t name_class, const std::string& text);
    bool path_attr_hier(Obj_id attr_id, std::uint32_t kind, std::uint32_t value, Obj_id hier_obj,
                        std::uint32_t tag_count);
    bool path_attr_hier_item(std::uint32_t index, std::uint32_t tag);
    bool path_attr_shared_known(const Page_pos& position);
    bool path_seg(Obj_id seg_id, std::uint32_t kind, std::uint32_t points);
    bool path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t index);
    bool path_seg_complete();
    bool path_complete();

private:
    struct Pending_name {
        std::uint64_t position;
        std::uint32_t type;
        std::uint32_t value;
        std::int32_t language;
        std::int32_t name_class;
        Region_offset text;
        Region_offset existing;
    };
    struct Road_values {
        std::int32_t r1, r2;
        std::uint32_t r3, r4, r5, r6, r7;
        std::int32_t r9, r10;
        std::uint32_t r11, r12;
        std::uint64_t road_id;
    };

    template <class T>
    T* at(Region_offset offset) const {
        return reinterpret_cast<T*>(block_->region().address(offset));
    }
    Region_offset allocate(std::uint32_t n, std::uint32_t alignment, const char* name);
    void push(Region_offset list_word, Region_offset element);
    void reverse(Region_offset list_word);
    Region_offset new_link(const Pending_name& entry);
    void add_link_tags(Region_offset link);
    void link_names();

    shared_ptr<Map_path_block> block_;
    Obj_id layer_id_ = null_obj_id;
    std::uint32_t db_ = 0;
    std::uint32_t kind_ = 0;
    Region_offset path_ = 0;
    Region_offset segment_ = 0;
    std::uint32_t segment_room_ = 0;
    Road_values road_{};
    std::int16_t pair_[2] = {0, 0};
    std::uint64_t attr_position_ = 0;
    Obj_id link_id_ = null_obj_id;
    std::uint32_t link_kind_ = 0;
    std::vector<std::uint32_t> link_tags_;
    std::vector<Pending_name> pending_;
    std::unordered_map<std::uint64_t, Region_offset> shared_links_;
};

}  // namespace navcore

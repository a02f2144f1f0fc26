/*
 * Reads and builds the path records of a map block; the records live in a region and refer to one
 * another by region offset. Lists of segments and links are compressed words whose two low tag
 * bits mark an empty list, a single element or a chain of nodes holding next and element offsets.
 * Map_path_block_builder receives each path as a sequence of callbacks. It starts with path, then
 * takes road data and name and hierarchy attributes, then path_seg, its points and
 * path_seg_complete for each segment, and ends with path_complete, which links names and hangs the
 * path on the block. Lists grow at the front and are reversed at completion, and finish reverses
 * the block's path list once all paths are in.
 */
#include "navcore_compact_paths.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "navcore_dataset_tables.h"

namespace navcore {

namespace {

// The low two bits of a list word are the tag and the rest is an offset, which is why nodes and
// list elements are allocated with 4- or 8-byte alignment.
constexpr std::uint32_t list_tag_mask = 3;
constexpr std::uint32_t list_single = 1;
constexpr std::uint32_t list_chain = 2;

// Page in the high 32 bits, position in the low 32. This keys shared_links_, so a later path can
// find a link by its attribute position.
std::uint64_t position_key(const Page_pos& position) { return std::uint64_t(position.first) << 32 | position.second; }

// Header bits: 0-12 hold the low bits of the path's offset, 13-14 the kind, and 20-31 the low 12
// bits of the layer index. path_attr_hier later fills bits 16-19.
std::uint32_t path_header(Obj_id path_id, std::uint32_t kind, Obj_id layer_id) {
    return (obj_id_offset(path_id) & 0x1fff) | (kind & 3) << 13 | (obj_id_integral(layer_id) & 0xfff) << 20;
}

// Points follow the fixed segment record, whose size depends on whether the path is a road.
std::uint32_t points_offset(std::uint32_t path_kind) {
    return path_kind == block_path_kind_road ? sizeof(Map_block_road_segment) : sizeof(Map_block_segment);
}

}  // namespace

// ---- reading -------------------------------------------------------------------------

const Point* block_segment_points(const Map_block& block, Region_offset segment, std::uint32_t path_kind) {
    return block.record<Point>(segment + points_offset(path_kind));
}

const Obj_id* block_link_tags(const Map_block& block, Region_offset link) {
    return block.record<Obj_id>(link + sizeof(Map_block_hier_link));
}

const char* block_link_text(const Map_block& block, Region_offset link) {
    const Region_offset text = block.record<Map_block_hier_link>(link)->text;
    // Offset 0 means the link has no text, and an empty string is returned instead.
    return text == 0 ? "" : block.record<char>(text);
}

// A tag of 0 or 3 sets nothing here, so the cursor keeps its initial members.
Compressed_list_cursor::Compressed_list_cursor(const Map_block& block, std::uint32_t word) : block_(&block) {
    switch (word & list_tag_mask) {
    case list_single:
        element_ = word & ~list_tag_mask;
        break;
    case list_chain:
        node_ = word & ~list_tag_mask;
        element_ = block.record<Compressed_ptr_slist_node>(node_)->element;
        break;
    default:
        break;
    }
}

// A single element has node_ 0, so one advance ends it; a chain follows next until it reaches 0.
void Compressed_list_cursor::advance() {
    if (node_ == 0) {
        element_ = 0;
        return;
    }
    node_ = block_->record<Compressed_ptr_slist_node>(node_)->next;
    element_ = node_ == 0 ? 0 : block_->record<Compressed_ptr_slist_node>(node_)->element;
}

// Elements come out in stored order, which is newest first for any list that was not reversed.
std::vector<Region_offset> list_elements(const Map_block& block, std::uint32_t word) {
    std::vector<Region_offset> elements;
    for (Compressed_list_cursor cursor(block, word); !cursor.done(); cursor.advance())
        elements.push_back(cursor.element());
    return elements;
}

// ---- building ------------------------------------------------------------------------

Map_path_block_builder::Map_path_block_builder(const shared_ptr<Map_path_block>& block)
    : block_(block), db_(page_id_db_slot(block->page_id)) {}

Region_offset Map_path_block_builder::allocate(std::uint32_t n, std::uint32_t alignment, const char* name) {
    return block_->region().allocate(n, alignment, 0, name);
}

// The newest element goes first. The word lives in a record, so it is read
// and written by offset: an allocation may move the region.
void Map_path_block_builder::push(Region_offset list_word, Region_offset element) {
    // E.g. a list holding A becomes the chain B -> A when B is pushed. The lone A first moves into
    // a tail node with next 0, then a new head node points to it.
    std::uint32_t word = *at<std::uint32_t>(list_word);
    switch (word & list_tag_mask) {
    case 0:
        *at<std::uint32_t>(list_word) = element | list_single;
        return;
    case list_single: {
        const Region_offset node = allocate(sizeof(Compressed_ptr_slist_node), 4, "compressed_ptr_slist::node");
        *at<Compressed_ptr_slist_node>(node) = {0, word & ~list_tag_mask};
        word = node | list_chain;
        break;
    }
    case list_chain:
        break;
    // Tag 3 leaves the list as it is.
    default:
        return;
    }
    const Region_offset node = allocate(sizeof(Compressed_ptr_slist_node), 4, "compressed_ptr_slist::node");
    *at<Compressed_ptr_slist_node>(node) = {word & ~list_tag_mask, element};
    *at<std::uint32_t>(list_word) = node | list_chain;
}

// Relinks a chain in place so the first-pushed element comes first. Empty and single-element lists
// already read the same in either order.
void Map_path_block_builder::reverse(Region_offset list_word) {
    const std::uint32_t word = *at<std::uint32_t>(list_word);
    if ((word & list_tag_mask) != list_chain)
        return;
    Region_offset node = word & ~list_tag_mask;
    Region_offset reversed = 0;
    while (node != 0) {
        Compressed_ptr_slist_node* current = at<Compressed_ptr_slist_node>(node);
        const Region_offset next = current->next;
        current->next = reversed;
        reversed = node;
        node = next;
    }
    *at<std::uint32_t>(list_word) = reversed | list_chain;
}

// Starts a new path and clears everything the previous path left. Only point, plain and road kinds
// get a record; for any other kind path_ stays 0 and later callbacks skip the record writes. The
// database slot of id is kept for building the lang, name class and tag ids of this path's links.
bool Map_path_block_builder::path(Obj_id id, std::uint32_t kind, std::uint32_t, std::uint32_t, std::int32_t,
                                  std::int32_t, std::int32_t, std::int32_t) {
    db_ = obj_id_db_slot(id);
    kind_ = kind;
    path_ = 0;
    segment_ = 0;
    if (kind == block_path_kind_point) {
        path_ = allocate(sizeof(Map_block_point), 4, "path_point");
        *at<Map_block_point>(path_) = {path_header(id, kind, layer_id_), 0, 0, 0, 0};
    } else if (kind == block_path_kind_plain || kind == block_path_kind_road) {
        path_ = allocate(sizeof(Map_block_path), 4, "path");
        *at<Map_block_path>(path_) = {path_header(id, kind, layer_id_), 0, 0, Rect::empty_box(), 0};
    }
    pending_.clear();
    link_id_ = null_obj_id;
    link_kind_ = 0;
    link_tags_.clear();
    pair_[0] = pair_[1] = 0;
    return true;
}

// Stores road data for the next path_seg, so it must arrive before the segments; the eighth
// argument is not kept.
bool Map_path_block_builder::path_road(std::int32_t r1, std::int32_t r2, std::uint32_t r3, std::uint32_t r4,
                                       std::uint32_t r5, std::uint32_t r6, std::uint32_t r7, std::uint32_t,
                                       std::int32_t r9, std::int32_t r10, std::uint32_t r11, std::uint32_t r12,
                                       std::uint64_t road_id) {
    road_ = {r1, r2, r3, r4, r5, r6, r7, r9, r10, r11, r12, road_id};
    return true;
}

// Only tags 2 and 3 are decoded. Their position is remembered so that the names that follow can be
// keyed by it.
bool Map_path_block_builder::path_attr(Obj_id, std::uint32_t tag, int& mode, const Page_pos& position) {
    if (tag == 2 || tag == 3) {
        mode = attr_decode;
        attr_position_ = position_key(position);
    } else {
        mode = attr_skip;
    }
    return true;
}

// The text is copied with its terminator into the region. The name waits in pending_ until
// path_complete builds its link.
bool Map_path_block_builder::path_attr_name(Obj_id, std::uint32_t type, std::uint32_t value,
                                            std::uint32_t language, std::int32_t name_class,
                                            const std::string& text) {
    const Region_offset copy = allocate(std::uint32_t(text.size() + 1), 1, "name");
    std::memcpy(at<char>(copy), text.c_str(), text.size() + 1);
    pending_.push_back({attr_position_, type, value, std::int32_t(language), name_class, copy, 0});
    return true;
}

// Starts this path's hierarchy link with tag_count tags, all 0 until path_attr_hier_item fills
// them. value is capped at 15 in header bits 16-19, so 20 is stored as 15.
bool Map_path_block_builder::path_attr_hier(Obj_id, std::uint32_t kind, std::uint32_t value, Obj_id hier_obj,
                                            std::uint32_t tag_count) {
    link_id_ = hier_obj;
    link_kind_ = kind & 7;
    link_tags_.assign(tag_count, 0);
    if (path_ != 0) {
        std::uint32_t& header = *at<std::uint32_t>(path_);
        header = (header & ~(0xfu << 16)) | std::min<std::uint32_t>(value, 15) << 16;
    }
    return true;
}

// Indexes outside the announced tag count are ignored.
bool Map_path_block_builder::path_attr_hier_item(std::uint32_t index, std::uint32_t tag) {
    if (index < link_tags_.size())
        link_tags_[index] = tag;
    return true;
}

// Returns false when no earlier path of this block built a link at this position. On a hit, the
// link offset is queued so that link_names can reuse or copy it.
bool Map_path_block_builder::path_attr_shared_known(const Page_pos& position) {
    const auto found = shared_links_.find(position_key(position));
    if (found == shared_links_.end())
        return false;
    pending_.push_back({found->first, 0, 0, -1, -1, 0, found->second});
    return true;
}

// Room is the announced point count, but at least 1, at 8 bytes per point. Road segments pack the
// stored road fields into bit fields; e.g. forward holds the low 24 bits of r1 and r11 in bits
// 24-31.
bool Map_path_block_builder::path_seg(Obj_id, std::uint32_t kind, std::uint32_t points) {
    segment_ = 0;
    segment_room_ = std::max<std::uint32_t>(points, 1);
    if (kind_ == block_path_kind_road) {
        segment_ = allocate(sizeof(Map_block_road_segment) + 8 * segment_room_, 8, "path_network_segment");
        Map_block_road_segment& record = *at<Map_block_road_segment>(segment_);
        record.forward = (std::uint32_t(road_.r1) & 0xffffff) | (road_.r11 & 0xff) << 24;
        record.backward = (std::uint32_t(road_.r2) & 0xffffff) | (road_.r12 & 0xff) << 24;
        record.unused_links = (std::uint32_t(road_.r9) & 0x3fff) | (std::uint32_t(road_.r10) & 0x3fff) << 14 |
                              (road_.r7 & 7) << 28;
        record.classes = (road_.r3 & 0x1fff) << 3 | (road_.r4 & 0xf) << 16 | (road_.r5 & 0xf) << 20 |
                         (road_.r6 & 0xf) << 24;
        record.pair1 = pair_[0];
        record.pair2 = pair_[1];
        record.road_id = road_.road_id;
    } else if (kind_ == block_path_kind_plain) {
        segment_ = allocate(sizeof(Map_block_segment) + 8 * segment_room_, 4, "path_segment");
    }
    // The first word is the segment head: the segment kind goes in bits 0-3, and the point count
    // is added above it in steps of 1 << 4.
    if (segment_ != 0)
        *at<std::uint32_t>(segment_) = kind & 0xf;
    return true;
}

bool Map_path_block_builder::path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t) {
    // A point path holds one coordinate, and each call overwrites it.
    if (kind_ == block_path_kind_point) {
        Map_block_point& point = *at<Map_block_point>(path_);
        point.x = x;
        point.y = y;
        return true;
    }
    if (segment_ == 0)
        return true;
    std::uint32_t& head = *at<std::uint32_t>(segment_);
    const std::uint32_t count = block_segment_count(head);
    // The decoder delivers at most the announced points; more would overrun the record.
    if (count >= segment_room_)
        return false;
    *at<Point>(segment_ + points_offset(kind_) + 8 * count) = {x, y};
    // Adds one point to the count in the head and grows the path's box to cover the point.
    head += 1u << 4;
    at<Map_block_path>(path_)->bbox.add_point(x, y);
    return true;
}

// Segments are pushed newest first; path_complete reverses them into arrival order.
bool Map_path_block_builder::path_seg_complete() {
    if (segment_ != 0)
        push(path_ + offsetof(Map_block_path, segments), segment_);
    segment_ = 0;
    return true;
}

// Builds a link record with room for max(t, 1) tags. Name fields come either from an existing link
// (head bits 0-2 and 10-12, text, lang and name class) or from the pending name, where lang and
// name class are set only when there is text. The current kind goes to bits 13-15 and the tag
// count to bits 16-31: type 2, value 3, kind 1 and 2 tags give head 0x22C02.
Region_offset Map_path_block_builder::new_link(const Pending_name& entry) {
    const std::uint32_t t = std::uint32_t(link_tags_.size());
    const Region_offset link =
        allocate(sizeof(Map_block_hier_link) + 8 * std::max<std::uint32_t>(t, 1), 8, "path_hier_link");
    Map_block_hier_link fields{};
    if (entry.existing != 0) {
        const Map_block_hier_link& existing = *at<Map_block_hier_link>(entry.existing);
        fields.head = existing.head & 0x1c07;
        fields.text = existing.text;
        fields.lang_id = existing.lang_id;
        fields.nameclass_id = existing.nameclass_id;
    } else {
        fields.head = (entry.type & 7) | (entry.value & 7) << 10;
        fields.text = entry.text;
        if (entry.text != 0) {
            fields.lang_id = global_obj_id(make_lang_id(entry.language, db_));
            fields.nameclass_id = global_obj_id(make_nameclass_id(entry.name_class, db_));
        }
    }
    fields.head = (fields.head & 0x1c07) | (link_kind_ & 7) << 13 | (t & 0xffff) << 16;
    fields.hier_obj_id = link_id_;
    *at<Map_block_hier_link>(link) = fields;
    add_link_tags(link);
    return link;
}

// Tags follow the fixed link record, stored as global tag ids built from this path's database
// slot.
void Map_path_block_builder::add_link_tags(Region_offset link) {
    for (std::size_t i = 0; i < link_tags_.size(); ++i)
        at<Obj_id>(link + sizeof(Map_block_hier_link))[i] =
            global_hier_tag_id(make_hier_tag_id(std::int32_t(link_tags_[i]), db_));
}

// With no pending names, one link without text is added, and only when the path has a hierarchy
// object. A queued existing link is reused only if its object, kind and tag count all match;
// otherwise its name fields go into a new link. Only links built from fresh names are recorded by
// position, and emplace keeps the first link seen at a position.
void Map_path_block_builder::link_names() {
    const Region_offset links = path_ + offsetof(Map_block_path, hier_links);
    if (pending_.empty()) {
        if (link_id_ != null_obj_id)
            push(links, new_link({0, 0, 0, -1, -1, 0, 0}));
        return;
    }
    for (const Pending_name& entry : pending_) {
        if (entry.existing != 0) {
            const Map_block_hier_link& existing = *at<Map_block_hier_link>(entry.existing);
            if (existing.hier_obj_id == link_id_ && block_link_kind(existing.head) == link_kind_ &&
                block_link_tag_count(existing.head) == link_tags_.size()) {
                push(links, entry.existing);
                continue;
            }
        }
        const Region_offset link = new_link(entry);
        push(links, link);
        if (entry.existing == 0)
            shared_links_.emplace(entry.position, link);
    }
}

// Names become links, segments are put back into arrival order, and the path joins the front of
// the block's list. Clearing path_ makes a repeated call do nothing.
bool Map_path_block_builder::path_complete() {
    if (path_ == 0)
        return true;
    link_names();
    if (kind_ != block_path_kind_point)
        reverse(path_ + offsetof(Map_block_path, segments));
    *at<Region_offset>(path_ + offsetof(Map_block_path, next)) = block_->paths;
    block_->paths = path_;
    path_ = 0;
    return true;
}

// Reverses the block's path list so that paths read in the order they were completed; a second
// call would reverse it back.
void Map_path_block_builder::finish() {
    Region_offset path = block_->paths;
    Region_offset reversed = 0;
    while (path != 0) {
        Region_offset& link = *at<Region_offset>(path + offsetof(Map_block_path, next));
        const Region_offset next = link;
        link = reversed;
        reversed = path;
        path = next;
    }
    block_->paths = reversed;
}

}  // namespace navcore

/*
 * Opens a database's spatial and keyword trees and runs spatial queries over several databases at
 * once. A Query, either overlap or nearest, gives the index search and the key of an item's
 * rectangle. Path_query keeps one Query_state cursor per database, and each next() takes the item
 * with the smallest key across them. It stops once that key passes the query's max_distance, and
 * hands the page named by the item to the parser when one of its layers is requested.
 */
#include "navcore_sp_index.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "navcore_bt_ext.h"
#include "navcore_env.h"
#include "navcore_geodesy.h"
#include "navcore_global_dataset.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_stopwatch.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// Copies four bytes in host byte order, with no alignment requirement on p.
std::uint32_t load_le_u32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::int32_t clamp_to_int32(std::int64_t v) {
    return std::int32_t(std::max<std::int64_t>(INT32_MIN, std::min<std::int64_t>(INT32_MAX, v)));
}

// Gap from p to [low, high] on one axis, 0 inside. Example: p 10 and range 3..7 give 3.
std::uint64_t axis_gap(std::int64_t p, std::int64_t low, std::int64_t high) {
    if (p < low)
        return std::uint64_t(low - p);
    if (p > high)
        return std::uint64_t(p - high);
    return 0;
}

}  // namespace

Page_id ext_page_to_page_id(Store2_pager& pager, Ext_page_ref reference, std::uint32_t db) {
    // Reference 0 means no page.
    if (reference == 0)
        return null_page_id;
    const std::uint32_t slot = pager.resolve_db(db);
    // Only references into the default external database are handled.
    navcore_assert(ext_db_index(reference) == default_ext_db_index, "ext_db_index(page) == default_ext_db_index",
                   __FILE__, __LINE__);
    return make_page_id(slot, ext_page_index(reference));
}

// ---- queries -----------------------------------------------------------------------------

// The search-tree query is made once: the cursors of every database keep a
// pointer to it while the query runs.
Sp_index::Rect_overlap::Rect_overlap(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
    : rect_{x1, y1, x2, y2},
      query_(new rt_query_t(rt_query_t::overlap, rt_rect{double(x1), double(x2), double(y1), double(y2)})) {}

const gist_query_t* Sp_index::Rect_overlap::gist_query() { return query_.get(); }

// Meters become whole world units at the point, rounded up and capped at 4294967295; a
// non-positive unit size gives 0. Example: 250 m at 0.6 m per unit gives ceil(416.7) = 417.
Sp_index::Point_nearest::Point_nearest(std::int32_t x, std::int32_t y, double distance_m)
    : x_(x), y_(y), query_(new rt_query_t(rt_query_t::nearest, rt_point{double(x), double(y)})) {
    navcore_assert(distance_m >= 0, "distance >= 0", __FILE__, __LINE__);
    const double unit_m = Map_global_csys::units_to_meters_at(1, {x, y});
    const double units = unit_m > 0 ? std::ceil(distance_m / unit_m) : 0.0;
    units_ = std::uint64_t(std::min(units, 4294967295.0));
}

const gist_query_t* Sp_index::Point_nearest::gist_query() { return query_.get(); }

std::uint64_t Sp_index::Point_nearest::distance(const Rect& rect) const {
    const std::uint64_t dx = axis_gap(x_, rect.left, rect.right);
    const std::uint64_t dy = axis_gap(y_, rect.top, rect.bottom);
    // Squared gap in world units, on the same scale as max_distance.
    return dx * dx + dy * dy;
}

// units_ is at most 2^32-1, so its square fits in 64 bits.
std::uint64_t Sp_index::Point_nearest::max_distance() const { return units_ * units_; }

void Sp_index::Point_nearest::bbox(Rect& out) const {
    const std::int64_t d = std::int64_t(units_);
    // Square of half side units_ around the point, each edge clamped to int32.
    out = {clamp_to_int32(x_ - d), clamp_to_int32(y_ - d), clamp_to_int32(x_ + d), clamp_to_int32(y_ + d)};
}

// ---- the index of a database ---------------------------------------------------------------

Sp_index::Sp_index(std::uint32_t db)
    : db_(db), header_page_id_(make_page_id(db, Store2_pager::default_dataset_header_page_index)),
      pager_(env_pager()) {
    // The header page stays pinned for the lifetime of this object; the destructor releases it.
    pager_.get_page_ptr(header_page_id_, false, true, 0);
    // Each tree is bound to this database before its root page is opened.
    for (gist_index_t* tree : {&rtree_, &keyword_btree_, &parent_keyword_btree_, &source_id_map_btree_})
        tree->set_db(db);
    navcore_assert(rtree_.open("", Store2_pager::default_rtree_root_page_index, &rt_rect_ext) == RCOK,
                   "rtree_.open(\"\", Store2_pager::default_rtree_root_page_index, &rt_rect_ext) == RCOK", __FILE__,
                   __LINE__);
    navcore_assert(
        keyword_btree_.open("", Store2_pager::default_keyword_btree_root_page_index, &bt_str_ext) == RCOK,
        "keyword_btree_.open(\"\", Store2_pager::default_keyword_btree_root_page_index, &bt_str_ext) == RCOK",
        __FILE__, __LINE__);
    // The parent keyword tree is only opened when its root page holds a gist node.
    navcore_assert(!parent_keyword_btree_available() ||
                       parent_keyword_btree_.open("", Store2_pager::default_parent_keyword_btree_root_page_index,
                                                  &bt_str_ext) == RCOK,
                   "!parent_keyword_btree_available() || parent_keyword_btree_.open(\"\", "
                   "Store2_pager::default_parent_keyword_btree_root_page_index, &bt_str_ext) == RCOK",
                   __FILE__, __LINE__);
    navcore_assert(source_id_map_btree_.open("", Store2_pager::default_source_id_map_btree_root_page_index,
                                             &bt_int64_ext) == RCOK,
                   "source_id_map_btree_.open(\"\", Store2_pager::default_source_id_map_btree_root_page_index, "
                   "&bt_int64_ext) == RCOK",
                   __FILE__, __LINE__);
}

Sp_index::~Sp_index() { pager_.release_page_ptr(header_page_id_, false, get_tick_count()); }

bool Sp_index::parent_keyword_btree_available() const {
    Page_read_ptr page(pager_, make_page_id(db_, Store2_pager::default_parent_keyword_btree_root_page_index));
    return page->tag() == Store2_page::tag_gist_node;
}

// ---- the merged path query ---------------------------------------------------------------

class Sp_index::Path_query::Query_state {
public:
    Query_state(Sp_index& index, Query& query, const Layer_id_set& layers, const Dataset_tables* tables)
        : db_(index.db()), query_(query), index_(index.rtree()) {
        Scoped_perf_timer timer("Path_query::Query_state()", 0);
        // Ids that are null or already carry a non-zero database slot are kept. Slot-0 ids map to
        // this database's local layer id, or to null without tables.
        for (const Obj_id id : layers) {
            if (id == null_obj_id || obj_id_db_slot(id) != 0)
                layers_.insert(id);
            else
                layers_.insert(tables != nullptr ? tables->layer_local_id(id, db_) : null_obj_id);
        }
        // The tree is bound to this database before each cursor call.
        index_.set_db(db_);
        navcore_assert(index_.fetch_init(cursor_, query.gist_query(), 0, 0) == RCOK,
                       "index.fetch_init(cursor, &query, 0, 0) == RCOK", __FILE__, __LINE__);
    }
    ~Query_state() { index_.release_pages(cursor_); }
    // Copying and moving are deleted because each item handed out points at this state's layers_.
    Query_state(const Query_state&) = delete;
    Query_state& operator=(const Query_state&) = delete;
    Query_state(Query_state&&) = delete;
    Query_state& operator=(Query_state&&) = delete;

    // Fetches lazily: an item stays buffered until consume() or Path_query::next() clears it.
    // Returns null at end of data or when the fetch gives an empty item.
    Item* peek() {
        if (item_.empty() && !eof_) {
            index_.set_db(db_);
            navcore_assert(index_.fetch_buf(cursor_, item_.key_ptr, item_.klen, item_.data, item_.dlen, eof_) == RCOK,
                           "index.fetch_buf(cursor, &item.key, item.klen, &item.data, item.dlen, eof) == RCOK",
                           __FILE__, __LINE__);
            if (!eof_ && !item_.empty())
                fill_item();
        }
        return item_.empty() || eof_ ? nullptr : &item_;
    }
    void consume() { item_ = Item(); }

private:
    void fill_item() {
        const rt_rect key = rt_rect::view(item_.key_ptr, item_.klen);
        item_.db = db_;
        item_.rect = {std::int32_t(key.lo(0)), std::int32_t(key.lo(1)), std::int32_t(key.hi(0)),
                      std::int32_t(key.hi(1))};
        // The key is the query's distance to the item's rectangle, which nearest_state compares
        // across databases.
        item_.key = query_.distance(item_.rect);
        item_.layers = &layers_;
    }

    std::uint32_t db_;
    Query& query_;
    gist_index_t& index_;
    gist_cursor_t cursor_;
    Layer_id_set layers_;
    Item item_;
    bool eof_ = false;
};

Sp_index::Path_query::Path_query(Global_dataset& gds, Query& query, const std::unordered_set<std::uint32_t>& dbs,
                                 const Layer_id_set& layers, bool touch)
    : touch_(touch), query_(query), pager_(env_pager()) {
    // One cursor per database in dbs.
    for (const std::uint32_t db : dbs)
        states_.emplace_back(new Query_state(*gds.get_sp_index(db), query, layers, &gds.tables()));
}

Sp_index::Path_query::~Path_query() = default;

Sp_index::Item* Sp_index::Path_query::nearest_state() {
    Item* nearest = nullptr;
    for (const auto& state : states_) {
        Item* item = state->peek();
        // On equal keys the earlier state wins.
        if (item != nullptr && (nearest == nullptr || item->key < nearest->key))
            nearest = item;
    }
    return nearest;
}

bool Sp_index::Path_query::next(Page_parser& parser, std::unordered_set<Page_id>* visited) {
    Item* item = nearest_state();
    // An item past max_distance ends the query, and exhausted_ stays set.
    if (item == nullptr || item->key > query_.max_distance()) {
        exhausted_ = true;
        return false;
    }
    // Data shorter than the 8-byte header is dropped and the walk goes on.
    if (item->dlen < 8) {
        *item = Item();
        return true;
    }
    const Page_id page = ext_page_to_page_id(pager_, load_le_u32(item->data), item->db);
    // Layout: page reference, record count, then 12-byte records that start with a layer number;
    // the count is capped by what fits. Example: dlen 32 allows at most 2 records.
    const std::uint32_t n = std::min<std::uint32_t>(load_le_u32(item->data + 4), std::uint32_t(item->dlen - 8) / 12);
    const std::uint32_t db_slot = page_id_db_slot(page);
    for (std::uint32_t i = 0; i < n; ++i) {
        const Obj_id layer = make_layer_id(std::int32_t(load_le_u32(item->data + 8 + 12 * i)), db_slot);
        // The first requested layer triggers one parse; an item with no requested layer is just
        // discarded.
        if (item->layers->count(layer) == 0)
            continue;
        if (touch_)
            pager_.touch_page(page, true);
        if (visited != nullptr)
            visited->insert(page);
        // If the parser refuses, the item is left buffered, so the next call sees it again.
        if (!parser.parse_page(item->data, item->dlen, page, item->rect, item->key, path_counter_))
            return false;
        break;
    }
    *item = Item();
    return true;
}

}  // namespace navcore

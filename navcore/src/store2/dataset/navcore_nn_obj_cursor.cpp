/*
 * Walks map paths near a point and yields the hierarchy objects linked on their sides, each at
 * most once. NN_query drives the spatial index in batches and keeps paths that pass the optional
 * tag or text filter, keyed by the squared gap to their bounding box. stage1 releases those keys
 * only up to the current batch bound. stage2 replaces them with the key of the path geometry and
 * releases them in that order. get_item turns each path into ready items that step hands out.
 */
#include "navcore_nn_obj_cursor.h"

#include <algorithm>
#include <cmath>

#include "navcore_env.h"
#include "navcore_geodesy.h"
#include "navcore_global_dataset.h"
#include "navcore_log.h"
#include "navcore_map_block.h"
#include "navcore_map_obj_cache.h"
#include "navcore_name_match.h"
#include "navcore_path_queries.h"
#include "navcore_store_pager.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

constexpr std::uint32_t attr_hier_link = 3;
constexpr double unbounded_search_m = 1000000.0;

// A kind 3 segment containing the point sets inside, but a kind 1 segment containing it returns
// false at once, wherever it appears in the list.
bool encloses(const Map_path& path, const Point& p) {
    bool inside = false;
    for (const Map_path_seg& seg : path.segments) {
        if (seg.kind == 3 && seg.encloses(p))
            inside = true;
        else if (seg.kind == 1 && seg.encloses(p))
            return false;
    }
    return inside;
}

}  // namespace

// Zero for an enclosing path, else the path's nearest-point key, which get_item treats as a
// squared distance in world units.
std::uint64_t path_distance_key(const Map_path& path, const Point& p) {
    return encloses(path, p) ? 0 : path.nearest_point(p);
}

// ---- stage 0: the spatial index ----------------------------------------------------------

class NN_obj_cursor::NN_query : public Path_visitor {
public:
    // The index distance is capped at 1e12; searches up to 1000000 m are bounded, so path() drops
    // paths whose box misses the search square. The path query is built under the dataset mutex
    // over every opened database, with page touching on.
    NN_query(const Point& point, double max_distance, const Layer_id_set& layers, std::set<Obj_id> tag_ids,
             std::shared_ptr<const Keyword_index::Query> text_query)
        : gds_(*NAVCORE_CHECK_PTR(get_navcore_env().gds)), point_(point),
          nearest_(point.x, point.y, std::min(max_distance, double(1e12))), layers_(layers),
          tag_ids_(std::move(tag_ids)), text_query_(std::move(text_query)),
          bounded_(max_distance <= unbounded_search_m) {
        nearest_.bbox(search_box_);
        Timed_mutex_lock lock(gds_.mutex(), NAVCORE_SOURCE_POS);
        path_query_.reset(new Sp_index::Path_query(gds_, nearest_, get_navcore_env().pager->opened_dbs(), layers_,
                                                   true));
    }

    // One batch: every path of the index items of the smallest key into sink.
    bool get_items(std::set<Path_distance>& sink, std::uint64_t& bound) {
        sink_ = &sink;
        // Resetting batch_started_ lets the first page accepted in this call fix min_priority_.
        batch_started_ = false;
        Layer_id_set allowed = layers_;
        Parse_paths<NN_query> parser(gds_, allowed, *this);
        {
            Timed_mutex_lock lock(gds_.mutex(), NAVCORE_SOURCE_POS);
            // next() returns false when the query is exhausted or the parser returns false; in the
            // latter case the index item stays buffered for the next call.
            while (path_query_->next(parser, nullptr)) {
            }
        }
        // bound is the key of the first page of this batch; the caller releases sink entries up to
        // it.
        bound = min_priority_;
        return !path_query_->exhausted();
    }

    // ---- page walk and path hooks ----
    bool accept_page(Page_id, std::uint64_t key) {
        if (!batch_started_) {
            min_priority_ = key;
            batch_started_ = true;
        }
        // Pages with a larger key than the batch's first are refused. Example: first key 40; a
        // later page with 40 is accepted, 55 refused.
        return key <= min_priority_;
    }
    bool path(Obj_id id, std::uint32_t, std::uint32_t, std::uint32_t, std::int32_t x0, std::int32_t y0,
              std::int32_t x1, std::int32_t y1) {
        const Rect box{x0, y0, x1, y1};
        // Setting pushed_ makes path_attr skip every attribute of the dropped path.
        if (bounded_ && !box.intersects(search_box_)) {
            pushed_ = true;
            return false;
        }
        current_path_id_ = id;
        current_box_ = box;
        pushed_ = false;
        // With no tag and no text filter, every path in range is kept at once.
        if (tag_ids_.empty() && (text_query_ == nullptr || text_query_->keywords.empty()))
            push();
        return true;
    }
    bool path_attr(Obj_id, std::uint32_t tag, int& mode, const Page_pos&) {
        // Only hierarchy link attributes are decoded, and only while the path is not yet pushed.
        mode = !pushed_ && tag == attr_hier_link ? attr_decode : attr_skip;
        return true;
    }
    bool path_attr_hier(Obj_id, std::uint32_t, std::uint32_t, Obj_id hier_obj, std::uint32_t) {
        if (pushed_ || text_query_ == nullptr || text_query_->keywords.empty() || hier_obj == null_obj_id)
            return true;
        // A path is kept when any attribute text of its linked hierarchy object holds all keywords
        // as word prefixes.
        for (const Map_string_attr& attr : get_map_hier_obj(hier_obj)->attrs)
            if (keywords_in_text(text_query_->keywords, attr.text)) {
                push();
                break;
            }
        return true;
    }
    bool path_attr_hier_item(std::uint32_t, std::uint32_t tag) {
        // The item tag becomes a tag id for the database slot of the current path, to compare with
        // the per-database ids from local_tag_ids.
        if (!pushed_ && tag_ids_.count(make_hier_tag_id(std::int32_t(tag), obj_id_db_slot(current_path_id_))) != 0)
            push();
        return true;
    }

private:
    void push() {
        // The key is the squared gap between the query point and the path's box; pushed_ stops the
        // path being inserted twice.
        sink_->insert({current_path_id_, nearest_.distance(current_box_)});
        pushed_ = true;
    }

    Global_dataset& gds_;
    Point point_;
    Sp_index::Point_nearest nearest_;
    std::unique_ptr<Sp_index::Path_query> path_query_;
    Layer_id_set layers_;
    std::set<Obj_id> tag_ids_;
    std::shared_ptr<const Keyword_index::Query> text_query_;
    std::uint64_t min_priority_ = 0;
    bool batch_started_ = false;
    Obj_id current_path_id_ = null_obj_id;
    Rect current_box_{0, 0, 0, 0};
    std::set<Path_distance>* sink_ = nullptr;
    bool pushed_ = false;
    bool bounded_;
    Rect search_box_{0, 0, 0, 0};
};

// ---- the cursor ---------------------------------------------------------------------------

namespace {

Point world_point(double lon, double lat) {
    const World_point w = Map_global_csys::lon_lat_to_world(lon, lat);
    return {w.x, w.y};
}

// Each tag id is translated for every opened database, so the set holds one local id per tag and
// database.
std::set<Obj_id> local_tag_ids(const std::set<Obj_id>& tags) {
    Global_dataset& gds = *NAVCORE_CHECK_PTR(get_navcore_env().gds);
    std::set<Obj_id> local;
    for (const std::uint32_t db : get_navcore_env().pager->opened_dbs())
        for (const Obj_id tag : tags)
            local.insert(gds.local_id(tag, db));
    return local;
}

}  // namespace

NN_obj_cursor::NN_obj_cursor(double lon, double lat, const Layer_id_set& layers, const std::set<Obj_id>& tags,
                             double max_distance)
    : point_(world_point(lon, lat)),
      query_(new NN_query(point_, max_distance, layers, local_tag_ids(tags), nullptr)) {}

NN_obj_cursor::NN_obj_cursor(double lon, double lat, const Layer_id_set& layers, const std::string& text,
                             double max_distance)
    : point_(world_point(lon, lat)),
      query_(new NN_query(point_, max_distance, layers, {},
                          NAVCORE_CHECK_PTR(get_navcore_env().gds)->keyword_index().make_query(text))) {}

NN_obj_cursor::~NN_obj_cursor() = default;

// Keeps fetching until an item is ready, since get_item adds none when every linked object was
// already yielded.
bool NN_obj_cursor::step() {
    while (ready_items_.empty())
        if (!get_item())
            return false;
    current_id_ = ready_items_.front().first;
    context_ = ready_items_.front().second;
    ready_items_.pop_front();
    return true;
}

bool NN_obj_cursor::stage1_front(Path_distance& front) {
    while (stage1_output_.empty()) {
        std::uint64_t bound = 0;
        const bool more = query_->get_items(stage1_input_, bound);
        // While more batches exist, only entries no larger than the batch bound are released; once
        // the index is exhausted, all the rest are.
        while (!stage1_input_.empty() && (!more || stage1_input_.begin()->key <= bound)) {
            stage1_output_.insert(*stage1_input_.begin());
            stage1_input_.erase(stage1_input_.begin());
        }
        if (!more)
            break;
    }
    if (stage1_output_.empty())
        return false;
    front = *stage1_output_.begin();
    return true;
}

std::uint64_t NN_obj_cursor::refined_key(Obj_id path_id) const { return path_distance_key(*get_map_path(path_id), point_); }

bool NN_obj_cursor::stage2_front(Path_distance& front) {
    while (stage2_output_.empty()) {
        Path_distance next{};
        const bool more = stage1_front(next);
        if (more) {
            // bound is the box key of the stage-1 front. All stage-1 paths up to it are refined,
            // and only refined keys no larger than bound leave stage 2; the rest wait for a later,
            // larger bound.
            const std::uint64_t bound = next.key;
            do {
                stage2_input_.insert({next.path_id, refined_key(next.path_id)});
                // The front just read is the first element of stage1_output_, and it is erased
                // before asking for the next front.
                NAVCORE_ASSERT(!stage1_output_.empty());
                stage1_output_.erase(stage1_output_.begin());
            } while (stage1_front(next) && next.key <= bound);
            while (!stage2_input_.empty() && stage2_input_.begin()->key <= bound) {
                stage2_output_.insert(*stage2_input_.begin());
                stage2_input_.erase(stage2_input_.begin());
            }
        } else {
            // Stage 1 is drained, so everything still waiting is released in refined order.
            stage2_output_.insert(stage2_input_.begin(), stage2_input_.end());
            stage2_input_.clear();
            break;
        }
    }
    if (stage2_output_.empty())
        return false;
    front = *stage2_output_.begin();
    return true;
}

bool NN_obj_cursor::get_item() {
    Path_distance front{};
    if (!stage2_front(front)) {
        se_log_info("NN_obj_cursor::get_item(): end");
        return false;
    }
    const Map_path& path = *get_map_path(front.path_id);
    // Key 0 means the point is inside the path and gives 0 m. Otherwise it is the square root of
    // the key times meters per world unit at the query point. Example: key 400 at 0.5 m per unit
    // gives 20 · 0.5 = 10 m.
    const double distance =
        front.key == 0 ? 0.0 : std::sqrt(double(front.key)) * Map_global_csys::units_to_meters_at(1, {point_.x, point_.y});
    const Obj_id side_a = path.link_a_id;
    const Obj_id side_b = path.link_b_id;
    // seen_objects_ keeps each linked object to one appearance over the whole cursor. The third
    // value is 3 when both sides link the same object, 1 for side a and 2 for side b.
    if (side_a != null_obj_id && seen_objects_.insert(side_a).second)
        ready_items_.push_back({side_a, {front.path_id, distance, side_b == side_a ? 3u : 1u, 0}});
    if (side_b != null_obj_id && side_b != side_a && seen_objects_.insert(side_b).second)
        ready_items_.push_back({side_b, {front.path_id, distance, 2u, 0}});
    // A path with no links still yields one item with a null object.
    if (side_a == null_obj_id && side_b == null_obj_id)
        ready_items_.push_back({null_obj_id, {front.path_id, distance, 0u, 0}});
    NAVCORE_ASSERT(!stage2_output_.empty());
    stage2_output_.erase(stage2_output_.begin());
    return true;
}

}  // namespace navcore

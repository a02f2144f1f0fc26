/*
 * Walks the path records of map blocks and merges consecutive visible segments into runs in the
 * point buffer, drawing each run through Geometry_stages when it ends. A run ends when the
 * geometry type, the attached names, the jam key or joining continuity changes, or when the layer
 * completes. flush_points then picks a label and draws. A layer is set up on its first visible
 * path rather than when it is announced. Block_use pairs each get_block_ptr on a cache page with
 * one release_block_ptr, holding pages while their records are in use.
 */
#include "navcore_main_pass_sink.h"

#include "navcore_jam_style.h"
#include "navcore_label_choice.h"
#include "navcore_log.h"
#include "navcore_render_manager.h"
#include "navcore_view_test.h"

namespace navcore {

Block_use::Block_use(Map_block_cache& cache, Page_id page) : cache_(&cache), page_(page) {
    cache.get_block_ptr(page);
}

Block_use::Block_use(const Block_use& other) : cache_(other.cache_), page_(other.page_) {
    if (cache_)
        cache_->get_block_ptr(page_);
}

Block_use& Block_use::operator=(const Block_use& other) {
    if (this != &other) {
        // Acquiring the other page before releasing this one means that assigning a Block_use for
        // the same page never leaves it without a held use in between.
        if (other.cache_)
            other.cache_->get_block_ptr(other.page_);
        reset();
        cache_ = other.cache_;
        page_ = other.page_;
    }
    return *this;
}

Block_use::~Block_use() { reset(); }

void Block_use::reset() {
    if (cache_)
        cache_->release_block_ptr(page_);
    cache_ = nullptr;
    page_ = null_page_id;
}

Ng_render_path_sink::Ng_render_path_sink(Render_context& context)
    : context_(context), state_(pipeline_state(context)), stages_(context) {
    names_.reserve(16);
    next_names_.reserve(16);
}

bool Ng_render_path_sink::layer(Obj_id layer_id) {
    if (state_.path_trace)
        se_log_info("render_path_sink::layer(%s)", format_obj_id(layer_id).c_str());
    // Only records the id; setup waits until walk_path finds a visible path.
    layer_id_ = layer_id;
    return true;
}

bool Ng_render_path_sink::layer_complete() {
    // A layer that never had a visible path was never activated, so there is nothing to flush.
    if (layer_id_ != active_layer_id_)
        return true;
    if (state_.path_trace)
        se_log_info("render_path_sink::layer_complete()");
    // The pending run is drawn before the collection is flushed, so its paths reach the sinks
    // first.
    flush_points();
    if (context_.current_collection_ && context_.manager_)
        context_.manager_->flush_current_collection();
    return true;
}

void Ng_render_path_sink::activate_layer() {
    if (layer_id_ == active_layer_id_)
        return;
    if (context_.manager_)
        context_.manager_->setup_layer(context_, static_cast<int>(obj_id_integral(layer_id_)));
    // Labels stay off unless a label style taller than 1 is set. Names and the held block from the
    // previous layer are dropped.
    labels_off_ = !(context_.label_style_ && context_.label_style_->height > 1);
    names_.clear();
    current_block_.reset();
    context_.label_text_.clear();
    active_layer_id_ = layer_id_;
}

void Ng_render_path_sink::render_block_paths(const Map_path_block& block, Region_offset first, Region_offset end) {
    navcore_assert(block.type == Map_block::map_block_type, "ptr->type == T::map_block_type", __FILE__, __LINE__);
    Map_block_cache& cache = navcore_map_block_cache();
    next_block_ = Block_use(cache, block.page_id);
    // next_block_ holds the page while its paths are walked. The walk stops at offset 0 or at end.
    for (Region_offset path = first; path != 0 && path != end; path = next_block_path(block, path))
        walk_path(block, path);
}

void Ng_render_path_sink::walk_path(const Map_path_block& block, Region_offset path) {
    const std::uint32_t header = *block.record<std::uint32_t>(path);
    const std::uint32_t kind = block_path_kind(header);
    const Obj_id id = make_path_id(block.page_id, block_path_offset(header), block_path_layer_index(header));
    next_names_.clear();
    segment_.jam_flags = 0;
    // A point record has no box and no segments: only its point.
    const Map_block_point* point = kind == block_path_kind_point ? block.record<Map_block_point>(path) : nullptr;
    const Rect box = point ? Rect{point->x, point->y, point->x, point->y} : block.record<Map_block_path>(path)->bbox;
    state_.run_bbox = box;
    state_.run_bbox_valid = true;
    if (state_.path_trace)
        se_log_info("path %s: bbox %d %d %d %d", format_obj_id(id).c_str(), box.left, box.top, box.right, box.bottom);
    // Invisible paths return before the layer is activated or any segment is read.
    if (!rect_visible(context_, box)) {
        if (state_.path_trace)
            se_log_info("path %s:   skipped", format_obj_id(id).c_str());
        return;
    }
    has_geometry_ = false;
    path_id_ = id;
    activate_layer();
    next_names_.clear();
    if (!labels_off_)
        collect_names(block, block.record<Map_block_point>(path)->hier_links);
    if (point) {
        if (state_.path_trace)
            se_log_info("path %s:   geom_point (%d %d)", format_obj_id(id).c_str(), point->x, point->y);
        segment_.begin(state_.segment_buffer, run_points, 1);
        segment_.add_point(state_.segment_buffer, context_.gs_distance, point->x, point->y);
        assemble_segment();
    } else {
        for (Compressed_list_cursor segment(block, block.record<Map_block_path>(path)->segments); !segment.done();
             segment.advance())
            read_segment(block, kind, segment.element());
    }
    if (state_.path_trace)
        se_log_info("path %s:   done, has_valid_geometry %d", format_obj_id(id).c_str(), int(has_geometry_));
}

void Ng_render_path_sink::collect_names(const Map_path_block& block, std::uint32_t links) {
    for (Compressed_list_cursor link(block, links); !link.done(); link.advance())
        next_names_.push_back(
            Run_name{block.record<Map_block_hier_link>(link.element()), block_link_text(block, link.element())});
}

void Ng_render_path_sink::read_segment(const Map_path_block& block, std::uint32_t kind, Region_offset segment) {
    const std::uint32_t head = *block.record<std::uint32_t>(segment);
    if (kind == block_path_kind_road) {
        const Map_block_road_segment& road = *block.record<Map_block_road_segment>(segment);
        // A direction whose masked link equals block_road_no_link has no link and gets no jam
        // style. The top byte of each field is passed as that direction's speed.
        const std::uint32_t forward = road.forward & block_road_no_link;
        const std::uint32_t backward = road.backward & block_road_no_link;
        segment_.jam_flags = road_jam_flags(context_, road.road_id, forward != block_road_no_link, road.forward >> 24,
                                            backward != block_road_no_link, road.backward >> 24);
    }
    const std::uint32_t count = block_segment_count(head);
    segment_.begin(state_.segment_buffer, block_segment_kind(head), count);
    const Point* points = block_segment_points(block, segment, kind);
    for (std::uint32_t i = 0; i < count; ++i)
        segment_.add_point(state_.segment_buffer, context_.gs_distance, points[i].x, points[i].y);
    // All points are added before the test because the segment box is built from them. A hidden
    // segment leaves the run unchanged.
    if (!rect_visible(context_, segment_.bbox)) {
        if (state_.path_trace)
            se_log_info("path %s:   skipped segment", format_obj_id(path_id_).c_str());
        return;
    }
    assemble_segment();
}

void Ng_render_path_sink::assemble_segment() {
    const Segment_join join = test_join(state_.point_buffer, state_.segment_buffer, context_.gs_distance);
    // Separate points need no continuity to share a run.
    const bool joins = join.joins() || (segment_.op == run_points && !state_.point_buffer.empty());
    bool reverse = join.reverse();
    // Any change of geometry type, names or jam key, or a segment that does not join, ends the
    // current run. A new run with names then takes its direction from bit 10 of its first name
    // link's head.
    if (state_.run_geometry_type != segment_.op || next_names_ != names_ ||
        run_key(segment_.jam_flags, reverse) != state_.run_attribute || !joins) {
        flush_points();
        if (!next_names_.empty())
            reverse = (next_names_.front().link->head & (1u << 10)) != 0;
    }
    names_ = next_names_;
    state_.run_geometry_type = segment_.op;
    // The key is recomputed after reverse may have changed, so it matches the direction used to
    // append.
    state_.run_attribute = run_key(segment_.jam_flags, reverse);
    if (state_.path_trace)
        se_log_info("path %s:   rendering segment, reverse %d", format_obj_id(path_id_).c_str(), int(reverse));
    append_segment(state_.point_buffer, state_.segment_buffer, reverse);
    has_geometry_ = true;
}

void Ng_render_path_sink::pick_label() {
    context_.label_text_.clear();
    if (labels_off_ || names_.empty())
        return;
    const int chosen = choose_label(
        names_, context_.language_id_, context_.fallback_language_id_,
        [](const Run_name& n) { return block_link_name_type(n.link->head); },
        [](const Run_name& n) { return n.link->lang_id; });
    // A negative choice leaves the label text empty.
    if (chosen >= 0)
        context_.label_text_ = names_[chosen].text;
}

void Ng_render_path_sink::flush_points() {
    if (state_.point_buffer.empty())
        return;
    if (state_.path_trace)
        se_log_info("flush_points(): point buffer has %d points", int(state_.point_buffer.size()));
    pick_label();
    stages_.append_agg_paths();
    // Drawing, legend export and cleanup happen only when append_agg_paths has marked geometry as
    // active.
    if (state_.active_geometry) {
        stages_.draw_run();
        stages_.export_legends();
        stages_.cleanup();
    }
    // The names and block collected for the segment that caused the flush become the current ones,
    // and run_attribute returns to 0.
    names_ = next_names_;
    current_block_ = next_block_;
    state_.point_buffer.clear();
    state_.run_attribute = 0;
}

}  // namespace navcore

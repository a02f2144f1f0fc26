/*
 * Receives the callbacks of a packed path decoder and turns them into runs of points for drawing.
 * Each object starts with its bounding-box test, then delivers name attributes that are cached by
 * page position, then segments whose points collect in the shared segment buffer. As each segment
 * completes it is appended to the run in the shared point buffer. If its geometry type, names, jam
 * key or continuity differ from the run's, the run is flushed first. Flushing picks a label and
 * drives the drawing stages, and the three instantiated forms differ in which stages run. Because
 * the run lives in Pipeline_state, it can continue from one object into the next on the same page.
 */
#include "navcore_render_path_sink.h"

#include "navcore_dataset_tables.h"
#include "navcore_jam_style.h"
#include "navcore_label_choice.h"
#include "navcore_log.h"
#include "navcore_view_test.h"

namespace navcore {

template <Path_sink_form Form>
Render_path_sink<Form>::Render_path_sink(Render_context& context)
    : context_(context), state_(pipeline_state(context)), stages_(context) {
    names_.reserve(32);
    next_names_.reserve(32);
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path(Obj_id id, std::uint32_t kind, std::uint32_t segments, std::uint32_t attributes,
                                  std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    // Names gathered for this object are later compared with the run's names, so they must start
    // empty for every object.
    next_names_.clear();
    segment_.jam_flags = 0;
    // Cache keys are positions within a page. A page change therefore flushes the pending run
    // while its name pointers are still valid. On the same page a run may continue across objects.
    if (obj_id_page_id(path_id_) != obj_id_page_id(id)) {
        flush_points();
        // The run's names point into the cache.
        names_.clear();
        legend_cache_.clear();
    }
    path_bbox_ = Rect::from_corners(x1, y1, x2, y2);
    // Rejecting here happens before any state changes, so path_id_ and the run box still describe
    // the last accepted object.
    if (!rect_visible(context_, path_bbox_)) {
        if (state_.path_trace)
            se_log_info("(skipped) path(): %s, type %d, seg_count %d, attr_count %d", format_obj_id(id).c_str(),
                        int(kind), int(segments), int(attributes));
        return false;
    }
    if (state_.path_trace)
        se_log_info("path(): %s, type %d, seg_count %d, attr_count %d", format_obj_id(id).c_str(), int(kind),
                    int(segments), int(attributes));
    // The run box stays invalid unless a rectangle attribute of this object supplies one.
    state_.run_bbox = Rect::empty_box();
    state_.run_bbox_valid = false;
    // skip_path_ only lasts for one object; path_attr_rect may set it again.
    skip_path_ = false;
    path_id_ = id;
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_road(std::int32_t forward_link, std::int32_t backward_link, std::uint32_t,
                                       std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                       std::int32_t, std::int32_t, std::uint32_t forward_speed,
                                       std::uint32_t backward_speed, std::uint64_t road_id) {
    // A link value of -1 means that direction is absent. The resulting flags later join the
    // direction in the run key, so segments with different jam states never share a run.
    segment_.jam_flags = road_jam_flags(context_, road_id, forward_link != -1, forward_speed, backward_link != -1,
                                        backward_speed);
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_attr(Obj_id id, std::uint32_t tag, int& mode, const Page_pos& position) {
    // The position is kept so that a name attribute decoded next is cached under it.
    attr_position_ = position;
    // Tag 1 is always decoded. Tag 2 is decoded only while the object has not been marked
    // invisible. Every other tag is skipped.
    if (tag == 1)
        mode = attr_decode;
    else if (tag == 2)
        mode = skip_path_ ? attr_skip : attr_decode;
    else
        mode = attr_skip;
    if (state_.path_trace)
        se_log_info("path_attr(): %s, tag %d", format_obj_id(id).c_str(), int(tag));
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_attr_rect(Obj_id, const Rect& rect) {
    state_.run_bbox = rect;
    state_.run_bbox_valid = true;
    // An invisible rectangle does not stop decoding. It marks the object so that later segments
    // and tag-2 attributes are ignored.
    if (!rect_visible(context_, rect))
        skip_path_ = true;
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_attr_name(Obj_id id, std::uint32_t name_type, std::uint32_t flags,
                                            std::uint32_t language, std::int32_t name_class,
                                            const std::string& text) {
    const std::uint32_t db = obj_id_db_slot(id);
    Path_legend legend;
    legend.name_type = name_type;
    legend.flags = flags;
    // Language and name-class ids are made local to the object's database slot. A negative name
    // class means the name has none.
    legend.lang_id = make_lang_id(std::int32_t(language), db);
    legend.nameclass_id = name_class >= 0 ? make_nameclass_id(name_class, db) : null_obj_id;
    // If the position is already cached, emplace keeps that entry's type, flags and ids and only
    // its text is replaced.
    Path_legend& cached = legend_cache_.emplace(attr_position_, legend).first->second;
    cached.text = text;
    next_names_.push_back(&cached);
    if (state_.path_trace)
        se_log_info("  legend %s", text.c_str());
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_attr_shared_known(const Page_pos& position) {
    // A shared attribute refers back to a name decoded earlier on the same page. It is unknown,
    // and false is returned, once a page change has cleared the cache.
    const auto found = legend_cache_.find(position);
    if (found == legend_cache_.end())
        return false;
    next_names_.push_back(&found->second);
    if (state_.path_trace)
        se_log_info("  cached legend %s", found->second.text.c_str());
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_seg(Obj_id id, std::uint32_t op, std::uint32_t count) {
    // Skipped objects still return true so decoding goes on, but nothing is collected.
    if (skip_path_)
        return true;
    if (state_.path_trace)
        se_log_info("path_seg(): %s, op %d, count %d", format_obj_id(id).c_str(), int(op), int(count));
    // Resets the shared segment buffer, its bounding box and the last-point tracking for the new
    // segment.
    segment_.begin(state_.segment_buffer, op, count);
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_seg_point(std::int32_t x, std::int32_t y, std::uint32_t) {
    // Points within gs_distance of the previous kept point are collapsed by the builder.
    if (!skip_path_)
        segment_.add_point(state_.segment_buffer, context_.gs_distance, x, y);
    return true;
}

template <Path_sink_form Form>
bool Render_path_sink<Form>::path_seg_complete() {
    // An invisible segment is dropped without flushing, so a later visible segment can still join
    // the run's end.
    if (skip_path_ || !rect_visible(context_, segment_.bbox))
        return true;
    // The join compares the run's last point with both ends of the segment. The reverse direction
    // is chosen when only the segment's far end meets the run.
    const Segment_join join = test_join(state_.point_buffer, state_.segment_buffer, context_.gs_distance);
    bool reverse = join.reverse();
    // The run is flushed when the geometry op, the list of name pointers or the jam-and-direction
    // key changes, or when the segment does not touch the run's end.
    if (state_.run_geometry_type != segment_.op || next_names_ != names_ ||
        run_key(segment_.jam_flags, reverse) != state_.run_attribute || !join.joins()) {
        if (state_.path_trace)
            se_log_info("path_seg_complete(): flushing points");
        flush_points();
        // For a fresh run, bit 0 of the first name's flags sets the direction. An unnamed run
        // keeps the join's direction.
        if (!next_names_.empty())
            reverse = (next_names_.front()->flags & 1) != 0;
    }
    // These values become the run's identity that the next segment is compared against.
    names_ = next_names_;
    state_.run_geometry_type = segment_.op;
    state_.run_attribute = run_key(segment_.jam_flags, reverse);
    // When the run already has points, the segment's joining point is not repeated.
    append_segment(state_.point_buffer, state_.segment_buffer, reverse);
    return true;
}

template <Path_sink_form Form>
void Render_path_sink<Form>::pick_label() {
    // Cleared first so that a run without names, or without a matching name, is drawn without
    // text.
    context_.label_text_.clear();
    state_.label_flag = false;
    if (labels_off_ || names_.empty())
        return;
    // Languages compared in their dataset-wide form, as the preferred ones are.
    const int chosen = choose_label(
        names_, context_.language_id_, context_.fallback_language_id_,
        [](const Path_legend* l) { return std::uint32_t(l->name_type); },
        [](const Path_legend* l) { return global_obj_id(l->lang_id); });
    // A negative index means no name suited the preferred or fallback language.
    if (chosen < 0)
        return;
    Path_legend* legend = names_[chosen];
    // The cached legend's ids are turned global in place, so later readers of this cache entry see
    // the global ids.
    legend->lang_id = global_obj_id(legend->lang_id);
    legend->nameclass_id = global_obj_id(legend->nameclass_id);
    context_.label_text_ = legend->text;
    // Bit 0 of the chosen name's flags is the same bit that set the run direction.
    state_.label_flag = (legend->flags & 1) != 0;
}

template <Path_sink_form Form>
void Render_path_sink<Form>::draw_run() {
    // The stages run in a fixed order. The overlay form renders a texture overlay in place of
    // polylines, and only the normal form renders points.
    stages_.clip_viewport_paths();
    stages_.stroke_lines();
    stages_.apply_perspective_transform();
    stages_.render_polygons();
    if (Form == Path_sink_form::overlay)
        stages_.render_geometry_texture_overlay();
    else
        stages_.render_polylines();
    stages_.render_frames();
    if (Form == Path_sink_form::normal)
        stages_.render_points();
}

template <Path_sink_form Form>
void Render_path_sink<Form>::flush_points() {
    // An empty run draws nothing and leaves run_attribute untouched.
    if (state_.point_buffer.empty())
        return;
    if (state_.path_trace) {
        se_log_info("flush_points(): point buffer has %d points", int(state_.point_buffer.size()));
        se_log_info("flush_points():   name: %s", names_.empty() ? "<empty>" : names_.front()->text.c_str());
        se_log_info("flush_points():   next_name: %s",
                    next_names_.empty() ? "<empty>" : next_names_.front()->text.c_str());
    }
    // The label is chosen before the stages run, so they see this run's text.
    pick_label();
    if (stages_.quad_clip_geom_obj())
        stages_.append_agg_paths();
    // The read-only form still appends the clipped geometry but never draws or cleans up the
    // stages.
    if (Form != Path_sink_form::read_only) {
        if (state_.active_geometry)
            draw_run();
        stages_.cleanup();
    }
    // After drawing, the run is emptied and its key reset, so the next segment starts a new run.
    state_.point_buffer.clear();
    state_.run_attribute = 0;
}

// Definitions live in this file, so each form used elsewhere is instantiated here.
template class Render_path_sink<Path_sink_form::normal>;
template class Render_path_sink<Path_sink_form::overlay>;
template class Render_path_sink<Path_sink_form::read_only>;

namespace {

// Points the stream at the object's record and decodes it into the sink,
// then flushes the last run whatever the decoding's result.
template <class Sink>
void decode_object(Map_path_page_stream& stream, Sink& sink, Obj_id id, const char* trace_line, bool trace) {
    // Positions the stream at the object's page and offset before a reader is built on it.
    stream.reset(obj_id_page_id(id), int(obj_id_offset(id)), 0);
    {
        Packed_map_reader reader(stream);
        reader.read_path(sink, obj_id_item_index(id));
    }
    if (trace)
        se_log_info("%s", trace_line);
    // The last run stays buffered after decoding, so it is flushed here.
    sink.flush_points();
}

// Ids of any other object type are logged and rejected.
bool is_path_id(Obj_id id) {
    if (obj_id_type(id) == o_path)
        return true;
    se_log_warn("render_path(): invalid path id: %s", format_obj_id(id).c_str());
    return false;
}

}  // namespace

void Render_path::draw(bool overlay) {
    const Obj_id id = context_.current_object_id_;
    if (!is_path_id(id))
        return;
    Pipeline_state& state = pipeline_state(context_);
    // The overlay flag is set only while this one object is decoded, then cleared.
    state.overlay_flag = overlay;
    if (overlay)
        decode_object(stream_, overlay_, id, "render_path(): flushing points", state.path_trace);
    else
        decode_object(stream_, normal_, id, "render_path(): flushing points", state.path_trace);
    state.overlay_flag = false;
}

// Uses the read-only sink, so decoding collects geometry without drawing.
void Read_path::read(Obj_id id) {
    if (is_path_id(id))
        decode_object(stream_, sink_, id, "read_path(): flushing points", pipeline_state(context_).path_trace);
}

}  // namespace navcore

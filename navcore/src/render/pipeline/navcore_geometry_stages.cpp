/*
 * Turns one run of map points into screen paths and hands them to the sinks of the current sink
 * collection. append_agg_paths maps point_buffer through the affine screen transform into the
 * polygon, polyline or point storage chosen by the run's geometry type. draw_run clips those in
 * the view, strokes polylines, and under perspective projects and clips them again. The render
 * methods then pass the results to the sinks. The output methods pick the perspective or flat
 * storage, so sinks and legends read the same stage. All storages live in the pipeline state
 * shared through the context, and cleanup empties them for the next run.
 */
#include "navcore_geometry_stages.h"

#include <algorithm>

#include "navcore_render_manager.h"
#include "navcore_sink_collection.h"
#include "navcore_view_test.h"

namespace navcore {

namespace {

// Calls visit(begin, end, style) for each sub-path: a move_to starts one,
// and with split_styles so does a line_to whose style byte differs from the
// previous vertex's, starting at that previous vertex (the pieces stay
// joined).
template <class Visit>
void for_each_subpath(const Styled_path_storage& path, bool split_styles, Visit visit) {
    const Styled_vertex_storage& vertices = path.vertices();
    const unsigned total = vertices.total_vertices();
    unsigned begin = 0;
    unsigned style = 0;
    unsigned previous_style = 0;
    bool open = false;
    unsigned i = 0;
    for (; i < total; ++i) {
        const unsigned command = vertices.command(i);
        const unsigned byte = command_byte(command);
        // Anything after a stop command, and any vertex before the first move_to, is ignored.
        if (agg::is_stop(byte))
            break;
        if (agg::is_move_to(byte)) {
            if (open)
                visit(begin, i, style);
            begin = i;
            style = previous_style = style_byte(command);
            open = true;
        } else if (agg::is_vertex(byte) && open) {
            // Example: after one move_to, styles s1, s1, s2, s2 yield visit(0, 2, s1) and then
            // visit(1, 4, s2), so vertex 1 ends the first piece and starts the second.
            if (split_styles && style_byte(command) != previous_style) {
                visit(begin, i, style);
                begin = i - 1;
                style = style_byte(command);
            }
            previous_style = style_byte(command);
        }
    }
    if (open)
        visit(begin, i, style);
}

template <class Source>
void drain(Source& source, Styled_path_storage& out, unsigned style) {
    // Rewinding first makes the source start from its beginning. Every vertex it yields is stored
    // with the one style given until it reports stop.
    source.rewind(0);
    double x, y;
    unsigned command;
    while (!agg::is_stop(command = source.vertex(&x, &y)))
        out.add_styled_vertex(x, y, command, style);
}

void copy_path(const Styled_path_storage& from, Styled_path_storage& to) {
    const Styled_vertex_storage& vertices = from.vertices();
    double x, y;
    for (unsigned i = 0; i < vertices.total_vertices(); ++i) {
        const unsigned command = vertices.vertex(i, &x, &y);
        to.vertices().add_vertex(x, y, command);
    }
}

void project_path(const Map_transform& transform, const Styled_path_storage& from, Styled_path_storage& to) {
    const Styled_vertex_storage& vertices = from.vertices();
    double x, y;
    for (unsigned i = 0; i < vertices.total_vertices(); ++i) {
        const unsigned command = vertices.vertex(i, &x, &y);
        float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // Only vertex commands are projected; other commands keep their coordinates.
        if (agg::is_vertex(command_byte(command)))
            transform.project(fx, fy);
        to.vertices().add_vertex(fx, fy, command);
    }
}

template <class Clipper>
void clip_path(Subpath_source& source, Clipper& clipper, const Float_box& box, const Styled_path_storage& from,
               Styled_path_storage& to, bool split_styles) {
    clipper.clip_box(box.x1, box.y1, box.x2, box.y2);
    // Each sub-path is selected on source and then the clipper is drained, so every piece keeps
    // its own style in the output.
    for_each_subpath(from, split_styles, [&](unsigned begin, unsigned end, unsigned style) {
        source.select(&from, begin, end);
        drain(clipper, to, style);
    });
}

// Widens r by margin on each side: left 0, right 800 and margin 10 give x from -10 to 810.
Float_box grown(const Rect& r, std::int32_t margin) {
    return Float_box{float(r.left - margin), float(r.top - margin), float(r.right + margin),
                     float(r.bottom + margin)};
}

}  // namespace

unsigned Subpath_source::vertex(double* x, double* y) {
    if (next_ >= end_)
        return agg::path_cmd_stop;
    const unsigned byte = command_byte(path_->vertices().vertex(next_, x, y));
    const bool first = next_ == begin_;
    ++next_;
    // A sub-path cut from the middle of a line, as for_each_subpath does when splitting styles,
    // begins with a line_to. Turning its first vertex into a move_to makes it start a new figure.
    return first && agg::is_vertex(byte) ? unsigned(agg::path_cmd_move_to) : byte;
}

unsigned Output_path_view::vertex(unsigned index, double* x, double* y) const {
    // Reads as an empty path when nothing is attached or the index is past the end. The style byte
    // is dropped from each command.
    if (!path_ || index >= path_->total_vertices())
        return agg::path_cmd_stop;
    return command_byte(path_->vertices().vertex(index, x, y));
}

Geometry_stages::Geometry_stages(Render_context& context) : context_(context), state_(pipeline_state(context)) {}

bool Geometry_stages::quad_clip_geom_obj() const {
    // Without a valid run box the run cannot be ruled out, so it counts as possibly visible.
    return !state_.run_bbox_valid || quad_may_show(context_.visible_quad_, state_.run_bbox);
}

void Geometry_stages::append_agg_paths() {
    state_.active_geometry = true;
    const std::vector<Point>& points = state_.point_buffer;
    const Affine_transform& affine = context_.map_to_screen_.affine;
    const unsigned style = state_.run_attribute & 0xff;
    switch (state_.run_geometry_type) {
    case run_points:
        for (const Point& p : points) {
            // Points whose outcode against the visible quad is non-zero lie outside it and are
            // dropped. Each kept point is a lone move_to.
            if (quad_outcode(context_.visible_quad_, p.x, p.y) != 0)
                continue;
            float x = float(p.x), y = float(p.y);
            affine.transform(x, y);
            state_.point_paths.add_styled_vertex(x, y, agg::path_cmd_move_to, style);
        }
        break;
    case run_inner_ring:
    case run_outer_ring:
        for (std::size_t i = 0; i < points.size(); ++i) {
            float x = float(points[i].x), y = float(points[i].y);
            affine.transform(x, y);
            state_.polygon_paths.add_styled_vertex(x, y, i == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to,
                                                   style);
        }
        state_.polygon_paths.close_polygon();
        break;
    case run_line: {
        // An explicit direction override wins; otherwise the line runs forward unless the overlay
        // flag is set.
        const bool forward = state_.direction_override ? state_.direction_forward : !state_.overlay_flag;
        append_polyline(points.data(), points.size(), forward);
        break;
    }
    default:
        break;
    }
}

void Geometry_stages::append_polyline(const Point* points, std::size_t count, bool forward) {
    const Affine_transform& affine = context_.map_to_screen_.affine;
    const unsigned style = state_.run_attribute & 0xff;
    for (std::size_t i = 0; i < count; ++i) {
        // Backward runs read the points from the last one, so the move_to is the run's final
        // point.
        const Point& p = points[forward ? i : count - 1 - i];
        float x = float(p.x), y = float(p.y);
        affine.transform(x, y);
        state_.polyline_paths.add_styled_vertex(x, y, i == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to, style);
    }
}

void Geometry_stages::clip_viewport_paths() {
    // Polygons are clipped to the polygon clip box only under perspective and are copied unclipped
    // otherwise. Polylines are always clipped with style splitting, so each style piece can be
    // stroked at its own width.
    if (context_.perspective_)
        clip_path(source_, polygon_clipper_, context_.polygon_clip_box_, state_.polygon_paths, state_.clipped_polygons,
                  false);
    else
        copy_path(state_.polygon_paths, state_.clipped_polygons);
    clip_path(source_, line_clipper_, context_.polyline_clip_box_, state_.polyline_paths, state_.clipped_polylines,
              true);
    copy_path(state_.point_paths, state_.clipped_points);
}

float Geometry_stages::stroke_width(unsigned style) const {
    const std::vector<Jam_line_style>& table = context_.jam_line_styles_;
    // Style 0, or a style outside the jam line style table, uses the default line width; the
    // result is never below 1. With a 4-entry table, style 5 gets line_width_.
    const float width = style == 0 || style >= table.size() ? context_.line_width_ : table[style].width;
    return std::max(width, 1.0f);
}

void Geometry_stages::stroke_lines() {
    if (!context_.stroke_lines_)
        return;
    const Stroke_settings& settings = context_.stroker_;
    stroker_.line_cap(settings.cap);
    stroker_.line_join(settings.join);
    stroker_.inner_join(settings.inner_join);
    stroker_.approximation_scale(settings.approximation_scale);
    // Each style piece is stroked at its own width, and the outlines are stored with style 0.
    for_each_subpath(state_.clipped_polylines, false, [&](unsigned begin, unsigned end, unsigned style) {
        source_.select(&state_.clipped_polylines, begin, end);
        stroker_.width(stroke_width(style));
        drain(stroker_, state_.stroked_lines, 0);
    });
}

void Geometry_stages::apply_perspective_transform() {
    if (!context_.perspective_)
        return;
    const Map_transform& transform = context_.map_to_screen_;
    Styled_path_storage& projected = state_.projected;
    // projected is scratch space reused for polygons and then polylines. It is emptied between
    // uses so one pass's vertices do not leak into the next.
    projected.remove_all();
    project_path(transform, state_.clipped_polygons, projected);
    // After projection the polygons are clipped again, to the screen rectangle grown by the
    // polygon margin.
    clip_path(source_, polygon_clipper_, grown(context_.screen_rect_, context_.polygon_clip_margin), projected,
              state_.perspective_polygons, false);
    projected.remove_all();
    project_path(transform, state_.clipped_polylines, projected);
    clip_path(source_, line_clipper_, grown(context_.screen_rect_, context_.line_clip_margin), projected,
              state_.perspective_polylines, false);
    projected.remove_all();
    // Points and stroke outlines are projected without a second clip.
    project_path(transform, state_.clipped_points, state_.perspective_points);
    project_path(transform, state_.stroked_lines, state_.perspective_stroked_lines);
}

void Geometry_stages::make_outputs() {
    // Order matters: stroking reads the clipped polylines, and the perspective step reads both the
    // clipped and the stroked storages.
    clip_viewport_paths();
    stroke_lines();
    apply_perspective_transform();
}

void Geometry_stages::draw_run() {
    make_outputs();
    render_polygons();
    render_polylines();
    render_frames();
    render_points();
}

// Under perspective each consumer gets the projected, screen-clipped storage; otherwise it gets
// the flat clipped one.
Styled_path_storage& Geometry_stages::polygon_output() {
    return context_.perspective_ ? state_.perspective_polygons : state_.clipped_polygons;
}
Styled_path_storage& Geometry_stages::polyline_output() {
    return context_.perspective_ ? state_.perspective_polylines : state_.clipped_polylines;
}
Styled_path_storage& Geometry_stages::point_output() {
    return context_.perspective_ ? state_.perspective_points : state_.clipped_points;
}
Styled_path_storage& Geometry_stages::stroke_output() {
    return context_.perspective_ ? state_.perspective_stroked_lines : state_.stroked_lines;
}

Render_sink* Geometry_stages::sink(int slot) const {
    Sink_collection* collection = context_.current_collection_;
    return collection ? collection->sinks[slot] : nullptr;
}

void Geometry_stages::render_polygons() {
    Render_sink* fill = sink(Sink_collection::area_fill);
    if (fill && polygon_output().total_vertices() != 0)
        fill->add_area_path(polygon_output(), 0);
}

void Geometry_stages::render_polylines() {
    Render_sink* line = sink(Sink_collection::lines);
    if (!line)
        return;
    // With 3D line textures, the sink gets the clipped polylines from before projection rather
    // than the projected ones.
    const bool line_texture_3d = context_.perspective_ && !context_.perspective_without_line_texture_;
    if (line_texture_3d)
        line->add_line_path(state_.clipped_polylines, 0);
    else
        line->add_line_path(context_.stroke_lines_ ? stroke_output() : polyline_output(), 0);
}

void Geometry_stages::render_geometry_texture_overlay() {
    // Without the overlay flag this draws on the lines sink as render_polylines does; with it,
    // only the unstroked polylines go to the one-way direction sink.
    if (!state_.overlay_flag) {
        if (Render_sink* line = sink(Sink_collection::lines))
            line->add_line_path(context_.stroke_lines_ ? stroke_output() : polyline_output(), 0);
        return;
    }
    if (Render_sink* one_way = sink(Sink_collection::direction_one_way))
        one_way->add_line_path(polyline_output(), 0);
}

void Geometry_stages::render_frames() {
    Render_sink* frame = sink(Sink_collection::area_frames);
    if (!context_.draws_frames_ || !frame)
        return;
    // Runs only when frames are enabled and a frame sink exists. Polygon outlines are clipped as
    // lines against the polyline clip box before drawing.
    clip_path(source_, line_clipper_, context_.polyline_clip_box_, polygon_output(), state_.frame_paths, false);
    frame->add_line_path(state_.frame_paths, 0);
}

void Geometry_stages::render_points() {
    Render_sink* point = sink(Sink_collection::point_markers);
    if (point && point_output().total_vertices() != 0)
        point->add_point_path(point_output(), static_cast<unsigned>(context_.current_object_id_), 0);
}

void Geometry_stages::export_legends() {
    Legend_manager* legends = context_.legend_manager_;
    if (!legends || !legends->arranger())
        return;
    // The views expose whichever storages the output methods choose, so legends see the same
    // coordinates as the sinks.
    polygon_view_.attach(&polygon_output());
    polyline_view_.attach(&polyline_output());
    point_view_.attach(&point_output());
    context_.polygon_output_ = &polygon_view_;
    context_.polyline_output_ = &polyline_view_;
    context_.point_output_ = &point_view_;
    legends->arranger()->export_legends(context_);
    // The views go with this stage object.
    context_.polygon_output_ = context_.polyline_output_ = context_.point_output_ = nullptr;
}

void Geometry_stages::cleanup() {
    // Empties every storage this stage writes, including the scratch storage, so the next run
    // starts from empty paths.
    for (Styled_path_storage* path :
         {&state_.polygon_paths, &state_.polyline_paths, &state_.point_paths, &state_.clipped_polygons,
          &state_.clipped_polylines, &state_.clipped_points, &state_.frame_paths, &state_.stroked_lines,
          &state_.perspective_polygons, &state_.perspective_polylines, &state_.perspective_points,
          &state_.perspective_stroked_lines, &state_.projected})
        path->remove_all();
    state_.active_geometry = false;
}

}  // namespace navcore

#pragma once
// The per-layer geometry stages: one run of world points (the pipeline
// state's point buffer) becomes target-pixel paths in the layer's render
// sinks. The render path sinks run them in a chain fixed by their type:
//
//   quad_clip_geom_obj   single objects: drops a run whose box lies beyond
//                        one edge of the view quadrilateral
//   append_agg_paths     the run through the affine part of the view
//                        transform: points (only those inside the view),
//                        rings as closed polygons, lines in their direction;
//                        every vertex carries the run's style byte
//   clip_viewport_paths  lines cut into one sub-path per style byte and
//                        clipped to the layer's line box; polygons clipped
//                        only with perspective on (the rasteriser clips 2D)
//   stroke_lines         lines stroked into areas, each sub-path with the
//                        width of its style (the layer's width for style 0,
//                        and for a style the table lacks), at least 1 pixel
//   apply_perspective_transform   with perspective on: projected polygons
//                        and lines clipped to the screen grown by the
//                        layer's margins; points and strokes projected only
//   render_*             the outputs handed to the layer's sinks
//   export_legends       the run offered to the pass's label arranger, with
//                        the outputs and the label text in the context
//   cleanup              every storage emptied
//
// Clipping and projection keep each vertex's style byte; strokes carry none.

#include <agg_conv_clip_polygon.h>
#include <agg_conv_clip_polyline.h>
#include <agg_conv_stroke.h>

#include <cstdint>

#include "navcore_pipeline_state.h"

namespace navcore {

class Render_sink;

// One sub-path of a styled storage, [begin, end), as a plain AGG vertex
// source: the first vertex is a move_to, the others keep their command byte.
class Subpath_source {
public:
    void select(const Styled_path_storage* path, unsigned begin, unsigned end) {
        path_ = path;
        begin_ = begin;
        end_ = end;
    }
    void rewind(unsigned) { next_ = begin_; }
    unsigned vertex(double* x, double* y);

private:
    const Styled_path_storage* path_ = nullptr;
    unsigned begin_ = 0;
    unsigned end_ = 0;
    unsigned next_ = 0;
};

// A styled path storage as the label export reads it: command bytes only.
class Output_path_view : public Output_path {
public:
    void attach(const Styled_path_storage* path) { path_ = path; }
    unsigned total_vertices() const override { return path_ ? path_->total_vertices() : 0; }
    unsigned vertex(unsigned index, double* x, double* y) const override;

private:
    const Styled_path_storage* path_ = nullptr;
};

class Geometry_stages {
public:
    explicit Geometry_stages(Render_context& context);

    bool quad_clip_geom_obj() const;
    void append_agg_paths();
    // A polyline of world points appended as one sub-path, forward or from
    // its last point to its first.
    void append_polyline(const Point* points, std::size_t count, bool forward);
    void clip_viewport_paths();
    void stroke_lines();
    void apply_perspective_transform();
    // The three stages above, in their order: the outputs of a run.
    void make_outputs();
    void render_polygons();
    void render_polylines();
    void render_geometry_texture_overlay();
    void render_frames();
    void render_points();
    // make_outputs, then polygons, polylines, frames and points drawn: a run
    // as the main pass and the route highlight draw it.
    void draw_run();
    void export_legends();
    void cleanup();

    Styled_path_storage& polygon_output();
    Styled_path_storage& polyline_output();
    Styled_path_storage& point_output();
    Styled_path_storage& stroke_output();

private:
    Render_sink* sink(int slot) const;
    float stroke_width(unsigned style) const;

    Render_context& context_;
    Pipeline_state& state_;
    Output_path_view polygon_view_, polyline_view_, point_view_;
    Subpath_source source_;
    agg::conv_stroke<Subpath_source> stroker_{source_};
    agg::conv_clip_polygon<Subpath_source> polygon_clipper_{source_};
    agg::conv_clip_polyline<Subpath_source> line_clipper_{source_};
};

}  // namespace navcore

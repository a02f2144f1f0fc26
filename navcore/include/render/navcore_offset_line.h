#pragma once
// Offset line generator: turns an open polyline into the parallel polyline
// at half the configured width on its left-hand side in screen coordinates
// (the side of (uy, -ux) for the direction of travel (ux, uy)). A vertex
// source in AGG's protocol: add vertices, rewind, pull vertices until stop.
// Corners are AGG's stroke joins; each end gets a single cap point.

#include <agg_math_stroke.h>
#include <agg_vertex_sequence.h>

namespace navcore {

class Offset_line_generator {
public:
    Offset_line_generator();

    // The stroke settings (width, joins, miter limits, approximation scale).
    agg::math_stroke<agg::pod_bvector<agg::point_d, 6>>& stroker() { return stroker_; }
    void width(double w) { stroker_.width(w); half_width_ = w / 2; }
    void shorten(double s) { shorten_ = s; }

    void remove_all();
    void add_vertex(double x, double y, unsigned cmd);
    void rewind(unsigned path_id = 0);
    unsigned vertex(double* x, double* y);

private:
    enum Status { initial = 0, ready = 1, start_cap = 2, end_cap = 3, join = 4, emit = 7, stop = 10 };

    void cap_point(const agg::vertex_dist& p, const agg::vertex_dist& q, double sign);

    agg::math_stroke<agg::pod_bvector<agg::point_d, 6>> stroker_;
    agg::vertex_sequence<agg::vertex_dist, 6> src_vertices_;
    agg::pod_bvector<agg::point_d, 6> out_vertices_;
    double half_width_ = 0.5;
    double shorten_ = 0;
    Status status_ = initial;
    Status prev_status_ = initial;
    unsigned src_vertex_ = 0;
    unsigned out_vertex_ = 0;
};

}  // namespace navcore

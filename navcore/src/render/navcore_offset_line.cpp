// Offset line generator: the first side of AGG's stroke, with single-point caps.

#include "navcore_offset_line.h"

#include <agg_shorten_path.h>

#include <cmath>

namespace navcore {

// The stroker only computes joins. Cap points use half_width_ instead.
Offset_line_generator::Offset_line_generator() { stroker_.width(1.0); }

// Resetting to initial makes the next vertex() call rewind and shorten the new path.
void Offset_line_generator::remove_all() {
    src_vertices_.remove_all();
    status_ = initial;
}

// Every added vertex sends the generator back to initial. A move_to replaces the last vertex
// instead of opening a second path, so only one polyline is kept. Other commands are ignored.
void Offset_line_generator::add_vertex(double x, double y, unsigned cmd) {
    status_ = initial;
    if (agg::is_move_to(cmd))
        src_vertices_.modify_last(agg::vertex_dist(x, y));
    else if (agg::is_vertex(cmd))
        src_vertices_.add(agg::vertex_dist(x, y));
}

// The argument is ignored. Closing with false drops coincident neighbours and fills in the dist
// fields, and the path is then shortened by shorten_. Both run only once per added path, since
// status then becomes ready.
void Offset_line_generator::rewind(unsigned) {
    if (status_ == initial) {
        src_vertices_.close(false);
        agg::shorten_path(src_vertices_, shorten_, 0);
    }
    status_ = ready;
    src_vertex_ = 0;
    out_vertex_ = 0;
}

// One point at half the width beside p, on the side of (uy, -ux) of the
// direction p -> q, times sign.
void Offset_line_generator::cap_point(const agg::vertex_dist& p, const agg::vertex_dist& q,
                                      double sign) {
    // For p (0, 0), q (10, 0), sign 1 and half width 2: ux = 1 and uy = 0, giving the single point
    // (0, -2).
    const double length = std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y));
    const double ux = (q.x - p.x) / length;
    const double uy = (q.y - p.y) / length;
    out_vertices_.remove_all();
    out_vertices_.add(agg::point_d(p.x + sign * uy * half_width_, p.y - sign * ux * half_width_));
}

// The state machine emits one side only: the start cap point, one join's points for each inner
// vertex, then the end cap point. The first point returns move_to and later ones line_to. Fewer
// than two vertices return stop at once.
unsigned Offset_line_generator::vertex(double* x, double* y) {
    unsigned cmd = agg::path_cmd_line_to;
    while (!agg::is_stop(cmd)) {
        switch (status_) {
        case initial:
            rewind(0);
            // fall through
        case ready:
            if (src_vertices_.size() < 2) {
                cmd = agg::path_cmd_stop;
                break;
            }
            status_ = start_cap;
            cmd = agg::path_cmd_move_to;
            src_vertex_ = 0;
            out_vertex_ = 0;
            break;
        case start_cap:
            cap_point(src_vertices_[0], src_vertices_[1], 1.0);
            src_vertex_ = 1;
            // prev_status_ holds the state that emit returns to once out_vertices_ is drained.
            prev_status_ = join;
            status_ = emit;
            out_vertex_ = 0;
            break;
        case join:
            // Joins are made for vertices 1 to n-2 only. The ends are covered by the cap points.
            if (src_vertex_ >= src_vertices_.size() - 1) {
                status_ = end_cap;
                break;
            }
            out_vertices_.remove_all();
            // The segment lengths come from the dist fields filled in when the path was closed.
            stroker_.calc_join(out_vertices_, src_vertices_.prev(src_vertex_),
                               src_vertices_.curr(src_vertex_), src_vertices_.next(src_vertex_),
                               src_vertices_.prev(src_vertex_).dist,
                               src_vertices_.curr(src_vertex_).dist);
            ++src_vertex_;
            prev_status_ = join;
            status_ = emit;
            out_vertex_ = 0;
            break;
        case end_cap: {
            const unsigned n = src_vertices_.size();
            // Reversed direction puts the point on the same side.
            cap_point(src_vertices_[n - 1], src_vertices_[n - 2], -1.0);
            prev_status_ = stop;
            status_ = emit;
            out_vertex_ = 0;
            break;
        }
        case emit:
            // After the end cap prev_status_ is stop, so draining the last point leads to the stop
            // return.
            if (out_vertex_ >= out_vertices_.size()) {
                status_ = prev_status_;
                break;
            }
            *x = out_vertices_[out_vertex_].x;
            *y = out_vertices_[out_vertex_].y;
            ++out_vertex_;
            return cmd;
        case stop:
            cmd = agg::path_cmd_stop;
            break;
        }
    }
    return cmd;
}

}  // namespace navcore

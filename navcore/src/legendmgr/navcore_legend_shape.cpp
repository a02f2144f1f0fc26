// Label shapes: segments with integer lengths, extremes, offsets.

#include "navcore_legend_shape.h"

#include <cmath>

namespace navcore {

namespace {

// Gives label shapes their integer geometry. A Shape keeps its points with derived segments, a
// total length and two extremes, and updates all of them on construction or append. make_segment's
// lengths are truncated and never below 1. segment_normal, offset_segment and offset_line move
// baselines sideways for glyph boxes and outlines.
double root_of_squares(std::int64_t dx, std::int64_t dy) {
    return std::sqrt(static_cast<double>(static_cast<float>(dx * dx + dy * dy)));
}

bool dominated(Point a, Point b) { return a.x <= b.x && a.y <= b.y; }

Point plus(Point a, Point b) { return Point{a.x + b.x, a.y + b.y}; }

}  // namespace

// The Euclidean length goes through float and is truncated; (0,0)–(3,4) gives 5. The minimum of 1
// lets callers divide by length.
Shape_segment make_segment(Point from, Point to) {
    Shape_segment s;
    s.from = from;
    s.to = to;
    s.length = static_cast<std::int32_t>(root_of_squares(std::int64_t(to.x) - from.x, std::int64_t(to.y) - from.y));
    if (s.length == 0)
        s.length = 1;
    return s;
}

Shape::Shape(std::vector<Point> points) : points_(std::move(points)) {
    if (points_.size() >= 2) {
        segments_.reserve(points_.size() - 1);
        for (std::size_t i = 0; i + 1 < points_.size(); ++i) {
            segments_.push_back(make_segment(points_[i], points_[i + 1]));
            total_length_ += segments_.back().length;
        }
    }
    compute_extremes();
}

void Shape::append_point(Point p) {
    if (!points_.empty()) {
        segments_.push_back(make_segment(points_.back(), p));
        total_length_ += segments_.back().length;
    }
    points_.push_back(p);
    compute_extremes();
}

void Shape::append_reversed(const std::vector<Point>& points) {
    if (points.empty())
        return;
    reserve(points_.size() + points.size());
    for (auto it = points.rbegin(); it != points.rend(); ++it) {
        if (!points_.empty()) {
            segments_.push_back(make_segment(points_.back(), *it));
            total_length_ += segments_.back().length;
        }
        points_.push_back(*it);
    }
    compute_extremes();
}

void Shape::reserve(std::size_t points) {
    points_.reserve(points);
    segments_.reserve(points > 0 ? points - 1 : 0);
}

// lo and hi are not a bounding box. lo becomes any later point at or before it on both axes, and
// hi any later point at or after it. Two points give the first and last, and fewer leave both
// unchanged.
void Shape::compute_extremes() {
    if (points_.size() < 2)
        return;
    if (points_.size() == 2) {
        lo_ = points_[0];
        hi_ = points_[1];
        return;
    }
    lo_ = hi_ = points_[0];
    for (std::size_t i = 1; i < points_.size(); ++i) {
        if (dominated(points_[i], lo_))
            lo_ = points_[i];
        if (dominated(hi_, points_[i]))
            hi_ = points_[i];
    }
}

// A zero-length segment is treated as pointing along +y. For example, (10,0) with d 5 gives (0,-5)
// on side 0, and (0,10) gives (5,0); side 1 is the opposite.
Point segment_normal(const Shape_segment& segment, std::int32_t d, int side) {
    const std::int32_t dx = segment.to.x - segment.from.x;
    std::int32_t dy = segment.to.y - segment.from.y;
    if (std::int64_t(dx) * dx + std::int64_t(dy) * dy == 0)
        dy = 1;
    std::int32_t a = static_cast<std::int32_t>(static_cast<double>(std::int64_t(d) * dx) / root_of_squares(dx, dy));
    std::int32_t b;
    if (dx != 0)
        b = static_cast<std::int32_t>(std::int64_t(a) * dy / dx);
    else
        b = dy >= 0 ? d : -d;
    if (dy == 0)
        a = dx > 0 ? d : -d;
    return side == 0 ? Point{b, -a} : Point{-b, a};
}

Shape_segment offset_segment(const Shape_segment& segment, std::int32_t d, int side) {
    const Point n = segment_normal(segment, d, side);
    return make_segment(plus(segment.from, n), plus(segment.to, n));
}

Shape offset_line(const Shape& shape, std::int32_t d, int side) {
    const auto& segments = shape.segments();
    if (shape.points().size() < 2)
        return Shape();
    if (segments.size() == 1) {
        const Shape_segment s = offset_segment(segments[0], d, side);
        return Shape({s.from, s.to});
    }
    std::vector<Point> out;
    out.reserve(shape.points().size());
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        // Interior points move by the sum of the two adjacent normals, so a straight run's inner
        // points shift by about 2d.
        const Point v = plus(segment_normal(segments[i], d, side), segment_normal(segments[i + 1], d, side));
        if (i == 0)
            out.push_back(plus(segments[0].from, v));
        out.push_back(plus(segments[i].to, v));
        if (i + 2 == segments.size())
            out.push_back(plus(segments[i + 1].to, v));
    }
    return Shape(std::move(out));
}

}  // namespace navcore

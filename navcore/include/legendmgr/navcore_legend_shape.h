#pragma once
// The polyline record of the label code: candidate baselines, chains cut from
// labelled lines, and the working lines, glyph boxes and outline bands of the
// placement. Coordinates are label space: 1/64 pixel, x to the right, y
// downward from the top edge of the view. For a segment of direction
// (dx, dy), side 0 lies toward (dy, -dx) (left of travel on the screen) and
// side 1 toward (-dy, dx).

#include <cstdint>
#include <vector>

#include "navcore_world_rect.h"

namespace navcore {

struct Shape_segment {
    Point from{0, 0};
    Point to{0, 0};
    std::int32_t length = 1;  // trunc of the Euclidean length, at least 1
};

Shape_segment make_segment(Point from, Point to);

class Shape {
public:
    Shape() = default;
    explicit Shape(std::vector<Point> points);

    const std::vector<Point>& points() const { return points_; }
    const std::vector<Shape_segment>& segments() const { return segments_; }
    // Extremes by the "both coordinates <=" order, recomputed after every
    // change (two points: first and second as they are).
    Point lo() const { return lo_; }
    Point hi() const { return hi_; }
    std::int32_t total_length() const { return total_length_; }

    void append_point(Point p);
    // Appends the points from last to first, each joined to the one before.
    void append_reversed(const std::vector<Point>& points);
    void reserve(std::size_t points);

private:
    void compute_extremes();

    std::vector<Point> points_;
    std::vector<Shape_segment> segments_;
    Point lo_{0, 0};
    Point hi_{0, 0};
    std::int32_t total_length_ = 0;
};

// Offset of length about d toward the side (0 or 1); exactly d for
// horizontal and vertical segments.
Point segment_normal(const Shape_segment& segment, std::int32_t d, int side);
Shape_segment offset_segment(const Shape_segment& segment, std::int32_t d, int side);
// The line moved sideways: inner points by the sum of their two segments'
// normals (the mitre point at right angles), the ends as their neighbours.
Shape offset_line(const Shape& shape, std::int32_t d, int side);

}  // namespace navcore

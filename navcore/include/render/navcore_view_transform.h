#pragma once
// View state of a render manager and the transforms between world units and
// screen pixels.
//
// A world-to-screen Map_transform applies its affine part and then, in the
// tilted (3D) view, its projective matrix; a screen-to-world one holds the
// inverse: projective matrix first, then the inverse affine part. Screen
// coordinates grow downwards. All arithmetic is single precision unless a
// comment says otherwise.

#include <cstdint>

#include "navcore_shared_ptr.h"
#include "navcore_world_rect.h"

namespace navcore {

class Color_transform;

// Floats ordered so that x1 <= x2 and y1 <= y2.
struct Ordered_rect {
    Ordered_rect(float ax1, float ay1, float ax2, float ay2);
    float x1, y1, x2, y2;
};

constexpr float pi_f = 3.1415927f;

// degrees * pi / 180 in double, stored as float.
float degrees_to_radians(double degrees);

// One render manager's view, copied whole.
struct Viewport_info {
    Point center_{};
    float heading_ = 0;
    float screen_angle_ = 0;
    float map_scale_x_ = 1.0f;
    float map_scale_y_ = 1.0f;
    float display_scale_ = 1.0f;
    bool display_scale_fixed_ = false;
    Rect screen_rect_{};
    Point focus_point_{};
    float perspective_angle_ = degrees_to_radians(60);
    float perspective_fov_ = degrees_to_radians(75);
    float perspective_visibility_limit_ = 5.0f;
    Point screen_linked_point_{};
    Point world_linked_point_{};
    shared_ptr<Color_transform> color_transform_;

    // Centre, heading, screen angle, map scales or screen rectangle differ
    // (floats by exact inequality); the other fields do not count.
    bool changed_from(const Viewport_info& other) const;
};

// x' = x sx + y shx + tx, y' = x shy + y sy + ty. The multiplier is the
// fixed-point factor of the coordinates it yields (256: 1/256 pixel).
struct Affine_transform {
    float sx = 1, shy = 0, shx = 0, sy = 1, tx = 0, ty = 0;
    float multiplier = 256;

    static Affine_transform identity() { return Affine_transform(); }
    static Affine_transform translation(float x, float y);
    static Affine_transform scaling(float kx, float ky);
    // sin and cos in double, stored as float.
    static Affine_transform rotation(double angle);
    // A first, then B.
    static Affine_transform product(const Affine_transform& a, const Affine_transform& b);
    // Centre (cx, cy) to the screen point (px, py), divided by the map scales
    // and turned by angle.
    static Affine_transform map_to_screen(float cx, float cy, float px, float py, float kx,
                                          float ky, double angle);

    // Square root of the absolute determinant.
    float scale() const;
    // The inverse, with the multiplier 1/256.
    Affine_transform inverted() const;
    void transform(float& x, float& y) const;
};

// Edge line of the view quadrilateral: a x + b y = c on the line; a point
// with a x + b y < c lies outside.
struct View_quad_edge {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::int64_t a = 0, b = 0, c = 0;

    static View_quad_edge through(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2);
    std::int64_t side(std::int32_t x, std::int32_t y) const { return a * x + b * y - c; }
};

struct View_quad {
    Point corners[4]{};
    View_quad_edge edges[4];  // p0->p1, p1->p2, p2->p3, p3->p0

    static View_quad from_corners(const Point (&corners)[4]);
};

struct Map_transform {
    Affine_transform affine;
    // sx, shy, w0, shx, sy, w1, tx, ty, w2: x' = (x sx + y shx + tx) m,
    // y' = (x shy + y sy + ty) m with m = 1 / (x w0 + y w1 + w2).
    float perspective_matrix_[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float perspective_rect_[4] = {0, 0, 0, 0};
    float perspective_quad_[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    bool has_perspective_ = false;
    bool screen_to_world_ = false;

    void transform(float& x, float& y) const;
    // The projective part alone (identity without perspective).
    void project(float& x, float& y) const;
    float expansion() const { return affine.scale(); }
    // An integer point through transform(), each coordinate + 0.5 truncated.
    Point transform_point(std::int32_t x, std::int32_t y) const;
};

// Projective map taking the rectangle (x1, y1, x2, y2) onto the quadrilateral
// (corners in the order (x1,y1), (x2,y1), (x2,y2), (x1,y2)); inverse = true
// gives the map back. A degenerate quadrilateral gives an unusable matrix.
void quad_projection(const float rect[4], const float quad[8], bool inverse, float matrix[9]);

// Projects a screen point tilted by t around the line y = cy (screen angle 0)
// or x = cx (pi/2) seen from eye distance d. Other angles fail the engine
// assertion "false".
void project_perspective_corner(float sx, float sy, float cx, float cy, float d, double t,
                                float screen_angle, float& x, float& y);

}  // namespace navcore

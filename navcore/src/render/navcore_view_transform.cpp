// View transforms: affine compositions, projective maps between a rectangle
// and a quadrilateral (AGG's quad-to-quad construction) and corner
// projection of the tilted view.

#include "navcore_view_transform.h"

#include <agg_trans_perspective.h>

#include <algorithm>
#include <cmath>

#include "navcore_tools.h"

namespace navcore {

// Builds the transforms that take map coordinates to the screen and back. Affine_transform is a
// 2x3 matrix mapping x' = x*sx + y*shx + tx and y' = x*shy + y*sy + ty, which map_to_screen builds
// from translation, scaling and rotation. Map_transform pairs that affine part with an optional
// 3x3 perspective matrix filled by quad_projection, and applies the two in an order set by its
// direction. View_quad stores a quadrilateral's corners with integer line equations for its edges.
float degrees_to_radians(double degrees) {
    return static_cast<float>(degrees * 3.14159265358979323846 / 180.0);
}

Ordered_rect::Ordered_rect(float ax1, float ay1, float ax2, float ay2)
    : x1(ax1), y1(ay1), x2(ax2), y2(ay2) {
    if (x1 > x2)
        std::swap(x1, x2);
    if (y1 > y2)
        std::swap(y1, y2);
}

bool Viewport_info::changed_from(const Viewport_info& o) const {
    return center_.x != o.center_.x || center_.y != o.center_.y || heading_ != o.heading_ ||
           screen_angle_ != o.screen_angle_ || map_scale_x_ != o.map_scale_x_ ||
           map_scale_y_ != o.map_scale_y_ || screen_rect_ != o.screen_rect_;
}

Affine_transform Affine_transform::translation(float x, float y) {
    Affine_transform t;
    t.tx = x;
    t.ty = y;
    return t;
}

Affine_transform Affine_transform::scaling(float kx, float ky) {
    Affine_transform t;
    t.sx = kx;
    t.sy = ky;
    return t;
}

Affine_transform Affine_transform::rotation(double angle) {
    Affine_transform t;
    const float s = static_cast<float>(std::sin(angle));
    const float c = static_cast<float>(std::cos(angle));
    t.sx = c;
    t.shy = s;
    t.shx = -s;
    t.sy = c;
    return t;
}

// Returns the transform that applies a first and then b: a's translation is carried through b's
// linear part before b's translation is added.
Affine_transform Affine_transform::product(const Affine_transform& a, const Affine_transform& b) {
    Affine_transform t;
    t.sx = a.sx * b.sx + a.shy * b.shx;
    t.shy = a.sx * b.shy + a.shy * b.sy;
    t.shx = a.shx * b.sx + a.sy * b.shx;
    t.sy = a.shx * b.shy + a.sy * b.sy;
    t.tx = a.tx * b.sx + a.ty * b.shx + b.tx;
    t.ty = a.tx * b.shy + a.ty * b.sy + b.ty;
    return t;
}

// Moves the map point (cx, cy) to the origin, divides by the map scales, rotates and then moves to
// (px, py). With cx = 100, cy = 50, kx = ky = 2, angle 0 and (px, py) = (10, 20), the point (104,
// 50) goes to (4, 0), then (2, 0), then (12, 20).
Affine_transform Affine_transform::map_to_screen(float cx, float cy, float px, float py, float kx,
                                                 float ky, double angle) {
    return product(product(product(translation(-cx, -cy), scaling(1.0f / kx, 1.0f / ky)),
                           rotation(angle)),
                   translation(px, py));
}

float Affine_transform::scale() const { return std::sqrt(std::fabs(sx * sy - shy * shx)); }

// Requires a non-zero determinant. The new translation is the old one carried through the inverse
// linear part and negated.
Affine_transform Affine_transform::inverted() const {
    const float d = 1.0f / (sx * sy - shy * shx);
    Affine_transform t;
    t.sx = sy * d;
    t.shy = -shy * d;
    t.shx = -shx * d;
    t.sy = sx * d;
    t.tx = -tx * t.sx - ty * t.shx;
    t.ty = -tx * t.shy - ty * t.sy;
    t.multiplier = 1.0f / 256;
    return t;
}

void Affine_transform::transform(float& x, float& y) const {
    const float x0 = x;
    x = x0 * sx + y * shx + tx;
    y = x0 * shy + y * sy + ty;
}

// Stores the line equation a*x + b*y = c, which holds at both end points: at (x1, y1) the left
// side is x1*y2 - x1*y1 + x1*y1 - x2*y1 = c. The differences are taken in unsigned arithmetic so
// they wrap instead of overflowing signed ints, and c is formed in 64 bits.
View_quad_edge View_quad_edge::through(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                       std::int32_t y2) {
    View_quad_edge e;
    e.x1 = x1;
    e.y1 = y1;
    e.x2 = x2;
    e.y2 = y2;
    e.a = static_cast<std::int32_t>(static_cast<std::uint32_t>(y2) - static_cast<std::uint32_t>(y1));
    e.b = static_cast<std::int32_t>(static_cast<std::uint32_t>(x1) - static_cast<std::uint32_t>(x2));
    e.c = std::int64_t(x1) * y2 - std::int64_t(x2) * y1;
    return e;
}

View_quad View_quad::from_corners(const Point (&corners)[4]) {
    View_quad q;
    for (int i = 0; i < 4; ++i)
        q.corners[i] = corners[i];
    for (int i = 0; i < 4; ++i) {
        const Point& p = corners[i];
        const Point& n = corners[(i + 1) % 4];
        q.edges[i] = View_quad_edge::through(p.x, p.y, n.x, n.y);
    }
    return q;
}

// Performs a homogeneous divide. m is in the order quad_projection writes it (sx, shy, w0, shx,
// sy, w1, tx, ty, w2), so m[2], m[5] and m[8] form the divisor.
void Map_transform::project(float& x, float& y) const {
    if (!has_perspective_)
        return;
    const float* m = perspective_matrix_;
    const float w = 1.0f / (x * m[2] + y * m[5] + m[8]);
    const float x0 = x;
    x = (x0 * m[0] + y * m[3] + m[6]) * w;
    y = (x0 * m[1] + y * m[4] + m[7]) * w;
}

// The two directions mirror each other: screen-to-world undoes the perspective before the affine
// part, and world-to-screen applies the affine part first.
void Map_transform::transform(float& x, float& y) const {
    if (screen_to_world_) {
        project(x, y);
        affine.transform(x, y);
    } else {
        affine.transform(x, y);
        project(x, y);
    }
}

Point Map_transform::transform_point(std::int32_t x, std::int32_t y) const {
    float fx = static_cast<float>(x);
    float fy = static_cast<float>(y);
    transform(fx, fy);
    return Point{static_cast<std::int32_t>(fx + 0.5f), static_cast<std::int32_t>(fy + 0.5f)};
}

// rect (x1, y1, x2, y2) is expanded to the corners (x1, y1), (x2, y1), (x2, y2), (x1, y2), which
// pair in order with the four quad points. With inverse set, the matrix maps the quad onto the
// rectangle instead.
void quad_projection(const float rect[4], const float quad[8], bool inverse, float matrix[9]) {
    const double r[8] = {rect[0], rect[1], rect[2], rect[1], rect[2], rect[3], rect[0], rect[3]};
    double q[8];
    std::copy(quad, quad + 8, q);
    agg::trans_perspective p;
    if (inverse)
        p.quad_to_quad(q, r);
    else
        p.quad_to_quad(r, q);
    const double values[9] = {p.sx, p.shy, p.w0, p.shx, p.sy, p.w1, p.tx, p.ty, p.w2};
    for (int i = 0; i < 9; ++i)
        matrix[i] = static_cast<float>(values[i]);
}

// Rotates the screen point by t about a horizontal axis through (cx, cy) when screen_angle is 0,
// or a vertical one when it is pi/2, then divides by depth seen from distance d. With screen_angle
// 0, cy = 100, sy = 200, t = pi/6 and d = 500: v = 100, y1 is about 186.6, z = 50, and y = 100 +
// 86.6 * 500 / 550, about 178.7.
void project_perspective_corner(float sx, float sy, float cx, float cy, float d, double t,
                                float screen_angle, float& x, float& y) {
    float x1 = sx;
    float y1 = sy;
    float z = 0;
    if (std::fabs(screen_angle) < 1e-6f) {
        const float v = sy - cy;
        y1 = static_cast<float>(cy + v * std::cos(t));
        z = static_cast<float>(v * std::sin(t));
    } else if (std::fabs(screen_angle - pi_f / 2) < 1e-6f) {
        const float u = sx - cx;
        x1 = static_cast<float>(cx + u * std::cos(t));
        z = static_cast<float>(u * std::sin(t));
    } else {
        NAVCORE_ASSERT(false);
    }
    // Keeps d + z at least 1 so the divisor stays positive; points rotated behind the eye are
    // pinned to depth 1.
    if (double(d) + z < 1.0)
        z = 1.0f - d;
    x = cx + (x1 - cx) * d / (d + z);
    y = cy + (y1 - cy) * d / (d + z);
}

}  // namespace navcore

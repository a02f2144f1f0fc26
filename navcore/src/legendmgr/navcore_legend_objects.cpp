// Legend objects: point candidates, polyline chains, and laying a name along
// a window.

#include "navcore_legend_objects.h"

#include <algorithm>
#include <cmath>

#include "navcore_legend_geometry.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// Builds label candidates and lays a name's glyphs along one of them. Object holds the glyphs,
// their total advance, the accepted glyph placements and one closed outline per laid name.
// Point_Object rotates a strategy's offset baselines by the frame's view angle and pushes them
// inside the frame. PolyLine_Object takes the cut chains as they are. place_on_shape picks a
// reading direction by reading_score and calls lay_glyphs, which commits placements and an outline
// only when every glyph fits, so withdraw_last_name must follow a successful lay.
constexpr float pi_f = 3.14159274f;

struct Offset {
    float x0, y0, x1, y1;
};

// Rotates the truncated offset by a quarter turn about anchor. Only 0, 90, 180 and 270 are
// handled.
Point turned(Point anchor, float dx, float dy, int degrees) {
    const auto x = static_cast<std::int32_t>(dx);
    const auto y = static_cast<std::int32_t>(dy);
    switch (degrees) {
    case 0:
        return Point{anchor.x + x, anchor.y + y};
    case 90:
        return Point{anchor.x - y, anchor.y + x};
    case 180:
        return Point{anchor.x - x, anchor.y - y};
    case 270:
        return Point{anchor.x + y, anchor.y - x};
    default:
        navcore_assertion_failed("false", __FILE__, __LINE__);
    }
}

void shift(Point& p0, Point& p1, std::int32_t dx) {
    p0.x += dx;
    p1.x += dx;
}

// Keeps the baseline inside the frame, its length kept.
void keep_inside(Point& p0, Point& p1, std::int32_t height, const Arranger_frame& frame) {
    // The left edge may be overrun by half the height before the baseline is shifted, and shifting
    // keeps its length. A vertical clamp sets both ends to the same y. For example, with top 0,
    // half 32 and p0.y 10, both become 32.
    const std::int32_t half = height / 2;
    if (p0.x < frame.left - half)
        shift(p0, p1, frame.left - p0.x);
    if (p1.x > frame.right)
        shift(p0, p1, frame.right - p1.x);
    if (p0.y < frame.top + half)
        p0.y = p1.y = frame.top + half;
    if (p1.y > frame.bottom - half)
        p0.y = p1.y = frame.bottom - half;
}

// Offsets scale with the text width: the centre spans ±width/1.5, and right starts 5 units past
// 0.1·width. Any other strategy yields, in this order, left, right, above and below, with above
// and below 1.1 heights off the baseline.
std::vector<Offset> point_offsets(int strategy, std::int32_t width, std::int32_t height) {
    const float s = static_cast<float>(width);
    const float ns = static_cast<float>(-width);
    const float h = static_cast<float>(height);
    const Offset centre{ns / 1.5f, 0, s / 1.5f, 0};
    const Offset left{ns * 1.3f, 0, ns * 0.2f, 0};
    const Offset right{s * 0.1f + 5.0f, 0, s * 1.2f + 5.0f, 0};
    switch (strategy) {
    case place_center:
        return {centre};
    case place_left:
        return {left};
    case place_right:
        return {right};
    case place_sideways:
        return {left, right};
    default:
        return {{ns * 1.2f, 0, ns * 0.1f, 0},
                {s * 0.1f, 0, s * 1.2f, 0},
                {ns / 1.9f, h * -1.1f, s / 1.9f, h * -1.1f},
                {ns / 1.9f, h * 1.1f, s / 1.9f, h * 1.1f}};
    }
}

// The step's component along the rotated reading direction.
std::int32_t along(int rotation, std::int32_t dx, std::int32_t dy) {
    switch (rotation) {
    case 0:
        return dx;
    case 90:
        return dy;
    case 180:
        return -dx;
    case 270:
        return -dy;
    default:
        navcore_assertion_failed("false", __FILE__, __LINE__);
    }
}

// Tenths of a degree of a glyph on a segment; a segment of no extent gives 0.
std::int32_t glyph_angle(const Shape_segment& seg, bool flip) {
    // atan keeps r within ±90°. It is negated in tenths, and flip adds 1800. For example, dx = dy
    // > 0 gives -450, or 1350 when flipped.
    const float dy = static_cast<float>(seg.to.y - seg.from.y);
    const float dx = static_cast<float>(seg.to.x - seg.from.x);
    const float r = (dx == 0 && dy == 0) ? 0.0f : static_cast<float>(std::atan(static_cast<double>(dy / dx)));
    return static_cast<std::int32_t>(static_cast<float>(flip ? 1800 : 0) - ((10.0f * r) * 180.0f) / pi_f);
}

Point at(const Shape_segment& seg, float t) {
    return Point{static_cast<std::int32_t>(static_cast<float>(seg.from.x) + t * static_cast<float>(seg.to.x - seg.from.x)),
                 static_cast<std::int32_t>(static_cast<float>(seg.from.y) + t * static_cast<float>(seg.to.y - seg.from.y))};
}

}  // namespace

int view_degrees(float angle) {
    // Rounds radians to whole degrees, then wraps into 0–359. For example, π/2 gives 90.
    const auto degrees = static_cast<int>(angle / pi_f * 180.0f + 0.5f);
    return ((degrees % 360) + 360) % 360;
}

Object::Object(std::int32_t height, std::int32_t rank, const std::vector<Legend_glyph>& glyphs,
               std::int32_t max_names, float view_angle)
    : view_angle_(view_angle), max_names_(max_names), glyphs_(glyphs), height_(height), rank_(rank) {
    for (const Legend_glyph& g : glyphs_)
        text_width_ += g.advance;
    // Room for every glyph of the maximum number of names; a negative maximum counts as 0.
    placements_.reserve(static_cast<std::size_t>(std::max(max_names, 0)) * glyphs_.size());
}

Point_Object::Point_Object(Point anchor, const std::vector<Legend_glyph>& glyphs, std::int32_t height,
                           std::int32_t rank, int strategy, std::int32_t max_names, const Arranger_frame& frame)
    : Object(height, rank, glyphs, max_names, frame.view_angle) {
    const int degrees = view_degrees(frame.view_angle);
    for (const Offset& o : point_offsets(strategy, text_width_, height_)) {
        Point p0 = turned(anchor, o.x0, o.y0, degrees);
        Point p1 = turned(anchor, o.x1, o.y1, degrees);
        keep_inside(p0, p1, height_, frame);
        candidates_.push_back(Shape({p0, p1}));
    }
}

PolyLine_Object::PolyLine_Object(const std::vector<Shape>& chains, const std::vector<Legend_glyph>& glyphs,
                                 std::int32_t height, std::int32_t rank, std::int32_t max_names,
                                 const Arranger_frame& frame)
    : Object(height, rank, glyphs, max_names, frame.view_angle) {
    candidates_ = chains;
    placed_outlines_.reserve(chains.size());
}

// From each start segment, it adds segments until their lengths cover the text width. The score is
// the mean of along plus dx over those segments, and the best covering start wins. For example, at
// rotation 0, one rightward segment of dx 100 scores 200, and its reverse scores -200.
std::pair<bool, std::int32_t> reading_score(const Shape& shape, std::int32_t text_width, float view_angle) {
    const int rotation = view_degrees(view_angle);
    const auto& segs = shape.segments();
    bool found = false;
    std::int64_t best = 0;
    for (std::size_t i = 0; i < segs.size(); ++i) {
        std::int64_t sum = 0;
        std::int64_t score = 0;
        std::int64_t remaining = text_width;
        for (std::size_t k = i; k < segs.size() && remaining >= 0; ++k) {
            const std::int32_t dx = segs[k].to.x - segs[k].from.x;
            const std::int32_t dy = segs[k].to.y - segs[k].from.y;
            sum += std::int64_t(along(rotation, dx, dy)) + dx;
            score = sum / static_cast<std::int64_t>(k - i + 1);
            remaining -= segs[k].length;
        }
        if (remaining <= 0 && (!found || score > best)) {
            found = true;
            best = score;
        }
    }
    return {found, static_cast<std::int32_t>(best)};
}

Shape reversed_shape(const Shape& shape) {
    return Shape(std::vector<Point>(shape.points().rbegin(), shape.points().rend()));
}

// When both directions cover, the text goes along the higher score, and a tie takes the reversed
// shape. Otherwise, only a covering direction with a non-negative score is laid.
bool Object::place_on_shape(const Shape& window) {
    const Shape reversed = reversed_shape(window);
    const auto forward = reading_score(window, text_width_, view_angle_);
    const auto backward = reading_score(reversed, text_width_, view_angle_);
    if (forward.first && backward.first)
        return backward.second < forward.second ? lay_glyphs(window) : lay_glyphs(reversed);
    bool laid = false;
    if (forward.first && forward.second >= 0)
        laid = lay_glyphs(window);
    if (backward.first && backward.second >= 0)
        laid = lay_glyphs(reversed);
    return laid;
}

bool Object::lay_glyphs(const Shape& shape) {
    const auto& segs = shape.segments();
    const std::int32_t half = height_ / 2;
    std::vector<Glyph_placement> attempt;
    attempt.reserve(glyphs_.size());
    std::vector<Point> side0, side1;
    side0.reserve(2 * glyphs_.size() + 1);
    side1.reserve(2 * glyphs_.size() + 1);
    Shape previous_box;
    std::size_t i = 0, j = 0;
    // A lone segment centres the text. For example, with length 200 and width 120, d starts at 40.
    std::int32_t d = segs.size() == 1 ? (segs[0].length - text_width_) / 2 : 0;
    bool flip = !segs.empty() && segs[0].to.x < segs[0].from.x;
    while (i < segs.size() && j < glyphs_.size()) {
        const Shape_segment& seg = segs[i];
        const std::int32_t len = seg.length;
        const std::int32_t adv = glyphs_[j].advance;
        const Point start = at(seg, static_cast<float>(d) / static_cast<float>(len));
        const Point end = at(seg, static_cast<float>(static_cast<std::uint32_t>(d + adv)) / static_cast<float>(len));
        if (d == 0)
            flip = seg.to.x < seg.from.x;
        Shape box = glyph_box(start, end, height_);
        // Each box is checked only against the previous one. On a clash, d slides a quarter
        // advance (at least 2), moving to the next segment once past its length.
        if (shapes_intersect(previous_box, box)) {
            const std::uint32_t step = static_cast<std::uint32_t>(adv) >> 2;
            d += step != 0 ? static_cast<std::int32_t>(step) : 2;
            if (len < d) {
                ++i;
                d = 0;
            }
            continue;
        }
        const Shape_segment baseline = make_segment(start, end);
        const Shape_segment a = offset_segment(baseline, half, 0);
        const Shape_segment b = offset_segment(baseline, half, 1);
        previous_box = std::move(box);
        if (j == 0) {
            side0.push_back(a.from);
            side1.push_back(b.from);
        }
        if (j + 1 == glyphs_.size()) {
            side0.push_back(a.to);
            side1.push_back(b.to);
        }
        add_placement(glyph_angle(seg, flip), a.from, glyphs_[j], attempt);
        // A glyph overrunning the segment end is still placed. Both of its corners join the
        // outline, and the next glyph starts at the next segment's start.
        if (static_cast<std::uint32_t>(len) < static_cast<std::uint32_t>(d + adv)) {
            side0.insert(side0.end(), {a.from, a.to});
            side1.insert(side1.end(), {b.from, b.to});
            ++i;
            ++j;
            d = 0;
        } else {
            // Advance plus an eighth gap: an advance of 64 moves d by 72.
            d += adv + (adv >> 3);
            ++j;
        }
    }
    // Running out of segments discards the attempt, so nothing is stored.
    if (j < glyphs_.size() || glyphs_.empty())
        return false;
    placements_.insert(placements_.end(), attempt.begin(), attempt.end());
    // A closed ring: side 0, side 1 back to the start, then the first point.
    const Point start = side0.front();
    side0.insert(side0.end(), side1.rbegin(), side1.rend());
    side0.push_back(start);
    placed_outlines_.push_back(Shape(std::move(side0)));
    return true;
}

void Object::withdraw_last_name() {
    placed_outlines_.pop_back();
    // Drops the last outline and one name's worth of placements.
    placements_.resize(placements_.size() - glyphs_.size());
}

void Object::add_placement(std::int32_t angle, Point position, const Legend_glyph& glyph,
                           std::vector<Glyph_placement>& out) const {
    Glyph_placement p;
    p.code_point = glyph.code_point;
    // The glyph is anchored at its side-0 corner, not on the baseline.
    p.angle = angle;
    p.x = position.x;
    p.y = position.y;
    p.fd = glyph.fd;
    out.push_back(p);
}

}  // namespace navcore

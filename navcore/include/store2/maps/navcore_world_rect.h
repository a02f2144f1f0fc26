#pragma once
// Integer world points and rectangles of the map records. A rectangle is
// normalised (left <= right, top <= bottom) unless it is the empty box, which
// has left = top = INT_MAX and right = bottom = INT_MIN so that adding points
// grows it from nothing.

#include <algorithm>
#include <climits>
#include <cstdint>

namespace navcore {

struct Point {
    std::int32_t x;
    std::int32_t y;
};

struct Rect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;

    static Rect empty_box() { return {INT_MAX, INT_MAX, INT_MIN, INT_MIN}; }
    // The rectangle of two corners in any order.
    static Rect from_corners(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    }

    bool empty() const { return left > right || top > bottom; }
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    // Edges included.
    bool contains(std::int32_t x, std::int32_t y) const {
        return left <= x && x <= right && top <= y && y <= bottom;
    }
    void add_point(std::int32_t x, std::int32_t y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    // Touching edges meet; an empty box meets nothing.
    bool intersects(const Rect& other) const {
        return !empty() && !other.empty() && left <= other.right && other.left <= right && top <= other.bottom &&
               other.top <= bottom;
    }
};

inline bool operator==(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline bool operator!=(const Rect& a, const Rect& b) { return !(a == b); }

}  // namespace navcore

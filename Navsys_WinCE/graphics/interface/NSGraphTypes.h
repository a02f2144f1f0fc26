#pragma once
// The value types every drawer shares: a float point, a float rectangle and a
// float colour. Plain records, copied by value; units are whatever the caller
// works in (millimetres on a drawing context, pixels where a name says so).

#include <cstdint>

namespace navsys {

template <class T>
struct TPoint {
    T x;
    T y;

    TPoint() : x(0), y(0) {}
    TPoint(T px, T py) : x(px), y(py) {}

    TPoint operator+(const TPoint& other) const { return TPoint(x + other.x, y + other.y); }
    TPoint operator-(const TPoint& other) const { return TPoint(x - other.x, y - other.y); }
    TPoint operator/(T divisor) const { return TPoint(x / divisor, y / divisor); }
    bool operator==(const TPoint& other) const { return x == other.x && y == other.y; }
    bool operator!=(const TPoint& other) const { return !(*this == other); }
};

// (x, y) is the top-left corner; y grows downwards. A width or height of 0 or
// less is an empty rectangle.
struct TRect {
    float x;
    float y;
    float width;
    float height;

    TRect() : x(0), y(0), width(0), height(0) {}
    TRect(const TPoint<float>& origin, const TPoint<float>& size)
        : x(origin.x), y(origin.y), width(size.x), height(size.y) {}
    // From the two corners (x1, y1) and (x2, y2).
    TRect(float x1, float y1, float x2, float y2) : x(x1), y(y1), width(x2 - x1), height(y2 - y1) {}

    float right() const { return x + width; }
    float bottom() const { return y + height; }
    TPoint<float> center() const
    {
        return TPoint<float>(float(double(x) + double(width) / 2), float(double(y) + double(height) / 2));
    }
    TPoint<float> origin() const { return TPoint<float>(x, y); }
    TPoint<float> size() const { return TPoint<float>(width, height); }

    // The left edge belongs to the rectangle, the top edge does not: stylus
    // hit tests depend on this exact rule.
    bool contains(const TPoint<float>& p) const { return x <= p.x && p.x < right() && y < p.y && p.y < bottom(); }
    bool isLeftOf(const TRect& other) const { return right() < other.x; }
    bool isAbove(const TRect& other) const { return bottom() < other.y; }
    // Rectangles that only touch intersect.
    bool intersects(const TRect& other) const
    {
        return !isLeftOf(other) && !other.isLeftOf(*this) && !isAbove(other) && !other.isAbove(*this);
    }
    // Grows by dx on the left and on the right, dy at the top and at the
    // bottom; negative values shrink.
    void inflate(float dx, float dy)
    {
        x -= dx;
        y -= dy;
        width += 2 * dx;
        height += 2 * dy;
    }

    bool operator==(const TRect& other) const
    {
        return x == other.x && y == other.y && width == other.width && height == other.height;
    }
    bool operator!=(const TRect& other) const { return !(*this == other); }
};

// Components from 0 to 1; alpha 1 is opaque. Values outside 0..1 are the
// caller's error: nothing clamps them.
struct SColor {
    float red = 0;
    float green = 0;
    float blue = 0;
    float alpha = 1;
};

// The 8-bit channel of a colour component: the product in single precision,
// the rounding addition in double precision, then truncation.
inline uint8_t colorChannel(float component)
{
    const float scaled = component * 255.0f;
    return uint8_t(unsigned(double(scaled) + 0.5));
}

}  // namespace navsys

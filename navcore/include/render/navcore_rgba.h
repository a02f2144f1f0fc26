#pragma once
// RGBA colours of the map styles: four bytes in memory order red, green,
// blue, alpha. Every colour a render sink receives is premultiplied.

#include <cstdint>

namespace navcore {

struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;

    Rgba8() = default;
    Rgba8(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
        : r(red), g(green), b(blue), a(alpha) {}

    // Alpha 255 keeps the colour, alpha 0 blackens it, anything else scales
    // each channel by (value * alpha) >> 8.
    void premultiply();
    Rgba8 premultiplied() const {
        Rgba8 copy = *this;
        copy.premultiply();
        return copy;
    }
    // The bytes as one 32-bit pixel word in memory order.
    std::uint32_t pixel() const;
    static Rgba8 from_pixel(std::uint32_t pixel);
};

inline bool operator==(const Rgba8& x, const Rgba8& y) {
    return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
}
inline bool operator!=(const Rgba8& x, const Rgba8& y) { return !(x == y); }

}  // namespace navcore

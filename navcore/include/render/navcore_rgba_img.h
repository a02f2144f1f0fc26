#pragma once
// RGBA images of the map styles: marker bitmaps and textures. Pixels are
// 32-bit words holding red, green, blue, alpha in memory order, row after row
// from the top. Columns from m_width up to m_width + m_interval read as
// transparent.

#include <cstdint>
#include <vector>

#include "navcore_shared_ptr.h"
#include "navcore_rgba.h"

namespace navcore {

class Sr_img {
public:
    Sr_img() = default;
    Sr_img(std::uint32_t width, std::uint32_t height);

    bool empty() const { return m_width == 0 && m_height == 0; }
    // Both assert that (x, y) lies inside width + interval by height.
    Rgba8 pixel(int x, int y) const;
    void set_pixel(int x, int y, Rgba8 colour);

    // Red, green and blue of every pixel become the colour's; alpha stays.
    void force_color(Rgba8 colour);
    // Scales alpha by (t + 1) >> 8 unless t is 255, then premultiplies.
    void apply_transparency(int t);

    std::uint32_t* data() { return pixels_.data(); }
    const std::uint32_t* data() const { return pixels_.data(); }
    std::size_t size_bytes() const { return pixels_.size() * 4; }

    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_interval = 0;

private:
    std::vector<std::uint32_t> pixels_;
};

// The image turned clockwise by 90 degrees (for a screen turned by pi/2).
shared_ptr<Sr_img> rotate_marker_image(const Sr_img& image);

// Gamma correction of style colours: mode 0 leaves channels alone, mode 2
// raises v / 255 to the exponent.
struct Colour_corrector {
    int mode = 0;
    float exponent = 1.0f;

    static Colour_corrector none() { return Colour_corrector(); }
    // Mode 0 when the exponent is within 0.001 of 1.
    static Colour_corrector gamma(float exponent);
    Rgba8 correct(Rgba8 colour) const;
};

}  // namespace navcore

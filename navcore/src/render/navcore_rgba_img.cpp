// RGBA colours, images and gamma correction of the map styles.

#include "navcore_rgba_img.h"

#include <cmath>
#include <cstring>

#include "navcore_tools.h"

namespace navcore {

namespace {

// Packs RGBA colours into 32-bit words and stores images as rows of such words. It adjusts colours
// by premultiplying alpha, forcing a colour, scaling transparency, rotating marker images and
// gamma correction. An image stores only m_width columns per row; the m_interval columns beyond
// them read back as transparent black.
std::uint8_t scaled(std::uint8_t value, std::uint8_t alpha) {
    // Shifting by 8 divides by 256, not 255, so results run slightly low: 200 with alpha 128 gives
    // 100.
    return static_cast<std::uint8_t>((value * alpha) >> 8);
}

}  // namespace

void Rgba8::premultiply() {
    // Opaque colours skip scaling, which would otherwise turn 255 into 254.
    if (a == 255)
        return;
    if (a == 0) {
        r = g = b = 0;
        return;
    }
    r = scaled(r, a);
    g = scaled(g, a);
    b = scaled(b, a);
}

std::uint32_t Rgba8::pixel() const {
    const std::uint8_t bytes[4] = {r, g, b, a};
    std::uint32_t word;
    // Bytes go to memory in r, g, b, a order, so the word's numeric value depends on the
    // platform's byte order.
    std::memcpy(&word, bytes, 4);
    return word;
}

Rgba8 Rgba8::from_pixel(std::uint32_t pixel) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &pixel, 4);
    return Rgba8(bytes[0], bytes[1], bytes[2], bytes[3]);
}

Sr_img::Sr_img(std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height), pixels_(std::size_t(width) * height, 0u) {}

Rgba8 Sr_img::pixel(int x, int y) const {
    NAVCORE_ASSERT(x >= 0 && x < (int)(m_width + m_interval) && y >= 0 && y < (int)m_height);
    if (x >= static_cast<int>(m_width))
        return Rgba8(0, 0, 0, 0);
    return Rgba8::from_pixel(pixels_[x + std::size_t(y) * m_width]);
}

void Sr_img::set_pixel(int x, int y, Rgba8 colour) {
    NAVCORE_ASSERT(x >= 0 && x < (int)(m_width + m_interval) && y >= 0 && y < (int)m_height);
    pixels_[x + std::size_t(y) * m_width] = colour.pixel();
}

void Sr_img::force_color(Rgba8 colour) {
    for (std::uint32_t& word : pixels_) {
        const Rgba8 old = Rgba8::from_pixel(word);
        word = Rgba8(colour.r, colour.g, colour.b, old.a).pixel();
    }
}

void Sr_img::apply_transparency(int t) {
    for (std::uint32_t& word : pixels_) {
        Rgba8 p = Rgba8::from_pixel(word);
        // Alpha is scaled by (t + 1) / 256, so t = 255 keeps it and t = 127 turns 200 into 100;
        // the pixel is then premultiplied.
        if (t != 255)
            p.a = static_cast<std::uint8_t>((p.a * (t + 1)) >> 8);
        p.premultiply();
        word = p.pixel();
    }
}

shared_ptr<Sr_img> rotate_marker_image(const Sr_img& image) {
    const std::uint32_t old_width = image.m_width + image.m_interval;
    shared_ptr<Sr_img> turned(new Sr_img(image.m_height, old_width));
    for (std::uint32_t y = 0; y < image.m_height; ++y)
        for (std::uint32_t x = 0; x < old_width; ++x)
            turned->set_pixel(static_cast<int>(image.m_height - 1 - y), static_cast<int>(x),
                              image.pixel(static_cast<int>(x), static_cast<int>(y)));
    return turned;
}

Colour_corrector Colour_corrector::gamma(float exponent) {
    Colour_corrector corrector;
    if (std::fabs(exponent - 1.0f) >= 0.001f) {
        corrector.mode = 2;
        corrector.exponent = exponent;
    }
    return corrector;
}

Rgba8 Colour_corrector::correct(Rgba8 colour) const {
    if (mode != 2)
        return colour;
    const auto channel = [this](std::uint8_t v) {
        const float x = v / 255.0f;
        const float y = static_cast<float>(std::pow(static_cast<double>(x), exponent));
        const int value = static_cast<int>(y * 255.0f);
        // The value is truncated, not rounded, so exponent 2.2 maps 128 to 55; alpha is never
        // corrected.
        return static_cast<std::uint8_t>(value > 255 ? 255 : value);
    };
    return Rgba8(channel(colour.r), channel(colour.g), channel(colour.b), colour.a);
}

}  // namespace navcore

#pragma once
// A small RGB565 target with a render context over it, and pixel probes.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "navcore_render_context.h"
#include "navcore_styled_path.h"

namespace raster_test {

struct Rgb {
    int r, g, b;
};

inline std::uint16_t rgb565(int r, int g, int b) {
    return static_cast<std::uint16_t>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// Width x height pixels, white, row y at pixels[y * width]; the context's
// screen rectangle is the whole target.
class Target {
public:
    Target(int width, int height) : width_(width), height_(height), pixels_(std::size_t(width) * height) {
        clear(255, 255, 255);
        context.screen_rect_ = navcore::Rect{0, 0, width - 1, height - 1};
        context.attach_target(pixels_.data(), width, height, width * 2);
    }
    void clear(int r, int g, int b) {
        for (std::uint16_t& p : pixels_)
            p = rgb565(r, g, b);
    }
    // Colour of a pixel, channels scaled back to 0-255 (low bits zero).
    Rgb at(int x, int y) const {
        const std::uint16_t p = pixels_[std::size_t(y) * width_ + x];
        return {(p >> 8) & 0xF8, (p >> 3) & 0xFC, (p << 3) & 0xF8};
    }
    bool is_white(int x, int y) const {
        const Rgb c = at(x, y);
        return c.r == 0xF8 && c.g == 0xFC && c.b == 0xF8;
    }
    // The pixel is the colour within the RGB565 steps (and a little blending).
    bool is(int x, int y, int r, int g, int b, int tolerance = 12) const {
        const Rgb c = at(x, y);
        return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
    }
    const std::vector<std::uint16_t>& pixels() const { return pixels_; }

    navcore::Render_context context;

private:
    int width_;
    int height_;
    std::vector<std::uint16_t> pixels_;
};

// A closed rectangle (x1, y1)-(x2, y2) as one sub-path.
inline void add_rect(navcore::Styled_path_storage& path, double x1, double y1, double x2, double y2,
                     unsigned style = 0) {
    path.add_styled_vertex(x1, y1, agg::path_cmd_move_to, style);
    path.add_styled_vertex(x2, y1, agg::path_cmd_line_to, style);
    path.add_styled_vertex(x2, y2, agg::path_cmd_line_to, style);
    path.add_styled_vertex(x1, y2, agg::path_cmd_line_to, style);
    path.add_styled_vertex(0, 0, agg::path_cmd_end_poly | agg::path_flags_close, style);
}

}  // namespace raster_test

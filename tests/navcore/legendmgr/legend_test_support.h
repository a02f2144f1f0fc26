/*
 * Supplies the fixtures the label tests share. make_style builds a Text_style on the font
 * manager's tahoma.ttf, with an opaque blue body and an opaque white halo colour. Target owns a
 * zeroed buffer of 16-bit pixels and points a Render_target at it, so anything drawn into target
 * can be read back through at and count. Vertex_path is an Output_path that records each move,
 * line and polygon end with its AGG command. A path can therefore be written out and compared, or
 * built from a literal list.
 */
#pragma once
// Helpers of the label tests: a real font, a small RGB565 target and output
// paths given as vertex lists.

#include <agg_basics.h>

#include <cstdint>
#include <vector>

#include "navcore_font_manager.h"
#include "navcore_render_backends.h"
#include "navcore_render_context.h"
#include "navcore_render_values.h"

namespace legend_test {

inline navcore::Text_style make_style(navcore::Font_manager& fonts, int pixel_size, bool halo = false,
                                      bool bold = false) {
    return navcore::Text_style(fonts.get_font("tahoma.ttf"), pixel_size, navcore::Rgba8(0, 0, 255, 255), false,
                               bold, navcore::Rgba8(255, 255, 255, 255), halo, 54);
}

struct Target {
    Target(int w, int h) : pixels(static_cast<std::size_t>(w * h), 0) {
        target.width = w;
        target.height = h;
        // Two bytes per pixel, with rows packed and no padding.
        target.stride = w * 2;
        target.pixels = pixels.data();
    }
    // target.pixels points into this object's own vector, so a copy would draw into the original's
    // buffer.
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    // Reads rows in order; x and y must lie inside the target.
    std::uint16_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * target.width + x)]; }
    int count(std::uint16_t value) const {
        int n = 0;
        for (std::uint16_t p : pixels)
            n += p == value;
        return n;
    }
    std::vector<std::uint16_t> pixels;
    navcore::Render_target target;
};

// Vertices with their AGG commands.
class Vertex_path : public navcore::Output_path {
public:
    struct Vertex {
        double x, y;
        unsigned command;
    };
    Vertex_path() = default;
    Vertex_path(std::initializer_list<Vertex> list) : vertices(list) {}
    void move_to(double x, double y) { vertices.push_back({x, y, agg::path_cmd_move_to}); }
    void line_to(double x, double y) { vertices.push_back({x, y, agg::path_cmd_line_to}); }
    // The closing marker carries zero coordinates.
    void end_poly() { vertices.push_back({0, 0, agg::path_cmd_end_poly | agg::path_flags_close}); }
    unsigned total_vertices() const override { return static_cast<unsigned>(vertices.size()); }
    // index must be below total_vertices().
    unsigned vertex(unsigned index, double* x, double* y) const override {
        *x = vertices[index].x;
        *y = vertices[index].y;
        return vertices[index].command;
    }
    std::vector<Vertex> vertices;
};

}  // namespace legend_test

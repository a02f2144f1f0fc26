#pragma once
// Scanline fill sinks: areas (and lines already stroked into polygons)
// filled into the render context's RGB565 image through its shared scanline
// rasteriser. The solid sinks fill in one colour, or, when vertices carry
// style bytes, each sub-path in the colour of its low style index, sub-paths
// of one style together. Chunked solid sinks ignore styles and draw every
// 512 or more vertices at the next sub-path, to bound the rasteriser's
// memory for huge polygons. Every sink is empty again after render.

#include "navcore_render_sink.h"
#include "navcore_rgba.h"

namespace navcore {

class Render_context;
class Sr_img;

class Scanline_solid_sink : public Accumulating_sink {
public:
    void render(const std::atomic<bool>* interrupt) override;
    // Also resets the shared rasteriser.
    void clear() override;
    // Notes a transparent colour (alpha below 255) when the sink holds vertices.
    void print_stats(const char* layer_name) override;

protected:
    enum class Coverage { anti_aliased, binary };
    Scanline_solid_sink(Render_context& context, Rgba8 colour, bool even_odd, bool chunked, Coverage coverage,
                        const char* name);

private:
    template <class Renderer, class Final_scanline>
    void draw(Renderer& renderer);

    Render_context& context_;
    Rgba8 colour_;  // premultiplied
    bool even_odd_;
    bool chunked_;
    Coverage coverage_;
    const char* name_;
};

class Scanline_aa_solid_sink final : public Scanline_solid_sink {
public:
    Scanline_aa_solid_sink(Render_context& context, Rgba8 colour, bool even_odd, bool chunked)
        : Scanline_solid_sink(context, colour, even_odd, chunked, Coverage::anti_aliased, "Scanline_aa_solid_sink") {}
};

// All-or-nothing coverage (no anti-aliasing).
class Scanline_bin_solid_sink final : public Scanline_solid_sink {
public:
    Scanline_bin_solid_sink(Render_context& context, Rgba8 colour, bool even_odd, bool chunked)
        : Scanline_solid_sink(context, colour, even_odd, chunked, Coverage::binary, "Scanline_bin_solid_sink") {}
};

// Fills with a texture repeated over the whole image from its origin, the
// picture upright. The texture is borrowed: it must outlive the sink (the
// layer display packet holds it) and have a non-zero size.
class Scanline_aa_image_sink final : public Accumulating_sink {
public:
    Scanline_aa_image_sink(Render_context& context, const Sr_img& texture, bool even_odd);
    void render(const std::atomic<bool>* interrupt) override;
    void clear() override;

private:
    Render_context& context_;
    const Sr_img& texture_;
    bool even_odd_;
};

}  // namespace navcore

// Scanline fill sinks.

#include "navcore_scanline_sinks.h"

#include <agg_image_accessors.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_p.h>
#include <agg_span_allocator.h>
#include <agg_span_pattern_rgba.h>

#include "navcore_raster_types.h"
#include "navcore_scoped_perf_timer.h"

namespace navcore {

namespace {

// A chunked sink draws what it holds once this many vertices are pending
// and a new sub-path starts.
constexpr unsigned chunk_vertices = 512;

// Even-odd when requested, otherwise non-zero winding.
agg::filling_rule_e filling_rule(bool even_odd) { return even_odd ? agg::fill_even_odd : agg::fill_non_zero; }

}  // namespace

// coverage selects the anti-aliased or the binary renderer in render(). name_ is kept as a pointer
// and used in log and timer names, so the string it points to must outlive the sink.
Scanline_solid_sink::Scanline_solid_sink(Render_context& context, Rgba8 colour, bool even_odd, bool chunked,
                                         Coverage coverage, const char* name)
    : context_(context), colour_(colour), even_odd_(even_odd), chunked_(chunked), coverage_(coverage),
      name_(name) {}

// The rasterizer belongs to the shared render context, so clearing also drops any vertices this
// sink had already fed into it.
void Scanline_solid_sink::clear() {
    context_.rasterizer_.reset();
    Accumulating_sink::clear();
}

// Logs only when the sink holds paths and its colour is not fully opaque.
void Scanline_solid_sink::print_stats(const char* layer_name) {
    if (!empty() && colour_.a != 255)
        se_log_info("%s::print_stats(%s): have transparent color", name_, layer_name);
}

void Scanline_solid_sink::render(const std::atomic<bool>*) {
    if (empty())
        return;
    // For example, the name "Scanline_aa_solid_sink" gives the timer format
    // "Scanline_aa_solid_sink::render(): %d vertices".
    const std::string format = std::string(name_) + "::render(): %d vertices";
    Scoped_perf_timer timer(timer_name(format.c_str(), paths_.total_vertices()).c_str(), 0);
    if (coverage_ == Coverage::anti_aliased) {
        agg::renderer_scanline_aa_solid<Rgb565_types::Renderer_base> renderer(context_.renderer_);
        draw<decltype(renderer), agg::scanline_p8>(renderer);
    } else {
        agg::renderer_scanline_bin_solid<Rgb565_types::Renderer_base> renderer(context_.renderer_);
        draw<decltype(renderer), agg::scanline_bin>(renderer);
    }
}

// Chunk and style flushes draw through a scanline_p8; the last flush
// through Final_scanline.
template <class Renderer, class Final_scanline>
void Scanline_solid_sink::draw(Renderer& renderer) {
    agg::rasterizer_scanline_aa<>& rasterizer = context_.rasterizer_;
    agg::scanline_p8 scanline;
    const auto flush = [&] {
        agg::render_scanlines(rasterizer, scanline, renderer);
        rasterizer.reset();
    };
    // The reset discards anything another sink left in the shared rasterizer before this sink's
    // vertices go in.
    rasterizer.reset();
    rasterizer.filling_rule(filling_rule(even_odd_));
    renderer.color(agg_colour(colour_));
    double x = 0, y = 0;
    // In chunked mode, a flush happens only when a new sub-path starts, so a sub-path is never
    // split. Example: a 600-vertex polygon followed by a move_to flushes all 600 vertices and
    // restarts the count at 0.
    if (chunked_) {
        paths_.rewind(0);
        unsigned pending = 0;
        for (unsigned cmd; !agg::is_stop(command_byte(cmd = paths_.vertex(&x, &y)));) {
            if (agg::is_move_to(command_byte(cmd)) && pending >= chunk_vertices) {
                flush();
                pending = 0;
            }
            rasterizer.add_vertex(x, y, command_byte(cmd));
            ++pending;
        }
    } else {
        // In styled mode, each change of style index flushes the geometry gathered so far, still
        // in the old colour, before switching to the new colour.
        update_path_index();
        start_styled_traversal();
        int previous = -1;
        for (unsigned cmd; !agg::is_stop(command_byte(cmd = next_styled_vertex(&x, &y)));) {
            // A style index of 0, or one past the end of the style table, makes style_entry return
            // null, so the sink's own colour is used.
            const int style = static_cast<int>(low_style_index(style_byte(cmd)));
            if (style != previous) {
                if (previous != -1)
                    flush();
                const Jam_line_style* entry = style_entry(context_, style);
                renderer.color(agg_colour(entry ? entry->colour : colour_));
                previous = style;
            }
            rasterizer.add_vertex(x, y, command_byte(cmd));
        }
    }
    // The paths can be reset here because the rasterizer already holds all remaining vertices.
    reset_paths();
    Final_scanline last;
    // The last group, the only one when nothing was flushed, is drawn through Final_scanline.
    agg::render_scanlines(rasterizer, last, renderer);
    rasterizer.reset();
}

Scanline_aa_image_sink::Scanline_aa_image_sink(Render_context& context, const Sr_img& texture, bool even_odd)
    : context_(context), texture_(texture), even_odd_(even_odd) {}

void Scanline_aa_image_sink::clear() {
    context_.rasterizer_.reset();
    Accumulating_sink::clear();
}

void Scanline_aa_image_sink::render(const std::atomic<bool>*) {
    if (empty())
        return;
    // A texture with zero width or height drops the pending paths without drawing.
    if (texture_.m_width == 0 || texture_.m_height == 0) {
        reset_paths();
        return;
    }
    Scoped_perf_timer timer(
        timer_name("Scanline_aa_image_sink::render(): %d vertices", paths_.total_vertices()).c_str(), 0);
    using Image = Rgb565_types::Image_pixel_format;
    using Wrap = agg::wrap_mode_repeat_auto_pow2;
    using Source = agg::image_accessor_wrap<Image, Wrap, Wrap>;
    // The texture is attached upright and read through a wrapping accessor in both directions, so
    // the pattern tiles across the filled area from origin 0,0.
    agg::rendering_buffer buffer;
    attach_upright(buffer, texture_);
    Image image(buffer);
    Source source(image);
    agg::span_pattern_rgba<Source> spans(source, 0, 0);
    agg::span_allocator<agg::rgba8> allocator;

    agg::rasterizer_scanline_aa<>& rasterizer = context_.rasterizer_;
    rasterizer.reset();
    rasterizer.filling_rule(filling_rule(even_odd_));
    paths_.rewind(0);
    double x = 0, y = 0;
    // All paths go into one rasterizer pass, with no chunking or style splitting.
    for (unsigned cmd; !agg::is_stop(command_byte(cmd = paths_.vertex(&x, &y)));)
        rasterizer.add_vertex(x, y, command_byte(cmd));
    reset_paths();
    agg::scanline_p8 scanline;
    agg::render_scanlines_aa(rasterizer, scanline, context_.renderer_, allocator, spans);
    rasterizer.reset();
}

}  // namespace navcore

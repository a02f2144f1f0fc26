// Throughput of the raster sinks on an 800 x 480 RGB565 map image: area
// fills and road outlines of a city-like frame. Each iteration also draws the
// same geometry straight through AGG (rasteriser and renderer, no sink), so
// "agg_ratio" shows what the sinks' accumulation and style handling cost
// (above 1: the sink is faster). Counters: vertices (engine_items/s) and
// covered pixels per second of the sink's own time.

#include <agg_rasterizer_outline_aa.h>
#include <agg_renderer_outline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_p.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_peer.h"
#include "navcore_outline_sink.h"
#include "navcore_render_context.h"
#include "navcore_scanline_sinks.h"

namespace {

constexpr int width = 800;
constexpr int height = 480;

struct Map_image {
    // Every pixel starts as 0xFFFF, which covered_pixels treats as untouched. The stride is width
    // * 2 bytes because each RGB565 pixel takes two bytes.
    Map_image() : pixels(std::size_t(width) * height, 0xFFFF) {
        context.screen_rect_ = navcore::Rect{0, 0, width - 1, height - 1};
        context.attach_target(pixels.data(), width, height, width * 2);
    }
    std::vector<std::uint16_t> pixels;
    navcore::Render_context context;
};

// Blocks of a city: 400 quadrilaterals of 20 to 60 pixels, 5 vertices each.
navcore::Styled_path_storage city_blocks() {
    // A fixed seed makes every run draw the same blocks. Each block stays inside the image: x0 is
    // at most 740 and w at most 60, so a right edge ends by 800. The small corner offsets tilt
    // every edge off the axes.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> x(0, width - 60), y(0, height - 60), size(20, 60);
    navcore::Styled_path_storage path;
    for (int i = 0; i < 400; ++i) {
        const double x0 = x(random), y0 = y(random), w = size(random), h = size(random);
        path.move_to(x0, y0);
        path.line_to(x0 + w, y0 + 3);
        path.line_to(x0 + w - 2, y0 + h);
        path.line_to(x0 + 1, y0 + h - 4);
        path.close_polygon();
    }
    return path;
}

// Roads: 300 polylines of 16 vertices wandering across the image.
navcore::Styled_path_storage roads() {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> x(0, width), y(0, height), step(-30, 30);
    navcore::Styled_path_storage path;
    for (int i = 0; i < 300; ++i) {
        double px = x(random), py = y(random);
        path.move_to(px, py);
        for (int j = 1; j < 16; ++j) {
            // Each step adds 10 to a value in -30..30, so x moves by -20..+40 and drifts right on
            // average. Both coordinates are clamped to the image, e.g. 790 + 40 becomes 800.
            px = std::fmin(std::fmax(px + step(random) + 10, 0), width);
            py = std::fmin(std::fmax(py + step(random), 0), height);
            path.line_to(px, py);
        }
    }
    return path;
}

int covered_pixels(const std::vector<std::uint16_t>& pixels) {
    int n = 0;
    // A partly covered anti-aliased edge pixel differs from the fill value too, so it counts as
    // covered.
    for (std::uint16_t p : pixels)
        n += p != 0xFFFF;
    return n;
}

void BM_Raster_SolidFill(benchmark::State& state) {
    Map_image image;
    navcore::Styled_path_storage blocks = city_blocks();
    const navcore::Rgba8 colour(200, 180, 140, 255);
    Peer_timer timer({"engine", "agg"});
    int covered = 0;
    for (auto _ : state) {
        // The image is reset each iteration, and covered is read before the AGG peer draws over
        // the sink's result, so the count reflects the sink's drawing alone.
        std::fill(image.pixels.begin(), image.pixels.end(), 0xFFFF);
        timer.run(0, [&] {
            navcore::Scanline_aa_solid_sink sink(image.context, colour, true, false);
            sink.add_area_path(blocks, 0);
            sink.render(nullptr);
        });
        covered = covered_pixels(image.pixels);
        timer.run(1, [&] {
            // The peer wraps the context's own base renderer, so both contenders write the same
            // pixel format into the same buffer.
            agg::renderer_scanline_aa_solid<navcore::Render_context::Renderer> renderer(image.context.renderer_);
            renderer.color(agg::rgba8(colour.r, colour.g, colour.b, colour.a));
            agg::rasterizer_scanline_aa<> rasterizer;
            rasterizer.filling_rule(agg::fill_even_odd);
            rasterizer.add_path(blocks);
            agg::scanline_p8 scanline;
            agg::render_scanlines(rasterizer, scanline, renderer);
        });
    }
    // Items are path vertices: 400 blocks of 5 vertices give 2000 per iteration, with each
    // close_polygon counted as one.
    timer.report(state, double(state.iterations()) * blocks.total_vertices());
    // Only the last iteration's count is kept. It is the same every time because the geometry and
    // the reset image never change.
    state.counters["engine_pixels/s"] = double(covered) * state.iterations() / timer.seconds(0);
}
BENCHMARK(BM_Raster_SolidFill)->Unit(benchmark::kMillisecond);

void BM_Raster_Outline(benchmark::State& state) {
    Map_image image;
    navcore::Styled_path_storage lines = roads();
    // One profile of width 4 feeds both the sink and the AGG renderer, so both draw lines of the
    // same width.
    navcore::shared_ptr<agg::line_profile_aa> profile(new agg::line_profile_aa());
    profile->min_width(1.0);
    profile->smoother_width(1.0);
    profile->width(4.0);
    const navcore::Rgba8 colour(90, 90, 90, 255);
    Peer_timer timer({"engine", "agg"});
    int covered = 0;
    for (auto _ : state) {
        std::fill(image.pixels.begin(), image.pixels.end(), 0xFFFF);
        timer.run(0, [&] {
            navcore::Outline_aa_sink sink(image.context, 4, profile, colour, 1, false, false, 3);
            sink.add_line_path(lines, 0);
            sink.render(nullptr);
        });
        covered = covered_pixels(image.pixels);
        timer.run(1, [&] {
            using Renderer = agg::renderer_outline_aa<navcore::Render_context::Renderer>;
            Renderer renderer(image.context.renderer_, *profile);
            renderer.color(agg::rgba8(colour.r, colour.g, colour.b, colour.a));
            agg::rasterizer_outline_aa<Renderer> rasterizer(renderer);
            // The peer draws straight from the path with miter joins and no scanline pass.
            rasterizer.line_join(agg::outline_miter_join);
            rasterizer.add_path(lines);
        });
    }
    // 300 roads of 16 vertices give 4800 items per iteration.
    timer.report(state, double(state.iterations()) * lines.total_vertices());
    state.counters["engine_pixels/s"] = double(covered) * state.iterations() / timer.seconds(0);
}
BENCHMARK(BM_Raster_Outline)->Unit(benchmark::kMillisecond);

}  // namespace

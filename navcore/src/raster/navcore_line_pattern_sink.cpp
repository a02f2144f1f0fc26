// Line pattern sink.

#include "navcore_line_pattern_sink.h"

#include <agg_pattern_filters_rgba.h>
#include <agg_rasterizer_outline_aa.h>
#include <agg_renderer_outline_image.h>

#include <algorithm>

#include "navcore_raster_types.h"
#include "navcore_scoped_perf_timer.h"

namespace navcore {

namespace {

using Pattern = agg::line_image_pattern<agg::pattern_filter_bilinear_rgba8>;

// The texture as a pattern source: width + interval by height, the interval
// transparent.
class Texture_source {
public:
    explicit Texture_source(const Sr_img& image) : image_(image) {}
    double width() const { return image_.m_width + image_.m_interval; }
    double height() const { return image_.m_height; }
    agg::rgba8 pixel(int x, int y) const { return agg_colour(image_.pixel(x, y)); }

private:
    const Sr_img& image_;
};

// AGG's image outline renderer that can also measure: while measure-only
// is on, a line draws nothing but advances the pattern start exactly as a
// drawn line would.
class Pattern_renderer : public agg::renderer_outline_image<Rgb565_types::Renderer_base, Pattern> {
public:
    using Base = agg::renderer_outline_image<Rgb565_types::Renderer_base, Pattern>;
    using Base::Base;

    void measure_only(bool on) { measure_only_ = on; }
    // rasterizer_outline_aa is instantiated with this class, so it calls this line3 rather than
    // the base one. In measure mode, nothing is drawn and the pattern start moves by the line's
    // length in pattern units.
    void line3(const agg::line_parameters& lp, int sx, int sy, int ex, int ey) {
        if (measure_only_)
            start_x(start_x() + double(advance(lp)) / agg::line_subpixel_scale);
        else
            Base::line3(lp, sx, sy, ex, ey);
    }

private:
    // The start advance of drawing lp, split as the renderer splits long lines.
    int advance(const agg::line_parameters& lp) const {
        // Lines longer than line_max_length are split recursively with divide, so the sum matches
        // what drawing the pieces would add. Each piece adds its length over scale_x, rounded.
        if (lp.len > agg::line_max_length) {
            agg::line_parameters first, second;
            lp.divide(first, second);
            return advance(first) + advance(second);
        }
        return agg::uround(lp.len / scale_x());
    }

    bool measure_only_ = false;
};

using Pattern_rasterizer = agg::rasterizer_outline_aa<Pattern_renderer>;

// Packs the truncated integer coordinates, x in the low half and y in the high half, so points in
// the same pixel share a key. (10.7, 3.2) and (10.2, 3.9) both give x 10, y 3.
std::uint64_t point_key(double x, double y) {
    return std::uint64_t(std::uint32_t(static_cast<std::int32_t>(x))) |
           std::uint64_t(std::uint32_t(static_cast<std::int32_t>(y))) << 32;
}

// Draws the stored lines, keeping the pattern phase at every polyline end
// in offsets; period is the pattern length (texture width + interval).
void add_path(const Styled_vertex_storage& vertices, int period, Pattern_rasterizer& rasterizer,
              Pattern_renderer& renderer, std::map<std::uint64_t, float>& offsets) {
    Scoped_perf_timer timer("Outline_aa_image_sink::add_path()", 0);
    const unsigned total = vertices.total_vertices();

    bool have_previous = false;
    double px = 0, py = 0, x = 0, y = 0;
    for (unsigned i = 0; i < total; ++i) {
        const unsigned byte = command_byte(vertices.vertex(i, &x, &y));
        if (agg::is_stop(byte))
            break;
        if (!agg::is_vertex(byte))
            continue;  // ends and closes: rings are drawn open
        // Adding a move_to makes the rasterizer render the polyline it was holding. At this point,
        // start_x is therefore the phase where the previous polyline ended.
        rasterizer.add_vertex(x, y, byte);
        if (agg::is_move_to(byte)) {
            // That end phase is recorded under the previous polyline's last point. The first
            // polyline has no predecessor, so it is seeded from its position: (int)(x + y) %
            // period, e.g. (100, 37) with period 40 gives 17. emplace keeps an existing entry, so
            // the first phase recorded at a point wins.
            if (have_previous)
                offsets.emplace(point_key(px, py), static_cast<float>(renderer.start_x()));
            else
                offsets.emplace(point_key(x, y), static_cast<float>(static_cast<int>(x + y) % period));
            // Looks ahead along this polyline's line_to vertices to find its end point.
            unsigned end = i + 1;
            double ex = 0, ey = 0;
            for (; end < total && agg::is_line_to(command_byte(vertices.command(end))); ++end)
                vertices.vertex(end, &ex, &ey);
            const auto start = offsets.find(point_key(x, y));
            const auto finish = offsets.find(point_key(ex, ey));
            // A phase already recorded at the start point is continued. It may come from this path
            // or from an earlier render that used the context's map.
            if (start != offsets.end()) {
                renderer.start_x(start->second);
            } else if (finish != offsets.end()) {
                const double before = renderer.start_x();
                renderer.measure_only(true);
                double lx = 0, ly = 0;
                for (unsigned j = i + 1; j < end; ++j) {
                    vertices.vertex(j, &lx, &ly);
                    rasterizer.add_vertex(lx, ly, agg::path_cmd_line_to);
                }
                // This render draws nothing and only advances start_x. The move_to re-added below
                // restarts the same polyline, so the main loop's line_to vertices draw it for
                // real.
                rasterizer.render(false);
                const double length = renderer.start_x() - before;
                renderer.measure_only(false);
                renderer.start_x(before);
                rasterizer.add_vertex(x, y, agg::path_cmd_move_to);
                renderer.start_x(finish->second - length);
                offsets.emplace(point_key(x, y), static_cast<float>(renderer.start_x()));
            } else {
                // With no known neighbour, the phase carries on from the previous polyline and is
                // recorded at this start.
                offsets.emplace(point_key(x, y), static_cast<float>(renderer.start_x()));
            }
        }
        have_previous = true;
        px = x;
        py = y;
    }
    // Draws the last pending polyline, so its end phase can be recorded.
    rasterizer.render(false);
    if (have_previous)
        offsets.emplace(point_key(px, py), static_cast<float>(renderer.start_x()));
    se_log_info("Outline_aa_image_sink::add_path(): offset_map has %d elements", static_cast<int>(offsets.size()));
}

}  // namespace

Outline_aa_image_sink::Outline_aa_image_sink(Render_context& context, const Sr_img& texture, int interval,
                                             bool round_cap, bool)
    : context_(context), texture_(texture), interval_(std::max(interval, 0)), round_cap_(round_cap) {
    // m_interval stays zero except while render() builds the pattern.
    texture_.m_interval = 0;
    texture_.apply_transparency(255);
}

void Outline_aa_image_sink::render(const std::atomic<bool>*) {
    if (empty())
        return;
    Scoped_perf_timer timer(
        timer_name("Outline_aa_image_sink::render(): %d vertices", paths_.total_vertices()).c_str(), 0);
    // A texture with no pixels leaves nothing to draw, but the stored paths are still dropped.
    if (texture_.m_width == 0 || texture_.m_height == 0) {
        reset_paths();
        return;
    }
    agg::pattern_filter_bilinear_rgba8 filter;
    Pattern pattern(filter);
    // The interval is set only while the pattern is created, so the pattern is width + interval
    // wide.
    texture_.m_interval = static_cast<std::uint32_t>(interval_);
    pattern.create(Texture_source(texture_));
    texture_.m_interval = 0;

    Pattern_renderer renderer(context_.renderer_, pattern);
    Pattern_rasterizer rasterizer(renderer);
    rasterizer.round_cap(round_cap_);
    rasterizer.line_join(agg::outline_miter_accurate_join);
    // The period handed over equals the pattern width. The phases go into the context's map, so
    // later renders can join their lines to these ends.
    add_path(paths_.vertices(), static_cast<int>(texture_.m_width) + interval_, rasterizer, renderer,
             context_.pattern_offsets_);
    reset_paths();
}

}  // namespace navcore

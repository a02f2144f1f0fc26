// The label step of a pass and the statistics overlay.

#include <cstdarg>
#include <cstdio>
#include <iterator>

#include <utf8.h>

#include "navcore_cache_manager.h"
#include "navcore_log.h"
#include "navcore_strings.h"
#include "navcore_render_manager.h"
#include "wince/wince_kernel.h"

namespace navcore {

namespace {

// Encodes one code point as UTF-8 without validation, so the caller must pass a valid code point.
std::string code_point_text(std::uint32_t c) {
    std::string out;
    utf8::unchecked::append(c, std::back_inserter(out));
    return out;
}

std::string line_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 256-byte buffer; vsnprintf truncates longer output.
std::string line_text(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Converts bytes to KiB by shift, rounding down: 5000 gives 4.
int kb(std::uint64_t bytes) { return static_cast<int>(bytes >> 10); }

// A statistics line goes to the log as well as onto the map.
void draw_stat_line(Render_text& text, Render_target& target, const std::string& line, const Text_style& style,
                    std::int32_t x, std::int32_t y) {
    se_log_info("stat: %s", line.c_str());
    text.draw_text(target, line, style, x, y, 0, 0);
}

}  // namespace

// Placement and drawing are timed separately. The strategy text is copied under packet_tree_mutex,
// so the lock is not held during placement or drawing.
void Render_manager::place_labels(const Display_mode_packet& dmp) {
    Render_context& ctx = context();
    Render_statistics& stats = ctx.statistics_;
    stats.stopwatches[Render_statistics::label_placement].start();
    std::string strategy;
    {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        strategy = dmp.legend_placement_strategy.get();
    }
    const auto result = calculate_legend_placement(legend_manager_, get_AnalyzeStrategy(strategy));
    stats.stopwatches[Render_statistics::label_placement].stop();
    // The drawing stopwatch stops when this scope ends, after draw_placed_legends returns.
    Stopwatch_scope drawing(stats.stopwatches[Render_statistics::label_drawing]);
    draw_placed_legends(*result);
}

// Draws every glyph of every placed legend as its own UTF-8 text and returns the glyph count. Each
// glyph must carry a font.
int Render_manager::draw_placed_legends(const std::vector<Legend_manager::Placed_legend>& result) {
    int drawn = 0;
    for (const Legend_manager::Placed_legend& legend : result)
        for (const Legend_manager::Glyph& glyph : legend.glyphs) {
            const std::string text = code_point_text(glyph.character);
            NAVCORE_ASSERT(glyph.font);
            backends_.text->draw_glyph(*render_target_, text, glyph.font, glyph.x, glyph.y, 6, glyph.angle);
            ++drawn;
        }
    return drawn;
}

// The short form draws one timing line. The full form adds eleven lines of stopwatch, counter and
// memory figures, and each line drawn also goes to the log.
void Render_manager::draw_render_statistics(bool full, double lon, double lat) {
    Render_context& ctx = context();
    Render_text& text = *backends_.text;
    const Text_style style = label_style_;
    const Stopwatch* s = ctx.statistics_.stopwatches;
    // Reads stopwatch i in milliseconds as a double for the printf-style lines.
    const auto ms = [s](int i) { return static_cast<double>(s[i].elapsed_ms()); };
    if (full) {
        const std::int32_t* c = ctx.statistics_.counters;
        wince::Memory_status memory{};
        read_memory_status(memory);
        std::uint32_t heap = 0, free_bytes = 0, total = 0;
        backends_.inputs->lisp_heap_figures(heap, free_bytes, total);
        // lon and lat arrive in radians and are printed in degrees after narrowing to float.
        const std::string lines[] = {
            line_text("q se/pa/qc/a/ag:%.0f+%.0f+%.0f+%.0f+%.0f", ms(4), ms(5), ms(6), ms(7), ms(12)),
            line_text("q clr:%.0f hl o/r/j/p/t:%.0f+%.0f+%.0f+%.0f+%.0f", ms(19), ms(14), ms(15), ms(16), ms(17),
                      ms(18)),
            line_text("q cl/st/pt/le:%.0f+%.0f+%.0f+%.0f tot:%.0f", ms(9), ms(10), ms(11), ms(13), ms(8)),
            line_text("rnd p/o/oi/ic:%.0f+%.0f+%.0f+%.0f st:%.0f pp:%.0f", ms(0), ms(1), ms(2), ms(3), ms(24),
                      ms(23)),
            line_text("lg tot:%.0f ao:%.0f to:%.0f(%.0f) tot:%.0fms", ms(21),
                      double(legend_manager_.stopwatch().elapsed_ms()), ms(20),
                      double(render_target_->stopwatch.elapsed_ms()), ms(22)),
            line_text("l:%d o:%d go:%d -%d pgv:%d/%d cm:%dK", c[0], c[1], c[2], c[3], c[4], c[5],
                      kb(currently_allocated())),
            line_text("plv:%d/%d/%d pv:%d pgc:%dK pac:%dK", c[7], c[8], c[9], c[6], 0, 0),
            line_text("(%f %f) 1:%.2f", double(static_cast<float>(lon * 180 / 3.14159265358979323846)),
                      double(static_cast<float>(lat * 180 / 3.14159265358979323846)),
                      double(ctx.viewport_info_.display_scale_)),
            line_text("u/a v:%dK/%dK ph:%dK/%dK", kb(memory.total_virtual - memory.avail_virtual),
                      kb(memory.avail_virtual), kb(memory.total_phys - memory.avail_phys), kb(memory.avail_phys)),
            line_text("map c:%dK gc h:%dK fr:%dK tot:%dK", 0, kb(heap), kb(free_bytes), kb(total)),
            line_text("fbm c:%dK agg h:%dK tot a:%dK", kb(text.glyph_cache_bytes()), 0, kb(memory.avail_phys)),
        };
        // Full lines start 20 mm from the left and 5 mm above the bottom, then move up by 1.1
        // label heights each. A 15 px label gives 16 px per line, since 16.5 is truncated.
        const auto x = static_cast<std::int32_t>(mm_to_pixels(20));
        auto y = static_cast<std::int32_t>(screen_rect_.bottom - mm_to_pixels(5));
        const auto step = static_cast<std::int32_t>(1.1f * label_text_height_);
        for (const std::string& line : lines) {
            draw_stat_line(text, *render_target_, line, style, x, y);
            y -= step;
        }
    }
    // Always drawn, in full form or not, 5 px in from the bottom-left corner.
    draw_stat_line(text, *render_target_, line_text("%.2fms", ms(22)), style, 5, screen_rect_.bottom - 5);
}

}  // namespace navcore

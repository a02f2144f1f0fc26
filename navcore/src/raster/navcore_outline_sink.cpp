// Outline sink and shifted jam lines.

#include "navcore_outline_sink.h"

#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
#include <agg_rasterizer_outline_aa.h>
#include <agg_renderer_outline_aa.h>
#include <agg_renderer_scanline.h>
#include <agg_scanline_p.h>

#include <cmath>

#include "navcore_offset_line.h"
#include "navcore_raster_types.h"
#include "navcore_scoped_perf_timer.h"

namespace navcore {

namespace {

using Outline_renderer = agg::renderer_outline_aa<Rgb565_types::Renderer_base>;
using Outline_rasterizer = agg::rasterizer_outline_aa<Outline_renderer>;

// Vertices of the same style that start within this distance of the last
// drawn point continue the current polyline.
constexpr double merge_distance = 0.9;

// Maps a join code 0-3 to AGG's outline joins; any other code falls back to the miter join at
// index 1.
agg::outline_aa_join_e outline_join(int code) {
    static const agg::outline_aa_join_e joins[] = {agg::outline_no_join, agg::outline_miter_join,
                                                   agg::outline_round_join, agg::outline_miter_accurate_join};
    return joins[code >= 0 && code < 4 ? code : 1];
}

// The same mapping for the stroker's joins, again using miter for codes outside 0-3.
agg::line_join_e stroke_join(int code) {
    static const agg::line_join_e joins[] = {agg::bevel_join, agg::miter_join, agg::round_join,
                                             agg::miter_join_round};
    return joins[code >= 0 && code < 4 ? code : 1];
}

// side_index picks the style index for the given side; other_index picks the opposite side's
// index.
unsigned side_index(unsigned style, Outline_aa_sink::Side side) {
    return side == Outline_aa_sink::Side::high ? high_style_index(style) : low_style_index(style);
}

unsigned other_index(unsigned style, Outline_aa_sink::Side side) {
    return side == Outline_aa_sink::Side::high ? low_style_index(style) : high_style_index(style);
}

// The flag is read only when the low eight bits of count are all ones (the 255th, 511th, ...
// vertex), which keeps the atomic load off most vertices. A null interrupt never stops the loop.
bool interrupted(unsigned count, const std::atomic<bool>* interrupt) {
    return (count & 0xFF) == 0xFF && interrupt && interrupt->load(std::memory_order_relaxed);
}

// The shifted line of one side: each run of vertices with the same non-zero
// index on that side becomes one offset polyline whose vertices carry the
// run's style byte. Vertices with index 0 end a run.
void append_shifted_side(Styled_path_storage& input, Outline_aa_sink::Side side, double shift,
                         Styled_path_storage& output) {
    Offset_line_generator generator;
    // The generator width is twice the shift, positive for the low side and negative for the high
    // side; the miter limit scales with the shift.
    generator.width(side == Outline_aa_sink::Side::low ? 2 * shift : -2 * shift);
    generator.stroker().line_join(agg::bevel_join);
    generator.stroker().inner_join(agg::inner_miter);
    generator.stroker().miter_limit(10 * shift);

    unsigned run_style = 0;
    unsigned run_length = 0;
    // A run of one vertex forms no line and is dropped. The generator is cleared in every case, so
    // the next run starts fresh.
    const auto emit_run = [&] {
        if (run_length >= 2) {
            generator.rewind(0);
            double x = 0, y = 0;
            for (unsigned cmd; !agg::is_stop(cmd = generator.vertex(&x, &y));)
                output.add_styled_vertex(x, y, cmd, run_style);
        }
        generator.remove_all();
        run_length = 0;
    };
    input.rewind(0);
    double x = 0, y = 0;
    for (unsigned cmd; !agg::is_stop(command_byte(cmd = input.vertex(&x, &y)));) {
        const unsigned byte = command_byte(cmd);
        if (!agg::is_vertex(byte))
            continue;
        const unsigned style = style_byte(cmd);
        const unsigned index = side_index(style, side);
        // A move_to or a change in this side's index closes the current run, and a vertex with
        // index zero is then skipped. E.g. indices 3, 3, 0, 3 on one polyline give a run of two,
        // then a new run starting at the last vertex.
        const bool starts_new = agg::is_move_to(byte) || index != side_index(run_style, side);
        if (starts_new)
            emit_run();
        if (index == 0)
            continue;
        // The run's style byte is the full style of its first vertex, including the other side's
        // index.
        if (run_length == 0)
            run_style = style;
        generator.add_vertex(x, y, run_length == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to);
        ++run_length;
    }
    // The last run is emitted once the input ends.
    emit_run();
}

// The 2D drawing: AGG's outline renderer with line profiles.
class Outline_drawer {
public:
    // The clip box is the screen grown by clip_margin on every side. AGG's renderer takes a
    // non-const profile, hence the const_cast. The profile is only referenced, so it must outlive
    // the drawer.
    Outline_drawer(Render_context& context, const agg::line_profile_aa& profile, Rgba8 colour, int join,
                   bool round_cap, int clip_margin)
        : own_profile_(profile), own_colour_(colour),
          renderer_(context.renderer_, const_cast<agg::line_profile_aa&>(profile)), rasterizer_(renderer_) {
        const Rect& screen = context.screen_rect_;
        renderer_.clip_box(screen.left - clip_margin, screen.top - clip_margin, screen.right + clip_margin,
                           screen.bottom + clip_margin);
        renderer_.color(agg_colour(colour));
        rasterizer_.round_cap(round_cap);
        rasterizer_.line_join(outline_join(join));
    }
    void colour(Rgba8 c) { renderer_.color(agg_colour(c)); }
    // Null: the sink's own colour and profile.
    void style(const Jam_line_style* entry) {
        renderer_.color(agg_colour(entry ? entry->colour : own_colour_));
        // An entry without its own profile keeps the sink's profile but still sets its own colour.
        const agg::line_profile_aa& profile = entry && entry->profile ? *entry->profile : own_profile_;
        renderer_.profile(const_cast<agg::line_profile_aa&>(profile));
    }
    void add(double x, double y, unsigned command) { rasterizer_.add_vertex(x, y, command); }
    void flush() { rasterizer_.render(false); }

private:
    const agg::line_profile_aa& own_profile_;
    Rgba8 own_colour_;
    Outline_renderer renderer_;
    Outline_rasterizer rasterizer_;
};

// The 3D drawing: runs of one style are stroked into polygons and filled.
// The geometry arrives projected already, so the stroke is not projected
// again.
class Stroke_drawer {
public:
    // Uses the context's shared scanline rasterizer, reset here and after each flush so no earlier
    // geometry mixes into this drawing. Non-zero filling keeps overlapping parts of one stroked
    // run from cancelling each other.
    Stroke_drawer(Render_context& context, float width, Rgba8 colour, int join, bool round_cap)
        : own_width_(width), own_colour_(colour), stroke_(path_), renderer_(context.renderer_),
          rasterizer_(context.rasterizer_) {
        stroke_.width(width);
        stroke_.line_cap(round_cap ? agg::round_cap : agg::butt_cap);
        stroke_.line_join(stroke_join(join));
        renderer_.color(agg_colour(colour));
        rasterizer_.reset();
        rasterizer_.filling_rule(agg::fill_non_zero);
    }
    void colour(Rgba8 c) { renderer_.color(agg_colour(c)); }
    void style(const Jam_line_style* entry) {
        renderer_.color(agg_colour(entry ? entry->colour : own_colour_));
        stroke_.width(entry ? entry->width : own_width_);
    }
    void add(double x, double y, unsigned command) { path_.vertices().add_vertex(x, y, command); }
    // Strokes the run collected since the last flush, clears it, and renders it in the current
    // colour and width.
    void flush() {
        rasterizer_.add_path(stroke_);
        path_.remove_all();
        agg::render_scanlines(rasterizer_, scanline_, renderer_);
        rasterizer_.reset();
    }

private:
    float own_width_;
    Rgba8 own_colour_;
    agg::path_storage path_;
    agg::conv_stroke<agg::path_storage> stroke_;
    agg::renderer_scanline_aa_solid<Rgb565_types::Renderer_base> renderer_;
    agg::rasterizer_scanline_aa<>& rasterizer_;
    agg::scanline_p8 scanline_;
};

}  // namespace

Outline_aa_sink::Outline_aa_sink(Render_context& context, float width, shared_ptr<agg::line_profile_aa> profile,
                                 Rgba8 colour, int join, bool round_cap, bool use_stroker, int clip_margin)
    : context_(context), width_(width), profile_(std::move(profile)), colour_(colour), join_(join),
      round_cap_(round_cap), clip_margin_(clip_margin), use_stroker_(use_stroker) {}

Outline_aa_sink::~Outline_aa_sink() = default;

// Without a given profile, a fallback of width width_ is built on first use and reused afterwards.
const agg::line_profile_aa& Outline_aa_sink::own_profile() {
    if (profile_)
        return *profile_;
    if (!fallback_profile_) {
        fallback_profile_ = std::make_unique<agg::line_profile_aa>();
        fallback_profile_->min_width(1.0);
        fallback_profile_->smoother_width(1.0);
        fallback_profile_->width(width_);
    }
    return *fallback_profile_;
}

void Outline_aa_sink::print_stats(const char* layer_name) {
    // Logs only for a non-empty sink whose colour is not fully opaque.
    if (!empty() && colour_.a != 255)
        se_log_info("Outline_aa_sink::print_stats(%s): have transparent color", layer_name);
}

void Outline_aa_sink::render(const std::atomic<bool>* interrupt) {
    if (empty())
        return;
    Scoped_perf_timer timer(timer_name("Outline_aa_sink::render(): %d vertices", paths_.total_vertices()).c_str(),
                            0);
    // The main pass draws in jam mode from the high side, and walk sets jam_width_ whenever it
    // meets a styled run.
    draw_loop(paths_, true, Side::high, interrupt);
    // A non-zero jam width keeps the paths for render_shifted_paths; otherwise they are cleared
    // now.
    if (jam_width_ != 0)
        shifted_paths_pending_ = true;
    else
        reset_paths();
}

void Outline_aa_sink::render_shifted_paths(const std::atomic<bool>* interrupt) {
    if (empty())
        return;
    // The shifted lines sit half the sum of both widths from the centre, so their edges just meet
    // the road line. E.g. width 4 and jam width 6 give a shift of 5, which equals 2 + 3.
    const float shift = static_cast<float>((double(jam_width_) + double(width_)) / 2);
    {
        Scoped_perf_timer timer("Outline_aa_sink::render_shifted_paths()", 0);
        Styled_path_storage shifted;
        // Low side first, then high. Both are built from paths_, which stays untouched until
        // reset_paths().
        append_shifted_side(paths_, Side::low, shift, shifted);
        draw_loop(shifted, false, Side::low, interrupt);
        shifted.remove_all();
        append_shifted_side(paths_, Side::high, shift, shifted);
        draw_loop(shifted, false, Side::high, interrupt);
    }
    reset_paths();
    shifted_paths_pending_ = false;
}

template <class Source>
void Outline_aa_sink::draw_loop(Source& source, bool jam_mode, Side side, const std::atomic<bool>* interrupt) {
    if (round_cap_)
        se_log_info("Outline_aa_sink::render(): round cap");
    // use_stroker selects filled stroke polygons; otherwise AGG's outline renderer draws with the
    // sink's profile.
    if (use_stroker_) {
        Stroke_drawer drawer(context_, width_, colour_, join_, round_cap_);
        walk(source, jam_mode, side, interrupt, drawer);
    } else {
        Outline_drawer drawer(context_, own_profile(), colour_, join_, round_cap_, clip_margin_);
        walk(source, jam_mode, side, interrupt, drawer);
    }
}

// Steps 3 to 6 of both drawing methods: vertices go to the drawer in runs
// of one style; a run ends at a style change, and a move_to of the same
// style close to the last point continues the current polyline.
template <class Source, class Drawer>
void Outline_aa_sink::walk(Source& source, bool jam_mode, Side side, const std::atomic<bool>* interrupt,
                           Drawer& drawer) {
    source.rewind(0);
    // previous is the style of the run being drawn, and -1 before the first vertex.
    int previous = -1;
    double px = 0, py = 0, x = 0, y = 0;
    unsigned count = 0;
    for (unsigned cmd; !agg::is_stop(command_byte(cmd = source.vertex(&x, &y)));) {
        if (interrupted(++count, interrupt))
            break;
        const unsigned byte = command_byte(cmd);
        int style = static_cast<int>(side_index(style_byte(cmd), side));
        // A same-style move_to within merge_distance of the last point on both axes is dropped, so
        // the polyline goes on unbroken. E.g. after (10, 10), a move_to to (10.5, 10.3) is
        // skipped.
        if (previous != -1 && style == previous && agg::is_move_to(byte) && std::fabs(x - px) < merge_distance &&
            std::fabs(y - py) < merge_distance)
            continue;
        // In jam mode, a vertex with no style on this side takes the other side's index, so it is
        // still drawn as a jam.
        if (jam_mode && style == 0)
            style = static_cast<int>(other_index(style_byte(cmd), side));
        // A style change flushes the previous run before the drawer is set up for the new one.
        if (style != previous) {
            if (previous != -1)
                drawer.flush();
            const Jam_line_style* entry = style_entry(context_, style);
            // Jam mode only switches colour: the jam colour for a styled run, the sink's own
            // colour otherwise. It also records the width for the shifted pass. The other mode
            // takes colour and width, or profile, from the style entry.
            if (jam_mode) {
                drawer.colour(style ? context_.jam_road_color_ : colour_);
                if (style)
                    jam_width_ = entry ? entry->width : width_;
            } else {
                drawer.style(entry);
            }
            previous = style;
        }
        drawer.add(x, y, byte);
        px = x;
        py = y;
    }
    // Draws whatever is still pending, also after an interruption.
    drawer.flush();
}

}  // namespace navcore

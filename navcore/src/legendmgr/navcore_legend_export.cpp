// Label export: point, polyline and area labels of a drawn run.

#include "navcore_legend_export.h"

#include <agg_basics.h>
#include <utf8.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "navcore_font_manager.h"
#include "navcore_legend_arranger.h"
#include "navcore_log.h"
#include "navcore_mutex.h"
#include "navcore_prop_tree.h"
#include "navcore_render_context.h"
#include "navcore_render_values.h"
#include "navcore_strings.h"

namespace navcore {

namespace {

// Turns one drawn run's label into legend objects for the arranger. export_point_object checks the
// output paths, the label style and text, and the legend settings, then builds one Run_export.
// That Run_export decodes the text into glyphs once and shares them across point, polyline and
// area output, in that order. Visible points and the centre of the longest area ring become
// Point_Object candidates, each gated by the arranger's name quota. Polylines long enough for the
// text are cut into chains for a single PolyLine_Object. Positions become 1/64 units, with y taken
// as the frame bottom minus the scaled y.
struct Vertex {
    float x = 0;
    float y = 0;
    unsigned command = agg::path_cmd_stop;
};

// An index past the end yields the default stop vertex, and that is what ends every scan loop
// below. The command keeps its low eight bits, so end-of-polygon flags stay visible to ends_ring.
Vertex read_vertex(const Output_path& path, unsigned index) {
    Vertex v;
    if (index >= path.total_vertices())
        return v;
    double x = 0, y = 0;
    v.command = path.vertex(index, &x, &y) & 0xFF;
    v.x = static_cast<float>(x);
    v.y = static_cast<float>(y);
    return v;
}

bool holds_vertices(const Output_path* path) { return path && path->total_vertices() > 0; }

// A ring closes at the path's end, at the next move-to, or at any command that carries all
// end-of-polygon bits.
bool ends_ring(unsigned command) {
    return command == agg::path_cmd_stop || command == agg::path_cmd_move_to ||
           (command & agg::path_cmd_end_poly) == agg::path_cmd_end_poly;
}

// These defaults, with export off, are what read_settings returns when either packet is missing.
struct Export_settings {
    bool enabled = false;
    std::int32_t max_names = 1;
    std::int32_t rank = 1;
};

Export_settings read_settings(const Render_context& ctx) {
    Export_settings s;
    if (!ctx.display_mode_packet_ || !ctx.current_packet_)
        return s;
    // Both packets are read under the packet tree lock.
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    const Display_mode_packet& mode = *ctx.display_mode_packet_;
    const Layer_display_packet& layer = *ctx.current_packet_;
    s.enabled = mode.enable_legends.get() && layer.enable_legends.get();
    const std::int32_t layer_names = layer.legend_max_names_per_object.get();
    // The layer's per-object limit wins unless it is 0. For example, layer 0 with display mode 3
    // gives 3.
    s.max_names = layer_names != 0 ? layer_names : mode.legend_max_names_per_object.get();
    s.rank = layer.legend_rank.get();
    return s;
}

class Run_export {
public:
    // height_ is the style height in 1/64 units, matching the glyph advances and label_point;
    // height 12 gives 768. The constructor dereferences label_style_, so export_point_object
    // checks it first.
    Run_export(Render_context& ctx, Arranger& arranger, const Export_settings& settings)
        : ctx_(ctx), arranger_(arranger), settings_(settings), style_(*ctx.label_style_),
          height_(style_.height * 64) {}

    // False (with a warn line) when the text is not valid UTF-8.
    bool make_glyphs() {
        const std::string& text = ctx_.label_text_;
        const char* it = text.data();
        const char* end = it + text.size();
        try {
            while (it != end) {
                Legend_glyph g;
                // utf::next moves it past one code point and throws on malformed bytes. A throw
                // makes the caller drop the whole run.
                g.code_point = utf::next(it, end);
                g.fd = &style_;
                g.advance = arranger_.fonts().get_advance(*style_.font, static_cast<std::uint32_t>(style_.height),
                                                          g.code_point);
                glyphs_.push_back(g);
            }
        } catch (const utf8::exception& e) {
            se_log_warn("export_point_object(): label skipped: %s", e.what());
            return false;
        }
        return true;
    }

    void points(const Output_path& path) {
        const Rect& r = ctx_.screen_rect_;
        for (unsigned i = 0;; ++i) {
            const Vertex v = read_vertex(path, i);
            if (v.command == agg::path_cmd_stop)
                break;
            if (!agg::is_vertex(v.command))
                continue;
            // The clip test uses truncated coordinates and inclusive bounds, while the label keeps
            // the float position.
            const auto x = static_cast<std::int32_t>(v.x);
            const auto y = static_cast<std::int32_t>(v.y);
            if (x < r.left || x > r.right || y < r.top || y > r.bottom)
                continue;
            // The quota is asked once per visible point, so a label text can stop receiving points
            // part way through a path.
            if (arranger_.take_name_quota(ctx_.label_text_))
                add_point_label(v.x, v.y);
        }
    }

    void polylines(const Output_path& path) {
        float length = 0;
        std::int64_t px = 0, py = 0;
        for (unsigned i = 0;; ++i) {
            const Vertex v = read_vertex(path, i);
            if (v.command == agg::path_cmd_stop)
                break;
            const auto x = static_cast<std::int64_t>(v.x);
            const auto y = static_cast<std::int64_t>(v.y);
            // Only line-to steps add length; a move-to just relocates the previous point, so gaps
            // between parts are not counted.
            if (v.command == agg::path_cmd_line_to)
                length += static_cast<float>(std::sqrt(static_cast<double>((x - px) * (x - px) + (y - py) * (y - py))));
            px = x;
            py = y;
        }
        // 1.5 times the path length must exceed the text width in pixels. For example, advances
        // summing 6400 give 100 pixels, so the path must be longer than about 66.7.
        if (!(1.5f * length > static_cast<float>(text_width() / 64.0)))
            return;
        float min_y = 1e18f;
        std::vector<Shape> chains = cut_chains(path, min_y);
        // The run is dropped when no chain was cut or when no vertex lies above the screen
        // rectangle's bottom.
        if (chains.empty() || !(min_y < static_cast<float>(ctx_.screen_rect_.bottom)))
            return;
        // All chains go into one object, and no name quota is taken here.
        arranger_.add_object(std::unique_ptr<Object>(new PolyLine_Object(
            chains, glyphs_, height_, settings_.rank, settings_.max_names, arranger_.frame())));
    }

    void polygons(const Output_path& path) {
        const float y1 = static_cast<float>(ctx_.screen_rect_.bottom);
        Vertex first = read_vertex(path, 0);
        float sum_x = first.x, sum_y = first.y, perimeter = 0, best = -1.0f;
        float last_x = first.x, last_y = first.y, cx = 0, cy = 0;
        int count = 1;
        for (unsigned i = 1;; ++i) {
            const Vertex v = read_vertex(path, i);
            // Vertices at or below the screen bottom are skipped, the stop excepted, so only the
            // part above y1 shapes each ring.
            if (v.y >= y1 && v.command != agg::path_cmd_stop)
                continue;
            // A closing ring competes by Manhattan perimeter, and the winner's vertex mean becomes
            // the label centre. For example, the ring (0,0),(10,0),(10,10) has perimeter 20 and
            // centre (6.67,3.33).
            if (ends_ring(v.command)) {
                if (perimeter > best) {
                    best = perimeter;
                    cx = sum_x / static_cast<float>(count);
                    cy = sum_y / static_cast<float>(count);
                }
                if (v.command == agg::path_cmd_stop)
                    break;
                sum_x = last_x = v.x;
                sum_y = last_y = v.y;
                count = 1;
                perimeter = 0;
                continue;
            }
            perimeter += std::fabs(v.x - last_x) + std::fabs(v.y - last_y);
            sum_x += v.x;
            sum_y += v.y;
            last_x = v.x;
            last_y = v.y;
            ++count;
        }
        // best stays at -1 or 0 when no ring had a positive perimeter, and then no label is made.
        if (!(best > 0))
            return;
        if (arranger_.take_name_quota(ctx_.label_text_))
            add_point_label(cx, cy);
    }

private:
    // Scales to 1/64 units with rounding: x 1.01 gives 65.
    Point label_point(float x, float y) const {
        return Point{static_cast<std::int32_t>(x * 64.0f + 0.5f),
                     arranger_.frame().bottom - static_cast<std::int32_t>(y * 64.0f + 0.5f)};
    }

    void add_point_label(float x, float y) {
        arranger_.add_object(std::unique_ptr<Object>(new Point_Object(label_point(x, y), glyphs_, height_,
                                                                      settings_.rank, ctx_.label_place_strategy_,
                                                                      settings_.max_names, arranger_.frame())));
    }

    std::int64_t text_width() const {
        std::int64_t width = 0;
        for (const Legend_glyph& g : glyphs_)
            width += g.advance;
        return width;
    }

    // Chains of the label's candidates: a new one at each move-to and where
    // the line turns back in x and y at once; vertices closer than the
    // simplification distance to the last kept one are dropped.
    std::vector<Shape> cut_chains(const Output_path& path, float& min_y) const {
        std::vector<Shape> chains;
        const float gs_sq = ctx_.gs_legend_distance_sq_;
        const bool thinning = gs_sq > 0.000001f;
        float ax = 0, ay = 0, px = 0, py = 0;
        bool sx = true, sy = true, has_previous = false;
        Shape* current = nullptr;
        for (unsigned j = 0;; ++j) {
            const Vertex v = read_vertex(path, j);
            if (v.command == agg::path_cmd_stop)
                break;
            min_y = std::min(min_y, v.y);
            if (current && std::fabs(v.x - px) + std::fabs(v.y - py) < 0.000001f)
                continue;
            // cx and cy hold the sign of the step in x and y. A reversal in both at once starts a
            // new chain.
            const bool cx = v.x - px >= 0;
            const bool cy = v.y - py >= 0;
            // current is re-pointed right after emplace_back because growing the vector can move
            // earlier chains.
            if (v.command == agg::path_cmd_move_to || !current || (has_previous && cx != sx && cy != sy)) {
                chains.emplace_back();
                current = &chains.back();
            }
            // The first vertex is always kept, and so is every vertex when thinning is off.
            // Otherwise a vertex is kept only when its squared distance from the last kept one
            // exceeds gs_sq.
            if (!has_previous || !thinning || (v.x - ax) * (v.x - ax) + (v.y - ay) * (v.y - ay) > gs_sq) {
                current->append_point(label_point(v.x, v.y));
                ax = v.x;
                ay = v.y;
            }
            sx = cx;
            sy = cy;
            has_previous = true;
            px = v.x;
            py = v.y;
        }
        return chains;
    }

    Render_context& ctx_;
    Arranger& arranger_;
    Export_settings settings_;
    const Text_style& style_;
    std::int32_t height_;
    std::vector<Legend_glyph> glyphs_;
};

}  // namespace

void export_point_object(Render_context& context, Arranger& arranger) {
    const bool points = holds_vertices(context.point_output_);
    const bool lines = holds_vertices(context.polyline_output_);
    const bool areas = holds_vertices(context.polygon_output_);
    if (!points && !lines && !areas)
        return;
    const Text_style* style = context.label_style_;
    // A label needs a style with height above 1 and a font, and non-empty text that differs from
    // the reference text.
    if (!style || style->height <= 1 || !style->font || context.label_text_.empty() ||
        context.label_text_ == context.label_reference_text_)
        return;
    const Export_settings settings = read_settings(context);
    if (!settings.enabled)
        return;
    Run_export run(context, arranger, settings);
    // Invalid UTF-8 drops all three kinds, not only points.
    if (!run.make_glyphs())
        return;
    if (points)
        run.points(*context.point_output_);
    if (lines)
        run.polylines(*context.polyline_output_);
    if (areas)
        run.polygons(*context.polygon_output_);
}

}  // namespace navcore

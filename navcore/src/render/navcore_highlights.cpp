// Setups of layer packets by id and name, object and house highlights, jam
// styles and the route highlight.

#include <algorithm>

#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_render_manager.h"

namespace navcore {

namespace {

// flags is a bit tested against the caller's flags, level is a jam level to match, packet names
// the special packet, and id sets the draw order in setup_jam_style.
struct Jam_kind {
    int flags;
    int level;
    const char* packet;
    int id;
};

// In the order of the context's jam style indexes, then the road style.
const Jam_kind jam_kinds[] = {
    {1, 0, "special:Jam highlight preferred", 201},
    {32, 0, "special:Jam highlight permanent block", 202},
    {8, 0, "special:Jam highlight permanent oneway", 203},
    {16, 0, "special:Jam highlight temporary block", 204},
    {0, 1, "special:Jam highlight green", 205},
    {0, 2, "special:Jam highlight yellow", 206},
    {0, 3, "special:Jam highlight red", 207},
    {0, 4, "special:Jam highlight brown", 208},
    {0, 0, "special:Jam highlight road", 209},
};

// The first entry whose flag bit is set in flags wins, so flag kinds take precedence over levels,
// in table order. Example: flags 48 (32|16) picks "permanent block". With no flag match, levels 1
// to 4 pick a colour entry. Anything else, such as level 0 or 5, gives the road entry.
const Jam_kind& jam_kind(int flags, int level) {
    for (const Jam_kind& kind : jam_kinds)
        if ((kind.flags && (flags & kind.flags)) || (!kind.flags && kind.level && kind.level == level))
            return kind;
    return jam_kinds[8];
}

}  // namespace

// A layer index outside layer_order_ gets order -1.
bool Render_manager::setup_layer(Render_context& context, int layer) {
    const std::int32_t order =
        layer >= 0 && layer < static_cast<int>(context.layer_order_.size()) ? context.layer_order_[layer] : -1;
    return apply_ldp_settings(context, layer, order, std::string(), false);
}

bool Render_manager::setup_layer_by_name(Render_context& context, const std::string& name) {
    const int layer = backends_.map->find_layer(name);
    if (layer < 0)
        return false;
    // Layers set up by name get order 8192 plus a running counter, so each request gets a
    // distinct, rising order.
    return apply_ldp_settings(context, layer, 8192 + layer_request_count_++, std::string(), false);
}

bool Render_manager::setup_special(Render_context& context, const std::string& name, std::int32_t order,
                                   bool direction_textures) {
    return apply_ldp_settings(context, -1, order, name, direction_textures);
}

// A custom object-highlight style overrides the default name. Pass 0 gets order 32769 and pass 1
// gets 32770, and only pass 1 uses direction textures.
bool Render_manager::setup_object_highlight(Render_context& context, int pass) {
    const std::string style = object_highlight_style_.empty() ? "special:Object highlight" : object_highlight_style_;
    return setup_special(context, style, 32769 + pass, pass == 1);
}

bool Render_manager::setup_house_highlight(Render_context& context) {
    // Order 32771 comes after both object-highlight passes.
    return setup_special(context, "special:House highlight", 32771, false);
}

bool Render_manager::setup_jam_style(Render_context& context, int flags, int level, bool direction_textures) {
    const Jam_kind& kind = jam_kind(flags, level);
    // Lower ids get higher orders. Without textures, "preferred" (201) gets 33023 - 201 = 32822
    // and "road" (209) gets 32814. With textures, "preferred" gets 524543 - 201 = 524342.
    return setup_special(context, kind.packet, direction_textures ? 524543 - kind.id : 33023 - kind.id,
                         direction_textures);
}

// The colour is corrected, passed through the viewport colour transform and premultiplied. The
// width is the packet's line width at the display scale, converted from millimetres to pixels and
// scaled by the display-mode multiplier, and the line profile is built from that width.
Jam_line_style Render_manager::make_jam_line_style(Layer_display_packet& packet, Display_mode_packet& dmp) {
    Jam_line_style style;
    style.packet = &packet;
    style.display_mode_packet = &dmp;
    // The viewport lock is taken before the packet-tree lock.
    Timed_mutex_lock view_lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    Timed_mutex_lock packet_lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    style.colour = apply_color_transform(colour_corrector_.correct(packet.line_color.get()),
                                         viewport_info_.color_transform_)
                       .premultiplied();
    style.width = mm_to_pixels(interpolated_y(packet.line_width.get(), viewport_info_.display_scale_)) *
                  dmp.width_interval_multiplier.get();
    style.profile = line_profile(style.width, dmp);
    return style;
}

// Each of the first eight jam kinds whose packet sets up and is enabled gets a style slot, and
// jam_style_index_[i] records that slot. The ninth kind, the road, only sets the road colour.
void Render_manager::setup_jam_styles(Render_context& context) {
    context.reset_jam_styles();
    Display_mode_packet& dmp =
        context.display_mode_packet_ ? *context.display_mode_packet_ : matcher_.display_mode_packet(view_mode_);
    for (int i = 0; i < 8; ++i) {
        const Jam_kind& kind = jam_kinds[i];
        if (!setup_jam_style(context, kind.flags, kind.level, false) || !context.current_packet_->layer_enabled.get())
            continue;
        context.jam_style_index_[i] = context.add_jam_style(make_jam_line_style(*context.current_packet_, dmp));
        context.jam_styles_present_ = true;
    }
    // Flags 0 and level 0 select the road entry.
    if (setup_jam_style(context, 0, 0, false) && context.current_packet_->layer_enabled.get()) {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        context.jam_road_color_ = colour_corrector_.correct(context.current_packet_->line_color.get()).premultiplied();
    }
}

// Picks the effective packet for the style, then fills the context's widths, clip boxes,
// perspective quad and stroker from it. Finally it registers a sink collection whose only drawing
// sink is the line sink. Nothing in the context changes when the packet is disabled and false is
// returned.
bool Render_manager::apply_route_hl_settings(Render_context& context, int pass, const std::string& style) {
    Scoped_perf_timer timer("apply_route_hl_settings()", 0);
    std::string packet_name;
    const float scale = context.viewport_info_.display_scale_;
    Layer_display_packet& p = get_effective_ld_packet_aux(style, view_mode_, scale, packet_name);
    Display_mode_packet& dmp =
        context.display_mode_packet_ ? *context.display_mode_packet_ : matcher_.display_mode_packet(view_mode_);
    const Rect visible = context.perspective_
                                 ? compute_visible_screen_rect(context.viewport_info_, context.map_to_screen_,
                                                               context.screen_to_map_, 1.0f)
                                 : context.screen_rect_;
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    if (!p.layer_enabled.get())
        return false;
    context.current_packet_ = &p;
    const float gs_multiplier = dmp.gs_distance_multiplier.get();
    // The gs distance is the linear_0 value at this scale, times the display-mode multiplier,
    // times the screen-to-map expansion. An empty list gives 0. Its double and its square are kept
    // in 64 bits.
    context.gs_distance = p.gs_distance.get().empty()
                              ? 0
                              : static_cast<std::int32_t>(interpolated_y_linear_0(p.gs_distance.get(), scale) *
                                                          gs_multiplier * context.screen_to_map_.expansion());
    context.gs_distance_2 = 2 * std::int64_t(context.gs_distance);
    context.gs_distance_sq = std::int64_t(context.gs_distance) * context.gs_distance;
    context.gs_legend_distance_ =
        p.gs_legend_distance.get().empty() ? 0 : interpolated_y_linear_0(p.gs_legend_distance.get(), scale) * gs_multiplier;
    context.gs_legend_distance_sq_ = context.gs_legend_distance_ * context.gs_legend_distance_;

    // The packet's own stroke_lines value is overwritten with the perspective flag.
    p.stroke_lines.assign(context.perspective_);
    const bool stroke_lines = context.perspective_;
    context.stroke_lines_ = stroke_lines;
    const float multiplier = dmp.width_interval_multiplier.get();
    const float f = mm_to_pixels(interpolated_y(p.polygon_frame_width.get(), scale)) * multiplier;
    const float l = mm_to_pixels(interpolated_y(p.line_width.get(), scale)) * multiplier;
    context.line_width_ = pass == 0 ? l : l + 2 * f;
    context.frame_width_ = f;
    context.draws_lines_ = context.line_width_ > 1e-6f;
    context.draws_frames_ = p.polygon_frames_enabled.get() && f > 1e-6f;
    // The margin is half the larger of the frame and line widths, plus 1. Example: a line of 6 and
    // a frame of 1 give 6/2 + 1 = 4.
    const std::int32_t margin =
        std::max(static_cast<std::int32_t>(f), static_cast<std::int32_t>(context.line_width_)) / 2 + 1;
    context.polygon_clip_margin = margin;
    context.line_clip_margin = margin;
    context.point_clip_margin = 1;
    const auto grown = [&](std::int32_t m) {
        return Float_box{float(visible.left - m), float(visible.top - m), float(visible.right + m),
                         float(visible.bottom + m)};
    };
    // The polygon, polyline and label boxes grow the visible rectangle by the margin, and the
    // point box grows it by 1.
    context.polygon_clip_box_ = grown(margin);
    context.polyline_clip_box_ = grown(margin);
    context.point_clip_box_ = grown(1);
    context.label_clip_box_ = grown(margin);
    // In perspective, the four visible screen corners are mapped to map coordinates: right-top,
    // right-bottom, left-bottom, left-top. They form the visible quad and its bounding box.
    if (context.perspective_) {
        Point corners[4]{};
        const std::int32_t xs[4] = {visible.right, visible.right, visible.left, visible.left};
        const std::int32_t ys[4] = {visible.top, visible.bottom, visible.bottom, visible.top};
        Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int i = 0; i < 4; ++i) {
            corners[i] = context.screen_to_map_.transform_point(xs[i], ys[i]);
            box = Rect{std::min(box.left, corners[i].x), std::min(box.top, corners[i].y),
                           std::max(box.right, corners[i].x), std::max(box.bottom, corners[i].y)};
        }
        context.visible_quad_ = View_quad::from_corners(corners);
        context.map_bbox_ = box;
    }
    if (stroke_lines)
        context.stroker_ = Stroke_settings{context.line_width_, agg::round_cap, agg::bevel_join, agg::inner_bevel,
                                           0.125 / context.line_width_};

    Render_sink_factory& sinks = *backends_.sinks;
    // Pass 0 uses the line colour, and other passes use the polygon frame colour.
    const Rgba8 colour = sink_colour(pass == 0 ? p.line_color.get() : p.polygon_frame_color.get());
    Render_sink* line;
    // A line texture takes precedence. Without one, stroked perspective lines are filled as
    // polygons by the scanline sink, and otherwise the anti-aliased outline sink draws them.
    if (!p.line_texture.get().empty())
        line = sinks.outline_aa_image_sink(
            context, p.line_texture.get(),
            static_cast<int>(mm_to_pixels(interpolated_y(p.line_texture_interval.get(), scale)) * multiplier), 1, true);
    else if (stroke_lines)
        line = sinks.scanline_aa_solid_sink(context, colour, false, false);
    else
        line = sinks.outline_aa_sink(context, context.line_width_, line_profile(context.line_width_, dmp), colour, 1,
                                     true, false, margin);
    // Pass 1 registers at 65536, and every other pass at 131072.
    add_sink_collection(context, pass == 1 ? 65536 : 131072,
                        Sink_collection(packet_name, style, sinks.null_sink(), line, sinks.null_sink(),
                                        sinks.null_sink()));
    return true;
}

}  // namespace navcore

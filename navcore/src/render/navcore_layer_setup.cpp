// Layer drawing setup: a layer display packet becomes the drawing parameters,
// clip boxes, label style and sink collection of one layer or special drawing.

#include <algorithm>
#include <cmath>

#include "navcore_log.h"
#include "navcore_render_manager.h"

namespace navcore {

namespace {

Rect bounding_rect(const float (&xy)[8]) {
    float x1 = xy[0], y1 = xy[1], x2 = xy[0], y2 = xy[1];
    for (int i = 1; i < 4; ++i) {
        x1 = std::min(x1, xy[2 * i]);
        x2 = std::max(x2, xy[2 * i]);
        y1 = std::min(y1, xy[2 * i + 1]);
        y2 = std::max(y2, xy[2 * i + 1]);
    }
    return Rect{static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1),
                    static_cast<std::int32_t>(x2), static_cast<std::int32_t>(y2)};
}

// The screen rectangle's corners taken into the flat (untilted) view.
Rect flat_bounds(const Rect& r, const Map_transform& screen_to_map) {
    float xy[8] = {float(r.left), float(r.top), float(r.right), float(r.top),
                   float(r.right), float(r.bottom), float(r.left), float(r.bottom)};
    for (int i = 0; i < 4; ++i)
        screen_to_map.project(xy[2 * i], xy[2 * i + 1]);
    return bounding_rect(xy);
}

Float_box grown(const Rect& r, std::int32_t margin) {
    return Float_box{float(r.left - margin), float(r.top - margin), float(r.right + margin),
                     float(r.bottom + margin)};
}

// World corners (right, top), (right, bottom), (left, bottom), (left, top) of
// a flat-view rectangle, and their bounding box.
void set_visible_area(Render_context& context, const Rect& flat) {
    const std::int32_t xs[4] = {flat.right, flat.right, flat.left, flat.left};
    const std::int32_t ys[4] = {flat.top, flat.bottom, flat.bottom, flat.top};
    Point corners[4]{};
    float xy[8];
    for (int i = 0; i < 4; ++i) {
        float x = static_cast<float>(xs[i]);
        float y = static_cast<float>(ys[i]);
        context.screen_to_map_.affine.transform(x, y);
        corners[i] = Point{static_cast<std::int32_t>(x + 0.5f), static_cast<std::int32_t>(y + 0.5f)};
        xy[2 * i] = static_cast<float>(corners[i].x);
        xy[2 * i + 1] = static_cast<float>(corners[i].y);
    }
    context.visible_quad_ = View_quad::from_corners(corners);
    context.map_bbox_ = bounding_rect(xy);
}

std::int32_t clip_margin(float frame_width, float line_width) {
    return std::max(static_cast<std::int32_t>(frame_width), static_cast<std::int32_t>(line_width)) / 2 + 1;
}

}  // namespace

Rgba8 Render_manager::sink_colour(Rgba8 colour) {
    return apply_color_transform(colour_corrector_.correct(colour),
                                 render_context_.viewport_info_.color_transform_)
        .premultiplied();
}

// Clears the collection and label style first, so an early false return leaves neither pointing at
// a previous layer's objects. Returns false when the direction texture interval is out of range
// (checked before the layer-enabled flag) or the layer is disabled. Otherwise it fills the
// context's widths, clip boxes and label settings, adds exactly one Sink_collection for order, and
// returns true.
bool Render_manager::apply_ldp_settings(Render_context& context, int layer, std::int32_t order,
                                        const std::string& name, bool direction_textures,
                                        const Rgba8* colour) {
    context.current_collection_ = nullptr;
    context.label_style_ = nullptr;
    const float scale = context.viewport_info_.display_scale_;
    std::string packet_name;
    std::string layer_name = name;
    // An empty name means the layer is named through the map backend by its index.
    if (name.empty())
        layer_name = backends_.map->layer_name(layer);
    // packet_name starts empty and is filled by this lookup; it is later used in log lines and as
    // the collection's name.
    Layer_display_packet& p = get_effective_ld_packet_aux(layer_name, view_mode_, scale, packet_name);
    context.current_packet_ = &p;
    se_log_info("apply_ldp_settings(): layer %s (%s)", layer_name.c_str(), packet_name.c_str());
    // A display mode packet already set on the context wins over the one matched for the current
    // view mode.
    Display_mode_packet& dmp =
        context.display_mode_packet_ ? *context.display_mode_packet_ : matcher_.display_mode_packet(view_mode_);
    // The lock is held to the end of the function, because packet values are read up to the
    // creation of the last sink.
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    const float multiplier = dmp.width_interval_multiplier.get();

    float interval = 0;
    if (direction_textures) {
        // Pixel spacing of direction textures: the value interpolated at the display scale, in mm,
        // turned into pixels and scaled by the width multiplier. Anything outside 0..1000 rejects
        // the layer.
        interval = mm_to_pixels(interpolated_y(p.direction_texture_interval.get(), scale)) * multiplier;
        if (interval < 0 || interval > 1000) {
            se_log_info("apply_ldp_settings(): invalid direction_texture_interval; returing");
            return false;
        }
    }
    if (!p.layer_enabled.get()) {
        se_log_info("apply_ldp_settings(): disabled");
        return false;
    }
    Rgba8 line_colour = p.line_color.get();
    Rgba8 fill_colour = p.polygon_body_color.get();
    // The override keeps each packet colour's own alpha: an override of (10, 20, 30) on a line
    // colour with alpha 128 gives (10, 20, 30, 128).
    if (colour) {
        line_colour = Rgba8(colour->r, colour->g, colour->b, line_colour.a);
        fill_colour = Rgba8(colour->r, colour->g, colour->b, fill_colour.a);
    }
    const float gs_multiplier = dmp.gs_distance_multiplier.get();
    // An empty table gives 0. Otherwise the interpolated value is scaled by the display multiplier
    // and the transform's expansion, then truncated. The doubled and squared forms are computed in
    // 64 bits, so a distance above 46340 cannot overflow when squared.
    context.gs_distance =
        p.gs_distance.get().empty()
            ? 0
            : static_cast<std::int32_t>(interpolated_y_linear_0(p.gs_distance.get(), scale) * gs_multiplier *
                                        context.screen_to_map_.expansion());
    context.gs_distance_2 = 2 * std::int64_t(context.gs_distance);
    context.gs_distance_sq = std::int64_t(context.gs_distance) * context.gs_distance;

    const bool has_line_texture = !p.line_texture.get().empty();
    // The packet's stroke_lines value is rewritten on every call. It is true only in a flat view,
    // with a line colour that is not fully opaque, and with no line texture.
    p.stroke_lines.assign(!context.perspective_ && line_colour.a != 255 && !has_line_texture);
    const bool stroke_lines = p.stroke_lines.get();
    context.stroke_lines_ = stroke_lines;

    context.gs_legend_distance_ =
        p.gs_legend_distance.get().empty()
            ? 0
            : interpolated_y_linear_0(p.gs_legend_distance.get(), scale) * gs_multiplier;
    context.gs_legend_distance_sq_ = context.gs_legend_distance_ * context.gs_legend_distance_;
    context.clip_rect_ = context.screen_rect_;

    const float line_width = mm_to_pixels(interpolated_y(p.line_width.get(), scale)) * multiplier;
    const float frame_width = mm_to_pixels(interpolated_y(p.polygon_frame_width.get(), scale)) * multiplier;
    context.line_width_ = line_width;
    context.frame_width_ = frame_width;
    // A width of 1e-6 pixels or less counts as not drawn. Frames also need polygon_frames_enabled.
    context.draws_lines_ = line_width > 1e-6f;
    context.draws_frames_ = p.polygon_frames_enabled.get() && frame_width > 1e-6f;
    // Polygons and lines share one margin, and points use 1.
    const std::int32_t margin = clip_margin(frame_width, line_width);
    context.polygon_clip_margin = margin;
    context.line_clip_margin = margin;
    context.point_clip_margin = 1;

    // The entries are: [0] for polygons, [1] for polylines, points, labels and the visible area,
    // and [2] for clip_rect_. In a flat view all three stay the screen rectangle.
    Rect rects[3] = {context.screen_rect_, context.screen_rect_, context.screen_rect_};
    if (context.perspective_) {
        // Each entry comes from the visible screen rectangle at its factor (1, the LOD threshold
        // and the legend LOD threshold), taken into the flat view.
        const float factors[3] = {1.0f, p.lod_treshold.get(), p.legend_lod_treshold.get()};
        for (int i = 0; i < 3; ++i)
            rects[i] = flat_bounds(compute_visible_screen_rect(context.viewport_info_, context.map_to_screen_,
                                                               context.screen_to_map_, factors[i]),
                                   context.screen_to_map_);
        const Viewport_info& v = context.viewport_info_;
        // ratio compares the display scale with the packet's highest usable scale, the lower of
        // the two high ends.
        const float smax = std::min(p.scales.get().high, p.visible_scale.get().high);
        const float ratio = scale / smax;
        const double t = perspective_tilt(v);
        // d is the eye-to-screen distance for the field of view: half the width over tan(fov / 2).
        // A width of 800 with a 90 degree fov gives 400.
        const float d = static_cast<float>(screen_rect_.width() / (2 * std::tan(double(v.perspective_fov_) / 2)));
        const float width = static_cast<float>(context.screen_rect_.width());
        const float q = width / ratio;
        // This reduces to (d / sin t) * (1 / ratio - 1) + focus y. With ratio 0.5, d 400 and t =
        // pi/6 it is 800 + focus y, and with ratio 1 it is focus y. A tilt of 0.01 rad or less
        // uses 1e9.
        const double y = t > 0.01 ? (double(q) * d) / (width * std::sin(t)) - d / std::sin(t) + v.focus_point_.y
                                  : 1e9;
        float px = 0, py = 0;
        project_perspective_corner(float(v.focus_point_.x), static_cast<float>(y), float(v.focus_point_.x),
                                   float(v.focus_point_.y), d, t, v.screen_angle_, px, py);
        // The polyline bottom can only shrink, and never above the midpoint between the polygon
        // bottom and the focus row. A bottom of 600 with focus y 400 keeps at least 500 (integer
        // division).
        rects[1].bottom = std::min(rects[1].bottom, std::max(static_cast<std::int32_t>(py),
                                                             (rects[0].bottom + v.focus_point_.y) / 2));
        // The visible quad and map bbox are set only in perspective, from the limited polyline
        // rectangle.
        set_visible_area(context, rects[1]);
    }
    context.clip_rect_ = rects[2];
    // Polygons use the unlimited rectangle. Lines and labels use the limited one with the width
    // margin, and points use it with a margin of 1.
    context.polygon_clip_box_ = grown(rects[0], margin);
    context.polyline_clip_box_ = grown(rects[1], margin);
    context.point_clip_box_ = grown(rects[1], 1);
    se_log_info("clip box w/h: polygon %d/%d, polyline/point %d/%d", rects[0].width(), rects[0].height(),
                rects[1].width(), rects[1].height());
    context.label_clip_box_ = grown(rects[1], margin);

    // Wide lines are used only in a flat view with a line width of at least 5 pixels.
    const bool wide_lines = !context.perspective_ && line_width >= 5.0f;
    if (stroke_lines && context.draws_lines_) {
        se_log_info("apply_ldp_settings(): layer %s (%s): stroking lines", layer_name.c_str(),
                    packet_name.c_str());
        // The stroker is set only when stroking is chosen and lines are drawn. The last value
        // falls with the width: 4 pixels gives 0.03125.
        context.stroker_ = Stroke_settings{line_width, agg::square_cap, agg::bevel_join, agg::inner_bevel,
                                           0.125 / line_width};
    }
    context.perspective_without_line_texture_ = context.perspective_ && !has_line_texture;
    context.label_place_strategy_ = get_PlaceStrategy(p.legend_point_place_strategy.get());
    // In perspective, labels need a legend LOD threshold above 0.001. Without labels, label_style_
    // stays null from the reset at the top.
    if (p.enable_legends.get() && (!context.perspective_ || p.legend_lod_treshold.get() > 0.001f)) {
        // Adding 0.5 before truncation rounds the pixel height: 12.4 gives 12 and 12.6 gives 13.
        const int height = static_cast<int>(mm_to_pixels(interpolated_y(p.legend_font_height.get(), scale)) *
                                                dmp.font_height_multiplier.get() + 0.5f);
        // text_styles_ owns the new style through a smart pointer, and the context keeps only its
        // raw pointer. The baseline height is passed multiplied by 64.
        text_styles_.emplace_back(new Text_style(
            backends_.text->font(p.legend_font_name.get()), height,
            colour_corrector_.correct(p.legend_font_color.get()), p.legend_font_italic.get(),
            p.legend_font_bold.get(), colour_corrector_.correct(p.legend_font_halo_color.get()),
            p.legend_font_halo.get(), static_cast<int>(p.legend_font_baseline_height.get() * 64)));
        context.label_style_ = text_styles_.back().get();
    }
    const std::string& name_format = p.legend_name_format.get();
    // An empty packet format falls back to the display mode packet's format.
    context.label_name_format_ = get_NameFormat(name_format.empty() ? dmp.legend_name_format.get() : name_format);
    // order_flag only reaches the solid scanline sinks below.
    const bool order_flag = order == 32772;

    Render_sink_factory& sinks = *backends_.sinks;
    // The direction-texture path builds just the two texture sinks and returns before any point,
    // frame, line or body sink is made. An empty texture yields nullptr in its slot.
    if (direction_textures) {
        const auto texture_sink = [&](const Sr_img& image) -> Render_sink* {
            return image.empty() ? nullptr
                                 : sinks.outline_aa_image_sink(context, image, static_cast<int>(interval),
                                                               1, wide_lines);
        };
        add_sink_collection(context, order,
                            Sink_collection(packet_name + "(direction textures)", layer_name,
                                            texture_sink(p.direction_texture_both.get()),
                                            texture_sink(p.direction_texture.get())));
        return true;
    }
    // A missing or empty marker image gives the null sink. The frame sink falls back the same way
    // when frames are off.
    const shared_ptr<Sr_img> marker = get_point_marker_image(&p, layer_name);
    Render_sink* point = marker && !marker->empty()
                             ? sinks.point_marker_image_sink(context, marker, p.point_marker_image_transparency.get())
                             : sinks.null_sink();
    Render_sink* frame =
        p.polygon_frames_enabled.get()
            ? sinks.outline_aa_sink(context, frame_width, line_profile(frame_width, dmp),
                                    sink_colour(p.polygon_frame_color.get()), 1, wide_lines, false, margin)
            : sinks.null_sink();
    Render_sink* line;
    // The line sink is chosen in this order: a texture wins over stroking, and stroking wins over
    // the plain outline sink.
    if (has_line_texture)
        line = sinks.outline_aa_image_sink(
            context, p.line_texture.get(),
            static_cast<int>(mm_to_pixels(interpolated_y(p.line_texture_interval.get(), scale)) * multiplier), 1,
            wide_lines);
    else if (stroke_lines)
        line = sinks.scanline_aa_solid_sink(context, sink_colour(line_colour), false, order_flag);
    else
        line = sinks.outline_aa_sink(context, line_width, line_profile(line_width, dmp), sink_colour(line_colour),
                                     1, wide_lines, context.perspective_, margin);
    const bool even_odd = p.polygon_even_odd_fill_enable.get();
    Render_sink* body;
    // A body texture wins. Otherwise a frame-enabled polygon gets the binary scanline sink and one
    // without frames gets the anti-aliased sink.
    if (!p.polygon_body_texture.get().empty())
        body = sinks.scanline_aa_image_sink(context, p.polygon_body_texture.get(), even_odd);
    else if (p.polygon_frames_enabled.get())
        body = sinks.scanline_bin_solid_sink(context, sink_colour(fill_colour), even_odd, order_flag);
    else
        body = sinks.scanline_aa_solid_sink(context, sink_colour(fill_colour), even_odd, order_flag);
    add_sink_collection(context, order, Sink_collection(packet_name, layer_name, body, line, frame, point));
    return true;
}

}  // namespace navcore

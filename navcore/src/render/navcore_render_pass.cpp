// The render pass: change tests, layer decisions, the store read, overlays,
// the queues drawn last, labels, statistics and text markers. A stop (flag or
// timer) returns at once and leaves the picture and the progress mark for
// the next call to continue.

#include <algorithm>
#include <climits>
#include <cmath>

#include "navcore_cache_manager.h"
#include "navcore_env.h"
#include "navcore_exceptions.h"
#include "navcore_geodesy.h"
#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_render_manager.h"
#include "navcore_route_range.h"

namespace navcore {

namespace {

// Tick of the last render call in the process (any manager); 0 before the first.
std::atomic<std::uint32_t> last_render_tick{0};

// Used only to turn radians into degrees in log output.
constexpr double pi = 3.14159265358979323846;

// Maps the four screen corners through screen_to_map into corners and returns their axis-aligned
// box. The box starts inverted, so the first corner sets all four sides. With a rotated view the
// box is larger than the quad the corners form.
Rect world_bbox(const Rect& r, const Map_transform& screen_to_map, Point (&corners)[4]) {
    const std::int32_t xs[4] = {r.left, r.right, r.right, r.left};
    const std::int32_t ys[4] = {r.top, r.top, r.bottom, r.bottom};
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < 4; ++i) {
        corners[i] = screen_to_map.transform_point(xs[i], ys[i]);
        box.left = std::min(box.left, corners[i].x);
        box.top = std::min(box.top, corners[i].y);
        box.right = std::max(box.right, corners[i].x);
        box.bottom = std::max(box.bottom, corners[i].y);
    }
    return box;
}

// Returns a copy taken under the lock, so the caller can iterate it without holding the mutex
// while drawing.
template <class T>
std::vector<T> copied(CNamedMutex& mutex, const std::vector<T>& values) {
    Timed_mutex_lock lock(mutex, NAVCORE_SOURCE_POS);
    return values;
}

}  // namespace

// Each setter replaces its list under that list's mutex. run_change_tests compares the list
// against the copy from the last pass and resets progress if it differs.
void Render_manager::set_route_edges(const std::vector<std::uint64_t>& edges) {
    Timed_mutex_lock lock(route_edges_mutex_, NAVCORE_SOURCE_POS);
    route_edges_ = edges;
}

void Render_manager::set_highlighted_objects(const std::vector<Obj_id>& objects) {
    Timed_mutex_lock lock(highlighted_objects_mutex_, NAVCORE_SOURCE_POS);
    highlighted_objects_ = objects;
}

void Render_manager::set_highlight_markers(const std::vector<Highlight_marker>& markers) {
    Timed_mutex_lock lock(highlight_markers_mutex_, NAVCORE_SOURCE_POS);
    highlight_markers_.clear();
    highlight_markers_.reserve(markers.size());
    highlight_markers_.insert(highlight_markers_.end(), markers.begin(), markers.end());
}

void Render_manager::set_label_reference_text(const std::string& text) {
    Timed_mutex_lock lock(label_reference_text_mutex_, NAVCORE_SOURCE_POS);
    label_reference_text_ = text;
}

// The target is treated as RGB565, and alpha is forced to 255. Nothing happens without a target or
// pixel buffer.
void Render_manager::fill_with_color(Rgba8 colour) {
    if (!render_target_ || !render_target_->pixels)
        return;
    agg::rendering_buffer buffer(reinterpret_cast<agg::int8u*>(render_target_->pixels),
                                 render_target_->width, render_target_->height, render_target_->stride);
    agg::pixfmt_rgb565 pixels(buffer);
    agg::renderer_base<agg::pixfmt_rgb565> renderer(pixels);
    renderer.clear(agg::rgba8(colour.r, colour.g, colour.b, 255));
}

void Render_manager::fill_background() {
    if (render_target_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(render_target_->pixels);
        se_log_info("Render_manager::fill_background(): dc %d x %d %08x - %08x", render_target_->width,
                    render_target_->height, static_cast<unsigned>(begin),
                    static_cast<unsigned>(begin + std::uintptr_t(render_target_->stride) * render_target_->height));
    }
    Rgba8 colour;
    {
        // Gamma correction is applied first, then the viewport colour transform, both under the
        // viewport lock.
        Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
        colour = colour_corrector_.correct(background_color_);
        colour = apply_color_transform(colour, viewport_info_.color_transform_);
    }
    fill_with_color(colour);
}

// True when an input changed since the last pass (and records it).
bool Render_manager::run_change_tests(Display_mode_packet& dmp) {
    bool changed = false;
    // Setting completed_render_order_ to -1 makes the next steps start a fresh pass: background
    // fill, jam style setup and text style reset.
    const auto reset = [&](const char* what) {
        se_log_info("reset completed_render_order (%s changed)", what);
        completed_render_order_ = -1;
        changed = true;
    };
    if (view_mode_ != rendered_view_mode_) {
        reset("disp mode");
        rendered_view_mode_ = view_mode_;
    }
    {
        Timed_mutex_lock lock(route_edges_mutex_, NAVCORE_SOURCE_POS);
        if (route_edges_ != rendered_route_edges_) {
            reset("route edges");
            rendered_route_edges_ = route_edges_;
        }
    }
    {
        Timed_mutex_lock lock(highlighted_objects_mutex_, NAVCORE_SOURCE_POS);
        if (highlighted_objects_ != rendered_highlighted_objects_) {
            reset("highlighted objects list");
            rendered_highlighted_objects_ = highlighted_objects_;
        }
    }
    // Track tiles have no stored copy here; the input backend reports the change itself.
    if (backends_.inputs->track_tiles_changed())
        reset("track_tiles list");
    Text_list disabled;
    {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        // The list is copied under the packet tree lock and compared after the lock is released.
        disabled = dmp.disabled_layers.get();
    }
    if (disabled != rendered_disabled_layers_) {
        reset("disabled_layers list");
        rendered_disabled_layers_ = disabled;
    }
    return changed;
}

void Render_manager::fill_layer_order(Render_context& ctx, Display_mode_packet& dmp) {
    // One slot per map layer, each -1 until listed; a negative layer count gives an empty vector.
    ctx.layer_order_.assign(std::max(backends_.map->layer_count(), 0), -1);
    Text_list order;
    {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        order = dmp.layer_order.get();
    }
    // Each layer named in the order list gets its position in that list. For example, with order
    // {"roads", "water"} and water as layer 3, layer_order_[3] becomes 1. Names with no matching
    // layer are ignored, and a name listed twice keeps its later position.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int layer = backends_.map->find_layer(order[i]);
        if (layer >= 0 && layer < static_cast<int>(ctx.layer_order_.size()))
            ctx.layer_order_[layer] = static_cast<std::int32_t>(i);
    }
}

void Render_manager::find_visible_layers(Render_context& ctx, Display_mode_packet& dmp) {
    ctx.visible_layers_.clear();
    const float scale = ctx.viewport_info_.display_scale_;
    Render_map_source& map = *backends_.map;
    for (int layer = 0; layer < map.layer_count(); ++layer) {
        const std::string name = map.layer_name(layer);
        std::string packet_name;
        // This resolves the effective layer display packet for the current view mode and scale. It
        // also returns that packet's name for the log lines.
        Layer_display_packet& p = get_effective_ld_packet_aux(name, view_mode_, scale, packet_name);
        // The lock covers the rest of this loop iteration, including the log calls.
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        p.visible_scale.assign(Scale_range{0.0f, 1.0e22f});
        const Scale_range range = p.visible_scale.get();
        // A layer is skipped if it is disabled, if the scale is not strictly inside the range, or
        // if its name matches a disabled-layers pattern.
        if (!p.layer_enabled.get() || !(range.low < scale && scale < range.high) ||
            any_pattern_matches(dmp.disabled_layers.get(), name))
            continue;
        if (ctx.layer_order_[layer] == -1) {
            if (se_log_enabled())
                se_log_warn("layer %s (%s) has ldp %s and is marked visible, but does not have a corresponding "
                            "layer order",
                            name.c_str(), map.layer_id_text(layer).c_str(), packet_name.c_str());
            // An unordered but visible layer is pushed past the listed positions: with 40 layers
            // it gets 1040.
            ctx.layer_order_[layer] = static_cast<std::int32_t>(ctx.layer_order_.size()) + 1000;
        } else if (se_log_enabled()) {
            se_log_info("layer %s (%s) has ldp %s and is %svisible", name.c_str(), map.layer_id_text(layer).c_str(),
                        packet_name.c_str(), "");
        }
        // Only layers that passed every test reach the visible set, each with sub-id 0.
        ctx.visible_layers_.insert(make_layer_id(layer, 0));
    }
}

void Render_manager::draw_object_highlights(Render_context& ctx) {
    std::vector<Obj_id> objects = copied(highlighted_objects_mutex_, highlighted_objects_);
    if (objects.empty() || completed_render_order_ >= 32769)
        return;
    Scoped_perf_timer timer("highlight_objects_copy", 0);
    // Sorting makes objects draw in ascending id order on each pass.
    std::sort(objects.begin(), objects.end());
    const auto draw_pass = [&](int pass) {
        // A pass is skipped when its highlight setup fails or the resulting packet's layer is
        // disabled.
        if (!setup_object_highlight(ctx, pass) || !ctx.current_packet_->layer_enabled.get())
            return;
        ctx.direction_texture_mode_ = pass;
        for (Obj_id id : objects) {
            ctx.current_object_id_ = id;
            backends_.map->draw_highlighted_object(ctx, id, pass);
        }
    };
    draw_pass(0);
    if (!object_highlight_style_.empty()) {
        // Pass 0's collection is flushed and drawn before pass 1 sets up its own.
        flush_current_collection();
        draw_pass(1);
    }
}

void Render_manager::draw_route_highlight(Render_context& ctx) {
    double position = 0;
    const Route* route = backends_.inputs->current_route(position);
    if (!route || completed_render_order_ >= 131072)
        return;
    Scoped_perf_timer timer("highlight_route", 0);
    ctx.jam_styles_present_ = false;
    // The route is split at the current position into a done part from 0 and a remaining part from
    // the position.
    const Route_segment_range done(route, 0, position);
    const Route_segment_range rest(route, position, -1.0);
    const struct {
        const Route_segment_range& range;
        int pass;
        const char* style;
    } steps[] = {{rest, 1, "special:Route highlight"},
                 {done, 1, "special:Route highlight (done part)"},
                 {rest, 0, "special:Route highlight"},
                 {done, 0, "special:Route highlight (done part)"}};
    for (const auto& step : steps)
        if (!step.range.empty())
            backends_.sinks->draw_route_highlight(ctx, step.range, step.pass, step.style);
}

void Render_manager::draw_highlight_markers(const Map_transform& map_to_screen) {
    const std::vector<Highlight_marker> markers = copied(highlight_markers_mutex_, highlight_markers_);
    if (markers.empty())
        return;
    Scoped_perf_timer timer("highlight_markers", 0);
    const float angle = render_context_.viewport_info_.screen_angle_;
    for (const Highlight_marker& marker : markers) {
        // Markers with empty text are skipped. The others are drawn straight onto the target at
        // the screen angle, after everything else in the pass.
        if (marker.text.empty())
            continue;
        const Point p = map_to_screen.transform_point(marker.x, marker.y);
        const Text_style style = opaque_label_style_;
        backends_.text->draw_text(*render_target_, marker.text, style, p.x, p.y, 0, angle);
    }
}

void Render_manager::prepare_context(Render_context& ctx, const Rect& visible, Display_mode_packet& dmp) {
    ctx.manager_ = this;
    Point corners[4]{};
    // The corners of the visible rect are kept for the view quad, and their box becomes the map
    // bounding box.
    ctx.map_bbox_ = world_bbox(visible, ctx.screen_to_map_, corners);
    double lon[2], lat[2];
    Map_global_csys::world_to_lon_lat(ctx.map_bbox_.left, ctx.map_bbox_.top, lon[0], lat[0]);
    Map_global_csys::world_to_lon_lat(ctx.map_bbox_.right, ctx.map_bbox_.bottom, lon[1], lat[1]);
    // Min and max are taken per axis because the lon/lat of the box's top-left need not be the
    // smaller values.
    ctx.geo_bbox_[0] = std::min(lon[0], lon[1]);
    ctx.geo_bbox_[1] = std::min(lat[0], lat[1]);
    ctx.geo_bbox_[2] = std::max(lon[0], lon[1]);
    ctx.geo_bbox_[3] = std::max(lat[0], lat[1]);
    ctx.screen_rect_ = screen_rect_;
    ctx.target_rect_ = screen_rect_;
    ctx.visible_quad_ = View_quad::from_corners(corners);
    if (render_target_)
        ctx.attach_target(render_target_->pixels, render_target_->width, render_target_->height,
                          render_target_->stride);
    ctx.display_mode_packet_ = &dmp;
    ctx.view_mode_ = view_mode_;
    std::string multiplier;
    {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        multiplier = dmp.perspective_angle_scale_multiplier.get();
    }
    // Perspective counts only when the transform has it and the multiplier interpolated at the
    // current display scale exceeds 0.01.
    ctx.perspective_ = ctx.map_to_screen_.has_perspective_ &&
                       interpolated_y_linear_0(multiplier, ctx.viewport_info_.display_scale_) > 0.01f;
    ctx.legend_manager_ = &legend_manager_;
    {
        Timed_mutex_lock lock(label_reference_text_mutex_, NAVCORE_SOURCE_POS);
        ctx.label_reference_text_ = label_reference_text_;
    }
}

void Render_manager::render(std::uint32_t budget_ms) {
    // The flag is cleared first so a stop requested for an earlier pass does not end this one.
    interrupt_flag_.store(false);
    if (!backends_.map || !backends_.map->has_open_database())
        return;
    Transient_memory_reservation claim(memory_claim_slot_, 1048576);
    try {
        render_steps(budget_ms);
    } catch (const E_store_db_error&) {
        // Store database errors propagate to the caller. Any other standard exception is logged,
        // resets progress so the next call starts over, and still closes the pass.
        throw;
    } catch (const std::exception& e) {
        se_log_err("render(): exception '%s'", e.what());
        completed_render_order_ = -1;
        close_pass();
    }
}

void Render_manager::close_pass() {
    text_styles_.clear();
    backends_.text->log_stats();
    increment_completed_renders();
    Navcore_env& env = get_navcore_env();
    // Each performance counter is logged once per closed pass and then cleared, so the next pass
    // starts from zero.
    for (const auto& counter : env.perf_counters)
        se_log_info("perf counter %s: %.2f ms (%d events)", counter.first.c_str(),
                    double(counter.second.elapsed_ms()), static_cast<int>(counter.second.run_count()));
    env.perf_counters.clear();
}

void Render_manager::render_steps(std::uint32_t budget_ms) {
    Render_context& ctx = context();
    Render_statistics& stats = ctx.statistics_;
    // The previous statistics are kept so a resumed pass can add this call's preparation time to
    // them.
    const Render_statistics saved = stats;
    stats = Render_statistics();
    ctx.pattern_offsets_.clear();
    if (render_target_)
        render_target_->stopwatch = Stopwatch();
    stats.stopwatches[Render_statistics::total].start();
    if (render_target_) {
        const auto begin = reinterpret_cast<std::uintptr_t>(render_target_->pixels);
        se_log_info("Render_manager::render(): dc %d x %d %08x - %08x", render_target_->width,
                    render_target_->height, static_cast<unsigned>(begin),
                    static_cast<unsigned>(begin + std::uintptr_t(render_target_->stride) * render_target_->height));
    }
    const std::uint32_t now = get_tick_count();
    // The exchange records this call's tick and returns the previous one, giving the gap between
    // calls; 0 means no earlier call.
    const std::uint32_t last = last_render_tick.exchange(now);
    se_log_info("Render_manager::render() was called %d ms before, completed_render_order %d",
                last == 0 ? 0 : static_cast<int>(now - last), completed_render_order_);
    // From here on, check_interrupt measures the budget against this start tick.
    render_timer_ = Render_timer{now, budget_ms};
    stats.stopwatches[Render_statistics::preparation].start();
    log_ms();

    Map_transform map_to_screen;
    Map_transform screen_to_map;
    {
        Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
        // The transforms are rebuilt and copied under the viewport lock, so the rest of the pass
        // uses one consistent view. A viewport change forces a fresh pass.
        update_map_to_screen_transform(viewport_info_, map_to_screen_, screen_to_map_, false);
        map_to_screen = map_to_screen_;
        screen_to_map = screen_to_map_;
        if (viewport_info_.changed_from(rendered_viewport_info_)) {
            se_log_info("reset completed_render_order (viewport info changed)");
            completed_render_order_ = -1;
            rendered_viewport_info_ = viewport_info_;
        }
        ctx.viewport_info_ = viewport_info_;
    }
    ctx.screen_rect_ = screen_rect_;
    ctx.target_rect_ = screen_rect_;
    ctx.map_to_screen_ = map_to_screen;
    ctx.screen_to_map_ = screen_to_map;

    const Rect visible = compute_visible_screen_rect(ctx.viewport_info_, map_to_screen, screen_to_map, 1.0f);
    Point corners[4]{};
    const Rect bbox = world_bbox(visible, screen_to_map, corners);
    const Point centre{(bbox.left + bbox.right) / 2, (bbox.top + bbox.bottom) / 2};
    double centre_lon = 0, centre_lat = 0;
    Map_global_csys::world_to_lon_lat(centre.x, centre.y, centre_lon, centre_lat);
    se_log_info("Render_manager::render(): map bbox (%d %d %d %d) center (%d %d) size %d x %d (expansion %f) (%f %f)",
                bbox.left, bbox.top, bbox.right, bbox.bottom, centre.x, centre.y, bbox.right - bbox.left,
                bbox.bottom - bbox.top, double(screen_to_map.expansion()),
                double(static_cast<float>(centre_lon / pi * 180)), double(static_cast<float>(centre_lat / pi * 180)));

    layer_request_count_ = 0;
    update_app_options();
    stats.stopwatches[Render_statistics::preparation].stop();
    Display_mode_packet& dmp = get_display_mode_packet(view_mode_);

    // Any changed input resets progress to -1 before the INT_MAX test below, so a change after a
    // completed pass causes a redraw.
    run_change_tests(dmp);
    const std::string icon_set = backends_.inputs->icon_set_name();
    if (icon_set != icon_set_name_) {
        purge_point_markers();
        icon_set_name_ = icon_set;
    }
    if (completed_render_order_ == -1)
        text_styles_.clear();
    // INT_MAX is set only at the end of a completed pass and survives only when nothing changed
    // since.
    if (completed_render_order_ == INT_MAX) {
        se_log_info("skipping render, nothing changed");
        return;
    }
    if (check_interrupt())
        return;
    // When resuming, this call's preparation time is added to the saved totals, so statistics
    // cover all the calls of one pass.
    if (completed_render_order_ != -1) {
        Render_statistics merged = saved;
        merged.stopwatches[Render_statistics::total].add(stats.stopwatches[Render_statistics::preparation]);
        merged.stopwatches[Render_statistics::preparation].add(stats.stopwatches[Render_statistics::preparation]);
        stats = merged;
        stats.stopwatches[Render_statistics::total].start();
    }
    ctx.visible_layers_.clear();
    // Sinks queued by a stopped earlier call are deleted before reading starts.
    delete_queued_sinks();
    prepare_context(ctx, visible, dmp);
    // The map is expected to be empty here; any entries left over are dropped rather than drawn.
    if (!sink_collections_.empty()) {
        se_log_err("non-empty sink map (%d entries); clearing", static_cast<int>(sink_collections_.size()));
        drop_sink_collections();
    }
    if (check_interrupt())
        return;
    fill_layer_order(ctx, dmp);
    if (check_interrupt())
        return;
    // Jam styles are set up only for a fresh pass, and any collections present afterwards are
    // dropped.
    if (completed_render_order_ == -1) {
        Scoped_perf_timer timer("jam style setup", 0);
        setup_jam_styles(ctx);
        drop_sink_collections();
    }
    if (check_interrupt())
        return;
    find_visible_layers(ctx, dmp);
    if (check_interrupt())
        return;
    const Rect& s = screen_rect_;
    // Drawing and label placement are both clipped to the full screen rect.
    ctx.rasterizer_.clip_box(s.left, s.top, s.right, s.bottom);
    ctx.label_clip_box_ = Float_box{float(s.left), float(s.top), float(s.right), float(s.bottom)};
    Label_placement_scope labels(*this);
    {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        colour_corrector_ = dmp.enable_gamma_correction.get() ? Colour_corrector::gamma(dmp.gamma_value.get())
                                                              : Colour_corrector::none();
    }
    // The background is filled only on a fresh pass, so a resumed pass keeps the partly drawn
    // picture.
    if (completed_render_order_ == -1)
        fill_background();
    {
        Stopwatch_scope store(stats.stopwatches[Render_statistics::store]);
        se_log_info("render_store2(): world bbox (%lf %lf %lf %lf)", ctx.geo_bbox_[0] / pi * 180,
                    ctx.geo_bbox_[1] / pi * 180, ctx.geo_bbox_[2] / pi * 180, ctx.geo_bbox_[3] / pi * 180);
        ctx.current_collection_ = nullptr;
        Point whole[4]{};
        world_bbox(screen_rect_, screen_to_map, whole);
        // For the store read, the view quad is widened from the visible rect to the whole screen
        // rect.
        ctx.visible_quad_ = View_quad::from_corners(whole);
        std::string language, fallback;
        {
            Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
            language = settings_.system.language.get();
            fallback = settings_.system.fallback_language.get();
        }
        ctx.language_id_ = backends_.map->find_language(language);
        ctx.fallback_language_id_ = backends_.map->find_language(fallback);
        // The store read adds collections through the context. The flush then marks the last one
        // ready and draws the ready entries at the front.
        backends_.map->read_store(ctx, &interrupt_flag_);
        flush_current_collection();
        if (check_interrupt())
            return;
        render_sink_collections();
    }
    const std::uint32_t events = backends_.inputs->marker_events();
    // Bit 2 purges all point markers and bit 1 only the empty ones; when both bits are set, bit 2
    // wins.
    if (events & 2)
        purge_point_markers();
    else if (events & 1)
        purge_empty_point_markers();
    flush_current_collection();
    if (check_interrupt())
        return;
    // Each overlay is followed by a flush and an interrupt test, so its collection is drawn before
    // the next overlay begins.
    draw_object_highlights(ctx);
    flush_current_collection();
    if (check_interrupt())
        return;
    draw_route_highlight(ctx);
    flush_current_collection();
    if (check_interrupt())
        return;
    {
        Scoped_perf_timer timer("render total", 0);
        // Whatever is still in the map is drawn here, ready or not, before the two queues.
        if (!draw_remaining_collections())
            return;
    }
    if (!draw_queued_sinks())
        return;
    bool legends = false;
    bool brief = false;
    bool full = false;
    {
        Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
        legends = dmp.enable_legends.get();
        brief = dmp.show_brief_statistics.get();
        full = dmp.show_full_statistics.get();
    }
    // Labels are placed only when legends are enabled, after all sinks have been drawn.
    if (legends)
        place_labels(dmp);
    stats.stopwatches[Render_statistics::total].stop();
    const bool switch_on = get_navcore_env().render_stats;
    // The statistics are drawn when the environment switch or either packet flag is set. The full
    // form is used with the switch or the full flag.
    if (render_target_ && (switch_on || brief || full))
        draw_render_statistics(switch_on || full, centre_lon, centre_lat);
    if (render_target_)
        draw_highlight_markers(map_to_screen);
    // INT_MAX marks the pass complete, so the next call returns early unless something changes.
    completed_render_order_ = INT_MAX;
    close_pass();
}

}  // namespace navcore

// Render manager: construction, modes, view state, transforms, scale
// conversions and the manager's side of the display packets.

#include "navcore_render_manager.h"

#include <algorithm>
#include <cmath>

#include "navcore_env.h"
#include "navcore_geodesy.h"
#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_tools.h"
#include "navcore_resource_manager.h"

namespace navcore {

namespace {

// A DPI value times this gives pixels per metre: 96 dpi gives 3779.5, which is truncated to 3779
// wherever it is converted to int.
constexpr float inches_per_metre = 39.370079f;

// Created on first use and never destroyed. set_viewport_screen_angle takes it inside
// viewport_info_mutex_ to purge point markers.
CNamedMutex& render_manager_lock() {
    static CNamedMutex* mutex = new CNamedMutex("render_manager");
    return *mutex;
}

// Angles within 1e-6 radians count as equal. The perspective code handles only 0 and pi/2.
bool is_angle(float angle, float value) { return std::fabs(double(angle) - double(value)) < 1e-6; }

// Lower-cases ASCII letters only; other bytes pass through.
std::string lower_case(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// Both label colours share the given alpha. The constructor makes one style at 127 and an opaque
// one at 255.
Text_style label_text_style(Render_text* text, int height, std::uint8_t alpha) {
    return Text_style(text->font("tahoma.ttf"), height, Rgba8(0, 0, 0, alpha), false, false,
                      Rgba8(255, 255, 255, alpha), true, 48);
}

}  // namespace

Rgba8 apply_color_transform(Rgba8 colour, const shared_ptr<Color_transform>& transform) {
    if (!transform)
        return colour;
    // Channels are scaled by 1/256 and back by 256 with rounding, so 255 becomes 0.99609 and
    // returns as exactly 255. A null transform returns the colour unchanged.
    float r = colour.r / 256.0f, g = colour.g / 256.0f, b = colour.b / 256.0f, a = colour.a / 256.0f;
    transform->transform(r, g, b, a);
    // 1.0 and above saturate at 255 rather than wrapping to 0.
    const auto back = [](float v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * 256 + 0.5f), 0, 255));
    };
    return Rgba8(back(r), back(g), back(b), back(a));
}

std::string Render_inputs::program_dir() { return get_app_dir(); }

// The label height is 96 * 4 / 25.4 = 15.1, truncated to 15 px. A missing inputs backend is
// replaced by default_inputs_.
Render_manager::Render_manager(Product_props& settings, const Render_backends& backends)
    : settings_(settings),
      backends_(backends),
      matcher_(settings),
      label_text_height_(static_cast<int>(96.0f * 4.0f / 25.4f)),
      label_style_(label_text_style(NAVCORE_CHECK_PTR(backends.text), label_text_height_, 127)),
      opaque_label_style_(label_text_style(backends.text, label_text_height_, 255)),
      legend_manager_(backends.text) {
    NAVCORE_CHECK_PTR(backends_.sinks);
    if (!backends_.inputs)
        backends_.inputs = &default_inputs_;
    // Installs a filesystem resource manager through an environment update.
    Env_update update(true);
    update->resource_manager = shared_ptr<Resource_manager>(new Resource_manager_fs_impl(""));
}

Render_manager::~Render_manager() {
    drop_sink_collections();
    delete_queued_sinks();
}

// --- modes and target ------------------------------------------------------------

void Render_manager::set_display_mode(int mode, const std::string& scheme) {
    se_log_info("Render_manager::set_display_mode(%d, %s)", mode, scheme.c_str());
    display_mode_ = mode;
    set_view_mode(lower_case(scheme) + "_1");
}

void Render_manager::set_view_mode(const std::string& name) {
    // A name change marks the options dirty. update_app_options clears the flag only when a map
    // database is open, so the flag can stay set and the update is retried on the next call.
    if (name != view_mode_)
        app_options_dirty_ = 1;
    view_mode_ = name;
    if (app_options_dirty_)
        update_app_options();
}

void Render_manager::set_display_dpi(float x, float y) {
    se_log_info("Render_manager::set_display_dpi(%f, %f)", x, y);
    display_dpi_x_ = x;
    display_dpi_y_ = y;
}

void Render_manager::set_render_target(Render_target* target) {
    // A new target resets completed_render_order_ to -1 and takes the target's size as the screen
    // rect.
    render_target_ = target;
    completed_render_order_ = -1;
    take_target_size();
}

void Render_manager::take_target_size() {
    if (!render_target_)
        return;
    screen_rect_ = Rect{0, 0, render_target_->width, render_target_->height};
    legend_manager_.set_view(0, 0, render_target_->width, render_target_->height,
                             get_viewport_screen_angle());
    set_viewport_screen_rect(screen_rect_);
}

// --- viewport setters ------------------------------------------------------------

void Render_manager::update_viewport_transform(bool force) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    update_map_to_screen_transform(viewport_info_, map_to_screen_, screen_to_map_, force);
}

void Render_manager::set_viewport_screen_rect(const Rect& rect) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    // screen_rect_ is kept equal to the viewport's rect because the perspective and visible-rect
    // code read screen_rect_.
    viewport_info_.screen_rect_ = rect;
    screen_rect_ = rect;
    update_viewport_transform(false);
}

void Render_manager::set_viewport_focus_point(std::int32_t x, std::int32_t y) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_.focus_point_ = Point{x, y};
    update_viewport_transform(false);
}

void Render_manager::set_viewport_linked_points(std::int32_t sx, std::int32_t sy, std::int32_t wx,
                                                std::int32_t wy) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_.screen_linked_point_ = Point{sx, sy};
    viewport_info_.world_linked_point_ = Point{wx, wy};
    update_viewport_transform(false);
}

// Common path for float view settings: lock, write through the member pointer, then recompute the
// transforms without forcing a display scale update.
void Render_manager::set_view_value(float Viewport_info::*field, float value) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_.*field = value;
    update_viewport_transform(false);
}

void Render_manager::set_viewport_heading(float radians) { set_view_value(&Viewport_info::heading_, radians); }

void Render_manager::set_viewport_screen_angle(float radians) {
    se_log_info("Render_manager::set_viewport_screen_angle(%f)", radians);
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    // Point markers are purged only when the angle really changes. This is done under
    // render_manager_lock, taken after viewport_info_mutex_ is already held.
    if (std::fabs(double(radians) - double(viewport_info_.screen_angle_)) > 1e-6) {
        Timed_mutex_lock engine_lock(render_manager_lock(), NAVCORE_SOURCE_POS);
        purge_point_markers();
    }
    viewport_info_.screen_angle_ = radians;
    marker_screen_angle_ = radians;
    update_viewport_transform(false);
}

void Render_manager::set_viewport_perspective_angle(float radians) {
    se_log_info("Render_manager::set_viewport_perspective_angle(%f)", radians);
    set_view_value(&Viewport_info::perspective_angle_, radians);
}

void Render_manager::set_viewport_perspective_fov(float radians) {
    se_log_info("Render_manager::set_viewport_perspective_fov(%f)", radians);
    // The negated test rejects 0, pi and beyond, and NaN. A rejected value is logged and the field
    // is left unchanged.
    if (!(radians > 0 && radians < pi_f)) {
        se_log_warn("Render_manager::set_viewport_perspective_fov(%f): ignored, not in (0, pi)", radians);
        return;
    }
    set_view_value(&Viewport_info::perspective_fov_, radians);
}

void Render_manager::set_viewport_perspective_visibility_limit(float limit) {
    se_log_info("Render_manager::set_viewport_perspective_visibility_limit(%f)", limit);
    set_view_value(&Viewport_info::perspective_visibility_limit_, limit);
}

// The one-value form forces a display scale update when the scale changes. The two-value form
// leaves it to the 1.5 ratio rule in update_map_to_screen_transform.
void Render_manager::set_viewport_map_scale(float s) {
    se_log_info("Render_manager::set_viewport_map_scale(%f)", s);
    change_map_scale(s, s, true);
}

void Render_manager::set_viewport_map_scale(float sx, float sy) {
    se_log_info("Render_manager::set_viewport_map_scale(%f, %f)", sx, sy);
    change_map_scale(sx, sy, false);
}

void Render_manager::change_map_scale(float sx, float sy, bool force_on_change) {
    // Non-positive or NaN scales are logged and ignored.
    if (!(sx > 0 && sy > 0)) {
        se_log_warn("Render_manager::set_viewport_map_scale(%f, %f): ignored, not above 0", sx, sy);
        return;
    }
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    Viewport_info& v = viewport_info_;
    const bool changed = std::fabs(v.map_scale_x_ - sx) > 1e-6f || std::fabs(v.map_scale_y_ - sy) > 1e-6f;
    if (changed)
        se_log_info("Render_manager::set_viewport_map_scale(): scale %f/%f -> %f/%f, updating timestamp",
                    v.map_scale_x_, v.map_scale_y_, sx, sy);
    v.map_scale_x_ = sx;
    v.map_scale_y_ = sy;
    // force is true only if a scale changed beyond 1e-6 and the caller asked for it.
    update_viewport_transform(changed && force_on_change);
}

void Render_manager::set_viewport_center(std::int32_t x, std::int32_t y) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_.center_ = Point{x, y};
    update_viewport_transform(false);
    // Without perspective the centre is used as given.
    if (!map_to_screen_.has_perspective_)
        return;
    // With perspective, the screen middle no longer shows the centre. The map point under the
    // middle is found and the centre is mirrored across the request: a request at x 1000 with the
    // middle at 1100 gives a new centre of 900. The halves are integer, so right 801 gives 400.
    float mx = static_cast<float>(screen_rect_.right / 2);
    float my = static_cast<float>(screen_rect_.bottom / 2);
    screen_to_map_.transform(mx, my);
    viewport_info_.center_ = Point{2 * x - static_cast<std::int32_t>(mx + 0.5f),
                                       2 * y - static_cast<std::int32_t>(my + 0.5f)};
    update_viewport_transform(false);
}

void Render_manager::set_viewport_color_transform(const shared_ptr<Color_transform>& transform) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_.color_transform_ = transform;
}

// When fixed, update_map_to_screen_transform stops before changing display_scale_.
void Render_manager::set_display_scale_fixed(bool fixed) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_.display_scale_fixed_ = fixed;
}

// All fields are checked first, and nothing is set if any check fails. The transforms are not
// recomputed here, so map_to_screen_ and screen_to_map_ keep their values until a setter updates
// them.
void Render_manager::set_viewport_info(const Viewport_info& info) {
    if (!(info.map_scale_x_ > 0 && info.map_scale_y_ > 0 && info.perspective_fov_ > 0 &&
          info.perspective_fov_ < pi_f)) {
        se_log_warn("Render_manager::set_viewport_info(): ignored, map scale %f/%f, field of view %f",
                    info.map_scale_x_, info.map_scale_y_, info.perspective_fov_);
        return;
    }
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    viewport_info_ = info;
    marker_screen_angle_ = info.screen_angle_;
}

// --- getters -----------------------------------------------------------------------

#define NAVCORE_VIEW_GETTER(type, name, expression)                           \
    type Render_manager::name() {                                             \
        Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);      \
        return expression;                                                    \
    }

// Each getter locks viewport_info_mutex_ and returns the value by copy. The one-value map scale
// getter returns only the x scale.
NAVCORE_VIEW_GETTER(float, get_viewport_heading, viewport_info_.heading_)
NAVCORE_VIEW_GETTER(float, get_viewport_screen_angle, viewport_info_.screen_angle_)
NAVCORE_VIEW_GETTER(float, get_viewport_perspective_angle, viewport_info_.perspective_angle_)
NAVCORE_VIEW_GETTER(float, get_viewport_perspective_fov, viewport_info_.perspective_fov_)
NAVCORE_VIEW_GETTER(float, get_viewport_perspective_visibility_limit,
                    viewport_info_.perspective_visibility_limit_)
NAVCORE_VIEW_GETTER(Point, get_viewport_center, viewport_info_.center_)
NAVCORE_VIEW_GETTER(float, get_viewport_map_scale, viewport_info_.map_scale_x_)
NAVCORE_VIEW_GETTER(shared_ptr<Color_transform>, get_viewport_color_transform,
                    viewport_info_.color_transform_)
NAVCORE_VIEW_GETTER(Viewport_info, get_viewport_info, viewport_info_)
NAVCORE_VIEW_GETTER(Map_transform, get_map_to_screen, map_to_screen_)
NAVCORE_VIEW_GETTER(Map_transform, get_screen_to_map, screen_to_map_)
NAVCORE_VIEW_GETTER(float, get_display_scale, viewport_info_.display_scale_)
NAVCORE_VIEW_GETTER(Rect, get_visible_screen_rect,
                    compute_visible_screen_rect(viewport_info_, map_to_screen_, screen_to_map_, 1.0f))

#undef NAVCORE_VIEW_GETTER

void Render_manager::get_viewport_map_scale(float& sx, float& sy) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    sx = viewport_info_.map_scale_x_;
    sy = viewport_info_.map_scale_y_;
}

// --- transforms ------------------------------------------------------------------

double Render_manager::perspective_tilt(const Viewport_info& v) {
    const Display_mode_packet& dmp = matcher_.display_mode_packet(view_mode_);
    const float k = interpolation_.interpolated_y_linear_0(dmp.perspective_angle_scale_multiplier.get(),
                                                           v.display_scale_);
    return static_cast<double>(k * v.perspective_angle_);
}

// Handles only screen angles 0 and pi/2. The focal distance is d = width / (2 tan(fov/2)), so 800
// px at fov pi/2 gives 400. The returned pointer refers to perspective_quad_, which the next call
// overwrites.
const float* Render_manager::compute_perspective_quad(const Viewport_info& v) {
    const double t = perspective_tilt(v);
    float width = 0;
    if (is_angle(v.screen_angle_, 0))
        width = static_cast<float>(screen_rect_.width());
    else if (is_angle(v.screen_angle_, pi_f / 2))
        width = static_cast<float>(screen_rect_.height());
    else
        NAVCORE_ASSERT(false);
    const float d = static_cast<float>(width / (2 * std::tan(double(v.perspective_fov_) / 2)));
    const float cx = static_cast<float>(v.focus_point_.x);
    const float cy = static_cast<float>(v.focus_point_.y);
    const float l = static_cast<float>(screen_rect_.left);
    const float r = static_cast<float>(screen_rect_.right);
    const float b = static_cast<float>(screen_rect_.bottom);
    float corners[8];
    // At angle 0 the source area is the strip above the focus row; at pi/2 it is the part left of
    // the focus column.
    if (is_angle(v.screen_angle_, 0)) {
        const float c[8] = {l, 0, r, 0, r, cy, l, cy};
        std::copy(c, c + 8, corners);
    } else {
        const float c[8] = {l, 0, cx, 0, cx, b, l, b};
        std::copy(c, c + 8, corners);
    }
    for (int i = 0; i < 4; ++i)
        project_perspective_corner(corners[2 * i], corners[2 * i + 1], cx, cy, d, t, v.screen_angle_,
                                   perspective_quad_[2 * i], perspective_quad_[2 * i + 1]);
    return perspective_quad_;
}

// Builds the affine map from the world linked point to the screen linked point, using both scales
// and a rotation of heading minus screen angle. It adds perspective data for display modes other
// than 1, then updates the display scale. Calling get_display_mode_packet here also sets text
// strengths, colour correction and the background colour.
void Render_manager::update_map_to_screen_transform(Viewport_info& v, Map_transform& map_to_screen,
                                                    Map_transform& screen_to_map, bool force) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    const Display_mode_packet& dmp = get_display_mode_packet(view_mode_);
    float px = static_cast<float>(v.screen_linked_point_.x);
    float py = static_cast<float>(v.screen_linked_point_.y);
    float rect[4] = {0, 0, 0, 0};
    // In mode 2 the screen linked point is first projected through a flat quad projection, so the
    // affine anchor lands where the tilted view shows it.
    if (display_mode_ == 2) {
        if (is_angle(v.screen_angle_, 0)) {
            const float r[4] = {float(screen_rect_.left), float(screen_rect_.top),
                                float(screen_rect_.right), float(v.focus_point_.y)};
            std::copy(r, r + 4, rect);
        } else if (is_angle(v.screen_angle_, pi_f / 2)) {
            const float r[4] = {float(screen_rect_.left), float(screen_rect_.top),
                                float(v.focus_point_.x), float(screen_rect_.bottom)};
            std::copy(r, r + 4, rect);
        } else {
            NAVCORE_ASSERT(false);
        }
        Map_transform flat;
        quad_projection(rect, compute_perspective_quad(v), true, flat.perspective_matrix_);
        flat.has_perspective_ = true;
        flat.project(px, py);
    }
    const Affine_transform affine = Affine_transform::map_to_screen(
        static_cast<float>(v.world_linked_point_.x), static_cast<float>(v.world_linked_point_.y),
        px + half_pixel_, py + half_pixel_, v.map_scale_x_, v.map_scale_y_,
        double(v.heading_ - v.screen_angle_));
    map_to_screen = Map_transform();
    screen_to_map = Map_transform();
    map_to_screen.affine = affine;
    screen_to_map.affine = affine.inverted();
    screen_to_map.screen_to_world_ = true;
    // Both transforms share the rect and quad; the flag passed to quad_projection differs between
    // the forward and the inverse matrix.
    if (display_mode_ != 1) {
        const float* quad = compute_perspective_quad(v);
        for (Map_transform* m : {&map_to_screen, &screen_to_map}) {
            std::copy(rect, rect + 4, m->perspective_rect_);
            std::copy(quad, quad + 8, m->perspective_quad_);
            m->has_perspective_ = true;
        }
        quad_projection(rect, quad, false, map_to_screen.perspective_matrix_);
        quad_projection(rect, quad, true, screen_to_map.perspective_matrix_);
    }
    if (v.display_scale_fixed_)
        return;
    // The display scale n is map_scale_x, times the metres covered by r map units at the focus
    // point's world position, times the packet's scale multiplier. Here r is the display's pixels
    // per metre.
    const Point w = screen_to_map.transform_point(v.focus_point_.x, v.focus_point_.y);
    const auto r = static_cast<std::int32_t>(display_dpi_x_ * inches_per_metre);
    const float n = static_cast<float>(v.map_scale_x_ * Map_global_csys::units_to_meters_at(r, World_point{w.x, w.y}) *
                                       dmp.scale_multiplier.get());
    const float old = v.display_scale_;
    // Unless forced, the scale changes only when old and new differ by more than 1.5 times. With
    // an old value of 10000, a new 14000 is ignored but 16000 is taken.
    if (!force && std::max(old / n, n / old) <= 1.5f)
        return;
    v.display_scale_ = n;
    se_log_info("Render_manager::update_map_to_screen_transform(): display scale is 1:%d",
                static_cast<int>(n));
}

// Outside mode 2 the whole viewport rect counts as visible. In mode 2 the focus point is
// projected, moved by perspective_visibility_limit times the rect's height (angle 0) or width
// (pi/2), and projected back. Its distance from the focus is scaled by factor, and the bottom or
// right edge is set to that position.
Rect Render_manager::compute_visible_screen_rect(const Viewport_info& v,
                                                     const Map_transform& map_to_screen,
                                                     const Map_transform& screen_to_map, float factor) {
    Rect r = v.screen_rect_;
    if (display_mode_ != 2)
        return r;
    const float fx = static_cast<float>(v.focus_point_.x);
    const float fy = static_cast<float>(v.focus_point_.y);
    float ux = fx;
    float uy = fy;
    screen_to_map.project(ux, uy);
    if (std::fabs(v.screen_angle_) < 1e-6f) {
        float sx = ux;
        float sy = uy + (r.bottom - r.top) * v.perspective_visibility_limit_;
        map_to_screen.project(sx, sy);
        const auto y = static_cast<std::int32_t>(double(fy + (sy - fy) * factor) + 0.5);
        // The edge never goes past the rect's own height.
        r.bottom = std::min(y, r.bottom - r.top);
    } else if (std::fabs(double(v.screen_angle_) - double(pi_f / 2)) < 1e-6) {
        float sx = ux + (r.right - r.left) * v.perspective_visibility_limit_;
        float sy = uy;
        map_to_screen.project(sx, sy);
        const auto x = static_cast<std::int32_t>(double(fx + (sx - fx) * factor) + 0.5);
        r.right = std::min(x, r.right - r.left);
    } else {
        NAVCORE_ASSERT(false);
    }
    return r;
}

// --- scale conversions -------------------------------------------------------------

namespace {

// Metres covered by n map units at the world point under the focus point.
double units_to_meters(const Map_transform& screen_to_map, const Viewport_info& v, std::int32_t n) {
    const Point w = screen_to_map.transform_point(v.focus_point_.x, v.focus_point_.y);
    return Map_global_csys::units_to_meters_at(n, World_point{w.x, w.y});
}

}  // namespace

// Uses the same formula as the display scale but without the scale multiplier. Pixels per metre
// are truncated here but not in the inverse below, so at 96 dpi this uses 3779 and the inverse
// 3779.5, and the two are not exact inverses.
float Render_manager::display_scale_for_map_scale(float s, float dpi) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    const auto r = static_cast<std::int32_t>(dpi * inches_per_metre);
    return static_cast<float>(s * units_to_meters(screen_to_map_, viewport_info_, r));
}

float Render_manager::map_scale_for_display_scale(float n, float dpi) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    return static_cast<float>((n / dpi / inches_per_metre) / units_to_meters(screen_to_map_, viewport_info_, 1));
}

// Metres one screen pixel covers at map scale s, measured at the focus point.
// map_scale_for_meters_per_pixel is its inverse.
float Render_manager::meters_per_pixel(float s) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    return static_cast<float>(s * units_to_meters(screen_to_map_, viewport_info_, 1));
}

float Render_manager::map_scale_for_meters_per_pixel(float m) {
    Timed_mutex_lock lock(viewport_info_mutex_, NAVCORE_SOURCE_POS);
    return static_cast<float>(m / units_to_meters(screen_to_map_, viewport_info_, 1));
}

// --- packets -------------------------------------------------------------------------

Layer_display_packet& Render_manager::get_effective_ld_packet_aux(const std::string& name,
                                                                  const std::string& view_mode,
                                                                  float scale,
                                                                  std::string& packet_name) {
    return matcher_.effective_ld_packet(name, view_mode, scale, packet_name);
}

// Matches by the layer's name, the current view mode and the display scale. The matched packet's
// name is returned only when packet_name is given.
Layer_display_packet& Render_manager::get_effective_ld_packet(int layer, std::string* packet_name) {
    std::string name;
    Layer_display_packet& packet = get_effective_ld_packet_aux(
        backends_.map->layer_name(layer), view_mode_, get_display_scale(), name);
    if (packet_name)
        *packet_name = name;
    return packet;
}

// Besides the lookup, every call sets the text bold and halo strengths, chooses gamma or no colour
// correction, and stores the corrected background colour.
Display_mode_packet& Render_manager::get_display_mode_packet(const std::string& view_mode) {
    Display_mode_packet& dmp = matcher_.display_mode_packet(view_mode);
    backends_.text->set_strengths(dmp.legend_bold_strength.get(), dmp.legend_halo_strength.get());
    colour_corrector_ = dmp.enable_gamma_correction.get() ? Colour_corrector::gamma(dmp.gamma_value.get())
                                                          : Colour_corrector::none();
    background_color_ = colour_corrector_.correct(dmp.map_background_color.get());
    return dmp;
}

// Maps lower-cased key values to candidate packets. All packets with a key prop must share one
// name; a second name logs a warning and returns false with the map partly filled. A repeated
// value keeps the last packet, and the result is false when no packet has a key.
bool Render_manager::extract_ldp_key_prop_map() {
    Scoped_perf_timer timer("Render_manager::extract_ldp_key_prop_map()", 0);
    key_prop_name_.clear();
    key_prop_map_.clear();
    for (Layer_display_packet* packet : matcher_.candidates()) {
        const std::string& name = packet->key_prop_name.get();
        if (name.empty())
            continue;
        if (!key_prop_name_.empty() && key_prop_name_ != name) {
            se_log_warn("Render_manager::extract_ldp_key_prop_map(): multiple key props (%s and %s)",
                        key_prop_name_.c_str(), name.c_str());
            return false;
        }
        key_prop_name_ = name;
        key_prop_map_[lower_case(packet->key_prop_value.get())] = packet;
        se_log_info("Render_manager::extract_ldp_key_prop_map(): found a packet for key prop/value %s:%s",
                    name.c_str(), packet->key_prop_value.get().c_str());
    }
    return !key_prop_map_.empty();
}

// Adds layers to the set without clearing it. A layer is added if it is in the current layer
// order, exists in the map, is enabled, lies strictly inside its visible range and has a line
// width above 0.001 px after the multiplier.
void Render_manager::get_stroked_visible_layers(std::set<std::string>& layers) {
    update_app_options();
    Display_mode_packet& dmp = get_display_mode_packet(view_mode_);
    const float scale = get_display_scale();
    for (const std::string& name : dmp.layer_order.get()) {
        const int layer = backends_.map->find_layer(name);
        if (layer < 0)
            continue;
        const Layer_display_packet& p = get_effective_ld_packet(layer);
        const Scale_range visible = p.visible_scale.get();
        // line_width is interpolated at the display scale, converted from millimetres to pixels
        // and multiplied by the packet's width multiplier, which defaults to 0.5.
        const float width = mm_to_pixels(interpolated_y(p.line_width.get(), scale)) *
                            dmp.width_interval_multiplier.get();
        if (p.layer_enabled.get() && visible.low < scale && scale < visible.high && width > 0.001f)
            layers.insert(name);
    }
}

// Looks up the two route highlight packets for the scheme's view mode at a fixed scale of 10000.
// Frame colours come from polygon_frame_color, and the matched names are discarded.
void Render_manager::get_route_colors(const std::string& scheme, Rgba8& route, Rgba8& passed,
                                      Rgba8& route_frame, Rgba8& passed_frame) {
    se_log_info("Render_manager::get_route_colors(%s)", scheme.c_str());
    std::string name;
    const Layer_display_packet& rest =
        get_effective_ld_packet_aux("special:Route highlight", scheme + "_1", 10000.0f, name);
    const Layer_display_packet& done =
        get_effective_ld_packet_aux("special:Route highlight (done part)", scheme + "_1", 10000.0f, name);
    // Reads happen under packet_tree_mutex, the same lock set_route_colors writes under.
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    route = rest.line_color.get();
    route_frame = rest.polygon_frame_color.get();
    passed = done.line_color.get();
    passed_frame = done.polygon_frame_color.get();
}

void Render_manager::set_route_colors(const std::string& scheme, Rgba8 route, Rgba8 passed,
                                      Rgba8 route_frame, Rgba8 passed_frame) {
    se_log_info("Render_manager::set_route_colors(%s)", scheme.c_str());
    std::string name;
    Layer_display_packet& rest =
        get_effective_ld_packet_aux("special:Route highlight", scheme + "_1", 10000.0f, name);
    Layer_display_packet& done =
        get_effective_ld_packet_aux("special:Route highlight (done part)", scheme + "_1", 10000.0f, name);
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    // assign overwrites the fields of the matched packets, so later lookups of the same packets
    // see the new colours.
    rest.line_color.assign(route);
    rest.polygon_frame_color.assign(route_frame);
    done.line_color.assign(passed);
    done.polygon_frame_color.assign(passed_frame);
}

// Does nothing until a map database is open. An empty layer order is filled with every map layer
// name in index order, written to the packet's own field.
void Render_manager::update_app_options() {
    Render_map_source* map = backends_.map;
    if (!map || !map->has_open_database())
        return;
    Display_mode_packet& dmp = matcher_.display_mode_packet(view_mode_);
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    if (dmp.layer_order.get().empty()) {
        se_log_warn("update_app_options(): populating empty layers_order vector");
        Text_list& order = dmp.layer_order.make_own();
        for (int layer = 0; layer < map->layer_count(); ++layer)
            order.push_back(map->layer_name(layer));
    }
    // The flag is cleared only after the layer order is in place.
    if (app_options_dirty_)
        app_options_dirty_ = 0;
}

// Each call also points the calling thread's current_render_context() slot at this manager's
// context.
Render_context& Render_manager::context() {
    current_render_context() = &render_context_;
    return render_context_;
}

// Both counters advance together, and the log shows their new values.
void Render_manager::increment_completed_renders() {
    const std::int32_t first = ++completed_renders_[0];
    const std::int32_t second = ++completed_renders_[1];
    se_log_info("Render_manager::increment_completed_renders(): new values: %d, %d", first, second);
}

}  // namespace navcore

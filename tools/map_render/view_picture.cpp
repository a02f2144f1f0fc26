/*
 * Turns a map_render command line into world-unit values: the centre given in degrees becomes a
 * world point, the display scale and DPI become world units per pixel at that centre, and the two
 * together bound the view with a square world box.
 */
#include "view_picture.h"

#include <algorithm>
#include <cmath>

#include "navcore_geodesy.h"

namespace map_render {

namespace {

constexpr double radians_per_degree = 3.14159265358979323846 / 180.0;
// How far a tilted view reaches beyond its flat size (the render manager's
// default visibility limit is five screen heights).
constexpr double perspective_reach = 6.0;

navcore::World_point centre_of(const Render_options& options) {
    return navcore::Map_global_csys::lon_lat_to_world(options.lon * radians_per_degree,
                                                      options.lat * radians_per_degree);
}

std::int32_t clamped(double v) {
    return static_cast<std::int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

std::string view_mode_name(const Render_options& options) { return options.night ? "night_1" : "_1"; }

double map_scale_of(const Render_options& options) {
    // Pixels per metre, with DPI counted per inch; 96 DPI gives trunc(3779.5) = 3779.
    const double pixels_per_metre = std::trunc(options.dpi * 39.370079);
    const double metres_per_unit = navcore::Map_global_csys::units_to_meters_at(1, centre_of(options));
    return options.scale / pixels_per_metre / metres_per_unit;
}

navcore::Rect view_world_box(const Render_options& options) {
    const navcore::World_point centre = centre_of(options);
    // Half the screen diagonal, so the box holds the view at any rotation: 800 x 480 gives 466.5
    // pixels.
    double half = std::hypot(options.width, options.height) / 2 * map_scale_of(options);
    if (options.perspective)
        half *= perspective_reach;
    return navcore::Rect{clamped(centre.x - half), clamped(centre.y - half), clamped(centre.x + half),
                         clamped(centre.y + half)};
}

}  // namespace map_render

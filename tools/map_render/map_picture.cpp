#include "map_picture.h"

#include "navcore_geodesy.h"
#include "view_picture.h"

namespace map_render {

namespace {

constexpr double radians_per_degree = 3.14159265358979323846 / 180.0;

navcore::Render_backends with_inputs(navcore::Render_backends backends, navcore::Render_inputs* inputs) {
    backends.inputs = inputs;
    return backends;
}

// 5 or 6 bits widened to 8 by repeating the high bits.
std::uint8_t widened(unsigned value, int bits) {
    return static_cast<std::uint8_t>((value << (8 - bits)) | (value >> (2 * bits - 8)));
}

}  // namespace

Map_picture::Map_picture(navcore::Product_props& props, navcore::Render_backends backends,
                         const std::string& style_dir)
    : inputs_(style_dir), manager_(props, with_inputs(backends, &inputs_)) {}

tool_png::Rgba_picture Map_picture::draw(const Render_options& options) {
    pixels_.assign(std::size_t(options.width) * options.height, 0);
    target_.width = options.width;
    target_.height = options.height;
    target_.stride = options.width * 2;
    target_.pixels = pixels_.data();
    set_view(options);
    manager_.render(0);
    return picture_from_rgb565(pixels_.data(), options.width, options.height);
}

// The centre is drawn at the focus point: the middle of the picture in 2D, a
// quarter of its height above the bottom edge in 3D (the near part of the
// tilted view). The map turns so that the rotation's direction points up.
// The map scale comes from the options alone: the manager's conversion reads
// the world point under the focus through the last view's transform, whose
// float rounding would carry from one picture into the next.
void Map_picture::set_view(const Render_options& options) {
    const navcore::World_point centre = navcore::Map_global_csys::lon_lat_to_world(options.lon * radians_per_degree,
                                                                                   options.lat * radians_per_degree);
    manager_.set_display_mode(options.perspective ? 2 : 1, options.night ? "night" : "");
    manager_.set_display_dpi(static_cast<float>(options.dpi), static_cast<float>(options.dpi));
    manager_.set_render_target(&target_);
    const std::int32_t fx = options.width / 2;
    const std::int32_t fy = options.perspective ? options.height / 4 : options.height / 2;
    manager_.set_viewport_focus_point(fx, fy);
    manager_.set_viewport_linked_points(fx, fy, centre.x, centre.y);
    manager_.set_viewport_heading(static_cast<float>(options.rotation * radians_per_degree));
    manager_.set_viewport_perspective_angle(static_cast<float>(options.tilt * radians_per_degree));
    manager_.set_viewport_map_scale(static_cast<float>(map_scale_of(options)));
    manager_.set_viewport_center(centre.x, centre.y);
}

tool_png::Rgba_picture picture_from_rgb565(const std::uint16_t* pixels, int width, int height) {
    tool_png::Rgba_picture picture;
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    picture.rgba.reserve(std::size_t(width) * height * 4);
    for (int row = height - 1; row >= 0; --row)
        for (int x = 0; x < width; ++x) {
            const unsigned p = pixels[std::size_t(row) * width + x];
            picture.rgba.insert(picture.rgba.end(),
                                {widened(p >> 11, 5), widened((p >> 5) & 0x3F, 6), widened(p & 0x1F, 5), 255});
        }
    return picture;
}

}  // namespace map_render

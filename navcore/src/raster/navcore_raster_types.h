#pragma once
// AGG types and small helpers shared by the raster sinks (internal to the
// raster library): the RGB565 drawing base of the render context, RGBA
// image access for markers and textures, and style table lookups.

#include <agg_color_rgba.h>
#include <agg_pixfmt_rgba.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>

#include <cstdio>
#include <string>

#include "navcore_log.h"
#include "navcore_render_context.h"
#include "navcore_rgba_img.h"

namespace navcore {

template <class PixelFormat>
struct Rpt_types {
    using Pixel_format = PixelFormat;
    using Renderer_base = agg::renderer_base<PixelFormat>;
    using Colour = typename PixelFormat::color_type;
    // Sr_img pixels: bytes R, G, B, A.
    using Image_pixel_format = agg::pixfmt_rgba32;
};

using Rgb565_types = Rpt_types<Render_context::Pixel_format>;

inline agg::rgba8 agg_colour(Rgba8 c) { return agg::rgba8(c.r, c.g, c.b, c.a); }

// Row 0 of the buffer is the image's last stored row, so that the picture
// stands upright in the target's y-up coordinates.
inline void attach_upright(agg::rendering_buffer& buffer, const Sr_img& image) {
    auto* pixels = reinterpret_cast<agg::int8u*>(const_cast<std::uint32_t*>(image.data()));
    const int stride = static_cast<int>(image.m_width) * 4;
    buffer.attach(pixels, image.m_width, image.m_height, -stride);
}

// Entry 1 to 15 of the style table; null for 0 and for an index past the end.
inline const Jam_line_style* style_entry(const Render_context& context, unsigned index) {
    return index && index < context.jam_line_styles_.size() ? &context.jam_line_styles_[index] : nullptr;
}

// The name of a sink's render timer: "<format with count>" while logging is
// on, empty otherwise.
inline std::string timer_name(const char* format, unsigned count) {
    if (!se_log_enabled())
        return std::string();
    char name[96];
    std::snprintf(name, sizeof name, format, count);
    return name;
}

}  // namespace navcore

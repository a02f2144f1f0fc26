// Point marker sink.

#include "navcore_point_marker_sink.h"

#include "navcore_raster_types.h"
#include "navcore_render_manager.h"
#include "navcore_scoped_perf_timer.h"

namespace navcore {

namespace {

// Initial capacity of the per-vertex attribute list, so the first 256 attributes are appended
// without reallocating.
constexpr std::size_t reserved_attributes = 256;

// True only for a non-null image whose width and height are both nonzero. render() checks the
// layer marker and each named marker with it before blending.
bool has_pixels(const shared_ptr<Sr_img>& image) { return image && image->m_width && image->m_height; }

}  // namespace

Point_marker_image_sink::Point_marker_image_sink(Render_context& context, shared_ptr<Sr_img> marker)
    : context_(context), marker_(std::move(marker)) {
    attributes_.reserve(reserved_attributes);
}

// Returns the cached image for a 1-based attribute. On a miss it asks the render manager for the
// marker named marker_names_[attribute - 1], then caches the result even when it is null. A
// missing name, a missing manager or an out-of-range attribute is therefore resolved only once.
// Example: with 5 names, attribute 3 reads marker_names_[2], while attribute 6 stays null.
shared_ptr<Sr_img> Point_marker_image_sink::named_marker(std::uint32_t attribute) {
    const auto found = named_markers_.find(attribute);
    if (found != named_markers_.end())
        return found->second;
    shared_ptr<Sr_img> image;
    if (context_.manager_ && attribute <= context_.marker_names_.size())
        image = context_.manager_->get_point_marker_image(nullptr, context_.marker_names_[attribute - 1]);
    named_markers_.emplace(attribute, image);
    return image;
}

// Draws one marker per accumulated vertex that falls on screen. It uses the named marker for that
// vertex's attribute when one has pixels, and the layer marker otherwise. The paths are reset on
// every exit after the empty check.
void Point_marker_image_sink::render(const std::atomic<bool>*) {
    if (empty())
        return;
    Scoped_perf_timer timer(
        timer_name("Point_marker_image_sink::render(): %d vertices", paths_.total_vertices()).c_str(), 0);
    // With no layer-marker pixels, all pending points are dropped undrawn, even those that have
    // named markers.
    if (!has_pixels(marker_)) {
        reset_paths();
        return;
    }
    using Image = Rgb565_types::Image_pixel_format;
    agg::rendering_buffer layer_buffer;
    attach_upright(layer_buffer, *marker_);
    Image layer_image(layer_buffer);
    // The layer marker's offsets place every marker, named ones too.
    const float ox = 0.5f - marker_->m_width / 2.0f;
    const float oy = 0.5f - marker_->m_height / 2.0f;
    const Rect& screen = context_.screen_rect_;

    // Index into attributes_ that pairs the n-th vertex command with attributes_[n]. It stops
    // growing at attributes_.size(), so any vertex past the end of the list uses the layer marker.
    std::size_t attribute = 0;
    paths_.rewind(0);
    double x = 0, y = 0;
    for (unsigned cmd; !agg::is_stop(command_byte(cmd = paths_.vertex(&x, &y)));) {
        // Non-vertex commands such as end_poly are skipped without consuming an attribute.
        if (!agg::is_vertex(command_byte(cmd)))
            continue;
        const int ix = static_cast<int>(x);
        const int iy = static_cast<int>(y);
        // The screen test is inclusive on all four edges and uses the truncated coordinates.
        if (ix >= screen.left && ix <= screen.right && iy >= screen.top && iy <= screen.bottom) {
            // An attribute value of 0 means the vertex has no named marker.
            const shared_ptr<Sr_img> named =
                attribute < attributes_.size() && attributes_[attribute] ? named_marker(attributes_[attribute])
                                                                         : shared_ptr<Sr_img>();
            const int dx = static_cast<int>(x + ox);
            const int dy = static_cast<int>(y + oy);
            if (has_pixels(named)) {
                agg::rendering_buffer named_buffer;
                attach_upright(named_buffer, *named);
                context_.renderer_.blend_from(Image(named_buffer), nullptr, dx, dy, agg::cover_full);
            } else {
                context_.renderer_.blend_from(layer_image, nullptr, dx, dy, agg::cover_full);
            }
        }
        if (attribute < attributes_.size())
            ++attribute;
    }
    reset_paths();
}

}  // namespace navcore

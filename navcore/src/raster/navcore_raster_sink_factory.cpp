// The raster sink factory.

#include "navcore_raster_sink_factory.h"

#include "navcore_line_pattern_sink.h"
#include "navcore_outline_sink.h"
#include "navcore_png_image.h"
#include "navcore_point_marker_sink.h"
#include "navcore_route_highlight.h"
#include "navcore_scanline_sinks.h"

namespace navcore {

// Each factory method returns a newly allocated sink and keeps no pointer to it.
Render_sink* Raster_sink_factory::null_sink() { return new Null_sink(); }

// The int argument is ignored. The sink takes shared ownership of the marker image.
Render_sink* Raster_sink_factory::point_marker_image_sink(Render_context& context, shared_ptr<Sr_img> image, int) {
    return new Point_marker_image_sink(context, std::move(image));
}

Render_sink* Raster_sink_factory::outline_aa_sink(Render_context& context, float width,
                                                  shared_ptr<agg::line_profile_aa> profile, Rgba8 colour, int join,
                                                  bool round_cap, bool use_stroker, int margin) {
    // Every argument is passed through unchanged to the sink's constructor.
    return new Outline_aa_sink(context, width, std::move(profile), colour, join, round_cap, use_stroker, margin);
}

Render_sink* Raster_sink_factory::outline_aa_image_sink(Render_context& context, const Sr_img& image, int interval,
                                                        int round_cap, bool join) {
    // The int round_cap becomes a bool, so any nonzero value selects round caps.
    return new Outline_aa_image_sink(context, image, interval, round_cap != 0, join);
}

Render_sink* Raster_sink_factory::scanline_aa_solid_sink(Render_context& context, Rgba8 colour, bool even_odd,
                                                         bool chunked) {
    // Anti-aliased solid fill. Chunking and the fill rule are chosen per sink by the caller.
    return new Scanline_aa_solid_sink(context, colour, even_odd, chunked);
}

Render_sink* Raster_sink_factory::scanline_bin_solid_sink(Render_context& context, Rgba8 colour, bool even_odd,
                                                          bool chunked) {
    // Same as the anti-aliased sink, but the final pass draws with binary coverage.
    return new Scanline_bin_solid_sink(context, colour, even_odd, chunked);
}

Render_sink* Raster_sink_factory::scanline_aa_image_sink(Render_context& context, const Sr_img& image,
                                                         bool even_odd) {
    return new Scanline_aa_image_sink(context, image, even_odd);
}

// A zero or negative length reaches read_png as 0, so a negative int never converts to a huge
// size_t. For example, -1 becomes 0.
shared_ptr<Sr_img> Raster_sink_factory::decode_png(const void* data, int length) {
    return read_png(data, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void Raster_sink_factory::draw_route_highlight(Render_context& context, const Route_segment_range& range, int pass,
                                               const std::string& style) {
    // The factory's query_pages_ is passed along, so segments on those pages are read even when
    // their bounding box is off screen.
    render_route_highlight(context, range, pass, style, query_pages_);
}

}  // namespace navcore

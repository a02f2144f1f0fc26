#pragma once
// The render manager's sink factory over the raster sinks, PNG decoding and
// the route highlight.

#include <unordered_set>

#include "navcore_obj_id.h"
#include "navcore_render_backends.h"

namespace navcore {

class Raster_sink_factory final : public Render_sink_factory {
public:
    // query_pages: the pages of the pass's visible path query (the store map
    // source's payload), consulted by the route highlight; may be null.
    explicit Raster_sink_factory(const std::unordered_set<Page_id>* query_pages = nullptr)
        : query_pages_(query_pages) {}

    Render_sink* null_sink() override;
    Render_sink* point_marker_image_sink(Render_context& context, shared_ptr<Sr_img> image,
                                         int transparency) override;
    Render_sink* outline_aa_sink(Render_context& context, float width, shared_ptr<agg::line_profile_aa> profile,
                                 Rgba8 colour, int join, bool round_cap, bool use_stroker, int margin) override;
    Render_sink* outline_aa_image_sink(Render_context& context, const Sr_img& image, int interval, int round_cap,
                                       bool join) override;
    Render_sink* scanline_aa_solid_sink(Render_context& context, Rgba8 colour, bool even_odd,
                                        bool chunked) override;
    Render_sink* scanline_bin_solid_sink(Render_context& context, Rgba8 colour, bool even_odd,
                                         bool chunked) override;
    Render_sink* scanline_aa_image_sink(Render_context& context, const Sr_img& image, bool even_odd) override;
    shared_ptr<Sr_img> decode_png(const void* data, int length) override;
    void draw_route_highlight(Render_context& context, const Route_segment_range& range, int pass,
                              const std::string& style) override;

private:
    const std::unordered_set<Page_id>* query_pages_;
};

}  // namespace navcore

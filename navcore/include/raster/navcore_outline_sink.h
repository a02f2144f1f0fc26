#pragma once
// Outline sink: lines drawn as anti-aliased strokes, with AGG's outline
// renderer and a line profile (2D) or with a stroker filled through the
// scanline rasteriser (3D). Traffic jams use two passes: render draws
// styled pieces in the jam road colour and remembers the jam line width;
// when it met one, the sink keeps its geometry (has_shifted_paths) and
// render_shifted_paths draws, on each side of the road, a line shifted by
// (jam width + width) / 2 in the jam colour of that side: the low style
// index on the side of (uy, -ux) for the direction of travel (ux, uy), the
// high index on the other.
//
// The interrupt word is read every 256 vertices; a set word ends the
// drawing with what is pending drawn.

#include <memory>

#include "navcore_render_sink.h"
#include "navcore_rgba.h"
#include "navcore_shared_ptr.h"

namespace agg {
class line_profile_aa;
}

namespace navcore {

class Render_context;

class Outline_aa_sink final : public Accumulating_sink {
public:
    // join: 0 none / bevel, 1 miter, 2 round, 3 accurate miter / miter-round
    // (outline renderer / stroker). Lines are drawn up to clip_margin pixels
    // outside the screen rectangle.
    Outline_aa_sink(Render_context& context, float width, shared_ptr<agg::line_profile_aa> profile, Rgba8 colour,
                    int join, bool round_cap, bool use_stroker, int clip_margin);
    ~Outline_aa_sink() override;
    Outline_aa_sink(const Outline_aa_sink&) = delete;
    Outline_aa_sink& operator=(const Outline_aa_sink&) = delete;

    void render(const std::atomic<bool>* interrupt) override;
    void render_shifted_paths(const std::atomic<bool>* interrupt) override;
    void print_stats(const char* layer_name) override;

    enum class Side { low, high };

private:
    template <class Source>
    void draw_loop(Source& source, bool jam_mode, Side side, const std::atomic<bool>* interrupt);
    template <class Source, class Drawer>
    void walk(Source& source, bool jam_mode, Side side, const std::atomic<bool>* interrupt, Drawer& drawer);
    const agg::line_profile_aa& own_profile();

    Render_context& context_;
    float width_;
    float jam_width_ = 0;
    shared_ptr<agg::line_profile_aa> profile_;
    std::unique_ptr<agg::line_profile_aa> fallback_profile_;  // when none was given
    Rgba8 colour_;  // premultiplied
    int join_;
    bool round_cap_;
    int clip_margin_;
    bool use_stroker_;
};

}  // namespace navcore

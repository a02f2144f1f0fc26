#pragma once
// Line pattern sink: lines drawn with an image repeated along them (line
// textures, one-way arrows) followed by `interval` transparent pixels. The
// pattern phase runs on across pieces of one line: the phase at every
// polyline end is kept in the render context's pattern offsets for the
// whole pass, so a piece that starts where another ended (in this sink or
// an earlier one) carries on from there, and a piece that only ends at a
// known point is shifted back by its length to meet it.

#include "navcore_render_sink.h"
#include "navcore_rgba_img.h"

namespace navcore {

class Render_context;

class Outline_aa_image_sink final : public Accumulating_sink {
public:
    // Copies the texture and premultiplies the copy; a negative interval counts as 0.
    // Joins are always accurate miters (the only ones the image renderer draws).
    Outline_aa_image_sink(Render_context& context, const Sr_img& texture, int interval, bool round_cap,
                          bool join);
    void render(const std::atomic<bool>* interrupt) override;

private:
    Render_context& context_;
    Sr_img texture_;
    int interval_;
    bool round_cap_;
};

}  // namespace navcore

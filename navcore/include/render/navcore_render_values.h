#pragma once
// Drawing values a render manager hands to its sinks: the shared
// anti-aliased line profiles by width and the text styles of labels and
// text markers.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "navcore_shared_ptr.h"
#include "navcore_rgba.h"

namespace agg {
class line_profile_aa;
}

namespace navcore {

class Font_face;
struct Display_mode_packet;

// Profiles bucketed by half pixels: trunc(width * 2 + 0.5). The first width
// asked for in a bucket makes its profile; nothing is evicted, and a later
// gamma change does not rebuild a profile.
class Line_profile_cache {
public:
    static int index_of(float width);
    // With the packet's "Gamma value" as a power gamma when "Enable gamma
    // correction" is set.
    shared_ptr<agg::line_profile_aa> profile(float width, const Display_mode_packet& dmp);
    std::size_t size() const { return profiles_.size(); }

private:
    std::unordered_map<int, shared_ptr<agg::line_profile_aa>> profiles_;
};

struct Text_style {
    Text_style() = default;
    // Also stores both premultiplied colours.
    Text_style(shared_ptr<Font_face> font, int height, Rgba8 text_colour, bool italic, bool bold,
               Rgba8 halo_colour, bool halo, int baseline);

    Rgba8 text_colour{0, 0, 0, 255};
    Rgba8 halo_colour{255, 255, 0, 255};
    Rgba8 text_colour_premultiplied{0, 0, 0, 255};
    Rgba8 halo_colour_premultiplied{255, 255, 0, 255};
    bool italic = false;
    bool bold = false;
    bool halo = false;
    shared_ptr<Font_face> font;
    int height = 0;
    int baseline = 48;  // 1/64 of the height
};

}  // namespace navcore

// Line profiles and text styles.

#include "navcore_render_values.h"

#include <agg_gamma_functions.h>
#include <agg_renderer_outline_aa.h>

#include "navcore_log.h"
#include "navcore_prop_tree.h"

namespace navcore {

// Caches antialiased line profiles by width rounded to the nearest half unit, and builds text
// styles that keep premultiplied copies of their text and halo colours beside the plain ones.
// index_of doubles the width and rounds, so 1.2 gives 2 and 1.3 gives 3, and all widths with one
// index share the profile built for the first of them.
int Line_profile_cache::index_of(float width) { return static_cast<int>(width * 2 + 0.5f); }

shared_ptr<agg::line_profile_aa> Line_profile_cache::profile(float width,
                                                             const Display_mode_packet& dmp) {
    const int index = index_of(width);
    const auto found = profiles_.find(index);
    if (found != profiles_.end())
        return found->second;
    se_log_info("render(): creating new line profile (width %f, index %d)", width, index);
    shared_ptr<agg::line_profile_aa> made(new agg::line_profile_aa());
    // Gamma is fixed when a profile is made; a cached profile keeps it even if the packet changes
    // later.
    if (dmp.enable_gamma_correction.get())
        made->gamma(agg::gamma_power(dmp.gamma_value.get()));
    made->width(width);
    profiles_.emplace(index, made);
    return made;
}

Text_style::Text_style(shared_ptr<Font_face> font_face, int text_height, Rgba8 text, bool is_italic,
                       bool is_bold, Rgba8 halo_col, bool has_halo, int baseline_64)
    : text_colour(text),
      halo_colour(halo_col),
      text_colour_premultiplied(text.premultiplied()),
      halo_colour_premultiplied(halo_col.premultiplied()),
      italic(is_italic),
      bold(is_bold),
      halo(has_halo),
      font(std::move(font_face)),
      height(text_height),
      baseline(baseline_64) {}

}  // namespace navcore

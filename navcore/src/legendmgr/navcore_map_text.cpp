// Text and labels for the render manager.

#include "navcore_map_text.h"

#include "navcore_legend_arranger.h"
#include "navcore_text_render.h"

namespace navcore {

// Passes 0 as get_font's second argument, so every face comes from the font manager.
shared_ptr<Font_face> Map_text::font(const std::string& file_name) { return fonts_.get_font(file_name, 0); }

void Map_text::set_strengths(int bold, int halo) { fonts_.set_effect_strengths(bold, halo); }

void Map_text::draw_text(Render_target& target, const std::string& utf8, const Text_style& style, std::int32_t x,
                         std::int32_t y, int shift, float angle) {
    // Always anchors at top-left; render_text only accepts a left horizontal origin and rejects a
    // bottom vertical one.
    render_text(utf8, fonts_, style, x, y, angle, text_top, text_left, target, shift);
}

void Map_text::draw_glyph(Render_target& target, const std::string& utf8, const void* font, std::int32_t x,
                          std::int32_t y, int shift, float angle) {
    // Precondition: font must point to a Text_style, since it is cast and used as the style.
    render_text(utf8, fonts_, *static_cast<const Text_style*>(font), x, y, angle, text_top, text_left, target,
                shift);
}

std::uint32_t Map_text::glyph_cache_bytes() { return fonts_.bitmap_glyph_cache_weight(); }

void Map_text::log_stats() { fonts_.log_stats(); }

// The arranger gets the view's bounds and screen angle, and is built with this object's fonts_.
shared_ptr<Label_arranger> Map_text::make_arranger(const Label_view& view) {
    Arranger_frame frame;
    frame.left = view.left;
    frame.top = view.top;
    frame.right = view.right;
    frame.bottom = view.bottom;
    frame.view_angle = view.screen_angle;
    return shared_ptr<Label_arranger>(new Arranger(frame, fonts_));
}

}  // namespace navcore

#pragma once
// The render manager's text and label back-end: fonts and glyph drawing
// through one Font_manager, and a new Arranger for each pass that starts
// over.

#include "navcore_font_manager.h"
#include "navcore_render_backends.h"

namespace navcore {

class Map_text : public Render_text {
public:
    shared_ptr<Font_face> font(const std::string& file_name) override;
    void set_strengths(int bold, int halo) override;
    // From the top left of the text.
    void draw_text(Render_target& target, const std::string& utf8, const Text_style& style, std::int32_t x,
                   std::int32_t y, int shift, float angle) override;
    // font is the glyph's Text_style.
    void draw_glyph(Render_target& target, const std::string& utf8, const void* font, std::int32_t x,
                    std::int32_t y, int shift, float angle) override;
    std::uint32_t glyph_cache_bytes() override;
    void log_stats() override;
    shared_ptr<Label_arranger> make_arranger(const Label_view& view) override;

    Font_manager& font_manager() { return fonts_; }

private:
    Font_manager fonts_;
};

}  // namespace navcore

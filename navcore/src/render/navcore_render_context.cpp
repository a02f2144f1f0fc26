// The render context and its per-thread slot.

#include "navcore_render_context.h"

#include <algorithm>

namespace navcore {

// Clipping starts reset until a target is attached.
Render_context::Render_context() { renderer_.reset_clipping(false); }

void Render_context::attach_target(std::uint16_t* pixels, int width, int height, int stride) {
    // A null buffer or a non-positive size detaches the buffer and resets clipping instead.
    if (!pixels || width <= 0 || height <= 0) {
        buffer_.attach(nullptr, 0, 0, 0);
        renderer_.reset_clipping(false);
        return;
    }
    buffer_.attach(reinterpret_cast<agg::int8u*>(pixels), width, height, stride);
    renderer_.attach(pixel_format_);
    // The clip box is screen_rect_ cut to the buffer, e.g. width 800 caps x2 at 799. If clip_box
    // rejects it, clipping is reset.
    const int x1 = std::max(screen_rect_.left, 0);
    const int y1 = std::max(screen_rect_.top, 0);
    const int x2 = std::min(screen_rect_.right, width - 1);
    const int y2 = std::min(screen_rect_.bottom, height - 1);
    if (!renderer_.clip_box(x1, y1, x2, y2))
        renderer_.reset_clipping(false);
}

void Render_context::reset_jam_styles() {
    // Slot 0 holds a default style and every index entry points at it, so add_jam_style then
    // returns 1, 2 and so on.
    jam_line_styles_.assign(1, Jam_line_style());
    std::fill(std::begin(jam_style_index_), std::end(jam_style_index_), 0);
    jam_styles_present_ = false;
}

std::int32_t Render_context::add_jam_style(const Jam_line_style& style) {
    jam_line_styles_.push_back(style);
    return static_cast<std::int32_t>(jam_line_styles_.size()) - 1;
}

Render_context*& current_render_context() {
    static thread_local Render_context* slot = nullptr;
    return slot;
}

}  // namespace navcore

/*
 * Wires opened maps into a Map_picture's render backends.
 */
#include "map_renderer.h"

namespace map_render {

// Declaration order runs maps_ before source_ uses it, and picture_ after the backends it points
// at.
Map_renderer::Map_renderer(const std::vector<std::string>& maps, navcore::Product_props& props,
                           const std::string& style_dir)
    : maps_(maps), source_(maps_.dataset(), maps_.pager()), picture_(props, backends(), style_dir) {}

navcore::Render_backends Map_renderer::backends() {
    navcore::Render_backends b;
    b.map = &source_;
    b.sinks = &sinks_;
    b.text = &text_;
    return b;
}

}  // namespace map_render

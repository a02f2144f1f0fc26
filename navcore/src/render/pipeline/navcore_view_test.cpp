#include "navcore_view_test.h"

#include "navcore_render_context.h"

namespace navcore {

namespace {

bool outside(const View_quad_edge& e, std::int32_t x, std::int32_t y) {
    using Wide = __int128;
    const Wide a = Wide(e.y2) - e.y1;
    const Wide b = Wide(e.x1) - e.x2;
    const Wide c = Wide(e.x1) * e.y2 - Wide(e.x2) * e.y1;
    return a * x + b * y < c;
}

}  // namespace

unsigned quad_outcode(const View_quad& quad, std::int32_t x, std::int32_t y) {
    return (outside(quad.edges[2], x, y) ? 1u : 0u) | (outside(quad.edges[1], x, y) ? 2u : 0u) |
           (outside(quad.edges[0], x, y) ? 4u : 0u) | (outside(quad.edges[3], x, y) ? 8u : 0u);
}

bool quad_may_show(const View_quad& quad, const Rect& box) {
    const std::int32_t xs[4] = {box.left, box.left, box.right, box.right};
    const std::int32_t ys[4] = {box.top, box.bottom, box.top, box.bottom};
    unsigned common = 0xf;
    for (int i = 0; i < 4; ++i) {
        const unsigned code = quad_outcode(quad, xs[i], ys[i]);
        if (code == 0)
            return true;
        common &= code;
    }
    return common == 0;
}

bool rect_visible(const Render_context& context, const Rect& box) {
    return box.intersects(context.map_bbox_) && quad_may_show(context.visible_quad_, box);
}

}  // namespace navcore

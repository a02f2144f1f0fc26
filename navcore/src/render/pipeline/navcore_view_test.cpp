#include "navcore_view_test.h"

#include "navcore_render_context.h"

namespace navcore {

namespace {

using Wide = __int128;

// a x + b y - c of the edge's line.
Wide side(const View_quad_edge& e, std::int32_t x, std::int32_t y) {
    const Wide a = Wide(e.y2) - e.y1;
    const Wide b = Wide(e.x1) - e.x2;
    const Wide c = Wide(e.x1) * e.y2 - Wide(e.x2) * e.y1;
    return a * x + b * y - c;
}

// Outside edge i: on the other side of its line than the corner across the
// quadrilateral, whichever way round the corners run (a degenerate
// quadrilateral has no outside).
bool outside(const View_quad& quad, int i, std::int32_t x, std::int32_t y) {
    const Point& across = quad.corners[(i + 2) % 4];
    const Wide inside = side(quad.edges[i], across.x, across.y);
    const Wide s = side(quad.edges[i], x, y);
    return inside > 0 ? s < 0 : inside < 0 && s > 0;
}

}  // namespace

unsigned quad_outcode(const View_quad& quad, std::int32_t x, std::int32_t y) {
    return (outside(quad, 2, x, y) ? 1u : 0u) | (outside(quad, 1, x, y) ? 2u : 0u) |
           (outside(quad, 0, x, y) ? 4u : 0u) | (outside(quad, 3, x, y) ? 8u : 0u);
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

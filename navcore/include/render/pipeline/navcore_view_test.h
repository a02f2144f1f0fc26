#pragma once
// Whether world geometry can be seen: against the pass's map box and the
// view quadrilateral (the visible area, four corners p0 to p3 and the edges
// p0->p1, p1->p2, p2->p3, p3->p0). A point is outside an edge when it lies
// strictly on the other side of the edge's line than the corner across the
// quadrilateral, so the corners may run either way round (the pass takes
// them from the screen, whose y may grow up or down in world units). The
// test is exact for every 32-bit point (128-bit products): no coordinate can
// overflow it.

#include <cstdint>

#include "navcore_view_transform.h"
#include "navcore_world_rect.h"

namespace navcore {

class Render_context;

// One bit per edge the point is outside of: bit 0 p2->p3, bit 1 p1->p2,
// bit 2 p0->p1, bit 3 p3->p0.
unsigned quad_outcode(const View_quad& quad, std::int32_t x, std::int32_t y);

// False when the four corners of the box lie outside one common edge.
bool quad_may_show(const View_quad& quad, const Rect& box);

// The box meets the map box (edges included; an empty box never does) and
// the quadrilateral may show it.
bool rect_visible(const Render_context& context, const Rect& box);

}  // namespace navcore

#pragma once
// Style of one direction of a road in a traffic jam: an index into the
// context's jam style table (1 to 15), or 0 for the layer's own style.
//
// Kinds 1, 32, 8 and 16 have styles of their own; kinds 2 and 4 take the
// style of their level (1 green to 4 brown) or, without a level, the style of
// the jam speed blended with the road's speed by the jam's weight: the last
// entry of the speed styles whose threshold is not below the blend.

#include <cstdint>

#include "navcore_render_context.h"

namespace navcore {

std::int32_t select_jam_style(const Render_context& context, const Jam_direction& jam, std::uint32_t road_speed);

// (jam speed * weight + road speed * (256 - weight)) / 256, unsigned 32-bit.
std::uint32_t blended_jam_speed(const Jam_direction& jam, std::uint32_t road_speed);

// Jam styles of both directions of a road in one style byte; a direction
// without a link (has_* false) keeps 0. 0 when jams are off or the road has
// no jam entry.
std::uint32_t road_jam_flags(const Render_context& context, std::uint64_t road_id, bool has_forward,
                             std::uint32_t forward_speed, bool has_backward, std::uint32_t backward_speed);

}  // namespace navcore

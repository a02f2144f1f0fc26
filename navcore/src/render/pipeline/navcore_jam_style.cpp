/*
 * Turns traffic jam records into style indexes for road paths. road_jam_flags finds the road in
 * the context's jam table and returns one byte: the forward direction's style in the low 4 bits
 * and the backward one's shifted left by 4. select_jam_style maps each jam kind to a fixed slot,
 * or, for kinds 2 and 4, to a level colour or a speed style.
 */
#include "navcore_jam_style.h"

namespace navcore {

namespace {

// Slots of the context's jam style indexes, in the jam style setup's order.
enum Jam_slot { preferred, permanent_block, permanent_oneway, temporary_block, green, yellow, red, brown };

std::int32_t speed_style(const Render_context& context, std::uint32_t speed) {
    std::int32_t style = 0;
    // The result is the style of the last entry in table order whose threshold is at least speed,
    // or 0 when none is. Thresholds 30 and 60 with speed 40 match only 60.
    for (const Speed_style& entry : context.speed_styles_)
        if (entry.threshold >= static_cast<std::int32_t>(speed))
            style = entry.style;
    return style;
}

}  // namespace

std::uint32_t blended_jam_speed(const Jam_direction& jam, std::uint32_t road_speed) {
    // weight is out of 256: speed 20, weight 192 and road speed 60 give (3840 + 3840) / 256 = 30.
    return (std::uint32_t(jam.speed) * jam.weight + road_speed * (256u - jam.weight)) / 256u;
}

std::int32_t select_jam_style(const Render_context& context, const Jam_direction& jam, std::uint32_t road_speed) {
    const std::int32_t* slots = context.jam_style_index_;
    switch (jam.kind) {
    case 1:
        return slots[preferred];
    case 32:
        return slots[permanent_block];
    case 8:
        return slots[permanent_oneway];
    case 16:
        return slots[temporary_block];
    case 2:
    case 4:
        if (jam.level >= 1 && jam.level <= 4)
            return slots[green + jam.level - 1];
        return speed_style(context, blended_jam_speed(jam, road_speed));
    default:
        return 0;
    }
}

std::uint32_t road_jam_flags(const Render_context& context, std::uint64_t road_id, bool has_forward,
                             std::uint32_t forward_speed, bool has_backward, std::uint32_t backward_speed) {
    // Returns 0 when jam styles or the table are missing, when neither direction is present, or
    // when the road has no entry.
    if (!context.jam_styles_present_ || !context.jam_table_ || (!has_forward && !has_backward))
        return 0;
    const auto found = context.jam_table_->find(road_id);
    if (found == context.jam_table_->end())
        return 0;
    std::uint32_t flags = 0;
    if (has_forward)
        flags |= std::uint32_t(select_jam_style(context, found->second.forward, forward_speed));
    if (has_backward)
        flags |= std::uint32_t(select_jam_style(context, found->second.backward, backward_speed)) << 4;
    return flags & 0xff;
}

}  // namespace navcore

#pragma once
// The prepared geometry of one drawing order: up to six render sinks filled
// by the sink pipeline for one layer, highlight or jam style. The render
// manager keeps collections in a multimap by drawing order and draws them
// strictly in ascending order (see Render_manager::render_sink_collections).

#include <atomic>
#include <string>

namespace navcore {

class Render_sink;

struct Sink_collection {
    enum Slot { area_fill = 0, lines = 1, area_frames = 2, point_markers = 3,
                direction_both = 4, direction_one_way = 5, slot_count = 6 };

    Sink_collection() = default;
    // Sinks 1 to 4 (area fill, lines, area frames, point markers).
    Sink_collection(std::string packet, std::string layer, Render_sink* fill, Render_sink* line,
                    Render_sink* frame, Render_sink* point);
    // Sinks 5 and 6 only (direction textures both ways and one way).
    Sink_collection(std::string packet, std::string layer, Render_sink* both, Render_sink* one_way);

    // print_stats of every present sink when logging is on, then render each
    // with the interrupt word, slots in order.
    void render(const std::atomic<bool>* interrupt);
    void clear();
    // Deletes every present sink and empties the record.
    void destroy();

    std::string packet_name;
    std::string layer_name;
    Render_sink* sinks[slot_count] = {};
    bool ready = false;
};

}  // namespace navcore

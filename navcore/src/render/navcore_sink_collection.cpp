// Sink collections.

#include "navcore_sink_collection.h"

#include "navcore_log.h"
#include "navcore_render_backends.h"

namespace navcore {

// Groups render sinks under a packet and layer name and forwards each call to them. One
// constructor fills four slots (area fill, lines, area frames, point markers); the other fills two
// (both-way and one-way direction lines). render and clear skip null slots. When logging is on,
// render first prints each sink's stats under the layer name. destroy deletes every sink, nulls
// its slot, empties both names and clears ready.
Sink_collection::Sink_collection(std::string packet, std::string layer, Render_sink* fill,
                                 Render_sink* line, Render_sink* frame, Render_sink* point)
    : packet_name(std::move(packet)), layer_name(std::move(layer)) {
    sinks[area_fill] = fill;
    sinks[lines] = line;
    sinks[area_frames] = frame;
    sinks[point_markers] = point;
}

Sink_collection::Sink_collection(std::string packet, std::string layer, Render_sink* both,
                                 Render_sink* one_way)
    : packet_name(std::move(packet)), layer_name(std::move(layer)) {
    sinks[direction_both] = both;
    sinks[direction_one_way] = one_way;
}

void Sink_collection::render(const std::atomic<bool>* interrupt) {
    if (se_log_enabled())
        for (Render_sink* sink : sinks)
            if (sink)
                sink->print_stats(layer_name.c_str());
    for (Render_sink* sink : sinks)
        if (sink)
            sink->render(interrupt);
}

void Sink_collection::clear() {
    for (Render_sink* sink : sinks)
        if (sink)
            sink->clear();
}

void Sink_collection::destroy() {
    for (Render_sink*& sink : sinks) {
        delete sink;
        sink = nullptr;
    }
    packet_name.clear();
    layer_name.clear();
    ready = false;
}

}  // namespace navcore

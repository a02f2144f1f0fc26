// Drawing sink collections in order, the two queues drawn last, and the
// interrupt test of a pass.

#include "navcore_log.h"
#include "navcore_stopwatch.h"
#include "navcore_render_manager.h"

namespace navcore {

// Keeps sink collections keyed by render order and draws them from the front entry onward,
// recording in completed_render_order_ how far a pass got. After a collection is drawn, its
// point-marker sink and any sinks with shifted paths move into two owned queues; draw_queued_sinks
// draws the secondary queue first, then the point queue. Every drawing loop calls check_interrupt
// first, and a stop by flag or time budget drops all pending collections. The context's
// current_collection_ pointer is cleared wherever the collection it may name is destroyed.
Sink_collection& Render_manager::add_sink_collection(Render_context& context, std::int32_t order,
                                                     const Sink_collection& collection) {
    Sink_collection& stored = sink_collections_.emplace(order, collection)->second;
    context.current_collection_ = &stored;
    return stored;
}

void Render_manager::drop_sink_collections() {
    // Each collection is cleared and destroyed before the map forgets it. The context pointer is
    // then nulled, because it could still name an erased entry.
    for (auto& entry : sink_collections_) {
        entry.second.clear();
        entry.second.destroy();
    }
    sink_collections_.clear();
    render_context_.current_collection_ = nullptr;
}

void Render_manager::delete_queued_sinks() {
    for (Render_sink* sink : secondary_sinks_)
        delete sink;
    secondary_sinks_.clear();
    for (Render_sink* sink : point_sinks_)
        delete sink;
    point_sinks_.clear();
}

bool Render_manager::check_interrupt() {
    const char* reason = nullptr;
    // A budget of 0 means no time limit. The subtraction is done in uint32, so a wrapped tick
    // counter still gives the elapsed time: start 4294967000 and now 200 give 496.
    if (interrupt_flag_.load())
        reason = "flag";
    else if (render_timer_.budget != 0 &&
             static_cast<std::uint32_t>(get_tick_count() - render_timer_.start) >= render_timer_.budget)
        reason = "timer";
    if (!reason)
        return false;
    se_log_info("Render_manager::check_interrupt(): interrupting render (reason: %s, completed_render_order %d)",
                reason, completed_render_order_);
    // A stop discards every pending collection. The two queues and completed_render_order_ are
    // left untouched.
    drop_sink_collections();
    return true;
}

void Render_manager::flush_current_collection() {
    Render_context& context = render_context_;
    if (!context.current_collection_)
        return;
    // Once marked ready, render_sink_collections can draw it as soon as every entry ahead of it is
    // ready too.
    context.current_collection_->ready = true;
    render_sink_collections();
    context.current_collection_ = nullptr;
}

void Render_manager::render_sink_collections() {
    // The loop halts at the first entry that is not ready, so no collection is drawn before one
    // ahead of it in the map.
    while (!sink_collections_.empty() && sink_collections_.begin()->second.ready &&
           !check_interrupt()) {
        const auto first = sink_collections_.begin();
        Sink_collection& collection = first->second;
        se_log_info("rendering sink coll order %d (%d remaining, %s / %s)", first->first,
                    static_cast<int>(sink_collections_.size()), collection.packet_name.c_str(),
                    collection.layer_name.c_str());
        // The point-marker sink is taken out before render, so it is drawn later from
        // point_sinks_. Nulling the slot keeps clear and destroy from touching it, and the queue
        // now owns it.
        Render_sink*& point_sink = collection.sinks[Sink_collection::point_markers];
        if (point_sink) {
            point_sinks_.push_back(point_sink);
            point_sink = nullptr;
        }
        collection.render(&interrupt_flag_);
        // After drawing, sinks with shifted paths move to the secondary queue. There draw_queue
        // draws their shifted paths and deletes them.
        for (Render_sink*& sink : collection.sinks)
            if (sink && sink->has_shifted_paths()) {
                secondary_sinks_.push_back(sink);
                sink = nullptr;
            }
        collection.clear();
        collection.destroy();
        // The progress mark is one below the drawn order: drawing order 500 leaves 499.
        completed_render_order_ = first->first - 1;
        // This is cleared before the erase, so the context never points into a removed entry.
        if (render_context_.current_collection_ == &collection)
            render_context_.current_collection_ = nullptr;
        sink_collections_.erase(first);
    }
}

bool Render_manager::draw_remaining_collections() {
    // Unlike render_sink_collections, this draws every entry whether it is marked ready or not.
    while (!sink_collections_.empty()) {
        if (check_interrupt())
            return false;
        const auto first = sink_collections_.begin();
        first->second.render(&interrupt_flag_);
        completed_render_order_ = first->first - 1;
        first->second.clear();
        first->second.destroy();
        sink_collections_.erase(first);
    }
    render_context_.current_collection_ = nullptr;
    return true;
}

// Draws and deletes the sinks of a queue in order; false when stopped, with
// the rest of the queue left in place.
bool Render_manager::draw_queue(std::deque<Render_sink*>& queue, bool shifted) {
    while (!queue.empty()) {
        if (check_interrupt())
            return false;
        Render_sink* sink = queue.front();
        const auto address = static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(sink));
        if (shifted) {
            se_log_info("rendering secondary sink %x", address);
            sink->render_shifted_paths(&interrupt_flag_);
        } else {
            se_log_info("rendering point sink %x", address);
            sink->render(&interrupt_flag_);
        }
        // The sink is popped before it is deleted, so a later stop never leaves a freed pointer in
        // the queue.
        queue.pop_front();
        delete sink;
    }
    return true;
}

bool Render_manager::draw_queued_sinks() {
    // The secondary queue is drained before the point queue. A stop between the two leaves the
    // point queue as it was.
    return draw_queue(secondary_sinks_, true) && !check_interrupt() && draw_queue(point_sinks_, false);
}

}  // namespace navcore

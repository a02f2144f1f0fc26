/*
 * Exposes the store dataset as a map source. Layer look-ups by index build layer ids with database
 * slot 0. read_store resets the pipeline flags, queries the spatial index with the map box under
 * the dataset mutex and then reads the sorted path sets into a main-pass sink. A highlighted
 * object is instead decoded alone through Render_path.
 */
#include "navcore_store_map_source.h"

#include "navcore_log.h"
#include "navcore_main_pass_sink.h"
#include "navcore_mutex.h"
#include "navcore_pipeline_state.h"
#include "navcore_render_path_sink.h"
#include "navcore_sorted_path_reading.h"

namespace navcore {

bool Store_map_source::has_open_database() { return !pager_.opened_dbs().empty(); }

int Store_map_source::layer_count() { return static_cast<int>(dataset_.tables().layer_count()); }

std::string Store_map_source::layer_name(int layer) {
    // An index outside the layer count gives an empty string.
    return layer >= 0 && layer < layer_count() ? dataset_.tables().layer_name(make_layer_id(layer, 0))
                                               : std::string();
}

int Store_map_source::find_layer(const std::string& name) {
    const int count = layer_count();
    for (int layer = 0; layer < count; ++layer)
        if (dataset_.tables().layer_name(make_layer_id(layer, 0)) == name)
            return layer;
    // Names are compared exactly, and -1 means no layer matched.
    return -1;
}

std::string Store_map_source::layer_id_text(int layer) { return format_obj_id(make_layer_id(layer, 0)); }

// The tables keep no language names for look-up: no language is preferred,
// and labels take the last name of their type.
Obj_id Store_map_source::find_language(const std::string&) { return null_obj_id; }

void Store_map_source::read_store(Render_context& context, const std::atomic<bool>* interrupt) {
    Pipeline_state& state = pipeline_state(context);
    // Trace, direction override and overlay flags from earlier drawing do not carry into a new
    // read.
    state.path_trace = false;
    state.direction_override = false;
    state.overlay_flag = false;
    const Rect& box = context.map_bbox_;
    Sp_index::Rect_overlap query(box.left, box.top, box.right, box.bottom);
    Ng_render_path_sink sink(context);
    // The lock is held until the function returns, covering both the index query and the reading
    // of its payload.
    Timed_mutex_lock lock(dataset_.mutex(), NAVCORE_SOURCE_POS);
    se_log_info("query_render_paths_ng()");
    collect_visible_items(dataset_, payload_, query, pager_.opened_dbs(), context.visible_layers_, interrupt);
    se_log_info("query_render_paths_ng(): payload buffer size %d bytes (%d items)", int(payload_.buffer.size()),
                int(payload_.offsets.size()));
    read_sorted_paths(dataset_.tables(), payload_, context, sink, interrupt);
}

// The route highlight's direction override belongs to its own drawing.
void Store_map_source::draw_highlighted_object(Render_context& context, Obj_id object_id, int pass) {
    pipeline_state(context).direction_override = false;
    context.current_object_id_ = object_id;
    // Pass 1 draws the overlay form; any other pass draws the normal form.
    Render_path(context).draw(pass == 1);
}

}  // namespace navcore

// Route highlight.

#include "navcore_route_highlight.h"

#include <optional>
#include <vector>

#include "navcore_geometry_stages.h"
#include "navcore_render_manager.h"
#include "navcore_render_path_sink.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_view_test.h"

namespace navcore {

namespace {

// Line vertices gathered before a batch is drawn.
constexpr unsigned batch_vertices = 1024;

// The stages after the append, as the main pass runs them for a run.
void draw_active_geometry(Geometry_stages& stages, Pipeline_state& state) {
    // The run is drawn only when geometry has been appended. cleanup() runs either way.
    if (state.active_geometry)
        stages.draw_run();
    stages.cleanup();
}

// Applies the named highlight packet first and falls back to "special:Route highlight". It returns
// false only if neither can be applied. It needs a non-null manager, which the caller checks
// first.
bool apply_settings(Render_context& context, int pass, const std::string& packet) {
    Render_manager& manager = *context.manager_;
    return manager.apply_route_hl_settings(context, pass, packet) ||
           manager.apply_route_hl_settings(context, pass, "special:Route highlight");
}

// Segments without a map path id are always kept. Map segments are kept when their page is among
// query_pages or their bounding box is visible.
bool worth_reading(const Render_context& context, const Route_segment& segment,
                   const std::unordered_set<Page_id>* query_pages) {
    if (segment.path_id == null_obj_id)
        return true;
    return (query_pages && query_pages->count(obj_id_page_id(segment.path_id))) || rect_visible(context, segment.bbox);
}

}  // namespace

void render_route_highlight(Render_context& context, Route_segment_range range, int pass,
                            const std::string& packet, const std::unordered_set<Page_id>* query_pages) {
    Geometry_stages stages(context);
    std::optional<Read_path> read_path;  // made for the first segment on a map path
    Pipeline_state& state = pipeline_state(context);
    // These pipeline flags are set before the settings check, so they stay changed even when the
    // function returns early.
    state.direction_override = true;
    state.overlay_flag = false;
    state.run_attribute = 0;
    if (!context.manager_ || !apply_settings(context, pass, packet))
        return;

    std::vector<Point> points;
    // Positions the range one before first_segment_index, ahead of the first next() call.
    range.current_segment_index = range.first_segment_index - 1;
    while (range.next()) {
        const Route_entry& entry = range.current();
        const Route_segment& segment = *entry.segment;
        if (!worth_reading(context, segment, query_pages))
            continue;
        state.direction_forward = entry.forward != 0;
        // A segment with no stored geometry is read from the map by path id. The Read_path is
        // built once and reused for later such segments. A segment with stored geometry is
        // appended as a polyline in its travel direction, with the object id cleared.
        if (segment.geom_.empty()) {
            context.current_object_id_ = segment.path_id;
            if (!read_path)
                read_path.emplace(context);
            read_path->read(segment.path_id);
        } else {
            context.current_object_id_ = null_obj_id;
            points.clear();
            for (const World_point& p : segment.geom_)
                points.push_back(Point{p.x, p.y});
            stages.append_polyline(points.data(), points.size(), state.direction_forward);
            state.active_geometry = true;
        }
        // Drawing whenever 1024 or more polyline vertices are pending keeps each batch bounded.
        // The call after the loop draws whatever remains.
        if (state.polyline_paths.total_vertices() >= batch_vertices)
            draw_active_geometry(stages, state);
    }
    draw_active_geometry(stages, state);
}

}  // namespace navcore

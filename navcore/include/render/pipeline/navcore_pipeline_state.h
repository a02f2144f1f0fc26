#pragma once
// The path pipeline's working state in a render context: the run of world
// points being assembled, the points of the segment being read, the run's
// geometry type, style byte and box, the label chosen for it and the
// switches of the stages. Made on the first use of a context and kept with
// it, so the buffers keep their capacity from one pass to the next.

#include <cstdint>
#include <string>
#include <vector>

#include "navcore_render_context.h"
#include "navcore_styled_path.h"
#include "navcore_world_rect.h"

namespace navcore {

// Geometry of a run: what the segment op of a path record says.
enum Run_geometry : std::uint32_t { run_points = 0, run_inner_ring = 1, run_line = 2, run_outer_ring = 3 };

struct Pipeline_state : Render_context_extension {
    static constexpr std::size_t reserved_points = 16384;

    Pipeline_state();

    std::vector<Point> point_buffer;    // the run, in drawing order
    std::vector<Point> segment_buffer;  // the segment being read
    std::uint32_t run_geometry_type = run_points;
    // Low nibble: style of the forward direction, high nibble: backward.
    std::uint32_t run_attribute = 0;
    Rect run_bbox = Rect::empty_box();
    bool run_bbox_valid = false;

    bool label_flag = false;  // the run's label text is the context's label_text_

    // The stages' storages, in target pixels: the appended run, its clipped
    // and stroked forms, the frames of its polygons and, with perspective on,
    // the projected forms (each cleared after every run).
    Styled_path_storage polygon_paths, polyline_paths, point_paths;
    Styled_path_storage clipped_polygons, clipped_polylines, clipped_points;
    Styled_path_storage frame_paths, stroked_lines;
    Styled_path_storage perspective_polygons, perspective_polylines, perspective_points,
        perspective_stroked_lines;
    Styled_path_storage projected;  // scratch of the perspective stage

    bool active_geometry = false;  // a run was appended since the last cleanup
    bool path_trace = false;       // trace lines of the reading and the pipeline
    bool overlay_flag = false;     // the overlay highlight form is drawing
    bool direction_override = false;
    bool direction_forward = false;
};

// The context's state, made on first use.
Pipeline_state& pipeline_state(Render_context& context);

}  // namespace navcore

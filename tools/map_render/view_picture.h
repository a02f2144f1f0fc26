#pragma once
// The view of a map_render run in world units.

#include "navcore_world_rect.h"
#include "render_options.h"

namespace map_render {

// The view mode of the options: "_1" by day, "night_1" by night.
std::string view_mode_name(const Render_options& options);

// World units per pixel at the view's centre for its display scale and DPI.
double map_scale_of(const Render_options& options);

// A world rectangle that holds everything the view can show (in 3D the
// far side of the tilted view as well).
navcore::Rect view_world_box(const Render_options& options);

}  // namespace map_render

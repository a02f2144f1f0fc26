#pragma once
// Everything a map_render picture needs: the maps open in the engine, the
// render manager's back-ends over them (the store's map source, the raster
// sinks, the map text) and the view drawn by a Map_picture.

#include <string>
#include <vector>

#include "map_picture.h"
#include "map_set.h"
#include "navcore_map_text.h"
#include "navcore_raster_sink_factory.h"
#include "navcore_store_map_source.h"

namespace map_render {

class Map_renderer {
public:
    // Throws Map_error for a map that is missing or is not a map database.
    Map_renderer(const std::vector<std::string>& maps, navcore::Product_props& props, const std::string& style_dir);

    tool_png::Rgba_picture draw(const Render_options& options) { return picture_.draw(options); }
    Map_set& maps() { return maps_; }
    navcore::Render_manager& manager() { return picture_.manager(); }

private:
    navcore::Render_backends backends();

    Map_set maps_;
    navcore::Store_map_source source_;
    navcore::Raster_sink_factory sinks_;
    navcore::Map_text text_;
    Map_picture picture_;
};

}  // namespace map_render

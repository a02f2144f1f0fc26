#pragma once
// What the render manager calls below and beside it, as narrow interfaces:
// the render sinks and their factory (raster sinks), the map data and the
// store read (map objects and the render pipeline), text and label placement
// (font manager and arranger), and the application's inputs to a pass.
// Each is implemented by the component that owns that work.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "navcore_obj_id.h"
#include "navcore_shared_ptr.h"
#include "navcore_stopwatch.h"
#include "navcore_rgba_img.h"

namespace agg {
class line_profile_aa;
}

namespace navcore {

class Font_face;
class Render_context;
class Route_segment_range;
class Styled_path_storage;
struct Route;
struct Text_style;

// The 16-bit RGB565 image a render manager draws into (owned by the caller).
struct Render_target {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;  // bytes per row
    std::uint16_t* pixels = nullptr;
    Stopwatch stopwatch;  // the target's own drawing time
};

// Accumulates the paths of one drawing order and draws them at once. The
// pipeline adds geometry in target pixels (styled path storages, read from
// path id 0); the render manager then calls render, possibly
// render_shifted_paths, clear, and deletes the sink. The interrupt word is
// read inside drawing loops; a set word ends them early.
class Render_sink {
public:
    virtual ~Render_sink() = default;
    virtual void add_area_path(Styled_path_storage& path, unsigned path_id) = 0;
    virtual void add_line_path(Styled_path_storage& path, unsigned path_id) = 0;
    // A non-zero attribute names the point's own marker image.
    virtual void add_point_path(Styled_path_storage& path, unsigned path_id, std::uint32_t attribute) = 0;
    virtual void render(const std::atomic<bool>* interrupt) = 0;
    // The second drawing of a sink that kept its geometry for shifted lines.
    virtual void render_shifted_paths(const std::atomic<bool>*) {}
    virtual void clear() = 0;
    virtual bool empty() const = 0;
    // The sink kept its geometry for render_shifted_paths.
    virtual bool has_shifted_paths() const { return false; }
    virtual void print_stats(const char*) {}
};

// Makes the sinks of a layer setup; argument order as the sinks take them.
// Colours arrive premultiplied.
class Render_sink_factory {
public:
    virtual ~Render_sink_factory() = default;
    virtual Render_sink* null_sink() = 0;
    virtual Render_sink* point_marker_image_sink(Render_context& context, shared_ptr<Sr_img> image,
                                                 int transparency) = 0;
    virtual Render_sink* outline_aa_sink(Render_context& context, float width,
                                         shared_ptr<agg::line_profile_aa> profile, Rgba8 colour,
                                         int one, bool wide_lines, bool perspective, int margin) = 0;
    virtual Render_sink* outline_aa_image_sink(Render_context& context, const Sr_img& image,
                                               int interval, int one, bool wide_lines) = 0;
    virtual Render_sink* scanline_aa_solid_sink(Render_context& context, Rgba8 colour,
                                                bool even_odd, bool order) = 0;
    virtual Render_sink* scanline_bin_solid_sink(Render_context& context, Rgba8 colour,
                                                 bool even_odd, bool order) = 0;
    virtual Render_sink* scanline_aa_image_sink(Render_context& context, const Sr_img& image,
                                                bool even_odd) = 0;
    // A new image from PNG bytes (RGB gets alpha 255); throws for others.
    virtual shared_ptr<Sr_img> decode_png(const void* data, int length) = 0;
    // Draws a route range with the route-highlight style of a pass (set up
    // through Render_manager::apply_route_hl_settings).
    virtual void draw_route_highlight(Render_context& context, const Route_segment_range& range,
                                      int pass, const std::string& style) = 0;
};

// The open map data and the store read of a pass. Layers are numbered 0 to
// layer_count() - 1 in the dataset's layer order.
class Render_map_source {
public:
    virtual ~Render_map_source() = default;
    // A store database is open.
    virtual bool has_open_database() = 0;
    virtual int layer_count() = 0;
    virtual std::string layer_name(int layer) = 0;
    // -1 when no layer has the name.
    virtual int find_layer(const std::string& name) = 0;
    // The layer's object id as text, for log lines.
    virtual std::string layer_id_text(int layer) = 0;
    // Id of a language of the dataset's locale table; 0 when not found.
    virtual Obj_id find_language(const std::string& name) = 0;
    // Reads the paths of the context's visible layers that meet its map
    // box into the sink pipeline: each layer is set up with
    // Render_manager::setup_layer before its paths and ends with
    // Render_manager::flush_current_collection. Stops early once *interrupt
    // is set.
    virtual void read_store(Render_context& context, const std::atomic<bool>* interrupt) = 0;
    // Draws one highlighted path (by id) through the pipeline, pass 0 or 1.
    virtual void draw_highlighted_object(Render_context& context, Obj_id object_id,
                                         int pass) = 0;
};

// Placed label item: code point, angle in tenths of a degree, x and y in
// 1/64 pixel (y upwards from the bottom of the view), font descriptor.
struct Placed_item {
    std::uint32_t character = 0;
    std::int32_t angle = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    const void* font = nullptr;
};

// The label arranger of one pass: filled by the label export, then asked
// once to place everything.
class Label_arranger {
public:
    virtual ~Label_arranger() = default;
    // Stores the strategy (0 geographic, 1 city) and places the labels.
    virtual bool analyze(int strategy) = 0;
    // Appends every object's placed items, objects in order.
    virtual void collect_placements(std::vector<Placed_item>& items) = 0;
    // The main pass's legend export of one drawn run: the run's output paths
    // and label text are in the context.
    virtual void export_legends(Render_context& context) = 0;
};

struct Label_view {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // 1/64 pixel
    float screen_angle = 0;
};

class Render_text {
public:
    virtual ~Render_text() = default;
    // A shared face for a font file name ("tahoma.ttf" or a style's).
    virtual shared_ptr<Font_face> font(const std::string& file_name) = 0;
    virtual void set_strengths(int bold, int halo) = 0;
    // Text at (x, y) in fixed point with the given shift (6 = 1/64 pixel).
    virtual void draw_text(Render_target& target, const std::string& utf8, const Text_style& style,
                           std::int32_t x, std::int32_t y, int shift, float angle) = 0;
    virtual void draw_glyph(Render_target& target, const std::string& utf8, const void* font,
                            std::int32_t x, std::int32_t y, int shift, float angle) = 0;
    virtual std::uint32_t glyph_cache_bytes() = 0;
    virtual void log_stats() = 0;
    virtual shared_ptr<Label_arranger> make_arranger(const Label_view& view) = 0;
};

// A pass's inputs from the application; each has a neutral default.
class Render_inputs {
public:
    virtual ~Render_inputs() = default;
    // The map icon set of the main settings.
    virtual std::string icon_set_name() { return "Velmorantis 5"; }
    // The program directory (system form).
    virtual std::string program_dir();
    // The current route and the position along it (metres); null without one.
    virtual const Route* current_route(double& position) {
        position = 0;
        return nullptr;
    }
    // Marker purge request: bit 2 purges every marker, bit 1 the empty ones.
    virtual std::uint32_t marker_events() { return 0; }
    // The track-tile list changed since it was last asked.
    virtual bool track_tiles_changed() { return false; }
    // Heap, free and total bytes of the Lisp runtime's collector.
    virtual void lisp_heap_figures(std::uint32_t& heap, std::uint32_t& free_bytes,
                                   std::uint32_t& total) {
        heap = free_bytes = total = 0;
    }
};

struct Render_backends {
    Render_map_source* map = nullptr;
    Render_sink_factory* sinks = nullptr;
    Render_text* text = nullptr;
    Render_inputs* inputs = nullptr;  // null: the defaults
};

}  // namespace navcore

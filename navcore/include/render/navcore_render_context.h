#pragma once
// The working record of a render pass. Each Render_manager owns one and
// reuses it for every pass: the pass fills the view fields at its start, the
// layer and overlay setups rewrite the per-layer fields before each layer,
// and the sink pipeline, the sinks, the labels and the statistics read it.
//
// Code below the render manager finds the context of the pass running on its
// thread through current_render_context(); a context is only ever used by
// the thread running its manager's pass, so it has no lock.

#include <agg_basics.h>
#include <agg_math_stroke.h>
#include <agg_pixfmt_rgb_packed.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_rendering_buffer.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "navcore_obj_id.h"
#include "navcore_shared_ptr.h"
#include "navcore_stopwatch.h"
#include "navcore_render_values.h"
#include "navcore_rgba.h"
#include "navcore_view_transform.h"

namespace navcore {

class Render_manager;
class Legend_manager;
struct Layer_display_packet;
struct Display_mode_packet;
struct Sink_collection;

// An output path of the pipeline as the legend export reads it: vertex
// `index` in target pixels (y upward) and its AGG command; stop past the end.
class Output_path {
public:
    virtual ~Output_path() = default;
    virtual unsigned total_vertices() const = 0;
    virtual unsigned vertex(unsigned index, double* x, double* y) const = 0;
};

// Counters C0..C9 and stopwatches S0..S24 of the statistics overlay.
struct Render_statistics {
    std::int32_t counters[10] = {};
    Stopwatch stopwatches[25];

    static constexpr int store = 8;
    static constexpr int label_drawing = 20;
    static constexpr int label_placement = 21;
    static constexpr int total = 22;
    static constexpr int preparation = 24;
};

struct Stroke_settings {
    float width = 1;
    agg::line_cap_e cap = agg::butt_cap;
    agg::line_join_e join = agg::miter_join;
    agg::inner_join_e inner_join = agg::inner_miter;
    double approximation_scale = 1;
};

struct Float_box {
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// A jam drawing style; entry 0 of the table is an empty default.
struct Jam_line_style {
    const Layer_display_packet* packet = nullptr;
    const Display_mode_packet* display_mode_packet = nullptr;
    Rgba8 colour{0, 0, 0, 0};  // premultiplied
    float width = 0;           // pixels
    shared_ptr<agg::line_profile_aa> profile;
};

// One direction of a road's traffic jam: kind (1, 2, 4, 8, 16 or 32), jam
// speed, weight of the jam speed (0-255), level (0, or 1 green to 4 brown).
struct Jam_direction {
    std::uint8_t kind = 0;
    std::uint8_t speed = 0;
    std::uint8_t weight = 0;
    std::uint8_t level = 0;
};

struct Jam_entry {
    std::uint8_t reserved[2] = {};
    Jam_direction forward;
    Jam_direction backward;
};

// The traffic-jam data of a pass by 64-bit road id.
using Jam_table = std::unordered_map<std::uint64_t, Jam_entry>;

// Roads whose blended jam speed is at most the threshold take the style.
struct Speed_style {
    std::int32_t threshold = 0;
    std::int32_t style = 0;
};

// Working state that the code below the manager keeps in a context (the path
// pipeline's buffers), made by that code on first use and kept with the
// context so that its buffers keep their capacity from pass to pass.
class Render_context_extension {
public:
    virtual ~Render_context_extension() = default;
};

class Render_context {
public:
    using Pixel_format = agg::pixfmt_rgb565;
    using Renderer = agg::renderer_base<Pixel_format>;

    Render_context();

    // --- pass fields ---
    Render_manager* manager_ = nullptr;
    Rect map_bbox_{};  // world {x0, y0, x1, y1}
    Rect screen_rect_{};
    Rect target_rect_{};
    double geo_bbox_[4] = {0, 0, 0, 0};  // radians: min lon, min lat, max lon, max lat
    View_quad visible_quad_;
    Map_transform map_to_screen_;
    Map_transform screen_to_map_;
    Viewport_info viewport_info_;
    bool perspective_ = false;
    Display_mode_packet* display_mode_packet_ = nullptr;
    std::string view_mode_;  // the packet set of the pass
    Legend_manager* legend_manager_ = nullptr;
    std::vector<std::int32_t> layer_order_;  // by layer number; -1 = not ordered
    std::set<Obj_id> visible_layers_;  // layer ids (dataset-wide)
    Obj_id language_id_ = null_obj_id;
    Obj_id fallback_language_id_ = null_obj_id;
    std::string label_reference_text_;
    Render_statistics statistics_;
    // Line pattern phase at the line ends drawn in this pass, by point key
    // (truncated x in the low 32 bits, truncated y in the high ones).
    std::map<std::uint64_t, float> pattern_offsets_;
    // Point marker names; a point path's attribute n > 0 names entry n - 1.
    std::vector<std::string> marker_names_;

    // Drawing base over the render target, clipped to screen_rect_ cut to the image.
    agg::rendering_buffer buffer_;
    Pixel_format pixel_format_{buffer_};
    Renderer renderer_{pixel_format_};
    agg::rasterizer_scanline_aa<> rasterizer_;

    // --- per-layer fields (the last layer or overlay setup) ---
    Layer_display_packet* current_packet_ = nullptr;
    Sink_collection* current_collection_ = nullptr;
    Text_style* label_style_ = nullptr;  // owned by the manager's text styles
    std::int32_t gs_distance = 0;        // world units
    std::int64_t gs_distance_2 = 0;
    std::int64_t gs_distance_sq = 0;
    float gs_legend_distance_ = 0;
    float gs_legend_distance_sq_ = 0;
    float line_width_ = 0;
    float frame_width_ = 0;
    bool draws_lines_ = false;
    bool draws_frames_ = false;
    std::int32_t polygon_clip_margin = 0;
    std::int32_t line_clip_margin = 0;
    std::int32_t point_clip_margin = 1;
    Rect clip_rect_{};
    Float_box polygon_clip_box_;
    Float_box polyline_clip_box_;
    Float_box point_clip_box_;
    Float_box label_clip_box_;
    Stroke_settings stroker_;
    bool stroke_lines_ = false;  // the packet's "Stroke lines" after the setup
    bool perspective_without_line_texture_ = false;
    int label_place_strategy_ = 0;
    int label_name_format_ = 1;

    // --- the run being flushed, read by the legend export ---
    const Output_path* polygon_output_ = nullptr;
    const Output_path* polyline_output_ = nullptr;
    const Output_path* point_output_ = nullptr;
    std::string label_text_;

    // --- overlay fields ---
    int direction_texture_mode_ = 0;
    Obj_id current_object_id_ = null_obj_id;
    std::vector<Jam_line_style> jam_line_styles_{Jam_line_style()};
    std::int32_t jam_style_index_[8] = {};
    Rgba8 jam_road_color_{0, 0, 0, 0};
    bool jam_styles_present_ = false;
    const Jam_table* jam_table_ = nullptr;  // null: no jam data for the pass
    std::vector<Speed_style> speed_styles_;

    std::unique_ptr<Render_context_extension> pipeline_;

    // Attaches the drawing base to a target (null detaches) and clips it to
    // screen_rect_ cut to {0, 0, width - 1, height - 1}.
    void attach_target(std::uint16_t* pixels, int width, int height, int stride);
    // Empties the jam table back to its default entry and zeroes the indexes.
    void reset_jam_styles();
    // Appends a jam style; its index (at least 1).
    std::int32_t add_jam_style(const Jam_line_style& style);
};

// The calling thread's slot; null until a manager publishes its context there.
Render_context*& current_render_context();

}  // namespace navcore

#pragma once
// Render_manager: draws the map view of one drawing surface into its render
// target. The screen's manager runs on the render thread, the map-drawing
// API's on an API worker; each has its own view, caches and render context.
//
// View state: viewport_info_ with the two transforms map_to_screen_ and
// screen_to_map_, always consistent after every viewport setter (except
// set_viewport_info, set_display_scale_fixed and set_viewport_color_transform).
// Setters that would make a transform divide by zero (a map scale <= 0, a
// field of view outside (0, pi)) are ignored with a warning.
//
// Pass progress: completed_render_order_ is -1 (the next pass starts over),
// INT_MAX (the picture is complete for the current inputs) or the highest
// drawing order completely drawn by a stopped pass, which the next call
// continues over the existing picture.
//
// Locks: viewport_info_mutex_ (re-entrant) guards viewport_info_ and the two
// transforms and is taken before the engine lock "render_manager"; the route
// edge, highlighted object, text marker and label text mutexes are taken one
// at a time only to copy or compare inputs; packet_tree_mutex() while shared
// packets are read for a setup or written, always after viewport_info_mutex_
// when both are held. No lock is held while drawing.
// interrupt_flag_ is the only cross-thread stop signal.

#include <atomic>
#include <climits>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "navcore_cache_manager.h"
#include "navcore_mutex.h"
#include "navcore_display_packets.h"
#include "navcore_legend_entry.h"
#include "navcore_render_backends.h"
#include "navcore_render_context.h"
#include "navcore_render_values.h"
#include "navcore_sink_collection.h"
#include "navcore_view_transform.h"

namespace navcore {

class Color_transform {
public:
    virtual ~Color_transform() = default;
    // Channels as value / 256, adjusted in place.
    virtual void transform(float& r, float& g, float& b, float& a) const = 0;
};

// The colour unchanged without a transform; else each channel through it.
Rgba8 apply_color_transform(Rgba8 colour, const shared_ptr<Color_transform>& transform);

struct Highlight_marker {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::string text;
};

class Render_manager {
public:
    Render_manager(Product_props& settings, const Render_backends& backends);
    ~Render_manager();
    Render_manager(const Render_manager&) = delete;
    Render_manager& operator=(const Render_manager&) = delete;
    Render_manager(Render_manager&&) = delete;
    Render_manager& operator=(Render_manager&&) = delete;

    // --- modes and target (owning thread only, no lock) ---
    // mode 1 = 2D, 2 = 3D; the view mode becomes the lower-cased scheme + "_1".
    void set_display_mode(int mode, const std::string& scheme);
    void set_view_mode(const std::string& name);
    void set_display_dpi(float x, float y);
    // Resets the pass (order -1) and takes the target's size as the screen.
    void set_render_target(Render_target* target);
    const std::string& view_mode() const { return view_mode_; }

    // --- viewport ---
    void set_viewport_screen_rect(const Rect& rect);
    void set_viewport_focus_point(std::int32_t x, std::int32_t y);
    void set_viewport_linked_points(std::int32_t sx, std::int32_t sy, std::int32_t wx, std::int32_t wy);
    void set_viewport_heading(float radians);
    void set_viewport_screen_angle(float radians);
    void set_viewport_perspective_angle(float radians);
    void set_viewport_perspective_fov(float radians);
    void set_viewport_perspective_visibility_limit(float limit);
    void set_viewport_map_scale(float s);
    void set_viewport_map_scale(float sx, float sy);
    void set_viewport_center(std::int32_t x, std::int32_t y);
    void set_viewport_color_transform(const shared_ptr<Color_transform>& transform);
    void set_display_scale_fixed(bool fixed);
    void set_viewport_info(const Viewport_info& info);

    float get_viewport_heading();
    float get_viewport_screen_angle();
    float get_viewport_perspective_angle();
    float get_viewport_perspective_fov();
    float get_viewport_perspective_visibility_limit();
    Point get_viewport_center();
    float get_viewport_map_scale();
    void get_viewport_map_scale(float& sx, float& sy);
    shared_ptr<Color_transform> get_viewport_color_transform();
    Rect get_visible_screen_rect();
    Viewport_info get_viewport_info();
    Map_transform get_map_to_screen();
    Map_transform get_screen_to_map();
    float get_display_scale();

    void update_viewport_transform(bool force);
    // Builds both transforms of v (2D, or tilted in display mode 2) and,
    // unless v's display scale is fixed, updates it (force, or a change by
    // more than a factor of 1.5).
    void update_map_to_screen_transform(Viewport_info& v, Map_transform& map_to_screen,
                                        Map_transform& screen_to_map, bool force);
    // The viewport's screen rectangle cut by the perspective visibility limit.
    Rect compute_visible_screen_rect(const Viewport_info& v, const Map_transform& map_to_screen,
                                         const Map_transform& screen_to_map, float factor);
    // The four tilted corners of the flat view (eight floats).
    const float* compute_perspective_quad(const Viewport_info& v);
    // Tilt of the view at its display scale (radians).
    double perspective_tilt(const Viewport_info& v);

    // Scale conversions at the world point under the focus point.
    float display_scale_for_map_scale(float s, float dpi);
    float map_scale_for_display_scale(float n, float dpi);
    float meters_per_pixel(float s);
    float map_scale_for_meters_per_pixel(float m);

    // --- packets ---
    Layer_display_packet& get_effective_ld_packet(int layer, std::string* packet_name = nullptr);
    Layer_display_packet& get_effective_ld_packet_aux(const std::string& name,
                                                      const std::string& view_mode, float scale,
                                                      std::string& packet_name);
    // The display-mode packet of a view mode, applied to the manager (font
    // strengths, colour corrector, background colour).
    Display_mode_packet& get_display_mode_packet(const std::string& view_mode);
    void reset_match_caches() { matcher_.reset(); }
    bool extract_ldp_key_prop_map();
    const std::map<std::string, Layer_display_packet*>& key_prop_map() const { return key_prop_map_; }
    void get_stroked_visible_layers(std::set<std::string>& layers);
    void get_route_colors(const std::string& scheme, Rgba8& route, Rgba8& passed, Rgba8& route_frame,
                          Rgba8& passed_frame);
    void set_route_colors(const std::string& scheme, Rgba8 route, Rgba8 passed, Rgba8 route_frame,
                          Rgba8 passed_frame);
    float interpolated_y(const std::string& list, float x) { return interpolation_.interpolated_y(list, x); }
    float interpolated_y_linear_0(const std::string& list, float x) {
        return interpolation_.interpolated_y_linear_0(list, x);
    }
    shared_ptr<agg::line_profile_aa> line_profile(float width, const Display_mode_packet& dmp) {
        return line_profiles_.profile(width, dmp);
    }
    // Fills an empty "Layer order" with every layer name; clears the dirty flag.
    void update_app_options();

    // --- point markers ---
    // Cached markers by packet address, and by name for those asked for without a packet.
    using Point_marker_key = std::pair<std::uintptr_t, std::string>;
    shared_ptr<Sr_img> get_point_marker_image(const Layer_display_packet* packet, const std::string& name);
    shared_ptr<Sr_img> load_point_marker_image(const Layer_display_packet* packet, const std::string& name);
    // Empty when the name cannot name a file under the marker folder.
    std::string get_point_marker_path(std::string name);
    int point_marker_dpi_class() const;
    void purge_point_markers();
    void purge_empty_point_markers();
    std::size_t point_marker_count() const { return point_markers_.size(); }
    const Colour_corrector& colour_corrector() const { return colour_corrector_; }
    Rgba8 background_color() const { return background_color_; }

    // --- render context, sink collections and interruption ---
    // Publishes the context in the calling thread's slot and returns it.
    Render_context& context();
    void flush_current_collection();
    void render_sink_collections();
    bool check_interrupt();
    // Any thread: stops a running pass at its next test.
    void interrupt() { interrupt_flag_.store(true); }
    const std::atomic<bool>* interrupt_flag() const { return &interrupt_flag_; }
    std::int32_t completed_render_order() const { return completed_render_order_; }
    std::size_t sink_collection_count() const { return sink_collections_.size(); }
    // Inserts a collection under a drawing order; the stored copy becomes
    // the context's current collection.
    Sink_collection& add_sink_collection(Render_context& context, std::int32_t order,
                                         const Sink_collection& collection);

    // --- layer and overlay setup ---
    bool apply_ldp_settings(Render_context& context, int layer, std::int32_t order,
                            const std::string& name, bool direction_textures,
                            const Rgba8* colour = nullptr);
    // The layer's own packet under its layer order.
    bool setup_layer(Render_context& context, int layer);
    // The layer's packet under order 8192 + n, n counting up in each pass.
    bool setup_layer_by_name(Render_context& context, const std::string& name);
    bool setup_object_highlight(Render_context& context, int pass);
    bool setup_house_highlight(Render_context& context);
    // flags: 1 preferred, 32 permanent block, 8 permanent one-way, 16
    // temporary block; level 1..4 green..brown; neither: the road style.
    bool setup_jam_style(Render_context& context, int flags, int level, bool direction_textures);
    void setup_jam_styles(Render_context& context);
    bool apply_route_hl_settings(Render_context& context, int pass, const std::string& style);

    // --- labels and statistics ---
    Legend_manager& legend_manager() { return legend_manager_; }
    void place_labels(const Display_mode_packet& dmp);
    int draw_placed_legends(const std::vector<Legend_manager::Placed_legend>& result);
    void draw_render_statistics(bool full, double lon, double lat);
    const Text_style& label_style() const { return label_style_; }

    // --- inputs of a pass (any thread) ---
    void set_route_edges(const std::vector<std::uint64_t>& edges);
    void set_highlighted_objects(const std::vector<Obj_id>& objects);
    void set_highlight_markers(const std::vector<Highlight_marker>& markers);
    void set_object_highlight_style(const std::string& style) { object_highlight_style_ = style; }
    void set_label_reference_text(const std::string& text);

    // --- the pass ---
    // Draws the view; budget in ms, 0 = no limit.
    void render(std::uint32_t budget_ms);
    void fill_background();
    void fill_with_color(Rgba8 colour);
    void increment_completed_renders();
    std::int32_t completed_renders() const { return completed_renders_[0].load(); }

private:
    struct Render_timer {
        std::uint32_t start = 0;
        std::uint32_t budget = 0;  // ms, 0 = none
    };

    // Both scales above 0 (else ignored with a warning); a change forces the
    // display scale only when force_on_change is set.
    void change_map_scale(float sx, float sy, bool force_on_change);
    // Sets one view field under the view lock and updates the transforms.
    void set_view_value(float Viewport_info::*field, float value);
    void drop_sink_collections();
    void delete_queued_sinks();
    bool setup_special(Render_context& context, const std::string& name, std::int32_t order,
                       bool direction_textures);
    Jam_line_style make_jam_line_style(Layer_display_packet& packet, Display_mode_packet& dmp);
    Rgba8 sink_colour(Rgba8 colour);
    float mm_to_pixels(float mm) const { return mm * display_dpi_x_ / 25.4f; }
    void take_target_size();
    bool run_change_tests(Display_mode_packet& dmp);
    void find_visible_layers(Render_context& context, Display_mode_packet& dmp);
    void fill_layer_order(Render_context& context, Display_mode_packet& dmp);
    void prepare_context(Render_context& context, const Rect& visible, Display_mode_packet& dmp);
    void draw_object_highlights(Render_context& context);
    void draw_route_highlight(Render_context& context);
    bool draw_remaining_collections();
    bool draw_queued_sinks();
    bool draw_queue(std::deque<Render_sink*>& queue, bool shifted);
    void draw_highlight_markers(const Map_transform& map_to_screen);
    void render_steps(std::uint32_t budget_ms);
    void close_pass();

    Product_props& settings_;
    Render_backends backends_;
    Render_inputs default_inputs_;

    // View state.
    Viewport_info viewport_info_;
    Viewport_info rendered_viewport_info_;
    CNamedMutex viewport_info_mutex_{"viewport_info_mutex"};
    Map_transform map_to_screen_;
    Map_transform screen_to_map_;
    Rect screen_rect_{};
    float perspective_quad_[8] = {};
    int display_mode_ = 1;
    std::string view_mode_;
    std::string rendered_view_mode_;
    float display_dpi_x_ = 96.0f;
    float display_dpi_y_ = 96.0f;
    float half_pixel_ = 0.5f;
    std::atomic<int> app_options_dirty_{1};
    Render_target* render_target_ = nullptr;

    // Packets and drawing values.
    Packet_matcher matcher_;
    Interpolation_cache interpolation_;
    Line_profile_cache line_profiles_;
    std::string key_prop_name_;
    std::map<std::string, Layer_display_packet*> key_prop_map_;
    Colour_corrector colour_corrector_;
    Rgba8 background_color_{255, 255, 255, 255};
    std::map<Point_marker_key, shared_ptr<Sr_img>> point_markers_;
    std::string icon_set_name_;
    // The screen angle, readable by marker loads that hold the packet lock
    // (which must not then wait for viewport_info_mutex_).
    std::atomic<float> marker_screen_angle_{0};

    // Labels.
    int label_text_height_;
    Text_style label_style_;
    Text_style opaque_label_style_;
    Legend_manager legend_manager_;
    std::vector<std::unique_ptr<Text_style>> text_styles_;

    // Pass state.
    Render_context render_context_;
    std::multimap<std::int32_t, Sink_collection> sink_collections_;
    std::deque<Render_sink*> secondary_sinks_;
    std::deque<Render_sink*> point_sinks_;
    std::atomic<bool> interrupt_flag_{false};
    Render_timer render_timer_;
    std::int32_t completed_render_order_ = -1;
    std::int32_t layer_request_count_ = 0;
    std::atomic<std::int32_t> completed_renders_[2] = {{0}, {0}};
    Transient_memory_slot memory_claim_slot_;

    // Inputs and what the last pass saw of them.
    CNamedMutex route_edges_mutex_{"route_edges_mutex"};
    std::vector<std::uint64_t> route_edges_;
    std::vector<std::uint64_t> rendered_route_edges_;
    CNamedMutex highlighted_objects_mutex_{"highlighted_objects_mutex"};
    std::vector<Obj_id> highlighted_objects_;
    std::vector<Obj_id> rendered_highlighted_objects_;
    CNamedMutex highlight_markers_mutex_{"highlight_markers_mutex"};
    std::vector<Highlight_marker> highlight_markers_;
    CNamedMutex label_reference_text_mutex_{"label_reference_text_mutex"};
    std::string label_reference_text_;
    std::string object_highlight_style_;
    Text_list rendered_disabled_layers_;
};

}  // namespace navcore

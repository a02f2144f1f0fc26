#pragma once
// The map properties ("default.props"): the product's system settings and the
// packet trees of layer display, display mode and non-display layer settings.
//
// Each field of a record is an Inherited_value: empty, inheriting (sharing
// the parent record's value object, so an in-place change of the parent's own
// value is seen by every child that inherits it) or own. A child record
// starts as an inheriting view of its parent and owns only what it sets.
//
// Packets are shared by every render manager. Whoever writes a packet field
// after reading (the render manager's style rewrites) or reads packets on a
// thread other than the writer's holds Packet_tree_lock.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "navcore_rgba_img.h"

namespace navcore {

class CNamedMutex;

template <class T>
class Inherited_value {
public:
    bool empty() const { return !value_; }
    bool own() const { return own_; }
    // The value seen (own or inherited); the field must not be empty.
    const T& get() const { return *value_; }
    // The shared value object itself, to tell sharing apart in tests.
    const T* object() const { return value_.get(); }

    // Shares the parent's value object (an empty parent field leaves this empty).
    void inherit(const Inherited_value& parent) {
        value_ = parent.value_;
        own_ = false;
    }
    // An inherited value is copied; an empty field gets T's default.
    T& make_own() {
        if (!own_) {
            value_ = value_ ? std::make_shared<T>(*value_) : std::make_shared<T>();
            own_ = true;
        }
        return *value_;
    }
    void assign(const T& value) {
        if (own_)
            *value_ = value;
        else {
            value_ = std::make_shared<T>(value);
            own_ = true;
        }
    }

private:
    std::shared_ptr<T> value_;
    bool own_ = false;
};

struct Scale_range {
    float low = 0;
    float high = 0;
    // low <= s < high.
    bool contains(float s) const { return low <= s && s < high; }
};

using Style_image = Sr_img;
using Text_list = std::vector<std::string>;

template <class T>
struct Props_node {
    std::vector<std::unique_ptr<T>> children;
};

struct System_props : Props_node<System_props> {
    explicit System_props(const System_props* parent = nullptr);

    Inherited_value<Text_list> position_search_layers;
    Inherited_value<Text_list> name_search_layers;
    Inherited_value<std::int32_t> name_search_max_results;
    Inherited_value<float> scale128_factor;
    Inherited_value<std::string> language;
    Inherited_value<std::string> fallback_language;
    Inherited_value<std::string> common_name_format;
    Inherited_value<float> gps_emulator_speed;
    Inherited_value<float> gps_emulator_junction_pause;
    Inherited_value<float> gps_emulator_junction_slope;
    Inherited_value<float> gps_emulator_junction_slope_dist;
    Inherited_value<float> jam_fix_radius;
    Inherited_value<std::string> default_display_mode;
    Inherited_value<bool> default_display_mode_fast_mode_enable;
    Inherited_value<std::string> voice_name;
    Inherited_value<std::string> voice_language;
    Inherited_value<Text_list> common_name_format_disable_layers;
    Inherited_value<Text_list> jam_speed_caps;
    Inherited_value<Text_list> disabled_poi_layers;
};

struct Layer_settings_packet : Props_node<Layer_settings_packet> {
    explicit Layer_settings_packet(const Layer_settings_packet* parent = nullptr);

    Inherited_value<std::string> packet_name;
    Inherited_value<std::int32_t> packet_rank;
    Inherited_value<Text_list> layers;
    Inherited_value<std::string> common_name_format;
};

struct Layer_display_packet : Props_node<Layer_display_packet> {
    explicit Layer_display_packet(const Layer_display_packet* parent = nullptr);

    Inherited_value<std::string> packet_name;
    Inherited_value<std::int32_t> packet_rank;
    Inherited_value<Text_list> viewmodes;
    Inherited_value<Text_list> layers;
    Inherited_value<Scale_range> scales;
    Inherited_value<Rgba8> polygon_body_color;
    Inherited_value<Rgba8> polygon_frame_color;
    Inherited_value<Rgba8> line_color;
    Inherited_value<std::string> polygon_frame_width;  // scale list, mm
    Inherited_value<std::string> line_width;           // scale list, mm
    Inherited_value<Scale_range> visible_scale;
    Inherited_value<bool> layer_enabled;
    Inherited_value<bool> polygon_frames_enabled;
    Inherited_value<std::string> legend_font_name;
    Inherited_value<float> legend_font_baseline_height;
    Inherited_value<std::string> legend_font_height;  // scale list, mm
    Inherited_value<bool> legend_font_italic;
    Inherited_value<bool> legend_font_bold;
    Inherited_value<bool> legend_font_underline;
    Inherited_value<bool> legend_font_halo;
    Inherited_value<Rgba8> legend_font_color;
    Inherited_value<Rgba8> legend_font_halo_color;
    Inherited_value<bool> enable_legends;
    Inherited_value<std::string> gs_distance;         // scale list, pixels
    Inherited_value<std::string> gs_legend_distance;  // scale list, pixels
    Inherited_value<Style_image> polygon_body_texture;
    Inherited_value<Style_image> line_texture;
    Inherited_value<Style_image> polygon_frame_texture;
    Inherited_value<std::int32_t> legend_max_names_per_object;
    Inherited_value<std::int32_t> legend_rank;
    Inherited_value<std::string> legend_point_place_strategy;
    Inherited_value<bool> stroke_lines;
    Inherited_value<float> legend_lod_treshold;
    Inherited_value<float> lod_treshold;
    Inherited_value<bool> polygon_even_odd_fill_enable;
    Inherited_value<Style_image> point_marker_image;
    Inherited_value<bool> use_layer_default_point_marker_image;
    Inherited_value<std::string> point_marker_image_name_override;
    Inherited_value<std::int32_t> point_marker_image_transparency;
    Inherited_value<bool> force_point_marker_image_color;
    Inherited_value<Rgba8> point_marker_image_forced_color;
    Inherited_value<std::string> legend_name_format;
    Inherited_value<std::string> line_texture_interval;  // scale list, mm
    Inherited_value<Style_image> direction_texture;
    Inherited_value<Style_image> direction_texture_both;
    Inherited_value<std::string> direction_texture_interval;  // scale list, mm
    Inherited_value<std::string> key_prop_name;
    Inherited_value<std::string> key_prop_value;
};

struct Display_mode_packet : Props_node<Display_mode_packet> {
    explicit Display_mode_packet(const Display_mode_packet* parent = nullptr);

    Inherited_value<std::string> packet_name;
    Inherited_value<std::int32_t> packet_rank;
    Inherited_value<Text_list> viewmodes;
    Inherited_value<Text_list> disabled_layers;
    Inherited_value<Text_list> layer_order;
    Inherited_value<Text_list> fast_mode_layer_order;
    Inherited_value<bool> enable_legends;
    Inherited_value<bool> show_brief_statistics;
    Inherited_value<bool> show_full_statistics;
    Inherited_value<std::int32_t> render_poll_func_freq;
    Inherited_value<std::int32_t> scanline_render_thresold;
    Inherited_value<std::int32_t> legend_max_names_per_object;
    Inherited_value<bool> perspective_enabled;
    Inherited_value<float> perspective_expansion;
    Inherited_value<float> perspective_aspect_ratio_multiplier;
    Inherited_value<Style_image> default_point_marker_image;
    Inherited_value<std::int32_t> default_point_marker_image_transparency;
    Inherited_value<std::string> legend_name_format;
    Inherited_value<std::string> gs_distance;
    Inherited_value<std::string> gs_legend_distance;
    Inherited_value<float> screen_dpi;
    Inherited_value<float> screen_dpi_for_map_scaling;
    Inherited_value<std::string> legend_placement_strategy;
    Inherited_value<bool> enable_gamma_correction;
    Inherited_value<float> gamma_value;
    Inherited_value<Rgba8> map_background_color;
    Inherited_value<std::int32_t> legend_bold_strength;
    Inherited_value<std::int32_t> legend_halo_strength;
    Inherited_value<float> font_height_multiplier;
    Inherited_value<float> width_interval_multiplier;
    Inherited_value<float> gs_distance_multiplier;
    Inherited_value<float> scale_multiplier;
    Inherited_value<std::string> perspective_angle_scale_multiplier;  // scale list
};

// The whole file. Child Product_props do not inherit: each starts from the
// defaults.
struct Product_props : Props_node<Product_props> {
    Product_props();

    System_props system;
    Layer_display_packet layer_display;
    Display_mode_packet display_mode;
    Layer_settings_packet layer_settings;
};

// Logs "read_json_properties_file(%s)", resets props to the defaults and
// reads the file into it. Throws E_unable_to_open_file when the file cannot
// be read, and Json::Exception for a value that does not convert to its
// field's type (the message names the key path); what was read before the
// failing key stays.
void read_json_properties_file(const std::string& path, Product_props& props);

// The reading of read_json_properties_file from the file's text: the props
// are reset to the defaults, a byte order mark is skipped, comments are
// allowed and a syntax error keeps what the reader built before it.
void read_json_properties(std::string text, Product_props& props);

// read_json_properties_file with every error caught and logged as
// "read_product_props(): '%s'"; true and props_path = path on success.
bool read_product_props(const std::string& path, Product_props& props, std::string& props_path);

// Throws E_unable_to_open_file(path) when the file cannot be read.
void read_file_to_string(const std::string& path, std::string& text);

// Trims blanks around every entry; logs each replaced entry at warn.
void trim_whitespace(Text_list& list);

// Held by writers of shared packet fields and by readers on other threads.
CNamedMutex& packet_tree_mutex();

}  // namespace navcore

#pragma once
// Scale lists and the choice of the effective packet for a layer, view mode
// and display scale.
//
// A scale list is text: one number v (the value v at every scale) or
// blank-separated "scale:value" pairs in ascending scale. Two rules read it:
// get_interpolated_y interpolates linearly in 1/x and keeps the first value
// below the first point; get_interpolated_y_linear_0 interpolates linearly
// and gives 0 below the first point. Both keep the last value from the last
// point on.

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "navcore_prop_tree.h"

namespace navcore {

using Scale_points = std::vector<std::pair<float, float>>;

Scale_points parse_scale_list(const std::string& text);
float get_interpolated_y(const std::string& text, float x);
float get_interpolated_y_linear_0(const std::string& text, float x);

// Parsed lists by text, one cache per rule; never emptied.
class Interpolation_cache {
public:
    float interpolated_y(const std::string& text, float x);
    float interpolated_y_linear_0(const std::string& text, float x);

private:
    std::unordered_map<std::string, Scale_points> reciprocal_;
    std::unordered_map<std::string, Scale_points> linear_;
};

// The match caches of one render manager over the shared packet trees. The
// lists of candidates are collected once per key (a depth-first walk, each
// packet before its children); the effective packet is chosen from them on
// every call. A changed tree needs reset().
class Packet_matcher {
public:
    explicit Packet_matcher(Product_props& settings);

    // The candidate of smallest "Packet rank" (the first of equal ranks)
    // whose "Scales" hold scale; the root with a "match failed" line when
    // there is none. packet_name receives its "Packet name".
    Layer_display_packet& effective_ld_packet(const std::string& name, const std::string& view_mode,
                                              float scale, std::string& packet_name);
    // The smallest rank among the display-mode packets of the view mode;
    // the root when there is none.
    Display_mode_packet& display_mode_packet(const std::string& view_mode);
    // The layer display packets whose "Viewmodes" match the view mode.
    const std::vector<Layer_display_packet*>& view_mode_packets(const std::string& view_mode);

    // Candidates of the last effective_ld_packet call.
    const std::vector<Layer_display_packet*>& candidates() const { return candidates_; }
    void reset();

    Product_props& settings() { return settings_; }

private:
    Product_props& settings_;
    std::map<std::string, std::vector<Layer_display_packet*>> view_mode_cache_;
    std::map<std::string, std::vector<Layer_display_packet*>> layer_cache_;
    std::map<std::string, std::vector<Display_mode_packet*>> display_mode_cache_;
    std::vector<Layer_display_packet*> candidates_;
};

// Any pattern of the list matches name (case-insensitive wildcards).
bool any_pattern_matches(const Text_list& patterns, const std::string& name);

}  // namespace navcore

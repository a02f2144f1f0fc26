// Scale-list interpolation and the effective packet choice.

#include "navcore_display_packets.h"

#include <cstdio>
#include <cstdlib>

#include "navcore_log.h"
#include "navcore_mutex.h"
#include "navcore_tools.h"

namespace navcore {

namespace {

// "1.0" is 1; "<int>.0" is the integer; text without 'e' or '.' is read like
// atoi; anything else with "%f".
float parse_number(const std::string& value) {
    // Examples: "12.0" gives atoi("12") = 12, "0.0" gives 0, "2.5" and "1e3" go through sscanf,
    // and "abc" gives atoi's 0.
    if (value == "1.0")
        return 1.0f;
    if (value.size() > 2 && value.compare(value.size() - 2, 2, ".0") == 0)
        return static_cast<float>(std::atoi(value.substr(0, value.size() - 2).c_str()));
    if (value.find_first_of("e.") == std::string::npos)
        return static_cast<float>(std::atoi(value.c_str()));
    float target = 0;
    NAVCORE_ASSERT(std::sscanf(value.c_str(), "%f", &target) == 1);
    return target;
}

// Pieces of text between separators; empty pieces dropped.
std::vector<std::string> split(const std::string& text, char separator) {
    // Because the loop runs while begin <= size, the text after the last separator is included.
    // Example: "a  b " split on ' ' gives "a" and "b". Empty text gives no pieces.
    std::vector<std::string> pieces;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        std::size_t end = text.find(separator, begin);
        if (end == std::string::npos)
            end = text.size();
        if (end > begin)
            pieces.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return pieces;
}

// Below the first point, reciprocal returns the first y and linear_0 returns 0. Between points,
// reciprocal fits y = k/x + c through both ends, while linear_0 interpolates linearly.
enum class Rule { reciprocal, linear_0 };

float interpolate(const Scale_points& points, float x, Rule rule, const std::string& text) {
    // A single point with equal x and y is what parse_scale_list makes from a bare number. For
    // example, "3" gives (3,3), so 3 is returned for any x.
    if (points.size() == 1 && points[0].first == points[0].second)
        return points[0].second;
    // The large negative start keeps the interval test from matching before a previous point
    // exists. An empty list skips the loop, logs "no match" and returns 0.
    float prev_x = -1.7392749e18f;
    float prev_y = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const float xi = points[i].first;
        const float yi = points[i].second;
        if (i == 0 && x < xi)
            return rule == Rule::reciprocal ? yi : 0.0f;
        // At or above the last x, the last y is returned.
        if (i + 1 == points.size() && x >= xi)
            return yi;
        if (prev_x <= x && x < xi) {
            NAVCORE_ASSERT(prev_x - xi != 0);
            if (rule == Rule::reciprocal && prev_x != 0 && x != 0) {
                // Example: points (1,10) and (2,20) with x = 1.5 give k = 1*2*10/(1-2) = -20 and y
                // = -20/1.5 + (10 + 20) = 16.67. The curve passes through 10 at x=1 and 20 at x=2.
                const float k = prev_x * xi * (yi - prev_y) / (prev_x - xi);
                return k / x + (prev_y - k / prev_x);
            }
            if (rule == Rule::reciprocal)
                se_log_warn("get_interpolated_y(%s, %f): interval starts at 0; interpolating linearly",
                            text.c_str(), x);
            // Example: points (0,0) and (10,5) with x = 4 give 2.
            return prev_y + (yi - prev_y) * (x - prev_x) / (xi - prev_x);
        }
        prev_x = xi;
        prev_y = yi;
    }
    // Reached when x falls in no interval, for example with points out of ascending x order or a
    // NaN x.
    se_log_warn(rule == Rule::reciprocal ? "get_interpolated_y(%s, %f): no match"
                                         : "get_interpolated_y_linear_0(%s, %f): no match",
                text.c_str(), x);
    return 0;
}

// Parses each distinct text once and keeps it keyed by the whole text. The reference returned
// stays valid across later insertions into the unordered_map.
const Scale_points& cached(std::unordered_map<std::string, Scale_points>& cache,
                           const std::string& text) {
    auto found = cache.find(text);
    if (found == cache.end())
        found = cache.emplace(text, parse_scale_list(text)).first;
    return found->second;
}

// Walks depth-first, parent before children. A packet is added when any of its view-mode patterns
// matches, and its children are visited whether or not it matched.
template <class Packet>
void collect_matching(Packet& packet, const std::string& view_mode, std::vector<Packet*>& out) {
    if (any_pattern_matches(packet.viewmodes.get(), view_mode))
        out.push_back(&packet);
    for (const auto& child : packet.children)
        collect_matching(*child, view_mode, out);
}

// Returns the packet with the smallest rank, keeping the earliest one on ties, which is the first
// in depth-first order. An empty list gives null.
template <class Packet>
Packet* lowest_rank(const std::vector<Packet*>& packets) {
    Packet* best = nullptr;
    for (Packet* p : packets)
        if (!best || p->packet_rank.get() < best->packet_rank.get())
            best = p;
    return best;
}

}  // namespace

// "*" matches any name, and other patterns go through wildcard_match. An empty pattern list never
// matches.
bool any_pattern_matches(const Text_list& patterns, const std::string& name) {
    for (const std::string& pattern : patterns)
        if (pattern == "*" || wildcard_match(name.c_str(), pattern.c_str()))
            return true;
    return false;
}

// Text without ':' yields at most one point, made from its first word. For example, "5 7" gives
// (5,5) and empty text gives no points.
Scale_points parse_scale_list(const std::string& text) {
    Scale_points points;
    if (text.find(':') == std::string::npos) {
        if (!split(text, ' ').empty()) {
            const float v = parse_number(split(text, ' ').front());
            points.emplace_back(v, v);
        }
        return points;
    }
    // Example: "100:2 500:4" gives (100,2) and (500,4). An item such as "a:b:c", or a bare word in
    // text that has a colon elsewhere, is skipped with a warning.
    for (const std::string& item : split(text, ' ')) {
        const std::vector<std::string> parts = split(item, ':');
        if (parts.size() == 2)
            points.emplace_back(parse_number(parts[0]), parse_number(parts[1]));
        else
            se_log_warn("parse_scale_list(%s): item '%s' is not scale:value; skipped", text.c_str(),
                        item.c_str());
    }
    return points;
}

// These two functions reparse the text on every call. Interpolation_cache keeps parsed lists
// instead.
float get_interpolated_y(const std::string& text, float x) {
    return interpolate(parse_scale_list(text), x, Rule::reciprocal, text);
}

float get_interpolated_y_linear_0(const std::string& text, float x) {
    return interpolate(parse_scale_list(text), x, Rule::linear_0, text);
}

// Each rule has its own cache, even though both parse the text the same way.
float Interpolation_cache::interpolated_y(const std::string& text, float x) {
    return interpolate(cached(reciprocal_, text), x, Rule::reciprocal, text);
}

float Interpolation_cache::interpolated_y_linear_0(const std::string& text, float x) {
    return interpolate(cached(linear_, text), x, Rule::linear_0, text);
}

// candidates_ is a scratch list reused by each effective_ld_packet call.
Packet_matcher::Packet_matcher(Product_props& settings) : settings_(settings) {
    candidates_.reserve(32);
}

// Caches the packets matching each view mode. Its caller in this file, effective_ld_packet, calls
// it while holding packet_tree_mutex.
const std::vector<Layer_display_packet*>& Packet_matcher::view_mode_packets(
    const std::string& view_mode) {
    auto found = view_mode_cache_.find(view_mode);
    if (found == view_mode_cache_.end()) {
        std::vector<Layer_display_packet*> packets;
        collect_matching(settings_.layer_display, view_mode, packets);
        found = view_mode_cache_.emplace(view_mode, std::move(packets)).first;
    }
    return found->second;
}

Layer_display_packet& Packet_matcher::effective_ld_packet(const std::string& name,
                                                          const std::string& view_mode,
                                                          float scale, std::string& packet_name) {
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    // The layer cache is keyed by the layer name followed by the view mode.
    const std::string key = name + view_mode;
    auto found = layer_cache_.find(key);
    if (found == layer_cache_.end()) {
        std::vector<Layer_display_packet*> packets;
        for (Layer_display_packet* p : view_mode_packets(view_mode))
            if (any_pattern_matches(p->layers.get(), name))
                packets.push_back(p);
        found = layer_cache_.emplace(key, std::move(packets)).first;
    }
    // The scale filter is applied on every call rather than cached, because the scale can differ
    // on each call.
    candidates_.clear();
    for (Layer_display_packet* p : found->second)
        if (p->scales.get().contains(scale))
            candidates_.push_back(p);
    Layer_display_packet* result = lowest_rank(candidates_);
    // With no candidate, the root layer_display packet is used and the failure is logged.
    if (!result) {
        se_log_info("get_effective_ld_packet_aux(%s, %s, %f): match failed", view_mode.c_str(),
                    name.c_str(), scale);
        result = &settings_.layer_display;
    }
    // The chosen packet's name is returned through packet_name as well.
    packet_name = result->packet_name.get();
    return *result;
}

Display_mode_packet& Packet_matcher::display_mode_packet(const std::string& view_mode) {
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    auto found = display_mode_cache_.find(view_mode);
    if (found == display_mode_cache_.end()) {
        std::vector<Display_mode_packet*> packets;
        collect_matching(settings_.display_mode, view_mode, packets);
        found = display_mode_cache_.emplace(view_mode, std::move(packets)).first;
    }
    // Falls back to the root display_mode packet when no packet matches the view mode.
    Display_mode_packet* result = lowest_rank(found->second);
    return result ? *result : settings_.display_mode;
}

// All three caches hold raw pointers into settings_' packet trees, so they are stale once those
// trees change.
void Packet_matcher::reset() {
    se_log_info("Render_manager::reset_match_caches()");
    view_mode_cache_.clear();
    layer_cache_.clear();
    display_mode_cache_.clear();
}

}  // namespace navcore

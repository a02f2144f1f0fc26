// Point-marker images: lookup by packet, loading from the packet or from the
// PNG files under "img\poi" by icon set and DPI class, and the cache purges.

#include <cmath>
#include <cstdint>

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_tools.h"
#include "navcore_render_manager.h"
#include "navcore_resource_manager.h"

namespace navcore {

namespace {

// This icon set is searched after the configured one.
const char default_icon_set[] = "Velmorantis 5";

// Appends one part with a single backslash between.
std::string joined(std::string base, const std::string& part) {
    // "prog" and "img" give "prog\img". A base already ending in a backslash gets none added, and
    // an empty base yields part alone.
    if (!base.empty() && base.back() != '\\')
        base += '\\';
    return base + part;
}

// A null image and an empty image both count as missing. The empty-marker purge relies on this.
bool marker_missing(const shared_ptr<Sr_img>& image) { return !image || image->empty(); }

std::uintptr_t address_of(const Layer_display_packet* packet) {
    return reinterpret_cast<std::uintptr_t>(packet);
}

// A packet's marker is the packet's; a marker asked for without a packet (a
// point's own marker) is known by its name, or every such point would show
// the first one loaded.
Render_manager::Point_marker_key key_of(const Layer_display_packet* packet, const std::string& name) {
    // With a packet the name is dropped, so one packet keeps one marker whatever name is asked
    // for.
    return {address_of(packet), packet ? std::string() : name};
}

}  // namespace

// The first threshold above display_dpi_x_ gives the class. 124 gives 50, 150 gives 125 and 300
// gives 275.
int Render_manager::point_marker_dpi_class() const {
    static const struct {
        float below;
        int dpi_class;
    } classes[] = {{125, 50}, {160, 125}, {200, 160}, {240, 200}, {275, 240}};
    for (const auto& c : classes)
        if (display_dpi_x_ < c.below)
            return c.dpi_class;
    return 275;
}

std::string Render_manager::get_point_marker_path(std::string name) {
    Scoped_perf_timer timer("Render_manager::get_point_marker_path", 0);
    for (char& c : name)
        if (c == ':')
            c = '_';
    const std::string icon_set = backends_.inputs->icon_set_name();
    // Both names must pass the check. An empty path is returned otherwise, which the loader treats
    // as no marker.
    if (!is_plain_resource_name(name) || !is_plain_resource_name(icon_set)) {
        se_log_warn("Render_manager::get_point_marker_path(%s): refused (icon set '%s')", name.c_str(),
                    icon_set.c_str());
        return std::string();
    }
    // The candidate folders are base\dpi, base\default set\dpi and base\configured set\dpi, each
    // holding name.png.
    const std::string base = joined(joined(backends_.inputs->program_dir(), "img"), "poi");
    const std::string dpi = std::to_string(point_marker_dpi_class());
    const std::string file = name + ".png";
    const std::string d1 = joined(base, dpi);
    const std::string d2 = joined(joined(base, default_icon_set), dpi);
    const std::string d3 = joined(joined(base, icon_set), dpi);
    const std::string p1 = joined(d1, file);
    const std::string p2 = joined(d2, file);
    const std::string p3 = joined(d3, file);
    // An existing file in the configured set wins, then one in the default set. The plain dpi
    // folder is used only when it exists and neither set's folder does. Every other case returns
    // the configured set's path, whether or not that file exists.
    if (path_is_file(p3))
        return p3;
    if (path_is_file(p2))
        return p2;
    if (!path_is_directory(d1) || path_is_directory(d3) || path_is_directory(d2))
        return p3;
    return p1;
}

shared_ptr<Sr_img> Render_manager::get_point_marker_image(const Layer_display_packet* packet,
                                                          const std::string& name) {
    // A null or empty result is cached too, so it is not reloaded until a purge removes it.
    const Point_marker_key key = key_of(packet, name);
    const auto found = point_markers_.find(key);
    if (found != point_markers_.end())
        return found->second;
    shared_ptr<Sr_img> image = load_point_marker_image(packet, name);
    point_markers_.emplace(key, image);
    return image;
}

namespace {

// What a marker load reads of its packet, copied under the packet lock.
struct Marker_settings {
    // These defaults apply when there is no packet: a file marker found by the given name,
    // transparency 200 and no forced colour.
    bool own_image = false;
    Sr_img image;
    std::string override_name;
    int transparency = 200;
    bool force_colour = false;
    Rgba8 forced_colour;
};

Marker_settings marker_settings(const Layer_display_packet* packet) {
    Marker_settings s;
    if (!packet)
        return s;
    // Only the copy runs under the lock. Decoding and file access happen after it is released.
    Timed_mutex_lock lock(packet_tree_mutex(), NAVCORE_SOURCE_POS);
    s.own_image = !packet->use_layer_default_point_marker_image.get();
    if (s.own_image)
        s.image = packet->point_marker_image.get();
    s.override_name = packet->point_marker_image_name_override.get();
    s.transparency = packet->point_marker_image_transparency.get();
    s.force_colour = packet->force_point_marker_image_color.get();
    s.forced_colour = packet->point_marker_image_forced_color.get();
    return s;
}

}  // namespace

shared_ptr<Sr_img> Render_manager::load_point_marker_image(const Layer_display_packet* packet,
                                                           const std::string& name) {
    shared_ptr<Sr_img> result;
    // The truncated address is used only in log lines.
    const unsigned packet_address = static_cast<unsigned>(address_of(packet));
    // turned holds when the marker screen angle is within 1e-6 of pi/2. Markers are then rotated
    // before caching.
    const bool turned = std::fabs(double(marker_screen_angle_.load()) - double(pi_f / 2.0f)) < 1e-6;
    try {
        const Marker_settings settings = marker_settings(packet);
        // Colour forcing comes first, then rotation, which may replace the image, then
        // transparency.
        const auto finish = [&](shared_ptr<Sr_img> image) {
            if (settings.force_colour)
                image->force_color(colour_corrector_.correct(settings.forced_colour));
            if (turned)
                image = rotate_marker_image(*image);
            image->apply_transparency(settings.transparency);
            return image;
        };
        // An own image that is empty gives a null marker. A non-empty one is copied, so the cached
        // marker is separate from the packet's value.
        if (settings.own_image) {
            if (settings.image.empty())
                return result;
            se_log_info("Render_manager::load_point_marker_image(%08x, %s): using ldp image",
                        packet_address, name.c_str());
            result = finish(shared_ptr<Sr_img>(new Sr_img(settings.image)));
            return result;
        }
        if (!get_navcore_env().resource_manager)
            return result;
        Scoped_perf_timer timer("load_point_marker_image()", 0);
        // A non-empty override name replaces the requested name.
        const std::string path =
            get_point_marker_path(settings.override_name.empty() ? name : settings.override_name);
        if (path.empty())
            return result;
        Resource_handle handle(path);
        se_log_info("Render_manager::load_point_marker_image(%08x, %s): using png image (handle %08x)",
                    packet_address, name.c_str(),
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle.handle())));
        if (!handle.handle())
            return result;
        const void* data = nullptr;
        int length = 0;
        handle.lock(data, length);
        if (!data) {
            se_log_warn("Render_manager::load_point_marker_image(%08x, %s): load failed", packet_address,
                        name.c_str());
            return result;
        }
        // decode_png's result goes through the same finishing steps as a packet image.
        result = finish(backends_.sinks->decode_png(data, length));
        se_log_info("Render_manager::load_point_marker_image(%08x, %s): data %08x, length %d, %d images so far",
                    packet_address, name.c_str(),
                    static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(data)), length,
                    static_cast<int>(point_markers_.size()));
    } catch (const std::exception& e) {
        se_log_err("Render_manager::load_point_marker_image(%08x, %s): error %s", packet_address,
                   name.c_str(), e.what());
    }
    return result;
}

void Render_manager::purge_point_markers() {
    se_log_info("Render_manager::purge_point_markers()");
    // Every entry is dropped, including non-empty ones, so all markers are loaded again on their
    // next use.
    point_markers_.clear();
}

void Render_manager::purge_empty_point_markers() {
    se_log_info("Render_manager::purge_empty_point_markers()");
    for (auto it = point_markers_.begin(); it != point_markers_.end();) {
        if (!marker_missing(it->second)) {
            ++it;
            continue;
        }
        // The key's address is turned back into the packet only to log its name. Entries without a
        // packet log their marker name instead.
        const auto* packet = reinterpret_cast<const Layer_display_packet*>(it->first.first);
        se_log_info("Render_manager::purge_empty_point_markers(): purging empty marker for layer %s",
                    packet ? packet->packet_name.get().c_str() : it->first.second.c_str());
        // erase returns the next iterator, so the loop goes on from the removed entry's successor.
        it = point_markers_.erase(it);
    }
}

}  // namespace navcore

// map_render [options] --output PICTURE.png MAP...: draws a view of map
// databases with the display styles of a "default.props" into a PNG picture.
// Exit status: 0 written (a view outside every map gives the background and a
// warning), 1 a map, the style or the picture failed (the message names the
// file), 2 wrong usage.

#include <cstdio>
#include <filesystem>
#include <string>

#include "map_renderer.h"
#include "navcore_display_packets.h"
#include "render_options.h"
#include "view_picture.h"

using namespace map_render;

namespace {

int failure(const std::string& message) {
    std::fprintf(stderr, "map_render: %s\n", message.c_str());
    return 1;
}

// The style read and checked: it must have a display mode for the view.
bool read_style(const std::string& path, const Render_options& options, navcore::Product_props& props,
                std::string& error) {
    if (!std::filesystem::is_regular_file(path)) {
        error = path + ": no such style file";
        return false;
    }
    try {
        navcore::read_json_properties_file(path, props);
    } catch (const std::exception& e) {
        error = path + ": not a usable style file (" + e.what() + ")";
        return false;
    }
    navcore::Packet_matcher matcher(props);
    if (&matcher.display_mode_packet(view_mode_name(options)) == &props.display_mode) {
        error = path + ": the style has no display mode for the view mode \"" + view_mode_name(options) + "\"";
        return false;
    }
    return true;
}

// Centre and scale from the first map where the options leave them open.
bool complete_view(const Map_set& maps, Render_options& options, std::string& error) {
    Default_view view;
    const bool has_default = maps.default_view(view);
    if (!options.has_center) {
        if (!has_default) {
            error = options.maps.front() + ": the map has no default position; give --center LAT,LON";
            return false;
        }
        options.lon = view.lon;
        options.lat = view.lat;
    }
    if (!options.has_scale && has_default && view.scale >= 100)
        options.scale = view.scale;
    return true;
}

int write_picture(const tool_png::Rgba_picture& picture, const std::string& path) {
    std::string error;
    return tool_png::write_png(picture, path, error) ? 0 : failure(error);
}

}  // namespace

int main(int argc, char** argv) {
    Render_options options;
    std::string error;
    switch (parse_arguments(argc, argv, options, error)) {
    case Parse_result::help:
        std::fputs(usage_text(), stdout);
        return 0;
    case Parse_result::usage_error:
        std::fprintf(stderr, "map_render: %s\n%s", error.c_str(), usage_text());
        return 2;
    case Parse_result::run:
        break;
    }
    const std::string style = options.style.empty() ? default_style_path(options.maps.front()) : options.style;
    navcore::Product_props props;
    if (!read_style(style, options, props, error))
        return failure(error);
    try {
        Map_renderer renderer(options.maps, props, std::filesystem::absolute(style).parent_path().string());
        if (!complete_view(renderer.maps(), options, error))
            return failure(error);
        if (!renderer.maps().covers(view_world_box(options)))
            std::fprintf(stderr,
                         "map_render: warning: the view at %.6f,%.6f 1:%.0f lies outside every map; the picture "
                         "shows only the background\n",
                         options.lat, options.lon, options.scale);
        return write_picture(renderer.draw(options), options.output);
    } catch (const Map_error& e) {
        return failure(e.message);
    }
}

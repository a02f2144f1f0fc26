#pragma once
// The command line of map_render: the maps, the style and the view.

#include <string>
#include <vector>

namespace map_render {

struct Render_options {
    std::vector<std::string> maps;
    std::string style;  // empty: default.props of the first map's application directory
    std::string output;
    bool has_center = false;
    double lat = 0;  // degrees
    double lon = 0;
    bool has_scale = false;
    double scale = 10000;  // N of the display scale 1:N
    int width = 800;
    int height = 480;
    double rotation = 0;  // degrees, clockwise
    bool perspective = false;
    double tilt = 60;  // degrees, 3D only
    bool night = false;
    double dpi = 96;
};

enum class Parse_result { run, help, usage_error };

// Fills options from argv[1..]; a usage error comes with a message that
// names the argument.
Parse_result parse_arguments(int argc, const char* const* argv, Render_options& options, std::string& error);

const char* usage_text();

// "default.props" in the folder above the map's folder (app/maps/x.ndb
// gives app/default.props).
std::string default_style_path(const std::string& map_path);

}  // namespace map_render

// map_markers SOURCE OUTPUT: writes the point marker images described in
// SOURCE (styles/markers.txt) as OUTPUT/<dpi class>/<name>.png.
// Exit status 0 written, 1 failed (the message names the file or line), 2 wrong usage.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "marker_images.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: map_markers SOURCE OUTPUT_FOLDER\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "map_markers: %s: cannot read the file\n", argv[1]);
        return 1;
    }
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<map_render::Marker_image> markers;
    std::string error;
    if (!map_render::parse_marker_source(text.str(), markers, error)) {
        std::fprintf(stderr, "map_markers: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!map_render::write_marker_images(markers, argv[2], error)) {
        std::fprintf(stderr, "map_markers: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

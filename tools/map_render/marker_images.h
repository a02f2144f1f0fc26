#pragma once
// Point marker images drawn as letters (see styles/markers.txt): each letter
// of a marker's rows is one pixel of the colour given to it by a "colour"
// line. The markers are written for every DPI class of the render manager,
// scaled up by repeating pixels.

#include <string>
#include <vector>

#include "png_file.h"

namespace map_render {

struct Marker_image {
    std::string name;
    tool_png::Rgba_picture picture;
};

// False with a message naming the line when the source is malformed (an
// unknown letter, rows of different lengths, a bad colour, a marker without rows).
bool parse_marker_source(const std::string& text, std::vector<Marker_image>& markers, std::string& error);

// Every pixel repeated factor times in both directions.
tool_png::Rgba_picture scaled_picture(const tool_png::Rgba_picture& picture, unsigned factor);

// Writes OUTPUT/<class>/<name>.png for each DPI class of the point markers.
bool write_marker_images(const std::vector<Marker_image>& markers, const std::string& output, std::string& error);

}  // namespace map_render

#pragma once
// Renders the pictures described in images.json into RGBA pixels (written
// as PNG files by tool_png::write_png).
//
// A picture: "Width" and "Height" in pixels and "Shapes" painted in order,
// each a "Rect" [x, y, w, h], a "Circle" [cx, cy, r] or a "Polygon"
// [x1, y1, x2, y2, ...] (even-odd rule) with a "Color" "#RRGGBBAA". A shape
// replaces what lies under it, weighted by how much of each pixel it covers
// (4 x 4 samples), so a transparent shape cuts a hole.

#include <json/json.h>

#include <string>

#include "png_file.h"

namespace resource_builder {

// False with a message naming what is wrong when the description is bad.
bool renderPicture(const Json::Value& description, tool_png::Rgba_picture& picture, std::string& error);

}  // namespace resource_builder

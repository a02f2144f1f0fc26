#pragma once
// Renders the pictures described in images.json into RGBA pixels and writes
// them as PNG files.
//
// A picture: "Width" and "Height" in pixels and "Shapes" painted in order,
// each a "Rect" [x, y, w, h], a "Circle" [cx, cy, r] or a "Polygon"
// [x1, y1, x2, y2, ...] (even-odd rule) with a "Color" "#RRGGBBAA". A shape
// replaces what lies under it, weighted by how much of each pixel it covers
// (4 x 4 samples), so a transparent shape cuts a hole.

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

namespace resource_builder {

struct SPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // rows of 4 x width bytes, top row first
};

// False with a message naming what is wrong when the description is bad.
bool renderPicture(const Json::Value& description, SPicture& picture, std::string& error);
// False with a message when the file cannot be written.
bool writePng(const SPicture& picture, const std::string& posixPath, std::string& error);

}  // namespace resource_builder

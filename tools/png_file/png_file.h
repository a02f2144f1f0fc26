#pragma once
// Writes 8-bit RGBA pixels as a PNG file (libpng's simplified interface).

#include <cstdint>
#include <string>
#include <vector>

namespace tool_png {

struct Rgba_picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // rows of 4 x width bytes, top row first
};

// False with a message naming the file when it cannot be written.
bool write_png(const Rgba_picture& picture, const std::string& path, std::string& error);

}  // namespace tool_png

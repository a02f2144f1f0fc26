/*
 * Read_png carries the result of read_png_rgba, which decodes a file through libpng's simplified
 * API into packed 8-bit RGBA rows, top row first. When the file cannot be opened, ok stays false
 * and width and height stay 0. pixel(x, y) indexes that buffer without bounds checks, so use it
 * only when ok is true.
 */
#pragma once
// Reads the PNG pictures and markers that map_render and map_markers write.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tool_test {

struct Read_png {
    bool ok = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return &rgba[(y * width + x) * 4]; }
};

inline Read_png read_png_rgba(const std::string& path) {
    Read_png out;
    png_image image;
    // The simplified API needs a zeroed struct with only the version set before reading begins.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    out.width = image.width;
    out.height = image.height;
    png_image_free(&image);
    return out;
}

}  // namespace tool_test

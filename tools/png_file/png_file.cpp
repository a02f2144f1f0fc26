/*
 * Encodes an Rgba_picture to a PNG file in one call to libpng's simplified interface, and on
 * failure reports libpng's message together with the path.
 */
#include "png_file.h"

#include <png.h>

#include <cstring>

namespace tool_png {

bool write_png(const Rgba_picture& picture, const std::string& path, std::string& error) {
    png_image image;
    // The simplified interface expects a zeroed png_image, whose version, size and format are then
    // set.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = picture.width;
    image.height = picture.height;
    image.format = PNG_FORMAT_RGBA;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(),
                                                 static_cast<png_int_32>(picture.width * 4), nullptr) != 0;
    if (!written)
        error = path + ": cannot write the PNG file (" + image.message + ")";
    png_image_free(&image);
    return written;
}

}  // namespace tool_png

// Marker images from PNG files.

#include "navcore_png_image.h"

#include <cstdio>
#include <cstring>

#include "navcore_exceptions.h"
#include "navcore_png_reader.h"

namespace navcore {

// Decodes the PNG bytes to RGBA with unknown-chunk logging turned on, then copies the decoded
// pixels into a new Sr_img of the decoded width and height. Any failed read throws E_libpng_error.
shared_ptr<Sr_img> read_png(const void* data, std::size_t length) {
    Png_read_options options;
    options.log_unknown_chunks = true;
    const Png_read_result png = read_png_rgba(data, length, options);
    // A refused colour type gets its own message, with the type printed in hex. Every other status
    // that is not ok carries the reader's own error text.
    if (png.status == Png_read_status::refused_colour_type) {
        char message[48];
        std::snprintf(message, sizeof message, "unsupported color type %x", png.colour_type);
        throw E_libpng_error(message);
    }
    if (png.status != Png_read_status::ok)
        throw E_libpng_error(png.error);
    shared_ptr<Sr_img> image(new Sr_img(png.width, png.height));
    // The copy length comes from the new Sr_img, so the reader's pixel buffer must hold at least
    // image->size_bytes() bytes for this width and height.
    std::memcpy(image->data(), png.pixels.get(), image->size_bytes());
    return image;
}

}  // namespace navcore

#pragma once
// Marker images from PNG files held in memory.

#include <cstddef>

#include "navcore_rgba_img.h"
#include "navcore_shared_ptr.h"

namespace navcore {

// A new image of the PNG's RGB or RGBA pixels (RGB gets alpha 255; a
// transparency chunk is ignored), straight alpha as stored, top row first.
// Throws E_libpng_error: "unsupported color type %x" for grey and palette
// images, libpng's message for truncated or corrupt data, and for images
// over 4096 pixels a side.
shared_ptr<Sr_img> read_png(const void* data, std::size_t length);

}  // namespace navcore

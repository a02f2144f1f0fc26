#pragma once
// PNG bytes written by libpng for the image tests.

#include <cstdint>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// `samples` holds the rows one after the other in the colour type's own
// layout (16-bit samples big-endian). Palette images use the palette
// {red, blue}; `transparency` (when not empty) becomes the tRNS chunk: one
// alpha per palette entry, or for RGB the transparent colour's red, green
// and blue. Empty when libpng refuses the description.
Bytes writePng(int colorType, int bitDepth, uint32_t width, uint32_t height, const Bytes& samples,
               bool interlaced = false, const Bytes& transparency = {});

}  // namespace testing_support

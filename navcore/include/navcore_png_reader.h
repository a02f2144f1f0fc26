#pragma once
// Checked PNG decoding from memory into 4-byte RGBA rows, shared by the
// platform's screen images and the engine's marker images. libpng's errors
// end the decode through its own longjmp inside plain-data code, so no C++
// object is skipped; a short read, corrupt data, an image beyond the limits
// or out of memory give a result with status `failed` and nothing leaked.
// 16-bit samples keep their high byte; interlaced images are undone.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace navcore {

struct Png_read_options {
    // Palette images are expanded to RGB; otherwise they are refused.
    bool accept_palette = false;
    // A transparency chunk becomes alpha; otherwise it is ignored and RGB
    // images are opaque.
    bool transparency_to_alpha = false;
    // Unknown chunks are logged at level warn.
    bool log_unknown_chunks = false;
    std::uint32_t max_side = 4096;
    std::uint64_t max_pixels = std::uint64_t(4096) * 4096;
};

enum class Png_read_status { ok, refused_colour_type, failed };

struct Png_free {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

struct Png_read_result {
    Png_read_status status = Png_read_status::failed;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int colour_type = -1;  // the file's, once its header was read
    // width * height pixels of bytes R, G, B, A, top row first (malloc'd).
    std::unique_ptr<std::uint8_t, Png_free> pixels;
    std::string error;  // why it failed
};

// RGB and RGBA images decode (RGB with alpha 255); grey ones and, unless
// accepted, palette ones are refused with their colour type.
Png_read_result read_png_rgba(const void* data, std::size_t size, const Png_read_options& options);

}  // namespace navcore

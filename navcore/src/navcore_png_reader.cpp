// Checked PNG decoding from memory.

#include "navcore_png_reader.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "navcore_log.h"

namespace navcore {

namespace {

// State of one decode. Plain data only: libpng reports errors by longjmp out
// of its calls, which would skip the destructor of any C++ object on the way,
// so everything that must be released lives here and is freed by hand.
struct Png_decode {
    const std::uint8_t* data;
    std::size_t size;
    // Bytes consumed so far; it never exceeds size.
    std::size_t position;
    const Png_read_options* options;
    std::uint8_t* pixels;  // malloc'd, handed to the result on success
    png_bytep* rows;       // malloc'd, always freed
    std::uint32_t width;
    std::uint32_t height;
    // Stays -1 until the header is read, and is passed to the result as -1 if decoding stops
    // before that.
    int colour_type;
    // Set only for a refused colour type, which the caller reports apart from other failures.
    bool refused;
    // Message from libpng or from fail, copied here before the long jump.
    char error[160];
};

void read_from_memory(png_structp png, png_bytep out, png_size_t count) {
    auto* d = static_cast<Png_decode*>(png_get_io_ptr(png));
    // Comparing count against the bytes left keeps position at or below size, so the subtraction
    // cannot wrap.
    if (count > d->size - d->position)
        png_error(png, "data ends before the image does");
    std::memcpy(out, d->data + d->position, count);
    d->position += count;
}

void on_png_error(png_structp png, png_const_charp message) {
    auto* d = static_cast<Png_decode*>(png_get_error_ptr(png));
    std::snprintf(d->error, sizeof d->error, "%s", message ? message : "libpng error");
    // The error handler must not return to libpng; it jumps back to the setjmp in decode_rgba.
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

int on_unknown_chunk(png_structp png, png_unknown_chunkp) {
    const auto* d = static_cast<const Png_decode*>(png_get_user_chunk_ptr(png));
    if (d->options->log_unknown_chunks)
        se_log_warn("read_png(): unknown chunk png_read_chunk_callback() called");
    // Zero tells libpng that the callback did not handle the chunk.
    return 0;
}

void fail(png_structp png, Png_decode* d, const char* why) {
    std::snprintf(d->error, sizeof d->error, "%s", why);
    png_longjmp(png, 1);
}

bool colour_type_accepted(int colour_type, const Png_read_options& options) {
    return colour_type == PNG_COLOR_TYPE_RGB || colour_type == PNG_COLOR_TYPE_RGB_ALPHA ||
           (colour_type == PNG_COLOR_TYPE_PALETTE && options.accept_palette);
}

bool size_allowed(std::uint32_t width, std::uint32_t height, const Png_read_options& options) {
    // The product is taken in 64 bits so two large sides cannot wrap to a small count; e.g. 4096
    // by 4096 gives 16,777,216 pixels, which is then checked against max_pixels.
    return width > 0 && height > 0 && width <= options.max_side && height <= options.max_side &&
           std::uint64_t(width) * height <= options.max_pixels;
}

// The decode proper; its only locals are plain pointers and integers.
// False with d->error set on refusal or corrupt data.
bool decode_rgba(png_structp png, png_infop info, Png_decode* d) {
    // Nonzero when a later libpng error or fail jumps back here; whatever pixels and rows are
    // already stored in d are freed by read_png_rgba.
    if (setjmp(png_jmpbuf(png)))
        return false;
    const Png_read_options& options = *d->options;
    png_set_read_fn(png, d, read_from_memory);
    png_set_read_user_chunk_fn(png, d, on_unknown_chunk);
    png_set_user_limits(png, options.max_side, options.max_side);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    d->colour_type = png_get_color_type(png, info);
    if (!colour_type_accepted(d->colour_type, options)) {
        d->refused = true;
        fail(png, d, "colour type refused");
    }
    if (!size_allowed(width, height, options))
        fail(png, d, "image size beyond the limits");

    const bool transparency = options.transparency_to_alpha && png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Palette indices, and tRNS transparency when it is asked for, are expanded to full channels.
    if (d->colour_type == PNG_COLOR_TYPE_PALETTE || transparency)
        png_set_expand(png);
    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    png_set_packing(png);
    // Without an alpha channel, an opaque 0xFF byte is appended to each pixel, so every accepted
    // format ends at four bytes per pixel.
    if (d->colour_type != PNG_COLOR_TYPE_RGB_ALPHA && !transparency)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Confirms the transforms really gave four bytes per pixel, e.g. 400 bytes for a row 100
    // pixels wide.
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        fail(png, d, "unexpected row size");

    d->width = width;
    d->height = height;
    d->pixels = static_cast<std::uint8_t*>(std::malloc(std::size_t(width) * height * 4));
    d->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!d->pixels || !d->rows)
        fail(png, d, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        d->rows[y] = d->pixels + std::size_t(y) * width * 4;
    png_read_image(png, d->rows);
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

Png_read_result read_png_rgba(const void* data, std::size_t size, const Png_read_options& options) {
    Png_read_result result;
    // A null data pointer gets size 0, so the first read fails instead of touching memory.
    Png_decode d{static_cast<const std::uint8_t*>(data), data ? size : 0, 0, &options, nullptr, nullptr, 0, 0, -1,
                 false, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_png_error, on_png_warning);
    if (!png) {
        result.error = "png_create_read_struct() failed";
        return result;
    }
    png_infop info = png_create_info_struct(png);
    const bool ok = info && decode_rgba(png, info, &d);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    // rows is freed in every case; pixels is freed only on failure, since on success its ownership
    // passes to the result.
    std::free(d.rows);
    result.colour_type = d.colour_type;
    if (!ok) {
        std::free(d.pixels);
        result.status = d.refused ? Png_read_status::refused_colour_type : Png_read_status::failed;
        // Without an info struct, decoding never ran and d.error is empty, so the fixed message is
        // used instead.
        result.error = info ? d.error : "png_create_info_struct() failed";
        return result;
    }
    result.status = Png_read_status::ok;
    result.width = d.width;
    result.height = d.height;
    result.pixels.reset(d.pixels);
    return result;
}

}  // namespace navcore

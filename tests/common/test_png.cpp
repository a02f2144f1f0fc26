/*
 * Builds PNG bytes in memory with libpng. A write callback appends each piece libpng emits to the
 * output vector, and the header comes from the arguments. A two-entry palette and a tRNS chunk are
 * added when the colour type and transparency call for them. Rows are handed over as pointers into
 * samples. A libpng error raised after setjmp jumps back into writePng, which frees its structures
 * and returns empty bytes.
 */
#include "test_png.h"

#include <png.h>

namespace testing_support {

namespace {

void appendToBytes(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + size);
}

}  // namespace

Bytes writePng(int colorType, int bitDepth, uint32_t width, uint32_t height, const Bytes& samples, bool interlaced,
               const Bytes& transparency)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The jump target is set before any libpng call that can fail, since the default error handler
    // longjmps here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendToBytes, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color palette[2] = {{255, 0, 0}, {0, 0, 255}};
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_PLTE(png, info, palette, 2);
    png_color_16 transparentColour{};
    if (!transparency.empty() && colorType == PNG_COLOR_TYPE_RGB && transparency.size() == 3) {
        transparentColour.red = transparency[0];
        transparentColour.green = transparency[1];
        transparentColour.blue = transparency[2];
        png_set_tRNS(png, info, nullptr, 0, &transparentColour);
    } else if (!transparency.empty()) {
        png_set_tRNS(png, info, transparency.data(), int(transparency.size()), nullptr);
    }
    png_write_info(png, info);
    if (interlaced)
        png_set_interlace_handling(png);
    // Row length comes from the sample count, e.g. 12 bytes over height 3 gives 4 bytes per row.
    const std::size_t rowBytes = samples.size() / height;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < height; ++y)
        rows.push_back(const_cast<png_bytep>(samples.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace testing_support

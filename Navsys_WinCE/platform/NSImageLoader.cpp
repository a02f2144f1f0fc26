#include "NSImageLoader.h"

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "navcore_log.h"
#include "wince/wince_file.h"

#include <png.h>
#include <utf8.h>

#include <csetjmp>
#include <cstring>
#include <string>
#include <vector>

namespace navsys {
namespace {

// A PNG file larger than this cannot hold an image within the pixel limits
// at any sane compression; it is not read at all.
constexpr uint64_t maxFileSize = uint64_t(256) << 20;

// State of one decode. Plain data only: libpng reports errors by longjmp out
// of its calls, which would skip the destructor of any C++ object on the way,
// so everything that must be released lives here and is freed by hand.
struct PngDecode {
    const uint8_t* data;
    std::size_t size;
    std::size_t position;
    uint8_t* pixels;       // malloc'd, handed to the image on success
    png_bytep* rows;       // malloc'd, always freed
    uint32_t width;
    uint32_t height;
    char error[160];
};

void readFromMemory(png_structp png, png_bytep out, png_size_t count) {
    auto* d = static_cast<PngDecode*>(png_get_io_ptr(png));
    if (count > d->size - d->position)
        png_error(png, "data ends before the image does");
    std::memcpy(out, d->data + d->position, count);
    d->position += count;
}

void onPngError(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecode*>(png_get_error_ptr(png));
    std::snprintf(d->error, sizeof d->error, "%s", message ? message : "libpng error");
    png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

int ignoreUserChunk(png_structp, png_unknown_chunkp) { return 0; }

void fail(png_structp png, PngDecode* d, const char* why) {
    std::snprintf(d->error, sizeof d->error, "%s", why);
    png_longjmp(png, 1);
}

// The decode proper; its only locals are plain pointers and integers. RGB and
// RGBA images of 8 or 16 bits per sample become 4 bytes per pixel (16-bit
// samples keep their high byte, RGB gets alpha 255); any other colour type is
// refused. False with d->error set on refusal or corrupt data.
bool decodeRgba(png_structp png, png_infop info, PngDecode* d) {
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, d, readFromMemory);
    png_set_read_user_chunk_fn(png, nullptr, ignoreUserChunk);
    png_set_user_limits(png, CScreenImage::maxSide, CScreenImage::maxSide);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    if (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA)
        fail(png, d, "colour type is neither RGB nor RGBA");
    if (!CScreenImage::sizeAllowed(width, height))
        fail(png, d, "image size beyond the limits");

    if (png_get_bit_depth(png, info) == 16)
        png_set_strip_16(png);
    png_set_packing(png);
    if (colorType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(width) * 4)
        fail(png, d, "unexpected row size");

    d->width = width;
    d->height = height;
    d->pixels = static_cast<uint8_t*>(std::malloc(std::size_t(width) * height * 4));
    d->rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (!d->pixels || !d->rows)
        fail(png, d, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y)
        d->rows[y] = d->pixels + std::size_t(y) * width * 4;
    png_read_image(png, d->rows);
    png_read_end(png, nullptr);
    return true;
}

// Decoded pixels (malloc'd) or null; never reads past size bytes.
uint8_t* decodePng(const uint8_t* data, std::size_t size, uint32_t* width, uint32_t* height) {
    PngDecode d{data, size, 0, nullptr, nullptr, 0, 0, {0}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, onPngError, onPngWarning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    const bool ok = info && decodeRgba(png, info, &d);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(d.rows);
    if (!ok) {
        std::free(d.pixels);
        se_log_warn("CScreenImage::loadMemory(): PNG not loaded: %s", d.error);
        return nullptr;
    }
    *width = d.width;
    *height = d.height;
    return d.pixels;
}

// UTF-16 form of a path; false when it is not valid text.
bool widePath(const CFilePath& path, std::u16string* out) {
    const std::string text = path.c_str();
    if (!utf8::is_valid(text.begin(), text.end()))
        return false;
    *out = utf8::utf8to16(text);
    return true;
}

bool readWholeFile(const std::u16string& path, std::vector<uint8_t>* content) {
    const wince::File file = wince::create_file(path.c_str(), wince::access_read,
                                                 wince::Creation::open_existing, wince::attribute_normal);
    if (file == wince::invalid_file)
        return false;
    uint64_t size = 0;
    std::size_t done = 0;
    bool ok = wince::file_size(file, size) && size <= maxFileSize;
    if (ok) {
        content->resize(static_cast<std::size_t>(size));
        ok = wince::read_file_at(file, content->data(), content->size(), 0, done) && done == content->size();
    }
    wince::close_file(file);
    return ok;
}

}  // namespace

bool CScreenImage::sizeAllowed(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
           uint64_t(width) * height <= maxPixels;
}

bool CScreenImage::create(uint32_t width, uint32_t height) {
    clear();
    if (!sizeAllowed(width, height))
        return false;
    auto* pixels = static_cast<uint8_t*>(std::malloc(std::size_t(width) * height * 4));
    if (!pixels)
        return false;
    adopt(pixels, width, height);
    return true;
}

void CScreenImage::clear() {
    m_pixels.reset();
    m_width = 0;
    m_height = 0;
}

void CScreenImage::adopt(uint8_t* pixels, uint32_t width, uint32_t height) {
    m_pixels.reset(pixels);
    m_width = pixels ? width : 0;
    m_height = pixels ? height : 0;
}

void CScreenImage::loadFile(const char* path, int kind) {
    if (kind != kindPng || !path)
        return;
    CFilePath absolute(path);
    CFileSystem::MakeAbsolute(absolute);
    std::u16string wide;
    if (!CFileSystem::Exists(absolute) || !widePath(absolute, &wide))
        return;
    std::vector<uint8_t> content;
    if (readWholeFile(wide, &content))
        loadMemory(content.data(), content.size(), kindPng);
}

void CScreenImage::loadMemory(const void* data, std::size_t size, int kind) {
    if (!data)
        return;
    if (kind == kindPng) {
        clear();
        uint32_t width = 0, height = 0;
        if (uint8_t* pixels = decodePng(static_cast<const uint8_t*>(data), size, &width, &height))
            adopt(pixels, width, height);
    } else if (kind == kindRaw) {
        const auto* desc = static_cast<const SRawImageDesc*>(data);
        clear();
        if (!desc->pixels || desc->width <= 0 || desc->height <= 0)
            return;
        if (create(uint32_t(desc->width), uint32_t(desc->height)))
            std::memcpy(bits(), desc->pixels, byteSize());
    }
}

}  // namespace navsys

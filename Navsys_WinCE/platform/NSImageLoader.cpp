/*
 * Loads a CScreenImage from a PNG file, from PNG bytes in memory or from a raw pixel description,
 * always ending as RGBA rows of 4 x width bytes. loadFile makes the path absolute, converts it to
 * UTF-16, reads the whole file through the wince layer and passes the bytes to loadMemory.
 * loadMemory either decodes PNG through navcore or copies raw rows into a block allocated by
 * create. Each image owns one malloc'd block that clear and adopt swap out, so width, height and
 * the pixel pointer always change together.
 */
#include "NSImageLoader.h"

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "navcore_log.h"
#include "navcore_png_reader.h"
#include "wince/wince_file.h"

#include <utf8.h>

#include <cstring>
#include <string>
#include <vector>

namespace navsys {
namespace {

// A PNG file larger than this cannot hold an image within the pixel limits
// at any sane compression; it is not read at all.
constexpr uint64_t maxFileSize = uint64_t(256) << 20;

// Decoded pixels (malloc'd) or null; never reads past size bytes. Palette
// images and transparency chunks become RGBA.
uint8_t* decodePng(const uint8_t* data, std::size_t size, uint32_t* width, uint32_t* height) {
    // The options let the decoder refuse an oversized image from its header, before it allocates
    // any pixels.
    navcore::Png_read_options options;
    options.accept_palette = true;
    options.transparency_to_alpha = true;
    options.max_side = CScreenImage::maxSide;
    options.max_pixels = CScreenImage::maxPixels;
    navcore::Png_read_result png = navcore::read_png_rgba(data, size, options);
    if (png.status != navcore::Png_read_status::ok) {
        // A refused colour type gets its own text; every other failure logs the decoder's message.
        se_log_warn("CScreenImage::loadMemory(): PNG not loaded: %s",
                    png.status == navcore::Png_read_status::refused_colour_type
                        ? "colour type is neither RGB, RGBA nor palette"
                        : png.error.c_str());
        return nullptr;
    }
    *width = png.width;
    *height = png.height;
    // The decoder gives up its block here, and adopt in the caller becomes its owner.
    return png.pixels.release();
}

// UTF-16 form of a path; false when it is not valid text.
bool widePath(const CFilePath& path, std::u16string* out) {
    const std::string text = path.c_str();
    // Bytes that are not valid UTF-8 stop the load instead of producing a wrong UTF-16 path.
    if (!utf8::is_valid(text.begin(), text.end()))
        return false;
    *out = utf8::utf8to16(text);
    return true;
}

// Reads a whole file into content. It returns false when the file cannot be opened, its size is
// unknown or above maxFileSize, or fewer bytes arrive than the size.
bool readWholeFile(const std::u16string& path, std::vector<uint8_t>* content) {
    const wince::File file = wince::create_file(path.c_str(), wince::access_read,
                                                 wince::Creation::open_existing, wince::attribute_normal);
    if (file == wince::invalid_file)
        return false;
    uint64_t size = 0;
    std::size_t done = 0;
    // The size is checked before the resize, so a huge file never causes a huge allocation.
    bool ok = wince::file_size(file, size) && size <= maxFileSize;
    if (ok) {
        content->resize(static_cast<std::size_t>(size));
        ok = wince::read_file_at(file, content->data(), content->size(), 0, done) && done == content->size();
    }
    // Reached on every path after a successful open, so the handle is closed whether or not the
    // read worked.
    wince::close_file(file);
    return ok;
}

}  // namespace

bool CScreenImage::sizeAllowed(uint32_t width, uint32_t height) {
    // The 64-bit product cannot overflow. For example 16384 x 2048 is exactly 2^25 and is allowed,
    // while 16384 x 2049 is refused.
    return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
           uint64_t(width) * height <= maxPixels;
}

bool CScreenImage::create(uint32_t width, uint32_t height) {
    // Clearing first means a refused size or a failed malloc leaves the image empty.
    clear();
    if (!sizeAllowed(width, height))
        return false;
    // The limits keep this below 2^25 x 4 bytes (128 MiB), so the size_t product cannot overflow.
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
    // A null block yields 0 x 0, which keeps the rule that an empty image has no size.
    m_width = pixels ? width : 0;
    m_height = pixels ? height : 0;
}

void CScreenImage::loadFile(const char* path, int kind) {
    // Other kinds, or a null path, return before anything is touched.
    if (kind != kindPng || !path)
        return;
    CFilePath absolute(path);
    CFileSystem::MakeAbsolute(absolute);
    std::u16string wide;
    // A missing file or a path that is not valid text returns without touching the current pixels.
    if (!CFileSystem::Exists(absolute) || !widePath(absolute, &wide))
        return;
    std::vector<uint8_t> content;
    if (readWholeFile(wide, &content))
        loadMemory(content.data(), content.size(), kindPng);
}

void CScreenImage::loadMemory(const void* data, std::size_t size, int kind) {
    // With null data nothing changes, for either kind.
    if (!data)
        return;
    if (kind == kindPng) {
        clear();
        uint32_t width = 0, height = 0;
        // On a decode failure the image stays empty from the clear above.
        if (uint8_t* pixels = decodePng(static_cast<const uint8_t*>(data), size, &width, &height))
            adopt(pixels, width, height);
    } else if (kind == kindRaw) {
        const auto* desc = static_cast<const SRawImageDesc*>(data);
        clear();
        // The signed sizes are checked before the casts, so a negative width cannot wrap to a
        // large unsigned value.
        if (!desc->pixels || desc->width <= 0 || desc->height <= 0)
            return;
        // The source must hold width x height x 4 bytes, because byteSize is computed from those
        // same values.
        if (create(uint32_t(desc->width), uint32_t(desc->height)))
            std::memcpy(bits(), desc->pixels, byteSize());
    }
}

}  // namespace navsys

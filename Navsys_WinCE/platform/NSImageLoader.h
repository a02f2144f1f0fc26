#pragma once
// Screen images filled from PNG files, PNG data in memory or raw pixel rows.
//
// CScreenImage holds 32-bit pixels in the byte order red, green, blue, alpha,
// rows of 4 x width bytes, top row first. It is either empty (width and
// height 0, no pixels) or holds width x height pixels; every failed load
// leaves it empty. Not thread-safe: one owner fills and reads it.
//
// Limits: a side of at most maxSide pixels and at most maxPixels pixels in
// all; larger images are refused (empty), so no size computation overflows
// and a hostile file cannot make us allocate without bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace navsys {

// Kind 2 description: rows of 4 x width bytes in the image's byte order.
struct SRawImageDesc {
    int32_t width;
    int32_t height;
    int32_t bitsPerPixel;   // not used: every row is 4 x width bytes
    const uint8_t* pixels;
};

class CScreenImage {
public:
    static constexpr int kindPng = 1;
    static constexpr int kindRaw = 2;
    static constexpr uint32_t maxSide = 16384;
    static constexpr uint64_t maxPixels = uint64_t(1) << 25;

    CScreenImage() = default;
    CScreenImage(const CScreenImage&) = delete;
    CScreenImage& operator=(const CScreenImage&) = delete;
    CScreenImage(CScreenImage&&) = default;
    CScreenImage& operator=(CScreenImage&&) = default;
    ~CScreenImage() = default;

    // Fills the image from a file in the system's path form (relative paths
    // are taken against the application directory). Only kind 1 is read from
    // files; other kinds change nothing.
    void loadFile(const char* path, int kind);
    // Fills the image from PNG data (kind 1: `size` bytes at `data`) or from
    // a raw description (kind 2: `data` points to an SRawImageDesc).
    void loadMemory(const void* data, std::size_t size, int kind);

    // Allocates width x height pixels (contents undefined); false (and empty)
    // when a size is 0 or beyond the limits.
    bool create(uint32_t width, uint32_t height);
    void clear();

    uint32_t width() const { return m_width; }
    uint32_t height() const { return m_height; }
    bool isEmpty() const { return !m_pixels; }
    uint8_t* bits() { return m_pixels.get(); }
    const uint8_t* bits() const { return m_pixels.get(); }
    std::size_t byteSize() const { return std::size_t(m_width) * m_height * 4; }

    // Takes a malloc'd block of width x height pixels.
    void adopt(uint8_t* pixels, uint32_t width, uint32_t height);

    static bool sizeAllowed(uint32_t width, uint32_t height);

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const { std::free(p); }
    };

    std::unique_ptr<uint8_t, FreeDeleter> m_pixels;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
};

}  // namespace navsys

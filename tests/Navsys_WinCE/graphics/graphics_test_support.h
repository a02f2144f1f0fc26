#pragma once
// Pixel buffers with a drawing context over them, for the graphics tests.

#include "NSAggGraphContexts.h"
#include "NSGraphLayers.h"

#include <cstdint>
#include <vector>

namespace graphics_test {

inline uint16_t rgb565(unsigned r, unsigned g, unsigned b)
{
    return uint16_t(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// An RGB565 buffer of width x height pixels (rows of width x 2 bytes) and
// its context.
struct SScreen565 {
    int width;
    int height;
    std::vector<uint16_t> pixels;
    navsys::TRefPtr<navsys::CAggGraphContextRGB565> context;

    SScreen565(int w, int h, uint16_t background = 0)
        : width(w), height(h), pixels(std::size_t(w) * h, background)
    {
        context.assign(new navsys::CAggGraphContextRGB565(reinterpret_cast<uint8_t*>(pixels.data()), w, h, w * 2));
    }
    uint16_t at(int x, int y) const { return pixels[std::size_t(y) * width + x]; }
    int countNot(uint16_t background) const
    {
        int n = 0;
        for (uint16_t p : pixels)
            n += p != background;
        return n;
    }
};

// The four bytes of a pixel of a layer's RGBA memory.
inline std::vector<uint8_t> rgbaAt(const navsys::SGraphBuffer& b, int x, int y)
{
    const uint8_t* p = b.bits + std::size_t(y) * b.stride + std::size_t(x) * 4;
    return std::vector<uint8_t>(p, p + 4);
}

inline uint16_t pixel565(const navsys::SGraphBuffer& b, int x, int y)
{
    return reinterpret_cast<const uint16_t*>(b.bits + std::size_t(y) * b.stride)[x];
}

}  // namespace graphics_test

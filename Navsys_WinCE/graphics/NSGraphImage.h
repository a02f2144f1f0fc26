#pragma once
// Images of the AGG drawing contexts: 32-bit pixels in the byte order red,
// green, blue, alpha (straight alpha), rows top to bottom, no padding.
//
// CAGG2GraphImage is the image a drawing context can read: its size, stride
// and pixels, bracketed by prepareDraw and releaseBits. CGraphImage_WinCE_GDI_AGG
// keeps its pixels in a CScreenImage, so PNG and raw loading share the
// platform loader's decoding and its size limits.
//
// State: empty (0 x 0, no pixels) from construction until create or a load
// succeeds; the pixels do not change after loading, so any thread may draw
// an image once it is loaded.

#include "NSGraphContext.h"
#include "NSImageLoader.h"

#include <cstdint>

namespace navsys {

class CAGG2GraphImage : public CGraphImage {
public:
    CAGG2GraphImage() = default;
    ~CAGG2GraphImage() override = default;

    int getWidth() const override { return m_width; }
    int getHeight() const override { return m_height; }
    TPoint<float> getSize() const override { return TPoint<float>(float(m_width), float(m_height)); }
    int getStride() const { return m_stride; }

    // The first pixel; null for an empty image.
    virtual uint8_t* getBits() = 0;
    // Ends an access to the pixels.
    virtual void releaseBits() = 0;
    // Called before a context reads the pixels; nothing to prepare here.
    virtual void prepareDraw(bool rotated, const TPoint<float>& position, int reserved);
    // Gives the image width x height pixels of undefined content; false (and
    // empty) for a size beyond the loader's limits.
    virtual bool create(int width, int height) = 0;

protected:
    void setLayout(int width, int height)
    {
        m_width = width;
        m_height = height;
        m_stride = width * 4;
    }

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
};

}  // namespace navsys

class CGraphImage_WinCE_GDI_AGG : public navsys::CAGG2GraphImage {
public:
    CGraphImage_WinCE_GDI_AGG() = default;
    ~CGraphImage_WinCE_GDI_AGG() override = default;

    uint8_t* getBits() override { return m_pixels.bits(); }
    void releaseBits() override {}
    bool create(int width, int height) override;

    // Fills the image from a file (type 1, PNG, only) or from memory (type 1,
    // PNG bytes; type 2, an SRawImageDesc); a failed load leaves it empty.
    void loadFile(const char* path, int type);
    void loadMemory(const void* data, unsigned byteCount, int type);

private:
    void takeLayout();

    navsys::CScreenImage m_pixels;
};

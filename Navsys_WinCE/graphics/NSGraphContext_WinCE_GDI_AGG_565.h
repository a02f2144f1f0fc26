#pragma once
// CGraphContext_WinCE_GDI_AGG_565: the screen surface, the back buffer of the
// one window. A top-down 16-bit DIB section (masks 0xF800, 0x07E0, 0x001F)
// selected into a memory device context, drawn directly by the RGB565
// context; the main drawing thread copies its dirty rectangles from the
// memory context to the window.
//
// States: constructed (no buffer, draws nothing) -> init (surface built;
// a portrait size shows a landscape user space, the rotated mode) ->
// resize (surface rebuilt) -> destroyed (DIB section and memory context
// deleted). When the DIB section cannot be made the context stays on a
// zero-sized buffer and draws nothing. Used only under the main drawing
// thread's UI lock.
//
// The screen alone makes layers and images.

#include "NSAggGraphContexts.h"

#include "wince/wince_gdi.h"

namespace navsys {

class CGraphContext_WinCE_GDI_AGG_565 : public CAggGraphContextRGB565 {
public:
    CGraphContext_WinCE_GDI_AGG_565();
    ~CGraphContext_WinCE_GDI_AGG_565() override;

    // Builds the surface of (trunc width) x (trunc height) pixels compatible
    // with the window's device context.
    void init(wince::Dc windowDc, float width, float height);
    // Drops the surface and builds it anew.
    void resize(wince::Dc windowDc, float width, float height);

    // The memory device context that holds the back buffer.
    wince::Dc memoryDc() const { return m_memoryDc; }
    const wince::Dib_section& dibSection() const { return m_dibSection; }
    void setScreenFlag(bool flag) { m_screenFlag = flag; }

    // Scales the source part of an opaque layer onto the destination of the
    // back buffer, ignoring the clip.
    void stretchBlt(TRefPtr<CGraphLayer> layer, const TRect& destination, const TRect& source) override;
    bool queryFlag() const override { return m_screenFlag; }
    // Opaque: the screen's pixel size whatever the size asked; transparent:
    // the size in units rounded to pixels.
    TRefPtr<CGraphLayer> createLayer(const TPoint<float>& size, bool transparent) override;
    TRefPtr<CGraphImage> createImage(const void* data, unsigned byteCount, int type) override;
    TRefPtr<CGraphImage> loadImage(const CFilePath& path, int type) override;

private:
    void release();

    wince::Dc m_memoryDc = nullptr;
    wince::Bitmap* m_dib = nullptr;
    uint8_t* m_bits = nullptr;
    wince::Dib_section m_dibSection{};
    bool m_screenFlag = false;
};

}  // namespace navsys

#pragma once
// The off-screen layers the screen context makes:
// - CGraphLayer_WinCE_GDI_AGG_565: opaque, the screen's pixel size and format
//   (RGB565, stride width x 2 rounded up to a multiple of 4). One context,
//   made on first request, serves it for its whole life and keeps its state.
// - CGraphLayer_WinCE_GDI_AGG_Transparent: RGBA with straight alpha, any
//   size, stride width x 4. Every request for its context makes a new one
//   and erases the layer.
// A layer's context is never rotated, whatever the screen's mode.
//
// Pixel memory comes from the graphics back-end's mapped-memory pool, not
// the heap, and goes back there with the layer. A layer whose memory cannot
// be had is 0 x 0 and draws nothing. A layer is used by one thread at a time;
// the pool is locked, so layers of different threads come and go freely.

#include "NSGraphContext.h"

#include <cstdint>

namespace navsys {

class CAggGraphContextRGB565;

// What both layer kinds keep: their pixels and the screen's resolution and
// orientation codes at their creation.
class CAggGraphLayer : public CGraphLayer {
public:
    ~CAggGraphLayer() override;
    CAggGraphLayer(const CAggGraphLayer&) = delete;
    CAggGraphLayer& operator=(const CAggGraphLayer&) = delete;
    CAggGraphLayer(CAggGraphLayer&&) = delete;
    CAggGraphLayer& operator=(CAggGraphLayer&&) = delete;

    void getBuffer(SGraphBuffer& buffer) const override;

protected:
    struct SSetup {
        int width;
        int height;
        int stride;
        float dpiX;
        float dpiY;
        int deviceOrientation;
        int userOrientation;
    };
    explicit CAggGraphLayer(const SSetup& setup);

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    uint8_t* m_bits = nullptr;
    float m_dpiX = 72;
    float m_dpiY = 72;
    int32_t m_deviceOrientation = 0;
    int32_t m_userOrientation = 0;

    friend class CGraphContext_WinCE_GDI_AGG_565;
};

class CGraphLayer_WinCE_GDI_AGG_565 : public CAggGraphLayer {
public:
    explicit CGraphLayer_WinCE_GDI_AGG_565(const SSetup& setup);
    // Detaches the cached context first: whoever still holds it draws
    // nothing rather than into freed memory.
    ~CGraphLayer_WinCE_GDI_AGG_565() override;

    TRefPtr<CGraphContext> getContext() override;

private:
    TRefPtr<CAggGraphContextRGB565> m_context;
};

class CGraphLayer_WinCE_GDI_AGG_Transparent : public CAggGraphLayer {
public:
    explicit CGraphLayer_WinCE_GDI_AGG_Transparent(const SSetup& setup);
    ~CGraphLayer_WinCE_GDI_AGG_Transparent() override;

    TRefPtr<CGraphContext> getContext() override;
};

}  // namespace navsys

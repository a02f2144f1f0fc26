#pragma once
// The two drawing contexts over caller memory:
// - CAggGraphContextRGB565: RGB565 pixels; the context of every opaque layer
//   and the base of the screen surface. It copies opaque layers and blends
//   transparent ones onto itself, and makes nothing (no layers, images).
// - CTransparentLayerGraphContext: RGBA pixels with straight alpha, the
//   context of a transparent layer. It holds its layer, so the pixels it
//   draws into live as long as it does; it composes no layers and makes
//   nothing.
// Operations a kind does not support do nothing or answer a null reference.

#include "NSAGG2GraphContext.h"

namespace navsys {

class CAggGraphContextRGB565 : public TAGG2GraphContext<SPixelRGB565> {
public:
    CAggGraphContextRGB565(uint8_t* bits, int width, int height, int stride);
    ~CAggGraphContextRGB565() override = default;

    // The device orientation of the screen and of opaque layers.
    static constexpr int deviceOrientation = 3;

    int getOrientation() const override { return deviceOrientation; }
    void stretchBlt(TRefPtr<CGraphLayer> layer, const TRect& destination, const TRect& source) override;
    // Only an opaque layer is copied.
    void copyLayer(TRefPtr<CGraphLayer> layer, const TPoint<float>& destination, const TRect& source) override;
    bool queryFlag() const override { return false; }
    TRefPtr<CGraphLayer> createLayer(const TPoint<float>& size, bool transparent) override;
    // Only a transparent layer is blended.
    void blendLayer(TRefPtr<CGraphLayer> layer, const TPoint<float>& destination, const TRect& source) override;
    TRefPtr<CGraphImage> createImage(const void* data, unsigned byteCount, int type) override;
    TRefPtr<CGraphImage> loadImage(const CFilePath& path, int type) override;
};

class CTransparentLayerGraphContext : public TAGG2GraphContext<SPixelRGBA> {
public:
    CTransparentLayerGraphContext(TRefPtr<CGraphLayer> layer, int deviceOrientation);
    ~CTransparentLayerGraphContext() override = default;

    int getOrientation() const override { return m_deviceOrientation; }
    void stretchBlt(TRefPtr<CGraphLayer>, const TRect&, const TRect&) override {}
    void copyLayer(TRefPtr<CGraphLayer>, const TPoint<float>&, const TRect&) override {}
    bool queryFlag() const override { return false; }
    TRefPtr<CGraphLayer> createLayer(const TPoint<float>&, bool) override { return TRefPtr<CGraphLayer>(); }
    void blendLayer(TRefPtr<CGraphLayer>, const TPoint<float>&, const TRect&) override {}
    TRefPtr<CGraphImage> createImage(const void*, unsigned, int) override { return TRefPtr<CGraphImage>(); }
    TRefPtr<CGraphImage> loadImage(const CFilePath&, int) override { return TRefPtr<CGraphImage>(); }

private:
    TRefPtr<CGraphLayer> m_layer;
    int32_t m_deviceOrientation;
};

}  // namespace navsys

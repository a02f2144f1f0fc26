/*
 * Builds the two concrete contexts on TAGG2GraphContext. The RGB565 context keeps the inherited
 * drawing and composes layers only after checking their type. Each check makes sure the buffer's
 * pixel layout matches what copyLayerPixels or blendLayerPixels reads. The transparent-layer
 * context takes its pixels from the layer it holds. Layer and image creation answer null here.
 */
#include "NSAggGraphContexts.h"

#include "NSGraphLayers.h"

namespace navsys {

CAggGraphContextRGB565::CAggGraphContextRGB565(uint8_t* bits, int width, int height, int stride)
    : TAGG2GraphContext<SPixelRGB565>(bits, width, height, stride)
{
}

void CAggGraphContextRGB565::stretchBlt(TRefPtr<CGraphLayer>, const TRect&, const TRect&) {}

void CAggGraphContextRGB565::copyLayer(TRefPtr<CGraphLayer> layer, const TPoint<float>& destination,
                                       const TRect& source)
{
    // Read as 16-bit pixels: any other layer would be misread.
    if (!dynamic_cast<CGraphLayer_WinCE_GDI_AGG_565*>(layer.get()))
        return;
    // getBuffer fills the description; copyLayerPixels skips a buffer without bits.
    SGraphBuffer buffer;
    layer->getBuffer(buffer);
    copyLayerPixels(buffer, destination, source);
}

TRefPtr<CGraphLayer> CAggGraphContextRGB565::createLayer(const TPoint<float>&, bool)
{
    return TRefPtr<CGraphLayer>();
}

void CAggGraphContextRGB565::blendLayer(TRefPtr<CGraphLayer> layer, const TPoint<float>& destination,
                                        const TRect& source)
{
    // Read as 32-bit pixels: an opaque layer's rows are too short for that.
    if (!dynamic_cast<CGraphLayer_WinCE_GDI_AGG_Transparent*>(layer.get()))
        return;
    SGraphBuffer buffer;
    layer->getBuffer(buffer);
    blendLayerPixels(buffer, destination, source);
}

TRefPtr<CGraphImage> CAggGraphContextRGB565::createImage(const void*, unsigned, int)
{
    return TRefPtr<CGraphImage>();
}

TRefPtr<CGraphImage> CAggGraphContextRGB565::loadImage(const CFilePath&, int)
{
    return TRefPtr<CGraphImage>();
}

// The base is built with null bits, so nothing is attached until the layer's buffer is read. The
// layer is dereferenced without a check, so it must not be null. No resolution is set, so one unit
// is one pixel until the caller sets one.
CTransparentLayerGraphContext::CTransparentLayerGraphContext(TRefPtr<CGraphLayer> layer, int deviceOrientation)
    : TAGG2GraphContext<SPixelRGBA>(nullptr, 0, 0, 0), m_layer(std::move(layer)), m_deviceOrientation(deviceOrientation)
{
    SGraphBuffer buffer;
    m_layer->getBuffer(buffer);
    attach(buffer.bits, buffer.width, buffer.height, buffer.stride);
}

}  // namespace navsys

#pragma once
// TAGG2GraphContext: the drawing interface over a pixel buffer it does not
// own, drawn with AGG. Two instances: RGB565 (the screen and opaque layers)
// and RGBA with straight alpha (transparent layers).
//
// State: clip, anti-aliasing, line width (stored in pixels), colours, the
// current path and the text position, all kept from call to call; the
// viewport maps user units to pixels and may turn the surface by 90 degrees
// (rotated mode). Until a resolution is set one unit is one pixel; a
// zero-sized buffer keeps one unit per pixel and draws nothing.
//
// The subclasses decide the kind-specific operations (orientation, layers,
// images, stretchBlt, queryFlag). Not locked: one thread draws at a time.
// Text goes through the process-wide CFontManager, held for each text call.

#include "NSGraphContext.h"
#include "NSViewportTransform.h"

#include <cstdint>
#include <memory>

namespace navsys {

// Pixel formats of the two instances; their AGG types live in the
// implementation.
struct SPixelRGB565;   // 16 bits: red 15-11, green 10-5, blue 4-0
struct SPixelRGBA;     // bytes red, green, blue, alpha; straight alpha

template <class PixFmt>
class TAGG2GraphContext : public CGraphContext {
public:
    // Attaches the buffer when bits is not null.
    TAGG2GraphContext(uint8_t* bits, int width, int height, int stride);
    ~TAGG2GraphContext() override;
    TAGG2GraphContext(const TAGG2GraphContext&) = delete;
    TAGG2GraphContext& operator=(const TAGG2GraphContext&) = delete;
    TAGG2GraphContext(TAGG2GraphContext&&) = delete;
    TAGG2GraphContext& operator=(TAGG2GraphContext&&) = delete;

    // Points the context at caller memory (rows a stride apart, the first at
    // the lowest address) and clips to (0, 0, width, height) in units.
    void attach(uint8_t* bits, int width, int height, int stride);
    // Attaches nothing and zeroes the remembered clip.
    void detach();
    // World = the buffer's extent in millimetres at this resolution; curves
    // are flattened at the pixels per millimetre. The line width is not
    // rescaled.
    void setResolution(float dpiX, float dpiY);
    void setRotated(bool rotated);
    bool isRotated() const;
    // The world rectangle and mode, from which the platform learns the
    // screen's extent in units.
    const CViewportTransform& viewport() const { return m_viewport; }
    // The stroke width as stored, in pixels.
    float lineWidthPixels() const { return m_lineWidth; }

    void clear() override;
    TPoint<float> getSize() const override;
    float getDpiX() const override;
    float getDpiY() const override;
    TPoint<float> fromDevice(float x, float y) const override;
    TPoint<float> toDevice(float x, float y) const override;
    void setClipRect(const TRect& rect) override;
    TRect getClipRect() const override;
    void resetClipRect() override;
    void setAntiAliasing(bool on) override;
    void setLineWidth(float width) override;
    void setLineColor(float red, float green, float blue, float alpha) override;
    void setFillColor(float red, float green, float blue, float alpha) override;
    using CGraphContext::setFillColor;
    using CGraphContext::setLineColor;

    void beginPath() override;
    void closePath() override;
    void lineTo(float x, float y) override;
    void moveTo(float x, float y) override;
    using CGraphContext::lineTo;
    using CGraphContext::moveTo;
    void quadTo(float cx, float cy, float x, float y) override;
    void curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
    void arc(float cx, float cy, float radius, float startAngle, float endAngle, bool decreasing) override;
    void addEllipse(const TRect& rect) override;
    void addRect(const TRect& rect) override;
    void addRoundRect(const TRect& rect, float radiusRatio, float controlRatio) override;

    void drawImageCentered(TRefPtr<CGraphImage> image, const TRect& rect) override;
    void drawImage(TRefPtr<CGraphImage> image, const TPoint<float>& position) override;
    void drawPath(TRefPtr<CGraphPath> path, int mode) override;
    void drawPath(int mode) override;
    void fillRect(const TRect& rect) override;
    void fillEllipse(const TRect& rect) override;
    void drawRect(const TRect& rect) override;
    void drawEllipse(const TRect& rect) override;
    TRefPtr<CGraphPath> createPath() override;

    void selectFont(const char* faceName, float size) override;
    void setTextPosition(float x, float y) override;
    TPoint<float> showText(const char* text, unsigned byteCount) override;
    float getTextWidth(const char* text, unsigned byteCount) override;
    using CGraphContext::getTextWidth;
    using CGraphContext::showText;

protected:
    // Layer pixels onto an RGB565 surface, the source rectangle's corner at
    // the destination (the whole layer for an empty source): an opaque
    // layer's copied unchanged, a transparent layer's blended by alpha.
    void copyLayerPixels(const SGraphBuffer& layer, const TPoint<float>& destination, const TRect& source);
    void blendLayerPixels(const SGraphBuffer& layer, const TPoint<float>& destination, const TRect& source);

private:
    struct SRender;

    void fill(bool evenOdd);
    void stroke();
    // Draws the path the curve converter reads by mode.
    void drawByMode(int mode);

    TRect m_clip;
    bool m_antiAliasing = true;
    float m_lineWidth = 1;   // pixels
    SColor m_lineColor;
    SColor m_fillColor;
    CViewportTransform m_viewport;
    TPoint<float> m_textPosition;
    std::unique_ptr<SRender> m_render;
};

extern template class TAGG2GraphContext<SPixelRGB565>;
extern template class TAGG2GraphContext<SPixelRGBA>;

}  // namespace navsys

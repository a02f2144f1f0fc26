/*
 * Draws with AGG into caller memory for two pixel formats, through one SRender pipeline whose
 * renderers are all stacked on a single row cache. Path calls collect into CAggPath. fill and
 * stroke read that path through a curve converter and the viewport transform, and drawPath then
 * empties it. Without anti-aliasing, rectangles and ellipses skip the path and use AGG primitives
 * in whole device pixels. Text is decoded from UTF-8 by CTextRun and blended pixel by pixel from
 * glyph coverage bitmaps. Layer composition is compiled only into the RGB565 instance.
 */
#include "NSAGG2GraphContext.h"

#include "NSAggPath.h"
#include "NSFontManager.h"
#include "NSGraphImage.h"
#include "NSTransparentLayerBlender.h"
#include "navcore_log.h"

#include <agg_conv_curve.h>
#include <agg_conv_transform.h>
#include <agg_pixfmt_rgb_packed.h>
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_outline.h>
#include <agg_rasterizer_outline_aa.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_outline_aa.h>
#include <agg_renderer_primitives.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_bin.h>
#include <agg_scanline_u.h>
#include <utf8.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

namespace navsys {

namespace {

using RowCache = agg::row_ptr_cache<agg::int8u>;
using PixelsRGB565 = agg::pixfmt_alpha_blend_rgb_packed<agg::blender_rgb565, RowCache>;
using PixelsRGBA = agg::pixfmt_alpha_blend_rgba<STransparentLayerBlender, RowCache>;

// Maps each pixel tag to its AGG pixel format and its bytes per pixel, which clear() uses for the
// row length. The primary template is left undefined, so any other tag fails to compile.
template <class PixFmt>
struct SPixelTraits;

template <>
struct SPixelTraits<SPixelRGB565> {
    using Format = PixelsRGB565;
    static constexpr int bytes = 2;
};

template <>
struct SPixelTraits<SPixelRGBA> {
    using Format = PixelsRGBA;
    static constexpr int bytes = 4;
};

// selectFont ignores the requested face name and always loads this file.
constexpr const char* screenFontFile = "\\Windows\\tahoma.ttf";

agg::rgba8 toAgg(const SColor& c)
{
    return agg::rgba8(colorChannel(c.red), colorChannel(c.green), colorChannel(c.blue), colorChannel(c.alpha));
}

// Rounds half away from zero: 2.5 gives 3, -2.5 gives -3, 1.4 gives 1 and 0 gives 0.
int roundAwayFromZero(float v) { return int(v > 0 ? double(v) + 0.5 : double(v) - 0.5); }

// The aliased ellipse inscribed in a rectangle: centre and radii in pixels.
struct SPixelEllipse {
    int x, y, rx, ry;
};

// The centre is the device position of the rectangle's middle. Each radius is the truncated
// distance from that centre to the device position of the bottom-right corner.
SPixelEllipse pixelEllipse(const CViewportTransform& viewport, const TRect& rect)
{
    const TPoint<float> c = viewport.toDevice(rect.x + rect.width / 2, rect.y + rect.height / 2);
    const TPoint<float> b = viewport.toDevice(rect.right(), rect.bottom());
    // Radii as magnitudes: in the rotated mode the corner lies left of the
    // centre.
    return SPixelEllipse{int(c.x), int(c.y), std::abs(int(b.x - c.x)), std::abs(int(b.y - c.y))};
}

// Rotated, the glyph's advance runs down the device.
void advancePen(TPoint<float>& pen, const CFontManager::SGlyph& glyph, bool rotated)
{
    pen.x += float(rotated ? glyph.advanceY : glyph.advanceX);
    pen.y += float(rotated ? glyph.advanceX : glyph.advanceY);
}

// UTF-8 text up to its first zero byte within the count; invalid sequences
// become U+FFFD, so a bad byte costs one replacement glyph, never the rest
// of the text.
class CTextRun {
public:
    // A null text, or a zero count, leaves both ends equal, so next() ends at once. memchr keeps
    // the scan inside byteCount: "ab\0c" with count 4 gives length 2. Valid text is read in place,
    // so it must outlive the run; only repaired text is copied into m_repaired.
    CTextRun(const char* text, unsigned byteCount, const char* operation)
    {
        if (!text)
            return;
        const char* end = static_cast<const char*>(std::memchr(text, 0, byteCount));
        const unsigned length = end ? unsigned(end - text) : byteCount;
        m_begin = text;
        m_end = text + length;
        if (utf8::find_invalid(m_begin, m_end) == m_end)
            return;
        se_log_warn("TAGG2GraphContext<PixFmt>::%s(%.*s): passed string is invalid UTF-8", operation, int(length),
                    text);
        // From here on both ends point into m_repaired, which lives as long as the run.
        utf8::replace_invalid(m_begin, m_end, std::back_inserter(m_repaired));
        m_begin = m_repaired.data();
        m_end = m_begin + m_repaired.size();
    }

    // The unchecked decoder is used because the range is either already checked or has been
    // repaired.
    bool next(uint32_t& code)
    {
        if (m_begin == m_end)
            return false;
        code = utf8::unchecked::next(m_begin);
        return true;
    }

private:
    const char* m_begin = nullptr;
    const char* m_end = nullptr;
    std::string m_repaired;
};

}  // namespace

// Each member is bound in the initialiser list to one declared above it: pixels to buffer, base to
// pixels, the renderers to base. Members are built in declaration order, so reordering these
// fields would bind to objects not yet constructed. curves reads this path's storage unless
// drawPath briefly points it at another path.
template <class PixFmt>
struct TAGG2GraphContext<PixFmt>::SRender {
    using Format = typename SPixelTraits<PixFmt>::Format;
    using Base = agg::renderer_base<Format>;
    using Primitives = agg::renderer_primitives<Base>;
    using OutlineAA = agg::renderer_outline_aa<Base>;

    CAggPath path;
    agg::conv_curve<CAggPath::Storage> curves;
    agg::line_profile_aa profile;
    RowCache buffer;
    Format pixels;
    Base base;
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanlineAA;
    agg::scanline_bin scanlineBin;
    agg::renderer_scanline_aa_solid<Base> solidAA;
    agg::renderer_scanline_bin_solid<Base> solidBin;
    Primitives primitives;
    agg::rasterizer_outline<Primitives> outline;
    OutlineAA outlineAA;
    agg::rasterizer_outline_aa<OutlineAA> outlineAARasterizer;

    // Everything is bound while the buffer is still empty; attach later points the stack at real
    // pixels.
    SRender()
        : curves(path.storage()),
          pixels(buffer),
          base(pixels),
          solidAA(base),
          solidBin(base),
          primitives(base),
          outline(primitives),
          outlineAA(base, profile),
          outlineAARasterizer(outlineAA)
    {
    }
};

// With null bits the context stays zero-sized until attach. CTransparentLayerGraphContext relies
// on this and attaches its layer's buffer afterwards.
template <class PixFmt>
TAGG2GraphContext<PixFmt>::TAGG2GraphContext(uint8_t* bits, int width, int height, int stride)
    : m_render(new SRender)
{
    if (bits)
        attach(bits, width, height, stride);
}

template <class PixFmt>
TAGG2GraphContext<PixFmt>::~TAGG2GraphContext() = default;

// The three layers are re-attached bottom up, because each takes its size from the one below it.
// The clip is given in units and so passes through whatever viewport is current.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::attach(uint8_t* bits, int width, int height, int stride)
{
    m_render->buffer.attach(bits, unsigned(width), unsigned(height), stride);
    m_render->pixels.attach(m_render->buffer);
    m_render->base.attach(m_render->pixels);
    setClipRect(TRect(0, 0, float(width), float(height)));
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::detach()
{
    attach(nullptr, 0, 0, 0);
    m_clip = TRect();
}

// Reads the size of the attached buffer, so it must follow attach. Example: 480 pixels at 96 dpi
// make the world 25.4 × 480 / 96 = 127 mm wide. The curve scale is the mean pixels per millimetre,
// here 192 / 50.8 ≈ 3.78.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setResolution(float dpiX, float dpiY)
{
    const float width = float(m_render->buffer.width()), height = float(m_render->buffer.height());
    m_viewport.setDevice(0, 0, width, height);
    m_viewport.setWorld(0, 0, 25.4f * width / dpiX, 25.4f * height / dpiY);
    m_viewport.pivot = m_viewport.worldX2;
    m_render->curves.approximation_scale((dpiX + dpiY) / 50.8);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setRotated(bool rotated)
{
    m_viewport.mode = rotated ? CViewportTransform::modeRotated : CViewportTransform::modeNormal;
}

template <class PixFmt>
bool TAGG2GraphContext<PixFmt>::isRotated() const
{
    return m_viewport.mode == CViewportTransform::modeRotated;
}

// Clears width × bytes per row, row by row, because the stride may be longer than a row; padding
// bytes are left as they are. All-zero is black in RGB565 and fully transparent in RGBA.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::clear()
{
    const RowCache& buffer = m_render->buffer;
    const std::size_t rowBytes = std::size_t(buffer.width()) * SPixelTraits<PixFmt>::bytes;
    for (unsigned y = 0; y < buffer.height(); ++y)
        std::memset(m_render->buffer.row_ptr(int(y)), 0, rowBytes);
}

template <class PixFmt>
TPoint<float> TAGG2GraphContext<PixFmt>::getSize() const
{
    return TPoint<float>(float(m_render->buffer.width()), float(m_render->buffer.height()));
}

template <class PixFmt>
float TAGG2GraphContext<PixFmt>::getDpiX() const
{
    return 25.4f * m_viewport.kx;
}

template <class PixFmt>
float TAGG2GraphContext<PixFmt>::getDpiY() const
{
    return 25.4f * m_viewport.ky;
}

template <class PixFmt>
TPoint<float> TAGG2GraphContext<PixFmt>::fromDevice(float x, float y) const
{
    return m_viewport.fromDevice(x, y);
}

template <class PixFmt>
TPoint<float> TAGG2GraphContext<PixFmt>::toDevice(float x, float y) const
{
    return m_viewport.toDevice(x, y);
}

// Two clips are kept in step. The rasterizer clip uses float device coordinates and limits path
// fills. The base clip uses whole pixels and limits everything drawn through base: primitives,
// bars, images, layers and glyphs. AGG normalises both boxes, so corners swapped by the rotated
// mode still form a valid box.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setClipRect(const TRect& rect)
{
    m_clip = rect;
    const TPoint<float> a = toDevice(rect.x, rect.y);
    const TPoint<float> b = toDevice(rect.right(), rect.bottom());
    m_render->rasterizer.clip_box(a.x, a.y, b.x, b.y);
    // Both ends included; an empty intersection with the buffer clips
    // everything away.
    m_render->base.clip_box(int(a.x), int(a.y), int(b.x), int(b.y));
}

template <class PixFmt>
TRect TAGG2GraphContext<PixFmt>::getClipRect() const
{
    return m_clip;
}

// reset_clipping(true) makes the base clip the whole attached buffer.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::resetClipRect()
{
    m_clip = TRect(m_viewport.worldX1, m_viewport.worldY1, m_viewport.worldX2, m_viewport.worldY2);
    m_render->rasterizer.reset_clipping();
    m_render->base.reset_clipping(true);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setAntiAliasing(bool on)
{
    m_antiAliasing = on;
}

// Converts units to pixels at the current resolution: 0.5 units at 96 × 96 dpi give 0.5 × 192 /
// 50.8 ≈ 1.89 pixels. A later setResolution does not convert it again, so set the width after the
// resolution.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setLineWidth(float width)
{
    m_lineWidth = width * (getDpiX() + getDpiY()) / 50.8f;
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setLineColor(float red, float green, float blue, float alpha)
{
    m_lineColor = SColor{red, green, blue, alpha};
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setFillColor(float red, float green, float blue, float alpha)
{
    m_fillColor = SColor{red, green, blue, alpha};
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::beginPath()
{
    m_render->path.beginPath();
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::closePath()
{
    m_render->path.closePath();
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::lineTo(float x, float y)
{
    m_render->path.lineTo(x, y);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::moveTo(float x, float y)
{
    m_render->path.moveTo(x, y);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::quadTo(float cx, float cy, float x, float y)
{
    m_render->path.quadTo(cx, cy, x, y);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    m_render->path.curveTo(c1x, c1y, c2x, c2y, x, y);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::arc(float cx, float cy, float radius, float startAngle, float endAngle,
                                    bool decreasing)
{
    m_render->path.arc(cx, cy, radius, startAngle, endAngle, decreasing);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::addEllipse(const TRect& rect)
{
    m_render->path.addEllipse(rect);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::addRect(const TRect& rect)
{
    m_render->path.addRect(rect);
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::addRoundRect(const TRect& rect, float radiusRatio, float controlRatio)
{
    m_render->path.addRoundRect(rect, radiusRatio, controlRatio);
}

// reset() drops the cells of any earlier path. The path runs curves → viewport transform into
// device coordinates. Anti-aliased filling uses per-pixel coverage from scanline_u8; otherwise
// scanline_bin marks each pixel as either fully covered or not covered.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::fill(bool evenOdd)
{
    SRender& r = *m_render;
    r.rasterizer.filling_rule(evenOdd ? agg::fill_even_odd : agg::fill_non_zero);
    r.rasterizer.reset();
    agg::conv_transform<agg::conv_curve<CAggPath::Storage>, CViewportTransform> mapped(r.curves, m_viewport);
    r.rasterizer.add_path(mapped);
    if (m_antiAliasing) {
        r.solidAA.color(toAgg(m_fillColor));
        agg::render_scanlines(r.rasterizer, r.scanlineAA, r.solidAA);
    } else {
        r.solidBin.color(toAgg(m_fillColor));
        agg::render_scanlines(r.rasterizer, r.scanlineBin, r.solidBin);
    }
}

// Only the anti-aliased branch uses m_lineWidth, through the line profile; the plain outline draws
// one-pixel lines through primitives. Both rasterizers draw during add_path, so nothing is held
// for later.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::stroke()
{
    SRender& r = *m_render;
    agg::conv_transform<agg::conv_curve<CAggPath::Storage>, CViewportTransform> mapped(r.curves, m_viewport);
    if (m_antiAliasing) {
        r.profile.width(m_lineWidth);
        r.outlineAA.color(toAgg(m_lineColor));
        r.outlineAARasterizer.add_path(mapped);
    } else {
        r.primitives.line_color(toAgg(m_lineColor));
        r.outline.add_path(mapped);
    }
}

// Fill runs before stroke so that the outline lies on top. An unknown mode draws nothing, but
// drawPath still empties the path.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawByMode(int mode)
{
    switch (mode) {
    case pathFill: fill(false); break;
    case pathStroke: stroke(); break;
    case pathFillStroke: fill(false); stroke(); break;
    case pathFillEvenOdd: fill(true); break;
    case pathFillEvenOddStroke: fill(true); stroke(); break;
    default: break;
    }
}

// Drawing consumes the current path: the next shape starts from an empty path.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawPath(int mode)
{
    drawByMode(mode);
    beginPath();
}

// Only a CAggPath is drawn; any other path is skipped, yet the context's own path is still
// cleared. curves must be pointed back at the own storage afterwards, or later fills would read
// the borrowed path.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawPath(TRefPtr<CGraphPath> path, int mode)
{
    auto* aggPath = dynamic_cast<CAggPath*>(path.get());
    if (aggPath) {
        m_render->curves.attach(aggPath->storage());
        drawByMode(mode);
        m_render->curves.attach(m_render->path.storage());
    }
    beginPath();
}

// The anti-aliased branch goes through the shared path, so it discards any path being built. In
// the pixel branch both corner pixels are included. An alpha of at least 0.999 counts as opaque
// and is copied without blending.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::fillRect(const TRect& rect)
{
    if (m_antiAliasing) {
        addRect(rect);
        drawPath(pathFill);
        return;
    }
    const TPoint<float> a = toDevice(rect.x, rect.y);
    const TPoint<float> b = toDevice(rect.right(), rect.bottom());
    const agg::rgba8 color = toAgg(m_fillColor);
    // Practically opaque: a plain copy of the colour.
    if (1.0 - double(m_fillColor.alpha) < 0.001)
        m_render->base.copy_bar(int(a.x), int(a.y), int(b.x), int(b.y), color);
    else
        m_render->base.blend_bar(int(a.x), int(a.y), int(b.x), int(b.y), color, agg::cover_full);
}

// Like fillRect, the anti-aliased branch clears the current path. Otherwise the ellipse is filled
// with the truncated integer centre and radii.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::fillEllipse(const TRect& rect)
{
    if (m_antiAliasing) {
        addEllipse(rect);
        drawPath(pathFill);
        return;
    }
    const SPixelEllipse e = pixelEllipse(m_viewport, rect);
    m_render->primitives.fill_color(toAgg(m_fillColor));
    m_render->primitives.solid_ellipse(e.x, e.y, e.rx, e.ry);
}

// Without anti-aliasing, draws a one-pixel outline in the line colour through primitives; the
// anti-aliased branch clears the current path.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawRect(const TRect& rect)
{
    if (m_antiAliasing) {
        addRect(rect);
        drawPath(pathStroke);
        return;
    }
    const TPoint<float> a = toDevice(rect.x, rect.y);
    const TPoint<float> b = toDevice(rect.right(), rect.bottom());
    m_render->primitives.line_color(toAgg(m_lineColor));
    m_render->primitives.rectangle(int(a.x), int(a.y), int(b.x), int(b.y));
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawEllipse(const TRect& rect)
{
    if (m_antiAliasing) {
        addEllipse(rect);
        drawPath(pathStroke);
        return;
    }
    const SPixelEllipse e = pixelEllipse(m_viewport, rect);
    m_render->primitives.line_color(toAgg(m_lineColor));
    m_render->primitives.ellipse(e.x, e.y, e.rx, e.ry);
}

// Returns the path type that drawPath(path, mode) accepts.
template <class PixFmt>
TRefPtr<CGraphPath> TAGG2GraphContext<PixFmt>::createPath()
{
    return TRefPtr<CGraphPath>(new CAggPath);
}

// Only a CAGG2GraphImage is drawn. releaseBits follows prepareDraw even when no bits come back.
// The source is read as RGBA32 and blended whole, limited by the base clip.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawImage(TRefPtr<CGraphImage> image, const TPoint<float>& position)
{
    auto* pixels = dynamic_cast<CAGG2GraphImage*>(image.get());
    if (!pixels)
        return;
    pixels->prepareDraw(isRotated(), position, 0);
    if (uint8_t* bits = pixels->getBits()) {
        agg::rendering_buffer buffer(bits, unsigned(pixels->getWidth()), unsigned(pixels->getHeight()),
                                     pixels->getStride());
        agg::pixfmt_rgba32 source(buffer);
        TPoint<float> d = toDevice(position.x, position.y);
        // The picture is never turned: in the rotated mode its box moves so
        // that its top-right corner sits where the turned space puts the
        // top-left one.
        if (isRotated())
            d.x -= float(pixels->getWidth());
        m_render->base.blend_from(source, nullptr, int(d.x), int(d.y), agg::cover_full);
    }
    pixels->releaseBits();
}

// Turns the pixel size into units at the current dpi: 64 pixels at 96 dpi are 25.4 × 64 / 96 ≈
// 16.9 units. An image larger than the rectangle gets a negative margin and extends past it.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::drawImageCentered(TRefPtr<CGraphImage> image, const TRect& rect)
{
    if (!image.isValid())
        return;
    const TPoint<float> size(25.4f * float(image->getWidth()) / getDpiX(),
                             25.4f * float(image->getHeight()) / getDpiY());
    drawImage(image, rect.origin() + (rect.size() - size) / 2);
}

namespace {

// Where layer pixels land: the source box (both ends included, none for the
// whole layer) and the offset that moves its corner onto the destination.
struct SLayerPlacement {
    bool whole = true;
    agg::rect_i box;
    int dx = 0;
    int dy = 0;
};

// Example: the destination maps to (100.6, 20.2), so the offset is (101, 20). A source corner at
// (10.4, 5.5) maps to x = 10, y = 6, and the offset becomes (91, 14). Source pixel (10, 6) then
// lands on (101, 20). The extent is passed through toDevice as if it were a point.
SLayerPlacement placeLayer(const CViewportTransform& viewport, const TPoint<float>& destination, const TRect& source)
{
    SLayerPlacement p;
    const TPoint<float> d = viewport.toDevice(destination.x, destination.y);
    p.dx = roundAwayFromZero(d.x);
    p.dy = roundAwayFromZero(d.y);
    if (source.width > 0 && source.height > 0) {
        const TPoint<float> corner = viewport.toDevice(source.x, source.y);
        const TPoint<float> extent = viewport.toDevice(source.width, source.height);
        const int x = roundAwayFromZero(corner.x), y = roundAwayFromZero(corner.y);
        p.whole = false;
        p.box = agg::rect_i(x, y, x + int(double(extent.x) + 0.5), y + int(double(extent.y) + 0.5));
        p.dx -= x;
        p.dy -= y;
    }
    return p;
}

}  // namespace

// In the RGBA instance this compiles to nothing. Rows are copied unchanged as 16-bit pixels,
// limited by the base clip.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::copyLayerPixels(const SGraphBuffer& layer, const TPoint<float>& destination,
                                                const TRect& source)
{
    if constexpr (std::is_same<PixFmt, SPixelRGB565>::value) {
        if (!layer.bits)
            return;
        const RowCache from(layer.bits, unsigned(layer.width), unsigned(layer.height), layer.stride);
        const SLayerPlacement p = placeLayer(m_viewport, destination, source);
        m_render->base.copy_from(from, p.whole ? nullptr : &p.box, p.dx, p.dy);
    }
}

// The layer is read as straight-alpha RGBA through STransparentLayerBlender and blended onto the
// 16-bit pixels.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::blendLayerPixels(const SGraphBuffer& layer, const TPoint<float>& destination,
                                                 const TRect& source)
{
    if constexpr (std::is_same<PixFmt, SPixelRGB565>::value) {
        if (!layer.bits)
            return;
        RowCache rows(layer.bits, unsigned(layer.width), unsigned(layer.height), layer.stride);
        const PixelsRGBA from(rows);
        const SLayerPlacement p = placeLayer(m_viewport, destination, source);
        m_render->base.blend_from(from, p.whole ? nullptr : &p.box, p.dx, p.dy, agg::cover_full);
    }
}

// The size and this context's dpi go to the process-wide font manager, so the choice applies to
// every context that draws text afterwards.
template <class PixFmt>
void TAGG2GraphContext<PixFmt>::selectFont(const char*, float size)
{
    CFontManager::instance().setFont(screenFontFile, size, getDpiX(), getDpiY());
}

template <class PixFmt>
void TAGG2GraphContext<PixFmt>::setTextPosition(float x, float y)
{
    m_textPosition = TPoint<float>(x, y);
}

// The pen moves in device pixels, and glyphs take the fill colour. The lock is held for the whole
// loop because glyph references come from the shared manager. A glyph with no bitmap still moves
// the pen. Example, not rotated: pen (50, 100), g.x = 1, g.y = 8; row 2, column 0 lands on (51,
// 90). The end of the pen is returned in units, so the next call can continue from it.
template <class PixFmt>
TPoint<float> TAGG2GraphContext<PixFmt>::showText(const char* text, unsigned byteCount)
{
    CTextRun run(text, byteCount, "showText");
    TPoint<float> pen = toDevice(m_textPosition.x, m_textPosition.y);
    const agg::rgba8 color = toAgg(m_fillColor);
    const bool rotated = isRotated();
    typename SRender::Base& base = m_render->base;

    CFontManager::CTextLock fontLock;
    CFontManager& fonts = CFontManager::instance();
    uint32_t code;
    while (run.next(code)) {
        const CFontManager::SGlyph& g = *fonts.getGlyph(code);
        const uint8_t* cover = g.bitmap;
        for (int row = 0; cover && row < g.height; ++row) {
            for (int col = 0; col < g.width; ++col, ++cover) {
                if (!*cover)
                    continue;
                // Row 0 is the glyph's bottom row; rotated, rows run from the
                // device's left to its right and columns down.
                if (rotated)
                    base.blend_pixel(int(pen.x + float(g.y)) + row, int(pen.y + float(g.x)) + col, color, *cover);
                else
                    base.blend_pixel(int(pen.x + float(g.x)) + col, int(pen.y - float(g.y)) - row, color, *cover);
            }
        }
        advancePen(pen, g, rotated);
    }
    return fromDevice(pen.x, pen.y);
}

// Advances from the device position of (0, 0) without drawing anything, and maps the end back so
// that its x is in units.
template <class PixFmt>
float TAGG2GraphContext<PixFmt>::getTextWidth(const char* text, unsigned byteCount)
{
    CTextRun run(text, byteCount, "getTextWidth");
    TPoint<float> pen = toDevice(0, 0);
    const bool rotated = isRotated();

    CFontManager::CTextLock fontLock;
    CFontManager& fonts = CFontManager::instance();
    uint32_t code;
    while (run.next(code))
        advancePen(pen, *fonts.getGlyph(code), rotated);
    return fromDevice(pen.x, pen.y).x;
}

// These match the extern declarations in the header; they are the only two formats compiled.
template class TAGG2GraphContext<SPixelRGB565>;
template class TAGG2GraphContext<SPixelRGBA>;

}  // namespace navsys

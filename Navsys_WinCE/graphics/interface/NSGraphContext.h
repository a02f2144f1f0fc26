#pragma once
// The abstract drawing surface every drawer paints through, and the abstract
// path, layer and image it hands around.
//
// Units: positions, sizes, line widths and font sizes are user units
// (millimetres on the device); getSize, toDevice and fromDevice are the only
// operations that speak in device pixels. A context maps the user point
// (x, y) to the pixel (x * dpiX / 25.4, y * dpiY / 25.4), y growing
// downwards; until a resolution is set one unit is one pixel. A context may
// show its surface turned by 90 degrees: every operation then works in the
// turned user space, while images and layers keep their own pixel
// orientation and only their positions are mapped.
//
// Ownership: every graphics object is a CRefCounter created with a count of
// 0 and held by TRefPtr. A factory answers a new reference, or a null one when
// this kind of context does not support the operation; an operation that
// takes an object takes a reference by value and drops it before returning.
// A context never owns the pixel memory it draws into.
//
// State: colours, line width, anti-aliasing, clip, current path and text
// position persist from call to call until changed; a drawer gets the context
// with the clip set to the area being redrawn and everything else as the
// previous user left it. A path is built from beginPath (or the previous
// draw) to drawPath; nothing is drawn before. With anti-aliasing on, the
// figure operations (fillRect ... drawEllipse) append their figure to the
// current path and draw and clear the whole path. The font is process-wide:
// the last selectFont by any context applies.
//
// Threads: a context is not locked; one thread at a time draws through it.

#include "NSGraphTypes.h"
#include "NSRefCounter.h"
#include "NSString.h"

#include <cstdint>

namespace navsys {

class CFilePath;
class CGraphContext;

// A vector path: sub-paths of lines and Bezier curves in user units.
class CGraphPath : public CRefCounter {
public:
    CGraphPath() = default;
    ~CGraphPath() override = default;

    // Removes every vertex.
    virtual void clear() = 0;
    // clear, then starts a new, empty sub-path.
    virtual void beginPath() = 0;
    virtual void closePath() = 0;
    virtual void moveTo(float x, float y) = 0;
    virtual void lineTo(float x, float y) = 0;
    virtual void quadTo(float cx, float cy, float x, float y) = 0;
    virtual void curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
    // A line to the arc's start, then the circular arc to its end. Angles in
    // radians; `decreasing` runs from start to end through decreasing angles.
    virtual void arc(float cx, float cy, float radius, float startAngle, float endAngle, bool decreasing) = 0;
    // The inscribed ellipse as a new sub-path running once round (not closed).
    virtual void addEllipse(const TRect& rect) = 0;
    // The outline from the top-left corner round and back to it (not closed).
    virtual void addRect(const TRect& rect) = 0;
    // A closed sub-path with rounded corners: the corner radius is
    // radiusRatio times the smaller side; controlRatio places the corner
    // curve's control points (0 pulls into the corner, 1 bevels, about 0.448
    // is circular).
    virtual void addRoundRect(const TRect& rect, float radiusRatio, float controlRatio) = 0;
};

// Pixel memory of a layer as its owner lays it out.
struct SGraphBuffer {
    int32_t width = 0;    // pixels
    int32_t height = 0;   // pixels
    int32_t stride = 0;   // bytes from one row to the next
    uint8_t* bits = nullptr;
};

// An off-screen pixel surface made by CGraphContext::createLayer and drawn
// back with copyLayer, blendLayer or stretchBlt.
class CGraphLayer : public CRefCounter {
public:
    CGraphLayer() = default;
    ~CGraphLayer() override = default;

    // A context that draws into the layer.
    virtual TRefPtr<CGraphContext> getContext() = 0;
    virtual void getBuffer(SGraphBuffer& buffer) const = 0;
};

// A picture with its own pixels, drawn at one image pixel per device pixel.
class CGraphImage : public CRefCounter {
public:
    CGraphImage() = default;
    ~CGraphImage() override = default;

    virtual int getWidth() const = 0;   // pixels
    virtual int getHeight() const = 0;  // pixels
    virtual TPoint<float> getSize() const = 0;
};

class CGraphContext : public CRefCounter {
public:
    // drawPath modes; any other value draws nothing.
    static constexpr int pathFill = 1;            // non-zero rule
    static constexpr int pathStroke = 2;
    static constexpr int pathFillStroke = 3;
    static constexpr int pathFillEvenOdd = 9;
    static constexpr int pathFillEvenOddStroke = 19;

    // Image types of createImage and loadImage.
    static constexpr int imagePng = 1;
    static constexpr int imageRaw = 2;   // memory only: an SRawImageDesc

    CGraphContext() = default;
    ~CGraphContext() override = default;

    // Every byte of the surface to 0, whatever the clip.
    virtual void clear() = 0;
    // Width and height of the surface in pixels, never turned.
    virtual TPoint<float> getSize() const = 0;
    virtual float getDpiX() const = 0;
    virtual float getDpiY() const = 0;
    // Device orientation code: 3 for the screen and opaque layers; a
    // transparent layer answers the code of the context that created it.
    virtual int getOrientation() const = 0;
    // The user point shown at a pixel position, and the inverse; not rounded.
    virtual TPoint<float> fromDevice(float x, float y) const = 0;
    virtual TPoint<float> toDevice(float x, float y) const = 0;

    // Limits later drawing to the rectangle (and the surface); getClipRect
    // answers what setClipRect or resetClipRect remembered last.
    virtual void setClipRect(const TRect& rect) = 0;
    virtual TRect getClipRect() const = 0;
    virtual void resetClipRect() = 0;

    // Anti-aliased (the default) or aliased drawing.
    virtual void setAntiAliasing(bool on) = 0;
    // Stroke width in units; 1 pixel until set.
    virtual void setLineWidth(float width) = 0;
    // Colour of strokes and outlines; opaque black until set.
    virtual void setLineColor(float red, float green, float blue, float alpha) = 0;
    // Colour of fills and text; opaque black until set.
    virtual void setFillColor(float red, float green, float blue, float alpha) = 0;

    // The current path, as the same operations of CGraphPath.
    virtual void beginPath() = 0;
    virtual void closePath() = 0;
    virtual void lineTo(float x, float y) = 0;
    virtual void moveTo(float x, float y) = 0;
    virtual void quadTo(float cx, float cy, float x, float y) = 0;
    virtual void curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) = 0;
    virtual void arc(float cx, float cy, float radius, float startAngle, float endAngle, bool decreasing) = 0;
    virtual void addEllipse(const TRect& rect) = 0;
    virtual void addRect(const TRect& rect) = 0;
    virtual void addRoundRect(const TRect& rect, float radiusRatio, float controlRatio) = 0;

    // The image at its natural size, centred in the rectangle.
    virtual void drawImageCentered(TRefPtr<CGraphImage> image, const TRect& rect) = 0;
    // The image at its natural size, its top-left corner at the position.
    virtual void drawImage(TRefPtr<CGraphImage> image, const TPoint<float>& position) = 0;
    // Screen only: the source part of an opaque layer scaled onto the
    // destination, ignoring the clip.
    virtual void stretchBlt(TRefPtr<CGraphLayer> layer, const TRect& destination, const TRect& source) = 0;
    // Screen and opaque layers: opaque-layer pixels copied unchanged so that
    // the source's corner lands on the destination; the whole layer when the
    // source is empty.
    virtual void copyLayer(TRefPtr<CGraphLayer> layer, const TPoint<float>& destination, const TRect& source) = 0;

    // Draws the path object with this context's state, then clears the
    // context's own current path.
    virtual void drawPath(TRefPtr<CGraphPath> path, int mode) = 0;
    // Draws the current path by mode (pathFill ... pathFillEvenOddStroke),
    // then clears it.
    virtual void drawPath(int mode) = 0;

    virtual void fillRect(const TRect& rect) = 0;
    virtual void fillEllipse(const TRect& rect) = 0;
    virtual void drawRect(const TRect& rect) = 0;
    virtual void drawEllipse(const TRect& rect) = 0;

    // A new empty path, independent of the current one.
    virtual TRefPtr<CGraphPath> createPath() = 0;

    // Selects the process-wide screen font at a size in units; the face name
    // is not used (the screen font is always Tahoma).
    virtual void selectFont(const char* faceName, float size) = 0;
    // The left end of the next text's base line.
    virtual void setTextPosition(float x, float y) = 0;
    // Draws UTF-8 text in the fill colour from the text position, stopping at
    // a zero byte, after byteCount bytes or before the first invalid sequence.
    // Answers the pen position after the last character; the stored text
    // position does not move.
    virtual TPoint<float> showText(const char* text, unsigned byteCount) = 0;
    // The advance width of the text in the selected font.
    virtual float getTextWidth(const char* text, unsigned byteCount) = 0;

    // False for every kind of context.
    virtual bool queryFlag() const = 0;
    // Screen only: a new opaque (screen-sized) or transparent layer.
    virtual TRefPtr<CGraphLayer> createLayer(const TPoint<float>& size, bool transparent) = 0;
    // Screen and opaque layers: a transparent layer blended by its alpha,
    // placed as by copyLayer.
    virtual void blendLayer(TRefPtr<CGraphLayer> layer, const TPoint<float>& destination, const TRect& source) = 0;
    // Screen only: a new image decoded from memory or read from a file; an
    // image that could not be loaded is empty (0 x 0) but still returned.
    virtual TRefPtr<CGraphImage> createImage(const void* data, unsigned byteCount, int type) = 0;
    virtual TRefPtr<CGraphImage> loadImage(const CFilePath& path, int type) = 0;

    void setFillColor(const SColor& c) { setFillColor(c.red, c.green, c.blue, c.alpha); }
    void setLineColor(const SColor& c) { setLineColor(c.red, c.green, c.blue, c.alpha); }
    void moveTo(const TPoint<float>& p) { moveTo(p.x, p.y); }
    void lineTo(const TPoint<float>& p) { lineTo(p.x, p.y); }
    TPoint<float> showText(const CString& text) { return showText(text.c_str(), text.byteSize()); }
    float getTextWidth(const CString& text) { return getTextWidth(text.c_str(), text.byteSize()); }

    // An orientation code set by whoever creates the context (0 = unknown)
    // and copied into the contexts of the layers it creates.
    int getUserOrientation() const { return m_userOrientation; }
    void setUserOrientation(int orientation) { m_userOrientation = orientation; }

private:
    int32_t m_userOrientation = 0;
};

}  // namespace navsys

/*
 * Every drawing call is a no-op apart from the fill colour, the fill itself and the clip
 * rectangle. setFillColor keeps only the red channel, and fillRect pairs that value with the
 * rectangle in fills. The clip rectangle is stored so that a set and a later get return the same
 * rectangle. The size is fixed at 800 x 480 and the device transforms are identities, so whatever
 * coordinates the code under test draws with show up unchanged in fills.
 */
#pragma once
// A drawing context that draws nothing and records the rectangles filled
// through it, each with the fill colour's red component as a tag, so tests
// see what was painted and in which order.

#include "NSGraphContext.h"

#include <utility>
#include <vector>

namespace navsys_test {

class CRecordingGraphContext : public navsys::CGraphContext {
public:
    using TRect = navsys::TRect;
    using Point = navsys::TPoint<float>;

    // (fill colour's red, rectangle) of every fillRect, in order.
    std::vector<std::pair<float, TRect>> fills;

    void clear() override {}
    Point getSize() const override { return Point(800, 480); }
    // 25.4 dots per inch is one device dot per millimetre.
    float getDpiX() const override { return 25.4f; }
    float getDpiY() const override { return 25.4f; }
    int getOrientation() const override { return 3; }
    Point fromDevice(float x, float y) const override { return Point(x, y); }
    Point toDevice(float x, float y) const override { return Point(x, y); }
    // Until setClipRect or resetClipRect is called, getClipRect answers a default-constructed
    // TRect, not the full screen.
    void setClipRect(const TRect& rect) override { clip_ = rect; }
    TRect getClipRect() const override { return clip_; }
    // The reset clip is the whole fixed surface reported by getSize.
    void resetClipRect() override { clip_ = TRect(0, 0, 800, 480); }
    void setAntiAliasing(bool) override {}
    void setLineWidth(float) override {}
    void setLineColor(float, float, float, float) override {}
    // Green, blue and alpha are dropped, so two fills that differ only in those channels get the
    // same tag.
    void setFillColor(float red, float, float, float) override { fillRed_ = red; }
    void beginPath() override {}
    void closePath() override {}
    void lineTo(float, float) override {}
    void moveTo(float, float) override {}
    void quadTo(float, float, float, float) override {}
    void curveTo(float, float, float, float, float, float) override {}
    void arc(float, float, float, float, float, bool) override {}
    void addEllipse(const TRect&) override {}
    void addRect(const TRect&) override {}
    void addRoundRect(const TRect&, float, float) override {}
    void drawImageCentered(navsys::TRefPtr<navsys::CGraphImage>, const TRect&) override {}
    void drawImage(navsys::TRefPtr<navsys::CGraphImage>, const Point&) override {}
    void stretchBlt(navsys::TRefPtr<navsys::CGraphLayer>, const TRect&, const TRect&) override {}
    void copyLayer(navsys::TRefPtr<navsys::CGraphLayer>, const Point&, const TRect&) override {}
    void drawPath(navsys::TRefPtr<navsys::CGraphPath>, int) override {}
    void drawPath(int) override {}
    // The tag is whatever red was last set; a fill made before any setFillColor is tagged 0.
    void fillRect(const TRect& rect) override { fills.emplace_back(fillRed_, rect); }
    void fillEllipse(const TRect&) override {}
    void drawRect(const TRect&) override {}
    void drawEllipse(const TRect&) override {}
    // The path, layer and image factories answer empty reference pointers, so code under test sees
    // no usable object.
    navsys::TRefPtr<navsys::CGraphPath> createPath() override { return {}; }
    void selectFont(const char*, float) override {}
    void setTextPosition(float, float) override {}
    Point showText(const char*, unsigned) override { return Point(); }
    float getTextWidth(const char*, unsigned) override { return 0; }
    bool queryFlag() const override { return false; }
    navsys::TRefPtr<navsys::CGraphLayer> createLayer(const Point&, bool) override { return {}; }
    void blendLayer(navsys::TRefPtr<navsys::CGraphLayer>, const Point&, const TRect&) override {}
    navsys::TRefPtr<navsys::CGraphImage> createImage(const void*, unsigned, int) override { return {}; }
    navsys::TRefPtr<navsys::CGraphImage> loadImage(const navsys::CFilePath&, int) override { return {}; }

private:
    TRect clip_;
    // Read by fillRect and written only by setFillColor.
    float fillRed_ = 0;
};

}  // namespace navsys_test

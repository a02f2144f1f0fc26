#pragma once
// A drawing context for the settings tests that draws nothing: it records
// every call as an operation (name and numbers), and loads an "image" for
// every file that exists, remembering the paths it was asked for.

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "NSGraphContext.h"

#include <string>
#include <vector>

namespace settings_test {

struct SOperation {
    std::string name;
    std::vector<float> values;
};

class CProbeImage : public navsys::CGraphImage {
public:
    explicit CProbeImage(std::string path) : path(std::move(path)) {}
    int getWidth() const override { return 1; }
    int getHeight() const override { return 1; }
    navsys::TPoint<float> getSize() const override { return navsys::TPoint<float>(1, 1); }
    const std::string path;
};

class CProbeGraphContext : public navsys::CGraphContext {
public:
    using TRect = navsys::TRect;
    using Point = navsys::TPoint<float>;
    template <class T>
    using Ref = navsys::TRefPtr<T>;

    std::vector<SOperation> operations;
    std::vector<std::string> loadedPaths;
    // Text is as wide as its bytes times the font size times this.
    float textWidthPerByte = 1.0f;

    // The operations of one name, in order.
    std::vector<SOperation> named(const std::string& name) const {
        std::vector<SOperation> found;
        for (const SOperation& op : operations)
            if (op.name == name)
                found.push_back(op);
        return found;
    }

    void clear() override {}
    Point getSize() const override { return Point(800, 480); }
    float getDpiX() const override { return 25.4f; }
    float getDpiY() const override { return 25.4f; }
    int getOrientation() const override { return 3; }
    Point fromDevice(float x, float y) const override { return Point(x, y); }
    Point toDevice(float x, float y) const override { return Point(x, y); }
    void setClipRect(const TRect& rect) override { clip_ = rect; }
    TRect getClipRect() const override { return clip_; }
    void resetClipRect() override { clip_ = TRect(0, 0, 800, 480); }
    void setAntiAliasing(bool) override {}
    void setLineWidth(float width) override { record("lineWidth", {width}); }
    void setLineColor(float r, float g, float b, float a) override { record("lineColor", {r, g, b, a}); }
    void setFillColor(float r, float g, float b, float a) override { record("fillColor", {r, g, b, a}); }
    void beginPath() override { record("beginPath", {}); }
    void closePath() override {}
    void lineTo(float x, float y) override { record("lineTo", {x, y}); }
    void moveTo(float x, float y) override { record("moveTo", {x, y}); }
    void quadTo(float, float, float, float) override {}
    void curveTo(float, float, float, float, float, float) override {}
    void arc(float, float, float, float, float, bool) override {}
    void addEllipse(const TRect&) override {}
    void addRect(const TRect& r) override { record("addRect", {r.x, r.y, r.width, r.height}); }
    void addRoundRect(const TRect& r, float radius, float control) override {
        record("addRoundRect", {r.x, r.y, r.width, r.height, radius, control});
    }
    void drawImageCentered(Ref<navsys::CGraphImage>, const TRect&) override {}
    void drawImage(Ref<navsys::CGraphImage>, const Point&) override {}
    void stretchBlt(Ref<navsys::CGraphLayer>, const TRect&, const TRect&) override {}
    void copyLayer(Ref<navsys::CGraphLayer>, const Point&, const TRect&) override {}
    void drawPath(Ref<navsys::CGraphPath>, int mode) override { record("drawPath", {float(mode)}); }
    void drawPath(int mode) override { record("drawPath", {float(mode)}); }
    void fillRect(const TRect& r) override { record("fillRect", {r.x, r.y, r.width, r.height}); }
    void fillEllipse(const TRect&) override {}
    void drawRect(const TRect& r) override { record("drawRect", {r.x, r.y, r.width, r.height}); }
    void drawEllipse(const TRect&) override {}
    Ref<navsys::CGraphPath> createPath() override { return {}; }
    void selectFont(const char*, float size) override {
        fontSize_ = size;
        record("selectFont", {size});
    }
    void setTextPosition(float x, float y) override { record("setTextPosition", {x, y}); }
    Point showText(const char*, unsigned bytes) override {
        record("showText", {float(bytes)});
        return Point();
    }
    float getTextWidth(const char*, unsigned bytes) override { return textWidthPerByte * fontSize_ * float(bytes); }
    bool queryFlag() const override { return false; }
    Ref<navsys::CGraphLayer> createLayer(const Point&, bool) override { return {}; }
    void blendLayer(Ref<navsys::CGraphLayer>, const Point&, const TRect&) override {}
    Ref<navsys::CGraphImage> createImage(const void*, unsigned, int) override { return {}; }
    Ref<navsys::CGraphImage> loadImage(const navsys::CFilePath& path, int type) override {
        loadedPaths.push_back(path.c_str());
        if (type != imagePng || !navsys::CFileSystem::Exists(absolute(path)))
            return {};
        return Ref<navsys::CGraphImage>(new CProbeImage(path.c_str()));
    }

private:
    static navsys::CFilePath absolute(navsys::CFilePath path) {
        navsys::CFileSystem::MakeAbsolute(path);
        return path;
    }
    void record(const char* name, std::vector<float> values) { operations.push_back({name, std::move(values)}); }

    TRect clip_ = TRect(0, 0, 800, 480);
    float fontSize_ = 1.0f;
};

}  // namespace settings_test

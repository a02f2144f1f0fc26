#pragma once
// A drawing context for the settings tests that draws nothing: beyond what
// CRecordingGraphContext keeps, it records the calls the settings widgets
// make as operations (name and numbers), measures text as bytes x size, and
// loads an "image" for every file that exists, remembering the paths asked for.

#include "../recording_graph_context.h"
#include "NSFilePath.h"
#include "NSFileSystem.h"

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

class CProbeGraphContext : public navsys_test::CRecordingGraphContext {
public:
    template <class T>
    using Ref = navsys::TRefPtr<T>;

    std::vector<SOperation> operations;
    std::vector<std::string> loadedPaths;
    // Text is as wide as its bytes times the font size times this.
    float textWidthPerByte = 1.0f;

    CProbeGraphContext() { resetClipRect(); }

    // The operations of one name, in order.
    std::vector<SOperation> named(const std::string& name) const {
        std::vector<SOperation> found;
        for (const SOperation& op : operations)
            if (op.name == name)
                found.push_back(op);
        return found;
    }

    void setLineWidth(float width) override { record("lineWidth", {width}); }
    void setLineColor(float r, float g, float b, float a) override { record("lineColor", {r, g, b, a}); }
    void setFillColor(float r, float g, float b, float a) override {
        CRecordingGraphContext::setFillColor(r, g, b, a);
        record("fillColor", {r, g, b, a});
    }
    void beginPath() override { record("beginPath", {}); }
    void lineTo(float x, float y) override { record("lineTo", {x, y}); }
    void moveTo(float x, float y) override { record("moveTo", {x, y}); }
    void addRoundRect(const TRect& r, float radius, float control) override {
        record("addRoundRect", {r.x, r.y, r.width, r.height, radius, control});
    }
    void drawPath(int mode) override { record("drawPath", {float(mode)}); }
    void drawRect(const TRect& r) override { record("drawRect", {r.x, r.y, r.width, r.height}); }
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
    Ref<navsys::CGraphImage> loadImage(const navsys::CFilePath& path, int type) override {
        loadedPaths.push_back(path.c_str());
        navsys::CFilePath absolute = path;
        navsys::CFileSystem::MakeAbsolute(absolute);
        if (type != imagePng || !navsys::CFileSystem::Exists(absolute))
            return {};
        return Ref<navsys::CGraphImage>(new CProbeImage(path.c_str()));
    }

private:
    void record(const char* name, std::vector<float> values) { operations.push_back({name, std::move(values)}); }

    float fontSize_ = 1.0f;
};

}  // namespace settings_test

#pragma once
// CAggPath: the vector path of the drawing contexts and the font manager, a
// list of vertices and commands in an AGG path storage with single-precision
// coordinates. Most operations append to the storage unchanged; the shape
// operations build their figures from lines, cubic curves and AGG's SVG-style
// elliptical arc. Used by one thread at a time.

#include "NSGraphContext.h"

#include <agg_path_storage.h>

namespace navsys {

class CAggPath : public CGraphPath {
public:
    using Storage = agg::path_base<agg::vertex_block_storage<float>>;

    CAggPath() = default;
    ~CAggPath() override = default;

    void clear() override;
    void beginPath() override;
    void closePath() override;
    void moveTo(float x, float y) override;
    void lineTo(float x, float y) override;
    void quadTo(float cx, float cy, float x, float y) override;
    void curveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) override;
    void arc(float cx, float cy, float radius, float startAngle, float endAngle, bool decreasing) override;
    void addEllipse(const TRect& rect) override;
    void addRect(const TRect& rect) override;
    void addRoundRect(const TRect& rect, float radiusRatio, float controlRatio) override;

    Storage& storage() { return m_storage; }
    const Storage& storage() const { return m_storage; }

private:
    Storage m_storage;
};

}  // namespace navsys

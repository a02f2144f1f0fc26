#pragma once
// Point marker sink: stamps a marker image centred on every point added,
// after all layers of a pass. A point's attribute (see
// marker_name_attribute) names its own marker, which the render manager of
// the context caches by name; a name that gives no image draws the layer's
// marker.

#include <cstdint>
#include <map>

#include "navcore_render_sink.h"
#include "navcore_rgba_img.h"
#include "navcore_shared_ptr.h"

namespace navcore {

class Render_context;

class Point_marker_image_sink final : public Accumulating_sink {
public:
    // The marker's transparency was applied when it was loaded.
    Point_marker_image_sink(Render_context& context, shared_ptr<Sr_img> marker);
    // Every point inside the screen rectangle (truncated, borders included)
    // gets the marker with its centre at the point; the image is clipped at
    // the target's edges.
    void render(const std::atomic<bool>* interrupt) override;

private:
    shared_ptr<Sr_img> named_marker(std::uint32_t attribute);

    Render_context& context_;
    shared_ptr<Sr_img> marker_;
    std::map<std::uint32_t, shared_ptr<Sr_img>> named_markers_;
};

}  // namespace navcore

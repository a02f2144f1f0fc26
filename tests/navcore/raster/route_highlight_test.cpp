// The route highlight through the raster sinks of a real render pass.

#include <gtest/gtest.h>

#include "../render/render_test_support.h"
#include "navcore_raster_sink_factory.h"

using namespace navcore;

namespace {

// Body 4 px and frame 1 px each side; the part ahead blue, the done part red.
const char route_styles[] = R"json([{
  "Layer display settings": [{"Layer enabled": false, "Scales": [0, 1e20], "Viewmodes": ["*"]}, [
    [{"Layer enabled": true, "Layers": ["special:Route highlight"], "Line width": "1.058333",
      "Polygon frame width": "0.264583", "Line color": [0, 0, 255, 255], "Polygon frame color": [0, 0, 0, 255]}],
    [{"Layer enabled": true, "Layers": ["special:Route highlight (done part)"], "Line width": "1.058333",
      "Polygon frame width": "0.264583", "Line color": [255, 0, 0, 255], "Polygon frame color": [0, 0, 0, 255]}]
  ]],
  "Display mode settings": [{"Width/interval multiplier": 1, "Layer order": ["road"]}]
}])json";

struct Route_fixture {
    Route_fixture() : sinks(events), map(events, sinks, {"road"}), text(events), pixels(width * height, 0xFFFF) {
        render_test::load_props(route_styles, props);
        Render_backends backends;
        backends.map = &map;
        backends.sinks = &raster;
        backends.text = &text;
        backends.inputs = &inputs;
        manager.reset(new Render_manager(props, backends));
        target.width = width;
        target.height = height;
        target.stride = width * 2;
        target.pixels = pixels.data();
        manager->set_display_mode(1, "");
        manager->set_render_target(&target);
        manager->set_viewport_linked_points(width / 2, height / 2, 0, 0);
        manager->set_viewport_map_scale(100);
    }
    // Whether the pixel under the world point is pure red or pure blue.
    bool is(World_point p, std::uint16_t colour) {
        float x = float(p.x), y = float(p.y);
        manager->context().map_to_screen_.affine.transform(x, y);
        const int ix = int(x), iy = int(y);
        EXPECT_TRUE(ix >= 0 && ix < width && iy >= 0 && iy < height) << ix << "," << iy;
        return pixels[std::size_t(iy) * width + ix] == colour;
    }

    static constexpr int width = 120;
    static constexpr int height = 80;
    render_test::Events events;
    render_test::Stub_sink_factory sinks;
    render_test::Stub_map_source map;
    render_test::Stub_text text;
    render_test::Stub_inputs inputs;
    Raster_sink_factory raster;
    Product_props props;
    std::vector<std::uint16_t> pixels;
    Render_target target;
    std::unique_ptr<Render_manager> manager;
};

constexpr std::uint16_t red = 0xF800;
constexpr std::uint16_t blue = 0x001F;

}  // namespace

TEST(RouteHighlight, TheDonePartIsDrawnOverThePartAhead) {
    Route_fixture f;
    // Two segments along the x axis through the view's centre, each with its own points.
    for (int i = 0; i < 2; ++i) {
        Route_entry e;
        e.segment = shared_ptr<Route_segment>(new Route_segment);
        e.segment->geom_ = {{-3000 + i * 3000, 0}, {i * 3000, 0}};
        e.segment->update_geometry();
        e.start_offset = i * e.segment->length;
        e.forward = 1;
        f.inputs.route.entries.push_back(e);
    }
    f.inputs.route_position = f.inputs.route.entries[1].start_offset;  // at the world origin
    f.manager->render(0);

    EXPECT_TRUE(f.is({-1500, 0}, red));
    EXPECT_TRUE(f.is({1500, 0}, blue));
    // Where the two meet, the done part's round end covers the part ahead.
    EXPECT_TRUE(f.is({0, 0}, red));
}

// The demo map drawn end to end: Monaco at three scales by day and by night
// through the real back-ends, checked by pixels (the background where the
// map has nothing, a primary road in its colour, water in its colour, labels
// drawn), the same view drawn twice, and the command writing its picture.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "map_render_png.h"
#include "map_renderer.h"
#include "navcore_display_packets.h"
#include "temp_dir.h"
#include "tool_run.h"

using map_render::Map_renderer;
using map_render::Render_options;
using tool_png::Rgba_picture;

namespace {

const std::string demo_map = std::string(NAVSYS_APP_DIR) + "/maps/monaco.ndb";

struct Lat_lon {
    double lat;
    double lon;
};

// Points of the extract: the middle of the longest straight piece of its
// primary roads (Moyenne Corniche, 175 m long, far from junctions), a pond
// (natural=water, about 30 m across), the middle of the harbour (Port
// Hercule, leisure=marina) and the open sea beyond it, where no map object
// is drawn.
constexpr Lat_lon primary_road{43.729763, 7.3593288};
constexpr Lat_lon pond{43.74254, 7.43101};
constexpr Lat_lon harbour{43.7350, 7.4255};
constexpr Lat_lon open_sea{43.7265, 7.4360};

Render_options view(Lat_lon at, double scale, bool night) {
    Render_options o;
    o.lat = at.lat;
    o.lon = at.lon;
    o.scale = scale;
    o.night = night;
    o.width = 320;
    o.height = 200;
    return o;
}

// Pixels of the square of side 2r + 1 around the middle within 12 of the
// colour in every channel (RGB565 and anti-aliasing move colours a little).
int pixels_near(const tool_png::Rgba_picture& p, const navcore::Rgba8& colour, int r) {
    int count = 0;
    const int cx = int(p.width) / 2, cy = int(p.height) / 2;
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x) {
            const std::uint8_t* px = &p.rgba[(std::size_t(y) * p.width + x) * 4];
            count += std::abs(px[0] - colour.r) <= 12 && std::abs(px[1] - colour.g) <= 12 &&
                     std::abs(px[2] - colour.b) <= 12;
        }
    return count;
}

int differing_pixels(const tool_png::Rgba_picture& a, const tool_png::Rgba_picture& b) {
    int count = 0;
    for (std::size_t i = 0; i + 3 < a.rgba.size() && i + 3 < b.rgba.size(); i += 4)
        count += a.rgba[i] != b.rgba[i] || a.rgba[i + 1] != b.rgba[i + 1] || a.rgba[i + 2] != b.rgba[i + 2];
    return count;
}

class MonacoRender : public ::testing::Test {
protected:
    void SetUp() override {
        navcore::read_json_properties_file(std::string(NAVSYS_APP_DIR) + "/default.props", props_);
        renderer_.reset(new Map_renderer({demo_map}, props_, NAVSYS_APP_DIR));
    }

    // The style's colours, as the effective packets give them.
    navcore::Rgba8 line_colour(const char* layer, bool night, float scale) {
        std::string name;
        return matcher_.effective_ld_packet(layer, night ? "night_1" : "_1", scale, name).line_color.get();
    }
    navcore::Rgba8 fill_colour(const char* layer, bool night, float scale) {
        std::string name;
        return matcher_.effective_ld_packet(layer, night ? "night_1" : "_1", scale, name).polygon_body_color.get();
    }
    navcore::Rgba8 background(bool night) {
        return matcher_.display_mode_packet(night ? "night_1" : "_1").map_background_color.get();
    }

    navcore::Product_props props_;
    navcore::Packet_matcher matcher_{props_};
    std::unique_ptr<Map_renderer> renderer_;
};

}  // namespace

TEST_F(MonacoRender, ThreeScalesByDayAndNight) {
    for (const bool night : {false, true})
        for (const double scale : {2000.0, 8000.0, 25000.0}) {
            SCOPED_TRACE((night ? "night 1:" : "day 1:") + std::to_string(int(scale)));
            const tool_png::Rgba_picture sea = renderer_->draw(view(open_sea, scale, night));
            EXPECT_EQ(pixels_near(sea, background(night), 2), 25) << "nothing drawn on the open sea";
            const tool_png::Rgba_picture on_road = renderer_->draw(view(primary_road, scale, night));
            EXPECT_GE(pixels_near(on_road, line_colour("road:primary", night, float(scale)), 3), 5);
        }
}

TEST_F(MonacoRender, WaterIsDrawnInItsColour) {
    for (const bool night : {false, true}) {
        const tool_png::Rgba_picture on_pond = renderer_->draw(view(pond, 2000, night));
        EXPECT_GE(pixels_near(on_pond, fill_colour("water:area", night, 2000), 3), 40) << (night ? "night" : "day");
        const tool_png::Rgba_picture on_harbour = renderer_->draw(view(harbour, 2000, night));
        EXPECT_EQ(pixels_near(on_harbour, fill_colour("water:area", night, 2000), 3), 49) << (night ? "night" : "day");
    }
}

TEST_F(MonacoRender, LabelsAreDrawn) {
    const Render_options centre = view(Lat_lon{43.7384, 7.4246}, 4000, false);
    const tool_png::Rgba_picture with_labels = renderer_->draw(centre);
    matcher_.display_mode_packet("_1").enable_legends.assign(false);
    renderer_->manager().reset_match_caches();
    const tool_png::Rgba_picture without_labels = renderer_->draw(centre);
    EXPECT_GT(differing_pixels(with_labels, without_labels), 200);
}

TEST_F(MonacoRender, SameViewGivesTheSamePixels) {
    for (const bool perspective : {false, true}) {
        Render_options o = view(Lat_lon{43.7384, 7.4246}, 5000, false);
        o.perspective = perspective;
        o.rotation = 25;
        const tool_png::Rgba_picture first = renderer_->draw(o);
        const tool_png::Rgba_picture again = renderer_->draw(o);
        EXPECT_EQ(differing_pixels(first, again), 0);
        EXPECT_GT(differing_pixels(first, renderer_->draw(view(open_sea, 5000, false))), 10000) << "a map was drawn";
        // The maps are the engine's while a renderer lives: one at a time.
        renderer_.reset();
        renderer_.reset(new Map_renderer({demo_map}, props_, NAVSYS_APP_DIR));
        EXPECT_EQ(differing_pixels(first, renderer_->draw(o)), 0) << "fresh caches draw the same";
    }
}

TEST(MapRenderCommand, DrawsTheDemoMap) {
    testing_support::TempDir dir;
    const std::string out = dir.file("monaco.png");
    const tool_test::Tool_run run =
        tool_test::run_tool(MAP_RENDER_PATH, {"--center", "43.7384,7.4246", "--scale", "5000", "--size", "400x240", "-o", out,
                                   demo_map});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const tool_test::Read_png png = tool_test::read_png_rgba(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 400u);
    EXPECT_EQ(png.height, 240u);
}

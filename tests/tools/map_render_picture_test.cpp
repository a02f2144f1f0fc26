// A view of the demo styles drawn by the render manager through map_render's
// view set-up, over stand-in sinks, map source and text: which layers each
// scale draws, the markers found beside the style, the display scale reached,
// the background of both modes and the row order of the picture.

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>

#include "../navcore/render/render_test_support.h"
#include "layer_table.h"
#include "map_picture.h"

using map_render::Map_picture;
using map_render::Render_options;

namespace {

// Layer names in the order of the map builder's layer table. They feed the Stub_map_source and
// give the expected sets of the tests below.
std::vector<std::string> demo_layers() {
    const map_builder::Layer_table table = map_builder::Layer_table::load(MAP_BUILDER_LAYERS_PATH);
    std::vector<std::string> names;
    for (const map_builder::Layer_def& layer : table.layers())
        names.push_back(layer.name);
    return names;
}

class DemoView : public ::testing::Test {
protected:
    // events_ is declared before sinks_, map_ and text_, and sinks_ before map_, so each member is
    // built before this list hands it on. Reordering the declarations would pass unbuilt objects.
    DemoView() : sinks_(events_), map_(events_, sinks_, demo_layers()), text_(events_) {
        navcore::read_json_properties_file(std::string(NAVSYS_APP_DIR) + "/default.props", props_);
        navcore::Render_backends backends;
        backends.map = &map_;
        backends.sinks = &sinks_;
        backends.text = &text_;
        // Map_picture is made only after the demo props are read and all three recording back-ends
        // are set in the struct.
        picture_.reset(new Map_picture(props_, backends, NAVSYS_APP_DIR));
    }

    static Render_options view(double scale) {
        Render_options o;
        o.lat = 43.7384;
        o.lon = 7.4246;
        o.scale = scale;
        o.width = 160;
        o.height = 96;
        return o;
    }

    // Collects the text after "setup " from every logged event; the set drops repeats.
    std::set<std::string> set_up_layers() const {
        std::set<std::string> layers;
        for (const std::string& e : events_)
            if (e.compare(0, 6, "setup ") == 0)
                layers.insert(e.substr(6));
        return layers;
    }

    // True when some logged event ends with the name and is longer than it, so the name matches
    // only as the tail of a longer event.
    bool made_sink(const std::string& name) const {
        for (const std::string& e : events_)
            if (e.size() > name.size() && e.compare(e.size() - name.size(), name.size(), name) == 0)
                return true;
        return false;
    }

    navcore::Product_props props_;
    render_test::Events events_;
    render_test::Stub_sink_factory sinks_;
    render_test::Stub_map_source map_;
    render_test::Stub_text text_;
    std::unique_ptr<Map_picture> picture_;
};

}  // namespace

TEST_F(DemoView, StreetScaleDrawsEveryLayerButTheAddressHierarchy) {
    picture_->draw(view(1500));
    // A completed render order of INT_MAX is taken as the sign that the whole view was drawn.
    EXPECT_EQ(picture_->manager().completed_render_order(), INT_MAX);
    std::set<std::string> expected;
    // find("admin:") != 0 keeps every layer not starting with admin:. Of those that do start with
    // it, only the ones naming a border are kept.
    for (const std::string& layer : demo_layers())
        if (layer.find("admin:") != 0 || layer.find("border") != std::string::npos)
            expected.insert(layer);
    EXPECT_EQ(set_up_layers(), expected);
    for (const char* marker : {"point:poi:food", "point:poi:fuel", "point:poi:amenity"})
        EXPECT_TRUE(made_sink(marker)) << marker << ": the marker beside the style is found";
    EXPECT_FALSE(made_sink("point:road:primary"));
}

TEST_F(DemoView, TownScaleLeavesOutDetail) {
    // At 1:50000 the listed main layers must be set up and the listed detail layers must not.
    picture_->draw(view(50000));
    const std::set<std::string> layers = set_up_layers();
    for (const char* kept : {"road:motorway", "road:residential", "water:area", "land:park", "place:city"})
        EXPECT_EQ(layers.count(kept), 1u) << kept;
    for (const char* dropped : {"road:footway", "struct:building", "poi:food", "struct:address point"})
        EXPECT_EQ(layers.count(dropped), 0u) << dropped;
}

TEST_F(DemoView, DisplayScaleIsTheRequestedOne) {
    for (double scale : {1500.0, 10000.0, 50000.0}) {
        picture_->draw(view(scale));
        // The tolerance is 1 percent: at 1:10000 the display scale must lie between 9900 and
        // 10100.
        EXPECT_NEAR(picture_->manager().get_display_scale(), scale, scale * 0.01);
    }
}

TEST_F(DemoView, BackgroundOfDayAndNightAndA3dViewThatCompletes) {
    Render_options o = view(10000);
    const tool_png::Rgba_picture day = picture_->draw(o);
    o.night = true;
    o.perspective = true;
    o.rotation = 30;
    const tool_png::Rgba_picture night = picture_->draw(o);
    // The second draw changes mode, perspective and rotation on the same Map_picture and must
    // still finish, now in night_1.
    EXPECT_EQ(picture_->manager().completed_render_order(), INT_MAX);
    EXPECT_EQ(picture_->manager().view_mode(), "night_1");
    // RGB565 keeps 5 or 6 bits of each channel.
    const auto near = [](const tool_png::Rgba_picture& p, std::vector<int> rgb) {
        // Only the first and the last pixel are compared, channel by channel, with a tolerance of
        // 8, about one step of a 5-bit channel widened to 8 bits.
        for (int c = 0; c < 3; ++c)
            if (std::abs(p.rgba[c] - rgb[c]) > 8 || std::abs(p.rgba[p.rgba.size() - 4 + c] - rgb[c]) > 8)
                return false;
        return true;
    };
    EXPECT_TRUE(near(day, {238, 234, 226}));
    EXPECT_TRUE(near(night, {24, 28, 34}));
    EXPECT_EQ(day.width, 160u);
    EXPECT_EQ(day.rgba.size(), 160u * 96 * 4);
}

TEST(MapRenderPicture, EngineRowsCountUpwardsAndChannelsWiden) {
    // Input rows run bottom up and output rows top down. The top input row, blue 0x001F and white
    // 0xFFFF, comes out first, then red and green.
    const std::uint16_t pixels[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // bottom row, then the top row
    const tool_png::Rgba_picture p = map_render::picture_from_rgb565(pixels, 2, 2);
    EXPECT_EQ(p.rgba, (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255,  //
                                                 255, 0, 0, 255, 0, 255, 0, 255}));
    const std::uint16_t grey = 0x8410;  // 16, 32, 16 of 31, 63, 31
    // Channels widen by repeating their high bits: red 16 gives 16 << 3 | 16 >> 2 = 132, and green
    // 32 gives 32 << 2 | 32 >> 4 = 130.
    EXPECT_EQ(map_render::picture_from_rgb565(&grey, 1, 1).rgba, (std::vector<std::uint8_t>{132, 130, 132, 255}));
}

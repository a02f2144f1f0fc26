// The demo display styles as the build lays them out in the application
// folder: read through the engine's prop tree, a style for every layer of
// the map builder's layer table in both view modes, scale lists the render
// manager can evaluate, and the marker image of every point-of-interest layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "layer_table.h"
#include "map_render_png.h"
#include "navcore_display_packets.h"
#include "navcore_prop_tree.h"

using namespace navcore;

namespace {

// "_1" is the default view mode. day_1 is expected to resolve to its packets, and night_1 to
// packets of its own.
const char* const view_modes[] = {"_1", "day_1", "night_1"};
// These scales run from 1:500 to 1:200000 and are tried for every layer in every mode.
const float scales[] = {500, 1000, 2000, 5000, 10000, 20000, 50000, 200000};

std::vector<std::string> layer_names() {
    std::vector<std::string> names;
    const map_builder::Layer_table table = map_builder::Layer_table::load(MAP_BUILDER_LAYERS_PATH);
    for (const map_builder::Layer_def& layer : table.layers())
        names.push_back(layer.name);
    return names;
}

// Colons become underscores: layer "poi:food" at DPI class 125 maps to poi_food.png in folder 125
// of the point-of-interest images.
std::string marker_path(const std::string& layer, int dpi_class) {
    std::string name = layer;
    std::replace(name.begin(), name.end(), ':', '_');
    return std::string(NAVSYS_APP_DIR) + "/img/poi/Velmorantis 5/" + std::to_string(dpi_class) + "/" + name + ".png";
}

class DemoStyles : public ::testing::Test {
protected:
    void SetUp() override { read_json_properties_file(std::string(NAVSYS_APP_DIR) + "/default.props", props_); }

    Product_props props_;
};

}  // namespace

// Both files are read whole as bytes. The empty check stops two missing files from passing as
// equal.
TEST_F(DemoStyles, LaidOutCopyIsTheRepositorysStyle) {
    std::ifstream built(std::string(NAVSYS_APP_DIR) + "/default.props", std::ios::binary);
    std::ifstream source(std::string(MAP_RENDER_STYLES_DIR) + "/default.props", std::ios::binary);
    const std::string a((std::istreambuf_iterator<char>(built)), std::istreambuf_iterator<char>());
    const std::string b((std::istreambuf_iterator<char>(source)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST_F(DemoStyles, BothDisplayModesExistWithTheirOwnBackground) {
    Packet_matcher matcher(props_);
    Display_mode_packet& day = matcher.display_mode_packet("_1");
    Display_mode_packet& night = matcher.display_mode_packet("night_1");
    // Neither mode may resolve to the root display_mode packet, and the two modes must get
    // different packets.
    EXPECT_NE(&day, &props_.display_mode);
    EXPECT_NE(&night, &props_.display_mode);
    EXPECT_NE(&day, &night);
    EXPECT_EQ(&matcher.display_mode_packet("day_1"), &day) << "the scheme named day draws like the empty one";
    const auto brightness = [](Rgba8 c) { return c.r + c.g + c.b; };
    // Brightness sums the three channels, at most 765. The day background must exceed 600 and the
    // night one must stay under 150, while both modes share one layer order.
    EXPECT_GT(brightness(day.map_background_color.get()), 600);
    EXPECT_LT(brightness(night.map_background_color.get()), 150);
    EXPECT_EQ(night.layer_order.get(), day.layer_order.get());
}

TEST_F(DemoStyles, LayerOrderHoldsEveryLayerOnce) {
    const std::vector<std::string> names = layer_names();
    Packet_matcher matcher(props_);
    const Text_list& order = matcher.display_mode_packet("_1").layer_order.get();
    // Equal sets plus equal sizes mean the order lists every table layer exactly once, with no
    // duplicate and no extra name.
    EXPECT_EQ(std::set<std::string>(order.begin(), order.end()), std::set<std::string>(names.begin(), names.end()));
    EXPECT_EQ(order.size(), names.size());
}

TEST_F(DemoStyles, EveryLayerHasAPacketInBothModes) {
    Packet_matcher matcher(props_);
    for (const char* mode : view_modes)
        for (const std::string& layer : layer_names()) {
            std::string packet_name;
            const Layer_display_packet& p = matcher.effective_ld_packet(layer, mode, 1000, packet_name);
            // For every layer, in all three modes at 1:1000, the packet found must not be the root
            // layer_display packet.
            EXPECT_NE(&p, &props_.layer_display) << layer << " in " << mode;
        }
}

TEST_F(DemoStyles, ScaleListsGiveUsableSizesAndRoadsGrowWithScale) {
    Packet_matcher matcher(props_);
    Interpolation_cache interpolation;
    for (const char* mode : view_modes)
        for (const std::string& layer : layer_names())
            for (float scale : scales) {
                std::string packet_name;
                const Layer_display_packet& p = matcher.effective_ld_packet(layer, mode, scale, packet_name);
                for (const Inherited_value<std::string>* list : {&p.line_width, &p.polygon_frame_width,
                                                                 &p.legend_font_height}) {
                    // Each scale list is evaluated at its scale through the Interpolation_cache.
                    // Widths and font heights must come out finite, at least 0 and below 10.
                    const float value = interpolation.interpolated_y(list->get(), scale);
                    EXPECT_TRUE(std::isfinite(value) && value >= 0 && value < 10)
                        << layer << " " << mode << " 1:" << scale << " '" << list->get() << "'";
                }
            }
    // name only receives the packet name, which the width comparisons ignore.
    std::string name;
    const auto width = [&](const char* layer, float scale) {
        return interpolation.interpolated_y(matcher.effective_ld_packet(layer, "_1", scale, name).line_width.get(),
                                            scale);
    };
    // Residential roads must be wider at 1:1000 than at 1:20000. At each scale, motorway must beat
    // primary and primary must beat residential.
    EXPECT_GT(width("road:residential", 1000), width("road:residential", 20000));
    for (float scale : {1000.0f, 5000.0f, 20000.0f}) {
        EXPECT_GT(width("road:motorway", scale), width("road:primary", scale));
        EXPECT_GT(width("road:primary", scale), width("road:residential", scale));
        // Footway width is read at 1:5000 at most, so at 1:20000 residential is compared with the
        // footway at 1:5000.
        EXPECT_GT(width("road:residential", scale), width("road:footway", std::min(scale, 5000.0f)));
    }
}

TEST_F(DemoStyles, DayAndNightDrawRoadsInDifferentColours) {
    Packet_matcher matcher(props_);
    std::string name;
    for (const char* layer : {"road:motorway", "road:residential", "water:area"}) {
        const Layer_display_packet& day = matcher.effective_ld_packet(layer, "_1", 5000, name);
        const Layer_display_packet& night = matcher.effective_ld_packet(layer, "night_1", 5000, name);
        EXPECT_TRUE(day.layer_enabled.get() && night.layer_enabled.get()) << layer;
        // This fails only when both the line colour and the fill colour match between modes;
        // widths must stay equal.
        EXPECT_FALSE(day.line_color.get() == night.line_color.get() &&
                     day.polygon_body_color.get() == night.polygon_body_color.get())
            << layer;
        EXPECT_EQ(day.line_width.get(), night.line_width.get()) << layer;
    }
}

TEST_F(DemoStyles, EveryPointOfInterestLayerHasPacketsOfItsOwn) {
    // The render manager keeps one marker image per packet.
    Packet_matcher matcher(props_);
    for (const char* mode : view_modes)
        for (float scale : {1000.0f, 2000.0f, 3000.0f, 8000.0f}) {
            std::set<const Layer_display_packet*> packets;
            int enabled = 0;
            for (const std::string& layer : layer_names()) {
                std::string name;
                const Layer_display_packet& p = matcher.effective_ld_packet(layer, mode, scale, name);
                // Only enabled layers whose names start with "poi:" are checked.
                if (layer.compare(0, 4, "poi:") != 0 || !p.layer_enabled.get())
                    continue;
                ++enabled;
                // insert returns false for an address already seen, so two point-of-interest
                // layers sharing one packet fail here.
                EXPECT_TRUE(packets.insert(&p).second) << layer << " shares its packet, " << mode << " 1:" << scale;
                EXPECT_TRUE(p.use_layer_default_point_marker_image.get()) << layer;
            }
            // More than 3 point-of-interest layers must be enabled in every mode and at every
            // scale tried.
            EXPECT_GT(enabled, 3) << mode << " 1:" << scale;
        }
}

TEST_F(DemoStyles, PointOfInterestLayersHaveMarkersForEveryDpiClass) {
    Packet_matcher matcher(props_);
    int markers = 0;
    for (const std::string& layer : layer_names()) {
        if (layer.compare(0, 4, "poi:") != 0)
            continue;
        std::string name;
        EXPECT_TRUE(matcher.effective_ld_packet(layer, "_1", 2000, name).layer_enabled.get()) << layer;
        // DPI classes 50, 125, 200 and 275 pair with square sides of 16, 32, 48 and 64 pixels.
        for (const auto& [dpi_class, size] : {std::pair{50, 16u}, {125, 32u}, {200, 48u}, {275, 64u}}) {
            const tool_test::Read_png png = tool_test::read_png_rgba(marker_path(layer, dpi_class));
            // ASSERT ends the test before pixel() reads a failed, empty buffer.
            ASSERT_TRUE(png.ok) << marker_path(layer, dpi_class);
            EXPECT_EQ(png.width, size);
            EXPECT_EQ(png.height, size);
            EXPECT_EQ(png.pixel(0, 0)[3], 0) << "corners are transparent";
            // The probe sits at half the width and an eighth of the height, for example (16, 4) in
            // the 32-pixel image.
            EXPECT_EQ(png.pixel(size / 2, 2 * size / 16)[3], 255) << "the body is opaque";
        }
        ++markers;
    }
    // Exactly 8 layers of the table start with "poi:".
    EXPECT_EQ(markers, 8);
}

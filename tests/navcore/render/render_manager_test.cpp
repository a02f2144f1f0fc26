/*
 * Checks Render_manager's packet choice, view transforms, display scale and point markers, each on
 * a Render_fixture built over a Product_props that load_props may fill first. Packet_matcher picks
 * the best-ranked matching packet for a layer, view mode and scale from packet_tree and falls back
 * to the root; the view tests set viewport values and then read the map-to-screen transform, the
 * display scale or the visible rectangle; the marker tests write files under a temporary folder
 * set as f.inputs.dir and read back the path or image the manager resolves.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "../navcore_log_capture.h"
#include "render_test_support.h"
#include "temp_dir.h"

using namespace navcore;
using render_test::Render_fixture;
using render_test::load_props;
using testing_support::Captured_log;
using testing_support::TempDir;

namespace {

// Patterns use * and ? as wildcards and match without regard to case (DAY* matches day_1), while .
// is a plain character. Among matches the lower Packet rank wins, and the child of day road fine,
// which inherits its rank, does not replace it. A Scales pair includes its low end and excludes
// its high end.
const char packet_tree[] = R"([{
  "Layer display settings": [{"Packet name": "root"}, [
    [{"Packet name": "day roads", "Viewmodes": ["day*"], "Layers": ["road*"], "Scales": [0, 5000], "Packet rank": 5}],
    [{"Packet name": "day road fine", "Viewmodes": ["day*"], "Layers": ["road"], "Scales": [1000, 5000],
      "Packet rank": 2},
     [[{"Packet name": "same rank, later"}]]],
    [{"Packet name": "night all", "Viewmodes": ["night_1"], "Layers": ["*"], "Scales": [0, 1e9]}]
  ]],
  "Display mode settings": [{"Packet name": "dm root"}, [
    [{"Packet name": "any ay", "Viewmodes": ["?ay_1"], "Packet rank": 1}],
    [{"Packet name": "day", "Viewmodes": ["DAY*"], "Packet rank": 0}]
  ]]
}])";

}  // namespace

TEST(DisplayPackets, EffectivePacketByViewModeRankAndScale) {
    Product_props props;
    load_props(packet_tree, props);
    Packet_matcher matcher(props);
    Captured_log log;
    const struct {
        const char* layer;
        const char* view_mode;
        float scale;
        const char* packet;
    } cases[] = {
        {"road", "day_1", 500, "day roads"},
        {"road", "day_1", 1000, "day road fine"},  // rank 2 beats 5; its child of equal rank comes later
        {"road", "DAY_1", 4999, "day road fine"},
        {"road", "day_1", 5000, "root"},           // a range's maximum is outside it
        {"roads", "day_1", 2000, "day roads"},
        {"river", "day_1", 100, "root"},
        {"river", "night_1", 100, "night all"},
        {"road", ".ay_1", 100, "root"},
    };
    for (const auto& c : cases) {
        std::string name;
        matcher.effective_ld_packet(c.layer, c.view_mode, c.scale, name);
        EXPECT_EQ(name, c.packet) << c.layer << " " << c.view_mode << " " << c.scale;
    }
    EXPECT_EQ(log.count("get_effective_ld_packet_aux(day_1, road, 5000.000000): match failed"), 1);
    // Three cases fall back to root, each with one log line: road at 5000, river by day, and view
    // mode .ay_1.
    EXPECT_EQ(log.count("match failed"), 3);
    // day_1 matches both children and rank 0 beats 1; xay_1 matches only ?ay_1, and .ay_1 matches
    // neither, leaving the root.
    EXPECT_EQ(matcher.display_mode_packet("day_1").packet_name.get(), "day");
    EXPECT_EQ(matcher.display_mode_packet("xay_1").packet_name.get(), "any ay");
    EXPECT_EQ(matcher.display_mode_packet(".ay_1").packet_name.get(), "dm root");
}

TEST(DisplayPackets, KeyPropertyMapFromTheCandidates) {
    Product_props props;
    load_props(R"([{"Layer display settings": [{"Viewmodes": ["*"], "Layers": ["poi"], "Scales": [0, 10]}, [
        [{"Key prop name": "kind", "Key prop value": "Fuel"}],
        [{"Key prop name": "kind", "Key prop value": "food"}]]]}])",
               props);
    Render_fixture f(props, {"poi"});
    std::string name;
    // extract_ldp_key_prop_map reads the candidates of the last lookup, which is why the lookup is
    // repeated after the change below; view mode _1 matches the root's * pattern.
    f.manager->get_effective_ld_packet_aux("poi", "_1", 5, name);
    EXPECT_TRUE(f.manager->extract_ldp_key_prop_map());
    // Values are stored lowercased, so Fuel is found as fuel.
    EXPECT_EQ(f.manager->key_prop_map().count("fuel"), 1u);
    EXPECT_EQ(f.manager->key_prop_map().count("food"), 1u);
    props.layer_display.children[1]->key_prop_name.assign("other");
    f.manager->get_effective_ld_packet_aux("poi", "_1", 5, name);
    Captured_log log;
    // Candidates naming different key props cannot form one map; the call fails and logs both
    // names.
    EXPECT_FALSE(f.manager->extract_ldp_key_prop_map());
    EXPECT_EQ(log.count("multiple key props (kind and other)"), 1);
}

TEST(ViewState, FlatTransformPlacesTheLinkedPointAndTurnsByHeading) {
    Product_props props;
    Render_fixture f(props);
    Render_manager& m = *f.manager;
    // Screen point (32,24) is tied to world point (1000,2000), and scale 2 makes two world units
    // one pixel.
    m.set_viewport_linked_points(32, 24, 1000, 2000);
    m.set_viewport_map_scale(2);
    // The linked point lands on its pixel centre, 32.5,24.5. Moving 2 world units in x moves 1
    // pixel, 4 units in y move 2 pixels down, and with heading pi/2 the same x step becomes a
    // 1-pixel step in y.
    const struct {
        float heading;
        std::int32_t wx, wy;
        float sx, sy;
    } cases[] = {
        {0, 1000, 2000, 32.5f, 24.5f},
        {0, 1002, 2000, 33.5f, 24.5f},
        {0, 1000, 2004, 32.5f, 26.5f},
        {pi_f / 2, 1002, 2000, 32.5f, 25.5f},
    };
    for (const auto& c : cases) {
        m.set_viewport_heading(c.heading);
        float x = float(c.wx), y = float(c.wy);
        m.get_map_to_screen().transform(x, y);
        EXPECT_NEAR(x, c.sx, 1e-3) << c.heading << " " << c.wx << "," << c.wy;
        EXPECT_NEAR(y, c.sy, 1e-3);
        // The inverse transform must bring each point back within 1e-2 world units.
        m.get_screen_to_map().transform(x, y);
        EXPECT_NEAR(x, c.wx, 1e-2);
        EXPECT_NEAR(y, c.wy, 1e-2);
    }
}

TEST(ViewState, DisplayScaleFollowsTheMapScaleWithHysteresis) {
    Product_props props;
    Render_fixture f(props);
    Render_manager& m = *f.manager;
    m.set_viewport_linked_points(32, 24, 0, 0);
    m.set_viewport_focus_point(32, 24);
    Captured_log log;
    m.set_viewport_map_scale(100);  // a change forces the new display scale
    const float first = m.get_display_scale();
    EXPECT_NEAR(first, 100 * Map_global_csys::units_to_meters_at(3779, World_point{0, 0}), first * 1e-3);
    EXPECT_EQ(log.count("display scale is 1:"), 1);
    m.set_viewport_map_scale(100.0000001f);
    EXPECT_EQ(log.count("scale 100.000000/100.000000 -> "), 0);  // equal within 1e-6: no change line
    // Each step compares with the scale the display scale last followed: from 100, a ratio of 1.49
    // keeps it and 1.51 moves it; from 151, going down by 1.4 keeps it and by 1.6 moves it.
    const struct {
        float scale;
        bool moves;
    } steps[] = {{140, false}, {149, false}, {151, true}, {151 / 1.4f, false}, {151 / 1.6f, true}};
    for (const auto& s : steps) {
        const float before = m.get_display_scale();
        m.set_viewport_map_scale(s.scale, s.scale);  // never forced
        EXPECT_EQ(m.get_display_scale() != before, s.moves) << s.scale;
    }
    // Once fixed, the display scale ignores even a change of about a hundred times.
    m.set_display_scale_fixed(true);
    const float fixed = m.get_display_scale();
    m.set_viewport_map_scale(10000);
    EXPECT_EQ(m.get_display_scale(), fixed);
}

TEST(ViewState, SettersThatWouldDivideByZeroAreIgnored) {
    Product_props props;
    Render_fixture f(props);
    Render_manager& m = *f.manager;
    m.set_viewport_map_scale(3);
    m.set_viewport_perspective_fov(1);
    Captured_log log;
    // Each of the five refused calls logs one ignored line and leaves the stored values as they
    // were; a zero y scale inside a whole Viewport_info is caught too.
    m.set_viewport_map_scale(0);
    m.set_viewport_map_scale(-2);
    m.set_viewport_map_scale(0, 1);
    m.set_viewport_perspective_fov(0);
    Viewport_info bad = m.get_viewport_info();
    bad.map_scale_y_ = 0;
    m.set_viewport_info(bad);
    EXPECT_EQ(log.count("ignored"), 5);
    EXPECT_EQ(m.get_viewport_map_scale(), 3);
    EXPECT_EQ(m.get_viewport_perspective_fov(), 1);
    EXPECT_NO_THROW(f.manager->render(0));
}

TEST(ViewState, TiltedViewKeepsTheFocusLineAndCutsTheVisibleRect) {
    Product_props props;
    Render_fixture f(props, {"road"}, 100, 80);
    Render_manager& m = *f.manager;
    m.set_display_mode(2, "Night");
    EXPECT_EQ(m.view_mode(), "night_1");
    m.set_viewport_focus_point(50, 60);
    m.set_viewport_linked_points(50, 60, 0, 0);
    m.set_viewport_perspective_angle(degrees_to_radians(45));
    m.set_viewport_map_scale(10);
    const Map_transform t = m.get_map_to_screen();
    ASSERT_TRUE(t.has_perspective_);
    // With the focus and the linked point both at screen (50,60), the tilt pivots on row 60:
    // points on it project onto themselves.
    for (float x : {0.0f, 25.0f, 100.0f}) {
        float px = x, py = 60;
        t.project(px, py);
        EXPECT_NEAR(px, x, 1e-3);
        EXPECT_NEAR(py, 60, 1e-3);
    }
    // Top corners are projected from y = 0, not from the rectangle's top.
    float cx = 0, cy = 0;
    // d is the viewer distance for a 100-pixel width and a 75-degree field of view: 100 / (2 tan
    // 37.5°) ≈ 65.2.
    const double d = 100 / (2 * std::tan(double(degrees_to_radians(75)) / 2));
    project_perspective_corner(0, 0, 50, 60, float(d), degrees_to_radians(45), 0, cx, cy);
    EXPECT_NEAR(t.perspective_quad_[0], cx, 1e-3);
    EXPECT_NEAR(t.perspective_quad_[1], cy, 1e-3);
    // The visibility limit cuts the bottom of the visible rectangle in 3D.
    m.set_viewport_perspective_visibility_limit(0.1f);
    const Rect cut = m.get_visible_screen_rect();
    EXPECT_LT(cut.bottom, 80);
    EXPECT_EQ(cut.right, 100);
    // A turned screen that is neither 0 nor pi/2 fails in 3D, and render survives it.
    EXPECT_THROW(m.set_viewport_screen_angle(0.5f), std::exception);
    Captured_log log;
    // The angle is refused with an exception; render then meets the same assertion, catches it,
    // logs it and resets completed_render_order to -1.
    EXPECT_NO_THROW(m.render(0));
    EXPECT_EQ(log.count("render(): exception 'assertion-failed-error"), 1);
    EXPECT_EQ(m.completed_render_order(), -1);
}

TEST(ViewState, TiltIsZeroBelowTheMultiplierList) {
    Product_props props;
    load_props(R"([{"Display mode settings": [{"Perspective angle scale multiplier": "1e30:1"}]}])", props);
    Render_fixture f(props, {"road"}, 100, 80);
    Render_manager& m = *f.manager;
    m.set_display_mode(2, "");
    m.set_viewport_focus_point(50, 60);
    m.set_viewport_map_scale(10);
    // Scale 10 lies below the only entry of the multiplier list, so the tilt is zero and project
    // leaves screen points unchanged.
    float x = 10, y = 5;
    m.get_map_to_screen().project(x, y);
    EXPECT_NEAR(x, 10, 1e-3);
    EXPECT_NEAR(y, 5, 1e-3);
}

TEST(PointMarkers, DpiClassFromTheHorizontalDpi) {
    Product_props props;
    Render_fixture f(props);
    // The class is the highest step not above the horizontal dpi: 124.9 still gives 50 and 125
    // gives 125, 159 stays at 125 while 160 gives 160, and 239 gives 200.
    const struct {
        float dpi;
        int dpi_class;
    } cases[] = {{96, 50}, {124.9f, 50}, {125, 125}, {159, 125}, {160, 160}, {239, 200}, {240, 240}, {275, 275}};
    for (const auto& c : cases) {
        f.manager->set_display_dpi(c.dpi, c.dpi);
        EXPECT_EQ(f.manager->point_marker_dpi_class(), c.dpi_class) << c.dpi;
    }
}

TEST(PointMarkers, PathByIconSetAndDpiFolders) {
    Product_props props;
    Render_fixture f(props);
    TempDir dir;
    f.inputs.dir = dir.path();
    f.inputs.icon_set = "Night";
    Render_manager& m = *f.manager;
    // Paths are joined with backslashes under dir, img and poi, with the dpi class 50 as the last
    // folder.
    const std::string base = dir.path() + "\\img\\poi\\";
    const std::string p1 = base + "50\\fuel_a.png";
    const std::string p2 = base + "Velmorantis 5\\50\\fuel_a.png";
    const std::string p3 = base + "Night\\50\\fuel_a.png";

    // With only the base file present, the base dpi folder path p1 is returned.
    dir.write("img/poi/50/fuel_a.png", "P1");
    EXPECT_EQ(m.get_point_marker_path("fuel:a"), p1);  // ':' becomes '_'
    dir.write("img/poi/Night/50/other.png", "x");       // the icon set has a folder for the class
    // The icon set's class folder is chosen once it exists, even though it lacks fuel_a.png.
    EXPECT_EQ(m.get_point_marker_path("fuel:a"), p3);
    dir.write("img/poi/Velmorantis 5/50/fuel_a.png", "P2");
    // A file in the p2 folder is preferred to the icon set's folder while that folder lacks the
    // file.
    EXPECT_EQ(m.get_point_marker_path("fuel_a"), p2);
    dir.write("img/poi/Night/50/fuel_a.png", "P3");
    // A file in the icon set's own folder beats both.
    EXPECT_EQ(m.get_point_marker_path("fuel_a"), p3);

    Captured_log log;
    // Names that are .. or hold a slash or backslash, and an icon set that climbs out with ..,
    // each yield an empty path and one refused line.
    for (const char* name : {"..", "a/b", "a\\b"})
        EXPECT_EQ(m.get_point_marker_path(name), "") << name;
    f.inputs.icon_set = "..\\..\\etc";
    EXPECT_EQ(m.get_point_marker_path("fuel_a"), "");
    EXPECT_EQ(log.count("): refused (icon set"), 4);
}

TEST(PointMarkers, CacheByPacketWithEmptyMarkersKeptUntilPurged) {
    Product_props props;
    load_props(R"([{"Layer display settings": [{}, [
        [{"Packet name": "no image"}],
        [{"Packet name": "own image", "Point marker image": {"width": 2, "height": 1, "data": "/wAA//8AAP8="}}]]]}])",
               props);
    Render_fixture f(props);
    TempDir dir;
    f.inputs.dir = dir.path();
    dir.write("img/poi/50/a.png", "AAAA");
    dir.write("img/poi/50/b.png", "BBBB");
    Render_manager& m = *f.manager;
    const Layer_display_packet* none = props.layer_display.children[0].get();
    const Layer_display_packet* own = props.layer_display.children[1].get();

    // A packet without an image caches an empty marker, so the second request also returns null
    // and the count below includes it once.
    EXPECT_FALSE(m.get_point_marker_image(none, "x"));
    EXPECT_FALSE(m.get_point_marker_image(none, "x"));
    const shared_ptr<Sr_img> image = m.get_point_marker_image(own, "x");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->m_width, 2u);
    // Requests without a packet are known by the marker's name.
    const shared_ptr<Sr_img> a = m.get_point_marker_image(nullptr, "a");
    ASSERT_TRUE(a);
    // A second request returns the same cached image object.
    EXPECT_EQ(m.get_point_marker_image(nullptr, "a").get(), a.get());
    const shared_ptr<Sr_img> b = m.get_point_marker_image(nullptr, "b");
    ASSERT_TRUE(b);
    // With the file byte 0x41 (65): (65*201)>>8 = 51, then (65*51)>>8 = 12 for the premultiplied
    // red.
    EXPECT_EQ(a->pixel(0, 0).r, (0x41 * ((0x41 * 201) >> 8)) >> 8);  // transparency 200, premultiplied
    EXPECT_EQ(b->pixel(0, 0).r, (0x42 * ((0x42 * 201) >> 8)) >> 8);
    // Four entries: the empty one for no image, own image, a and b.
    EXPECT_EQ(m.point_marker_count(), 4u);

    Captured_log log;
    m.purge_empty_point_markers();
    EXPECT_EQ(log.count("purging empty marker for layer no image"), 1);
    EXPECT_EQ(m.point_marker_count(), 3u);
    m.set_viewport_screen_angle(1e-7f);  // within 1e-6: kept
    EXPECT_EQ(m.point_marker_count(), 3u);
    m.set_viewport_screen_angle(pi_f / 2);  // turned: purged, and later loads are turned
    EXPECT_EQ(m.point_marker_count(), 0u);
    const shared_ptr<Sr_img> turned = m.get_point_marker_image(own, "x");
    EXPECT_EQ(turned->m_width, 1u);
    EXPECT_EQ(turned->m_height, 2u);
    EXPECT_EQ(image->m_width, 2u);  // an image handed out stays valid after a purge
}

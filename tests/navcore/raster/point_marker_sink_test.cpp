// Point marker sink: placement, screen test, orientation, named markers.

#include <gtest/gtest.h>

#include "navcore_point_marker_sink.h"
#include "raster_test_support.h"

using navcore::Rgba8;
using navcore::Sr_img;
using navcore::Styled_path_storage;
using raster_test::Target;

namespace {

// 16 x 16 opaque red with a blue top row (the picture's top).
navcore::shared_ptr<Sr_img> marker() {
    navcore::shared_ptr<Sr_img> image(new Sr_img(16, 16));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image->set_pixel(x, y, y == 0 ? Rgba8(0, 0, 255, 255) : Rgba8(255, 0, 0, 255));
    return image;
}

// Each point goes into its own path with attribute 0, so the layer's marker is used; the sink must
// be empty after rendering.
void draw_points(Target& target, std::initializer_list<std::pair<double, double>> points) {
    navcore::Point_marker_image_sink sink(target.context, marker());
    for (const auto& [x, y] : points) {
        Styled_path_storage path;
        path.move_to(x, y);
        sink.add_point_path(path, 0, 0);
    }
    sink.render(nullptr);
    EXPECT_TRUE(sink.empty());
}

}  // namespace

TEST(PointMarkerSink, A16PixelMarkerAt100And50Covers92To107By42To57Upright) {
    Target target(200, 100);
    draw_points(target, {{100.0, 50.0}});
    // The 16-pixel marker is centred on the point: 100 - 8 = 92 to 107 across and 50 - 8 = 42 to
    // 57 down.
    EXPECT_TRUE(target.is(92, 42, 255, 0, 0));
    EXPECT_TRUE(target.is(107, 56, 255, 0, 0));
    EXPECT_TRUE(target.is(100, 57, 0, 0, 255));  // top row of the picture, highest y
    // One pixel beyond each edge stays white.
    EXPECT_TRUE(target.is_white(91, 50));
    EXPECT_TRUE(target.is_white(108, 50));
    EXPECT_TRUE(target.is_white(100, 41));
    EXPECT_TRUE(target.is_white(100, 58));
}

TEST(PointMarkerSink, PointsAreTestedAgainstTheScreenByTheirTruncatedPosition) {
    Target inside(50, 50);
    // -0.5 truncates to 0, which is on the screen, so the marker is drawn.
    draw_points(inside, {{-0.5, 20.0}});
    EXPECT_TRUE(inside.is(0, 20, 255, 0, 0));

    Target outside(50, 50);
    // -1.0 truncates to -1, which is off the screen; a marker there would still cover x = 0, so
    // the white pixel shows the point was skipped.
    draw_points(outside, {{-1.0, 20.0}});
    EXPECT_TRUE(outside.is_white(0, 20));
}

TEST(PointMarkerSink, MarkerNamesAreNumberedOnceAndUnsafeNamesRefused) {
    navcore::Render_context context;
    // Names are numbered from 1 in the order first seen, and a repeated name gets its earlier
    // number back.
    EXPECT_EQ(navcore::marker_name_attribute(context, "fuel"), 1u);
    EXPECT_EQ(navcore::marker_name_attribute(context, "poi:parking"), 2u);
    EXPECT_EQ(navcore::marker_name_attribute(context, "fuel"), 1u);
    // Refused names get 0 and are not stored, which leaves only two entries.
    for (const char* bad : {"", "../secret", "a/b", "a\\b", ".."})
        EXPECT_EQ(navcore::marker_name_attribute(context, bad), 0u) << bad;
    EXPECT_EQ(context.marker_names_.size(), 2u);
}

// Without a render manager to load it, a named marker falls back to the
// layer's marker.
TEST(PointMarkerSink, AnUnresolvedNamedMarkerDrawsTheLayerMarker) {
    Target target(100, 100);
    // The name gets a nonzero attribute even though no image is ever loaded for it.
    const std::uint32_t attribute = navcore::marker_name_attribute(target.context, "missing");
    navcore::Point_marker_image_sink sink(target.context, marker());
    Styled_path_storage path;
    path.move_to(50, 50);
    sink.add_point_path(path, 0, attribute);
    sink.render(nullptr);
    EXPECT_TRUE(target.is(50, 50, 255, 0, 0));
}

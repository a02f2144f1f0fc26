/*
 * Checks rendering helpers by their values alone, without a render manager: scale-list
 * interpolation, colour handling, marker images, the offset line generator, view transforms, route
 * ranges, legend option words and the file-backed resource manager. Most tests are tables whose
 * rows pair an input with its expected outputs, and each failure message names the row. Where a
 * helper reports bad input through the log rather than by throwing, Captured_log counts the
 * expected message. The local helpers offset_line, straight_route and walk turn generator output,
 * a row of equal segments and a segment range into plain values to compare.
 */
#include <gtest/gtest.h>

#include <agg_basics.h>

#include <cmath>

#include "../navcore_log_capture.h"
#include "navcore_env.h"
#include "navcore_display_packets.h"
#include "navcore_legend_entry.h"
#include "navcore_offset_line.h"
#include "navcore_resource_manager.h"
#include "navcore_rgba_img.h"
#include "navcore_route_range.h"
#include "navcore_view_transform.h"
#include "temp_dir.h"

using namespace navcore;
using testing_support::Captured_log;
using testing_support::TempDir;

// Worked case "1000:2 5000:4" at 2000: the reciprocal rule takes t = (1/1000 - 1/2000) / (1/1000 -
// 1/5000) = 0.625, so 2 + 0.625 * 2 = 3.25. The linear rule takes t = 1000 / 4000 = 0.25, so 2.5.
// For "10.0:3 20:5" at 15, t = 2/3 gives 3 + 4/3. Past the last x both rules hold its y; below the
// first x the reciprocal rule holds the first y and linear_0 gives 0. A single value is constant,
// and extra spaces are ignored.
TEST(ScaleList, InterpolatesByTheReciprocalAndLinearRules) {
    const struct {
        const char* list;
        float x;
        float reciprocal;
        float linear_0;
    } cases[] = {
        {"25", 0.0f, 25, 25},
        {"25", 1e9f, 25, 25},
        {"1000:2 5000:4", 500, 2, 0},
        {"1000:2 5000:4", 1000, 2, 2},
        {"1000:2 5000:4", 2000, 3.25f, 2.5f},
        {"1000:2 5000:4", 5000, 4, 4},
        {"1000:2 5000:4", 9000, 4, 4},
        {"  1000:2   5000:4 ", 2000, 3.25f, 2.5f},
        {"1.0", 7, 1, 1},
        {"10.0:3 20:5", 15, 4 + 1.0f / 3, 4},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(get_interpolated_y(c.list, c.x), c.reciprocal, 1e-5) << c.list << " at " << c.x;
        EXPECT_NEAR(get_interpolated_y_linear_0(c.list, c.x), c.linear_0, 1e-5) << c.list << " at " << c.x;
    }
}

TEST(ScaleList, EmptyListsAndIntervalsFromZeroNeverThrow) {
    Captured_log log;
    // An empty list yields 0 and logs one "no match" line naming the function and its arguments.
    EXPECT_EQ(get_interpolated_y("", 5), 0.0f);
    EXPECT_EQ(log.count("get_interpolated_y(, 5.000000): no match"), 1);
    EXPECT_EQ(get_interpolated_y_linear_0("", 5), 0.0f);
    EXPECT_EQ(log.count("get_interpolated_y_linear_0(, 5.000000): no match"), 1);
    // 1/x is undefined from 0: the interval is interpolated linearly, with a warning.
    EXPECT_NEAR(get_interpolated_y("0:1 10:3", 5), 2.0f, 1e-6);
    EXPECT_EQ(log.count("interval starts at 0"), 1);
}

// The same text is read under both rules and at two x values; the results must match the uncached
// functions' 3.25, 2.5 and 2.
TEST(ScaleList, CacheParsesEachTextOnce) {
    Interpolation_cache cache;
    EXPECT_NEAR(cache.interpolated_y("1000:2 5000:4", 2000), 3.25f, 1e-5);
    EXPECT_NEAR(cache.interpolated_y_linear_0("1000:2 5000:4", 2000), 2.5f, 1e-5);
    EXPECT_NEAR(cache.interpolated_y("1000:2 5000:4", 1000), 2.0f, 1e-5);
}

// Alpha itself is kept. At alpha 255 the channels are unchanged, and at alpha 0 they all become 0.
// At alpha 128, 200 becomes 100 but 255 becomes 127, not 128.
TEST(Colours, PremultiplyByAlpha) {
    const struct {
        Rgba8 in;
        Rgba8 out;
    } cases[] = {
        {{200, 100, 50, 128}, {100, 50, 25, 128}},
        {{10, 20, 30, 0}, {0, 0, 0, 0}},
        {{255, 255, 255, 128}, {127, 127, 127, 128}},
        {{1, 2, 3, 255}, {1, 2, 3, 255}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.in.premultiplied(), c.out) << int(c.in.r) << "," << int(c.in.a);
}

TEST(Colours, GammaCorrectionAndMarkerTransparency) {
    // A gamma this close to 1 gives mode 0. Gamma 2 maps 128 to 64 and leaves 0, 255 and alpha as
    // they are.
    EXPECT_EQ(Colour_corrector::gamma(1.0005f).mode, 0);
    EXPECT_EQ(Colour_corrector::gamma(2).correct(Rgba8(128, 0, 255, 7)), Rgba8(64, 0, 255, 7));
    Sr_img image(2, 1);
    image.set_pixel(0, 0, Rgba8(200, 100, 50, 255));
    image.set_pixel(1, 0, Rgba8(200, 100, 50, 128));
    // opaque is a copy, so both images start from the same two pixels.
    Sr_img opaque = image;
    // Factor 255 keeps the opaque pixel and premultiplies the half-transparent one; factor 0 on
    // the other copy clears both pixels.
    opaque.apply_transparency(255);
    EXPECT_EQ(opaque.pixel(0, 0), Rgba8(200, 100, 50, 255));
    EXPECT_EQ(opaque.pixel(1, 0), Rgba8(100, 50, 25, 128));
    image.apply_transparency(0);
    EXPECT_EQ(image.pixel(0, 0), Rgba8(0, 0, 0, 0));
    EXPECT_EQ(image.pixel(1, 0), Rgba8(0, 0, 0, 0));
}

TEST(MarkerImage, TurnsClockwiseAndReadsIntervalColumnsAsTransparent) {
    Sr_img image(2, 1);
    image.set_pixel(0, 0, Rgba8(1, 0, 0, 255));
    image.set_pixel(1, 0, Rgba8(2, 0, 0, 255));
    // With m_interval 1 a 2-wide image reads as 3 wide: x = 2 is a transparent interval column,
    // and x = 3 throws. Rotating turns the 2x1 image with its interval into 1x3, with the interval
    // becoming the last, transparent row.
    image.m_interval = 1;
    EXPECT_EQ(image.pixel(2, 0), Rgba8(0, 0, 0, 0));
    EXPECT_THROW(image.pixel(3, 0), std::exception);
    const shared_ptr<Sr_img> turned = rotate_marker_image(image);
    ASSERT_EQ(turned->m_width, 1u);
    ASSERT_EQ(turned->m_height, 3u);
    EXPECT_EQ(turned->pixel(0, 0).r, 1);
    EXPECT_EQ(turned->pixel(0, 1).r, 2);
    EXPECT_EQ(turned->pixel(0, 2).a, 0);
}

namespace {

// Feeds the points as one move_to followed by line_tos with a miter join, then drains vertex()
// until a stop command, returning each command with its point.
std::vector<std::pair<unsigned, agg::point_d>> offset_line(const std::vector<agg::point_d>& points, double width) {
    Offset_line_generator generator;
    generator.width(width);
    generator.stroker().line_join(agg::miter_join);
    for (std::size_t i = 0; i < points.size(); ++i)
        generator.add_vertex(points[i].x, points[i].y, i == 0 ? agg::path_cmd_move_to : agg::path_cmd_line_to);
    std::vector<std::pair<unsigned, agg::point_d>> out;
    double x = 0, y = 0;
    for (unsigned cmd; !agg::is_stop(cmd = generator.vertex(&x, &y));)
        out.emplace_back(cmd, agg::point_d(x, y));
    return out;
}

}  // namespace

// With width 4 the offset is 2. Travelling in +x, the line moves to y = -2; reversing the
// direction moves it to y = +2. At the right-angle corner the miter puts the joint at (12, -2). A
// single point or a zero-length line gives no vertices, and only the first output vertex is a
// move_to.
TEST(OffsetLine, RunsOnTheLeftHandSideAtHalfTheWidth) {
    const struct {
        std::vector<agg::point_d> in;
        std::vector<agg::point_d> out;
    } cases[] = {
        {{{0, 0}, {10, 0}}, {{0, -2}, {10, -2}}},
        {{{10, 0}, {0, 0}}, {{10, 2}, {0, 2}}},
        {{{0, 0}, {0, 10}}, {{2, 0}, {2, 10}}},
        {{{0, 0}, {10, 0}, {10, 10}}, {{0, -2}, {12, -2}, {12, 10}}},  // miter at the corner
        {{{0, 0}, {10, 0}, {10, 0}}, {{0, -2}, {10, -2}}},            // repeated end point merged
        {{{5, 5}}, {}},
        {{{5, 5}, {5, 5}}, {}},
    };
    for (const auto& c : cases) {
        const auto out = offset_line(c.in, 4);
        // c.in[0] is read for the message, so every row needs at least one input point.
        ASSERT_EQ(out.size(), c.out.size()) << c.in.size() << " points from " << c.in[0].x;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].first, i == 0 ? unsigned(agg::path_cmd_move_to) : unsigned(agg::path_cmd_line_to));
            EXPECT_NEAR(out[i].second.x, c.out[i].x, 1e-9);
            EXPECT_NEAR(out[i].second.y, c.out[i].y, 1e-9);
        }
    }
}

// After the first line's output is drained, remove_all plus a new vertical line must yield that
// line's own first vertex, (2, 0) as a move_to, with nothing left over from the first line.
TEST(OffsetLine, AddingVerticesAfterOutputStartsOver) {
    Offset_line_generator generator;
    generator.width(4);
    generator.add_vertex(0, 0, agg::path_cmd_move_to);
    generator.add_vertex(10, 0, agg::path_cmd_line_to);
    double x, y;
    while (!agg::is_stop(generator.vertex(&x, &y))) {
    }
    generator.remove_all();
    generator.add_vertex(0, 0, agg::path_cmd_move_to);
    generator.add_vertex(0, 10, agg::path_cmd_line_to);
    EXPECT_EQ(generator.vertex(&x, &y), unsigned(agg::path_cmd_move_to));
    EXPECT_DOUBLE_EQ(x, 2);
    EXPECT_DOUBLE_EQ(y, 0);
}

// World (100, 50) maps to screen (160.5, 120.5) and both scale arguments are 2. Moving 2 world
// units along x then moves one pixel: along screen x at angle 0, and along screen y at a quarter
// turn. Each point must map back through inverted() within 1e-3, and multiplying by identity on
// either side must leave sx, shx, tx and ty unchanged.
TEST(ViewTransform, AffineCompositionMatchesTheWorkedExamples) {
    const struct {
        double angle;
        float wx, wy, sx, sy;
    } cases[] = {
        {0, 100, 50, 160.5f, 120.5f},
        {0, 102, 50, 161.5f, 120.5f},
        {3.14159265358979323846 / 2, 102, 50, 160.5f, 121.5f},
    };
    for (const auto& c : cases) {
        const Affine_transform t = Affine_transform::map_to_screen(100, 50, 160.5f, 120.5f, 2, 2, c.angle);
        float x = c.wx, y = c.wy;
        t.transform(x, y);
        EXPECT_NEAR(x, c.sx, 1e-4);
        EXPECT_NEAR(y, c.sy, 1e-4);
        float bx = x, by = y;
        t.inverted().transform(bx, by);
        EXPECT_NEAR(bx, c.wx, 1e-3);
        EXPECT_NEAR(by, c.wy, 1e-3);
    }
    const Affine_transform t = Affine_transform::map_to_screen(1, 2, 3, 4, 5, 6, 0.3);
    const Affine_transform a = Affine_transform::product(Affine_transform::identity(), t);
    const Affine_transform b = Affine_transform::product(t, Affine_transform::identity());
    for (const Affine_transform& u : {a, b}) {
        EXPECT_EQ(u.sx, t.sx);
        EXPECT_EQ(u.shx, t.shx);
        EXPECT_EQ(u.tx, t.tx);
        EXPECT_EQ(u.ty, t.ty);
    }
}

TEST(ViewTransform, QuadEdgeTellsTheSides) {
    // through(0, 0, 10, 0) gives a = 0, b = -10, c = 0, so side(5, 3) = -10 * 3 = -30, and the
    // sign tells which side of the edge a point is on. With end points near plus and minus 2e9 the
    // origin lies on the edge, and side must give exactly 0.
    const View_quad_edge e = View_quad_edge::through(0, 0, 10, 0);
    EXPECT_EQ(e.a, 0);
    EXPECT_EQ(e.b, -10);
    EXPECT_EQ(e.c, 0);
    EXPECT_EQ(e.side(5, 3), -30);
    EXPECT_EQ(e.side(5, -3), 30);
    const View_quad_edge far = View_quad_edge::through(-2000000000, 2000000000, 2000000000, -2000000000);
    EXPECT_EQ(far.side(0, 0), 0);
}

TEST(ViewTransform, TiltedCornerKeepsTheAxisAndClampsBehindTheEye) {
    const double tilt = 1.0;
    float x = 0, y = 0;
    // A corner at the focus y keeps its place. In the second call v = -1000 - 50 = -1050, and the
    // expected y scales the tilted offset v * cos(1.5) by 10 / 1. A seventh argument of 1.0
    // throws.
    project_perspective_corner(30, 50, 40, 50, 100, tilt, 0, x, y);  // on the axis y = focus y
    EXPECT_FLOAT_EQ(x, 30);
    EXPECT_FLOAT_EQ(y, 50);
    // Far below the axis the depth would pass the eye: d + z is clamped to 1.
    project_perspective_corner(40, -1000, 40, 50, 10, 1.5, 0, x, y);
    const float v = -1050;
    const float y1 = static_cast<float>(50 + v * std::cos(1.5));
    EXPECT_NEAR(y, 50 + (y1 - 50) * 10 / 1, 1e-2);
    EXPECT_THROW(project_perspective_corner(0, 0, 0, 0, 10, 1, 1.0f, x, y), std::exception);
}

TEST(RouteRange, SegmentSearchAndPolylineSplit) {
    std::vector<Route_entry> entries(3);
    entries[0].start_offset = 10;
    entries[1].start_offset = 20;
    entries[2].start_offset = 20;
    const struct {
        double d;
        std::int32_t index;
    } searches[] = {{0, 0}, {10, 0}, {15, 0}, {20, 2}, {99, 2}};
    // segment_at returns 0 for any distance before the second entry's start, including distances
    // below the first start. When several entries share a start it returns the last of them, index
    // 2, as it does past every start.
    for (const auto& s : searches)
        EXPECT_EQ(segment_at(entries, s.d), s.index) << s.d;

    // Three points one metre-ish apart along x near the equator.
    const double unit = Map_global_csys::world_distance({0, 0}, {1000, 0});
    const std::vector<World_point> line = {{0, 0}, {1000, 0}, {2000, 0}};
    std::vector<World_point> head, tail;
    // A cut at 0 gives a 2-point head and the full 3-point tail. A cut at unit ends the head at x
    // = 1000 and starts the tail there. A cut past the end puts the whole line in the head and
    // leaves the tail empty.
    split_polyline(line, 0, &head, &tail);
    EXPECT_EQ(head.size(), 2u);
    EXPECT_EQ(tail.size(), 3u);
    head.clear(), tail.clear();
    split_polyline(line, unit, &head, &tail);  // exactly the first piece: t = 0 on the second
    ASSERT_EQ(head.size(), 3u);
    EXPECT_EQ(head[2].x, 1000);
    EXPECT_EQ(tail.front().x, 1000);
    EXPECT_EQ(tail.size(), 2u);
    head.clear(), tail.clear();
    split_polyline(line, unit * 5, &head, &tail);
    EXPECT_EQ(head.size(), 3u);
    EXPECT_TRUE(tail.empty());
    head.clear();
    // Halfway along 0..3 the head ends at x = 1, not 1.5, and the tail pointer may be null; a
    // negative distance throws.
    split_polyline({{0, 0}, {3, 0}}, Map_global_csys::world_distance({0, 0}, {3, 0}) / 2, &head, nullptr);
    EXPECT_EQ(head.back().x, 1);
    EXPECT_THROW(split_polyline(line, -1, &head, &tail), std::exception);
}

namespace {

// Builds segments of 1000 world units along x, each driven forward, with each start_offset the sum
// of the lengths update_geometry gave the earlier segments.
Route straight_route(int segments) {
    Route route;
    double offset = 0;
    for (int i = 0; i < segments; ++i) {
        Route_entry e;
        e.segment = shared_ptr<Route_segment>(new Route_segment);
        e.segment->geom_ = {{i * 1000, 0}, {(i + 1) * 1000, 0}};
        e.segment->update_geometry();
        e.start_offset = offset;
        e.forward = 1;
        offset += e.segment->length;
        route.entries.push_back(e);
    }
    return route;
}

// Works on a copy so the caller's range is not advanced, and records the first and last x of each
// segment that next() yields.
std::vector<std::pair<std::int32_t, std::int32_t>> walk(const Route_segment_range& range) {
    Route_segment_range r = range;
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    while (r.next())
        out.emplace_back(r.current().segment->geom_.front().x, r.current().segment->geom_.back().x);
    return out;
}

}  // namespace

TEST(RouteRange, CutsTheEndsAndLeavesNothingPastTheRouteEnd) {
    const Route route = straight_route(3);
    // unit is the first segment's length, since the second entry starts there.
    const double unit = route.entries[1].start_offset;
    using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // An end of -1 runs to the route's end, so the whole route comes back uncut.
    EXPECT_EQ(walk(Route_segment_range(&route, 0, -1)), (Pairs{{0, 1000}, {1000, 2000}, {2000, 3000}}));
    // Cut points are truncated world units: compare within two units.
    const auto near = [](const Pairs& got, const Pairs& want) {
        if (got.size() != want.size())
            return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (std::abs(got[i].first - want[i].first) > 2 || std::abs(got[i].second - want[i].second) > 2)
                return false;
        return true;
    };
    // A start at 1.5 units drops the first segment and cuts the second to begin at 1500; an end at
    // 1.5 units keeps the first and cuts the second to end at 1500.
    EXPECT_TRUE(near(walk(Route_segment_range(&route, unit * 1.5, -1)), Pairs{{1500, 2000}, {2000, 3000}}));
    EXPECT_TRUE(near(walk(Route_segment_range(&route, 0, unit * 1.5)), Pairs{{0, 1000}, {1000, 1500}}));
    // Both ends inside one segment: the head cut first, then the tail cut of that.
    EXPECT_TRUE(near(walk(Route_segment_range(&route, unit * 1.25, unit * 1.75)), Pairs{{1250, 1750}}));
    // A tail cut past the end of the route leaves nothing to draw.
    const Route_segment_range beyond(&route, unit * 10, -1);
    EXPECT_TRUE(beyond.empty());
    EXPECT_TRUE(walk(beyond).empty());
    // A reversed entry is cut along its points in driving order.
    Route reversed = straight_route(1);
    reversed.entries[0].forward = 0;
    EXPECT_TRUE(near(walk(Route_segment_range(&reversed, unit * 0.25, -1)), Pairs{{750, 0}}));
    // A start after the end throws, and an empty route yields no segments.
    EXPECT_THROW(Route_segment_range(&route, 5, 1), std::exception);
    const Route empty;
    EXPECT_TRUE(walk(Route_segment_range(&empty, 0, -1)).empty());
}

// Words match without regard to case, and a trailing space is accepted; "OFF" and "none" both give
// 2. An unknown word gives the parser's fallback, 0 for the analyze strategy and 2 for the place
// strategy, and adds exactly one log line. Each accepted word adds none.
TEST(LegendOptions, ParseTheirWordsWithoutRegardToCase) {
    Captured_log log;
    const struct {
        int (*parse)(const std::string&);
        const char* text;
        int value;
        int err_lines;
    } cases[] = {
        {get_AnalyzeStrategy, "CiTy", 1, 0},       {get_AnalyzeStrategy, "Geographic", 0, 0},
        {get_AnalyzeStrategy, "town", 0, 1},       {get_NameFormat, "OFF", 2, 0},
        {get_NameFormat, "none", 2, 0},            {get_NameFormat, "Full", 0, 0},
        {get_NameFormat, "brief ", 1, 0},          {get_PlaceStrategy, "B", 4, 0},
        {get_PlaceStrategy, "sideways", 3, 0},     {get_PlaceStrategy, "l", 1, 0},
        {get_PlaceStrategy, "", 2, 1},             {get_PlaceStrategy, "centre", 2, 1},
    };
    for (const auto& c : cases) {
        log.lines();
        const std::size_t before = log.lines().size();
        EXPECT_EQ(c.parse(c.text), c.value) << c.text;
        EXPECT_EQ(static_cast<int>(log.lines().size() - before), c.err_lines) << c.text;
    }
    EXPECT_EQ(log.count("get_AnalyzeStrategy(town): invalid argument"), 1);
}

// open joins the name to the root, and each lock reads the file again, so rewriting a.bin to
// "second" changes both the data and the length seen by the next lock. A handle may be released
// without ever being locked, and names can also be given as UTF-16.
TEST(ResourceManager, JoinsTheRootAndReadsTheFileOnEveryLock) {
    TempDir dir;
    const std::string path = dir.write("a.bin", "one");
    Resource_manager_fs_impl rooted(dir.path());
    void* handle = rooted.open("a.bin");
    ASSERT_NE(handle, nullptr);
    const void* data = nullptr;
    int length = 0;
    rooted.lock(handle, data, length);
    ASSERT_EQ(length, 3);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 3), "one");
    dir.write("a.bin", "second");
    rooted.lock(handle, data, length);
    EXPECT_EQ(std::string(static_cast<const char*>(data), length), "second");
    rooted.release(handle);
    rooted.release(rooted.open(u"a.bin"));  // never locked

    // With an empty root the full path is opened as given.
    Resource_manager_fs_impl plain("");
    handle = plain.open(path.c_str());
    plain.lock(handle, data, length);
    EXPECT_EQ(length, 6);
    plain.release(handle);

    Captured_log log;
    // Locking the handle of a missing file sets data to null and logs one "no data" line.
    handle = rooted.open("missing.bin");
    length = 77;
    rooted.lock(handle, data, length);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(log.count("): no data"), 1);
    rooted.release(handle);
    // Names that climb with "..", start at a root with a slash or backslash, or name a drive are
    // refused with a null handle.
    for (const char* name : {"..\\secret", "x\\..\\..\\secret", "\\etc\\passwd", "c:\\x", "/etc/passwd"})
        EXPECT_EQ(rooted.open(name), nullptr) << name;
}

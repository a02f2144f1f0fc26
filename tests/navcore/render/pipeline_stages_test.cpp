// The geometry stages on runs of world points: points kept only inside the
// view, rings closed, lines cut into one sub-path per style byte and
// clipped, strokes as wide as their style (at least a pixel), polygons left
// unclipped in 2D and clipped after the projection in 3D, frames, and
// "Stroke lines" off handing the plain lines over. Also the label choice.

#include <gtest/gtest.h>

#include "navcore_geometry_stages.h"
#include "navcore_label_choice.h"
#include "pipeline_test_support.h"

using namespace navcore;
using pipeline_test::Path_text;
using pipeline_test::path_text;

namespace {

// Each test gets a fresh Geometry_stages bound to a recording context; the tests load runs into
// the pipeline state, call the stages, then read what the recording sinks received.
class Stages : public ::testing::Test {
protected:
    // Replaces the point buffer with one run, its geometry type and style byte, then has
    // append_agg_paths move it into the path storages, so several calls queue several runs.
    void run(std::uint32_t type, const std::vector<Point>& points, std::uint32_t attribute = 0) {
        Pipeline_state& state = view_.state();
        state.point_buffer = points;
        state.run_geometry_type = type;
        state.run_attribute = attribute;
        stages_.append_agg_paths();
    }
    // Calls the stages in pipeline order: clipping and stroking come before the perspective step
    // and the render calls that hand paths to the point, fill, line and frame sinks.
    void draw() {
        stages_.clip_viewport_paths();
        stages_.stroke_lines();
        stages_.apply_perspective_transform();
        stages_.render_polygons();
        stages_.render_polylines();
        stages_.render_frames();
        stages_.render_points();
    }

    // view_ is declared before stages_, so the context exists before stages_ takes it in its
    // initializer.
    pipeline_test::Recording_context view_;
    Geometry_stages stages_{view_.context};
};

}  // namespace

TEST_F(Stages, PointsOutsideTheViewAreDropped) {
    // Two of the four points lie outside the view, so only (10,10) and (20,30) reach the point
    // sink, each as a move_to (command 1).
    run(run_points, {{10, 10}, {2000, 10}, {20, 30}, {-1, 5}});
    EXPECT_TRUE(view_.state().active_geometry);
    draw();
    ASSERT_EQ(view_.point.paths.size(), 1u);
    EXPECT_EQ(view_.point.paths[0], (Path_text{"10,10 1/0", "20,30 1/0"}));
}

TEST_F(Stages, RingsAreClosedAndLeftUnclippedIn2D) {
    // Three points with style 0x03: each vertex carries style 3, a close command (4f) is appended
    // with style 0, and the negative corner survives because 2D polygons are not clipped.
    run(run_outer_ring, {{-50, -50}, {50, -50}, {50, 50}}, 0x03);
    draw();
    ASSERT_EQ(view_.fill.paths.size(), 1u);
    EXPECT_EQ(view_.fill.paths[0], (Path_text{"-50,-50 1/3", "50,-50 2/3", "50,50 2/3", "0,0 4f/0"}));
}

TEST_F(Stages, AStyleChangeInsideALineStartsASubPathThatSharesTheVertex) {
    run(run_line, {{10, 10}, {20, 10}, {30, 10}}, 0x01);
    // The next run's style differs: appended as its own run.
    run(run_line, {{30, 10}, {40, 10}, {2000, 10}}, 0x02);
    stages_.clip_viewport_paths();
    EXPECT_EQ(path_text(view_.state().clipped_polylines),
              (Path_text{"10,10 1/1", "20,10 2/1", "30,10 2/1", "30,10 1/2", "40,10 2/2", "1010,10 2/2"}));
}

// The style changes at 30,10, so the segment from 20,10 to 30,10 takes style 2: the new sub-path
// starts at 20,10 with a move_to and the first one ends there.
TEST_F(Stages, OneRunWithAStyleChangeIsSplitAtTheChange) {
    Styled_path_storage& lines = view_.state().polyline_paths;
    lines.add_styled_vertex(10, 10, agg::path_cmd_move_to, 1);
    lines.add_styled_vertex(20, 10, agg::path_cmd_line_to, 1);
    lines.add_styled_vertex(30, 10, agg::path_cmd_line_to, 2);
    lines.add_styled_vertex(40, 10, agg::path_cmd_line_to, 2);
    stages_.clip_viewport_paths();
    EXPECT_EQ(path_text(view_.state().clipped_polylines),
              (Path_text{"10,10 1/1", "20,10 2/1", "20,10 1/2", "30,10 2/2", "40,10 2/2"}));
}

// The style byte picks an entry of jam_line_styles_: entry 1 is 10 wide, entry 2 is 0.2 and is
// raised to one pixel; style 0 and 0x21, which has no entry, fall back to the layer's width of 2.
// Butt caps keep the caps from adding to the measured extent.
TEST_F(Stages, StrokesTakeTheWidthOfTheirStyleAndAtLeastAPixel) {
    view_.context.stroke_lines_ = true;
    view_.context.stroker_.cap = agg::butt_cap;
    view_.context.jam_line_styles_.resize(3);
    view_.context.jam_line_styles_[1].width = 10;
    view_.context.jam_line_styles_[2].width = 0.2f;
    // Empties all three storages first so earlier strokes are not measured, then takes the
    // vertical extent of the stroked outline over real vertices only, skipping commands such as
    // close.
    const auto stroked_height = [&](std::uint32_t style) {
        view_.state().polyline_paths.remove_all();
        view_.state().clipped_polylines.remove_all();
        view_.state().stroked_lines.remove_all();
        run(run_line, {{100, 100}, {200, 100}}, style);
        stages_.clip_viewport_paths();
        stages_.stroke_lines();
        double x, y, low = 1e9, high = -1e9;
        Styled_path_storage& stroked = view_.state().stroked_lines;
        for (unsigned i = 0; i < stroked.total_vertices(); ++i)
            if (agg::is_vertex(command_byte(stroked.vertices().vertex(i, &x, &y)))) {
                low = std::min(low, y);
                high = std::max(high, y);
            }
        return high - low;
    };
    EXPECT_NEAR(stroked_height(1), 10, 1e-3);
    EXPECT_NEAR(stroked_height(2), 1, 1e-3);    // raised to a pixel
    EXPECT_NEAR(stroked_height(0), 2, 1e-3);    // the layer's width
    EXPECT_NEAR(stroked_height(0x21), 2, 1e-3); // no such entry: the layer's width
}

// With stroke_lines_ not set by this test, the clipped lines go to the line sink unchanged and
// nothing is stroked.
TEST_F(Stages, WithoutStrokingTheLineSinkGetsTheLines) {
    run(run_line, {{1, 1}, {5, 1}});
    draw();
    ASSERT_EQ(view_.line.paths.size(), 1u);
    EXPECT_EQ(view_.line.paths[0], (Path_text{"1,1 1/0", "5,1 2/0"}));
    EXPECT_TRUE(view_.state().stroked_lines.total_vertices() == 0);
}

// The frame is the ring drawn as a line: it is closed by repeating 10,10 as a line_to, not by a
// close command.
TEST_F(Stages, FramesOutlineThePolygonsClippedAsLines) {
    view_.context.draws_frames_ = true;
    run(run_outer_ring, {{10, 10}, {20, 10}, {20, 20}});
    draw();
    ASSERT_EQ(view_.frame.paths.size(), 1u);
    EXPECT_EQ(view_.frame.paths[0], (Path_text{"10,10 1/0", "20,10 2/0", "20,20 2/0", "10,10 2/0"}));
}

// Projected, x spans 200 to 1600; with a clip margin of 0 the polygon is cut exactly at x = 1000,
// where the edge at y = 200 gains a vertex.
TEST_F(Stages, InPerspectivePolygonsAreClippedAfterTheProjection) {
    view_.context.perspective_ = true;
    view_.context.map_to_screen_.has_perspective_ = true;
    view_.context.polygon_clip_margin = 0;
    // Doubles every coordinate.
    float* m = view_.context.map_to_screen_.perspective_matrix_;
    m[0] = 2;
    m[4] = 2;
    run(run_outer_ring, {{100, 100}, {800, 100}, {800, 300}, {100, 300}});
    draw();
    ASSERT_EQ(view_.fill.paths.size(), 1u);
    const Path_text& ring = view_.fill.paths[0];
    for (const std::string& v : ring)
        EXPECT_EQ(v.find("1600"), std::string::npos) << v;  // clipped at x = 1000
    EXPECT_NE(std::find(ring.begin(), ring.end(), "1000,200 2/0"), ring.end());
}

TEST_F(Stages, CleanupEmptiesEveryStorage) {
    run(run_line, {{1, 1}, {5, 1}});
    draw();
    stages_.cleanup();
    Pipeline_state& s = view_.state();
    EXPECT_FALSE(s.active_geometry);
    for (Styled_path_storage* p : {&s.polyline_paths, &s.clipped_polylines, &s.stroked_lines})
        EXPECT_EQ(p->total_vertices(), 0u);
}

// A run is dropped only when its valid box lies wholly beyond a view edge; a box that covers the
// whole view is kept, and an invalid box is never dropped, whatever its coordinates.
TEST_F(Stages, QuadClipDropsARunBeyondOneEdgeOnly) {
    Pipeline_state& s = view_.state();
    s.run_bbox_valid = true;
    s.run_bbox = {1100, 100, 1200, 200};
    EXPECT_FALSE(stages_.quad_clip_geom_obj());
    s.run_bbox = {-100, 1100, 100, 1200};  // beyond the top only
    EXPECT_FALSE(stages_.quad_clip_geom_obj());
    s.run_bbox = {-100, -100, 1100, 1100};
    EXPECT_TRUE(stages_.quad_clip_geom_obj());
    s.run_bbox_valid = false;
    s.run_bbox = {5000, 5000, 6000, 6000};
    EXPECT_TRUE(stages_.quad_clip_geom_obj());
}

// Preferred language 1 takes its first record, fallback 2 takes its last, otherwise the last
// type-0 record is taken; type-0 records are searched before type 1, other types never match, and
// -1 means no choice.
TEST(LabelChoice, PreferredThenLastFallbackThenLastOfTheTypeAndType0First) {
    struct Name {
        std::uint32_t type;
        Obj_id language;
    };
    const auto type_of = [](const Name& n) { return n.type; };
    const auto language_of = [](const Name& n) { return n.language; };
    const struct {
        std::vector<Name> names;
        int chosen;
    } cases[] = {
        {{{0, 7}, {0, 1}, {0, 2}, {0, 1}}, 1},   // preferred 1: the first of it
        {{{0, 7}, {0, 2}, {0, 3}, {0, 2}}, 3},   // fallback 2: the last of it
        {{{0, 7}, {0, 8}, {0, 9}}, 2},           // neither: the last of type 0
        {{{1, 1}, {0, 9}}, 1},                   // type 0 wins over a preferred type 1
        {{{1, 9}, {1, 1}, {3, 1}}, 1},           // only type 1 records
        {{{3, 1}, {5, 1}}, -1},
        {{}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(choose_label(c.names, 1, 2, type_of, language_of), c.chosen);
}

// The legend export of a drawn run: which labels become objects, and where.

#include <gtest/gtest.h>

#include <cmath>

#include "../navcore_log_capture.h"
#include "legend_test_support.h"
#include "navcore_legend_arranger.h"
#include "navcore_legend_export.h"
#include "navcore_prop_tree.h"

using legend_test::Vertex_path;
using navcore::Object;

namespace {

struct Export_fixture {
    Export_fixture() : style(legend_test::make_style(fonts, 16)) {
        props.display_mode.enable_legends.assign(true);
        props.layer_display.enable_legends.assign(true);
        props.layer_display.legend_max_names_per_object.assign(0);
        props.display_mode.legend_max_names_per_object.assign(2);
        props.layer_display.legend_rank.assign(7);
        ctx.display_mode_packet_ = &props.display_mode;
        ctx.current_packet_ = &props.layer_display;
        ctx.label_style_ = &style;
        ctx.screen_rect_ = navcore::Rect{0, 0, 99, 99};
        ctx.label_text_ = "Rue Grimaldi";
        navcore::Arranger_frame frame;
        frame.right = 100 * 64;
        frame.bottom = 100 * 64;
        arranger.reset(new navcore::Arranger(frame, fonts));
    }
    void run() { navcore::export_point_object(ctx, *arranger); }
    const std::vector<std::unique_ptr<Object>>& objects() const { return arranger->objects(); }
    bool is_point(std::size_t i) const {
        return dynamic_cast<const navcore::Point_Object*>(objects()[i].get()) != nullptr;
    }
    float text_px() {
        float w = 0;
        for (char c : ctx.label_text_)
            w += static_cast<float>(fonts.get_advance(*style.font, 16, static_cast<std::uint8_t>(c)));
        return w / 64.0f;
    }

    navcore::Font_manager fonts;
    navcore::Text_style style;
    navcore::Product_props props;
    navcore::Render_context ctx;
    std::unique_ptr<navcore::Arranger> arranger;
};

Vertex_path line(float length) {
    Vertex_path p;
    p.move_to(10, 50);
    p.line_to(10 + length, 50);
    return p;
}

}  // namespace

TEST(LegendExport, PointsOnTheViewEdgeAndTheNameQuota) {
    Export_fixture f;
    Vertex_path points;
    points.move_to(99.9, 99.5);
    points.move_to(100.0, 50);
    points.move_to(50, 100.0);
    f.ctx.point_output_ = &points;
    f.run();
    ASSERT_EQ(f.objects().size(), 1u);
    const Object& o = *f.objects()[0];
    EXPECT_EQ(o.rank_, 7);
    EXPECT_EQ(o.max_names_, 2);  // the layer's 0 gives the mode's value
    EXPECT_EQ(o.height_, 16 * 64);
    EXPECT_EQ(o.glyphs_.size(), 12u);
    EXPECT_EQ(o.glyphs_[0].fd, &f.style);
    // Two point labels per text over the arranger; polylines are not counted.
    Vertex_path more;
    more.move_to(10, 10);
    more.move_to(20, 20);
    f.ctx.point_output_ = &more;
    Vertex_path long_line = line(80);
    f.ctx.polyline_output_ = &long_line;
    f.run();
    ASSERT_EQ(f.objects().size(), 3u);
    EXPECT_TRUE(f.is_point(1));
    EXPECT_FALSE(f.is_point(2));
}

TEST(LegendExport, NothingForTheCurrentStreetOrWithoutStyleOrText) {
    Vertex_path points{{10, 10, agg::path_cmd_move_to}};
    Vertex_path lines = line(80);
    Vertex_path area{{10, 10, agg::path_cmd_move_to}, {40, 10, agg::path_cmd_line_to}, {40, 40, agg::path_cmd_line_to}};
    for (int c = 0; c < 5; ++c) {
        Export_fixture f;
        f.ctx.point_output_ = &points;
        f.ctx.polyline_output_ = &lines;
        f.ctx.polygon_output_ = &area;
        if (c == 0)
            f.ctx.label_reference_text_ = f.ctx.label_text_;
        if (c == 1)
            f.ctx.label_style_ = nullptr;
        if (c == 2)
            f.ctx.label_text_.clear();
        if (c == 3)
            f.props.layer_display.enable_legends.assign(false);
        if (c == 4)
            f.style.height = 1;
        f.run();
        EXPECT_TRUE(f.objects().empty()) << c;
    }
}

TEST(LegendExport, PolylineNeedsOneAndAHalfTimesTheTextWidth) {
    Export_fixture f;
    const float width = f.text_px();
    Vertex_path too_short = line(std::floor(width / 1.5f));
    f.ctx.polyline_output_ = &too_short;
    f.run();
    EXPECT_TRUE(f.objects().empty());
    Vertex_path enough = line(std::floor(width / 1.5f) + 2);
    f.ctx.polyline_output_ = &enough;
    f.run();
    ASSERT_EQ(f.objects().size(), 1u);
    const navcore::Shape& chain = f.objects()[0]->candidates_.at(0);
    EXPECT_EQ(chain.points().front().x, 640);
    EXPECT_EQ(chain.points().front().y, 100 * 64 - 50 * 64);
}

TEST(LegendExport, ChainsCutWhereTheLineTurnsBackAndThinned) {
    Export_fixture f;
    Vertex_path zigzag{{10, 10, agg::path_cmd_move_to}, {30, 30, agg::path_cmd_line_to},
                       {50, 50, agg::path_cmd_line_to}, {40, 40, agg::path_cmd_line_to},
                       {20, 20, agg::path_cmd_line_to}};
    f.ctx.polyline_output_ = &zigzag;
    f.run();
    ASSERT_EQ(f.objects().size(), 1u);
    const auto& chains = f.objects()[0]->candidates_;
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].points().size(), 3u);
    EXPECT_EQ(chains[1].points().front().x, 40 * 64);

    Export_fixture g;
    g.ctx.gs_legend_distance_sq_ = 100;
    Vertex_path dense{{10, 60, agg::path_cmd_move_to}, {15, 60, agg::path_cmd_line_to},
                      {30, 60, agg::path_cmd_line_to}, {95, 60, agg::path_cmd_line_to}};
    g.ctx.polyline_output_ = &dense;
    g.run();
    ASSERT_EQ(g.objects().size(), 1u);
    EXPECT_EQ(g.objects()[0]->candidates_[0].points().size(), 3u);

    Export_fixture h;
    Vertex_path low{{10, 99.5, agg::path_cmd_move_to}, {95, 120, agg::path_cmd_line_to}};
    h.ctx.polyline_output_ = &low;
    h.run();
    EXPECT_TRUE(h.objects().empty());
}

TEST(LegendExport, AreaLabelAtTheRingWithTheLongestPerimeter) {
    Export_fixture f;
    f.ctx.label_text_ = "Ab";  // short enough to stay clear of the view's edges
    Vertex_path rings{{10, 10, agg::path_cmd_move_to}, {20, 10, agg::path_cmd_line_to},
                      {20, 20, agg::path_cmd_line_to}, {0, 0, agg::path_cmd_end_poly | agg::path_flags_close},
                      {50, 50, agg::path_cmd_move_to}, {90, 50, agg::path_cmd_line_to},
                      {90, 90, agg::path_cmd_line_to}};
    f.ctx.polygon_output_ = &rings;
    f.run();
    ASSERT_EQ(f.objects().size(), 1u);
    ASSERT_TRUE(f.is_point(0));
    const navcore::Shape& centre = f.objects()[0]->candidates_[0];
    EXPECT_EQ((centre.points()[0].x + centre.points()[1].x) / 2, 4907);
    EXPECT_EQ(centre.points()[0].y, 100 * 64 - 4053);

    Export_fixture g;
    Vertex_path dot{{30, 30, agg::path_cmd_move_to}, {0, 0, agg::path_cmd_end_poly | agg::path_flags_close}};
    g.ctx.polygon_output_ = &dot;
    g.run();
    EXPECT_TRUE(g.objects().empty());
}

TEST(LegendExport, BadTextSkipsTheLabelWithALogLine) {
    testing_support::Captured_log log;
    Export_fixture f;
    f.ctx.label_text_ = "Rue \xC3";
    Vertex_path points{{10, 10, agg::path_cmd_move_to}};
    f.ctx.point_output_ = &points;
    EXPECT_NO_THROW(f.run());
    EXPECT_TRUE(f.objects().empty());
    EXPECT_EQ(log.count("export_point_object(): label skipped"), 1);
}

// Placed legend output and a whole render of a dense fixture through the
// render manager, the export, the arranger and the glyph drawing.

#include <gtest/gtest.h>

#include <random>

#include "../render/render_test_support.h"
#include "legend_test_support.h"
#include "navcore_legend_arranger.h"
#include "navcore_map_text.h"

using legend_test::Vertex_path;
using navcore::Point;
using navcore::Shape;

namespace {

// Keeps the last arranger alive past the pass that used it.
class Keeping_text : public navcore::Map_text {
public:
    navcore::shared_ptr<navcore::Label_arranger> make_arranger(const navcore::Label_view& view) override {
        last = Map_text::make_arranger(view);
        return last;
    }
    navcore::shared_ptr<navcore::Label_arranger> last;
};

int orientation(Point a, Point b, Point c) {
    const std::int64_t v = (std::int64_t(b.x) - a.x) * (std::int64_t(c.y) - a.y) -
                           (std::int64_t(b.y) - a.y) * (std::int64_t(c.x) - a.x);
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

bool on_segment(Point a, Point b, Point p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Exact, collinear overlaps included.
bool edges_meet(Point a, Point b, Point c, Point d) {
    const int o1 = orientation(a, b, c), o2 = orientation(a, b, d), o3 = orientation(c, d, a),
              o4 = orientation(c, d, b);
    if (o1 != o2 && o3 != o4)
        return true;
    return (o1 == 0 && on_segment(a, b, c)) || (o2 == 0 && on_segment(a, b, d)) ||
           (o3 == 0 && on_segment(c, d, a)) || (o4 == 0 && on_segment(c, d, b));
}

bool inside(const Shape& polygon, Point p) {
    bool in = false;
    const auto& v = polygon.points();
    for (std::size_t i = 0, j = v.size() - 1; i < v.size(); j = i++)
        if ((v[i].y > p.y) != (v[j].y > p.y) &&
            p.x < double(v[j].x - v[i].x) * (p.y - v[i].y) / double(v[j].y - v[i].y) + v[i].x)
            in = !in;
    return in;
}

bool outlines_overlap(const Shape& a, const Shape& b) {
    for (const auto& s : a.segments())
        for (const auto& t : b.segments())
            if (edges_meet(s.from, s.to, t.from, t.to))
                return true;
    return inside(a, b.points().front()) || inside(b, a.points().front());
}

std::string props_json(const std::string& strategy) {
    return R"([{"Layer display settings": [{"Viewmodes": ["*"], "Layers": ["*"], "Scales": [0, 1e20],
                "Legend font height": "3.0", "Legend max. names per object": 3, "Legend font halo": true,
                "Legend point place strategy": "find_best"}],
               "Display mode settings": [{"Width/interval multiplier": 1, "Layer order": ["road"],
                "Legend placement strategy": ")" +
           strategy + R"("}]}])";
}

// Random walks and points inside a 320 x 240 view, eight street names.
struct Dense_runs {
    explicit Dense_runs(unsigned seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> x(0, 320), y(0, 240), step(-60, 60);
        for (int i = 0; i < 40; ++i) {
            Vertex_path line;
            double px = x(random), py = y(random);
            line.move_to(px, py);
            for (int k = 0; k < 5; ++k) {
                px = std::min(319.0, std::max(0.0, px + step(random)));
                py = std::min(239.0, std::max(0.0, py + step(random) / 3));
                line.line_to(px, py);
            }
            lines.push_back(line);
            Vertex_path point;
            point.move_to(x(random), y(random));
            points.push_back(point);
        }
    }
    std::vector<Vertex_path> lines;
    std::vector<Vertex_path> points;
};

}  // namespace

TEST(LegendPlacement, GlyphsTurnIntoTheTargetFrame) {
    navcore::Map_text text;
    navcore::Legend_manager legends(&text);
    legends.set_view(0, 0, 640, 480, 0);
    legends.begin();
    auto empty = navcore::calculate_legend_placement(legends, 0);
    ASSERT_EQ(empty->size(), 1u);
    EXPECT_TRUE(empty->front().glyphs.empty());

    legends.begin();
    auto& arranger = static_cast<navcore::Arranger&>(*legends.arranger());
    arranger.add_object(std::unique_ptr<navcore::Object>(
        new navcore::PolyLine_Object({}, {}, 64, 1, 1, arranger.frame())));
    auto& placements = arranger.objects().back()->placements_;
    placements.push_back({'A', 900, 64, 0, nullptr});
    placements.push_back({'B', -900, 0, 480 * 64, nullptr});
    const auto result = navcore::calculate_legend_placement(legends, 0);
    ASSERT_EQ(result->size(), 1u);
    const auto& glyphs = result->front().glyphs;
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].y, 30720);
    EXPECT_EQ(glyphs[0].x, 64);
    EXPECT_FLOAT_EQ(glyphs[0].angle, 3.14159274f / 2);
    EXPECT_EQ(glyphs[1].y, 0);
    EXPECT_FLOAT_EQ(glyphs[1].angle, -3.14159274f / 2);
    EXPECT_EQ(glyphs[1].character, static_cast<std::uint32_t>('B'));
}

TEST(LegendPlacement, PlacedOutlinesOfADenseRenderAreDisjoint) {
    const char* names[] = {"Boulevard des Moulins", "Avenue de la Costa", "Rue Grimaldi", "Quai Antoine",
                           "Avenue Princesse Grace", "Rue Bosio", "Place du Casino", "Chemin des Revoires"};
    for (const char* strategy : {"geographic", "city"}) {
        for (unsigned seed = 1; seed <= 12; ++seed) {
            navcore::Product_props props;
            render_test::load_props(props_json(strategy), props);
            render_test::Events events;
            render_test::Stub_sink_factory sinks(events);
            render_test::Stub_map_source map(events, sinks, {"road"});
            render_test::Stub_inputs inputs;
            Keeping_text text;
            navcore::Render_backends backends;
            backends.map = &map;
            backends.sinks = &sinks;
            backends.text = &text;
            backends.inputs = &inputs;
            navcore::Render_manager manager(props, backends);
            legend_test::Target target(320, 240);
            manager.set_display_mode(1, "");
            manager.set_render_target(&target.target);
            manager.set_viewport_map_scale(1000);

            Dense_runs runs(seed);
            map.after_layer = [&](int) {
                // Nothing from the hook may reach a later export, so the context loses its
                // pointers into runs before the render goes on.
                navcore::Render_context& ctx = manager.context();
                for (std::size_t i = 0; i < runs.lines.size(); ++i) {
                    ctx.label_text_ = names[i % 8];
                    ctx.polyline_output_ = &runs.lines[i];
                    ctx.point_output_ = &runs.points[i];
                    ctx.legend_manager_->arranger()->export_legends(ctx);
                }
                ctx.polyline_output_ = ctx.point_output_ = nullptr;
            };
            manager.render(0);

            // The arranger is only reachable because Keeping_text held on to it after the render
            // pass.
            ASSERT_TRUE(text.last);
            const auto& arranger = static_cast<const navcore::Arranger&>(*text.last);
            std::vector<const Shape*> outlines;
            for (const auto& object : arranger.objects())
                for (const Shape& outline : object->placed_outlines_)
                    outlines.push_back(&outline);
            // The dense fixture must still place at least 8 outlines. The pairwise loop then
            // requires that no two outlines touch, collinear contact included. It checks n*(n-1)/2
            // pairs.
            EXPECT_GE(outlines.size(), 8u) << strategy << " " << seed;
            for (std::size_t i = 0; i < outlines.size(); ++i)
                for (std::size_t j = i + 1; j < outlines.size(); ++j)
                    EXPECT_FALSE(outlines_overlap(*outlines[i], *outlines[j]))
                        << strategy << " seed " << seed << ": outlines " << i << " and " << j;
            // The placed labels were actually drawn through the font manager, so its bitmap cache
            // is not empty afterwards.
            EXPECT_GT(text.font_manager().bitmap_glyph_count(), 0u);
        }
    }
}

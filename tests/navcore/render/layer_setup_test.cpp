/*
 * Tests how the render manager's per-layer setup turns style keys into context state: pixel widths
 * and clip margins, the stroke-lines rewrite, a given colour, the slots of the sink collection and
 * the label style. It also covers the line-profile cache buckets and the jam style tables that a
 * pass fills. Each Setup_fixture loads a one-packet style set and renders once so the context
 * holds a pass. It then calls apply_ldp_settings through setup() and reads the context, the stub
 * sinks or the recorded events.
 */
#include <gtest/gtest.h>

#include <agg_renderer_outline_aa.h>

#include "../navcore_log_capture.h"
#include "render_test_support.h"
#include "temp_dir.h"

using namespace navcore;
using render_test::Events;
using render_test::Render_fixture;
using render_test::load_props;
using testing_support::Captured_log;
using testing_support::TempDir;

namespace {

// One packet for every layer, with the given keys; "Width/interval
// multiplier" 1 so that widths are millimetres at 96 DPI.
std::string styles(const std::string& keys, const std::string& display = "") {
    // Empty keys or display add no comma, so styles("") still yields valid JSON with only the
    // viewmode, layer and scale filters.
    return R"([{"Layer display settings": [{"Viewmodes": ["*"], "Layers": ["*"], "Scales": [0, 1e20])" +
           (keys.empty() ? "" : ", " + keys) +
           R"(}], "Display mode settings": [{"Width/interval multiplier": 1, "Layer order": ["road"])" +
           (display.empty() ? "" : ", " + display) + "}]}]";
}

// Converts pixels to millimetres at 96 DPI, 25.4 mm per inch; mm(4) gives 1.058333.
float mm(float pixels) { return pixels * 25.4f / 96.0f; }

struct Setup_fixture {
    explicit Setup_fixture(const std::string& json) {
        load_props(json, props);
        f.reset(new Render_fixture(props, {"road"}));
        f->manager->set_viewport_map_scale(1000);
        // The setup calls below need the context of a pass, so one render is done before any of
        // them.
        f->manager->render(0);  // fills the context for a pass
        // The stub names the sinks made after this point with the layer, as in the "solid:road"
        // the stroke test expects.
        f->sinks.layer = "road";
    }
    bool setup(const Rgba8* colour = nullptr, bool direction_textures = false, std::int32_t order = 0) {
        // Applies layer 0's packet to the live context with the given draw order and
        // direction-texture flag; a non-null colour replaces the packet's colour, and the result
        // tells whether setup succeeded.
        return f->manager->apply_ldp_settings(f->manager->context(), 0, order, "", direction_textures, colour);
    }
    Render_context& ctx() { return f->manager->context(); }
    std::vector<std::string> collection() {
        std::vector<std::string> kinds;
        // Dereferences current_collection_, so call this only after a setup that succeeded; null
        // slots show as "-".
        for (Render_sink* sink : ctx().current_collection_->sinks)
            kinds.push_back(sink ? "sink" : "-");
        return kinds;
    }

    Product_props props;
    std::unique_ptr<Render_fixture> f;
};

}  // namespace

TEST(LayerSetup, WidthsMarginsAndWideLines) {
    const struct {
        float line_px;
        float frame_px;
        bool frames;
        std::int32_t margin;
        bool wide;
    } cases[] = {
        {3.2f, 0, false, 2, false},
        {5.0f, 0, false, 3, true},
        {4.9f, 7.5f, true, 4, false},
    };
    for (const auto& c : cases) {
        char keys[200];
        // The pixel widths are written as millimetres with six decimals, so line_width_ comes back
        // within 1e-3 px of line_px.
        std::snprintf(keys, sizeof keys,
                      R"("Line width": "%.6f", "Polygon frame width": "%.6f", "Polygon frames enabled": %s)",
                      mm(c.line_px), mm(c.frame_px), c.frames ? "true" : "false");
        Setup_fixture s(styles(keys));
        ASSERT_TRUE(s.setup());
        Render_context& ctx = s.ctx();
        EXPECT_NEAR(ctx.line_width_, c.line_px, 1e-3);
        EXPECT_EQ(ctx.polygon_clip_margin, c.margin) << c.line_px;
        EXPECT_EQ(ctx.line_clip_margin, c.margin);
        EXPECT_EQ(ctx.point_clip_margin, 1);
        EXPECT_EQ(s.f->sinks.last_wide, c.wide) << c.line_px;
        EXPECT_EQ(ctx.draws_frames_, c.frames);
        EXPECT_EQ(ctx.polyline_clip_box_.x1, -c.margin);
        // The point margin stays 1 whatever the line and frame widths.
        EXPECT_EQ(ctx.point_clip_box_.x2, 64 + 1);
    }
}

TEST(LayerSetup, StrokeLinesRewriteFollowsTheLineAlphaAndStaysInThePacket) {
    const struct {
        const char* keys;
        bool stroke;
        const char* line_sink;
    } cases[] = {
        {R"("Line color": [10, 20, 30, 128], "Stroke lines": false)", true, "solid:road"},
        {R"("Line color": [10, 20, 30, 255], "Stroke lines": true)", false, "outline:road"},
        {R"("Line color": [10, 20, 30, 128], "Line texture": {"width": 1, "height": 1, "data": "AQIDBA=="})",
         false, "image:road"},
    };
    for (const auto& c : cases) {
        Setup_fixture s(styles(c.keys));
        ASSERT_TRUE(s.setup());
        // Reads the loaded packet itself: the rewrite is written back into props, not only into
        // the context.
        EXPECT_EQ(s.props.layer_display.stroke_lines.get(), c.stroke) << c.keys;
        EXPECT_EQ(s.ctx().stroke_lines_, c.stroke);
        s.ctx().current_collection_->sinks[Sink_collection::lines]->print_stats("");
        // Drops the events recorded so far so that only the render below is inspected.
        s.f->events.clear();
        s.ctx().current_collection_->render(nullptr);
        // The second recorded render event is expected to come from the line sink, whose kind
        // shows the rewrite: solid for the half-transparent line, outline for the opaque one,
        // image when a texture is set.
        EXPECT_EQ(s.f->only({"render "}).at(1), std::string("render ") + c.line_sink) << c.keys;
    }
}

TEST(LayerSetup, GivenColourReplacesOnlyRedGreenBlue) {
    Setup_fixture s(styles(R"("Line color": [10, 20, 30, 128], "Polygon body color": [1, 2, 3, 255])"));
    // The alpha 7 must not reach the sink: the expected colour keeps the packet's alpha 255 and
    // takes only red, green and blue from here.
    const Rgba8 given(200, 100, 50, 7);
    ASSERT_TRUE(s.setup(&given));
    EXPECT_EQ(s.f->sinks.last_solid_colour, Rgba8(200, 100, 50, 255));  // the body sink is made last
}

TEST(LayerSetup, NullSinksAndFailedSetupsLeaveNoCollection) {
    Setup_fixture s(styles(""));
    ASSERT_TRUE(s.setup());
    // Six slots, of which only the first two get a sink for a packet with no keys beyond its
    // filters.
    EXPECT_EQ(s.collection(), (std::vector<std::string>{"sink", "sink", "-", "-", "-", "-"}));

    Setup_fixture disabled(styles(R"("Layer enabled": false)"));
    // Counting starts here and the one capture serves the later setups too, so each count below
    // covers all setups made after this line.
    Captured_log log;
    EXPECT_FALSE(disabled.setup());
    EXPECT_EQ(disabled.ctx().current_collection_, nullptr);
    EXPECT_EQ(disabled.ctx().label_style_, nullptr);
    EXPECT_EQ(log.count("apply_ldp_settings(): disabled"), 1);

    Setup_fixture interval(styles(R"("Direction texture interval": "-1")"));
    // A negative interval makes setup fail once direction textures are asked for.
    EXPECT_FALSE(interval.setup(nullptr, true));
    EXPECT_EQ(log.count("invalid direction_texture_interval"), 1);

    Setup_fixture textures(styles(R"("Direction texture": {"width": 1, "height": 1}, "Direction texture interval": "2")"));
    ASSERT_TRUE(textures.setup(nullptr, true, 32770));
    // Only the last slot holds a sink when setup is asked for direction textures.
    EXPECT_EQ(textures.collection(), (std::vector<std::string>{"-", "-", "-", "-", "-", "sink"}));
    EXPECT_EQ(textures.ctx().current_collection_->packet_name, "(direction textures)");
}

TEST(LayerSetup, LabelStyleFromTheLegendKeys) {
    Setup_fixture s(styles(R"("Legend font height": "8.466667", "Legend font color": [1, 2, 3, 128],
                             "Legend font baseline height": 0.5)",
                           R"("Font height multiplier": 0.5)"));
    ASSERT_TRUE(s.setup());
    const Text_style* style = s.ctx().label_style_;
    ASSERT_NE(style, nullptr);
    // 8.466667 mm is 32 px at 96 DPI, and the display's font height multiplier of 0.5 halves it.
    EXPECT_EQ(style->height, 16);  // 32 px * 0.5, rounded
    EXPECT_EQ(style->baseline, 32);
    // The values match premultiplying with the fraction dropped: 3·128/255 ≈ 1.5 gives 1 and
    // 1·128/255 ≈ 0.5 gives 0.
    EXPECT_EQ(style->text_colour_premultiplied, Rgba8(0, 1, 1, 128));
    Setup_fixture off(styles(R"("Enable legends": false)"));
    ASSERT_TRUE(off.setup());
    // With legends off setup still succeeds but leaves no label style.
    EXPECT_EQ(off.ctx().label_style_, nullptr);
}

TEST(LineProfiles, SharedByHalfPixelBuckets) {
    Product_props props;
    Render_fixture f(props);
    const Display_mode_packet& dmp = props.display_mode;
    const auto a = f.manager->line_profile(2.0f, dmp);
    const auto b = f.manager->line_profile(2.2f, dmp);
    const auto c = f.manager->line_profile(2.3f, dmp);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), c.get());
    EXPECT_EQ(Line_profile_cache::index_of(1.2f), 2);
    EXPECT_EQ(Line_profile_cache::index_of(1.4f), 3);
    // The buckets match rounding twice the width: 1.2 → 2.4 → 2, 1.4 → 2.8 → 3, 1.24 → 2.48 → 2;
    // likewise 2.0 and 2.2 both give 4 while 2.3 gives 5.
    EXPECT_EQ(Line_profile_cache::index_of(1.24f), 2);
}

TEST(JamStyles, MissingKindsKeepIndexZero) {
    Product_props props;
    load_props(R"([{"Layer display settings": [{"Layer enabled": false}, [
        [{"Layer enabled": true, "Viewmodes": ["*"], "Scales": [0, 1e20],
          "Layers": ["special:Jam highlight red", "special:Jam highlight preferred", "special:Jam highlight road"],
          "Line color": [255, 0, 0, 255]}]]]}])",
               props);
    Render_fixture f(props, {"road"});
    f.manager->set_viewport_map_scale(1000);
    f.manager->render(0);
    const Render_context& ctx = f.manager->context();
    EXPECT_TRUE(ctx.jam_styles_present_);
    EXPECT_EQ(ctx.jam_line_styles_.size(), 3u);
    const std::int32_t expected[8] = {1, 0, 0, 0, 0, 0, 2, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(ctx.jam_style_index_[i], expected[i]) << i;
    EXPECT_EQ(ctx.jam_road_color_, Rgba8(255, 0, 0, 255));
    // The expectation here is that filling the jam tables leaves no sink collection behind.
    EXPECT_EQ(f.manager->sink_collection_count(), 0u);
}

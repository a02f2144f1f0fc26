/*
 * Runs whole render passes and the ordering of sink collections through stubs that record events
 * as text lines, which only() filters by prefix. Collections carry an order number and are drawn
 * only as a ready prefix; a pass sets up and draws each layer in the display-mode layer order,
 * then deferred shifted lines, point markers, placed glyphs and marker text, and keeps
 * completed_render_order so an interrupted or timed-out pass is finished by a later call. Further
 * tests cover skipping an unchanged view, cross-thread interrupts, a time budget across the tick
 * wrap, highlights and route overlays, statistics text, and how store errors differ from other
 * exceptions.
 */
#include <gtest/gtest.h>

#include <thread>

#include "../navcore_log_capture.h"
#include "render_test_support.h"
#include "temp_dir.h"
#include "navcore_exceptions.h"
#include "wince/wince_kernel.h"

using namespace navcore;
using render_test::Events;
using render_test::Render_fixture;
using render_test::load_props;
using render_test::Stub_sink;
using testing_support::Captured_log;
using testing_support::TempDir;

namespace {

// Three layers drawn in the order area, road, poi; poi has a marker image.
const char map_styles[] = R"([{
  "Layer display settings": [{"Packet name": "base", "Viewmodes": ["*"], "Layers": ["*"], "Scales": [0, 1e20]}, [
    [{"Packet name": "poi style", "Layers": ["poi"], "Packet rank": -1,
      "Point marker image": {"width": 1, "height": 1, "data": "AQIDBA=="}}]
  ]],
  "Display mode settings": [{"Layer order": ["area", "road", "poi"]}]
}])";


// Pass_fixture uses three layers, area, road and poi, at map scale 1000; drawing() keeps the
// events that put something on screen so two calls can be compared by count.
struct Pass_fixture : Render_fixture {
    explicit Pass_fixture(Product_props& props) : Render_fixture(props, {"area", "road", "poi"}) {
        manager->set_viewport_map_scale(1000);
    }
    std::vector<std::string> drawing() const { return only({"render ", "shifted ", "glyph ", "text "}); }
};

}  // namespace

TEST(SinkOrder, ReadyPrefixIsDrawnAtOnceInOrder) {
    Product_props props;
    Render_fixture f(props);
    Render_manager& m = *f.manager;
    Render_context& ctx = m.context();
    // Each collection gets one Stub_sink named after it and three null sink arguments.
    const auto add = [&](int order, const char* name) {
        m.add_sink_collection(ctx, order,
                              Sink_collection(name, name, new Stub_sink(f.events, name, false), nullptr, nullptr,
                                              nullptr));
    };
    add(5, "five");
    add(3, "three");
    // "three" is current: flushing it draws only up to the first collection that is not ready.
    m.flush_current_collection();
    EXPECT_EQ(f.only({"render "}), (Events{"render three"}));
    // The mark is one below the last drawn order: drawing 3 leaves 2, and drawing 4 below leaves
    // 3.
    EXPECT_EQ(m.completed_render_order(), 2);
    // A second collection with order 5 is kept beside the first, which is why two remain after
    // four is drawn.
    add(5, "five again");
    add(4, "four");
    m.flush_current_collection();  // four is ready, five is not
    EXPECT_EQ(f.only({"render "}), (Events{"render three", "render four"}));
    EXPECT_EQ(m.sink_collection_count(), 2u);
    EXPECT_EQ(m.completed_render_order(), 3);
}

TEST(SinkOrder, InterruptDropsWaitingCollectionsAndKeepsTheMark) {
    Product_props props;
    Render_fixture f(props);
    Render_manager& m = *f.manager;
    Render_context& ctx = m.context();
    m.add_sink_collection(ctx, 7, Sink_collection("a", "a", new Stub_sink(f.events, "a", false), nullptr, nullptr, nullptr));
    m.flush_current_collection();
    m.add_sink_collection(ctx, 9, Sink_collection("b", "b", new Stub_sink(f.events, "b", false), nullptr, nullptr, nullptr));
    m.interrupt();
    Captured_log log;
    m.flush_current_collection();
    // Drawing a at order 7 left the mark at 6; the interrupt drops b and keeps that mark.
    EXPECT_EQ(log.count("interrupting render (reason: flag, completed_render_order 6)"), 1);
    EXPECT_EQ(m.sink_collection_count(), 0u);
    EXPECT_EQ(m.completed_render_order(), 6);
    // Collections are deleted after drawing as well, so a's delete follows its render and b is
    // deleted without being rendered.
    EXPECT_EQ(f.only({"render ", "delete "}), (Events{"render a", "delete a", "delete b"}));
}

TEST(RenderPass, DrawsInStepOrderWithMarkersAndShiftedLinesLast) {
    Product_props props;
    load_props(map_styles, props);
    Pass_fixture f(props);
    // Road outlines are deferred: besides being drawn with their layer, they are drawn shifted
    // after every layer and before point markers, glyphs and marker text.
    f.sinks.deferred_kinds = {"outline:road"};
    f.text.placed_items = {{'A', 900, 64, 0, &f}};
    // Only the marker with text produces a text event.
    f.manager->set_highlight_markers({{0, 0, ""}, {0, 0, "here"}});
    Captured_log log;
    f.manager->render(0);
    EXPECT_EQ(f.only({"setup ", "render ", "shifted ", "glyph ", "text "}),
              (Events{"setup area", "render solid:area", "render outline:area", "setup road", "render solid:road",
                      "render outline:road", "setup poi", "render solid:poi", "render outline:poi",
                      "shifted outline:road", "render point:poi", "glyph A", "text here at 1,1"}));
    // A finished pass sets the mark to INT_MAX and leaves no collection behind.
    EXPECT_EQ(f.manager->completed_render_order(), INT_MAX);
    EXPECT_EQ(f.manager->sink_collection_count(), 0u);
    EXPECT_EQ(log.count("Render_manager::fill_background()"), 1);
    EXPECT_EQ(f.pixels[0], 0xFFFF);  // white background in RGB565
    EXPECT_EQ(f.manager->completed_renders(), 1);
    EXPECT_EQ(current_render_context(), &f.manager->context());
}

TEST(RenderPass, PlacedGlyphsAreTurnedAndMeasuredFromTheTop) {
    Product_props props;
    load_props(map_styles, props);
    Pass_fixture f(props);
    f.text.placed_items = {{'x', 900, 128, 0, &f}, {'y', 0, 0, 64, &f}};
    f.manager->render(0);
    ASSERT_TRUE(f.text.last_arranger);
    EXPECT_EQ(f.text.last_arranger->strategy, 1);  // "city"
    Legend_manager legends(&f.text);
    // The view is 64x48 pixels and legend coordinates are in 1/64 pixel, so 48*64 = 3072 is the
    // full height measured from the top; the second glyph sits one pixel (64) higher.
    legends.set_view(0, 0, 64, 48, 0);
    legends.begin();
    const auto result = calculate_legend_placement(legends, 0);
    ASSERT_EQ(result->size(), 1u);
    const auto& glyphs = (*result)[0].glyphs;
    ASSERT_EQ(glyphs.size(), 2u);
    EXPECT_EQ(glyphs[0].y, 48 * 64);
    EXPECT_NEAR(glyphs[0].angle, 3.1415927f / 2, 1e-6);
    EXPECT_EQ(glyphs[1].y, 48 * 64 - 64);
}

TEST(RenderPass, UnchangedViewSkipsWithoutReadingTheStore) {
    Product_props props;
    load_props(map_styles, props);
    Pass_fixture f(props);
    f.manager->render(0);
    // store_reads counts reads of the map store, so it shows whether a call went past the
    // unchanged-view check.
    ASSERT_EQ(f.map.store_reads, 1);
    const std::size_t drawn = f.drawing().size();
    Captured_log log;
    f.manager->render(0);
    EXPECT_EQ(log.count("skipping render, nothing changed"), 1);
    EXPECT_EQ(f.map.store_reads, 1);
    EXPECT_EQ(f.drawing().size(), drawn);
    // Perspective settings are not part of the comparison; a pan is.
    f.manager->set_viewport_perspective_visibility_limit(2);
    f.manager->render(0);
    EXPECT_EQ(f.map.store_reads, 1);
    // A pan changes the viewport info, so the pass restarts and reads the store again.
    f.manager->set_viewport_center(10, 10);
    f.manager->render(0);
    EXPECT_EQ(log.count("reset completed_render_order (viewport info changed)"), 1);
    EXPECT_EQ(f.map.store_reads, 2);
    // A disabled-layer pattern resets the pass, and the layer is neither read nor drawn.
    props.display_mode.disabled_layers.assign({"ro?d"});
    f.events.clear();
    f.manager->render(0);
    EXPECT_EQ(log.count("reset completed_render_order (disabled_layers list changed)"), 1);
    // ro?d matches road, so only area and poi are set up.
    EXPECT_EQ(f.only({"setup "}), (Events{"setup area", "setup poi"}));
}

TEST(RenderPass, CrossThreadInterruptThenTheNextCallContinues) {
    Product_props props;
    load_props(map_styles, props);
    Pass_fixture f(props);
    f.manager->interrupt();  // set before the call: cleared at its start
    // The callback runs after each layer; at layer 1 another thread sets the interrupt flag and
    // join waits for it, so the pass stops right after road.
    f.map.after_layer = [&](int layer) {
        if (layer == 1)
            std::thread([&] { f.manager->interrupt(); }).join();
    };
    Captured_log log;
    f.manager->render(0);
    EXPECT_EQ(log.count("interrupting render (reason: flag, completed_render_order 0)"), 1);
    EXPECT_EQ(f.manager->completed_render_order(), 0);
    EXPECT_TRUE(f.manager->legend_manager().has_arranger());  // kept until a pass completes
    EXPECT_EQ(f.only({"setup "}), (Events{"setup area", "setup road"}));
    EXPECT_EQ(f.only({"render point", "glyph"}), Events{});

    f.map.after_layer = nullptr;
    f.events.clear();
    // The next call finishes the pass: markers are drawn, a fresh arranger is made, the mark
    // reaches INT_MAX and the arranger is then released.
    f.manager->render(0);
    EXPECT_EQ(log.count("Render_manager::fill_background()"), 1);  // only the first call filled it
    EXPECT_EQ(f.only({"setup "}), (Events{"setup area", "setup road", "setup poi"}));
    EXPECT_EQ(f.only({"render point"}), (Events{"render point:poi"}));
    EXPECT_EQ(f.only({"arranger "}), (Events{"arranger 4096x3072"}));  // a new one, view in 1/64 pixel
    EXPECT_EQ(f.manager->completed_render_order(), INT_MAX);
    EXPECT_FALSE(f.manager->legend_manager().has_arranger());
    EXPECT_EQ(log.count("increment_completed_renders(): new values: 1, 1"), 1);
}

TEST(RenderPass, TimerBudgetMeasuresAcrossTheTickWrap) {
    Product_props props;
    load_props(map_styles, props);
    const struct {
        std::uint32_t budget;
        bool stops;
    } cases[] = {{0, false}, {32, true}, {33, false}};
    struct Test_clock {
        // The test clock is stopped when the scope ends, even if the test leaves early.
        Test_clock() { wince::start_test_clock(); }
        ~Test_clock() { wince::stop_test_clock(); }
    } clock;
    // The tick count starts at 0xFFFFFFF0 and layer 0 adds 32 ms, so the unsigned elapsed time is
    // 0x10 - 0xFFFFFFF0 = 32 across the wrap; a budget of 32 stops the pass, 33 lets it finish,
    // and 0 never stops it.
    for (const auto& c : cases) {
        Pass_fixture f(props);
        f.map.after_layer = [](int layer) {
            if (layer == 0)
                wince::advance_test_clock(32);  // from 16 ms before the wrap to 16 ms after it
        };
        wince::set_tick_count(0xFFFFFFF0u);
        Captured_log log;
        f.manager->render(c.budget);
        EXPECT_EQ(log.count("reason: timer") > 0, c.stops) << c.budget;
        EXPECT_EQ(f.manager->completed_render_order() == INT_MAX, !c.stops) << c.budget;
    }
}

TEST(RenderPass, HighlightsAndRouteOverlays) {
    Product_props props;
    load_props(map_styles, props);
    Pass_fixture f(props);
    // Two straight entries along x, each one segment long, so entry 1 starts where entry 0 ends
    // and a route position of 1.5 times that offset lies halfway along entry 1.
    for (int i = 0; i < 2; ++i) {
        Route_entry e;
        e.segment = shared_ptr<Route_segment>(new Route_segment);
        e.segment->geom_ = {{i * 1000, 0}, {(i + 1) * 1000, 0}};
        e.segment->update_geometry();
        e.start_offset = i * e.segment->length;
        e.forward = 1;
        f.inputs.route.entries.push_back(e);
    }
    f.inputs.route_position = f.inputs.route.entries[1].start_offset * 1.5;
    f.manager->set_highlighted_objects({7, 3});
    f.manager->set_object_highlight_style("special:My highlight");
    f.manager->render(0);
    // Objects are drawn in id order in two passes; route entries are drawn last first, each in its
    // full style and then its done part.
    EXPECT_EQ(f.only({"object ", "route "}),
              (Events{"object 3 pass 0", "object 7 pass 0", "object 3 pass 1", "object 7 pass 1",
                      "route 1 special:Route highlight", "route 1 special:Route highlight (done part)",
                      "route 0 special:Route highlight", "route 0 special:Route highlight (done part)"}));
    // Highlight lists are change-tested; an unchanged list skips the next call.
    Captured_log log;
    // Setting the same ids again is not a change, so the call skips; dropping 3 resets the pass.
    f.manager->set_highlighted_objects({7, 3});
    f.manager->render(0);
    EXPECT_EQ(log.count("skipping render"), 1);
    f.manager->set_highlighted_objects({7});
    f.manager->render(0);
    EXPECT_EQ(log.count("reset completed_render_order (highlighted objects list changed)"), 1);
}

TEST(RenderPass, NoOpenDatabaseReturnsAtOnce) {
    Product_props props;
    Pass_fixture f(props);
    f.map.open = false;
    Captured_log log;
    // With no open database render returns before logging its entry line or reading the store.
    f.manager->render(0);
    EXPECT_EQ(log.count("Render_manager::render()"), 0);
    EXPECT_EQ(f.map.store_reads, 0);
}

TEST(RenderPass, StatisticsOverlayBriefOrFull) {
    const struct {
        const char* display;
        std::size_t lines;
    } cases[] = {{R"("Show brief statistics": true)", 1}, {R"("Show full statistics": true)", 12}, {"", 0}};
    // Legends are off, so text events come only from statistics; each statistics line is both
    // drawn and logged with stat:.
    for (const auto& c : cases) {
        Product_props props;
        // The statistics key is added after a comma only when the case has one.
        load_props(std::string(R"([{"Display mode settings": [{"Enable legends": false)") +
                       (*c.display ? ", " : "") + c.display + "}]}]",
                   props);
        Pass_fixture f(props);
        Captured_log log;
        f.manager->render(0);
        EXPECT_EQ(f.only({"text "}).size(), c.lines) << c.display;
        EXPECT_EQ(log.count("stat: "), int(c.lines)) << c.display;
    }
}

TEST(RenderPass, StoreErrorsLeaveRenderOtherErrorsResetThePass) {
    Product_props props;
    load_props(map_styles, props);
    Pass_fixture f(props);
    // A plain exception thrown while reading is caught inside render, logged, and sets the mark to
    // -1; the closing steps still count the render.
    f.map.during_read = [] { throw std::runtime_error("bad page"); };
    Captured_log log;
    EXPECT_NO_THROW(f.manager->render(0));
    EXPECT_EQ(log.count("render(): exception 'bad page'"), 1);
    EXPECT_EQ(f.manager->completed_render_order(), -1);
    EXPECT_EQ(f.manager->completed_renders(), 1);  // the closing steps ran
    f.map.during_read = [] { throw E_store_db_error("map.db", "damaged"); };
    // A store database error leaves render and skips the closing steps, so completed_renders stays
    // at 1.
    EXPECT_THROW(f.manager->render(0), E_store_db_error);
    EXPECT_EQ(f.manager->completed_renders(), 1);
}

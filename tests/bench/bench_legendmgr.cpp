// Map text and labels. Glyphs: label glyphs drawn through the font manager's
// caches into an 800 x 480 RGB565 target ("engine_items/s" is glyphs per
// second), against FreeType loading and rendering each glyph anew
// ("freetype_ratio"); argument 1 redraws the same view each time (cache
// hits), 0 draws at new places (sub-pixel offsets and angles that miss).
// Arranger: 1,000 street and point labels placed on a view of that size, one
// arrangement per iteration.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "bench_peer.h"
#include "navcore_legend_arranger.h"
#include "navcore_map_text.h"
#include "navcore_render_values.h"
#include "navcore_text_render.h"

namespace {

const char* const label_text = "Boulevard Princesse Charlotte";
// About the labels of one screen: their glyphs fit the 1 MiB bitmap budget.
const int labels = 60;

void BM_LabelGlyphs(benchmark::State& state) {
    navcore::Font_manager fonts;
    const navcore::Text_style style(fonts.get_font("tahoma.ttf"), 14, navcore::Rgba8(0, 0, 0, 255), false, false,
                                    navcore::Rgba8(255, 255, 255, 255), true, 54);
    std::vector<std::uint16_t> pixels(800 * 480);
    navcore::Render_target target;
    target.width = 800;
    target.height = 480;
    target.stride = 1600;
    target.pixels = pixels.data();
    FT_Face face = fonts.lookup_face(*style.font);
    FT_Set_Pixel_Sizes(face, 0, 14);
    Peer_timer timer({"engine", "freetype"});
    std::mt19937 random(5);
    std::uniform_int_distribution<int> x(0, 700 * 64), y(20 * 64, 470 * 64), turn(0, 3);
    double glyphs = 0;
    for (auto _ : state) {
        if (state.range(0) == 1)
            random.seed(5);
        timer.run(0, [&] {
            for (int i = 0; i < labels; ++i)
                navcore::render_text(label_text, fonts, style, x(random), y(random), 0.25f * float(turn(random)),
                                     navcore::text_top, navcore::text_left, target, 6);
        });
        timer.run(1, [&] {
            for (int i = 0; i < labels; ++i)
                for (const char* c = label_text; *c; ++c) {
                    FT_Load_Char(face, static_cast<unsigned char>(*c), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP);
                    benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
                }
        });
        glyphs += labels * 29.0 * 2;  // body and halo
    }
    timer.report(state, glyphs);
}
BENCHMARK(BM_LabelGlyphs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ArrangeThousandLabels(benchmark::State& state) {
    navcore::Font_manager fonts;
    const navcore::Text_style style(fonts.get_font("tahoma.ttf"), 12, navcore::Rgba8(0, 0, 0, 255), false, false,
                                    navcore::Rgba8(255, 255, 255, 255), false, 54);
    std::vector<navcore::Legend_glyph> glyphs;
    for (const char* c = "Rue des Orangers"; *c; ++c)
        glyphs.push_back({static_cast<std::uint32_t>(*c), &style,
                          fonts.get_advance(*style.font, 12, static_cast<std::uint32_t>(*c))});
    navcore::Arranger_frame frame;
    frame.right = 800 * 64;
    frame.bottom = 480 * 64;
    for (auto _ : state) {
        state.PauseTiming();
        navcore::Arranger arranger(frame, fonts);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> x(0, 800 * 64), y(0, 480 * 64), step(-40 * 64, 40 * 64);
        for (int i = 0; i < 1000; ++i) {
            if (i % 4 == 0) {
                arranger.add_object(std::unique_ptr<navcore::Object>(new navcore::Point_Object(
                    {x(random), y(random)}, glyphs, 12 * 64, i % 3, navcore::place_find_best, 1, frame)));
                continue;
            }
            std::vector<navcore::Point> points{{x(random), y(random)}};
            for (int k = 0; k < 6; ++k)
                points.push_back({points.back().x + std::abs(step(random)), points.back().y + step(random) / 4});
            arranger.add_object(std::unique_ptr<navcore::Object>(new navcore::PolyLine_Object(
                {navcore::Shape(points)}, glyphs, 12 * 64, i % 3, 2, frame)));
        }
        state.ResumeTiming();
        arranger.arrange(navcore::arrange_geographic);
    }
    state.counters["labels"] = 1000;
}
BENCHMARK(BM_ArrangeThousandLabels)->Unit(benchmark::kMillisecond);

}  // namespace

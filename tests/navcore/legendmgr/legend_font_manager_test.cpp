// The engine font manager: font look-up, the glyph caches and their budget.

#include <gtest/gtest.h>

#include <thread>

#include "legend_test_support.h"
#include "navcore_font_manager.h"
#include "navcore_text_render.h"
#include "wince/wince_kernel.h"

using navcore::Bitmap_glyph;
using navcore::Font_manager;
using legend_test::Target;

namespace {

void draw(Font_manager& fonts, const navcore::Text_style& style, Target& t, const std::string& text) {
    navcore::render_text(text, fonts, style, 10 << 6, 40 << 6, 0.3f, navcore::text_top, navcore::text_left, t.target,
                         6);
}

// A large coverage bitmap of 'M'.
FT_Glyph big_bitmap(Font_manager& fonts, navcore::Font_face& font) {
    FT_Glyph copy = nullptr;
    EXPECT_EQ(FT_Glyph_Copy(fonts.get_glyph_image(font, fonts.get_glyph_index(font, 'M'), 300), &copy), 0);
    EXPECT_EQ(FT_Glyph_To_Bitmap(&copy, FT_RENDER_MODE_NORMAL, nullptr, 1), 0);
    return copy;
}

}  // namespace

TEST(FontManager, FindsFontsByNameWithTahomaAsTheFallback) {
    Font_manager fonts;
    const auto tahoma = fonts.get_font("tahoma.ttf");
    EXPECT_EQ(fonts.get_font("").get(), tahoma.get());
    EXPECT_EQ(fonts.get_font("tahoma.ttf").get(), tahoma.get());
    EXPECT_NE(fonts.get_font("tahoma.ttf", 1).get(), tahoma.get());
    EXPECT_EQ(tahoma->face_rec.path, "\\windows\\tahoma.ttf");
    EXPECT_EQ(fonts.get_font("no_such_face.ttf")->face_rec.path, "\\windows\\tahoma.ttf");
    const std::string dejavu = "\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf";
    EXPECT_EQ(fonts.get_font(dejavu)->face_rec.path, dejavu);
    EXPECT_EQ(fonts.get_font("\\nowhere\\face.ttf")->face_rec.path, "\\windows\\tahoma.ttf");
    // A face is opened on first use, with its Unicode charmap.
    EXPECT_NE(fonts.get_glyph_index(*tahoma, 'A'), 0u);
    EXPECT_TRUE(tahoma->face_rec.charmap_valid);
    EXPECT_GT(fonts.get_advance(*tahoma, 16, 'W'), fonts.get_advance(*tahoma, 16, 'i'));
    EXPECT_GT(fonts.get_embolden_unit(*tahoma, 60), 0);
}

TEST(FontManager, CachedGlyphsNeedNoFreeTypeCall) {
    Font_manager fonts;
    const navcore::Text_style style = legend_test::make_style(fonts, 18, true, true);
    Target first(220, 60), second(220, 60);
    draw(fonts, style, first, "Monaco");
    const std::uint64_t calls = fonts.freetype_calls();
    EXPECT_GT(calls, 0u);
    EXPECT_GT(fonts.bitmap_glyph_count(), 0u);
    draw(fonts, style, second, "Monaco");
    EXPECT_EQ(fonts.freetype_calls(), calls);
    EXPECT_EQ(second.pixels, first.pixels);
    // A key that differs only in the halo flag is its own entry.
    Bitmap_glyph key;
    key.font = style.font.get();
    key.code_point = 'M';
    key.pixel_size = 18;
    key.angle_bucket = static_cast<std::int32_t>(0.3f * 8.0f + 0.5f);
    key.bold = 1;
    key.halo = 1;
    ASSERT_TRUE(fonts.find_bitmap_glyph(key));
    key.halo = 0;
    EXPECT_TRUE(fonts.find_bitmap_glyph(key));
    key.italic = 1;
    EXPECT_FALSE(fonts.find_bitmap_glyph(key));
}

TEST(FontManager, StrengthChangeEmptiesTheBitmapCache) {
    Font_manager fonts;
    const navcore::Text_style style = legend_test::make_style(fonts, 14, true);
    Target t(220, 60);
    draw(fonts, style, t, "Nice");
    const std::uint32_t weight = fonts.bitmap_glyph_cache_weight();
    ASSERT_GT(weight, 0u);
    fonts.set_effect_strengths(100, 600);
    EXPECT_EQ(fonts.bitmap_glyph_cache_weight(), weight);
    fonts.set_effect_strengths(100, 300);
    EXPECT_EQ(fonts.bitmap_glyph_cache_weight(), 0u);
    EXPECT_EQ(fonts.bitmap_glyph_count(), 0u);
    EXPECT_EQ(fonts.halo_strength(), 300);
}

TEST(FontManager, FullBitmapCacheShrinksOldestFirstToTwoThirds) {
    wince::start_test_clock();
    Font_manager fonts;
    ASSERT_EQ(fonts.weight_limit(), 1048576u);
    const auto font = fonts.get_font("tahoma.ttf");
    std::uint32_t code = 0;
    std::uint32_t glyph_weight = 0;
    while (fonts.bitmap_glyph_cache_weight() <= fonts.weight_limit()) {
        Bitmap_glyph key;
        key.font = font.get();
        key.code_point = code++;
        key.glyph = big_bitmap(fonts, *font);
        glyph_weight = key.weight();
        ASSERT_TRUE(fonts.add_bitmap_glyph(key));
        wince::advance_test_clock(1);
    }
    const std::uint32_t before = fonts.bitmap_glyph_count();
    Bitmap_glyph last;
    last.font = font.get();
    last.code_point = code;
    last.glyph = big_bitmap(fonts, *font);
    ASSERT_TRUE(fonts.add_bitmap_glyph(last));
    const std::uint32_t after = fonts.bitmap_glyph_cache_weight() - glyph_weight;
    EXPECT_LE(after, 699050u);
    EXPECT_GT(after + glyph_weight, 699050u);
    EXPECT_LT(fonts.bitmap_glyph_count(), before);
    // The oldest went, the newest stayed; an equal key is refused.
    Bitmap_glyph probe;
    probe.font = font.get();
    probe.code_point = 0;
    EXPECT_FALSE(fonts.find_bitmap_glyph(probe));
    probe.code_point = code - 1;
    EXPECT_TRUE(fonts.find_bitmap_glyph(probe));
    Bitmap_glyph again = last;
    EXPECT_FALSE(fonts.add_bitmap_glyph(again));
    wince::stop_test_clock();
}

TEST(FontManager, TwoThreadsDrawWithOneManagerAtOnce) {
    Font_manager fonts;
    const navcore::Text_style style = legend_test::make_style(fonts, 15, true);
    Target expected(220, 60);
    draw(fonts, style, expected, "Quartz");
    fonts.clear_bitmap_glyph_cache();
    fonts.set_weight_limit(1000);  // evictions while both draw
    Target first(220, 60), second(220, 60);
    Target* targets[2] = {&first, &second};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                std::fill(targets[t]->pixels.begin(), targets[t]->pixels.end(), 0);
                draw(fonts, style, *targets[t], "Quartz");
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(first.pixels, expected.pixels);
    EXPECT_EQ(second.pixels, expected.pixels);
}

/*
 * Exercises the CFontManager singleton. It opens a font face from a path, sizes it from a height
 * in millimetres and the screen resolutions, and hands out cached glyph records with their
 * coverage bitmaps. Each test takes a CTextLock before setFont and getGlyph, and keeps it while
 * reading the returned records. The singleton carries its face and glyph cache from test to test,
 * so each test sets its own font first. The last test drives it from two threads to check that the
 * lock keeps each thread's font in place.
 */
#include "NSFontManager.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace navsys {
namespace {

constexpr const char* tahoma = "\\Windows\\tahoma.ttf";

using SGlyph = CFontManager::SGlyph;

// Copies a glyph's bitmap for comparison; a glyph without a bitmap, such as a space, gives an
// empty vector.
std::vector<uint8_t> bitmapOf(const SGlyph& g)
{
    return g.bitmap ? std::vector<uint8_t>(g.bitmap, g.bitmap + g.length) : std::vector<uint8_t>();
}

TEST(FontManager, PixelSizeRoundsFromMillimetresAndEqualSizesShareGlyphs)
{
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    fonts.setFont(tahoma, 3.0f, 96, 96);
    // 3 mm at 96 dpi is 3 / 25.4 * 96 = 11.34 pixels, rounded to 11. 2.9 mm gives 10.96, also 11,
    // so the same glyph record comes back. 4 mm gives 15.12, hence 15.
    EXPECT_EQ(fonts.pixelSize(), 11);
    const SGlyph* a = fonts.getGlyph('a');
    fonts.setFont(tahoma, 2.9f, 96, 96);
    EXPECT_EQ(fonts.pixelSize(), 11);
    EXPECT_EQ(fonts.getGlyph('a'), a);
    fonts.setFont(tahoma, 4.0f, 96, 96);
    EXPECT_EQ(fonts.pixelSize(), 15);
    EXPECT_NE(fonts.getGlyph('a'), a);
}

TEST(FontManager, GlyphRecordsPlaceTheirBitmapsAroundTheBaseLine)
{
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    fonts.setFont(tahoma, 8.0f, 96, 96);
    const SGlyph& h = *fonts.getGlyph('H');
    const SGlyph& g = *fonts.getGlyph('g');
    EXPECT_EQ(h.code, uint32_t('H'));
    EXPECT_GE(h.y, 0);           // stands on the base line
    EXPECT_LT(g.y, 0);           // a descender
    EXPECT_GT(h.height, 15);
    // One coverage byte per pixel, with no row padding.
    EXPECT_EQ(h.length, h.width * h.height);
    EXPECT_GT(h.advanceX, h.width / 2);
    EXPECT_EQ(h.advanceY, 0);
    // Rows run bottom to top: the bar of the H is full in the middle row.
    int fullInMiddle = 0;
    for (int x = 0; x < h.width; ++x)
        fullInMiddle += h.bitmap[(h.height / 2) * h.width + x] > 200;
    EXPECT_GT(fullInMiddle, h.width / 2);

    const SGlyph& space = *fonts.getGlyph(' ');
    EXPECT_EQ(space.width, 0);
    EXPECT_EQ(space.height, 0);
    EXPECT_EQ(space.bitmap, nullptr);
    // A blank glyph has no bitmap and an offset of -1, yet it still advances the pen.
    EXPECT_EQ(space.offset, -1);
    EXPECT_GT(space.advanceX, 0);
}

TEST(FontManager, UnmappedCharactersTakeTheMissingGlyphShapeUnderTheirOwnCode)
{
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    fonts.setFont(tahoma, 5.0f, 96, 96);
    // Both code points have no glyph in the face, so each gets its own record with its own code,
    // but the same shape and advance.
    const SGlyph& first = *fonts.getGlyph(0xE123);
    const SGlyph& second = *fonts.getGlyph(0xE456);
    EXPECT_NE(&first, &second);
    EXPECT_EQ(first.code, 0xE123u);
    EXPECT_EQ(second.code, 0xE456u);
    EXPECT_EQ(first.width, second.width);
    EXPECT_EQ(first.advanceX, second.advanceX);
    EXPECT_EQ(bitmapOf(first), bitmapOf(second));
    // A second lookup of the same code returns the cached record rather than making a new one.
    EXPECT_EQ(fonts.getGlyph(0xE123), &first);
}

TEST(FontManager, GlyphsNeverMoveWhenTheStoreGrows)
{
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    fonts.setFont(tahoma, 3.5f, 96, 96);
    const SGlyph* early = fonts.getGlyph('Q');
    const uint8_t* bitmap = early->bitmap;
    const std::vector<uint8_t> contents = bitmapOf(*early);
    const std::size_t chunks = fonts.storeChunkCount();
    // Glyphs at 40 mm are large enough that caching every code from 'A' to 'z' needs more store
    // chunks.
    fonts.setFont(tahoma, 40.0f, 96, 96);
    for (uint32_t c = 'A'; c <= 'z'; ++c)
        fonts.getGlyph(c);
    EXPECT_GT(fonts.storeChunkCount(), chunks);
    fonts.setFont(tahoma, 3.5f, 96, 96);
    // Back at 3.5 mm, the cached record is found again at its old address, and its bitmap has
    // neither moved nor changed.
    EXPECT_EQ(fonts.getGlyph('Q'), early);
    EXPECT_EQ(early->bitmap, bitmap);
    EXPECT_EQ(bitmapOf(*early), contents);
}

TEST(FontManager, AGlyphLargerThanAStoreChunkGetsItsWholeBitmap)
{
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    fonts.setFont(tahoma, 150.0f, 96, 96);
    const SGlyph& w = *fonts.getGlyph('W');
    // The test only means something if the bitmap of W is larger than one store chunk.
    ASSERT_GT(std::size_t(w.length), CFontManager::storeChunkBytes);
    ASSERT_NE(w.bitmap, nullptr);
    int full = 0;
    for (int i = 0; i < w.length; ++i)
        full += w.bitmap[i] == 255;
    // More than a tenth of the pixels at full coverage shows the bitmap holds the rendered glyph,
    // not blank memory.
    EXPECT_GT(full, w.length / 10);
}

TEST(FontManager, NominalSizeFollowsTheResolutionsTheFaceWasOpenedWith)
{
    // Two spellings of one file are two faces.
    const char* square = "\\usr\\share\\wine\\fonts\\tahoma.ttf";
    const char* halfWide = "\\usr\\share\\wine\\fonts\\..\\fonts\\tahoma.ttf";
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    fonts.setFont(square, 10.0f, 100, 100);
    const int wide = fonts.getGlyph('M')->advanceX;
    // The second face is opened with half the horizontal resolution, so its advance should be
    // about half. The tolerance of 2 allows for each advance being rounded to whole pixels.
    fonts.setFont(halfWide, 10.0f, 100, 50);
    const int narrow = fonts.getGlyph('M')->advanceX;
    // 10 mm at 100 dpi is about 39 pixels, so an M advances more than 20.
    EXPECT_GT(wide, 20);
    EXPECT_NEAR(narrow * 2, wide, 2);
}

TEST(FontManager, AFontThatCannotBeOpenedLeavesNoCurrentFace)
{
    CFontManager& fonts = CFontManager::instance();
    CFontManager::CTextLock lock;
    for (const char* path : {"\\nowhere\\none.ttf", "\\Windows\\..\\proc\\self\\status", ""}) {
        fonts.setFont(path, 4.0f, 96, 96);
        // A failed open leaves pixel size 0, yet getGlyph still returns a record, one with no
        // bitmap and zero advance.
        EXPECT_EQ(fonts.pixelSize(), 0) << path;
        const SGlyph& g = *fonts.getGlyph('x');
        EXPECT_EQ(g.bitmap, nullptr);
        EXPECT_EQ(g.advanceX, 0);
    }
    // A missing screen font falls back to DejaVu Sans.
    fonts.setFont("\\Windows\\no_such_font.ttf", 4.0f, 96, 96);
    // 4 mm at 96 dpi is 15.12 pixels, rounded to 15, the same as any other successful open.
    EXPECT_EQ(fonts.pixelSize(), 15);
    EXPECT_GT(fonts.getGlyph('x')->advanceX, 0);
}

TEST(FontManager, TextOperationsOnTwoThreadsEachSeeTheirOwnFont)
{
    CFontManager& fonts = CFontManager::instance();
    int expected[2];
    const float sizes[2] = {3.0f, 9.0f};
    // The expected advance of m for each size is taken on one thread first.
    for (int i = 0; i < 2; ++i) {
        CFontManager::CTextLock lock;
        fonts.setFont(tahoma, sizes[i], 96, 96);
        expected[i] = fonts.getGlyph('m')->advanceX;
    }
    ASSERT_NE(expected[0], expected[1]);
    int mismatches[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 200; ++round) {
                CFontManager::CTextLock lock;
                // Adding 0, 0.01 or 0.02 mm keeps the pixel size (3.02 mm is still 11 pixels, 9.02
                // mm still 34) while making successive setFont calls differ.
                fonts.setFont(tahoma, sizes[i] + 0.01f * (round % 3), 96, 96);
                // Eight glyphs per round from the U+0400 range, with a start that shifts by round
                // % 50, keep adding new glyphs to the cache while the other thread runs.
                for (uint32_t c = 0x400u + round % 50; c < 0x400u + round % 50 + 8; ++c)
                    fonts.getGlyph(c);
                // Each thread writes only its own counter, so the counts need no lock of their
                // own.
                mismatches[i] += fonts.getGlyph('m')->advanceX != expected[i];
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

}  // namespace
}  // namespace navsys

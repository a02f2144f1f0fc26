/*
 * Checks the 16-bit GDI layer: 5-6-5 DIB sections and the inputs they refuse, block and stretched
 * copies onto a window's pixel buffer, the lifetimes of contexts and bitmaps, font path lookup,
 * and PNG screenshots. Numbered_dib fills a memory context with pixels whose values encode their
 * own coordinates. A probe of the window after a copy therefore tells which source pixel landed
 * there. Results are read back through window_pixel and window_copy_count. Window contexts come
 * from get_dc and go back through release_dc, while memory contexts are ended with delete_dc.
 */
#include "wince/wince_file.h"
#include "wince/wince_gdi.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Window_ptr = std::unique_ptr<wince::Window, void (*)(wince::Window*)>;

// The deleter runs destroy_window when the pointer leaves scope, including when a failed ASSERT
// returns early from the test.
Window_ptr make_window(int width, int height) { return Window_ptr(wince::create_window(width, height), wince::destroy_window); }

// Fills a 40-byte header for one plane at 16 bits with bitfield compression and the masks 0xF800,
// 0x07E0 and 0x001F for 5-6-5 red, green and blue. A negative height is passed through unchanged.
wince::Bitmap_info rgb565_info(int width, int height)
{
    wince::Bitmap_info info{};
    info.header.size = 40;
    info.header.width = width;
    info.header.height = height;
    info.header.planes = 1;
    info.header.bit_count = 16;
    info.header.compression = wince::bi_bitfields;
    info.colors[0] = 0xF800;
    info.colors[1] = 0x07E0;
    info.colors[2] = 0x001F;
    return info;
}

// A memory context holding a top-down DIB section whose pixel (x, y) is
// x + 100 y + 1.
struct Numbered_dib {
    wince::Dc dc;
    wince::Bitmap* bitmap;
    uint16_t* bits = nullptr;
    int stride;

    // Rows are padded to a multiple of 4 bytes: width 5 gives 10 bytes, and (10 + 3) & ~3 is 12,
    // the width_bytes the first test expects.
    Numbered_dib(int width, int height) : dc(wince::create_compatible_dc(nullptr)), stride((width * 2 + 3) & ~3)
    {
        // The negated height asks for a top-down layout, so memory row y is image row y, which
        // pixel() assumes.
        const wince::Bitmap_info info = rgb565_info(width, height * -1);
        void* memory = nullptr;
        bitmap = wince::create_dib_section(dc, &info, wince::dib_rgb_colors, &memory);
        bits = static_cast<uint16_t*>(memory);
        // Pixel (7, 5) holds 7 + 500 + 1 = 508; the + 1 keeps every value at least 1.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixel(x, y) = uint16_t(x + 100 * y + 1);
        wince::select_bitmap(dc, bitmap);
    }
    ~Numbered_dib()
    {
        wince::delete_dc(dc);
        wince::delete_bitmap(bitmap);
    }
    // Steps through bytes by y * stride because stride includes the row padding; indexing by y *
    // width would drift on odd widths such as 5.
    uint16_t& pixel(int x, int y) { return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(bits) + y * stride)[x]; }
};

TEST(WinceGdi, DibSectionsAreSixteenBitWithPaddedRows)
{
    Numbered_dib dib(5, 3);
    ASSERT_NE(dib.bitmap, nullptr);
    wince::Dib_section section;
    ASSERT_TRUE(wince::get_dib_section(dib.bitmap, &section));
    EXPECT_EQ(section.bitmap.width, 5);
    EXPECT_EQ(section.bitmap.height, 3);
    EXPECT_EQ(section.bitmap.width_bytes, 12);
    EXPECT_EQ(section.bitmap.bits, dib.bits);
    EXPECT_EQ(section.header.height, -3);
    EXPECT_EQ(section.bitfields[1], 0x07E0u);

    // Starts as a non-null pointer so the check below shows that a refused creation writes nullptr
    // back.
    void* bits = reinterpret_cast<void*>(1);
    wince::Bitmap_info wrong = rgb565_info(4, 4);
    wrong.colors[0] = 0x7C00;   // 555 masks
    EXPECT_EQ(wince::create_dib_section(nullptr, &wrong, wince::dib_rgb_colors, &bits), nullptr);
    EXPECT_EQ(bits, nullptr);
    wrong = rgb565_info(4, 4);
    wrong.header.bit_count = 32;
    EXPECT_EQ(wince::create_dib_section(nullptr, &wrong, wince::dib_rgb_colors, &bits), nullptr);
    EXPECT_EQ(wince::create_dib_section(nullptr, &wrong, wince::dib_rgb_colors, nullptr), nullptr);
    EXPECT_EQ(wince::create_compatible_bitmap(nullptr, 0, 5), nullptr);
    // A window 20000 pixels wide is refused.
    EXPECT_EQ(wince::create_window(20000, 5), nullptr);
}

TEST(WinceGdi, BlockCopiesAreClippedToBothSurfacesAndCounted)
{
    Window_ptr window = make_window(8, 6);
    wince::Dc screen = wince::get_dc(window.get());
    Numbered_dib dib(10, 10);
    // Probes traced through the numbering: the second case puts window (0, 0) at source (2, 1),
    // which holds 2 + 100 + 1 = 103. The third puts window (7, 5) at source (1, 1), 102. The
    // fourth can copy only 2 by 2 from (8, 8), so window (1, 1) is source (9, 9), 910. The fifth
    // maps window (3, 0) to source (0, 0), 1.
    const struct {
        int x, y, w, h, sx, sy;
        int probe_x, probe_y;
        uint16_t expected;
    } cases[] = {
        {0, 0, 8, 6, 0, 0, 7, 5, 508},
        {-2, -1, 5, 5, 0, 0, 0, 0, 103},   // destination left of and above the window
        {6, 4, 10, 10, 0, 0, 7, 5, 102},   // cut at the window's edge
        {0, 0, 4, 4, 8, 8, 1, 1, 910},     // cut at the source's edge
        {0, 0, 4, 4, -3, 0, 3, 0, 1},      // source left of the bitmap
    };
    // Each copy that touches the window should raise the count by exactly one.
    uint64_t copies = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(wince::bit_blt(screen, c.x, c.y, c.w, c.h, dib.dc, c.sx, c.sy, wince::srccopy));
        EXPECT_EQ(wince::window_copy_count(window.get()), ++copies);
        EXPECT_EQ(wince::window_pixel(window.get(), c.probe_x, c.probe_y), c.expected) << c.x << "," << c.y;
    }
    // Nothing inside: no copy; another operation than a plain copy: refused.
    ASSERT_TRUE(wince::bit_blt(screen, 20, 20, 4, 4, dib.dc, 0, 0, wince::srccopy));
    // A destination wholly outside the window still returns true but leaves the count unchanged.
    EXPECT_EQ(wince::window_copy_count(window.get()), copies);
    EXPECT_FALSE(wince::bit_blt(screen, 0, 0, 4, 4, dib.dc, 0, 0, 0x00EE0086));
    // A context with no bitmap selected cannot serve as a source.
    wince::Dc empty = wince::create_compatible_dc(nullptr);
    EXPECT_FALSE(wince::bit_blt(screen, 0, 0, 4, 4, empty, 0, 0, wince::srccopy));
    wince::delete_dc(empty);
    wince::release_dc(window.get(), screen);
}

TEST(WinceGdi, StretchScalesByNearestPixelAndReadsBottomUpRowsFromTheTop)
{
    Window_ptr window = make_window(8, 8);
    wince::Dc screen = wince::get_dc(window.get());
    const uint16_t top_down[4] = {1, 2, 3, 4};   // 2 x 2, rows of 4 bytes
    wince::Bitmap_info info = rgb565_info(2, -2);
    // Scaling 2 to 8 by nearest pixel makes each source pixel a 4 by 4 block: window (3, 3) is
    // source (0, 0), (4, 3) is (1, 0), and (7, 7) is (1, 1). The returned 8 here and 4 below equal
    // each call's destination height.
    EXPECT_EQ(wince::stretch_dib_bits(screen, 0, 0, 8, 8, 0, 0, 2, 2, top_down, &info, wince::dib_rgb_colors,
                                      wince::srccopy),
              8);
    EXPECT_EQ(wince::window_pixel(window.get(), 3, 3), 1);
    EXPECT_EQ(wince::window_pixel(window.get(), 4, 3), 2);
    EXPECT_EQ(wince::window_pixel(window.get(), 7, 7), 4);
    // A positive height means bottom-up rows, so memory row 1, holding 3 and 4, is the image's top
    // row.
    info = rgb565_info(2, 2);
    // The destination starts at x = -4, so window column 0 is destination column 4, which maps to
    // source column 1 of the top row, the value 4.
    EXPECT_EQ(wince::stretch_dib_bits(screen, -4, 0, 8, 4, 0, 0, 2, 2, top_down, &info, wince::dib_rgb_colors,
                                      wince::srccopy),
              4);
    EXPECT_EQ(wince::window_pixel(window.get(), 0, 0), 4);   // the last row in memory is the top one
    EXPECT_EQ(wince::window_copy_count(window.get()), 2u);
    wince::release_dc(window.get(), screen);
}

TEST(WinceGdi, DeletingASelectedBitmapLeavesItsContextEmpty)
{
    Window_ptr window = make_window(4, 4);
    wince::Dc screen = wince::get_dc(window.get());
    wince::Dc memory = wince::create_compatible_dc(screen);
    wince::Bitmap* bitmap = wince::create_compatible_bitmap(screen, 4, 4);
    // A fresh memory context has no bitmap, so selecting returns nullptr as the previous one.
    EXPECT_EQ(wince::select_bitmap(memory, bitmap), nullptr);
    EXPECT_TRUE(wince::bit_blt(screen, 0, 0, 4, 4, memory, 0, 0, wince::srccopy));
    EXPECT_TRUE(wince::delete_bitmap(bitmap));
    // Deleting the selected bitmap leaves the context without one, so it now fails as a source
    // like an empty context.
    EXPECT_FALSE(wince::bit_blt(screen, 0, 0, 4, 4, memory, 0, 0, wince::srccopy));
    EXPECT_TRUE(wince::delete_dc(memory));
    EXPECT_FALSE(wince::delete_dc(screen));   // a window's context is released, not deleted
    EXPECT_EQ(wince::release_dc(window.get(), screen), 1);
}

TEST(WinceGdi, ScreenFontsAreFoundInTheSystemFontFolders)
{
    EXPECT_EQ(wince::font_file(u"\\Windows\\tahoma.ttf"), "/usr/share/wine/fonts/tahoma.ttf");
    EXPECT_EQ(wince::font_file(u"\\windows\\TAHOMA.TTF"), "/usr/share/wine/fonts/tahoma.ttf");
    // An unknown face falls back to a path containing DejaVuSans.ttf.
    const std::string fallback = wince::font_file(u"\\Windows\\no_such_face.ttf");
    EXPECT_NE(fallback.find("DejaVuSans.ttf"), std::string::npos) << fallback;
    // A full path inside the font folder, written with backslashes, maps to that same file.
    EXPECT_EQ(wince::font_file(u"\\usr\\share\\wine\\fonts\\tahoma.ttf"), "/usr/share/wine/fonts/tahoma.ttf");
    // Other folders, and a path climbing out with .., give an empty string.
    EXPECT_EQ(wince::font_file(u"\\nowhere\\tahoma.ttf"), "");
    EXPECT_EQ(wince::font_file(u"\\Windows\\..\\etc\\passwd"), "");
}

TEST(WinceGdi, ScreenshotWritesThePixelsAndReportsAnUnwritableFile)
{
    Window_ptr window = make_window(3, 2);
    testing_support::TempDir dir;
    const std::u16string path = wince::to_system_path(dir.file("shot.png"));
    ASSERT_TRUE(wince::save_window_png(window.get(), path.c_str()));
    const std::string png = testing_support::read_file(dir.file("shot.png"));
    // Bytes 1 to 3 of the PNG signature spell "PNG".
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // A missing directory makes the save return false rather than create the directory.
    EXPECT_FALSE(wince::save_window_png(window.get(), wince::to_system_path(dir.file("no/dir/shot.png")).c_str()));
}

}  // namespace

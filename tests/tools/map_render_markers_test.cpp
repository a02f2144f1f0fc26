// Marker images from letter sources: colours, rows, errors with their line,
// and the pixel repetition of the higher DPI classes.

#include <gtest/gtest.h>

#include "marker_images.h"

using map_render::Marker_image;
using map_render::parse_marker_source;

// The source holds a '#' line that yields no marker, a blank line that closes marker one, and a
// second definition of r before marker two.
TEST(MarkerSource, LettersBecomePixelsOfTheirColours) {
    std::vector<Marker_image> markers;
    std::string error;
    ASSERT_TRUE(parse_marker_source("# two markers\n"
                                    "colour . #00000000\ncolour r #FF000080\n"
                                    "marker one\n.r\nr.\n\n"
                                    "colour r #00FF00FF\nmarker two\nrrr\n",
                                    markers, error))
        << error;
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].name, "one");
    EXPECT_EQ(markers[0].picture.width, 2u);
    EXPECT_EQ(markers[0].picture.height, 2u);
    // Pixels run row by row, four bytes each. Row ".r" gives 0,0,0,0 and then FF000080 as
    // 255,0,0,128, and row "r." gives the same two pixels in reverse.
    EXPECT_EQ(markers[0].picture.rgba, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 128, 255, 0, 0, 128, 0, 0, 0, 0}));
    EXPECT_EQ(markers[1].picture.width, 3u);
    // Byte 1 is the green of the first pixel. It is 255 from #00FF00FF, where the earlier red
    // definition of r would give 0.
    EXPECT_EQ(markers[1].picture.rgba[1], 255) << "a colour line changes the letter for later markers";
}

TEST(MarkerSource, MalformedSourcesNameTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"colour r #FF0000\n", "line 1: expected \"colour LETTER #RRGGBBAA\""},
        {"colour rr #FF0000FF\n", "line 1: expected \"colour LETTER #RRGGBBAA\""},
        {"colour r #GG0000FF\n", "line 1: expected \"colour LETTER #RRGGBBAA\""},
        {"colour r #FF0000FF\nrr\n", "line 2: pixel rows outside a marker"},
        {"colour r #FF0000FF\nmarker a\nrr\nrrr\n", "line 4: the row has 3 pixels, the marker 2"},
        {"colour r #FF0000FF\nmarker a\nrx\n", "line 3: the letter 'x' has no colour"},
        {"marker a\n\nmarker b\nr\n", "line 2: marker a has no rows"},
        {"marker\n", "line 1: a marker needs a name"},
        {"colour r #FF0000FF\nmarker a\n", "line 2: marker a has no rows"},
    };
    // Each case starts from fresh outputs, so no earlier result leaks into the next check.
    for (const auto& c : cases) {
        std::vector<Marker_image> markers;
        std::string error;
        EXPECT_FALSE(parse_marker_source(c.text, markers, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(MarkerSource, ScalingRepeatsEveryPixel) {
    tool_png::Rgba_picture picture{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
    const tool_png::Rgba_picture big = map_render::scaled_picture(picture, 3);
    ASSERT_EQ(big.width, 6u);
    ASSERT_EQ(big.height, 3u);
    // Scaling by 3 turns the 2 x 1 picture into 6 x 3. On every row, the red byte of columns 0 to
    // 2 comes from the first source pixel (1) and that of columns 3 to 5 from the second (5).
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 6; ++x)
            EXPECT_EQ(big.rgba[(y * 6 + x) * 4], x < 3 ? 1 : 5) << x << "," << y;
}

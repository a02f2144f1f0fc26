// Line pattern sink: the pattern phase across pieces and sinks, drawing.

#include <gtest/gtest.h>

#include "navcore_line_pattern_sink.h"
#include "raster_test_support.h"

using navcore::Outline_aa_image_sink;
using navcore::Rgba8;
using navcore::Sr_img;
using navcore::Styled_path_storage;
using raster_test::Target;

namespace {

// Opaque red, width x 3.
Sr_img texture(unsigned width) {
    Sr_img image(width, 3);
    for (unsigned y = 0; y < 3; ++y)
        for (unsigned x = 0; x < width; ++x)
            image.set_pixel(int(x), int(y), Rgba8(255, 0, 0, 255));
    return image;
}

// x fills the low 32 bits and y the high 32 bits, each taken as unsigned, so key(10, 20) is 10 |
// 20 << 32; the tests look up pattern_offsets_ with these keys.
std::uint64_t key(int x, int y) { return std::uint64_t(std::uint32_t(x)) | std::uint64_t(std::uint32_t(y)) << 32; }

void add_line(Styled_path_storage& path, double x1, double y1, double x2, double y2) {
    path.move_to(x1, y1);
    path.line_to(x2, y2);
}

// The pattern length the tests expect is the texture width plus the interval, so the defaults give
// 16 + 4 = 20. render gets no interrupt flag, and the sink must be empty once it has drawn.
void draw(Target& target, Styled_path_storage& path, unsigned width = 16, int interval = 4) {
    Outline_aa_image_sink sink(target.context, texture(width), interval, true, true);
    sink.add_line_path(path, 0);
    sink.render(nullptr);
    EXPECT_TRUE(sink.empty());
}

}  // namespace

TEST(LinePatternSink, TheFirstPieceStartsAtItsPositionModuloThePatternLength) {
    Target target(200, 100);
    Styled_path_storage path;
    // Both ends truncate to the keys (10, 20) and (60, 20), and the piece is 50 pixels long.
    add_line(path, 10.7, 20.2, 60.7, 20.2);
    draw(target, path);
    const auto& offsets = target.context.pattern_offsets_;
    EXPECT_FLOAT_EQ(offsets.at(key(10, 20)), 10.0f);  // (int)30.9 % 20
    // The end phase is the start phase plus the length: 10 + 50 = 60.
    EXPECT_NEAR(offsets.at(key(60, 20)), 60.0f, 0.01f);
    EXPECT_TRUE(target.is(30, 20, 255, 0, 0, 60));
}

TEST(LinePatternSink, APieceEndingAtAKnownPointIsShiftedBackByItsLength) {
    Target target(200, 100);
    // The phase 70 is already stored at the far end of the second piece, so its start is 70 - 50 =
    // 20 rather than a value from its position; the first line is added so that the piece under
    // test is not the first one.
    target.context.pattern_offsets_[key(150, 5)] = 70.0f;
    Styled_path_storage path;
    add_line(path, 10, 50, 20, 50);
    add_line(path, 100, 5, 150, 5);
    draw(target, path);
    EXPECT_NEAR(target.context.pattern_offsets_.at(key(100, 5)), 20.0f, 0.01f);
}

TEST(LinePatternSink, APieceStartingWhereAnotherEndedCarriesOnItsPhaseAcrossSinks) {
    Target target(200, 100);
    Styled_path_storage first;
    add_line(first, 5, 30, 35, 30);
    draw(target, first);
    const float end_phase = target.context.pattern_offsets_.at(key(35, 30));
    EXPECT_NEAR(end_phase, 45.0f, 0.01f);  // (5 + 30) % 20 + length 30

    Styled_path_storage second;
    // The start truncates to (35, 30), so it takes the first sink's end phase; its length is 80 -
    // 35.6 = 44.4.
    add_line(second, 35.6, 30.9, 80, 30.9);  // same key as (35, 30)
    draw(target, second);
    // The shared key keeps the value the first sink stored.
    EXPECT_FLOAT_EQ(target.context.pattern_offsets_.at(key(35, 30)), end_phase);
    EXPECT_NEAR(target.context.pattern_offsets_.at(key(80, 30)), end_phase + 44.4f, 0.02f);
}

TEST(LinePatternSink, ANegativeIntervalCountsAsNone) {
    Target target(200, 100);
    Styled_path_storage path;
    add_line(path, 10, 7, 50, 7);
    // Because an interval of -30 adds nothing, the pattern length is the width 16, and the start
    // (10, 7) gives (10 + 7) % 16.
    draw(target, path, 16, -30);
    EXPECT_FLOAT_EQ(target.context.pattern_offsets_.at(key(10, 7)), 1.0f);  // 17 % 16
}

// Jam style selection: the kinds with styles of their own, the levels of
// kinds 2 and 4, the speed blend and the speed styles, and the style byte
// of a road's two directions.

#include <gtest/gtest.h>

#include "navcore_jam_style.h"

using namespace navcore;

namespace {

struct Jam_case {
    Jam_direction jam;
    std::uint32_t road_speed;
    std::int32_t style;
};

class JamStyle : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 8; ++i)
            context.jam_style_index_[i] = 1 + i;  // preferred 1 ... brown 8
        context.speed_styles_ = {{60, 5}, {30, 6}, {15, 7}};
    }
    Render_context context;
};

}  // namespace

TEST_F(JamStyle, KindLevelAndSpeedSelectTheStyle) {
    const Jam_case cases[] = {
        {{1, 0, 0, 0}, 90, 1},      // preferred
        {{32, 0, 0, 0}, 90, 2},     // permanent block
        {{8, 0, 0, 0}, 90, 3},      // permanent one-way
        {{16, 0, 0, 0}, 90, 4},     // temporary block
        {{2, 0, 0, 1}, 90, 5},      // green
        {{4, 0, 0, 2}, 90, 6},      // yellow
        {{4, 99, 255, 3}, 0, 7},    // red, whatever the speeds
        {{2, 0, 0, 4}, 90, 8},      // brown
        {{2, 10, 255, 0}, 90, 7},   // (10 * 255 + 90) / 256 = 10: the last threshold >= 10 is 15
        {{2, 10, 0, 0}, 25, 6},     // weight 0: the road's speed alone
        {{2, 70, 255, 0}, 70, 0},   // 70 is above every threshold
        {{2, 60, 255, 5}, 0, 5},    // a level outside 1-4 goes by speed; 59 -> 60
        {{64, 0, 0, 0}, 0, 0},      // unknown kind
        {{3, 0, 0, 1}, 0, 0},
    };
    for (const Jam_case& c : cases)
        EXPECT_EQ(select_jam_style(context, c.jam, c.road_speed), c.style)
            << "kind " << int(c.jam.kind) << " level " << int(c.jam.level) << " speed " << int(c.jam.speed);
}

TEST_F(JamStyle, BlendIsTruncatedUnsignedArithmetic) {
    EXPECT_EQ(blended_jam_speed({2, 10, 255, 0}, 90), 10u);
    EXPECT_EQ(blended_jam_speed({2, 10, 128, 0}, 91), 50u);
    EXPECT_EQ(blended_jam_speed({2, 255, 255, 0}, 255), 255u);
}

TEST_F(JamStyle, SlotOfAStyleThatIsNotDefinedGivesTheLayerStyle) {
    context.jam_style_index_[6] = 0;
    EXPECT_EQ(select_jam_style(context, {4, 0, 0, 3}, 0), 0);
}

TEST_F(JamStyle, RoadFlagsTakeEachDirectionThatHasALink) {
    Jam_table table;
    Jam_entry entry;
    entry.forward = {1, 0, 0, 0};   // style 1
    entry.backward = {32, 0, 0, 0}; // style 2
    table[77] = entry;
    context.jam_table_ = &table;
    context.jam_styles_present_ = true;
    EXPECT_EQ(road_jam_flags(context, 77, true, 0, true, 0), 0x21u);
    EXPECT_EQ(road_jam_flags(context, 77, false, 0, true, 0), 0x20u);
    EXPECT_EQ(road_jam_flags(context, 77, true, 0, false, 0), 0x01u);
    EXPECT_EQ(road_jam_flags(context, 77, false, 0, false, 0), 0u);
    EXPECT_EQ(road_jam_flags(context, 78, true, 0, true, 0), 0u);
    context.jam_styles_present_ = false;
    EXPECT_EQ(road_jam_flags(context, 77, true, 0, true, 0), 0u);
}

/*
 * Checks the graphics value types with fixed examples. For TRect it covers which edges count for
 * containment and intersection, inflation, the corner accessors and the centre. It also covers
 * TPoint's component-wise arithmetic and how SColor components become eight-bit channels. Each
 * test builds its values directly and compares them with exact equality or EXPECT_FLOAT_EQ.
 */
#include "NSGraphTypes.h"

#include <gtest/gtest.h>

namespace navsys {
namespace {

TEST(TRect, ContainsTheLeftEdgeButNotTheTopRightOrBottomEdge)
{
    // The point pair is origin (10,20) and size (30,40), so x covers 10 up to 40 and y 20 up to
    // 60. The cases show the left edge at x 10 inside but the top edge at y 20 outside.
    const TRect r(TPoint<float>(10, 20), TPoint<float>(30, 40));
    struct Case {
        float x, y;
        bool inside;
    } cases[] = {
        {10, 30, true},    // left edge
        {20, 20, false},   // top edge
        {40, 30, false},   // right edge
        {20, 60, false},   // bottom edge
        {39.99f, 59.99f, true},
        {9.99f, 30, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(r.contains(TPoint<float>(c.x, c.y)), c.inside) << c.x << "," << c.y;
}

TEST(TRect, RectanglesThatShareOnlyAnEdgeIntersect)
{
    // Four numbers are two corners, so a covers 0 to 10 both ways. A neighbour starting exactly at
    // 10 shares an edge and intersects; one starting at 10.01 does not, and lies left of or below
    // a.
    const TRect a(0, 0, 10, 10);
    EXPECT_TRUE(a.intersects(TRect(10, 0, 20, 10)));
    EXPECT_TRUE(a.intersects(TRect(0, 10, 10, 20)));
    EXPECT_TRUE(TRect(10, 0, 20, 10).intersects(a));
    EXPECT_FALSE(a.intersects(TRect(10.01f, 0, 20, 10)));
    EXPECT_TRUE(a.isLeftOf(TRect(10.01f, 0, 20, 10)));
    EXPECT_FALSE(a.intersects(TRect(0, 10.01f, 10, 20)));
    EXPECT_TRUE(a.isAbove(TRect(0, 10.01f, 10, 20)));
}

TEST(TRect, InflateGrowsBothSidesAndShrinksWithNegativeValues)
{
    // Inflating by (1,2) moves the origin back by 1 and 2 and grows the size by twice each:
    // (10,10)+(4,4) becomes (9,8)+(6,8).
    TRect r(TPoint<float>(10, 10), TPoint<float>(4, 4));
    r.inflate(1, 2);
    EXPECT_EQ(r, TRect(TPoint<float>(9, 8), TPoint<float>(6, 8)));

    TRect shrunk(TPoint<float>(10, 10), TPoint<float>(4, 4));
    // Nothing clamps a shrink: width 4 minus 2×3 gives -2, and x moves forward by 3 to 13.
    shrunk.inflate(-3, 0);
    EXPECT_FLOAT_EQ(shrunk.width, -2);
    EXPECT_FLOAT_EQ(shrunk.x, 13);
}

TEST(TRect, CornersGiveOriginAndSizeAndTheCentreIsExact)
{
    const TRect r(1.5f, 2, 4.5f, 10);
    EXPECT_EQ(r.origin(), TPoint<float>(1.5f, 2));
    EXPECT_EQ(r.size(), TPoint<float>(3, 8));
    EXPECT_FLOAT_EQ(r.right(), 4.5f);
    EXPECT_FLOAT_EQ(r.bottom(), 10);
    EXPECT_EQ(r.center(), TPoint<float>(3, 6));
    EXPECT_TRUE(r != TRect(1.5f, 2, 4.5f, 10.5f));
    EXPECT_FALSE(r != TRect(1.5f, 2, 4.5f, 10));
}

TEST(TPoint, ArithmeticIsComponentWise)
{
    const TPoint<float> a(3, 8), b(1, 2);
    EXPECT_EQ(a + b, TPoint<float>(4, 10));
    EXPECT_EQ(a - b, TPoint<float>(2, 6));
    EXPECT_EQ(a / 2, TPoint<float>(1.5f, 4));
    EXPECT_EQ(TPoint<float>(), TPoint<float>(0, 0));
}

TEST(SColor, ComponentsRoundToEightBitChannels)
{
    const SColor c{1, 0.5f, 0, 1};
    EXPECT_EQ(colorChannel(c.red), 255);
    EXPECT_EQ(colorChannel(c.green), 128);
    EXPECT_EQ(colorChannel(c.blue), 0);
    EXPECT_EQ(colorChannel(c.alpha), 255);
    // Channels round to the nearest step of 255. 0.5 × 255 = 127.5 rounds up to 128, while 0.998 ×
    // 255 ≈ 254.49 rounds down to 254.
    EXPECT_EQ(colorChannel(0.998f), 254);
    const SColor opaqueBlack;
    EXPECT_EQ(opaqueBlack.alpha, 1);
}

}  // namespace
}  // namespace navsys

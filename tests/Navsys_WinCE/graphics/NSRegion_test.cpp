/*
 * Tests CRegion, an integer region kept as horizontal bands of x spans. It covers the set
 * operations, point and rectangle tests, enumeration, data sharing between copies and translation.
 * bandText shows the layout: "20:10,40;60:;" is a band from y 20 with the span x 10 to 40, closed
 * by an empty band at y 60. A randomised test checks every operation and the bounding box against
 * a brute-force pixel mask.
 */
#include "NSRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace navsys {
namespace {

using SRect = CRegion::SRect;

struct SCollect : CRegion::IAction {
    std::vector<SRect> rects;   // as (x0, y0, x1, y1)
    // A negative value never stops; otherwise apply answers false once that many rectangles were
    // collected, which ends enumerate.
    int stopAfter = -1;
    bool apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override
    {
        rects.push_back(SRect{x0, y0, x1, y1});
        return stopAfter < 0 || int(rects.size()) < stopAfter;
    }
};

std::vector<SRect> corners(const CRegion& region)
{
    SCollect collect;
    region.enumerate(collect);
    return collect.rects;
}

TEST(CRegion, OneRectangleIsTwoBandsAndOneEnumeratedRectangle)
{
    CRegion region;
    region.unite(SRect{10, 20, 30, 40});
    EXPECT_EQ(region.bandText(), "20:10,40;60:;");
    // Constructors take origin and size, enumerate gives corners: {10,20,30,40} comes back as
    // {10,20,40,60}.
    EXPECT_EQ(corners(region), (std::vector<SRect>{{10, 20, 40, 60}}));
    EXPECT_EQ(CRegion(SRect{5, 6, 7, 8}).boundingRect(), (SRect{5, 6, 7, 8}));
}

TEST(CRegion, UnionJoinsTouchingSpansButKeepsNeighbouringBands)
{
    CRegion side(SRect{0, 0, 10, 10});
    side.unite(SRect{10, 0, 10, 10});
    EXPECT_EQ(side.bandText(), "0:0,20;10:;");

    CRegion stacked(SRect{0, 0, 10, 10});
    stacked.unite(SRect{0, 10, 10, 10});
    // Vertically adjacent rectangles stay two bands even with equal spans, and equality compares
    // bands rather than covered pixels.
    EXPECT_EQ(stacked.bandText(), "0:0,10;10:0,10;20:;");
    EXPECT_EQ(corners(stacked), (std::vector<SRect>{{0, 0, 10, 10}, {0, 10, 10, 20}}));
    // Same pixels, other bands: not equal.
    EXPECT_NE(stacked, CRegion(SRect{0, 0, 10, 20}));
}

TEST(CRegion, EmptyOperandsShortCut)
{
    CRegion region(SRect{1, 2, 3, 4});
    const std::string before = region.bandText();
    // A zero or negative size counts as empty, so unite and subtract change nothing, while
    // intersect with an empty rectangle empties the region.
    region.unite(SRect{5, 5, 0, 3});
    EXPECT_EQ(region.bandText(), before);
    region.subtract(SRect{0, 0, -1, 5});
    EXPECT_EQ(region.bandText(), before);
    region.intersect(SRect{0, 0, 0, 0});
    EXPECT_TRUE(region.isEmpty());
    // An empty region's bounding box is the default SRect.
    EXPECT_EQ(region.boundingRect(), SRect());
}

TEST(CRegion, ResultsWithoutPixelsFreeTheirBlock)
{
    CRegion disjoint(SRect{0, 0, 10, 10});
    disjoint.intersect(CRegion(SRect{20, 20, 5, 5}));
    EXPECT_TRUE(disjoint.isEmpty());

    CRegion a(SRect{0, 0, 10, 10});
    a.unite(SRect{30, 5, 10, 10});
    CRegion minusSelf(a);
    minusSelf.subtract(a);
    EXPECT_TRUE(minusSelf.isEmpty());
    CRegion xorSelf(a);
    xorSelf.exclusiveOr(a);
    EXPECT_TRUE(xorSelf.isEmpty());
    const CRegion copy(a);
    CRegion minusEqual(a);
    minusEqual.subtract(CRegion(SRect{0, 0, 10, 10}) | SRect{30, 5, 10, 10});
    EXPECT_TRUE(minusEqual.isEmpty());
    EXPECT_FALSE(copy.isEmpty());
}

TEST(CRegion, ChangingACopyLeavesTheOriginalAlone)
{
    const CRegion a(SRect{0, 0, 10, 10});
    CRegion b(a);
    // A copy shares its data until one side changes; the unite below gives b its own.
    EXPECT_TRUE(b.sharesDataWith(a));
    b.unite(SRect{50, 50, 5, 5});
    EXPECT_FALSE(b.sharesDataWith(a));
    EXPECT_EQ(a.bandText(), "0:0,10;10:;");
    EXPECT_TRUE(b.contains(52, 52));
    EXPECT_FALSE(a.contains(52, 52));

    CRegion c(a);
    // A zero translation keeps the shared data; a real one shifts every band and span, here by
    // (3,-2), without touching a.
    c.translate(CRegion::SPoint{0, 0});
    EXPECT_TRUE(c.sharesDataWith(a));
    c.translate(CRegion::SPoint{3, -2});
    EXPECT_EQ(c.bandText(), "-2:3,13;8:;");
    EXPECT_EQ(a.bandText(), "0:0,10;10:;");
    // Subtracting the same point translates back, giving a region equal to a.
    EXPECT_EQ((c - CRegion::SPoint{3, -2}), a);
}

TEST(CRegion, PointTestExcludesTheRightAndBottomEdges)
{
    const CRegion region(SRect{4, 7, 10, 5});
    EXPECT_TRUE(region.contains(4, 7));
    // 4 + 10 and 7 + 5 are the first pixels outside, so 13,11 is the last one inside.
    EXPECT_TRUE(region.contains(13, 11));
    EXPECT_FALSE(region.contains(14, 7));
    EXPECT_FALSE(region.contains(4, 12));
    EXPECT_FALSE(region.contains(4, 6));
    EXPECT_TRUE(region.contains(SRect{5, 8, 2, 2}));
    EXPECT_FALSE(region.contains(SRect{5, 8, 20, 2}));
    EXPECT_TRUE(region.intersects(SRect{13, 11, 5, 5}));
    EXPECT_FALSE(region.intersects(SRect{14, 11, 5, 5}));
}

TEST(CRegion, AnActionAnsweringFalseStopsTheWalk)
{
    CRegion region(SRect{0, 0, 10, 10});
    region.unite(SRect{20, 0, 10, 10});
    region.unite(SRect{0, 20, 10, 10});
    SCollect collect;
    collect.stopAfter = 1;
    region.enumerate(collect);
    EXPECT_EQ(collect.rects.size(), 1u);
}

// A pixel mask as the oracle for random regions: it covers every pixel the
// random rectangles can reach, and one more on each side.
struct SMask {
    static constexpr int low = -6;
    static constexpr int high = 62;
    // Coordinates start at -5 and extents reach 20, so rectangles cover at most -5 up to 60; the
    // bounds add a margin so the region is also checked outside them.
    bool pixels[high - low][high - low] = {};

    bool at(int x, int y) const { return pixels[y - low][x - low]; }

    SRect bounds() const
    {
        // Starts inverted so a mask with no set pixel returns the default SRect, like an empty
        // region.
        int x0 = high, y0 = high, x1 = low, y1 = low;
        for (int y = low; y < high; ++y)
            for (int x = low; x < high; ++x)
                if (at(x, y)) {
                    x0 = std::min(x0, x);
                    y0 = std::min(y0, y);
                    x1 = std::max(x1, x + 1);
                    y1 = std::max(y1, y + 1);
                }
        return x1 > x0 ? SRect{x0, y0, x1 - x0, y1 - y0} : SRect();
    }

    void apply(const SRect& r, int op)
    {
        for (int y = low; y < high; ++y)
            for (int x = low; x < high; ++x) {
                const bool in = x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
                bool& p = pixels[y - low][x - low];
                // Operation codes match the switch below: 0 union, 1 intersection, 2 subtraction,
                // 3 exclusive or.
                p = op == 0 ? (p || in) : op == 1 ? (p && in) : op == 2 ? (p && !in) : (p != in);
            }
    }
};

TEST(CRegion, RandomOperationsMatchAPixelMask)
{
    // A fixed seed makes every run, and so every failure, repeat exactly.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> coord(-5, 40), extent(0, 20), op(0, 3);
    for (int round = 0; round < 200; ++round) {
        CRegion region;
        SMask mask;
        for (int step = 0; step < 12; ++step) {
            const SRect r{coord(random), coord(random), extent(random), extent(random)};
            // The first two steps are unions, so later intersections and subtractions mostly act
            // on a non-empty region.
            const int o = step < 2 ? 0 : op(random);
            switch (o) {
            case 0: region.unite(r); break;
            case 1: region.intersect(r); break;
            case 2: region.subtract(r); break;
            // exclusiveOr is called with a region, so the rectangle is wrapped in one.
            default: region.exclusiveOr(CRegion(r)); break;
            }
            mask.apply(r, o);
            for (int y = SMask::low; y < SMask::high; ++y)
                for (int x = SMask::low; x < SMask::high; ++x) {
                    ASSERT_EQ(region.contains(x, y), mask.at(x, y)) << "round " << round << " step " << step << " at " << x
                                                               << "," << y << " bands " << region.bandText();
                }
            ASSERT_EQ(region.boundingRect(), mask.bounds()) << "round " << round << " step " << step;
            for (const SRect& c : corners(region)) {
                // Each enumerated rectangle is non-empty: in corner form x0 < x1 and y0 < y1.
                EXPECT_LT(c.x, c.width);
                EXPECT_LT(c.y, c.height);
            }
        }
    }
}

}  // namespace
}  // namespace navsys

/*
 * Tests a Bezier spline whose knots form a doubly linked list, each with a point and incoming and
 * outgoing control points. The cases cover mapping an x value to a curve point by bisection,
 * including when it misses or cannot converge, and splitting a segment at an x value without
 * changing the curve's shape. They also cover the bounding rectangle, clamping points into a limit
 * rectangle, list insertion and unlinking, and deep copy. The last case checks that knot memory is
 * reused from blocks.
 */
#include "NSBezierSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace navsys_test {

using navsys::CBezierSpline;
using navsys::CBezierSplineLimited;
using navsys::SBezierKnot;
using navsys::TRect;
using Point = navsys::TPoint<float>;

// A knot whose control points sit a third of the way to its neighbours'
// points, so consecutive knots make straight segments.
SBezierKnot knot(float x, float y, float dx = 0.0f, float dy = 0.0f)
{
    // The incoming control point mirrors the outgoing one about the knot, so the tangent stays
    // continuous; knot(30, 30, 10, 10) gives in (20, 20) and out (40, 40).
    return SBezierKnot(Point(x - dx, y - dy), Point(x, y), Point(x + dx, y + dy));
}

// Straight line through (0, 0), (30, 30), (60, 90), (90, 90).
CBezierSpline polyline()
{
    CBezierSpline spline;
    // Inserting after nullptr is relied on to append, so the knots stay in the order listed here.
    spline.insertAfter(nullptr, knot(0, 0, 10, 10));
    spline.insertAfter(nullptr, knot(30, 30, 10, 10));
    spline.insertAfter(nullptr, knot(60, 90, 10, 0));
    spline.insertAfter(nullptr, knot(90, 90, 10, 0));
    return spline;
}

// findParameter overwrites p with the curve point for p.x, so p.y holds the spline's height there;
// the float step accumulates, and callers keep the same arguments so two runs give equally many
// samples.
std::vector<float> sampleY(const CBezierSpline& spline, float from, float to, float step)
{
    std::vector<float> ys;
    for (float x = from; x < to; x += step) {
        Point p(x, 0);
        EXPECT_GE(spline.findParameter(p, 1e-3f), 0.0f) << "x " << x;
        ys.push_back(p.y);
    }
    return ys;
}

TEST(BezierSpline, LookupCoversEachSegmentFromItsFirstKnotToBeforeTheNext)
{
    CBezierSpline spline;
    // The control points a third of the way along make x linear in t, x = 100t, while y = 10 +
    // 30(3t² − 2t³); at t = 0.5 that is x 50, y 25.
    spline.insertAfter(nullptr, knot(0, 10, 100.0f / 3, 0));
    spline.insertAfter(nullptr, knot(100, 40, 100.0f / 3, 0));
    struct Case {
        float x;
        float t;         // -1: outside, NaN: only checked for a range
        float y;
    };
    const Case cases[] = {
        {100.0f, -1.0f, 0},     // at the last knot: no segment
        {150.0f, -1.0f, 0},
        {-0.5f, -1.0f, 0},
        {50.0f, 0.5f, 25.0f},   // straight segment: the first pass hits the middle
        {0.0f, NAN, 10.0f},     // near 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        Point p(c.x, -7.0f);
        const float t = spline.findParameter(p, 0.01f);
        // A miss returns -1 and leaves the point exactly as passed in, including its y of -7.
        if (c.t == -1.0f) {
            EXPECT_EQ(t, -1.0f);
            EXPECT_EQ(p, Point(c.x, -7.0f));
        } else if (std::isnan(c.t)) {
            EXPECT_GE(t, 0.0f);
            EXPECT_LT(t, 0.01f);
            EXPECT_NEAR(p.x, c.x, 0.01f);
            EXPECT_NEAR(p.y, c.y, 0.05f);
        } else {
            // Exact equality holds because the first bisection midpoint t = 0.5 lands on x = 50
            // exactly.
            EXPECT_EQ(t, c.t);
            EXPECT_EQ(p, Point(50.0f, 25.0f));
        }
    }
    CBezierSpline single;
    single.insertAfter(nullptr, knot(0, 0));
    Point p(0, 0);
    // A single knot forms no segment, so even x at the knot itself is a miss.
    EXPECT_EQ(single.findParameter(p, 1.0f), -1.0f);
}

TEST(BezierSpline, BisectionOfACurvedSegmentEndsWithinTheTolerance)
{
    // A speed-to-scale curve: steep at first, flat later.
    CBezierSpline spline;
    // The control y values 1, 4, 5 and 5 bound the curve between y 1 and y 5, which the checks
    // below rely on.
    spline.insertAfter(nullptr, SBezierKnot(Point(0, 0), Point(0, 1), Point(5, 4)));
    spline.insertAfter(nullptr, SBezierKnot(Point(60, 5), Point(120, 5), Point(130, 5)));
    for (float x = 0; x < 120; x += 7.5f) {
        for (float tolerance : {1.0f, 0.01f, 1e-4f}) {
            Point p(x, 0);
            const float t = spline.findParameter(p, tolerance);
            ASSERT_GE(t, 0.0f);
            ASSERT_LE(t, 1.0f);
            // The difference is taken in double so the comparison itself adds no float rounding.
            EXPECT_LT(std::fabs(double(p.x) - x), tolerance) << "x " << x;
            EXPECT_GE(p.y, 1.0f);
            EXPECT_LE(p.y, 5.0f);
        }
    }
}

TEST(BezierSpline, BisectionThatCannotConvergeStillEnds)
{
    struct Case {
        const char* what;
        SBezierKnot a;
        SBezierKnot b;
        float x;
        float tolerance;
    };
    const Case cases[] = {
        // The curve overshoots: x = 50 is reached three times, the halving
        // follows one branch only and may miss all of them.
        {"control points beyond the segment", SBezierKnot(Point(), Point(0, 0), Point(400, 0)),
         SBezierKnot(Point(-300, 0), Point(100, 0), Point()), 50.0f, 1e-6f},
        {"zero tolerance", knot(0, 0, 10, 10), knot(100, 50, 10, 10), 33.3f, 0.0f},
        {"negative tolerance", knot(0, 0, 10, 10), knot(100, 50, 10, 10), 50.0f, -1.0f},
        {"NaN tolerance", knot(0, 0, 10, 10), knot(100, 50, 10, 10), 50.0f, NAN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CBezierSpline spline;
        spline.insertAfter(nullptr, c.a);
        spline.insertAfter(nullptr, c.b);
        Point p(c.x, 0);
        // Only termination and a t within [0, 1] are required here, not a point near the requested
        // x.
        const float t = spline.findParameter(p, c.tolerance);
        EXPECT_GE(t, 0.0f);
        EXPECT_LE(t, 1.0f);
        EXPECT_FALSE(std::isnan(p.x));
    }
}

TEST(BezierSpline, CoincidentKnotsStartNoSegment)
{
    CBezierSpline spline;
    spline.insertAfter(nullptr, knot(0, 0));
    // Every knot has x 0, so no segment spans any x range; the lookup fails and insertOnCurve adds
    // nothing.
    spline.insertAfter(nullptr, knot(0, 50));
    spline.insertAfter(nullptr, knot(0, 50));
    for (float x : {0.0f, -1.0f, 1.0f}) {
        Point p(x, 3);
        EXPECT_EQ(spline.findParameter(p, 1.0f), -1.0f);
        EXPECT_EQ(spline.insertOnCurve(x, 1.0f), nullptr);
    }
    EXPECT_EQ(spline.count(), 3);

    // A segment whose four points coincide in x with the tap but not in y
    // splits like any other.
    CBezierSpline flat;
    // With no control offsets the y stays at 10 across the segment, so the split knot must keep y
    // 10 and finite control points.
    flat.insertAfter(nullptr, knot(10, 10));
    flat.insertAfter(nullptr, knot(20, 10));
    SBezierKnot* inserted = flat.insertOnCurve(15.0f, 0.5f);
    ASSERT_NE(inserted, nullptr);
    EXPECT_EQ(flat.count(), 3);
    EXPECT_NEAR(inserted->pt.y, 10.0f, 1e-6f);
    EXPECT_FALSE(std::isnan(inserted->in.x) || std::isnan(inserted->out.x));
}

TEST(BezierSpline, InsertOnCurveAddsOneKnotAndKeepsTheShape)
{
    CBezierSpline spline;
    spline.insertAfter(nullptr, SBezierKnot(Point(0, 0), Point(0, 1), Point(5, 4)));
    spline.insertAfter(nullptr, SBezierKnot(Point(60, 5), Point(120, 5), Point(130, 5)));
    const std::vector<float> before = sampleY(spline, 0, 120, 3.5f);

    // 120 is the last knot's x and −3 lies before the first, so both fall outside every segment
    // and the count stays 2.
    EXPECT_EQ(spline.insertOnCurve(120.0f, 0.01f), nullptr);
    EXPECT_EQ(spline.insertOnCurve(-3.0f, 0.01f), nullptr);
    EXPECT_EQ(spline.count(), 2);

    // The new knot must be linked between the two original knots in both directions.
    SBezierKnot* knotAt40 = spline.insertOnCurve(40.0f, 0.01f);
    ASSERT_NE(knotAt40, nullptr);
    EXPECT_EQ(spline.count(), 3);
    EXPECT_EQ(spline.first()->next, knotAt40);
    EXPECT_EQ(knotAt40->prev, spline.first());
    EXPECT_EQ(knotAt40->next->prev, knotAt40);
    EXPECT_NEAR(knotAt40->pt.x, 40.0f, 0.01f);

    // Sampling at the same x positions after the split must give the same heights within 0.01.
    const std::vector<float> after = sampleY(spline, 0, 120, 3.5f);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(before[i], after[i], 0.01f) << "sample " << i;
}

TEST(BezierSpline, BoundingRectCoversOnlyTheSegmentsPoints)
{
    CBezierSpline empty;
    EXPECT_EQ(empty.boundingRect(), TRect());

    CBezierSpline single;
    single.insertAfter(nullptr, SBezierKnot(Point(-50, -50), Point(3, 4), Point(50, 50)));
    EXPECT_EQ(single.boundingRect(), TRect(3, 4, 3, 4));

    CBezierSpline spline;
    // The first knot's incoming and the last knot's outgoing control points
    // lie far outside and are ignored.
    spline.insertAfter(nullptr, SBezierKnot(Point(-100, -100), Point(0, 10), Point(5, -2)));
    spline.insertAfter(nullptr, SBezierKnot(Point(40, 30), Point(50, 20), Point(60, 12)));
    spline.insertAfter(nullptr, SBezierKnot(Point(90, 25), Point(100, 15), Point(500, 500)));
    // Only knot points, the outgoing controls of non-last knots and the incoming controls of
    // non-first knots count: x spans 0 to 100 and y spans −2, from (5, −2), to 30, from (40, 30).
    EXPECT_EQ(spline.boundingRect(), TRect(0, -2, 100, 30));
}

TEST(BezierSpline, LimitedSplineClampsIntoANonEmptyRectangle)
{
    struct Case {
        TRect limit;
        Point in;
        Point out;
        bool moved;
    };
    const Case cases[] = {
        {TRect(0, 0, 100, 10), Point(150, -5), Point(100, 0), true},
        {TRect(0, 0, 100, 10), Point(50, 5), Point(50, 5), false},
        {TRect(0, 0, 100, 10), Point(-1, 5), Point(0, 5), true},
        {TRect(0, 0, 100, 10), Point(100, 10), Point(100, 10), false},
        {TRect(0, 0, 0, 10), Point(150, -5), Point(150, -5), false},    // zero width
        {TRect(5, 5, 100, 5), Point(150, -5), Point(150, -5), false},   // zero height
        {TRect(10, 10, 5, 5), Point(0, 0), Point(0, 0), false},         // negative size
    };
    for (const Case& c : cases) {
        CBezierSplineLimited limited;
        limited.setLimitRect(c.limit);
        Point p = c.in;
        EXPECT_EQ(limited.limit(p), c.moved);
        EXPECT_EQ(p, c.out);

        CBezierSpline plain;
        plain.setLimitRect(c.limit);
        p = c.in;
        // A plain spline never clamps, whatever limit rectangle it is given.
        EXPECT_FALSE(plain.limit(p));
        EXPECT_EQ(p, c.in);
    }
}

TEST(BezierSpline, ListOperationsAndCopiesKeepTheLinksConsistent)
{
    CBezierSpline spline = polyline();
    ASSERT_EQ(spline.count(), 4);
    SBezierKnot* second = spline.first()->next;
    // Insert in the middle, then unlink the first and the last.
    SBezierKnot* added = spline.insertAfter(second, knot(45, 60));
    EXPECT_EQ(added->prev, second);
    EXPECT_EQ(added->next->pt.x, 60.0f);
    SBezierKnot* first = spline.first();
    // unlink clears the knot's links but does not free it; the caller deletes it.
    spline.unlink(first);
    EXPECT_EQ(first->prev, nullptr);
    EXPECT_EQ(first->next, nullptr);
    delete first;
    EXPECT_EQ(spline.first(), second);
    EXPECT_EQ(second->prev, nullptr);
    SBezierKnot* last = second;
    while (last->next)
        last = last->next;
    spline.unlink(last);
    delete last;

    std::vector<float> xs;
    for (const SBezierKnot* k = spline.first(); k; k = k->next) {
        xs.push_back(k->pt.x);
        if (k->next) {
            EXPECT_EQ(k->next->prev, k);
        }
    }
    EXPECT_EQ(xs, (std::vector<float>{30, 45, 60}));

    CBezierSplineLimited copy;
    copy.insertAfter(nullptr, knot(1, 1));
    // assign drops the existing knot first, giving 3 knots rather than 4, and copies the knots, so
    // editing the copy leaves the source unchanged.
    copy.assign(spline);
    ASSERT_EQ(copy.count(), 3);
    copy.first()->pt.y = -1;
    EXPECT_EQ(spline.first()->pt.y, 30.0f);
    // Assigning a spline to itself must keep its knots.
    copy.assign(copy);
    EXPECT_EQ(copy.count(), 3);
}

TEST(BezierSpline, AKnotGivenBackIsTheNextOneHandedOutAndStartsFresh)
{
    SBezierKnot* a = new SBezierKnot(Point(1, 2), Point(3, 4), Point(5, 6));
    a->next = a;
    delete a;
    SBezierKnot* b = new SBezierKnot;
    // Only the pointer values are compared; the freed knot is not read.
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->pt, Point());
    // The constructor resets the reused memory, so the self-link set before the delete is gone.
    EXPECT_EQ(b->next, nullptr);
    delete b;

    // Many more knots than one block holds.
    std::vector<SBezierKnot*> knots;
    for (int i = 0; i < 35; ++i)
        knots.push_back(new SBezierKnot(Point(), Point(float(i), 0), Point()));
    for (int i = 0; i < 35; ++i)
        EXPECT_EQ(knots[i]->pt.x, float(i));
    for (SBezierKnot* k : knots)
        delete k;
}

}  // namespace navsys_test

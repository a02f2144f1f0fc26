#pragma once
// A curve y(x) made of cubic Bezier segments between knots, kept in a doubly
// linked list: the speed-dependent map scale and its curve editor.
//
// Segment i runs from knot i to knot i + 1 with the Bezier points
// P0 = knot i's point, P1 = its outgoing control point, P2 = knot i + 1's
// incoming control point, P3 = knot i + 1's point. The first knot's incoming
// and the last knot's outgoing control points belong to no segment.
// Knots are expected in increasing x of their points; nothing enforces it and
// x lookups assume it (a knot whose x equals its successor's starts no
// segment).
//
// Knots live in records of one process-wide locked pool (10 per block); a
// spline owns its knots and gives them back when destroyed. A spline is not
// locked: one thread at a time uses it.

#include "NSGraphTypes.h"

#include <cstddef>

namespace navsys {

struct SBezierKnot final {
    TPoint<float> in;   // incoming control point
    TPoint<float> pt;   // the knot's point on the curve
    TPoint<float> out;  // outgoing control point
    SBezierKnot* prev = nullptr;
    SBezierKnot* next = nullptr;

    SBezierKnot() = default;
    SBezierKnot(const TPoint<float>& inControl, const TPoint<float>& point,
                const TPoint<float>& outControl)
        : in(inControl), pt(point), out(outControl)
    {
    }

    // From and back to the knot pool; never null (allocation failure throws).
    static void* operator new(std::size_t size);
    static void operator delete(void* knot);
};

class CBezierSpline {
public:
    CBezierSpline() : m_pFirst(nullptr) {}
    CBezierSpline(const CBezierSpline& other);
    CBezierSpline& operator=(const CBezierSpline& other);
    CBezierSpline(CBezierSpline&&) = delete;
    CBezierSpline& operator=(CBezierSpline&&) = delete;
    // Gives every knot back to the pool.
    virtual ~CBezierSpline();

    // Replaces the own knots by copies of the other's, in order.
    void assign(const CBezierSpline& other);
    // A new knot with the three points of record, linked after `after`, or at
    // the end of the list when after is null. Returns it.
    SBezierKnot* insertAfter(SBezierKnot* after, const SBezierKnot& record);
    // Takes the knot out of the list and clears its links; the caller owns it
    // then and deletes it.
    void unlink(SBezierKnot* knot);
    // Removes every knot.
    void clear();

    SBezierKnot* first() const { return m_pFirst; }
    int count() const;

    // Every point of the segments (first knot's point and outgoing control,
    // inner knots' three points, last knot's incoming control and point);
    // (0, 0, 0, 0) for an empty spline, the bare point for a single knot.
    TRect boundingRect() const;

    // Looks up the curve at point.x: the parameter t in 0..1 of the segment
    // holding x, with point set to the curve point found, whose x lies within
    // tolerance of the wanted x (after at most kMaxHalvings halvings it is the
    // closest the bisection got). -1.0 and point unchanged when no segment
    // holds x (before the first knot, at or after the last, fewer than two
    // knots).
    float findParameter(TPoint<float>& point, float tolerance) const;

    // Splits the segment holding x at the curve point found by findParameter
    // with a new knot, leaving the curve's shape unchanged. Null, and nothing
    // changed, when no segment holds x.
    SBezierKnot* insertOnCurve(float x, float tolerance);

    // Keeps a point inside the limit rectangle: true when it moved it. A plain
    // spline never moves anything.
    virtual bool limit(TPoint<float>& point) const;

    const TRect& getLimitRect() const { return m_rcLimit; }
    void setLimitRect(const TRect& rect) { m_rcLimit = rect; }

    // Bound of the bisection: far beyond float precision, so it only ends
    // lookups that cannot converge (knots out of x order, control points
    // outside the segment's x range, a tolerance below float precision).
    static constexpr int kMaxHalvings = 64;

private:
    // The knot whose segment holds x, or null.
    SBezierKnot* segmentAt(float x) const;

    SBezierKnot* m_pFirst;
    TRect m_rcLimit;
};

// A spline whose points are kept inside its limit rectangle.
class CBezierSplineLimited : public CBezierSpline {
public:
    // False, the point unchanged, when the rectangle has a width or height of
    // 0 or less; else clamps x and y into it.
    bool limit(TPoint<float>& point) const override;
};

}  // namespace navsys

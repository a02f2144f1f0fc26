/*
 * Keeps each spline's knots in a doubly linked list whose nodes come from one shared pool through
 * the knot's class-level new and delete. insertAfter is the only place that creates knots; copying
 * and insertOnCurve both use it, and clear gives the knots back. A lookup by x first finds the
 * segment with segmentAt. findParameter then bisects that segment's Bezier by repeated midpoint
 * subdivision, and insertOnCurve splits it at the parameter found. limit is a virtual hook that
 * only the limited subclass uses to clamp points.
 */
#include "NSBezierSpline.h"

#include "NSNodePool.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>

namespace navsys {

namespace {

// One pool record: the knot's storage first, so a knot's address is its
// record's.
struct SKnotRecord {
    SBezierKnot knot;
    SKnotRecord* poolLink = nullptr;

    // A fresh knot: all points (0, 0), no links.
    void clear() { ::new (&knot) SBezierKnot(); }
};
// offsetof in operator new is only well defined for a standard-layout type.
static_assert(std::is_standard_layout<SKnotRecord>::value, "a knot is its record's first member");

// Made on first use and never destroyed: splines held by singletons of other
// files may give their knots back during exit.
TNodePool<SKnotRecord, 10>& knotPool()
{
    static auto* pool = new TNodePool<SKnotRecord, 10>;
    return *pool;
}

using Point = TPoint<float>;

Point mid(const Point& a, const Point& b)
{
    return Point((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
}

Point lerp(const Point& a, const Point& b, float t)
{
    return Point(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
}

void widen(Point& low, Point& high, const Point& p)
{
    low.x = std::min(low.x, p.x);
    low.y = std::min(low.y, p.y);
    high.x = std::max(high.x, p.x);
    high.y = std::max(high.y, p.y);
}

}  // namespace

void* SBezierKnot::operator new(std::size_t size)
{
    static_assert(offsetof(SKnotRecord, knot) == 0, "a knot is its record's first member");
    // Only exact knots fit a pool record; any other size is refused.
    if (size != sizeof(SBezierKnot))
        throw std::bad_alloc();
    // Because the knot sits at offset 0, this address is the record's address, and operator delete
    // casts it straight back.
    return &knotPool().allocate()->knot;
}

void SBezierKnot::operator delete(void* knot)
{
    knotPool().free(static_cast<SKnotRecord*>(knot));
}

CBezierSpline::CBezierSpline(const CBezierSpline& other) : m_pFirst(nullptr), m_rcLimit(other.m_rcLimit)
{
    assign(other);
}

CBezierSpline& CBezierSpline::operator=(const CBezierSpline& other)
{
    if (this != &other) {
        assign(other);
        // The limit is copied after the knots, and only when this is not a self-assignment.
        m_rcLimit = other.m_rcLimit;
    }
    return *this;
}

CBezierSpline::~CBezierSpline()
{
    clear();
}

void CBezierSpline::clear()
{
    // The next link is read before the delete, because it cannot be read from a freed knot.
    while (SBezierKnot* knot = m_pFirst) {
        m_pFirst = knot->next;
        delete knot;
    }
}

void CBezierSpline::assign(const CBezierSpline& other)
{
    // Without this check, clear would empty the source before it was copied.
    if (this == &other)
        return;
    clear();
    // last follows the new tail, so each copy links directly after it. The first call, with null,
    // appends to the list that clear just emptied.
    SBezierKnot* last = nullptr;
    for (const SBezierKnot* knot = other.m_pFirst; knot; knot = knot->next)
        last = insertAfter(last, *knot);
}

SBezierKnot* CBezierSpline::insertAfter(SBezierKnot* after, const SBezierKnot& record)
{
    // Only the three points are copied; the new knot's links start out null.
    SBezierKnot* knot = new SBezierKnot(record.in, record.pt, record.out);
    // A null `after` means the tail, which is found by walking the whole list.
    if (!after) {
        after = m_pFirst;
        while (after && after->next)
            after = after->next;
    }
    if (!after) {
        m_pFirst = knot;
        return knot;
    }
    knot->prev = after;
    knot->next = after->next;
    if (after->next)
        after->next->prev = knot;
    after->next = knot;
    return knot;
}

void CBezierSpline::unlink(SBezierKnot* knot)
{
    if (!knot)
        return;
    if (knot->prev)
        knot->prev->next = knot->next;
    else if (m_pFirst == knot)
        m_pFirst = knot->next;
    if (knot->next)
        knot->next->prev = knot->prev;
    knot->prev = knot->next = nullptr;
}

int CBezierSpline::count() const
{
    int n = 0;
    for (const SBezierKnot* knot = m_pFirst; knot; knot = knot->next)
        ++n;
    return n;
}

TRect CBezierSpline::boundingRect() const
{
    if (!m_pFirst)
        return TRect();
    Point low = m_pFirst->pt;
    Point high = low;
    // The loop visits each segment once and adds its four Bezier points. With a single knot it
    // never runs, so the rectangle is just that point.
    for (const SBezierKnot* knot = m_pFirst; knot->next; knot = knot->next) {
        widen(low, high, knot->out);
        widen(low, high, knot->next->in);
        widen(low, high, knot->next->pt);
    }
    return TRect(low.x, low.y, high.x, high.y);
}

// Segments are half-open in x: with knots at x 0, 10 and 20, x = 10 maps to the second knot, and x
// = 20 maps to nothing.
SBezierKnot* CBezierSpline::segmentAt(float x) const
{
    for (SBezierKnot* knot = m_pFirst; knot && knot->next; knot = knot->next)
        if (knot->pt.x <= x && x < knot->next->pt.x)
            return knot;
    return nullptr;
}

float CBezierSpline::findParameter(Point& point, float tolerance) const
{
    const float x = point.x;
    const SBezierKnot* segment = segmentAt(x);
    if (!segment)
        return -1.0f;
    Point p0 = segment->pt;
    Point p1 = segment->out;
    Point p2 = segment->next->in;
    Point p3 = segment->next->pt;
    // t tracks the parameter of the sub-curve's midpoint. Each pass moves it by step and then
    // halves step, so the values run 0.5, then 0.25 or 0.75, and so on.
    float t = 0.5f;
    float step = 0.25f;
    for (int pass = 1;; ++pass) {
        const Point q0 = mid(p0, p1);
        const Point q1 = mid(p1, p2);
        const Point q2 = mid(p2, p3);
        const Point r0 = mid(q0, q1);
        const Point r1 = mid(q1, q2);
        const Point s = mid(r0, r1);
        point = s;
        if (std::fabs(double(s.x) - double(x)) < double(tolerance) || pass == kMaxHalvings)
            return t;
        // The search assumes x grows with t. The left half is (p0, q0, r0, s) and the right half
        // is (s, r1, q2, p3), as de Casteljau splitting gives them.
        if (x < s.x) {
            p1 = q0;
            p2 = r0;
            p3 = s;
            t -= step;
        } else {
            p0 = s;
            p1 = r1;
            p2 = q2;
            t += step;
        }
        step *= 0.5f;
    }
}

SBezierKnot* CBezierSpline::insertOnCurve(float x, float tolerance)
{
    SBezierKnot* segment = segmentAt(x);
    if (!segment)
        return nullptr;
    // The y value is a placeholder, since findParameter reads only x and then overwrites the
    // point.
    Point onCurve(x, 0.0f);
    const float t = findParameter(onCurve, tolerance);
    SBezierKnot* following = segment->next;
    // de Casteljau at t: q0 and q2 become the shortened outer controls, and r0 and r1 the new
    // knot's controls. They are all computed before segment->out is overwritten.
    const Point q0 = lerp(segment->pt, segment->out, t);
    const Point q1 = lerp(segment->out, following->in, t);
    const Point q2 = lerp(following->in, following->pt, t);
    const Point r0 = lerp(q0, q1, t);
    const Point r1 = lerp(q1, q2, t);
    SBezierKnot* knot = insertAfter(segment, SBezierKnot(r0, onCurve, r1));
    segment->out = q0;
    following->in = q2;
    return knot;
}

bool CBezierSpline::limit(Point&) const
{
    return false;
}

bool CBezierSplineLimited::limit(Point& point) const
{
    const TRect& rect = getLimitRect();
    // Written as !(> 0) so that a NaN size also counts as no limit.
    if (!(rect.width > 0.0f) || !(rect.height > 0.0f))
        return false;
    const Point clamped(std::min(std::max(point.x, rect.x), rect.right()),
                        std::min(std::max(point.y, rect.y), rect.bottom()));
    const bool moved = clamped != point;
    point = clamped;
    return moved;
}

}  // namespace navsys

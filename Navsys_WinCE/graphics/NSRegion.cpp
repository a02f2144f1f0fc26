/*
 * Implements the banded region. Every change makes the block private first; then apply() sweeps
 * this region's bands and the other operand's bands together by y, combining the current edge
 * lists of both at each y with combineEdges(). Unite, intersect and subtract differ in the inside
 * state they keep and in how bands beyond the other operand are handled. Rectangle operands become
 * a stack-held two-band list that is only read. Queries reuse the same operations on temporary
 * copies.
 */
#include "NSRegion.h"

#include "NSNodePool.h"

#include <algorithm>
#include <limits>

namespace navsys {

struct CRegion::SEdge {
    SEdge* next = nullptr;
    int32_t x = 0;
    SEdge* poolLink = nullptr;

    void clear() { next = nullptr; }
};

struct CRegion::SBand {
    SBand* next = nullptr;
    SEdge* edges = nullptr;
    int32_t y = 0;
    SBand* poolLink = nullptr;

    void clear()
    {
        next = nullptr;
        edges = nullptr;
    }
};

struct CRegion::SData {
    SBand* bands = nullptr;
    const SBand** rowIndex = nullptr;   // one band per row, built on demand
    int32_t lastIndexedRow = 0;
    SRect bounds;                        // stale while width or height is 0
    int32_t refs = 0;
};

namespace {

using SEdge = CRegion::SEdge;
using SBand = CRegion::SBand;

constexpr int poolBlock = 50;
// Taller regions are tested band by band instead of through a row index.
constexpr int64_t maxIndexedRows = 1 << 16;

TNodePool<SEdge, poolBlock>& edgePool() { return sharedNodePool<SEdge, poolBlock>(); }

TNodePool<SBand, poolBlock>& bandPool() { return sharedNodePool<SBand, poolBlock>(); }

void freeEdges(SEdge* edge)
{
    while (edge) {
        SEdge* next = edge->next;
        edgePool().free(edge);
        edge = next;
    }
}

void freeBands(SBand* band)
{
    while (band) {
        SBand* next = band->next;
        freeEdges(band->edges);
        bandPool().free(band);
        band = next;
    }
}

// Appends to a singly linked list through its tail.
template <class Node>
class TListBuilder {
public:
    // Clearing next cuts a node taken from another list (as apply() does with the region's own
    // bands) from its old successors.
    void append(Node* node)
    {
        node->next = nullptr;
        if (m_tail)
            m_tail->next = node;
        else
            m_head = node;
        m_tail = node;
    }
    // Links an existing chain; the tail follows it to its end.
    void link(Node* chain)
    {
        if (!chain)
            return;
        if (m_tail)
            m_tail->next = chain;
        else
            m_head = chain;
        m_tail = chain;
        while (m_tail->next)
            m_tail = m_tail->next;
    }
    Node* head() const { return m_head; }
    Node* tail() const { return m_tail; }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
};

void appendEdge(TListBuilder<SEdge>& list, int32_t x)
{
    SEdge* edge = edgePool().allocate();
    edge->x = x;
    list.append(edge);
}

SEdge* copyEdges(const SEdge* edge)
{
    TListBuilder<SEdge> copy;
    for (; edge; edge = edge->next)
        appendEdge(copy, edge->x);
    return copy.head();
}

SBand* newBand(int32_t y, SEdge* edges)
{
    SBand* band = bandPool().allocate();
    band->y = y;
    band->edges = edges;
    return band;
}

SBand* copyBands(const SBand* band)
{
    TListBuilder<SBand> copy;
    for (; band; band = band->next)
        copy.append(newBand(band->y, copyEdges(band->edges)));
    return copy.head();
}

// The read-only two-band form of a non-empty rectangle, on the stack.
struct SRectBands {
    SEdge right;
    SEdge left;
    SBand bottom;
    SBand top;

    // Top band at y with edges x and x + width, bottom band at y + height without edges: (10, 20,
    // 30, 40) gives 20:10,40;60:. The nodes live on the caller's stack and are never freed.
    explicit SRectBands(const CRegion::SRect& r)
    {
        left.x = r.x;
        left.next = &right;
        right.x = r.x + r.width;
        top.y = r.y;
        top.edges = &left;
        top.next = &bottom;
        bottom.y = r.y + r.height;
    }
};

// Emits an edge where the two-bit inside state (bit 0 left, bit 1 right)
// enters or leaves the state the operation keeps.
SEdge* combineEdges(const SEdge* left, const SEdge* right, int keep, bool unite, bool subtract)
{
    // With a list empty, unite copies the other one, subtract keeps the left only when the right
    // is empty, and everything else gives no edges.
    if (!left || !right) {
        if (unite)
            return copyEdges(left ? left : right);
        return subtract && !right ? copyEdges(left) : nullptr;
    }
    TListBuilder<SEdge> out;
    // keep is 0 for unite (outside both), 1 for subtract (left only) and 3 for intersect (both);
    // an edge is emitted when the state enters or leaves it. Intersecting 10,40 with 20,50: at 20
    // the state becomes 3 (emit), at 40 it leaves 3 (emit), giving 20,40.
    int state = 0;
    while (left && right) {
        const int before = state;
        int32_t x;
        if (left->x < right->x) {
            x = left->x;
            state ^= 1;
            left = left->next;
        } else if (right->x < left->x) {
            x = right->x;
            state ^= 2;
            right = right->next;
        } else {
            // Equal edges flip both bits at once: uniting 10,20 with 20,30 goes from state 1 to 2
            // without passing 0, so the spans are joined into 10,30.
            x = left->x;
            state ^= 3;
            left = left->next;
            right = right->next;
        }
        if (state == keep || before == keep)
            appendEdge(out, x);
    }
    // Past the end of one list only the other remains inside, so unite keeps the rest of either
    // and subtract the rest of the left.
    if (unite) {
        SEdge* rest = copyEdges(left ? left : right);
        out.link(rest);
    } else if (subtract) {
        out.link(copyEdges(left));
    }
    return out.head();
}

bool sameEdges(const SEdge* a, const SEdge* b)
{
    for (; a && b; a = a->next, b = b->next) {
        if (a->x != b->x)
            return false;
    }
    return !a && !b;
}

// Keeps one end band: empty bands after the last band with edges only
// repeat the bottom and would stretch the bounding rectangle.
void trimTrailingGaps(SBand* bands)
{
    SBand* lastFilled = nullptr;
    for (SBand* b = bands; b; b = b->next) {
        if (b->edges)
            lastFilled = b;
    }
    // Without a filled band nothing is trimmed; otherwise the band after the last filled one stays
    // as the bottom and later ones are freed.
    if (lastFilled && lastFilled->next) {
        freeBands(lastFilled->next->next);
        lastFilled->next->next = nullptr;
    }
}

}  // namespace

CRegion::CRegion(const SRect& rect)
{
    *this = rect;
}

CRegion::CRegion(const CRegion& other) : m_data(other.m_data)
{
    if (m_data)
        ++m_data->refs;
}

CRegion::CRegion(CRegion&& other) noexcept : m_data(other.m_data) { other.m_data = nullptr; }

CRegion::~CRegion() { clear(); }

CRegion& CRegion::operator=(const CRegion& other)
{
    // Needed for self-assignment: clear() would free a block with count 1 before it is shared
    // again.
    if (other.m_data == m_data)
        return *this;
    clear();
    m_data = other.m_data;
    if (m_data)
        ++m_data->refs;
    return *this;
}

CRegion& CRegion::operator=(CRegion&& other) noexcept
{
    std::swap(m_data, other.m_data);
    return *this;
}

CRegion& CRegion::operator=(const SRect& rect)
{
    clear();
    if (!rect.isEmpty()) {
        const SRectBands bands(rect);
        adoptBands(copyBands(&bands.top));
    }
    return *this;
}

void CRegion::clear()
{
    if (!m_data)
        return;
    if (--m_data->refs <= 0) {
        freeBands(m_data->bands);
        delete[] m_data->rowIndex;
        delete m_data;
    }
    m_data = nullptr;
}

// Does not release a current block: callers reach it with m_data null or after makePrivate() has
// given up its share.
void CRegion::adoptBands(SBand* bands)
{
    m_data = new SData;
    m_data->bands = bands;
    m_data->refs = 1;
}

// A shared block is copied into a new one with count 1 and no row index; the bounds are zeroed
// either way, marking them stale for the change that follows.
void CRegion::makePrivate()
{
    if (m_data->refs > 1) {
        SBand* copy = copyBands(m_data->bands);
        --m_data->refs;
        adoptBands(copy);
    }
    m_data->bounds = SRect();
}

// Callers ensure this region is non-empty and other is non-null and not this block's own list,
// since the sweep moves and frees this region's bands while reading the other's.
void CRegion::apply(const SBand* right, Op op)
{
    makePrivate();
    delete[] m_data->rowIndex;
    m_data->rowIndex = nullptr;

    const bool unite = op == Op::unite, subtract = op == Op::subtract;
    const int keep = unite ? 0 : subtract ? 1 : 3;
    SBand* left = m_data->bands;
    TListBuilder<SBand> result;
    TListBuilder<SBand> consumed;   // freed at the end: their edges stay current until then
    const SEdge* currentLeft = nullptr;
    const SEdge* currentRight = nullptr;

    // Bands above the other's first band: if this region starts first, its bands move unchanged
    // into the result, which both unite and subtract keep; if the other starts first, unite copies
    // its bands and subtract drops them. Intersect skips this, as its merge yields nothing until
    // both have begun.
    if (op != Op::intersect) {
        if (left->y < right->y) {
            while (left && left->y < right->y) {
                SBand* next = left->next;
                currentLeft = left->edges;
                result.append(left);
                left = next;
            }
        } else {
            for (; right && right->y < left->y; right = right->next) {
                if (unite)
                    result.append(newBand(right->y, copyEdges(right->edges)));
                currentRight = right->edges;
            }
        }
    }

    // Each y where either list has a band gets a band from both current edge lists; used bands of
    // this region wait in consumed, since currentLeft may still point into their edges. Uniting
    // 0:0,10;10: with 5:5,15;15: gives 0:0,10;5:0,15;10:5,15;15:.
    while (left && right) {
        const int32_t y = std::min(left->y, right->y);
        if (left->y == y) {
            SBand* next = left->next;
            currentLeft = left->edges;
            consumed.append(left);
            left = next;
        }
        if (right->y == y) {
            currentRight = right->edges;
            right = right->next;
        }
        SEdge* edges = combineEdges(currentLeft, currentRight, keep, unite, subtract);
        if (edges || result.head())
            result.append(newBand(y, edges));
    }

    // The list that ended has a last band without edges, so the rest of the other is kept as it is
    // for unite, this region's rest for subtract, and dropped for intersect.
    if (unite)
        result.link(left ? left : copyBands(right));
    else if (subtract)
        result.link(left);
    else
        freeBands(left);
    freeBands(consumed.head());

    trimTrailingGaps(result.head());
    m_data->bands = result.head();
    if (!m_data->bands)
        clear();
}

void CRegion::unite(const SRect& rect)
{
    if (rect.isEmpty())
        return;
    const SRectBands bands(rect);
    if (!m_data) {
        adoptBands(copyBands(&bands.top));
        return;
    }
    apply(&bands.top, Op::unite);
}

void CRegion::unite(const CRegion& other)
{
    // A block shared with other is already their union, and apply() must not read the list it
    // rewrites.
    if (!other.m_data || other.m_data == m_data)
        return;
    if (!m_data) {
        adoptBands(copyBands(other.m_data->bands));
        return;
    }
    apply(other.m_data->bands, Op::unite);
}

void CRegion::intersect(const SRect& rect)
{
    if (!m_data)
        return;
    if (rect.isEmpty()) {
        clear();
        return;
    }
    const SRectBands bands(rect);
    apply(&bands.top, Op::intersect);
}

void CRegion::intersect(const CRegion& other)
{
    if (!m_data || other.m_data == m_data)
        return;
    if (!other.m_data) {
        clear();
        return;
    }
    apply(other.m_data->bands, Op::intersect);
}

void CRegion::subtract(const SRect& rect)
{
    if (!m_data || rect.isEmpty())
        return;
    const SRectBands bands(rect);
    apply(&bands.top, Op::subtract);
}

void CRegion::subtract(const CRegion& other)
{
    // A region minus a copy sharing its block is empty.
    if (other.m_data == m_data) {
        clear();
        return;
    }
    if (!m_data || !other.m_data)
        return;
    apply(other.m_data->bands, Op::subtract);
}

void CRegion::exclusiveOr(const CRegion& other)
{
    if (other.m_data == m_data) {
        clear();
        return;
    }
    // Computed as the union minus the intersection; common starts as a shared copy, and changes to
    // it never touch this region.
    CRegion common(*this);
    common.intersect(other);
    unite(other);
    subtract(common);
}

void CRegion::translate(const SPoint& offset)
{
    if (!m_data || (offset.x == 0 && offset.y == 0))
        return;
    makePrivate();
    // The row index stays valid: its entries are offsets from the first band, which moves with the
    // rest, so only its last row shifts.
    m_data->lastIndexedRow += offset.y;
    for (SBand* band = m_data->bands; band; band = band->next) {
        band->y += offset.y;
        for (SEdge* edge = band->edges; edge; edge = edge->next)
            edge->x += offset.x;
    }
}

bool CRegion::contains(int32_t x, int32_t y) const
{
    if (!m_data || y < m_data->bands->y)
        return false;
    const SBand* first = m_data->bands;
    const SBand* last = first;
    while (last->next)
        last = last->next;
    const int64_t rows = int64_t(last->y) - first->y;
    const SBand* band = nullptr;
    // Regions up to maxIndexedRows tall use a row index built once and kept until the next change;
    // bands 20:10,40;60: give 40 entries, each the first band, and a last indexed row of 59.
    if (rows <= maxIndexedRows) {
        if (!m_data->rowIndex) {
            m_data->rowIndex = new const SBand*[std::size_t(rows)];
            int64_t row = 0;
            for (const SBand* b = first; b->next; b = b->next) {
                for (; row < int64_t(b->next->y) - first->y; ++row)
                    m_data->rowIndex[row] = b;
            }
            m_data->lastIndexedRow = last->y - 1;
        }
        if (y > m_data->lastIndexedRow)
            return false;
        band = m_data->rowIndex[y - first->y];
    } else {
        for (band = first; band->next && band->next->y <= y; band = band->next) {
        }
    }
    // The last band only marks the bottom, so rows from there on are outside.
    if (!band->next)
        return false;
    // Spans ascend, so a point left of a span's start lies in no later span.
    for (const SEdge* e = band->edges; e && e->next; e = e->next->next) {
        if (x < e->x)
            return false;
        if (x < e->next->x)
            return true;
    }
    return false;
}

bool CRegion::contains(const SRect& rect) const
{
    if (!m_data || rect.isEmpty())
        return false;
    // The rectangle lies within the region exactly when subtracting the region leaves nothing.
    CRegion rest(rect);
    rest.subtract(*this);
    return rest.isEmpty();
}

bool CRegion::contains(const CRegion& other) const
{
    if (!m_data || !other.m_data)
        return false;
    if (m_data == other.m_data)
        return true;
    CRegion rest(other);
    rest.subtract(*this);
    return rest.isEmpty();
}

bool CRegion::intersects(const SRect& rect) const
{
    if (!m_data || rect.isEmpty())
        return false;
    CRegion common(*this);
    common.intersect(rect);
    return !common.isEmpty();
}

bool CRegion::intersects(const CRegion& other) const
{
    if (!m_data || !other.m_data)
        return false;
    if (m_data == other.m_data)
        return true;
    CRegion common(*this);
    common.intersect(other);
    return !common.isEmpty();
}

CRegion::SRect CRegion::boundingRect() const
{
    if (!m_data)
        return SRect();
    SRect& b = m_data->bounds;
    // The cached rectangle counts only with both sizes positive; makePrivate() zeroes it on every
    // change.
    if (b.width > 0 && b.height > 0)
        return b;
    int32_t left = std::numeric_limits<int32_t>::max(), right = std::numeric_limits<int32_t>::min();
    const SBand* band = m_data->bands;
    for (; band; band = band->next) {
        if (!band->edges)
            continue;
        left = std::min(left, band->edges->x);
        const SEdge* last = band->edges;
        while (last->next)
            last = last->next;
        right = std::max(right, last->x);
    }
    const SBand* bottom = m_data->bands;
    while (bottom->next)
        bottom = bottom->next;
    // Left is the least first edge and right the greatest last edge over all bands, top and bottom
    // the first and last band's y: 0:0,10;5:0,15;10:5,15;15: gives (0, 0, 15, 15).
    b = SRect{left, m_data->bands->y, right - left, bottom->y - m_data->bands->y};
    return b;
}

bool CRegion::operator==(const CRegion& other) const
{
    if (m_data == other.m_data)
        return true;
    if (!m_data || !other.m_data)
        return false;
    const SBand* a = m_data->bands;
    const SBand* b = other.m_data->bands;
    for (; a && b; a = a->next, b = b->next) {
        if (a->y != b->y || !sameEdges(a->edges, b->edges))
            return false;
    }
    return !a && !b;
}

void CRegion::enumerate(IAction& action) const
{
    if (!m_data)
        return;
    // The last band has no height and gap bands no edges, so neither yields a rectangle.
    for (const SBand* band = m_data->bands; band->next; band = band->next) {
        for (const SEdge* e = band->edges; e && e->next; e = e->next->next) {
            if (!action.apply(e->x, band->y, e->next->x, band->next->y))
                return;
        }
    }
}

std::string CRegion::bandText() const
{
    std::string text;
    for (const SBand* band = m_data ? m_data->bands : nullptr; band; band = band->next) {
        text += std::to_string(band->y) + ":";
        for (const SEdge* e = band->edges; e; e = e->next)
            text += std::to_string(e->x) + (e->next ? "," : "");
        text += ";";
    }
    return text;
}

CRegion operator|(const CRegion& a, const CRegion& b)
{
    // Each operator changes a copy of its left operand, which shares the block until then, so
    // neither operand is modified.
    CRegion r(a);
    r.unite(b);
    return r;
}

CRegion operator|(const CRegion& a, const CRegion::SRect& b)
{
    CRegion r(a);
    r.unite(b);
    return r;
}

CRegion operator|(const CRegion::SRect& a, const CRegion& b) { return b | a; }

CRegion operator+(const CRegion& a, const CRegion& b) { return a | b; }

CRegion operator&(const CRegion& a, const CRegion& b)
{
    CRegion r(a);
    r.intersect(b);
    return r;
}

CRegion operator&(const CRegion& a, const CRegion::SRect& b)
{
    CRegion r(a);
    r.intersect(b);
    return r;
}

CRegion operator&(const CRegion::SRect& a, const CRegion& b) { return b & a; }

CRegion operator-(const CRegion& a, const CRegion& b)
{
    CRegion r(a);
    r.subtract(b);
    return r;
}

CRegion operator-(const CRegion& a, const CRegion::SRect& b)
{
    CRegion r(a);
    r.subtract(b);
    return r;
}

CRegion operator^(const CRegion& a, const CRegion& b)
{
    CRegion r(a);
    r.exclusiveOr(b);
    return r;
}

CRegion operator+(const CRegion& a, const CRegion::SPoint& offset)
{
    CRegion r(a);
    r.translate(offset);
    return r;
}

CRegion operator+(const CRegion::SPoint& offset, const CRegion& a) { return a + offset; }

CRegion operator-(const CRegion& a, const CRegion::SPoint& offset)
{
    return a + CRegion::SPoint{-offset.x, -offset.y};
}

}  // namespace navsys

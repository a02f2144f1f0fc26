#pragma once
// CRegion: a set of device pixels held as a union of rectangles; the main
// drawing thread collects its dirty areas in one.
//
// Layout: a region points to a data block (null for the empty region) that
// holds a list of bands, strictly ascending in y. A band's edge list applies
// to the rows from its y up to the next band's y; the edges are strictly
// ascending and taken in pairs, (x0, x1) covering columns x0 .. x1 - 1, and
// spans that touch are always joined. The first band has edges, the last
// has none and only marks the bottom; a band between may be a gap, and
// neighbouring bands are never merged.
//
// Invariants: a region is empty exactly when its pointer is null (every
// operation whose result has no band frees the block). Copies share one
// block by a plain (not interlocked) count; every change first makes the
// block private, so changing a copy never touches the others.
// Caches of a block: a row index for point tests (built on demand, dropped
// by every change but translation) and the bounding rectangle (stale while
// its width or height is 0).
// Threads: a region, its copies and their block are used by one thread at a
// time. Bands and edges come from two process-wide node pools, each locked
// for one allocation or release, so regions on different threads may
// allocate at once.

#include <cstdint>
#include <string>

namespace navsys {

class CRegion {
public:
    // Columns x .. x + width - 1, rows y .. y + height - 1; empty when the
    // width or height is 0 or less.
    struct SRect {
        int32_t x = 0;
        int32_t y = 0;
        int32_t width = 0;
        int32_t height = 0;

        bool isEmpty() const { return width <= 0 || height <= 0; }
        bool operator==(const SRect& o) const { return x == o.x && y == o.y && width == o.width && height == o.height; }
    };

    struct SPoint {
        int32_t x = 0;
        int32_t y = 0;
    };

    // One rectangle of a walk, columns x0 .. x1 - 1 and rows y0 .. y1 - 1;
    // false stops the walk.
    class IAction {
    public:
        virtual ~IAction() = default;
        virtual bool apply(int32_t x0, int32_t y0, int32_t x1, int32_t y1) = 0;
    };

    struct SBand;
    struct SEdge;
    struct SData;

    CRegion() = default;
    explicit CRegion(const SRect& rect);
    CRegion(const CRegion& other);
    CRegion(CRegion&& other) noexcept;
    ~CRegion();
    CRegion& operator=(const CRegion& other);
    CRegion& operator=(CRegion&& other) noexcept;
    CRegion& operator=(const SRect& rect);

    void clear();
    bool isEmpty() const { return m_data == nullptr; }

    void unite(const SRect& rect);
    void unite(const CRegion& other);
    void intersect(const SRect& rect);
    void intersect(const CRegion& other);
    void subtract(const SRect& rect);
    void subtract(const CRegion& other);
    void exclusiveOr(const CRegion& other);
    void translate(const SPoint& offset);

    bool contains(int32_t x, int32_t y) const;
    bool contains(const SRect& rect) const;
    bool contains(const CRegion& other) const;
    bool intersects(const SRect& rect) const;
    bool intersects(const CRegion& other) const;
    // Covers the region exactly; all zero for the empty region.
    SRect boundingRect() const;
    // Same bands with the same edges; regions of equal pixels but another
    // band structure are unequal.
    bool operator==(const CRegion& other) const;
    bool operator!=(const CRegion& other) const { return !(*this == other); }

    // Every span of every band with a successor, top to bottom and left to
    // right, until the action answers false.
    void enumerate(IAction& action) const;

    // The bands as text, "y:x0,x1,...;" per band top to bottom ("20:10,40;60:"
    // for the rectangle (10, 20, 30, 40)); empty for the empty region.
    std::string bandText() const;

    // Whether both share one data block (copies until one of them changes).
    bool sharesDataWith(const CRegion& other) const { return m_data == other.m_data; }

private:
    enum class Op { unite, intersect, subtract };

    void apply(const SBand* other, Op op);
    void makePrivate();
    void adoptBands(SBand* bands);

    SData* m_data = nullptr;
};

CRegion operator|(const CRegion& a, const CRegion& b);
CRegion operator|(const CRegion& a, const CRegion::SRect& b);
CRegion operator|(const CRegion::SRect& a, const CRegion& b);
CRegion operator+(const CRegion& a, const CRegion& b);
CRegion operator&(const CRegion& a, const CRegion& b);
CRegion operator&(const CRegion& a, const CRegion::SRect& b);
CRegion operator&(const CRegion::SRect& a, const CRegion& b);
CRegion operator-(const CRegion& a, const CRegion& b);
CRegion operator-(const CRegion& a, const CRegion::SRect& b);
CRegion operator^(const CRegion& a, const CRegion& b);
CRegion operator+(const CRegion& a, const CRegion::SPoint& offset);
CRegion operator+(const CRegion::SPoint& offset, const CRegion& a);
CRegion operator-(const CRegion& a, const CRegion::SPoint& offset);

}  // namespace navsys

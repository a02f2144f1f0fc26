/*
 * Turns FreeType glyph outlines into cached 8-bit coverage bitmaps. setFont opens or reuses a face
 * and selects a pixel-size entry. getGlyph answers from that entry, or on a miss calls
 * renderGlyph, which walks the outline into a CAggPath while measuring its control box; rasterize
 * then maps that box onto the glyph's pixel rectangle. reserve hands out zeroed bitmap room from
 * chunks that are never reallocated.
 */
#include "NSFontManager.h"

#include "NSAggPath.h"
#include "NSViewportTransform.h"
#include "wince/wince_gdi.h"

#include <agg_conv_contour.h>
#include <agg_conv_curve.h>
#include <agg_conv_transform.h>
#include <agg_pixfmt_gray.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <utf8.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace navsys {

namespace {

// Smallest and largest coordinates of the points an outline walk visits.
struct SControlBox {
    // Starts inverted, so the first add sets all four bounds.
    float xMin = std::numeric_limits<float>::max();
    float yMin = std::numeric_limits<float>::max();
    float xMax = std::numeric_limits<float>::lowest();
    float yMax = std::numeric_limits<float>::lowest();

    void add(float x, float y)
    {
        xMin = std::min(xMin, x);
        yMin = std::min(yMin, y);
        xMax = std::max(xMax, x);
        yMax = std::max(yMax, y);
    }
};

enum class PointKind { onCurve, conic, cubic };

// Uses the low two bits of a FreeType point tag: 0 is a conic control and 2 a cubic control, while
// 1 and 3 both count as on the curve.
PointKind kindOf(const FT_Outline& outline, int index)
{
    switch (outline.tags[index] & 3) {
    case 0: return PointKind::conic;
    case 2: return PointKind::cubic;
    default: return PointKind::onCurve;
    }
}

// Turns a FreeType outline (26.6 fixed point) into path commands, walking
// each contour as FreeType's own decomposition does. False for a malformed
// contour.
class COutlineWalk {
public:
    COutlineWalk(const FT_Outline& outline, CAggPath& path, SControlBox& box)
        : m_outline(outline), m_path(path), m_box(box) {}

    // Each contours entry is the index of a contour's last point. An entry that is out of order or
    // beyond n_points, or a contour rejected below, stops the walk with false.
    bool run()
    {
        int first = 0;
        for (int c = 0; c < m_outline.n_contours; ++c) {
            const int last = m_outline.contours[c];
            if (last < first || last >= m_outline.n_points || !contour(first, last))
                return false;
            first = last + 1;
        }
        return true;
    }

private:
    FT_Vector point(int index) const { return m_outline.points[index]; }
    static FT_Vector middle(FT_Vector a, FT_Vector b) { return FT_Vector{(a.x + b.x) / 2, (a.y + b.y) / 2}; }

    // 26.6 fixed point has 64 units per pixel, so 640 becomes 10.0; the values stay at the nominal
    // size until rasterize scales them.
    float visitX(FT_Vector v) { return float(v.x / 64.0); }
    float visitY(FT_Vector v) { return float(v.y / 64.0); }
    void visit(FT_Vector v) { m_box.add(visitX(v), visitY(v)); }

    void moveTo(FT_Vector v)
    {
        visit(v);
        m_path.moveTo(visitX(v), visitY(v));
    }
    void lineTo(FT_Vector v)
    {
        visit(v);
        m_path.lineTo(visitX(v), visitY(v));
    }
    void quadTo(FT_Vector c, FT_Vector v)
    {
        visit(c);
        visit(v);
        m_path.quadTo(visitX(c), visitY(c), visitX(v), visitY(v));
    }
    void curveTo(FT_Vector c1, FT_Vector c2, FT_Vector v)
    {
        visit(c1);
        visit(c2);
        visit(v);
        m_path.curveTo(visitX(c1), visitY(c1), visitX(c2), visitY(c2), visitX(v), visitY(v));
    }

    // Example with tags conic, on, conic, conic at P0..P3: start is mid(P0, P3) and index begins
    // at -1. The walk then draws quad(P0, P1), quad(P2, mid(P2, P3)) and finally quad(P3, start).
    bool contour(int first, int last)
    {
        int limit = last;
        int index = first;
        FT_Vector start = point(first);
        switch (kindOf(m_outline, first)) {
        case PointKind::cubic:
            return false;
        case PointKind::conic:
            // Start on the last point when it is on the curve, else halfway
            // between the first and the last; the first control is then
            // walked like any other.
            if (kindOf(m_outline, last) == PointKind::onCurve) {
                start = point(last);
                // The last point is the start, so the walk ends one point earlier.
                --limit;
            } else {
                start = middle(point(first), point(last));
            }
            // Backs up so that the loop's pre-increment walks the first point as a control.
            --index;
            break;
        case PointKind::onCurve:
            break;
        }
        moveTo(start);

        while (index < limit) {
            ++index;
            switch (kindOf(m_outline, index)) {
            case PointKind::onCurve:
                lineTo(point(index));
                break;
            case PointKind::conic: {
                FT_Vector control = point(index);
                for (;;) {
                    if (index >= limit) {
                        quadTo(control, start);
                        return true;   // curved back to the start: no close
                    }
                    ++index;
                    const FT_Vector next = point(index);
                    const PointKind kind = kindOf(m_outline, index);
                    if (kind == PointKind::onCurve) {
                        quadTo(control, next);
                        break;
                    }
                    if (kind != PointKind::conic)
                        return false;
                    // Two conics in a row imply an on-curve point midway between them, e.g.
                    // controls (0,0) and (128,64) give (64,32).
                    quadTo(control, middle(control, next));
                    control = next;
                }
                break;
            }
            case PointKind::cubic: {
                // Cubic controls must come in pairs inside the contour.
                if (index + 1 > limit || kindOf(m_outline, index + 1) != PointKind::cubic)
                    return false;
                const FT_Vector c1 = point(index), c2 = point(index + 1);
                index += 2;
                if (index > limit) {
                    curveTo(c1, c2, start);
                    return true;   // curved back to the start: no close
                }
                curveTo(c1, c2, point(index));
                break;
            }
            }
        }
        // Only a contour that ends on an on-curve point gets here, and it needs the closing
        // segment.
        m_path.closePath();
        return true;
    }

    const FT_Outline& m_outline;
    CAggPath& m_path;
    SControlBox& m_box;
};

// Fills the outline into a glyph bitmap: curves flattened, every closed
// contour offset by AGG's default contour width, then mapped from the
// outline's control box onto the bitmap's pixel rectangle.
void rasterize(CAggPath& path, const SControlBox& box, float left, float bottom, float right, float top,
               uint8_t* bitmap, int width, int height)
{
    agg::rendering_buffer buffer(bitmap, unsigned(width), unsigned(height), width);
    agg::pixfmt_gray8 pixels(buffer);
    agg::renderer_base<agg::pixfmt_gray8> base(pixels);
    agg::renderer_scanline_aa_solid<agg::renderer_base<agg::pixfmt_gray8>> solid(base);
    solid.color(agg::gray8(agg::rgba8(255, 255, 255, 255)));

    CViewportTransform viewport;
    // Mapping the unscaled box onto the scaled rectangle does both the size scaling and the shift
    // into the bitmap.
    viewport.setWorld(box.xMin, box.yMin, box.xMax, box.yMax);
    viewport.setDevice(left, bottom, right, top);

    agg::conv_curve<CAggPath::Storage> curves(path.storage());
    curves.approximation_scale(1.0);
    // Sits before the mapping, so its width is in nominal-size outline units.
    agg::conv_contour<agg::conv_curve<CAggPath::Storage>> contour(curves);
    agg::conv_transform<decltype(contour), CViewportTransform> mapped(contour, viewport);

    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanline;
    rasterizer.add_path(mapped);
    agg::render_scanlines(rasterizer, scanline, solid);
}

const CFontManager::SGlyph s_emptyGlyph;

}  // namespace

// setFont and getGlyph, when called while this is held, take m_lock again on the same thread.
CFontManager::CTextLock::CTextLock() { instance().m_lock.enter(); }

CFontManager::CTextLock::~CTextLock() { instance().m_lock.leave(); }

CFontManager& CFontManager::instance()
{
    static CFontManager manager;
    return manager;
}

// If FreeType fails to start, setFont returns early and getGlyph yields only the empty glyph.
CFontManager::CFontManager() { m_ready = FT_Init_FreeType(&m_library) == 0; }

CFontManager::~CFontManager()
{
    if (m_ready)
        FT_Done_FreeType(m_library);
}

void CFontManager::setFont(const char* path, float size, float dpiX, float dpiY)
{
    CCriticalSectionLock lock(m_lock);
    if (!m_ready || !path)
        return;
    // Stored before openFace, which reads them only when a face is first opened; a cached face
    // keeps the ratio it was first opened with.
    m_dpiX = dpiX;
    m_dpiY = dpiY;
    m_face = openFace(CString(path));
    m_size = nullptr;
    if (!m_face)
        return;
    // Converts millimetres to pixels at 25.4 mm per inch, e.g. 4 mm at 96 dpi is 15.12, rounded to
    // 15.
    const float scaled = size * dpiX / 25.4f;
    const auto pixels = int32_t(double(scaled) + 0.5);
    // Made on first use. Map nodes never move, so m_size stays valid as other sizes are added.
    SSize& entry = m_face->sizes[pixels];
    entry.pixelSize = pixels;
    m_size = &entry;
}

CFontManager::SFace* CFontManager::openFace(const CString& path)
{
    // Failed opens are not cached, so a bad path is retried on each setFont.
    const auto known = m_faces.find(path);
    if (known != m_faces.end())
        return &known->second;

    const std::string file = wince::font_file(utf8::utf8to16(std::string(path.c_str())).c_str());
    FT_Face face = nullptr;
    if (file.empty() || FT_New_Face(m_library, file.c_str(), 0, &face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face)) {
        FT_Done_Face(face);
        return nullptr;
    }
    // One nominal size per face: every pixel size is scaled from it.
    FT_Set_Pixel_Sizes(face, FT_UInt(nominalPixels * m_dpiY / m_dpiX), nominalPixels);
    SFace& entry = m_faces[path];
    entry.face = face;
    return &entry;
}

const CFontManager::SGlyph* CFontManager::getGlyph(uint32_t code)
{
    CCriticalSectionLock lock(m_lock);
    if (!m_size)
        return &s_emptyGlyph;
    const auto known = m_size->glyphs.find(code);
    if (known != m_size->glyphs.end())
        return &known->second;
    // Stored before rendering, so a glyph that fails to render stays cached as empty, with no
    // bitmap or advance, and is never retried.
    SGlyph& glyph = m_size->glyphs[code];
    glyph.code = code;
    renderGlyph(glyph, code);
    return &glyph;
}

void CFontManager::renderGlyph(SGlyph& glyph, uint32_t code)
{
    FT_Face face = m_face->face;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code), 0) != 0 ||
        face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return;

    CAggPath path;
    SControlBox box;
    if (!COutlineWalk(face->glyph->outline, path, box).run())
        return;

    // E.g. 0.15 at 15 pixels: an advance of 6000 in 26.6 is 93.75 nominal pixels, 14.06 once
    // scaled, rounded to 14.
    const float s = float(m_size->pixelSize) / nominalPixels;
    glyph.advanceX = int32_t(double(s) * face->glyph->advance.x / 64.0 + 0.5);
    glyph.advanceY = int32_t(double(s) * face->glyph->advance.y / 64.0 + 0.5);
    // A point-less outline, such as a space, keeps its advance but gets no bitmap; its box would
    // still be inverted.
    if (face->glyph->outline.n_points == 0)
        return;

    const float left = s * box.xMin, bottom = s * box.yMin, right = s * box.xMax, top = s * box.yMax;
    // Bounds widen to whole pixels: box 5..60 by -20..70 at 0.15 is 0.75..9 by -3..10.5, giving x
    // 0, y -3, width 9 and height 14.
    glyph.x = int32_t(std::floor(left));
    glyph.y = int32_t(std::floor(bottom));
    glyph.width = int32_t(std::ceil(right)) - glyph.x;
    glyph.height = int32_t(std::ceil(top)) - glyph.y;
    glyph.length = glyph.width * glyph.height;
    if (uint8_t* bitmap = reserve(glyph))
        rasterize(path, box, left - glyph.x, bottom - glyph.y, right - glyph.x, top - glyph.y, bitmap, glyph.width,
                  glyph.height);
}

uint8_t* CFontManager::reserve(SGlyph& glyph)
{
    if (glyph.width <= 0 || glyph.height <= 0)
        return nullptr;
    const auto length = std::size_t(glyph.length);
    // A glyph that does not fit the last chunk's free tail opens a new chunk, and that tail is
    // left unused.
    if (m_store.empty() || m_store.back().capacity - m_store.back().used < length) {
        SChunk chunk;
        chunk.capacity = std::max(storeChunkBytes, length);
        chunk.bytes.reset(new uint8_t[chunk.capacity]());
        // Moving an SChunk moves only its unique_ptr, so bitmaps already handed out keep their
        // addresses.
        m_store.push_back(std::move(chunk));
    }
    SChunk& chunk = m_store.back();
    uint8_t* bitmap = chunk.bytes.get() + chunk.used;
    chunk.used += length;
    // Counts only the bytes handed out across all chunks, so offset is the sum of earlier glyphs'
    // lengths, not a place inside one chunk.
    glyph.offset = int32_t(m_storeUsed);
    m_storeUsed += length;
    glyph.bitmap = bitmap;
    return bitmap;
}

int CFontManager::pixelSize() const
{
    CCriticalSectionLock lock(m_lock);
    return m_size ? m_size->pixelSize : 0;
}

std::size_t CFontManager::storeCapacity() const
{
    CCriticalSectionLock lock(m_lock);
    std::size_t total = 0;
    for (const SChunk& chunk : m_store)
        total += chunk.capacity;
    return total;
}

std::size_t CFontManager::storeChunkCount() const
{
    CCriticalSectionLock lock(m_lock);
    return m_store.size();
}

}  // namespace navsys

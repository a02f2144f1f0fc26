/*
 * Sets each CScreenImage-backed image's size and stride after every create or load, so the layout
 * always matches the pixels held.
 */
#include "NSGraphImage.h"

namespace navsys {

void CAGG2GraphImage::prepareDraw(bool, const TPoint<float>&, int) {}

}  // namespace navsys

bool CGraphImage_WinCE_GDI_AGG::create(int width, int height)
{
    // Sizes are checked to be positive before the unsigned casts, so a negative size never wraps
    // to a huge one.
    const bool made = width > 0 && height > 0 && m_pixels.create(uint32_t(width), uint32_t(height));
    if (!made)
        m_pixels.clear();
    takeLayout();
    return made;
}

void CGraphImage_WinCE_GDI_AGG::loadFile(const char* path, int type)
{
    m_pixels.loadFile(path, type);
    takeLayout();
}

void CGraphImage_WinCE_GDI_AGG::loadMemory(const void* data, unsigned byteCount, int type)
{
    m_pixels.loadMemory(data, byteCount, type);
    takeLayout();
}

void CGraphImage_WinCE_GDI_AGG::takeLayout()
{
    setLayout(int(m_pixels.width()), int(m_pixels.height()));
}

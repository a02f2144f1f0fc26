/*
 * Builds the window's back buffer as a 16-bit RGB565 DIB section selected into a memory device
 * context, and points the inherited AGG RGB565 context at its pixels. init must follow
 * construction; resize detaches, releases and rebuilds; the destructor releases. stretchBlt copies
 * an opaque layer's pixels straight into the back buffer with GDI, and the create and load methods
 * hand out layers and images set up for this screen.
 */
#include "NSGraphContext_WinCE_GDI_AGG_565.h"

#include "NSFilePath.h"
#include "NSGraphImage.h"
#include "NSGraphLayers.h"
#include "NSMemStatusLog.h"

#include <cmath>

namespace navsys {

namespace {

// A top-down 16-bit RGB565 description of width x height pixels.
wince::Bitmap_info rgb565Info(int width, int height, int planes)
{
    wince::Bitmap_info info{};
    info.header.size = 40;
    info.header.width = width;
    // A negative height makes the DIB top-down, with row 0 at the lowest address.
    info.header.height = -height;
    info.header.planes = uint16_t(planes);
    info.header.bit_count = 16;
    // bi_bitfields with these three masks selects 5-6-5 red, green and blue.
    info.header.compression = wince::bi_bitfields;
    info.colors[0] = 0xF800;
    info.colors[1] = 0x07E0;
    info.colors[2] = 0x001F;
    return info;
}

// DIB rows are padded to 4 bytes: width 241 is 482 bytes, rounded up to 484.
int opaqueStride(int width) { return (width * 2 + 3) & ~3; }

}  // namespace

CGraphContext_WinCE_GDI_AGG_565::CGraphContext_WinCE_GDI_AGG_565() : CAggGraphContextRGB565(nullptr, 0, 0, 0) {}

CGraphContext_WinCE_GDI_AGG_565::~CGraphContext_WinCE_GDI_AGG_565() { release(); }

void CGraphContext_WinCE_GDI_AGG_565::init(wince::Dc windowDc, float width, float height)
{
    CMemStatusLogScope trace("CGraphContext_WinCE_GDI_AGG_565::init");
    m_memoryDc = wince::create_compatible_dc(windowDc);

    // A throwaway compatible bitmap reports the size and plane count that the window's device
    // context would give; only its description is kept.
    wince::Bitmap_desc compatible{};
    wince::Bitmap* probe = wince::create_compatible_bitmap(windowDc, int(width), int(height));
    wince::get_bitmap_desc(probe, &compatible);
    wince::delete_bitmap(probe);

    const wince::Bitmap_info info = rgb565Info(compatible.width, compatible.height, compatible.planes);
    void* bits = nullptr;
    m_dib = wince::create_dib_section(m_memoryDc, &info, wince::dib_rgb_colors, &bits);
    m_bits = static_cast<uint8_t*>(bits);
    m_dibSection = wince::Dib_section{};
    // The descriptor is zeroed first, so when the DIB section cannot be made, attach gets zero
    // width, height and bits.
    wince::get_dib_section(m_dib, &m_dibSection);
    const wince::Bitmap_desc& surface = m_dibSection.bitmap;
    attach(static_cast<uint8_t*>(surface.bits), surface.width, surface.height, surface.width_bytes);
    // A portrait size such as 240 x 320 switches on the rotated mode.
    setRotated(width < height);
    wince::select_bitmap(m_memoryDc, m_dib);
}

void CGraphContext_WinCE_GDI_AGG_565::resize(wince::Dc windowDc, float width, float height)
{
    CMemStatusLogScope trace("CGraphContext_WinCE_GDI_AGG_565::resize");
    // detach comes before release, so the drawing context no longer points at the DIB bits when
    // they are freed.
    detach();
    release();
    init(windowDc, width, height);
}

void CGraphContext_WinCE_GDI_AGG_565::release()
{
    if (m_dib)
        wince::delete_bitmap(m_dib);
    // Nulling the handles makes a repeated release call do nothing.
    m_dib = nullptr;
    m_bits = nullptr;
    if (m_memoryDc)
        wince::delete_dc(m_memoryDc);
    m_memoryDc = nullptr;
}

void CGraphContext_WinCE_GDI_AGG_565::stretchBlt(TRefPtr<CGraphLayer> layer, const TRect& destination,
                                                 const TRect& source)
{
    // The layer's memory is read as 16-bit pixels.
    if (!dynamic_cast<CGraphLayer_WinCE_GDI_AGG_565*>(layer.get()))
        return;
    // The 32-bit transparent layer fails the cast above and is not copied.
    SGraphBuffer buffer;
    layer->getBuffer(buffer);
    const wince::Bitmap_info info = rgb565Info(buffer.width, buffer.height, 1);
    // Origins are floored and sizes ceiled in device pixels, e.g. x 10.4 with width 20.2 gives 10
    // and 21. The copy is a raw srccopy, so no clip or blending applies.
    const TPoint<float> dOrigin = toDevice(destination.x, destination.y);
    const TPoint<float> dSize = toDevice(destination.width, destination.height);
    const TPoint<float> sOrigin = toDevice(source.x, source.y);
    const TPoint<float> sSize = toDevice(source.width, source.height);
    wince::stretch_dib_bits(m_memoryDc, int(std::floor(double(dOrigin.x))), int(std::floor(double(dOrigin.y))),
                            int(std::ceil(double(dSize.x))), int(std::ceil(double(dSize.y))),
                            int(std::floor(double(sOrigin.x))), int(std::floor(double(sOrigin.y))),
                            int(std::ceil(double(sSize.x))), int(std::ceil(double(sSize.y))), buffer.bits, &info,
                            wince::dib_rgb_colors, wince::srccopy);
}

TRefPtr<CGraphLayer> CGraphContext_WinCE_GDI_AGG_565::createLayer(const TPoint<float>& size, bool transparent)
{
    CMemStatusLogScope trace("CGraphContext_WinCE_GDI_AGG_565::createLayer");
    CAggGraphLayer::SSetup setup{};
    if (transparent) {
        const TPoint<float> pixels = toDevice(size.x, size.y);
        setup.width = int(double(pixels.x) + 0.5);
        setup.height = int(double(pixels.y) + 0.5);
        // Four bytes per pixel, with no padding.
        setup.stride = setup.width * 4;
    } else {
        const TPoint<float> screen = getSize();
        setup.width = int(screen.x);
        setup.height = int(screen.y);
        setup.stride = opaqueStride(setup.width);
    }
    setup.dpiX = getDpiX();
    setup.dpiY = getDpiY();
    setup.deviceOrientation = getOrientation();
    setup.userOrientation = getUserOrientation();
    if (transparent)
        return TRefPtr<CGraphLayer>(new CGraphLayer_WinCE_GDI_AGG_Transparent(setup));
    return TRefPtr<CGraphLayer>(new CGraphLayer_WinCE_GDI_AGG_565(setup));
}

TRefPtr<CGraphImage> CGraphContext_WinCE_GDI_AGG_565::createImage(const void* data, unsigned byteCount, int type)
{
    auto* image = new CGraphImage_WinCE_GDI_AGG;
    // The reference is taken before loading, so the image is owned while it loads; a failed load
    // still returns an empty image, never null.
    TRefPtr<CGraphImage> held(image);
    image->loadMemory(data, byteCount, type);
    return held;
}

TRefPtr<CGraphImage> CGraphContext_WinCE_GDI_AGG_565::loadImage(const CFilePath& path, int type)
{
    auto* image = new CGraphImage_WinCE_GDI_AGG;
    TRefPtr<CGraphImage> held(image);
    image->loadFile(path.c_str(), type);
    return held;
}

}  // namespace navsys

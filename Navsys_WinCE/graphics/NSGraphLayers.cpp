/*
 * Gives AGG layers their pixel memory from the shared memory cache, serialising every cache call
 * through one mutex, and hands out drawing contexts on that memory. An opaque layer keeps one
 * RGB565 context for its lifetime, while a transparent layer makes a new one on each call.
 */
#include "NSGraphLayers.h"

#include "NSAggGraphContexts.h"
#include "NSImageLoader.h"
#include "NSMemCacheMgr.h"
#include "NSMemStatusLog.h"

#include <mutex>

namespace navsys {

namespace {

// The pool has no lock of its own; layers are made and dropped on the
// drawing thread and on the map's render thread.
std::mutex s_poolLock;

uint8_t* takeMemory(std::size_t bytes)
{
    std::lock_guard<std::mutex> guard(s_poolLock);
    return static_cast<uint8_t*>(CMemCacheMgr::instance().alloc(bytes));
}

void giveBack(uint8_t* bits)
{
    if (!bits)
        return;
    std::lock_guard<std::mutex> guard(s_poolLock);
    CMemCacheMgr::instance().free(bits);
}

}  // namespace

CAggGraphLayer::CAggGraphLayer(const SSetup& setup)
    : m_dpiX(setup.dpiX),
      m_dpiY(setup.dpiY),
      m_deviceOrientation(setup.deviceOrientation),
      m_userOrientation(setup.userOrientation)
{
    // The image limits bound the size (a negative one is refused as a huge
    // one), so the byte count cannot overflow.
    if (!CScreenImage::sizeAllowed(uint32_t(setup.width), uint32_t(setup.height)))
        return;
    // Width, height and stride are set only after memory is obtained, so a refused size or a
    // failed allocation leaves the layer without bits. E.g. a 241 x 320 opaque layer takes 320 x
    // 484 bytes.
    m_bits = takeMemory(std::size_t(setup.height) * std::size_t(setup.stride));
    if (!m_bits)
        return;
    m_width = setup.width;
    m_height = setup.height;
    m_stride = setup.stride;
}

CAggGraphLayer::~CAggGraphLayer() { giveBack(m_bits); }

void CAggGraphLayer::getBuffer(SGraphBuffer& buffer) const
{
    buffer.width = m_width;
    buffer.height = m_height;
    buffer.stride = m_stride;
    buffer.bits = m_bits;
}

CGraphLayer_WinCE_GDI_AGG_565::CGraphLayer_WinCE_GDI_AGG_565(const SSetup& setup) : CAggGraphLayer(setup) {}

CGraphLayer_WinCE_GDI_AGG_565::~CGraphLayer_WinCE_GDI_AGG_565()
{
    CMemStatusLogScope trace("CGraphLayer_WinCE_GDI_AGG_565::~CGraphLayer_WinCE_GDI_AGG_565");
    // The derived destructor runs before the base one frees the bits, so the cached context is
    // detached before the memory goes back to the pool.
    if (m_context.isValid())
        m_context->detach();
}

TRefPtr<CGraphContext> CGraphLayer_WinCE_GDI_AGG_565::getContext()
{
    if (!m_context.isValid()) {
        // Made on the first call and reused afterwards; it draws straight into the layer's memory
        // with the layer's resolution and user orientation.
        m_context.assign(new CAggGraphContextRGB565(m_bits, m_width, m_height, m_stride));
        m_context->setResolution(m_dpiX, m_dpiY);
        m_context->setUserOrientation(m_userOrientation);
    }
    return TRefPtr<CGraphContext>(m_context.get());
}

CGraphLayer_WinCE_GDI_AGG_Transparent::CGraphLayer_WinCE_GDI_AGG_Transparent(const SSetup& setup)
    : CAggGraphLayer(setup)
{
}

CGraphLayer_WinCE_GDI_AGG_Transparent::~CGraphLayer_WinCE_GDI_AGG_Transparent()
{
    CMemStatusLogScope trace("CGraphLayer_WinCE_GDI_AGG_Transparent::~CGraphLayer_WinCE_GDI_AGG_Transparent");
}

TRefPtr<CGraphContext> CGraphLayer_WinCE_GDI_AGG_Transparent::getContext()
{
    // A new context is made on each call, holding a reference to this layer, and clear is called
    // on it before it is returned.
    TRefPtr<CTransparentLayerGraphContext> context(
        new CTransparentLayerGraphContext(TRefPtr<CGraphLayer>(this), m_deviceOrientation));
    context->clear();
    context->setResolution(m_dpiX, m_dpiY);
    context->setUserOrientation(m_userOrientation);
    return TRefPtr<CGraphContext>(context.get());
}

}  // namespace navsys

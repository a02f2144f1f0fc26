/*
 * Tests the 16-bit RGB565 screen context that draws with AGG into a Windows CE DIB section, along
 * with the layers and images it creates. SScreen builds a window, its device context and an
 * initialised context, and reads pixels straight from the DIB back buffer, so tests check drawing
 * before any copy to the window. Opaque layers share the screen's size and 16-bit rows.
 * Transparent layers are RGBA buffers of their own size that each context request erases. Images
 * are decoded from PNG bytes made by testing_support::writePng, or from raw pixel descriptors.
 */
#include "NSFilePath.h"
#include "NSGraphContext_WinCE_GDI_AGG_565.h"
#include "NSGraphImage.h"
#include "NSImageLoader.h"
#include "graphics_test_support.h"
#include "temp_dir.h"
#include "test_png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace navsys {
namespace {

using graphics_test::pixel565;
using graphics_test::rgb565;
using graphics_test::rgbaAt;
using testing_support::Bytes;

// A window and the screen surface built for it.
struct SScreen {
    std::unique_ptr<wince::Window, void (*)(wince::Window*)> window;
    wince::Dc dc;
    TRefPtr<CGraphContext_WinCE_GDI_AGG_565> context;

    // dc is declared after window, so it is taken from a window that already exists, and init
    // sizes the context to the same pixel dimensions.
    SScreen(int width, int height)
        : window(wince::create_window(width, height), wince::destroy_window), dc(wince::get_dc(window.get()))
    {
        context.assign(new CGraphContext_WinCE_GDI_AGG_565);
        context->init(dc, float(width), float(height));
    }
    ~SScreen() { wince::release_dc(window.get(), dc); }
    uint16_t back(int x, int y) const
    {
        const wince::Bitmap_desc& b = context->dibSection().bitmap;
        // Row y starts y * width_bytes bytes into the bits, and each pixel in it is one 16-bit
        // value.
        return reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(b.bits) + std::size_t(y) * b.width_bytes)[x];
    }
};

SGraphBuffer bufferOf(const TRefPtr<CGraphLayer>& layer)
{
    SGraphBuffer b;
    layer->getBuffer(b);
    return b;
}

TEST(ScreenSurface, PortraitScreenIsRotatedAndLandscapeIsNot)
{
    const struct {
        int width, height;
        bool rotated;
    } cases[] = {{272, 480, true}, {480, 272, false}, {100, 100, false}};
    for (const auto& c : cases) {
        SScreen screen(c.width, c.height);
        EXPECT_EQ(screen.context->isRotated(), c.rotated) << c.width << "x" << c.height;
        EXPECT_EQ(screen.context->getSize(), TPoint<float>(float(c.width), float(c.height)));
        const wince::Dib_section& dib = screen.context->dibSection();
        // A negative DIB height makes rows run top to bottom, as Windows defines for DIBs; row
        // bytes round up to a multiple of 4.
        EXPECT_EQ(dib.header.height, -c.height);
        EXPECT_EQ(dib.header.bit_count, 16);
        EXPECT_EQ(dib.bitfields[0], 0xF800u);
        EXPECT_EQ(dib.bitmap.width_bytes, (c.width * 2 + 3) & ~3);
        EXPECT_FALSE(screen.context->queryFlag());
    }
}

TEST(ScreenSurface, ScreenThatCannotBeMadeDrawsNothing)
{
    SScreen screen(10, 10);
    // A zero-size surface leaves the context at size 0, and the fill after it must not write
    // anywhere; resizing again brings back a working surface.
    screen.context->resize(screen.dc, 0, 0);
    EXPECT_EQ(screen.context->getSize(), TPoint<float>(0, 0));
    screen.context->setFillColor(1, 1, 1, 1);
    screen.context->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(5, 5)));
    screen.context->resize(screen.dc, 30, 20);
    EXPECT_EQ(screen.context->getSize(), TPoint<float>(30, 20));
}

TEST(ScreenSurface, OpaqueLayersHaveTheScreensSizeAndADibStride)
{
    const struct {
        int width;
        int stride;
    } cases[] = {{480, 960}, {479, 960}, {1, 4}};
    for (const auto& c : cases) {
        SScreen screen(c.width, 50);
        // The requested size is ignored, whether tiny, far wider than the screen or negative.
        for (const TPoint<float>& size : {TPoint<float>(1, 1), TPoint<float>(5000, 3), TPoint<float>(-4, 0)}) {
            const SGraphBuffer b = bufferOf(screen.context->createLayer(size, false));
            EXPECT_EQ(b.width, c.width);
            EXPECT_EQ(b.height, 50);
            EXPECT_EQ(b.stride, c.stride) << c.width;
            EXPECT_NE(b.bits, nullptr);
        }
    }
}

TEST(ScreenSurface, TransparentLayersRoundTheirSizeToPixels)
{
    SScreen screen(200, 100);
    const struct {
        TPoint<float> size;
        int width, height;
    } cases[] = {{{99.5f, 20.2f}, 100, 20}, {{0.4f, 3}, 0, 0}, {{-20, 5}, 0, 0}, {{1e6f, 1e6f}, 0, 0}};
    for (const auto& c : cases) {
        TRefPtr<CGraphLayer> layer = screen.context->createLayer(c.size, true);
        const SGraphBuffer b = bufferOf(layer);
        EXPECT_EQ(b.width, c.width) << c.size.x;
        EXPECT_EQ(b.height, c.height) << c.size.x;
        // Transparent layers hold four bytes per pixel with no row padding.
        EXPECT_EQ(b.stride, c.width * 4) << c.size.x;
        // An empty layer still gives a context that draws nothing.
        TRefPtr<CGraphContext> context = layer->getContext();
        context->setFillColor(1, 0, 0, 1);
        context->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(10, 10)));
    }
}

TEST(ScreenSurface, LayerContextsMakeNothingAndTransparentOnesComposeNothing)
{
    SScreen screen(60, 40);
    // Orientation 4 is set on the screen so the test can check that layer contexts carry it.
    screen.context->setUserOrientation(4);
    TRefPtr<CGraphLayer> opaque = screen.context->createLayer(TPoint<float>(), false);
    TRefPtr<CGraphLayer> transparent = screen.context->createLayer(TPoint<float>(20, 10), true);
    TRefPtr<CGraphContext> opaqueContext = opaque->getContext();
    TRefPtr<CGraphContext> transparentContext = transparent->getContext();
    for (CGraphContext* c : {opaqueContext.get(), transparentContext.get()}) {
        // Layer contexts cannot make further layers or images; each such request returns an
        // invalid reference.
        EXPECT_FALSE(c->createLayer(TPoint<float>(5, 5), true).isValid());
        EXPECT_FALSE(c->loadImage(CFilePath("\\x.png"), CGraphContext::imagePng).isValid());
        EXPECT_FALSE(c->createImage("x", 1, CGraphContext::imagePng).isValid());
        EXPECT_EQ(c->getUserOrientation(), 4);
        EXPECT_FALSE(c->queryFlag());
    }
    EXPECT_EQ(opaqueContext->getOrientation(), 3);
    EXPECT_EQ(transparentContext->getOrientation(), 3);
    // The opaque layer keeps one context for its life.
    EXPECT_EQ(opaque->getContext(), opaqueContext);

    transparentContext->setFillColor(1, 1, 1, 1);
    transparentContext->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(20, 10)));
    const SGraphBuffer b = bufferOf(transparent);
    // A snapshot of the filled layer, used to show that none of the three composing calls below
    // changes it.
    const std::vector<uint8_t> before(b.bits, b.bits + b.stride * b.height);
    transparentContext->copyLayer(opaque, TPoint<float>(0, 0), TRect());
    transparentContext->blendLayer(transparent, TPoint<float>(0, 0), TRect());
    transparentContext->stretchBlt(opaque, TRect(0, 0, 20, 10), TRect(0, 0, 20, 10));
    EXPECT_EQ(std::vector<uint8_t>(b.bits, b.bits + b.stride * b.height), before);
}

TEST(ScreenSurface, AskingATransparentLayerForItsContextErasesIt)
{
    SScreen screen(60, 40);
    TRefPtr<CGraphLayer> layer = screen.context->createLayer(TPoint<float>(20, 10), true);
    TRefPtr<CGraphContext> first = layer->getContext();
    first->setFillColor(1, 0, 0, 1);
    first->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(20, 10)));
    const SGraphBuffer b = bufferOf(layer);
    EXPECT_EQ(rgbaAt(b, 5, 5), (std::vector<uint8_t>{255, 0, 0, 255}));
    // Each getContext call gives a new context and clears the whole buffer to transparent black,
    // so pixels drawn through the first context are gone.
    TRefPtr<CGraphContext> second = layer->getContext();
    EXPECT_NE(first, second);
    EXPECT_EQ(rgbaAt(b, 5, 5), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(ScreenSurface, TransparentLayerBlenderKeepsTheColourOverTransparentPixels)
{
    SScreen screen(60, 40);
    TRefPtr<CGraphLayer> layer = screen.context->createLayer(TPoint<float>(4, 1), true);
    TRefPtr<CGraphContext> context = layer->getContext();
    const SGraphBuffer b = bufferOf(layer);
    // One row of four RGBA pixels, rewritten before each case: transparent, opaque blue, opaque
    // white and a nearly clear grey.
    const uint8_t start[4][4] = {{10, 10, 10, 0}, {0, 0, 200, 255}, {255, 255, 255, 255}, {9, 9, 9, 9}};
    // Each channel moves from its old value towards the fill by the alpha. For white at 128/255,
    // red becomes 255 - 55 * 128/255, about 227, and alpha stays 255. The transparent pixel takes
    // the fill colour outright, with alpha 128, instead of mixing with its grey.
    const struct {
        float alpha;
        std::vector<uint8_t> expected[4];
    } cases[] = {
        {128.0f / 255, {{200, 100, 0, 128}, {100, 50, 100, 255}, {227, 177, 127, 255}, {104, 54, 4, 132}}},
        {1.0f, {{200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}}},
        {0.9995f, {{200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}}},
        // At 0.99 the aliased fill blends: white keeps a trace of itself.
        {0.99f, {{200, 100, 0, 252}, {196, 98, 3, 255}, {200, 102, 3, 255}, {197, 98, 0, 252}}},
        {0.0f, {{10, 10, 10, 0}, {0, 0, 200, 255}, {255, 255, 255, 255}, {9, 9, 9, 9}}},
    };
    context->setAntiAliasing(false);
    for (const auto& c : cases) {
        std::memcpy(b.bits, start, sizeof start);
        context->setFillColor(200.0f / 255, 100.0f / 255, 0, c.alpha);
        // With anti-aliasing off, this rectangle covers all four pixels of the row, as the
        // expectations show.
        context->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(3, 0)));
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(rgbaAt(b, x, 0), c.expected[x]) << c.alpha << " pixel " << x;
    }
}

TEST(ScreenSurface, BlendLayerSkipsClearPixelsWritesOpaqueOnesAndBlendsTheRest)
{
    SScreen screen(10, 4);
    screen.context->setAntiAliasing(false);
    screen.context->setFillColor(0, 0, 1, 1);
    screen.context->fillRect(TRect(TPoint<float>(0, 0), TPoint<float>(10, 4)));
    TRefPtr<CGraphLayer> layer = screen.context->createLayer(TPoint<float>(3, 1), true);
    // Asking for the context erases the layer, so this call comes before the test pixels are
    // written.
    layer->getContext();
    const SGraphBuffer b = bufferOf(layer);
    const uint8_t pixels[3][4] = {{255, 0, 0, 0}, {255, 0, 0, 255}, {255, 0, 0, 128}};
    std::memcpy(b.bits, pixels, sizeof pixels);
    // The offset (2.4, 1.6) rounds to pixel (2, 2), so the layer's three pixels land at x = 2, 3
    // and 4 of row 2.
    screen.context->blendLayer(layer, TPoint<float>(2.4f, 1.6f), TRect());
    // The clear pixel leaves the blue, the opaque one replaces it, the half-alpha one mixes with
    // it, and the row above is untouched.
    EXPECT_EQ(screen.back(2, 2), rgb565(0, 0, 255));
    EXPECT_EQ(screen.back(3, 2), rgb565(255, 0, 0));
    EXPECT_EQ(screen.back(4, 2), 0x780F);   // half red over blue, in 16 bits
    EXPECT_EQ(screen.back(2, 1), rgb565(0, 0, 255));
    // An opaque layer is not blended: its rows are too short for that.
    TRefPtr<CGraphLayer> opaque = screen.context->createLayer(TPoint<float>(), false);
    screen.context->blendLayer(opaque, TPoint<float>(0, 0), TRect());
    EXPECT_EQ(screen.back(3, 2), rgb565(255, 0, 0));
}

TEST(ScreenSurface, CopyLayerPlacesTheWholeLayerOrItsSourceBoxAtTheRoundedDestination)
{
    SScreen screen(20, 10);
    TRefPtr<CGraphLayer> layer = screen.context->createLayer(TPoint<float>(), false);
    const SGraphBuffer b = bufferOf(layer);
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            reinterpret_cast<uint16_t*>(b.bits + y * b.stride)[x] = uint16_t(y * 100 + x + 1);
    // (3.4, 1.5) rounds to (3, 2). Layer pixel (0, 0), value 1, lands there, and layer pixel (16,
    // 7) lands at (19, 9). Pixels left of and above the destination keep 0.
    screen.context->copyLayer(layer, TPoint<float>(3.4f, 1.5f), TRect());
    EXPECT_EQ(screen.back(3, 2), 1);
    EXPECT_EQ(screen.back(19, 9), 100 * 7 + 17);
    EXPECT_EQ(screen.back(2, 2), 0);
    EXPECT_EQ(screen.back(3, 1), 0);

    screen.context->clear();
    // The source box (5, 2)-(7, 3), both ends included, lands at (0, 0).
    screen.context->copyLayer(layer, TPoint<float>(-0.4f, 0), TRect(TPoint<float>(5, 2), TPoint<float>(2, 1)));
    // 206 is layer pixel (5, 2) and 308 is (7, 3); the box is 3 x 2 pixels, so (3, 0) and (0, 2)
    // stay clear.
    EXPECT_EQ(screen.back(0, 0), 206);
    EXPECT_EQ(screen.back(2, 1), 308);
    EXPECT_EQ(screen.back(3, 0), 0);
    EXPECT_EQ(screen.back(0, 2), 0);
}

TEST(ScreenSurface, StretchBltScalesAnOpaqueLayerIgnoringTheClip)
{
    SScreen screen(40, 20);
    TRefPtr<CGraphLayer> layer = screen.context->createLayer(TPoint<float>(), false);
    TRefPtr<CGraphContext> layerContext = layer->getContext();
    layerContext->setAntiAliasing(false);
    layerContext->setFillColor(1, 0, 0, 1);
    layerContext->fillRect(TRect(0, 0, 9, 9));   // 10 x 10 pixels
    // A one-pixel clip, which stretchBlt does not obey, as the red pixel at (19, 19) shows.
    screen.context->setClipRect(TRect(0, 0, 1, 1));
    // The 20 x 10 source scales by 2 to 40 x 20, so the 10 x 10 red square becomes 20 x 20: x = 19
    // is red and x = 20 is not.
    screen.context->stretchBlt(layer, TRect(0, 0, 40, 20), TRect(0, 0, 20, 10));
    EXPECT_EQ(screen.back(19, 19), rgb565(255, 0, 0));
    EXPECT_EQ(screen.back(20, 0), 0);
    EXPECT_EQ(screen.back(0, 0), rgb565(255, 0, 0));
}

TEST(ScreenSurface, DroppedOpaqueLayerLeavesItsContextDrawingNothing)
{
    SScreen screen(20, 10);
    TRefPtr<CGraphLayer> layer = screen.context->createLayer(TPoint<float>(), false);
    TRefPtr<CGraphContext> context = layer->getContext();
    // Dropping the last reference to an opaque layer leaves its context at size 0, and the fill
    // after it writes nothing.
    layer.reset();
    EXPECT_EQ(context->getSize(), TPoint<float>(0, 0));
    context->setFillColor(1, 1, 1, 1);
    context->fillRect(TRect(0, 0, 20, 10));
    // A transparent layer lives as long as a context of it does.
    TRefPtr<CGraphLayer> transparent = screen.context->createLayer(TPoint<float>(5, 5), true);
    TRefPtr<CGraphContext> transparentContext = transparent->getContext();
    transparent.reset();
    transparentContext->fillRect(TRect(0, 0, 5, 5));
    EXPECT_EQ(transparentContext->getSize(), TPoint<float>(5, 5));
}

TEST(ScreenSurface, CopiesToTheWindowAndSavesAScreenshot)
{
    SScreen screen(32, 16);
    screen.context->setAntiAliasing(false);
    screen.context->setFillColor(1, 0, 0, 1);
    screen.context->fillRect(TRect(0, 0, 15, 15));
    screen.context->setFillColor(0, 1, 0, 1);
    screen.context->fillRect(TRect(16, 0, 31, 15));
    EXPECT_EQ(wince::window_copy_count(screen.window.get()), 0u);
    // The window gets pixels only through this blit from the context's memory DC, as the copy
    // count confirms.
    ASSERT_TRUE(wince::bit_blt(screen.dc, 0, 0, 32, 16, screen.context->memoryDc(), 0, 0, wince::srccopy));
    EXPECT_EQ(wince::window_copy_count(screen.window.get()), 1u);
    EXPECT_EQ(wince::window_pixel(screen.window.get(), 20, 3), rgb565(0, 255, 0));

    testing_support::TempDir dir;
    std::string path = dir.file("shot.png");
    // The platform paths use backslashes, and each byte of the path is widened to one UTF-16 unit.
    std::replace(path.begin(), path.end(), '/', '\\');
    ASSERT_TRUE(wince::save_window_png(screen.window.get(), std::u16string(path.begin(), path.end()).c_str()));
    CScreenImage shot;
    shot.loadFile(path.c_str(), CScreenImage::kindPng);
    ASSERT_EQ(shot.width(), 32u);
    ASSERT_EQ(shot.height(), 16u);
    // The saved PNG loads back as RGBA: the top-left pixel comes from the red half and (20, 3)
    // from the green half.
    EXPECT_EQ(std::vector<uint8_t>(shot.bits(), shot.bits() + 4), (std::vector<uint8_t>{255, 0, 0, 255}));
    const uint8_t* green = shot.bits() + (3 * 32 + 20) * 4;
    EXPECT_EQ(std::vector<uint8_t>(green, green + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
}

// ---- images --------------------------------------------------------------------

TRefPtr<CGraphImage> pngImage(CGraphContext& screen, const Bytes& png)
{
    // Decodes PNG bytes through the given context.
    return screen.createImage(png.data(), unsigned(png.size()), CGraphContext::imagePng);
}

TEST(GraphImage, DecodesRgbPalettesWithTransparencyAndRefusesGrey)
{
    SScreen screen(10, 10);
    const Bytes rgb = testing_support::writePng(PNG_COLOR_TYPE_RGB, 8, 3, 2, Bytes(18, 7));
    TRefPtr<CGraphImage> image = pngImage(*screen.context, rgb);
    auto* pixels = dynamic_cast<CAGG2GraphImage*>(image.get());
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels->getWidth(), 3);
    EXPECT_EQ(pixels->getHeight(), 2);
    // Decoded images use four bytes per pixel, so 3 pixels give a stride of 12, and RGB without
    // alpha comes out opaque.
    EXPECT_EQ(pixels->getStride(), 12);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(pixels->getBits()[i * 4 + 3], 255);

    // Two palette entries with transparency 64 and 255: the first decodes as red at alpha 64, the
    // second as opaque blue.
    const Bytes palette = testing_support::writePng(PNG_COLOR_TYPE_PALETTE, 8, 2, 1, {0, 1}, false, {64, 255});
    image = pngImage(*screen.context, palette);
    pixels = dynamic_cast<CAGG2GraphImage*>(image.get());
    EXPECT_EQ(std::vector<uint8_t>(pixels->getBits(), pixels->getBits() + 8),
              (std::vector<uint8_t>{255, 0, 0, 64, 0, 0, 255, 255}));

    const Bytes grey = testing_support::writePng(PNG_COLOR_TYPE_GRAY, 8, 2, 1, {0, 255});
    image = pngImage(*screen.context, grey);
    // Grey is refused, yet still yields a valid image of size 0 that draws nothing.
    ASSERT_TRUE(image.isValid());
    EXPECT_EQ(image->getSize(), TPoint<float>(0, 0));
    screen.context->drawImage(image, TPoint<float>(0, 0));
    EXPECT_EQ(screen.back(0, 0), 0);

    const Bytes tall = testing_support::writePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 16, 24, Bytes(16 * 24 * 4, 1));
    EXPECT_EQ(pngImage(*screen.context, tall)->getSize(), TPoint<float>(16, 24));
}

TEST(GraphImage, LoadsPngFilesButNoRawPixelsFromFiles)
{
    SScreen screen(10, 10);
    testing_support::TempDir dir;
    const Bytes png = testing_support::writePng(PNG_COLOR_TYPE_RGB, 8, 3, 2, Bytes(18, 7));
    std::string path = dir.write("icon.png", std::string(png.begin(), png.end()));
    std::replace(path.begin(), path.end(), '/', '\\');
    EXPECT_EQ(screen.context->loadImage(CFilePath(path.c_str()), CGraphContext::imagePng)->getWidth(), 3);
    // imageRaw is accepted only from memory; from a file it gives an empty image.
    TRefPtr<CGraphImage> raw = screen.context->loadImage(CFilePath(path.c_str()), CGraphContext::imageRaw);
    ASSERT_TRUE(raw.isValid());
    EXPECT_EQ(raw->getWidth(), 0);
    EXPECT_EQ(screen.context->loadImage(CFilePath((path + ".missing").c_str()), 1)->getWidth(), 0);

    const uint8_t rows[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const SRawImageDesc desc{2, 1, 32, rows};
    // A raw descriptor in memory is copied byte for byte into the image.
    TRefPtr<CGraphImage> fromMemory = screen.context->createImage(&desc, sizeof desc, CGraphContext::imageRaw);
    auto* pixels = dynamic_cast<CAGG2GraphImage*>(fromMemory.get());
    EXPECT_EQ(std::vector<uint8_t>(pixels->getBits(), pixels->getBits() + 8), std::vector<uint8_t>(rows, rows + 8));

    CGraphImage_WinCE_GDI_AGG made;
    EXPECT_TRUE(made.create(4, 5));
    // create makes 4 bytes per pixel, so a width of 4 gives 16 bytes a row; a width of 20000 fails
    // and leaves the image at 0 x 0.
    EXPECT_EQ(made.getStride(), 16);
    EXPECT_FALSE(made.create(20000, 1));
    EXPECT_EQ(made.getSize(), TPoint<float>(0, 0));
}

TEST(GraphImage, DrawsAtItsNaturalSizeBlendedByAlpha)
{
    SScreen screen(40, 30);
    screen.context->setResolution(50.8f, 50.8f);   // two pixels per unit
    Bytes samples;
    for (int i = 0; i < 4; ++i)
        samples.insert(samples.end(), {255, 255, 255, uint8_t(i == 0 ? 0 : i == 1 ? 255 : 128)});
    TRefPtr<CGraphImage> image = pngImage(*screen.context, testing_support::writePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, 2, samples));
    screen.context->drawImage(image, TPoint<float>(2, 3));
    // At two pixels per unit, (2, 3) is device (4, 6), and the image is drawn at its natural pixel
    // size. Image pixel (0, 0), alpha 0, leaves black; (1, 0) at full alpha is white; (0, 1) at
    // half alpha mixes white into black; and (6, 6) lies past the image.
    EXPECT_EQ(screen.back(4, 6), 0);
    EXPECT_EQ(screen.back(5, 6), 0xFFFF);
    EXPECT_EQ(screen.back(4, 7), 0x7BEF);
    EXPECT_EQ(screen.back(6, 6), 0);

    screen.context->clear();
    // Centred: a 2 x 2 pixel image is 1 x 1 unit.
    screen.context->drawImageCentered(image, TRect(TPoint<float>(10, 5), TPoint<float>(3, 3)));
    // The 3 x 3 box at (10, 5) places the 1 x 1 image at (11, 6) units, device (22, 12), so (23,
    // 12) shows the opaque image pixel (1, 0).
    EXPECT_EQ(screen.back(23, 12), 0xFFFF);

    screen.context->clear();
    screen.context->setRotated(true);
    // Turned space: the image's top-right corner lands where (0, 0) maps.
    screen.context->drawImage(image, TPoint<float>(0, 0));
    // The expected pixel is found from the device position of the origin, since rotation changes
    // where user space maps.
    const TPoint<float> corner = screen.context->toDevice(0, 0);
    EXPECT_EQ(screen.back(int(corner.x) - 1, 0), 0xFFFF);
}

}  // namespace
}  // namespace navsys

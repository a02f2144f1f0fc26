/*
 * Tests how CScreenImage loads from memory and from files. PNG data is decoded into four bytes per
 * pixel in RGBA order, and a raw description is copied as is. Test PNGs are generated by writePng
 * from given samples, so the expected bytes follow directly from the inputs. Any failed load
 * leaves the image empty with zero width and height, even if it held pixels before, whether the
 * input was truncated, corrupt, oversized, grey or of an unknown kind.
 */
#include "NSImageLoader.h"
#include "temp_dir.h"
#include "test_png.h"
#include "wince/wince_file.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

using navsys::CScreenImage;
using navsys::SRawImageDesc;
using testing_support::Bytes;
using testing_support::writePng;

namespace {

// Two pixels in one row, red then blue, as 8-bit RGB.
Bytes rgbRedBlue() { return writePng(PNG_COLOR_TYPE_RGB, 8, 2, 1, {255, 0, 0, 0, 0, 255}); }

// Returns the decoded pixel bytes, or an empty vector when the load left the image empty.
Bytes decode(const Bytes& png) {
    CScreenImage image;
    image.loadMemory(png.data(), png.size(), CScreenImage::kindPng);
    if (image.isEmpty())
        return {};
    return Bytes(image.bits(), image.bits() + image.byteSize());
}

// A PNG that holds only a header declaring width x height.
Bytes headerOnly(uint32_t width, uint32_t height) {
    // The PNG signature, then the IHDR chunk's length 13 and its type; width and height follow in
    // big-endian order.
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(uint8_t(v >> shift));
    for (uint8_t b : {8, 2, 0, 0, 0})   // 8-bit RGB, not interlaced
        out.push_back(b);
    // The CRC covers the chunk type and data, 4 + 13 = 17 bytes starting at offset 12, right after
    // the signature and length. No image data follows, so only the header checks can be exercised.
    const uLong crc = crc32(0, out.data() + 12, 17);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(crc >> shift));
    return out;
}

// `posixPath` written relative to the program's folder, in the system's form.
std::string relativeToProgram(const std::string& posixPath) {
    std::string folder;
    const std::u16string module = wince::module_file_name();
    const std::size_t depth = std::count(module.begin(), module.end(), u'\\') - 1;
    for (std::size_t i = 0; i < depth; ++i)
        folder += "..\\";
    // Drops the leading slash, since the climb already ends at the root.
    std::string rest = posixPath.substr(1);
    std::replace(rest.begin(), rest.end(), '/', '\\');
    return folder + rest;
}

}  // namespace

TEST(ImageLoader, DecodesRgbAndRgbaEightAndSixteenBitIntoRgbaBytes) {
    struct Case {
        const char* what;
        int colorType;
        int bitDepth;
        uint32_t width;
        Bytes samples;
        Bytes expected;
    } cases[] = {
        {"RGB", PNG_COLOR_TYPE_RGB, 8, 2, {255, 0, 0, 0, 0, 255}, {0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0xFF}},
        {"RGBA keeps alpha", PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, {1, 2, 3, 0, 4, 5, 6, 128},
         {1, 2, 3, 0, 4, 5, 6, 128}},
        {"RGB 16-bit keeps high bytes", PNG_COLOR_TYPE_RGB, 16, 1, {0xFF, 0x00, 0x12, 0x34, 0x00, 0x80},
         {0xFF, 0x12, 0x00, 0xFF}},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16, 1, {0xAB, 1, 0xCD, 2, 0xEF, 3, 0x7F, 4},
         {0xAB, 0xCD, 0xEF, 0x7F}},
    };
    // RGB gains an opaque alpha of 0xFF, and 16-bit samples keep their high byte, e.g. 0x1234
    // becomes 0x12.
    for (const Case& c : cases) {
        const Bytes png = writePng(c.colorType, c.bitDepth, c.width, 1, c.samples);
        ASSERT_FALSE(png.empty()) << c.what;
        EXPECT_EQ(decode(png), c.expected) << c.what;
    }
}

TEST(ImageLoader, KeepsPixelOrderOfPlainAndInterlacedImages) {
    // Each pixel encodes its own coordinates, e.g. the pixel at x 3, y 2 is 23, 2, 3, 202, so any
    // shuffle of rows or columns shows up in the comparison.
    Bytes samples;
    for (uint8_t y = 0; y < 9; ++y)
        for (uint8_t x = 0; x < 5; ++x)
            samples.insert(samples.end(), {uint8_t(10 * y + x), y, x, uint8_t(200 + y)});
    // The interlaced image stores its pixels in seven passes, but the decoded bytes must still
    // come out in plain row order.
    for (bool interlaced : {false, true}) {
        CScreenImage image;
        const Bytes png = writePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 5, 9, samples, interlaced);
        image.loadMemory(png.data(), png.size(), CScreenImage::kindPng);
        ASSERT_EQ(image.width(), 5u) << interlaced;
        ASSERT_EQ(image.height(), 9u) << interlaced;
        EXPECT_EQ(Bytes(image.bits(), image.bits() + image.byteSize()), samples) << interlaced;
    }
}

TEST(ImageLoader, RefusesGreyImages) {
    const struct {
        const char* what;
        int colorType;
        Bytes samples;
    } cases[] = {
        {"grey", PNG_COLOR_TYPE_GRAY, {0, 255}},
        {"grey with alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {0, 255, 255, 0}},
    };
    for (const auto& c : cases) {
        const Bytes png = writePng(c.colorType, 8, 2, 1, c.samples);
        ASSERT_FALSE(png.empty()) << c.what;
        // Grey and grey-with-alpha PNGs are valid files but decode to nothing.
        EXPECT_TRUE(decode(png).empty()) << c.what;
    }
}

TEST(ImageLoader, ExpandsPaletteImagesAndTransparencyChunksIntoRgba) {
    const struct {
        const char* what;
        int colorType;
        int bitDepth;
        Bytes samples;
        Bytes transparency;
        Bytes rgba;
    } cases[] = {
        {"palette", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {}, {255, 0, 0, 255, 0, 0, 255, 255}},
        {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {128, 0}, {255, 0, 0, 128, 0, 0, 255, 0}},
        {"4-bit palette", PNG_COLOR_TYPE_PALETTE, 4, {0x10}, {}, {0, 0, 255, 255, 255, 0, 0, 255}},
    };
    // Palette entry 0 decodes to red and entry 1 to blue, and tRNS sets their alphas to 128 and 0.
    // At 4 bits, the byte 0x10 holds two pixels, high nibble first, giving blue then red.
    for (const auto& c : cases) {
        const Bytes png = writePng(c.colorType, c.bitDepth, 2, 1, c.samples, false, c.transparency);
        ASSERT_FALSE(png.empty()) << c.what;
        EXPECT_EQ(decode(png), c.rgba) << c.what;
    }
}

TEST(ImageLoader, TruncatedCorruptOrOversizedDataGivesAnEmptyImage) {
    const Bytes good = rgbRedBlue();
    ASSERT_FALSE(decode(good).empty());
    std::vector<std::pair<std::string, Bytes>> cases;
    // Cut points: 0 and 7 break the 8-byte signature, 8 keeps only the signature, 33 ends right
    // after the complete IHDR chunk (8 + 4 + 4 + 13 + 4), and size - 12 drops just the 12-byte
    // IEND chunk.
    for (std::size_t keep : {std::size_t(0), std::size_t(7), std::size_t(8), std::size_t(20), std::size_t(33),
                             good.size() / 2, good.size() - 12, good.size() - 1})
        cases.emplace_back("first " + std::to_string(keep) + " bytes", Bytes(good.begin(), good.begin() + keep));
    Bytes flipped = good;
    flipped[good.size() - 20] ^= 0x55;   // inside the image data: its checksum fails
    cases.emplace_back("flipped data byte", flipped);
    cases.emplace_back("not a PNG", Bytes(64, 0x42));
    // The header-only files carry no image data, so these cases show the size limits are checked
    // before decoding; 10000 x 10000 is 100,000,000 pixels.
    cases.emplace_back("side beyond the limit", headerOnly(CScreenImage::maxSide + 1, 1));
    cases.emplace_back("too many pixels", headerOnly(10000, 10000));
    // The largest width and height a PNG header allows.
    cases.emplace_back("2^31 x 2^31", headerOnly(0x7FFFFFFF, 0x7FFFFFFF));
    for (const auto& c : cases) {
        CScreenImage image;
        image.loadMemory(c.second.data(), c.second.size(), CScreenImage::kindPng);
        EXPECT_TRUE(image.isEmpty()) << c.first;
        EXPECT_EQ(image.width(), 0u) << c.first;
        EXPECT_EQ(image.height(), 0u) << c.first;
    }
}

TEST(ImageLoader, FailedLoadEmptiesAnImageThatHeldPixels) {
    CScreenImage image;
    const Bytes good = rgbRedBlue();
    image.loadMemory(good.data(), good.size(), CScreenImage::kindPng);
    ASSERT_FALSE(image.isEmpty());
    // The first 20 bytes stop inside the header, so the second load fails and must drop the pixels
    // from the first.
    image.loadMemory(good.data(), 20, CScreenImage::kindPng);
    EXPECT_TRUE(image.isEmpty());
}

TEST(ImageLoader, RawDescriptionCopiesRows) {
    const uint8_t pixels[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    CScreenImage image;
    // Three pixels wide, one high, 32 bits per pixel: 3 x 4 = 12 bytes, all copied.
    const SRawImageDesc desc{3, 1, 32, pixels};
    image.loadMemory(&desc, sizeof desc, CScreenImage::kindRaw);
    ASSERT_EQ(image.width(), 3u);
    EXPECT_EQ(Bytes(image.bits(), image.bits() + image.byteSize()), Bytes(pixels, pixels + 12));

    // Refused: zero width, negative height, no pixel pointer, and a width of 20000.
    const SRawImageDesc refused[] = {{0, 1, 32, pixels}, {1, -1, 32, pixels}, {1, 1, 32, nullptr},
                                     {20000, 1, 32, pixels}};
    for (const SRawImageDesc& r : refused) {
        image.loadMemory(&r, sizeof r, CScreenImage::kindRaw);
        EXPECT_TRUE(image.isEmpty()) << r.width << "x" << r.height;
    }
    // Kind 3 is expected to be refused and to empty the image.
    image.loadMemory(&desc, sizeof desc, 3);
    EXPECT_TRUE(image.isEmpty());
}

TEST(ImageLoader, LoadsFilesByAbsoluteOrProgramRelativePathAndKeepsNoHandle) {
    testing_support::TempDir dir;
    const Bytes png = rgbRedBlue();
    const std::string posix = dir.write("marker.png", std::string(png.begin(), png.end()));
    std::string absolute = posix;
    std::replace(absolute.begin(), absolute.end(), '/', '\\');
    // Each path is loaded 20 times; comparing the open descriptor count afterwards reveals any
    // handle a load left open.
    const std::size_t before = testing_support::open_descriptor_count();
    for (const std::string& path : {absolute, relativeToProgram(posix)}) {
        for (int i = 0; i < 20; ++i) {
            CScreenImage image;
            image.loadFile(path.c_str(), CScreenImage::kindPng);
            ASSERT_EQ(image.width(), 2u) << path;
        }
    }
    EXPECT_EQ(testing_support::open_descriptor_count(), before);

    CScreenImage image;
    // A PNG file loaded as raw is refused, and so is a missing file.
    image.loadFile(absolute.c_str(), CScreenImage::kindRaw);
    EXPECT_TRUE(image.isEmpty());
    image.loadFile((absolute + ".missing").c_str(), CScreenImage::kindPng);
    EXPECT_TRUE(image.isEmpty());
}

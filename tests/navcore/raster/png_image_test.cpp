// Marker images decoded from PNG files written by libpng.

#include <gtest/gtest.h>

#include <png.h>

#include <cstring>
#include <string>

#include "navcore_exceptions.h"
#include "navcore_png_image.h"
#include "test_png.h"

using navcore::Rgba8;
using testing_support::Bytes;
using testing_support::writePng;

namespace {

// Decodes straight from the in-memory bytes of the PNG file.
navcore::shared_ptr<navcore::Sr_img> decode(const Bytes& png) { return navcore::read_png(png.data(), png.size()); }

// The message of the E_libpng_error that decoding throws; empty when none.
std::string decode_error(const Bytes& png) {
    // Only E_libpng_error is caught, so any other exception propagates and fails the test; a
    // successful decode yields an empty string.
    try {
        decode(png);
    } catch (const navcore::E_libpng_error& e) {
        return e.what();
    }
    return std::string();
}

Bytes rgba_checker(bool interlaced) {
    Bytes samples;
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 5; ++x)
            samples.insert(samples.end(), {std::uint8_t(x * 40), std::uint8_t(y * 20), 7, std::uint8_t(x + y)});
    // The image is 5 by 9 pixels with 8-bit channels; the flag selects interlacing.
    return writePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 5, 9, samples, interlaced);
}

}  // namespace

TEST(PngImage, DecodesRgbAndRgbaPixels) {
    const struct {
        const char* name;
        Bytes png;
        Rgba8 first;
        Rgba8 last;
    } cases[] = {
        {"rgb", writePng(PNG_COLOR_TYPE_RGB, 8, 2, 1, {255, 0, 0, 0, 0, 255}), Rgba8(255, 0, 0, 255),
         Rgba8(0, 0, 255, 255)},
        {"rgb with a transparent colour stays opaque",
         writePng(PNG_COLOR_TYPE_RGB, 8, 2, 1, {255, 0, 0, 0, 0, 255}, false, {255, 0, 0}), Rgba8(255, 0, 0, 255),
         Rgba8(0, 0, 255, 255)},
        {"rgba", writePng(PNG_COLOR_TYPE_RGB_ALPHA, 8, 2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), Rgba8(1, 2, 3, 4),
         Rgba8(5, 6, 7, 8)},
        {"16-bit rgba keeps the high bytes",
         writePng(PNG_COLOR_TYPE_RGB_ALPHA, 16, 2, 1,
                  {0x12, 0x99, 0x34, 0x99, 0x56, 0x99, 0x78, 0x99, 0xFF, 0, 0, 0, 0x80, 0, 0x40, 1}),
         Rgba8(0x12, 0x34, 0x56, 0x78), Rgba8(0xFF, 0, 0x80, 0x40)},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.png.empty()) << c.name;
        const auto image = decode(c.png);
        ASSERT_EQ(image->m_width, 2u) << c.name;
        ASSERT_EQ(image->m_height, 1u) << c.name;
        // Decoded images carry no interval.
        EXPECT_EQ(image->m_interval, 0u);
        EXPECT_EQ(image->pixel(0, 0), c.first) << c.name;
        EXPECT_EQ(image->pixel(1, 0), c.last) << c.name;
    }
}

TEST(PngImage, InterlacedImageDecodesLikeItsNonInterlacedTwin) {
    const auto plain = decode(rgba_checker(false));
    const auto interlaced = decode(rgba_checker(true));
    // The two images must have the same byte size and be byte-for-byte equal.
    ASSERT_EQ(plain->size_bytes(), interlaced->size_bytes());
    EXPECT_EQ(std::memcmp(plain->data(), interlaced->data(), plain->size_bytes()), 0);
    EXPECT_EQ(plain->pixel(4, 8), Rgba8(160, 160, 7, 12));
}

TEST(PngImage, RefusesOtherColourTypesAndBrokenFiles) {
    const Bytes rgb = writePng(PNG_COLOR_TYPE_RGB, 8, 4, 4, Bytes(48, 200));
    Bytes corrupt = rgb;
    corrupt[corrupt.size() / 2] ^= 0xFF;  // inside the image data: bad CRC or bad deflate stream
    Bytes bad_signature = rgb;
    // Only the second byte of the signature changes.
    bad_signature[1] = 'X';
    const struct {
        const char* name;
        Bytes png;
        std::string message;  // empty: any message
    } cases[] = {
        {"palette", writePng(PNG_COLOR_TYPE_PALETTE, 8, 2, 1, {0, 1}), "unsupported color type 3"},
        {"grey", writePng(PNG_COLOR_TYPE_GRAY, 8, 2, 1, {0, 255}), "unsupported color type 0"},
        {"grey with alpha", writePng(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 1, 1, {9, 9}), "unsupported color type 4"},
        {"truncated", Bytes(rgb.begin(), rgb.begin() + long(rgb.size()) - 20), ""},
        {"header only", Bytes(rgb.begin(), rgb.begin() + 8), ""},
        {"empty", Bytes(), ""},
        {"corrupt data", corrupt, ""},
        {"bad signature", bad_signature, ""},
    };
    for (const auto& c : cases) {
        const std::string message = decode_error(c.png);
        // Every case must fail with some message; a case that names one also requires that text to
        // appear as a substring.
        EXPECT_FALSE(message.empty()) << c.name;
        if (!c.message.empty()) {
            EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        }
    }
}

TEST(PngImage, RefusesAnImageWiderThan4096Pixels) {
    // An RGB image of 4097 by 1 pixels with zero samples must be refused, while the 4096-pixel
    // image on the next check must decode.
    const Bytes wide = writePng(PNG_COLOR_TYPE_RGB, 8, 4097, 1, Bytes(4097 * 3, 0));
    ASSERT_FALSE(wide.empty());
    EXPECT_FALSE(decode_error(wide).empty());
    EXPECT_EQ(decode(writePng(PNG_COLOR_TYPE_RGB, 8, 4096, 1, Bytes(4096 * 3, 0)))->m_width, 4096u);
}

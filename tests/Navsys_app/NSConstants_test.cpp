/*
 * Pins each single-precision angle constant to an exact bit pattern and to the double it widens
 * to. It then checks that float arithmetic done at run time produces the same bits.
 */
#include "NSConstants.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace navsys_test {

// memcpy reads the float's representation without breaking aliasing rules, which a pointer cast
// would.
std::uint32_t bits(float value)
{
    std::uint32_t out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

TEST(Constants, AngleConstantsHaveTheirExactSinglePrecisionBits)
{
    struct Case {
        const char* name;
        float value;
        std::uint32_t bits;
        double exact;
    };
    const Case cases[] = {
        {"pi", navsys::kPi, 0x40490fdb, 3.1415927410125732},
        {"degrees per radian", navsys::kDegreesPerRadian, 0x42652ee0, 57.2957763671875},
        {"radians per degree", navsys::kRadiansPerDegree, 0x3c8efa35, 0.01745329238474369},
        {"pi / 2", navsys::kHalfPi, 0x3fc90fdb, 1.5707963705062866},
        {"3 pi / 2", navsys::kThreeHalvesPi, 0x4096cbe4, 4.71238899230957},
        {"largest tilt", navsys::kMaxTilt, 0x3fa0d97c, 1.2566370964050293},
        {"smallest tilt", navsys::kMinTilt, 0x3e20d97c, 0.15707963705062866},
        {"tilt span", navsys::kTiltSpan, 0x3f8cbe4c, 1.0995573997497559},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bits(c.value), c.bits) << c.name;
        EXPECT_EQ(double(c.value), c.exact) << c.name;
    }
    // One unit in the last place below the float nearest 180 / pi.
    EXPECT_EQ(bits(navsys::kDegreesPerRadian) + 1, bits(float(180.0 / 3.14159265358979323846)));
}

TEST(Constants, RuntimeSinglePrecisionArithmeticGivesTheSameBits)
{
    // volatile stops the compiler from folding these operations at build time, so the comparison
    // uses real run-time float arithmetic.
    volatile float pi = 3.1415927410125732f;
    volatile float half = 0.5f;
    volatile float eight = 0.8f;
    volatile float tenth = 0.1f;
    // The grouping is part of what is checked: the tilt constants must equal these exact products,
    // bit for bit.
    const float maxTilt = (pi * half) * eight;
    const float minTilt = (pi * half) * tenth;
    EXPECT_EQ(bits(180.0f / pi), bits(navsys::kDegreesPerRadian));
    EXPECT_EQ(bits(pi / 180.0f), bits(navsys::kRadiansPerDegree));
    EXPECT_EQ(bits(maxTilt), bits(navsys::kMaxTilt));
    EXPECT_EQ(bits(minTilt), bits(navsys::kMinTilt));
    EXPECT_EQ(bits(maxTilt - minTilt), bits(navsys::kTiltSpan));
}

}  // namespace navsys_test

#pragma once
// Single-precision angle constants shared by the GPS, map-matching, panel and
// settings code. Every value is the float result of the float operations
// written beside it, each intermediate rounded to single precision (so
// kDegreesPerRadian is one unit in the last place below the float nearest
// 180 / pi); code that compares angles relies on these exact bits.

namespace navsys {

constexpr float kPi = 3.1415927410125732f;
constexpr float kDegreesPerRadian = 180.0f / kPi;  // 57.2957763671875
constexpr float kRadiansPerDegree = kPi / 180.0f;  // 0.01745329238474369
constexpr float kHalfPi = kPi / 2.0f;               // 1.5707963705062866
constexpr float kThreeHalvesPi = (3.0f * kPi) / 2.0f;  // 4.71238899230957

// Tilt of the 3D map view: 72 and 9 degrees and the span between them.
constexpr float kMaxTilt = (kPi * 0.5f) * 0.8f;  // 1.2566370964050293
constexpr float kMinTilt = (kPi * 0.5f) * 0.1f;  // 0.15707963705062866
constexpr float kTiltSpan = kMaxTilt - kMinTilt;  // 1.0995573997497559

}  // namespace navsys

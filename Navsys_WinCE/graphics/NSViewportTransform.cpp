/*
 * Keeps a world rectangle and a device rectangle, and update turns them into per-axis scales and
 * the two corner offsets each time either rectangle is set. toDevice and fromDevice map points
 * both ways with these; in the rotated mode the turn comes before the forward mapping and after
 * the inverse one, so the two undo each other.
 */
#include "NSViewportTransform.h"

#include <cmath>

namespace navsys {

namespace {

constexpr float degenerate = 1e-30f;

}  // namespace

void CViewportTransform::setWorld(float x1, float y1, float x2, float y2)
{
    worldX1 = x1;
    worldY1 = y1;
    worldX2 = x2;
    worldY2 = y2;
    update();
}

void CViewportTransform::setDevice(float x1, float y1, float x2, float y2)
{
    deviceX1 = x1;
    deviceY1 = y1;
    deviceX2 = x2;
    deviceY2 = y2;
    update();
}

void CViewportTransform::update()
{
    wx1 = worldX1;
    wy1 = worldY1;
    dx1 = deviceX1;
    dy1 = deviceY1;
    const float worldWidth = worldX2 - worldX1, worldHeight = worldY2 - worldY1;
    const float deviceWidth = deviceX2 - deviceX1, deviceHeight = deviceY2 - deviceY1;
    if (std::fabs(worldWidth) < degenerate || std::fabs(worldHeight) < degenerate ||
        std::fabs(deviceWidth) < degenerate || std::fabs(deviceHeight) < degenerate) {
        // A side near zero would make a scale infinite or zero, and fromDevice divides by kx and
        // ky; with scale 1 both directions stay finite and the offsets set above still apply.
        kx = ky = 1;
        return;
    }
    kx = deviceWidth / worldWidth;
    ky = deviceHeight / worldHeight;
}

TPoint<float> CViewportTransform::toDevice(float x, float y) const
{
    if (mode == modeRotated) {
        const float turnedX = pivot - y;
        y = x;
        x = turnedX;
    }
    return TPoint<float>((x - wx1) * kx + dx1, (y - wy1) * ky + dy1);
}

TPoint<float> CViewportTransform::fromDevice(float x, float y) const
{
    // The linear step is undone first, then the turn: with pivot 100, the world point (10, 20)
    // turns to (80, 10), and here (80, 10) gives back (10, 100 - 80) = (10, 20).
    const TPoint<float> p((x - dx1) / kx + wx1, (y - dy1) / ky + wy1);
    if (mode == modeRotated)
        return TPoint<float>(p.y, pivot - p.x);
    return p;
}

void CViewportTransform::transform(double* x, double* y) const
{
    const TPoint<float> p = toDevice(float(*x), float(*y));
    *x = p.x;
    *y = p.y;
}

}  // namespace navsys

#pragma once
// CViewportTransform: maps a world rectangle (user units) onto a device
// rectangle (pixels), in the normal mode or turned by 90 degrees.
//
// Normal mode: x' = (x - wx1) * kx + dx1, y' = (y - wy1) * ky + dy1.
// Rotated mode: (x, y) first becomes (pivot - y, x), so a portrait buffer
// shows a landscape user space: the user's x axis runs down the device and
// its y axis from the device's right edge to the left. The scales come from
// the two rectangles; a rectangle with a side below 1e-30 leaves them 1
// (one unit per pixel). All arithmetic is single precision.

#include "NSGraphTypes.h"

namespace navsys {

struct CViewportTransform {
    static constexpr int modeNormal = 0;
    static constexpr int modeRotated = 1;

    float worldX1 = 0, worldY1 = 0, worldX2 = 1, worldY2 = 1;
    float deviceX1 = 0, deviceY1 = 0, deviceX2 = 1, deviceY2 = 1;
    float wx1 = 0, wy1 = 0, dx1 = 0, dy1 = 0;
    float kx = 1, ky = 1;
    int mode = modeNormal;
    float pivot = 0;   // the world width the rotated mode turns about

    void setWorld(float x1, float y1, float x2, float y2);
    void setDevice(float x1, float y1, float x2, float y2);

    TPoint<float> toDevice(float x, float y) const;
    TPoint<float> fromDevice(float x, float y) const;

    // The form AGG's conv_transform calls.
    void transform(double* x, double* y) const;

private:
    void update();
};

}  // namespace navsys

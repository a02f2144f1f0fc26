#pragma once
// STransparentLayerBlender: the blender of transparent layers (AGG's RGBA
// pixel format with straight alpha, bytes red, green, blue, alpha).
//
// For a colour (r, g, b) with effective alpha a over a pixel (R, G, B, A),
// all 8-bit integers:
// - a 255: the pixel becomes (r, g, b, 255);
// - A 0: the pixel becomes (r, g, b, a), the colour unchanged rather than
//   mixed with the transparent pixel's black;
// - otherwise R += floor((r - R) * a / 256) (likewise G and B) and
//   A += a - floor((a * A + 255) / 256).
// With a coverage, a = alpha * (coverage + 1) / 256 rounded down; a colour
// whose own alpha is 0 changes nothing.

#include <agg_basics.h>
#include <agg_color_rgba.h>

namespace navsys {

struct STransparentLayerBlender {
    using color_type = agg::rgba8;
    using order_type = agg::order_rgba;
    using value_type = color_type::value_type;
    using calc_type = color_type::calc_type;

    static void blend_pix(value_type* p, value_type r, value_type g, value_type b, value_type alpha,
                          agg::cover_type cover)
    {
        if (alpha == 0)
            return;
        blend_pix(p, r, g, b, value_type((calc_type(alpha) * (cover + 1)) >> 8));
    }

    static void blend_pix(value_type* p, value_type r, value_type g, value_type b, value_type a)
    {
        if (a == 255 || p[order_type::A] == 0) {
            p[order_type::R] = r;
            p[order_type::G] = g;
            p[order_type::B] = b;
            p[order_type::A] = a;
            return;
        }
        p[order_type::R] = mix(p[order_type::R], r, a);
        p[order_type::G] = mix(p[order_type::G], g, a);
        p[order_type::B] = mix(p[order_type::B], b, a);
        const int old = p[order_type::A];
        p[order_type::A] = value_type(old + a - ((a * old + 255) >> 8));
    }

private:
    // Arithmetic shift: the floor also for a negative difference.
    static value_type mix(int from, int to, int a) { return value_type(from + (((to - from) * a) >> 8)); }
};

}  // namespace navsys

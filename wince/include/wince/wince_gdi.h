#pragma once
// Window surface, device contexts, 16-bit bitmaps, block copies and the font
// lookup of the Windows CE stand-in.
//
// A window owns an off-screen RGB565 surface (red in bits 15-11, green 10-5,
// blue 4-0, rows top to bottom); copying to the window's device context
// writes into that surface, and the surface can be saved as a PNG
// screenshot. Nothing shows the surface on screen: the surface is the window.
//
// Device contexts: a window context draws into its window's surface; a
// memory context draws into the bitmap selected into it (none at creation).
// Bitmaps are 16 bits per pixel, the only depth of the device's screen.
// Their rows are a stride apart, the stride being width x 2 rounded up to a
// multiple of 4 bytes; a DIB section with a negative height lies top-down,
// one with a positive height bottom-up.
//
// Threads: a window's surface is guarded by a lock of its own, so copies
// into it, screenshots and pixel reads may run on any threads. Contexts and
// bitmaps are used by one thread at a time (the drawing thread).

#include <cstdint>
#include <string>

namespace wince {

struct Window;
struct Device_context;
struct Bitmap;
using Dc = Device_context*;

constexpr uint32_t bi_rgb = 0;
constexpr uint32_t bi_bitfields = 3;
constexpr uint32_t dib_rgb_colors = 0;
constexpr uint32_t srccopy = 0x00CC0020;

// The bitmap record (BITMAP).
struct Bitmap_desc {
    int32_t type;
    int32_t width;
    int32_t height;
    int32_t width_bytes;   // the row stride
    uint16_t planes;
    uint16_t bits_pixel;
    void* bits;            // null for a bitmap whose memory is not exposed
};

// BITMAPINFOHEADER.
struct Bitmap_info_header {
    uint32_t size;
    int32_t width;
    int32_t height;        // negative: rows top to bottom
    uint16_t planes;
    uint16_t bit_count;
    uint32_t compression;
    uint32_t size_image;
    int32_t x_pels_per_meter;
    int32_t y_pels_per_meter;
    uint32_t clr_used;
    uint32_t clr_important;
};

// BITMAPINFO with room for the three colour masks of bi_bitfields.
struct Bitmap_info {
    Bitmap_info_header header;
    uint32_t colors[4];
};

// DIBSECTION.
struct Dib_section {
    Bitmap_desc bitmap;
    Bitmap_info_header header;
    uint32_t bitfields[3];
};

// ---- windows ----------------------------------------------------------------

// A window whose surface is width x height black pixels; null for a size
// below 1 or beyond 16384 a side.
Window* create_window(int width, int height);
void destroy_window(Window* window);
int window_width(const Window* window);
int window_height(const Window* window);
// The surface pixel, 0 outside the surface.
uint16_t window_pixel(Window* window, int x, int y);
// Copies made into the window's surface so far (block copies and stretched
// copies that reached it).
uint64_t window_copy_count(Window* window);
// Writes the surface as an 8-bit RGB PNG; false (with the last error) when
// the file cannot be written.
bool save_window_png(Window* window, const char16_t* path);

// ---- device contexts ------------------------------------------------------------

// The window's context; release it with release_dc. Null for a null window.
Dc get_dc(Window* window);
int release_dc(Window* window, Dc dc);
// A memory context with no bitmap selected.
Dc create_compatible_dc(Dc dc);
bool delete_dc(Dc dc);

// ---- bitmaps -------------------------------------------------------------------

// A 16-bit bitmap; null for a size below 1 or beyond 16384 a side.
Bitmap* create_compatible_bitmap(Dc dc, int width, int height);
// A 16-bit DIB section (bi_rgb or bi_bitfields with the masks 0xF800, 0x07E0,
// 0x001F); *bits receives its zero-filled memory, which lives until the
// bitmap is deleted. Null (and *bits null) for any other format or size.
Bitmap* create_dib_section(Dc dc, const Bitmap_info* info, uint32_t usage, void** bits);
bool get_bitmap_desc(Bitmap* bitmap, Bitmap_desc* desc);
bool get_dib_section(Bitmap* bitmap, Dib_section* section);
// Selects the bitmap into a memory context; returns the one selected before.
Bitmap* select_bitmap(Dc dc, Bitmap* bitmap);
// Frees the bitmap and its memory; a context that has it selected loses it.
bool delete_bitmap(Bitmap* bitmap);

// ---- copies ----------------------------------------------------------------------

// Copies a w x h block from (sx, sy) of the source to (x, y) of the
// destination, both clipped to their surfaces. Only srccopy.
bool bit_blt(Dc destination, int x, int y, int w, int h, Dc source, int sx, int sy, uint32_t rop);
// Scales the (sx, sy, sw, sh) part of a 16-bit DIB onto (x, y, w, h) of the
// destination (nearest pixel, clipped to the destination); source rows count
// from the top. The number of destination rows written.
int stretch_dib_bits(Dc destination, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                     const void* bits, const Bitmap_info* info, uint32_t usage, uint32_t rop);

// ---- fonts ----------------------------------------------------------------------

// The Linux file of a font path in the system's form. A path that names an
// existing file is taken as it is; a font of the device's "\Windows" folder is
// looked up by name in /usr/share/fonts and /usr/share/wine/fonts, with DejaVu
// Sans when the name is not there. Empty when nothing is found.
std::string font_file(const char16_t* path);

}  // namespace wince

/*
 * Keeps 16-bit 5-6-5 pixel surfaces for windows, compatible bitmaps and DIB sections, and copies
 * between them through device contexts. A window context points at its window. A memory context
 * points at whichever bitmap select_bitmap last put in it, and that bitmap points back, so
 * deleting either side clears the other's link. bit_blt and stretch_dib_bits turn each context
 * into a Surface through Target, lock the windows involved with Window_locks, clip, write rows and
 * count copies that land in a window. save_window_png snapshots a window under its lock and
 * encodes it afterwards, and font_file maps a path to a font file on disk.
 */
#include "wince/wince_gdi.h"

#include "wince/wince_file.h"
#include "wince/wince_kernel.h"

#include <png.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace wince {

namespace {

// Largest side accepted; at this size the stride is at most 32768 bytes, which keeps dib_stride
// and the stride-times-height allocation well inside int and size_t arithmetic.
constexpr int max_side = 16384;
// Red sits in the top 5 bits, green in the middle 6 and blue in the low 5; save_window_png unpacks
// pixels with the same shifts.
constexpr uint32_t mask_red = 0xF800;
constexpr uint32_t mask_green = 0x07E0;
constexpr uint32_t mask_blue = 0x001F;

// Bytes per row are two per pixel, rounded up to a multiple of 4: width 3 gives 6 + 3 = 9, masked
// to 8, and width 4 gives 8.
int dib_stride(int width) { return (width * 2 + 3) & ~3; }

// Both sides must lie in 1..max_side.
bool size_ok(int width, int height) { return width >= 1 && height >= 1 && width <= max_side && height <= max_side; }

// 16-bit pixel rows, owned or borrowed.
struct Surface {
    int width = 0;
    int height = 0;
    int stride = 0;
    // When false, memory row 0 holds the bottom image row, as in a bottom-up DIB, and row() flips
    // the index.
    bool top_down = true;
    // Not owned: it points into an Owned_pixels block, or into caller memory in stretch_dib_bits.
    uint8_t* bits = nullptr;

    uint16_t* row(int y) const
    {
        // Bottom-up example: with height 10, y 0 reads memory row 9.
        const int memory_row = top_down ? y : height - 1 - y;
        return reinterpret_cast<uint16_t*>(bits + static_cast<size_t>(memory_row) * stride);
    }
};

// Owns the pixel block that a Surface borrows, so the Surface must not be used after this is
// destroyed or remade.
struct Owned_pixels {
    std::unique_ptr<uint8_t[]> memory;

    Surface make(int width, int height)
    {
        Surface s;
        s.width = width;
        s.height = height;
        s.stride = dib_stride(width);
        // The trailing () zero-fills the block, so new surfaces start black.
        memory.reset(new uint8_t[static_cast<size_t>(s.stride) * height]());
        s.bits = memory.get();
        return s;
    }
};

// Records the error and returns false, so callers can write return fail(code).
bool fail(uint32_t code)
{
    set_last_error(code);
    return false;
}

}  // namespace

// A drawable surface plus a count of copies written into it; surface is assigned once in
// create_window, and only its pixels change afterwards.
struct Window {
    Owned_pixels pixels;
    Surface surface;
    std::mutex lock;   // guards the surface's pixels and copies
    // Raised by bit_blt and stretch_dib_bits when they write into this window, and read under the
    // lock by window_copy_count.
    uint64_t copies = 0;
};

// Pixels behind a memory context; dib and header are set only by create_dib_section.
struct Bitmap {
    Owned_pixels pixels;
    Surface surface;
    bool dib = false;
    Bitmap_info_header header{};
    // The memory context this bitmap is selected into, kept in step with that context's bitmap
    // field by select_bitmap, delete_dc and delete_bitmap.
    Dc selected_in = nullptr;
};

// get_dc sets only window and select_bitmap refuses window contexts, so a context has a window or
// at most one bitmap, never both.
struct Device_context {
    Window* window = nullptr;   // a window context
    Bitmap* bitmap = nullptr;   // a memory context's selection
};

namespace {

// The surface a context draws into, with the window lock taken when it is a
// window's; an invalid target for a memory context without a bitmap.
class Target {
public:
    // Copies the Surface description by value; the copy's bits still point into the window's or
    // bitmap's memory.
    explicit Target(Dc dc)
    {
        if (!dc)
            return;
        if (dc->window) {
            window_ = dc->window;
            surface_ = window_->surface;
        } else if (dc->bitmap) {
            surface_ = dc->bitmap->surface;
        }
    }
    // A null dc, or a memory context with nothing selected, leaves bits null.
    bool valid() const { return surface_.bits != nullptr; }
    const Surface& surface() const { return surface_; }
    Window* window() const { return window_; }

private:
    Window* window_ = nullptr;
    Surface surface_;
};

// Locks the windows among two targets, each once.
class Window_locks {
public:
    // std::lock takes both mutexes without deadlock even when another thread locks the same pair
    // in the opposite order; adopt_lock hands them to unique_locks that release them on
    // destruction.
    Window_locks(Window* a, Window* b)
    {
        if (a && b && a != b) {
            std::lock(a->lock, b->lock);
            first_ = std::unique_lock<std::mutex>(a->lock, std::adopt_lock);
            second_ = std::unique_lock<std::mutex>(b->lock, std::adopt_lock);
        } else if (a || b) {
            // A single window, or the same window on both sides, is locked once, because locking a
            // std::mutex twice in one thread is undefined.
            first_ = std::unique_lock<std::mutex>((a ? a : b)->lock);
        }
    }

private:
    std::unique_lock<std::mutex> first_;
    std::unique_lock<std::mutex> second_;
};

// Shrinks a copy of w x h from (sx, sy) to (x, y) to what lies inside both
// surfaces; false when nothing remains.
bool clip_copy(const Surface& dst, const Surface& src, int& x, int& y, int& w, int& h, int& sx, int& sy)
{
    // A negative destination start moves the source start forward by the same amount and shortens
    // the copy: x = -2, w = 10, sx = 0 becomes x = 0, w = 8, sx = 2.
    if (x < 0) { sx -= x; w += x; x = 0; }
    if (y < 0) { sy -= y; h += y; y = 0; }
    // A negative source start shifts the destination the same way.
    if (sx < 0) { x -= sx; w += sx; sx = 0; }
    if (sy < 0) { y -= sy; h += sy; sy = 0; }
    // The copy is then cut to the room left in both surfaces; a width or height of zero or less
    // means there is nothing to copy.
    w = std::min({w, dst.width - x, src.width - sx});
    h = std::min({h, dst.height - y, src.height - sy});
    return w > 0 && h > 0;
}

// Accepts 16 bits per pixel, a nonzero height (negative meaning top-down) and sides in range; with
// bitfields the masks must be exactly 5-6-5, and otherwise only plain RGB passes.
bool dib_format_ok(const Bitmap_info_header& h, const uint32_t* masks)
{
    if (h.bit_count != 16 || h.height == 0 || !size_ok(h.width, h.height < 0 ? -h.height : h.height))
        return false;
    if (h.compression == bi_bitfields)
        return masks[0] == mask_red && masks[1] == mask_green && masks[2] == mask_blue;
    return h.compression == bi_rgb;
}

// Scales a 5- or 6-bit channel to 8 bits by repeating its top bits in the low ones, so full scale
// becomes 255: 31 at 5 bits gives 248 | 7 = 255, and 63 at 6 bits gives 252 | 3 = 255.
uint8_t widen(uint32_t value, int bits) { return uint8_t((value << (8 - bits)) | (value >> (2 * bits - 8))); }

// stat follows symbolic links, so a link to a regular file counts.
bool is_regular_file(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Case-insensitive comparison through tolower on unsigned chars, which avoids undefined behaviour
// for bytes above 127.
bool same_name(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The first file of that name (ignoring case) under the system font folders.
std::string find_system_font(const std::string& name)
{
    namespace fs = std::filesystem;
    for (const char* root : {"/usr/share/fonts", "/usr/share/wine/fonts"}) {
        std::error_code ec;
        // The error_code overloads keep a missing folder or an unreadable entry from throwing; an
        // error ends the walk of that root, and the search moves on to the next root.
        for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            if (same_name(it->path().filename().string(), name) && is_regular_file(it->path().string()))
                return it->path().string();
        }
    }
    return std::string();
}

}  // namespace

// ---- windows ----------------------------------------------------------------

Window* create_window(int width, int height)
{
    // Sides outside 1..max_side set the last error to EINVAL and return null.
    if (!size_ok(width, height)) {
        fail(EINVAL);
        return nullptr;
    }
    auto* window = new Window;
    window->surface = window->pixels.make(width, height);
    return window;
}

void destroy_window(Window* window) { delete window; }

int window_width(const Window* window) { return window ? window->surface.width : 0; }

int window_height(const Window* window) { return window ? window->surface.height : 0; }

// A null window and out-of-range coordinates both read as 0, the same value as a black pixel.
uint16_t window_pixel(Window* window, int x, int y)
{
    if (!window)
        return 0;
    std::lock_guard<std::mutex> guard(window->lock);
    const Surface& s = window->surface;
    if (x < 0 || y < 0 || x >= s.width || y >= s.height)
        return 0;
    return s.row(y)[x];
}

uint64_t window_copy_count(Window* window)
{
    if (!window)
        return 0;
    std::lock_guard<std::mutex> guard(window->lock);
    return window->copies;
}

// Converts to 8-bit RGB while holding the lock, so the snapshot is consistent, then encodes with
// libpng's simplified API after releasing it, so drawing is not held up by file output.
bool save_window_png(Window* window, const char16_t* path)
{
    std::string file;
    if (!window || !path || !to_posix_path(path, file))
        return fail(EINVAL);
    std::vector<uint8_t> rgb;
    int width, height;
    {
        std::lock_guard<std::mutex> guard(window->lock);
        const Surface& s = window->surface;
        width = s.width;
        height = s.height;
        rgb.resize(static_cast<size_t>(width) * height * 3);
        uint8_t* out = rgb.data();
        for (int y = 0; y < height; ++y) {
            const uint16_t* row = s.row(y);
            for (int x = 0; x < width; ++x) {
                const uint32_t p = row[x];
                *out++ = widen(p >> 11, 5);
                *out++ = widen((p >> 5) & 0x3F, 6);
                *out++ = widen(p & 0x1F, 5);
            }
        }
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    // The row stride is width * 3 bytes, matching the packed buffer; a nonzero return means the
    // file was written.
    const bool written = png_image_write_to_file(&image, file.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
    png_image_free(&image);
    // On failure, sets EIO and returns false.
    return written || fail(EIO);
}

// ---- device contexts ------------------------------------------------------------

Dc get_dc(Window* window)
{
    if (!window)
        return nullptr;
    auto* dc = new Device_context;
    dc->window = window;
    return dc;
}

// Only the window that owns dc can release it; a mismatch returns 0 and leaves dc alive.
int release_dc(Window* window, Dc dc)
{
    if (!dc || dc->window != window)
        return 0;
    delete dc;
    return 1;
}

// The argument is ignored; the new memory context has no bitmap, so drawing through it fails until
// one is selected.
Dc create_compatible_dc(Dc) { return new Device_context; }

bool delete_dc(Dc dc)
{
    // Window contexts are refused here and must go through release_dc.
    if (!dc || dc->window)
        return fail(EINVAL);
    // Clears the back link so the bitmap can later be selected or deleted without touching this
    // freed context.
    if (dc->bitmap)
        dc->bitmap->selected_in = nullptr;
    delete dc;
    return true;
}

// ---- bitmaps -------------------------------------------------------------------

Bitmap* create_compatible_bitmap(Dc, int width, int height)
{
    if (!size_ok(width, height)) {
        fail(EINVAL);
        return nullptr;
    }
    auto* bitmap = new Bitmap;
    bitmap->surface = bitmap->pixels.make(width, height);
    return bitmap;
}

// Sets *bits to null first, so the caller sees null on any failure; on success it points at the
// zeroed pixels that the bitmap owns.
Bitmap* create_dib_section(Dc, const Bitmap_info* info, uint32_t usage, void** bits)
{
    if (bits)
        *bits = nullptr;
    if (!info || usage != dib_rgb_colors || !dib_format_ok(info->header, info->colors)) {
        fail(EINVAL);
        return nullptr;
    }
    const int height = info->header.height < 0 ? -info->header.height : info->header.height;
    auto* bitmap = new Bitmap;
    bitmap->dib = true;
    bitmap->header = info->header;
    bitmap->surface = bitmap->pixels.make(info->header.width, height);
    // A negative header height means the rows are stored top-down.
    bitmap->surface.top_down = info->header.height < 0;
    if (bits)
        *bits = bitmap->surface.bits;
    return bitmap;
}

bool get_bitmap_desc(Bitmap* bitmap, Bitmap_desc* desc)
{
    if (!bitmap || !desc)
        return fail(EINVAL);
    // The pixel pointer is exposed only for DIB sections; compatible bitmaps report null bits.
    const Surface& s = bitmap->surface;
    *desc = Bitmap_desc{0, s.width, s.height, s.stride, 1, 16, bitmap->dib ? s.bits : nullptr};
    return true;
}

bool get_dib_section(Bitmap* bitmap, Dib_section* section)
{
    if (!bitmap || !section || !bitmap->dib)
        return fail(EINVAL);
    // Zeroes every field that the steps below do not set.
    std::memset(section, 0, sizeof *section);
    get_bitmap_desc(bitmap, &section->bitmap);
    section->header = bitmap->header;
    section->bitfields[0] = mask_red;
    section->bitfields[1] = mask_green;
    section->bitfields[2] = mask_blue;
    return true;
}

Bitmap* select_bitmap(Dc dc, Bitmap* bitmap)
{
    // Window contexts cannot hold a bitmap and get null back; otherwise the previous selection is
    // returned, already unlinked from dc.
    if (!dc || dc->window)
        return nullptr;
    Bitmap* previous = dc->bitmap;
    if (previous)
        previous->selected_in = nullptr;
    if (bitmap) {
        // A bitmap lives in at most one context, so selecting it here takes it out of the other
        // one, which is left with nothing selected.
        if (bitmap->selected_in && bitmap->selected_in != dc)
            bitmap->selected_in->bitmap = nullptr;
        bitmap->selected_in = dc;
    }
    dc->bitmap = bitmap;
    return previous;
}

bool delete_bitmap(Bitmap* bitmap)
{
    if (!bitmap)
        return fail(EINVAL);
    // Unlinks from its context first, so later drawing through that context finds no bitmap and
    // fails with EINVAL.
    if (bitmap->selected_in)
        bitmap->selected_in->bitmap = nullptr;
    delete bitmap;
    return true;
}

// ---- copies ----------------------------------------------------------------------

bool bit_blt(Dc destination, int x, int y, int w, int h, Dc source, int sx, int sy, uint32_t rop)
{
    const Target dst(destination);
    const Target src(source);
    // Only srccopy is supported.
    if (!dst.valid() || !src.valid() || rop != srccopy)
        return fail(EINVAL);
    // The locks are held from clipping through the row copies and the counter update.
    Window_locks locks(dst.window(), src.window());
    // A copy clipped to nothing still succeeds.
    if (!clip_copy(dst.surface(), src.surface(), x, y, w, h, sx, sy))
        return true;
    // memmove rather than memcpy, because source and destination can be the same surface with
    // overlapping rows.
    for (int row = 0; row < h; ++row)
        std::memmove(dst.surface().row(y + row) + x, src.surface().row(sy + row) + sx, static_cast<size_t>(w) * 2);
    // Only copies into a window are counted.
    if (dst.window())
        ++dst.window()->copies;
    return true;
}

// Nearest-neighbour scaling of the caller's DIB pixels onto the destination: column i reads source
// column sx + i * sw / w, and row j reads sy + j * sh / h. Returns the number of destination rows
// written.
int stretch_dib_bits(Dc destination, int x, int y, int w, int h, int sx, int sy, int sw, int sh,
                     const void* bits, const Bitmap_info* info, uint32_t usage, uint32_t rop)
{
    const Target dst(destination);
    if (!dst.valid() || !bits || !info || usage != dib_rgb_colors || rop != srccopy ||
        !dib_format_ok(info->header, info->colors)) {
        fail(EINVAL);
        return 0;
    }
    // Non-positive sizes draw nothing and return 0, leaving the last error untouched, unlike bad
    // arguments.
    if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0)
        return 0;
    Surface src;
    src.width = info->header.width;
    src.height = info->header.height < 0 ? -info->header.height : info->header.height;
    src.stride = dib_stride(src.width);
    src.top_down = info->header.height < 0;
    // Wraps the caller's buffer without copying it, and only reads from it.
    src.bits = const_cast<uint8_t*>(static_cast<const uint8_t*>(bits));

    // Only the destination can be a window; the source is caller memory.
    Window_locks locks(dst.window(), nullptr);
    const Surface& d = dst.surface();
    // Limits j and i to rows and columns that fall inside d before they are mapped to the source.
    const int row_begin = std::max(0, -y), row_end = std::min(h, d.height - y);
    const int col_begin = std::max(0, -x), col_end = std::min(w, d.width - x);
    int rows = 0;
    for (int j = row_begin; j < row_end; ++j) {
        // The 64-bit product avoids int overflow; h = 4, sh = 2, sy = 0 maps j = 0..3 to source
        // rows 0, 0, 1, 1.
        const int64_t source_row = sy + int64_t(j) * sh / h;
        // Rows that map outside the source are skipped and not counted; columns that map outside
        // leave the destination pixel unchanged.
        if (source_row < 0 || source_row >= src.height)
            continue;
        const uint16_t* in = src.row(int(source_row));
        uint16_t* out = d.row(y + j);
        for (int i = col_begin; i < col_end; ++i) {
            const int64_t source_col = sx + int64_t(i) * sw / w;
            if (source_col >= 0 && source_col < src.width)
                out[x + i] = in[source_col];
        }
        ++rows;
    }
    if (dst.window() && rows > 0)
        ++dst.window()->copies;
    return rows;
}

// ---- fonts ----------------------------------------------------------------------

std::string font_file(const char16_t* path)
{
    // Returns the converted path when it names an existing regular file. Otherwise, and only for a
    // file directly under /Windows in any case, it looks up the same file name in the system font
    // folders and falls back to DejaVuSans.ttf. Any other miss returns empty.
    std::string posix;
    if (!path || !to_posix_path(path, posix))
        return std::string();
    if (is_regular_file(posix))
        return posix;
    const size_t slash = posix.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : posix.substr(0, slash);
    // With no slash the folder is empty and fails this test, so slash + 1 below is never computed
    // from npos.
    if (!same_name(folder, "/Windows"))
        return std::string();
    std::string found = find_system_font(posix.substr(slash + 1));
    return found.empty() ? find_system_font("DejaVuSans.ttf") : found;
}

}  // namespace wince

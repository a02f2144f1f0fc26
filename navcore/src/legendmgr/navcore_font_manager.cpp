// The engine's font manager: FreeType caches, fonts by name, advances, growth
// units and the bitmap glyph cache.

#include "navcore_font_manager.h"

#include <algorithm>
#include <cctype>

#include "navcore_env.h"
#include "navcore_log.h"
#include "navcore_scoped_perf_timer.h"
#include "navcore_stopwatch.h"
#include "navcore_tools.h"

// Every checked FreeType call goes through ft_ok, so it is counted and a failure is logged before
// the engine assertion fires with the given text.
#define FT_CHECK(call, text) navcore_assert(ft_ok(call), text, __FILE__, __LINE__)

namespace navcore {

namespace {

// Used for an empty requested name and as the fallback when the system lookup hands back a
// different face.
const char* const default_font = "tahoma.ttf";

// Outlines always: faces such as Tahoma carry bitmaps for small sizes, which
// could be neither turned nor grown.
constexpr FT_Int32 glyph_load_flags = FT_LOAD_NO_BITMAP;

// Hash input for a font pointer: the address plus an eighth of itself, so the usually zero low
// bits still change the value. For example, 0x1000 gives 0x1200.
std::size_t pointer_value(const void* p) {
    const auto v = reinterpret_cast<std::uintptr_t>(p);
    return static_cast<std::size_t>(v + v / 8);
}

// Byte-wise, case-insensitive comparison. Strings of different length never match.
bool same_name_nocase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The host file is the face of that very name (the system lookup hands
// DejaVu Sans for any missing "\windows\" face).
bool names_the_face(const std::string& host, const std::string& path) {
    // When there is no '/', npos + 1 wraps to 0, so the whole host string is compared.
    const std::size_t slash = host.rfind('/');
    return !host.empty() && same_name_nocase(host.substr(slash + 1), path_file_name(path));
}

}  // namespace

// Mixes v into h in place. Order matters, so the hashes below must combine fields in one fixed
// order.
void hash_combine(std::size_t& h, std::size_t v) { h ^= v + 0x9e3779b9 + (h << 6) + (h >> 2); }

// The face record keeps the requested path, the file FreeType really opens and the face index. The
// image type uses width 0 with FreeType's cache, which means the same as the height set per
// lookup.
Font_face::Font_face(const std::string& path, const std::string& host_file, int face_index) {
    face_rec.path = path;
    face_rec.host_file = host_file;
    face_rec.face_index = face_index;
    image_type_rec.face_id = face_id();
    image_type_rec.width = 0;
    image_type_rec.flags = glyph_load_flags;
}

// Identity of a cached bitmap: every field the hash uses, leaving out last_use and the glyph
// pointer. Two lookups of the same glyph under different effects stay apart.
bool Bitmap_glyph::operator==(const Bitmap_glyph& o) const {
    return font == o.font && code_point == o.code_point && pixel_size == o.pixel_size &&
           angle_bucket == o.angle_bucket && italic == o.italic && bold == o.bold && halo == o.halo &&
           offset_x == o.offset_x && offset_y == o.offset_y;
}

// Cache weight: one byte per bitmap pixel plus 40 for the entry itself, so a 10 by 12 bitmap
// weighs 160.
std::uint32_t Bitmap_glyph::weight() const {
    const FT_Bitmap& bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph)->bitmap;
    return bitmap.rows * bitmap.width + 40;
}

// Hashes exactly the fields operator== compares, so equal keys always hash alike.
std::size_t Font_manager::Glyph_hash::operator()(const Bitmap_glyph& g) const {
    std::size_t h = 0;
    hash_combine(h, pointer_value(g.font));
    hash_combine(h, g.code_point);
    hash_combine(h, g.pixel_size);
    hash_combine(h, static_cast<std::size_t>(g.angle_bucket));
    hash_combine(h, static_cast<std::size_t>(g.offset_x));
    hash_combine(h, static_cast<std::size_t>(g.offset_y));
    hash_combine(h, g.italic);
    hash_combine(h, g.bold);
    hash_combine(h, g.halo);
    return h;
}

// Case-sensitive, unlike the face check in names_the_face. Each char is sign-extended before
// mixing, so bytes above 0x7F hash as large values.
std::size_t Font_manager::Font_key_hash::operator()(const Font_key& k) const {
    std::size_t name = 0;
    for (char c : k.name)
        hash_combine(name, static_cast<std::size_t>(static_cast<signed char>(c)));
    std::size_t h = 0;
    hash_combine(h, name);
    hash_combine(h, static_cast<std::size_t>(k.face_index));
    return h;
}

// Shared by the advance cache and the growth unit cache; the growth unit cache always passes code
// point 0.
std::size_t Font_manager::Size_key_hash::operator()(const Size_key& k) const {
    std::size_t h = 0;
    hash_combine(h, pointer_value(k.font));
    hash_combine(h, k.pixel_size);
    hash_combine(h, k.code_point);
    return h;
}

// The recursive mutex lets the locked methods call one another, as get_advance does through
// lookup_face. The bitmap byte budget comes from the environment.
Font_manager::Font_manager() : weight_limit_(get_navcore_env().font_cache_bytes) {
    FT_CHECK(FT_Init_FreeType(&library_), "FT_OK(err)");
    FT_CHECK(FTC_Manager_New(library_, ftc_max_faces, ftc_max_sizes, ftc_max_bytes, &face_requester, nullptr,
                             &manager_),
             "FT_OK(FTC_Manager_New(library, ftc_max_faces, ftc_max_sizes, ftc_max_bytes, &face_requester, 0, "
             "&manager))");
    FT_CHECK(FTC_ImageCache_New(manager_, &img_cache_), "FT_OK(FTC_ImageCache_New(manager, &img_cache))");
    FT_CHECK(FTC_CMapCache_New(manager_, &cmap_cache_), "FT_OK(FTC_CMapCache_New(manager, &cmap_cache))");
}

// Bitmap glyphs are released first, while the FreeType library they belong to is still alive.
Font_manager::~Font_manager() {
    clear_bitmap_glyph_cache();
    FTC_Manager_Done(manager_);
    FT_Done_FreeType(library_);
}

bool Font_manager::ft_ok(FT_Error error) {
    ++freetype_calls_;
    if (error == 0)
        return true;
    se_log_warn("FT_OK(): failed with code 0x%x", static_cast<unsigned>(error));
    return false;
}

// FreeType cache callback. face_id points at the font's Face_rec. A face without a Unicode charmap
// is closed and reported as a failure. On success the charmap index is stored for
// get_glyph_index's cmap lookups.
FT_Error Font_manager::face_requester(FTC_FaceID face_id, FT_Library library, FT_Pointer, FT_Face* face) {
    auto& rec = *static_cast<Font_face::Face_rec*>(face_id);
    FT_Error error = FT_New_Face(library, rec.host_file.c_str(), rec.face_index, face);
    if (error == 0) {
        error = FT_Select_Charmap(*face, FT_ENCODING_UNICODE);
        if (error != 0)
            FT_Done_Face(*face);
    }
    if (error != 0) {
        se_log_warn("FT_OK(): failed with code 0x%x", static_cast<unsigned>(error));
        return error;
    }
    rec.charmap_index = FT_Get_Charmap_Index((*face)->charmap);
    rec.charmap_valid = true;
    return 0;
}

// Fonts are shared by name and face index. When the fallback is taken, the entry is still stored
// under the requested name, so later calls return the default face at once.
shared_ptr<Font_face> Font_manager::get_font(const std::string& name, int face_index) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Font_key key{name.empty() ? default_font : name, face_index};
    const auto found = fonts_.find(key);
    if (found != fonts_.end())
        return found->second;
    std::string path = find_font_file(key.name);
    std::string host = host_font_file(path);
    if (!names_the_face(host, path)) {
        path = find_font_file(default_font);
        host = host_font_file(path);
    }
    shared_ptr<Font_face> font(new Font_face(path, host, face_index));
    fonts_.emplace(std::move(key), font);
    return font;
}

// A name holding a backslash is taken as a path. Otherwise the application's fonts folder is
// tried, then "\windows\<name>" is returned without checking that it exists.
std::string Font_manager::find_font_file(const std::string& name) const {
    if (name.find('\\') != std::string::npos)
        return name;
    std::string local = get_app_dir();
    if (local.empty() || local.back() != '\\')
        local += '\\';
    local += "fonts\\" + name;
    if (path_is_file(local))
        return local;
    return "\\windows\\" + name;
}

FT_Face Font_manager::lookup_face(Font_face& font) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    FT_Face face = nullptr;
    FT_CHECK(FTC_Manager_LookupFace(manager_, font.face_id(), &face),
             "FT_OK(FTC_Manager_LookupFace(manager, (FTC_FaceID)&font.face_rec, &face))");
    return face;
}

// The charmap index is only known once face_requester has run, so the face is looked up first.
FT_UInt Font_manager::get_glyph_index(Font_face& font, std::uint32_t code_point) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!font.face_rec.charmap_valid)
        lookup_face(font);
    count_freetype_call();
    return FTC_CMapCache_Lookup(cmap_cache_, font.face_id(), font.face_rec.charmap_index, code_point);
}

// The shared image type record takes the requested height under the lock. The glyph is held by the
// image cache, which may flush it on a later lookup.
FT_Glyph Font_manager::get_glyph_image(Font_face& font, FT_UInt glyph_index, std::uint32_t pixel_size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    font.image_type_rec.height = pixel_size;
    FT_Glyph glyph = nullptr;
    FT_CHECK(FTC_ImageCache_Lookup(img_cache_, &font.image_type_rec, glyph_index, &glyph, nullptr),
             "FT_OK(FTC_ImageCache_Lookup(img_cache, &font.image_type_rec, glyph_index, &glyph, 0))");
    return glyph;
}

// Points face->size at the cache's size object for this pixel height, so the next FT_Load_Glyph on
// this face uses it.
void Font_manager::set_scaled_size(Font_face& font, FT_Face face, std::uint32_t pixel_size) {
    FTC_ScalerRec scaler{};
    scaler.face_id = font.face_id();
    scaler.width = 0;
    scaler.height = pixel_size;
    scaler.pixel = 1;
    FT_CHECK(FTC_Manager_LookupSize(manager_, &scaler, &face->size),
             "FT_OK(FTC_Manager_LookupSize(manager, &scaler, &face->size))");
}

// Cached per font, pixel size and code point. The result is horiAdvance of the scaled glyph in
// 26.6 pixel units, since the size is set first.
std::int32_t Font_manager::get_advance(Font_face& font, std::uint32_t pixel_size, std::uint32_t code_point) {
    NAVCORE_CHECK_PTR(this);
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Size_key key{&font, pixel_size, code_point};
    const auto found = advances_.find(key);
    if (found != advances_.end())
        return found->second;
    FT_Face face = lookup_face(font);
    const FT_UInt glyph_index = get_glyph_index(font, code_point);
    set_scaled_size(font, face, pixel_size);
    FT_CHECK(FT_Load_Glyph(face, glyph_index, glyph_load_flags),
             "FT_OK(FT_Load_Glyph(face, glyph_index, FT_LOAD_DEFAULT))");
    const auto advance = static_cast<std::int32_t>(face->glyph->metrics.horiAdvance);
    advances_.emplace(key, advance);
    return advance;
}

// One growth unit is a sixtieth of the em, scaled to pixels in 26.6 units. For example, 2048 units
// per em gives 34, and at 20 px (y_scale 40960) FT_MulFix yields 21, about a third of a pixel.
std::int32_t Font_manager::get_embolden_unit(Font_face& font, std::uint32_t pixel_size) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const Size_key key{&font, pixel_size, 0};
    const auto found = units_.find(key);
    if (found != units_.end())
        return found->second;
    FT_Face face = lookup_face(font);
    set_scaled_size(font, face, pixel_size);
    count_freetype_call();
    const auto unit = static_cast<std::int32_t>(FT_MulFix(face->units_per_EM / 60, face->size->metrics.y_scale));
    units_.emplace(key, unit);
    return unit;
}

// On a hit the stored entry, with its glyph, is copied into the caller's key and its use time
// refreshed for eviction.
bool Font_manager::find_bitmap_glyph(Bitmap_glyph& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto found = bitmap_glyphs_.find(key);
    if (found == bitmap_glyphs_.end()) {
        ++misses_;
        return false;
    }
    found->last_use = get_tick_count();
    NAVCORE_ASSERT(key == *found);
    key = *found;
    ++hits_;
    return true;
}

// The size check runs before the insert, so the cache can go over its limit by the glyphs added
// since the last check. A duplicate key only refreshes its use time and adds no weight.
bool Font_manager::add_bitmap_glyph(const Bitmap_glyph& key) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    check_bitmap_glyph_cache_weight();
    const auto inserted = bitmap_glyphs_.insert(key);
    inserted.first->last_use = get_tick_count();
    if (inserted.second)
        bitmap_glyph_cache_weight_ += inserted.first->weight();
    return inserted.second;
}

// Once over the limit, the cache shrinks to two thirds of it. A limit of 3,000,000 shrinks to
// 2,000,000.
void Font_manager::check_bitmap_glyph_cache_weight() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (weight_limit_ < bitmap_glyph_cache_weight_)
        shrink_bitmap_glyph_cache(weight_limit_ * 2 / 3);
}

// Entries are evicted oldest use first until the weight is at or under the target. Erasing one
// node leaves the pointers to the others valid. The logged freed bytes are taken before the new
// weight is stored.
void Font_manager::shrink_bitmap_glyph_cache(std::uint32_t target) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    Scoped_perf_timer timer("shrink_bitmap_glyph_cache()", 0);
    se_log_info("shrink_bitmap_glyph_cache(%d): bitmap_glyph_cache_weight %d (max %d)", static_cast<int>(target),
                static_cast<int>(bitmap_glyph_cache_weight_), static_cast<int>(weight_limit_));
    for (const Bitmap_glyph& node : bitmap_glyphs_)
        eviction_.push_back(&node);
    std::sort(eviction_.begin(), eviction_.end(),
              [](const Bitmap_glyph* a, const Bitmap_glyph* b) { return a->last_use < b->last_use; });
    std::uint32_t weight = bitmap_glyph_cache_weight_;
    int removed = 0;
    for (const Bitmap_glyph* node : eviction_) {
        if (target >= weight)
            break;
        weight -= node->weight();
        FT_Done_Glyph(node->glyph);
        bitmap_glyphs_.erase(*node);
        ++removed;
    }
    se_log_info("shrink_bitmap_glyph_cache(): %d nodes removed, %d bytes freed", removed,
                static_cast<int>(bitmap_glyph_cache_weight_ - weight));
    log_stats();
    bitmap_glyph_cache_weight_ = weight;
    eviction_.clear();
}

void Font_manager::clear_bitmap_glyph_cache() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (const Bitmap_glyph& node : bitmap_glyphs_)
        FT_Done_Glyph(node.glyph);
    bitmap_glyphs_.clear();
    bitmap_glyph_cache_weight_ = 0;
}

// Cached bitmaps were drawn with the old strengths, so any change empties the cache.
void Font_manager::set_effect_strengths(int bold, int halo) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (bold != bold_strength_ || halo != halo_strength_)
        clear_bitmap_glyph_cache();
    bold_strength_ = bold;
    halo_strength_ = halo;
}

void Font_manager::log_stats() {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const float kb = static_cast<float>(bitmap_glyph_cache_weight_) / 1024.0f;
    const float rate = static_cast<float>(hits_) / static_cast<float>(hits_ + misses_);
    se_log_info("Font_manager::log_stats(): bitmap cache: weight %.2f kB, %.4f hit rate", double(kb),
                double(rate));
}

}  // namespace navcore

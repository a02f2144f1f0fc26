#pragma once
// The map renderer's fonts and glyphs: FreeType's cache subsystem (faces,
// sizes, charmaps, outline images) plus three caches of our own: fonts by
// file name, advances and growth units by face and size, and finished glyph
// bitmaps under a byte budget with least-recently-used eviction.
//
// One lock guards the whole manager, so the render thread and another thread
// may use it at once; a caller that keeps a cached glyph while it draws holds
// mutex() for that time.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_GLYPH_H

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "navcore_shared_ptr.h"

namespace navcore {

// A font file and face index. The address of face_rec is FreeType's face id,
// so the cache manager can close and reopen the face at any time.
class Font_face {
public:
    struct Face_rec {
        std::string path;       // system form
        std::string host_file;  // the Linux file it names, found once
        int face_index = 0;
        int charmap_index = 0;
        bool charmap_valid = false;
    };

    Font_face(const std::string& path, const std::string& host_file, int face_index);
    Font_face(const Font_face&) = delete;
    Font_face& operator=(const Font_face&) = delete;

    FTC_FaceID face_id() { return &face_rec; }

    Face_rec face_rec;
    FTC_ImageTypeRec image_type_rec{};
};

// Key and node of the bitmap glyph cache. The glyph belongs to the cache once
// the node is stored.
struct Bitmap_glyph {
    const Font_face* font = nullptr;
    std::uint32_t code_point = 0;
    std::uint32_t pixel_size = 0;
    std::int32_t angle_bucket = 0;
    std::uint8_t italic = 0;
    std::uint8_t bold = 0;
    std::uint8_t halo = 0;
    std::int32_t offset_x = 0;  // quarter pixels
    std::int32_t offset_y = 0;
    FT_Glyph glyph = nullptr;
    mutable std::uint32_t last_use = 0;  // tick count

    bool operator==(const Bitmap_glyph& other) const;
    // Bitmap rows x width + 40 bytes.
    std::uint32_t weight() const;
};

// h ^= v + 0x9e3779b9 + (h << 6) + (h >> 2)
void hash_combine(std::size_t& h, std::size_t v);

class Font_manager {
public:
    static constexpr int ftc_max_faces = 4;
    static constexpr int ftc_max_sizes = 16;
    static constexpr FT_ULong ftc_max_bytes = 0x80000;

    // The bitmap budget comes from the engine environment.
    Font_manager();
    ~Font_manager();
    Font_manager(const Font_manager&) = delete;
    Font_manager& operator=(const Font_manager&) = delete;

    std::recursive_mutex& mutex() { return mutex_; }

    // "" is "tahoma.ttf"; a name that is not found falls back to "tahoma.ttf".
    shared_ptr<Font_face> get_font(const std::string& name, int face_index = 0);
    // A name with a backslash as it is, else "<app>\fonts\<name>" when that
    // exists, else "\windows\<name>".
    std::string find_font_file(const std::string& name) const;

    FT_Face lookup_face(Font_face& font);
    // 0 when the face has no glyph for the code point.
    FT_UInt get_glyph_index(Font_face& font, std::uint32_t code_point);
    // Owned by FreeType's image cache: copy it at once.
    FT_Glyph get_glyph_image(Font_face& font, FT_UInt glyph_index, std::uint32_t pixel_size);
    // Horizontal advance in 26.6.
    std::int32_t get_advance(Font_face& font, std::uint32_t pixel_size, std::uint32_t code_point);
    // The base growth of bold and halo glyphs in 26.6.
    std::int32_t get_embolden_unit(Font_face& font, std::uint32_t pixel_size);

    // On a hit the key gets the cached glyph.
    bool find_bitmap_glyph(Bitmap_glyph& key);
    // False when an equal node is there already; the caller keeps its glyph.
    bool add_bitmap_glyph(const Bitmap_glyph& key);
    void check_bitmap_glyph_cache_weight();
    void shrink_bitmap_glyph_cache(std::uint32_t target);
    void clear_bitmap_glyph_cache();

    // Percentages of the growth unit; a change empties the bitmap cache.
    void set_effect_strengths(int bold, int halo);
    int bold_strength() const { return bold_strength_; }
    int halo_strength() const { return halo_strength_; }

    void log_stats();
    std::uint32_t bitmap_glyph_cache_weight() const { return bitmap_glyph_cache_weight_; }
    std::uint32_t bitmap_glyph_count() const { return static_cast<std::uint32_t>(bitmap_glyphs_.size()); }
    std::uint32_t weight_limit() const { return weight_limit_; }
    void set_weight_limit(std::uint32_t bytes) { weight_limit_ = bytes; }

    // True for 0; logs "FT_OK(): failed with code 0x%x" otherwise. Every
    // FreeType call of the manager and the text drawing is counted here.
    bool ft_ok(FT_Error error);
    void count_freetype_call() { ++freetype_calls_; }
    std::uint64_t freetype_calls() const { return freetype_calls_; }

    const FT_Render_Mode render_mode = FT_RENDER_MODE_NORMAL;

private:
    struct Glyph_hash {
        std::size_t operator()(const Bitmap_glyph& g) const;
    };
    struct Font_key {
        std::string name;
        int face_index;
        bool operator==(const Font_key& other) const {
            return face_index == other.face_index && name == other.name;
        }
    };
    struct Font_key_hash {
        std::size_t operator()(const Font_key& k) const;
    };
    struct Size_key {
        const Font_face* font;
        std::uint32_t pixel_size;
        std::uint32_t code_point;
        bool operator==(const Size_key& other) const {
            return font == other.font && pixel_size == other.pixel_size && code_point == other.code_point;
        }
    };
    struct Size_key_hash {
        std::size_t operator()(const Size_key& k) const;
    };

    static FT_Error face_requester(FTC_FaceID face_id, FT_Library library, FT_Pointer data, FT_Face* face);
    void set_scaled_size(Font_face& font, FT_Face face, std::uint32_t pixel_size);

    std::recursive_mutex mutex_;
    FT_Library library_ = nullptr;
    FTC_Manager manager_ = nullptr;
    FTC_ImageCache img_cache_ = nullptr;
    FTC_CMapCache cmap_cache_ = nullptr;
    std::unordered_set<Bitmap_glyph, Glyph_hash> bitmap_glyphs_;
    std::uint32_t bitmap_glyph_cache_weight_ = 0;
    std::uint32_t weight_limit_;
    std::uint32_t hits_ = 0;
    std::uint32_t misses_ = 0;
    std::vector<const Bitmap_glyph*> eviction_;
    std::unordered_map<Size_key, std::int32_t, Size_key_hash> advances_;
    std::unordered_map<Size_key, std::int32_t, Size_key_hash> units_;
    std::unordered_map<Font_key, shared_ptr<Font_face>, Font_key_hash> fonts_;
    int bold_strength_ = 100;
    int halo_strength_ = 600;
    std::uint64_t freetype_calls_ = 0;
};

}  // namespace navcore

#pragma once
// CFontManager: the screen font's glyphs as cached coverage bitmaps.
//
// Each face is opened once with FreeType at a nominal size of 100 pixels;
// every glyph outline is scaled from it to the requested pixel size and
// rendered with AGG into the glyph store. A glyph, once made, stays until
// exit, keyed by font file, pixel size and character. No font-wide metrics,
// no kerning: callers place text from each glyph's rectangle and advance.
//
// State: the current face and pixel size are those of the last setFont by
// any thread (the screen font is process-wide); getGlyph answers from them.
// Invariants: glyph records and their bitmaps never move or change once
// made, so a pointer from getGlyph stays valid until exit; the store grows
// by whole chunks and never copies a bitmap.
// Lock: m_lock guards every field. setFont and getGlyph each take it; a text
// operation that must see one font from its selection to its last glyph
// holds a CTextLock across them.

#include "NSCriticalSection.h"
#include "NSString.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

struct FT_LibraryRec_;
struct FT_FaceRec_;

namespace navsys {

class CFontManager {
public:
    struct SGlyph {
        uint32_t code = 0;
        // The bitmap's place relative to the pen, y upwards from the base
        // line: y is the bottom row (negative for descenders).
        int32_t x = 0, y = 0, width = 0, height = 0;
        int32_t advanceX = 0, advanceY = 0;   // pixels
        int32_t length = 0;                    // width x height bytes
        int32_t offset = -1;                   // in the store; -1 without a bitmap
        // width x height bytes of coverage (0 empty, 255 full), rows of
        // exactly width bytes, the bottom row first; null without a bitmap.
        const uint8_t* bitmap = nullptr;
    };

    // Holds the manager for one text operation.
    class CTextLock {
    public:
        CTextLock();
        ~CTextLock();
        CTextLock(const CTextLock&) = delete;
        CTextLock& operator=(const CTextLock&) = delete;
        CTextLock(CTextLock&&) = delete;
        CTextLock& operator=(CTextLock&&) = delete;
    };

    static constexpr int nominalPixels = 100;
    static constexpr std::size_t storeChunkBytes = 131072;

    // Made on first use (FreeType starts then), destroyed at exit.
    static CFontManager& instance();

    ~CFontManager();
    CFontManager(const CFontManager&) = delete;
    CFontManager& operator=(const CFontManager&) = delete;
    CFontManager(CFontManager&&) = delete;
    CFontManager& operator=(CFontManager&&) = delete;

    // Makes the face of the font file (a path in the system's form) and the
    // pixel size of `size` millimetres at dpiX current. A file that cannot be
    // opened, or a face that is not scalable, leaves no current face.
    void setFont(const char* path, float size, float dpiX, float dpiY);
    // The glyph of a Unicode code point in the current face and size; a
    // character the face does not map gets the face's missing-glyph shape. A
    // shared empty glyph (no bitmap, no advance) when there is no current
    // face. Never null.
    const SGlyph* getGlyph(uint32_t code);

    // The current pixel size; 0 without a current face.
    int pixelSize() const;
    // Bytes reserved in the glyph store's chunks, and the chunk count.
    std::size_t storeCapacity() const;
    std::size_t storeChunkCount() const;

private:
    struct SSize {
        int32_t pixelSize = 0;
        std::map<uint32_t, SGlyph> glyphs;
    };
    struct SFace {
        FT_FaceRec_* face = nullptr;
        std::map<int32_t, SSize> sizes;
    };
    struct SChunk {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
    };

    CFontManager();

    SFace* openFace(const CString& path);
    void renderGlyph(SGlyph& glyph, uint32_t code);
    // Zeroed room for the glyph's bitmap, in the last chunk or a new one.
    uint8_t* reserve(SGlyph& glyph);

    mutable CCriticalSection m_lock;
    bool m_ready = false;
    FT_LibraryRec_* m_library = nullptr;
    float m_dpiX = 72;
    float m_dpiY = 72;
    std::map<CString, SFace> m_faces;
    SFace* m_face = nullptr;
    SSize* m_size = nullptr;
    std::vector<SChunk> m_store;
    std::size_t m_storeUsed = 0;
};

}  // namespace navsys

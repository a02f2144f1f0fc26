#pragma once
// Pictures named by fixed integer ids ("imgres.db", table "FileNames" with
// the columns id, intid and filename), loaded once through the graphics
// context and kept for every later use.
//
// CImgResMgr keeps one entry per id ever asked for; entries and their
// pictures live as long as the manager. CImgRes is the handle (one pointer)
// a screen holds. A picture still missing (no row, no file, not decodable)
// is looked up again at the next getImage.
//
// File names are relative to the application directory ("/" or "\"
// separators); a name that would leave that directory (absolute, or with a
// ".." component) is refused.
//
// Threads: the handles are created and read on the main drawing thread.

#include "NSGraphContext.h"
#include "NSSQLiteDB.h"
#include "NSSingleton.h"

#include <cstdint>
#include <map>

namespace navsys {

class CImgResMgr;

struct SImgResEntry {
    int64_t intId = 0;
    int64_t fileId = 0;  // row id in "FileNames"; 0 = not looked up yet
    TRefPtr<CGraphImage> image;
    CImgResMgr* manager = nullptr;
};

class CImgRes {
public:
    CImgRes() : m_entry(nullptr) {}
    explicit CImgRes(int64_t intId);
    CImgRes(CImgResMgr& manager, int64_t intId);
    CImgRes(const CImgRes& other) = default;
    CImgRes& operator=(const CImgRes& other) = default;
    ~CImgRes();

    // The picture, loaded through the context at the first call that finds
    // it missing; null for a null handle or a picture that cannot be had.
    TRefPtr<CGraphImage> getImage(CGraphContext& context) const;
    SImgResEntry* entry() const { return m_entry; }

private:
    friend class CImgResMgr;
    SImgResEntry* m_entry;
};

class CImgResMgr : public TSimpleSingleton<CImgResMgr> {
public:
    CImgResMgr() = default;
    ~CImgResMgr() override = default;

    // Opens the database (relative paths from the application directory)
    // when the file exists; otherwise every picture stays null.
    void open(const char* path);
    bool isOpen() const { return m_db.isOpened(); }
    void registerImage(CImgRes& handle, int64_t intId);
    void releaseImage(CImgRes& handle);
    TRefPtr<CGraphImage> loadImage(CGraphContext& context, SImgResEntry& entry);

    // A file name that stays inside the application directory.
    static bool isInsideAppDirectory(const CString& fileName);

private:
    void findFileId(SImgResEntry& entry);

    CSQLiteDB m_db;
    std::map<int64_t, SImgResEntry> m_images;
};

}  // namespace navsys

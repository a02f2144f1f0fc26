/*
 * Maps integer picture ids to images whose file names come from the "FileNames" table of an SQLite
 * database, and loads each picture on first need. CImgResMgr keeps one SImgResEntry per id in a
 * std::map, and each CImgRes handle points at its entry. getImage hands the entry to loadImage
 * only while the cached image is still empty. loadImage turns intid into a row id and the row id
 * into a file name, then loads the file as PNG only if isInsideAppDirectory accepts the name.
 */
#include "NSImgResMgr.h"

#include "NSFilePath.h"
#include "NSFileSystem.h"
#include "navcore_log.h"

#include <string>

namespace navsys {

// ---- CImgRes ---------------------------------------------------------------------

CImgRes::CImgRes(int64_t intId) : m_entry(nullptr) { CImgResMgr::instance().registerImage(*this, intId); }

CImgRes::CImgRes(CImgResMgr& manager, int64_t intId) : m_entry(nullptr) { manager.registerImage(*this, intId); }

CImgRes::~CImgRes() {
    if (m_entry)
        m_entry->manager->releaseImage(*this);
}

TRefPtr<CGraphImage> CImgRes::getImage(CGraphContext& context) const {
    if (!m_entry)
        return TRefPtr<CGraphImage>();
    if (m_entry->image.isValid())
        return m_entry->image;
    return m_entry->manager->loadImage(context, *m_entry);
}

// ---- CImgResMgr ------------------------------------------------------------------

void CImgResMgr::open(const char* path) {
    CFilePath absolute(path);
    CFileSystem::MakeAbsolute(absolute);
    if (CFileSystem::Exists(absolute))
        m_db.open(absolute.c_str());
}

void CImgResMgr::registerImage(CImgRes& handle, int64_t intId) {
    // operator[] creates the entry on first use. std::map never moves its elements, so the pointer
    // stored in the handle stays valid as other ids are added, and handles for the same id share
    // one entry.
    SImgResEntry& entry = m_images[intId];
    if (!entry.manager) {
        entry.intId = intId;
        entry.manager = this;
    }
    handle.m_entry = &entry;
}

void CImgResMgr::releaseImage(CImgRes& handle) { handle.m_entry = nullptr; }

void CImgResMgr::findFileId(SImgResEntry& entry) {
    CSQLiteRecordset query;
    if (!query.prepare("SELECT id FROM FileNames WHERE intid=?", m_db))
        return;
    query.bindInt64(1, entry.intId);
    query.moveNext();
    if (!query.isEOF())
        entry.fileId = query.getInt64(0);
}

TRefPtr<CGraphImage> CImgResMgr::loadImage(CGraphContext& context, SImgResEntry& entry) {
    if (!m_db.isOpened() || !m_db.tableExists("FileNames"))
        return entry.image;
    // A fileId of 0 means no row has been found yet, so a missing row is looked up again on the
    // next load.
    if (entry.fileId == 0)
        findFileId(entry);
    CSQLiteRecordset query;
    if (entry.fileId == 0 || !query.prepare("SELECT filename FROM FileNames WHERE id=?", m_db))
        return entry.image;
    query.bindInt64(1, entry.fileId);
    query.moveNext();
    if (query.isEOF())
        return entry.image;
    const CFilePath path(query.getString(0));
    if (isInsideAppDirectory(path))
        entry.image = context.loadImage(path, CGraphContext::imagePng);
    else
        se_log_warn("CImgResMgr::loadImage(%lld): file name leaves the application directory",
                    static_cast<long long>(entry.intId));
    return entry.image;
}

bool CImgResMgr::isInsideAppDirectory(const CString& fileName) {
    const CFilePath path(fileName);
    if (path.isEmpty() || path.c_str()[0] == '\\')
        return false;
    // Wrapping the name in separators lets one search catch ".." at the start, middle or end:
    // "..\a.png" becomes "\..\a.png\" and is refused. Any ':' refuses drive-qualified names.
    const std::string text = std::string("\\") + path.c_str() + "\\";
    return text.find("\\..\\") == std::string::npos && text.find(':') == std::string::npos;
}

}  // namespace navsys

/*
 * Lists and starts plug-in libraries restricted to the application's plugins folder. initList
 * enumerates "so" files there and, for each, calls describe, which loads the library only long
 * enough to read GetPluginName. load later reopens the library, calls InitPlugin and keeps the
 * library handle in the representation. unload drops the representation and then frees the
 * library. Both describe and load compare paths against pluginFolder.
 */
#include "NSPluginMgr.h"

#include "NSFileSystem.h"
#include "navcore_log.h"
#include "wince/wince_dl.h"

#include <cstring>
#include <string>
#include <vector>

namespace navsys {

NS_IMPLEMENT_ABSTRACT_CLASS(CPluginRep, "navsys.pluginrep", CObject)

namespace {

using GetPluginNameFn = int (*)(char* buffer, int size);
using InitPluginFn = CObject* (*)();

constexpr unsigned pathUnitLimit = 2048;

// UTF-16 form of a path; false when it does not fit the limit, so that a cut
// path never names another file.
bool widePath(const CString& path, std::u16string* out) {
    // The vector holds one unit more than toWide may write, so the text stays terminated.
    std::vector<char16_t> buffer(pathUnitLimit + 1, 0);
    const unsigned written = path.toWide(buffer.data(), pathUnitLimit);
    // A result that reaches the limit may be cut, so the path is refused rather than shortened.
    if (written >= pathUnitLimit)
        return false;
    out->assign(buffer.data(), written);
    return true;
}

wince::Library loadLibrary(const CFilePath& path) {
    std::u16string wide;
    return widePath(path, &wide) ? wince::load_library(wide.c_str()) : nullptr;
}

std::string withoutTrailingBackslashes(const CString& path) {
    std::string text = path.c_str();
    // At least one character is kept, so a lone backslash is not emptied.
    while (text.size() > 1 && text.back() == '\\')
        text.pop_back();
    return text;
}

bool insidePluginFolder(const CFilePath& library) {
    // Only the file's own directory is compared, so a file in a subfolder of plugins does not
    // match.
    return withoutTrailingBackslashes(library.directory()) == CPluginMgr::pluginFolder().c_str();
}

}  // namespace

CPluginDesc::CPluginDesc(const CFilePath& path, const CString& name) : m_path(path), m_name(name) {}

CPluginDesc::~CPluginDesc() = default;

bool CPluginDesc::load() { return CPluginMgr::load(*this).isValid(); }

void CPluginDesc::unload() { CPluginMgr::unload(*this); }

CPluginMgr& CPluginMgr::instance() {
    static CPluginMgr manager;
    return manager;
}

CPluginMgr::~CPluginMgr() {
    for (TRefPtr<CPluginDesc>& desc : m_list)
        unload(*desc);
    m_list.clear();
}

CFilePath CPluginMgr::pluginFolder() {
    CFilePath folder = CFileSystem::instance().getAppDirectory();
    folder.append("plugins");
    return CFilePath(withoutTrailingBackslashes(folder).c_str());
}

void CPluginMgr::initList(const CFilePath& folder) {
    CFilePath dir = folder;
    CFileSystem::MakeAbsolute(dir);
    // A path that is not a directory is treated as a file, and its folder is used.
    if (!CFileSystem::IsDirectory(dir))
        dir.removeFileName();
    const CFilePath allowed = pluginFolder();
    // Any folder other than the plug-in folder lists nothing, even one that resolves to a folder
    // inside it.
    if (withoutTrailingBackslashes(dir) != allowed.c_str()) {
        se_log_warn("CPluginMgr::initList(%s): plug-ins are loaded only from %s", folder.c_str(), allowed.c_str());
        return;
    }
    for (CDirEnumerator entry(allowed, "so", true); entry.hasCurrent(); entry.next()) {
        const CFilePath& path = entry.currentPath();
        bool listed = false;
        for (const TRefPtr<CPluginDesc>& desc : m_list)
            listed = listed || desc->path() == path;
        if (listed)
            continue;
        TRefPtr<CPluginDesc> desc = describe(path);
        // push_front keeps the list newest first.
        if (desc.isValid())
            m_list.push_front(desc);
    }
}

int CPluginMgr::count() const {
    int n = 0;
    // forward_list keeps no size, so counting walks the whole list.
    for (auto it = m_list.begin(); it != m_list.end(); ++it)
        ++n;
    return n;
}

TRefPtr<CPluginDesc> CPluginMgr::get(int index) const {
    for (const TRefPtr<CPluginDesc>& desc : m_list)
        if (index-- == 0)
            return desc;
    return TRefPtr<CPluginDesc>();
}

TRefPtr<CPluginDesc> CPluginMgr::describe(const CFilePath& path) {
    wince::Library library = loadLibrary(path);
    if (!library)
        return TRefPtr<CPluginDesc>();
    TRefPtr<CPluginDesc> desc;
    if (auto getName = reinterpret_cast<GetPluginNameFn>(wince::library_symbol(library, "GetPluginName"))) {
        char name[nameBufferSize];
        // The buffer is zero-filled before the call and its last byte is forced to 0 after it, so
        // the name is terminated whatever the plug-in writes.
        std::memset(name, 0, sizeof name);
        getName(name, nameBufferSize);
        name[nameBufferSize - 1] = '\0';
        desc = TRefPtr<CPluginDesc>(new CPluginDesc(path, CString(name)));
    }
    // The library is freed whether or not a description was made; a listed plug-in keeps nothing
    // loaded.
    wince::free_library(library);
    return desc;
}

TObjRef<CPluginRep> CPluginMgr::load(CPluginDesc& desc) {
    // An already started plug-in returns the same representation without loading the library
    // again.
    if (desc.m_rep.isValid())
        return desc.m_rep;
    // The folder is checked again here, because descriptions can be built by anyone, not only by
    // initList.
    if (!insidePluginFolder(desc.path()) || !CFileSystem::Exists(desc.path()))
        return TObjRef<CPluginRep>();
    wince::Library library = loadLibrary(desc.path());
    if (!library)
        return TObjRef<CPluginRep>();
    auto init = reinterpret_cast<InitPluginFn>(wince::library_symbol(library, "InitPlugin"));
    TObjRef<CPluginRep> rep;
    {
        // Owns what InitPlugin made; an object that is not a CPluginRep is
        // released here, while its library's code is still loaded.
        TObjRef<CObject> made(init ? init() : nullptr);
        rep = TObjRef<CPluginRep>(made);
    }
    if (!rep.isValid()) {
        wince::free_library(library);
        return rep;
    }
    // The handle is stored before onLoad, so the plug-in can read it from inside onLoad.
    rep->setLibraryHandle(library);
    rep->onLoad();
    desc.m_rep = rep;
    return rep;
}

void CPluginMgr::unload(CPluginDesc& desc) {
    if (!desc.m_rep.isValid())
        return;
    void* library = desc.m_rep->libraryHandle();
    // The representation is released first, while its library's code is still mapped, and only
    // then is the library freed.
    desc.m_rep.reset();
    // A representation that never got a handle is released without freeing anything.
    if (library)
        wince::free_library(library);
}

}  // namespace navsys

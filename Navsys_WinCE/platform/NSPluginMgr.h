#pragma once
// Plug-ins: libraries with the extension "so" in the folder "plugins" of the
// application directory.
//
// Plug-in library exports (C linkage):
//   int GetPluginName(char* buffer, int size)  writes the name as UTF-8 into a
//       zero-filled buffer of `size` (512) bytes; its result is ignored.
//   navsys::CObject* InitPlugin()  a new CPluginRep, or null on failure.
//
// CPluginMgr keeps a singly linked list of descriptions, newest first. It is
// filled on the thread that creates the application, before other users
// exist, and takes no lock. Only libraries inside the application's
// "plugins" folder are ever loaded: any other folder lists nothing.
//
// CPluginDesc states: listed (no representation) -> started (representation
// holds the library handle) -> listed again after unload. The library of a
// started plug-in stays loaded until unload; a listed one is not loaded.

#include "NSFilePath.h"
#include "NSObject.h"
#include "NSString.h"

#include <forward_list>

namespace navsys {

// The plug-in's own object, made by its "InitPlugin".
class CPluginRep : public CObject {
public:
    NS_DECLARE_CLASS(CPluginRep)

    // Called once, after the manager stored the library handle.
    virtual void onLoad() = 0;

    void* libraryHandle() const { return m_library; }
    void setLibraryHandle(void* library) { m_library = library; }

protected:
    CPluginRep() = default;

private:
    void* m_library = nullptr;
};

class CPluginDesc : public CRefCounter {
public:
    CPluginDesc(const CFilePath& path, const CString& name);
    ~CPluginDesc() override;

    // Starts the plug-in unless started; true when it holds a representation.
    bool load();
    void unload();

    const CFilePath& path() const { return m_path; }
    const CString& name() const { return m_name; }
    const TObjRef<CPluginRep>& representation() const { return m_rep; }

private:
    friend class CPluginMgr;

    CFilePath m_path;
    CString m_name;
    TObjRef<CPluginRep> m_rep;
};

class CPluginMgr {
public:
    static constexpr int nameBufferSize = 512;

    static CPluginMgr& instance();

    CPluginMgr() = default;
    // Unloads every plug-in, in list order.
    ~CPluginMgr();
    CPluginMgr(const CPluginMgr&) = delete;
    CPluginMgr& operator=(const CPluginMgr&) = delete;
    CPluginMgr(CPluginMgr&&) = delete;
    CPluginMgr& operator=(CPluginMgr&&) = delete;

    // Lists the plug-ins of `folder` (relative to the application directory;
    // a file path stands for its folder). Libraries that do not load or do
    // not export "GetPluginName" are skipped; a library already listed is
    // not listed twice.
    void initList(const CFilePath& folder);
    int count() const;
    // Empty past the end.
    TRefPtr<CPluginDesc> get(int index) const;

    // Starts the plug-in of a description: its representation, or empty when
    // the library is missing, does not load, has no "InitPlugin" or that
    // answers null (the library is unloaded again).
    static TObjRef<CPluginRep> load(CPluginDesc& desc);
    // Releases the representation, then unloads its library.
    static void unload(CPluginDesc& desc);

    // The application's plug-in folder, absolute, without trailing backslash.
    static CFilePath pluginFolder();

private:
    static TRefPtr<CPluginDesc> describe(const CFilePath& path);

    std::forward_list<TRefPtr<CPluginDesc>> m_list;
};

}  // namespace navsys
